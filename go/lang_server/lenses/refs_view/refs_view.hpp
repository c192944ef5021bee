#pragma once
// The presentation shared by the navigation commands: the references view, the location list or
// a jump, chosen by how much was found and by the setting /useRefsView.
//
//   nothing found               -> navigate to the command's target
//   one found                   -> navigate to it (handlers/locs/places.hpp decides, for every
//                                  route)
//   otherwise, /useRefsView     -> the references view ("qelvish.go/show-refs-view")
//   otherwise                   -> the location list ("qelvish/show-locations")
//
// Each route is taken only as far as the editor declared it (handlers/locs/places.hpp): a
// navigation goes through "qelvish/navigate", else window/showDocument, else the answer; a view
// or list the editor does not declare becomes a choice of places through
// window/showMessageRequest, else the answer Location[]. Every operation runs
// on a request-pool worker and waits for the editor; a failure (a target gone from the snapshot,
// an error answer) ends it with an LspError whose message names the cause, and nothing after it
// (telemetry included) is sent.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/lsp/raw.hpp"
#include "core/lsp/service.hpp"
#include "go/lang_server/handlers/common.hpp"
#include "go/lang_server/lenses/ref_data/ref_data.hpp"
#include "go/proj/find/ref_target.hpp"

namespace qelvish::go_ls::refs_view {

using go_proj::find::ExtRefTarget;
// Null once the editor was sent somewhere, the places as Location[] when it can be sent nowhere
// (handlers/locs/places.hpp), or the error.
using Result = std::expected<lsp::Json, lsp::LspError>;

// "Ty", "TyAlias", "StructField", "Var", "Func", "Method".
std::string_view target_kind_name(ExtRefTarget::Kind k);

struct RefsViewHeaderSpec {
  std::string title;
  std::optional<std::string> description;
  std::optional<std::string> tooltip;
  // The declaration shown at the top of the view.
  std::optional<ExtRefTarget> target;
};

struct ShowRefsOptions {
  std::string event;
  std::chrono::steady_clock::time_point start;
  bool use_refs_view = false;
  bool include_target = false;
};

// {"count", "ms", "role", "searchMs", "targetKind"}.
struct RefsTelemetryData {
  std::uint64_t count = 0;
  std::string role;
  std::string target_kind;
  std::uint64_t search_ms = 0;
  std::uint64_t ms = 0;
};
lsp::Json to_json(const RefsTelemetryData& d);

// The view of the nodes under the header. Fails when the header's target has no declaration.
std::expected<ref_data::RefsViewData, lsp::LspError> build_refs_view(
    const go_proj::GoProjSnapshot& snap, const std::optional<RefsViewHeaderSpec>& header,
    const std::vector<go_lang::NodeCtx>& refs);

// Moves the editor to the target's declaration: its range, and its name as the selection (the
// whole declaration when it has no name).
Result navigate_to_target(const lsp::Client& client, const go_proj::GoProjSnapshot& snap,
                          const ExtRefTarget& target);

// A found node: a reference (its token is its name), or the declaration of a target and the
// token that names it (the declaration itself when nothing does).
struct FoundNode {
  go_lang::NodeCtx node;
  go_lang::NodeCtx name;
};
// References as found nodes.
std::vector<FoundNode> found_refs(std::vector<go_lang::NodeCtx> refs);

// The declaration of a target as a found node.
std::expected<FoundNode, lsp::LspError> ext_target_node_ctx(const go_proj::GoProjSnapshot& snap,
                                                            const ExtRefTarget& target);

// The module role name ("Main", ...) of the document's package, for telemetry.
std::string doc_role(const go_proj::GoProjSnapshot& snap, const handlers::DocCtx& doc);

// Shows found nodes by the rule above; `title` heads the view (with the command's target as its
// node) when given. The view and the extension's navigation show the nodes, the location lists
// and the standard routes their names, as definition and references do.
Result present(const lsp::Client& client, const go_proj::GoProjSnapshot& snap,
               const handlers::DocCtx& doc, const std::vector<FoundNode>& found,
               const std::optional<std::string>& title, const ExtRefTarget& target,
               const ShowRefsOptions& opts);

// The common presentation of the commands that find declarations: resolves them (in the
// order given), presents them and sends the command's telemetry event.
Result show_refs_targets(const lsp::Client& client, const go_proj::GoProjSnapshot& snap,
                         const handlers::DocCtx& doc, const std::vector<ExtRefTarget>& targets,
                         const std::optional<std::string>& title, const ExtRefTarget& target,
                         const ShowRefsOptions& opts);

}  // namespace qelvish::go_ls::refs_view
