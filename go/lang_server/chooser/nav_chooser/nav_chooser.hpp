#pragma once
// The navigation chooser: places a navigation shortcut found (implementations, methods,
// importing files, ...) offered in a chooser; the editor moves to the one the user picks.
//
// Two steps, since a shortcut runs as a code command whose result the editor applies: the
// shortcut turns its findings into NavItems (to_nav_items) and answers with the editor operation
// that runs the client command "zorvantic.show.nav.chooser" with [title, items]
// (mk_nav_chooser_cmd); the editor sends that command back through workspace/executeCommand,
// which shows a one-shot chooser and navigates to the pick (show_nav_chooser_cmd).
//
// JSON of a NavItem: {"description", "detail", "label", "location": {"range", "select_range",
// "uri"}}, absent optional members as null. Reading also takes missing optional members, ignores
// unknown ones and takes the array forms [location, label, description, detail] and
// [uri, range, select_range].

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/core/model/raw/raw_node.hpp"
#include "core/lsp/raw.hpp"
#include "core/lsp/service.hpp"
#include "core/lsp/types.hpp"
#include "core/url/url.hpp"
#include "go/code_cmd/editor_change.hpp"
#include "go/lang/module/go_file.hpp"
#include "go/lang_server/command_api/command_api.hpp"
#include "go/lang_server/handlers/locs/places.hpp"

namespace qelvish::go_ls {

struct NavLoc {
  url::Url uri = url::Url::parse_own("file:///");
  lsp::Range range;
  std::optional<lsp::Range> select_range;
  bool operator==(const NavLoc&) const = default;
};

struct NavItem {
  NavLoc location;
  std::string label;
  std::optional<std::string> description;
  std::optional<std::string> detail;
  bool operator==(const NavItem&) const = default;
};

// A place found by a shortcut: `node`'s span becomes the range, `name_node`'s the select range.
struct NavTarget {
  std::string label;
  std::optional<std::string> description;
  std::optional<std::string> detail;
  go_lang::GoFile file;
  core::RawNode node;
  std::optional<core::RawNode> name_node;
};

nlohmann::json nav_item_json(const NavItem& item);
// The errors name what did not fit ("struct NavItem with 4 elements", ...).
std::expected<NavItem, std::string> nav_item_from_json(const nlohmann::json& j);

// One item per target, in order; targets of one file share one line index.
std::vector<NavItem> to_nav_items(std::vector<NavTarget> targets);

// The editor operation that runs "zorvantic.show.nav.chooser" with [title, items].
go_code_cmd::EditorBasedChange mk_nav_chooser_cmd(std::string title, std::vector<NavItem> items);

// Shows the items in a one-shot chooser titled `title` (the editor's own, else
// window/showMessageRequest) and moves the editor to the pick by the route it declared
// (handlers/locs/places.hpp). Null when dismissed or navigated; the items as Location[] for an
// editor that can show neither a choice nor a document, or that refused the list; an error for
// a broken chooser exchange.
locs::NavAnswer show_nav_chooser_cmd(const lsp::Client& client, const std::string& title,
                                     std::vector<NavItem> items);

// The command's arguments [title, items] read back; an error names the argument that does not
// fit.
struct NavChooserArgs {
  std::string title;
  std::vector<NavItem> items;
};
std::expected<NavChooserArgs, std::string> nav_chooser_args(
    const std::vector<nlohmann::json>& args);

}  // namespace qelvish::go_ls
