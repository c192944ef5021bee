/*
 * Turns navigation targets into a list the user can pick a place from, and turns that list back
 * into values when it is read again. to_nav_items converts syntax nodes into line and character
 * ranges, and mk_nav_chooser_cmd packs the items with a title into a client command. When the
 * server shows the list itself, deliver_change unpacks the same arguments with nav_chooser_args
 * and passes them to show_nav_chooser_cmd. The command arguments and the chooser's codec share one
 * JSON form of an item, so a change to the writer must be matched in the reader.
 */
#include "go/lang_server/chooser/nav_chooser/nav_chooser.hpp"

#include <map>
#include <memory>

#include "core/core/base/log.hpp"
#include "core/lang_server/editor_uris.hpp"
#include "core/lsp/json_map.hpp"
#include "core/pos_conv/line_index.hpp"
#include "go/lang_server/chooser/chooser.hpp"
#include "go/lang_server/handlers/common.hpp"

namespace qelvish::go_ls {

using Json = nlohmann::json;

// Has to be declared ahead of the choose call below that uses NavItem. Decoding drops the reader's
// error text: an item that does not parse is simply no value.
template <>
struct ChooserCodec<NavItem> {
  static Json encode(const NavItem& v) { return nav_item_json(v); }
  static std::optional<NavItem> decode(const Json& j) {
    auto r = nav_item_from_json(j);
    if (!r) return std::nullopt;
    return std::move(*r);
  }
};

namespace {

const log::Logger& nav_log() {
  static const log::Logger lg = log::get("qelvish_go_ls::nav_chooser");
  return lg;
}

// An absent text is written as an explicit null, so the key is present in the object either way.
Json opt_json(const std::optional<std::string>& s) {
  return s ? Json(*s) : Json(nullptr);
}

std::expected<lsp::Range, std::string> range_from_json(const Json& j, std::string_view what) {
  auto r = lsp::decode_echoed<lsp::Range>(j);
  if (!r) return std::unexpected(std::string(what) + " is no range: " + r.error());
  return *r;
}

// The members of an object by name, refusing a name given twice (the JSON text may repeat one;
// the parsed object keeps one, so repeats are caught where the reader sees them). The item comes
// back as the editor holds it: a member that is null or left out reads as its default (0 in a
// range, an empty label).
std::expected<NavLoc, std::string> nav_loc_from_json(const Json& j) {
  // Stands in for a member that is left out, so the checks below can dereference `uri` and `range`
  // without testing for a null pointer.
  static const Json kNull;
  const Json* uri = &kNull;
  const Json* range = &kNull;
  const Json* select = nullptr;
  if (j.is_array()) {
    // The array form is positional (uri, range, select_range) and needs all three elements; the
    // last may be null.
    if (j.size() != 3) return std::unexpected("struct NavLoc with 3 elements");
    uri = &j[0];
    range = &j[1];
    select = &j[2];
  } else if (j.is_object()) {
    if (const Json* m = lsp::echoed_member(j, "uri")) uri = m;
    if (const Json* m = lsp::echoed_member(j, "range")) range = m;
    select = lsp::echoed_member(j, "select_range");
  } else {
    return std::unexpected("struct NavLoc expected");
  }
  // The URI has no default: when it is left out, the null placeholder fails here.
  if (!uri->is_string()) return std::unexpected("`uri` is no string");
  auto u = url::Url::parse(uri->get<std::string>());
  if (!u) return std::unexpected("`uri` is no absolute URL");
  NavLoc loc;
  loc.uri = std::move(*u);
  auto r = range_from_json(*range, "`range`");
  if (!r) return std::unexpected(r.error());
  loc.range = *r;
  if (select && !select->is_null()) {
    auto s = range_from_json(*select, "`select_range`");
    if (!s) return std::unexpected(s.error());
    loc.select_range = *s;
  }
  return loc;
}

// Missing and null both give an empty optional, while an empty string stays a present value. Any
// other JSON type is an error that names the member.
std::expected<std::optional<std::string>, std::string> opt_text(const Json* j,
                                                                std::string_view name) {
  if (!j || j->is_null()) return std::optional<std::string>();
  if (!j->is_string()) return std::unexpected("`" + std::string(name) + "` is no string");
  return std::optional<std::string>(j->get<std::string>());
}

}  // namespace

Json nav_item_json(const NavItem& item) {
  const NavLoc& l = item.location;
  return Json{
      {"description", opt_json(item.description)},
      {"detail", opt_json(item.detail)},
      {"label", item.label},
      {"location",
       Json{{"range", lsp::encode(l.range)},
            {"select_range", l.select_range ? lsp::encode(*l.select_range) : Json(nullptr)},
            {"uri", lang_server::editor_uri(l.uri)}}},
  };
}

// Accepts an object, or an array in the order location, label, description, detail, which is not
// the order nav_item_json lists its keys in. A missing location is read as an empty object, so
// {"label": "f"} fails with "`uri` is no string".
std::expected<NavItem, std::string> nav_item_from_json(const Json& j) {
  static const Json kEmptyLoc = Json::object();
  const Json* loc = &kEmptyLoc;
  const Json* label = nullptr;
  const Json* desc = nullptr;
  const Json* detail = nullptr;
  if (j.is_array()) {
    if (j.size() != 4) return std::unexpected("struct NavItem with 4 elements");
    loc = &j[0];
    label = &j[1];
    desc = &j[2];
    detail = &j[3];
  } else if (j.is_object()) {
    if (const Json* m = lsp::echoed_member(j, "location")) loc = m;
    label = lsp::echoed_member(j, "label");
    desc = lsp::echoed_member(j, "description");
    detail = lsp::echoed_member(j, "detail");
  } else {
    return std::unexpected("struct NavItem expected");
  }
  auto l = nav_loc_from_json(*loc);
  if (!l) return std::unexpected(l.error());
  // Only a label of another type is refused; a null or missing one becomes the empty string below.
  if (label && !label->is_null() && !label->is_string())
    return std::unexpected("`label` is no string");
  auto d = opt_text(desc, "description");
  if (!d) return std::unexpected(d.error());
  auto t = opt_text(detail, "detail");
  if (!t) return std::unexpected(t.error());
  std::string label_text = label && label->is_string() ? label->get<std::string>() : "";
  // Filled by position: description and detail have the same type, so swapping them would still
  // compile.
  return NavItem{std::move(*l), std::move(label_text), std::move(*d), std::move(*t)};
}

std::vector<NavItem> to_nav_items(std::vector<NavTarget> targets) {
  std::map<std::string, std::unique_ptr<pos_conv::LineIndex>, std::less<>> lines;
  std::vector<NavItem> out;
  out.reserve(targets.size());
  for (NavTarget& t : targets) {
    // One line index per file URL: the first target in a file leaves a null pointer here, which
    // the next line fills, and later targets reuse it. Five targets in two files build two
    // indexes.
    auto& idx = lines[std::string(t.file.url().as_str())];
    if (!idx) idx = std::make_unique<pos_conv::LineIndex>(t.file.text());
    NavItem item;
    item.location.uri = t.file.url();
    item.location.range = handlers::node_location(t.file.url(), *idx, t.node).range;
    // Without a name node the selection range stays unset and is later written as null.
    if (t.name_node)
      item.location.select_range = handlers::node_location(t.file.url(), *idx, *t.name_node).range;
    item.label = std::move(t.label);
    item.description = std::move(t.description);
    item.detail = std::move(t.detail);
    out.push_back(std::move(item));
  }
  return out;
}

go_code_cmd::EditorBasedChange mk_nav_chooser_cmd(std::string title, std::vector<NavItem> items) {
  Json arr = Json::array();
  for (const NavItem& it : items) arr.push_back(nav_item_json(it));
  // The title goes first and the item array second, the order nav_chooser_args checks for.
  return go_code_cmd::ExecuteCmd{std::string(kShowNavChooser),
                                 {Json(std::move(title)), std::move(arr)}};
}

std::expected<NavChooserArgs, std::string> nav_chooser_args(const std::vector<Json>& args) {
  // The count doubles as the index of the first missing argument: an empty list reports argument
  // 0, a list of one reports argument 1. Arguments past the second are ignored.
  if (args.size() < 2)
    return std::unexpected("argument " + std::to_string(args.size()) + " is missing");
  if (!args[0].is_string()) return std::unexpected("argument 0 is no string");
  if (!args[1].is_array()) return std::unexpected("argument 1 is no array");
  NavChooserArgs out;
  out.title = args[0].get<std::string>();
  // One unreadable item fails the whole list, while an empty array succeeds with no items.
  for (const Json& j : args[1]) {
    auto item = nav_item_from_json(j);
    if (!item) return std::unexpected("argument 1: " + item.error());
    out.items.push_back(std::move(*item));
  }
  return out;
}

// Ends in one of four ways: the places as locations when the editor cannot pick, an error from the
// chooser, null when nothing was picked, or the answer of go_to_place for the pick.
locs::NavAnswer show_nav_chooser_cmd(const lsp::Client& client, const std::string& title,
                                     std::vector<NavItem> items) {
  log::Span span(nav_log(), "show_nav_chooser_cmd");
  auto place_of = [](const NavItem& it) {
    const NavLoc& loc = it.location;
    return locs::Place{lang_server::editor_uri(loc.uri), loc.range, loc.select_range, it.label};
  };
  // The places as the answer, for an editor that cannot be sent to a pick or shown the list.
  auto answer_places = [&] {
    std::vector<locs::Place> places;
    for (const NavItem& it : items) places.push_back(place_of(it));
    return locs::locations_json(places);
  };
  // Showing a list is not enough: the editor must also declare the chooser request or be able to
  // show a place, or the pick would lead nowhere. The capabilities are fetched on each call
  // because the answer can change while the list is being shown.
  auto can_pick = [&] {
    const auto caps = client.editor_caps();
    return shows_lists(*caps) &&
           (caps->declares("qelvish/show-chooser") || locs::can_show_place(*caps));
  };
  if (!can_pick()) return answer_places();
  std::vector<ChooserItem<NavItem>> entries;
  entries.reserve(items.size());
  // The items are copied into the entries, not moved: answer_places reads `items` again if the
  // editor turns the list down.
  for (NavItem& it : items) {
    ChooserEntry<NavItem> e{it, it.label, it.description, it.detail, {}, false, false};
    entries.emplace_back(std::move(e));
  }
  ChooserPick<NavItem> pick = choose(client, std::move(entries), title);
  // The editor refused the list just now.
  if (!pick && !can_pick()) return answer_places();
  if (!pick) return std::unexpected(std::move(pick.error()));
  // The outer result is known to hold a value here; an empty inner one means no item was chosen,
  // which is a success and not an error.
  if (!*pick) return lsp::Json(nullptr);
  return locs::go_to_place(client, place_of(**pick));
}

}  // namespace qelvish::go_ls
