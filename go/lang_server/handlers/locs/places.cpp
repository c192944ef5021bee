/*
 * Turns ranges in files into labelled places and sends the editor to one, trying the routes in a
 * fixed order. show_places is the hub: it hands a single place to go_to_place, several to the
 * caller's own list if the editor declared it, and otherwise to ask_for_place, whose pick ends in
 * go_to_place again. Where a failed request has a fallback, the capabilities are read anew from
 * the client, since a refusal changes them; that difference decides between the next route and a
 * final answer. A JSON null is a successful answer here, distinct from the error side of
 * NavAnswer.
 */
#include "go/lang_server/handlers/locs/places.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/core/base/log.hpp"
#include "go/lang_server/handlers/common.hpp"

namespace qelvish::go_ls::locs {

namespace {

constexpr std::string_view kNavigate = "qelvish/navigate";
constexpr std::string_view kShowRefsView = "qelvish.go/show-refs-view";
constexpr std::string_view kShowMessageRequest = "window/showMessageRequest";

std::string_view trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n\f\v");
  // A blank line ends here; substr with npos as its start would throw.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

// `s` cut to at most `max` bytes on a UTF-8 character boundary, with "…" when cut.
std::string cut(std::string s, std::size_t max) {
  if (s.size() <= max) return s;
  // Needs `max` of at least 3, or the unsigned subtraction wraps. With max 100 and 120 bytes, end
  // starts at 97; if byte 97 continues a character, the loop steps back to that character's first
  // byte, and the resize drops it whole.
  std::size_t end = max - 3;  // room for "…"
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  s.resize(end);
  return s + "\u2026";
}

std::string base_name(std::string_view uri) {
  const auto slash = uri.rfind('/');
  return std::string(slash == std::string_view::npos ? uri : uri.substr(slash + 1));
}

std::string label_of(std::string_view uri, std::uint32_t line, std::string_view text) {
  // `line` is 0-based as in the protocol, so 11 is shown as 12. The cut comes last and counts the
  // file name and number too.
  return cut(base_name(uri) + ":" + std::to_string(line + 1) + ": " + std::string(trimmed(text)),
             kPlaceLabelMax);
}

bool before(const lsp::Position& a, const lsp::Position& b) {
  // Strict: equal positions are not before each other, which lets shown_range accept a selection
  // that shares an end with its range.
  return a.line < b.line || (a.line == b.line && a.character < b.character);
}

lsp::Json location_json(const Place& p) {
  return lsp::encode(lsp::Location{p.uri, shown_range(p)});
}

std::optional<lsp::Range> range_at(const lsp::Json& j, const char* member) {
  auto it = j.find(member);
  // A missing member, a null and one that does not decode all give none, so callers cannot tell
  // them apart.
  if (it == j.end() || it->is_null()) return std::nullopt;
  auto r = lsp::decode<lsp::Range>(*it);
  if (!r) return std::nullopt;
  return *r;
}

// Walks the tree parent first, which keeps the view's order. A node that is not primary or has no
// readable range adds no place itself, but its children are still visited.
void collect_view_places(const std::string& uri, const lsp::Json& node, std::vector<Place>& out) {
  if (!node.is_object()) return;
  std::optional<lsp::Range> range = range_at(node, "range");
  if (range && node.value("primary", false)) {
    const auto text = node.find("text");
    const std::string line =
        text != node.end() && text->is_string() ? text->get<std::string>() : std::string();
    out.push_back(
        Place{uri, *range, range_at(node, "selectRange"), label_of(uri, range->start.line, line)});
  }
  if (auto kids = node.find("children"); kids != node.end() && kids->is_array())
    for (const lsp::Json& k : *kids) collect_view_places(uri, k, out);
}

}  // namespace

lsp::Range shown_range(const Place& p) {
  if (p.name) return *p.name;
  if (p.selection && !before(p.selection->start, p.range.start) &&
      !before(p.range.end, p.selection->end))
    return *p.selection;
  return p.range;
}

std::string place_label(std::string_view uri, const pos_conv::LineIndex& lines,
                        std::uint32_t line) {
  // A line past the end of the text, as with a stale range, gives a label without text rather than
  // an out-of-range read.
  const std::string_view text = line < lines.line_count() ? lines.line_text(line) : "";
  return label_of(uri, line, text);
}

Place make_place(std::string uri, const pos_conv::LineIndex& lines, lsp::Range range,
                 std::optional<lsp::Range> selection) {
  // Must run before `uri` is moved into the place, since the label is built from a view of it.
  std::string label = place_label(uri, lines, range.start.line);
  return Place{std::move(uri), range, selection, std::move(label)};
}

lsp::Json locations_json(const std::vector<Place>& places) {
  // Starts as an array so that no places encode as [] and not as null.
  lsp::Json out = lsp::Json::array();
  for (const Place& p : places) out.push_back(location_json(p));
  return out;
}

bool can_show_refs_view(const lsp::EditorCaps& caps) {
  return caps.declares(kShowRefsView);
}

bool can_show_place(const lsp::EditorCaps& caps) {
  return caps.declares(kNavigate) || caps.show_document;
}

bool can_ask(const lsp::EditorCaps& caps) {
  return !caps.refuses(kShowMessageRequest);
}

NavAnswer go_to_place(const lsp::Client& client, const Place& place) {
  auto caps = client.editor_caps();
  if (caps->declares(kNavigate)) {
    // This request takes the range and the selection separately; the standard routes below get the
    // single range that shown_range picks.
    auto r = lsp::send_navigate(client, {place.uri, place.range, place.selection});
    if (r) return lsp::Json(nullptr);
    // The snapshot taken above predates the failure, so only a fresh one can show that the method
    // was refused.
    caps = client.editor_caps();
    // The editor could not go there; the navigation is over, unless it refused the request,
    // which leaves the standard route.
    if (caps->declares(kNavigate)) {
      handlers::handlers_log()->warn("places: navigation failed: {}", r.error().message);
      return lsp::Json(nullptr);
    }
  }
  if (caps->show_document) {
    lsp::Json params{
        {"takeFocus", true}, {"selection", lsp::encode(shown_range(place))}, {"uri", place.uri}};
    auto r = client.call_within("window/showDocument", std::move(params), lsp::kClientCallLimit);
    // A failed showDocument is only logged: the answer is null either way, with no further route
    // tried.
    if (!r) handlers::handlers_log()->warn("places: showDocument failed: {}", r.error().message);
    return lsp::Json(nullptr);
  }
  return locations_json({place});
}

namespace {

// Several places as a choice (window/showMessageRequest), the pick gone to.
NavAnswer ask_for_place(const lsp::Client& client, const std::string& title,
                        const std::vector<Place>& places) {
  if (places.empty()) return lsp::Json(nullptr);
  const auto caps = client.editor_caps();
  // Asking is pointless if the pick could not be gone to, so both abilities are needed before the
  // list is sent.
  if (!can_show_place(*caps) || !can_ask(*caps)) return locations_json(places);
  // Titles name the places; one shown twice gets " (2)", " (3)", ... so that the answer names one.
  std::vector<std::string> titles;
  lsp::Json actions = lsp::Json::array();
  for (const Place& p : places) {
    std::string t = p.label;
    // The counter restarts for each place and every candidate is checked against all titles so
    // far. Labels "a (2)", "a", "a" become "a (2)", "a", "a (3)". The suffix is added after the
    // label was cut, so a title may exceed kPlaceLabelMax.
    for (int n = 2; std::find(titles.begin(), titles.end(), t) != titles.end(); ++n)
      t = p.label + " (" + std::to_string(n) + ")";
    actions.push_back(lsp::Json{{"title", t}});
    titles.push_back(std::move(t));
  }
  lsp::Json params{{"actions", std::move(actions)}, {"message", title}, {"type", 3}};
  auto r = client.call_within(std::string(kShowMessageRequest), std::move(params),
                              lsp::kUserChoiceLimit);
  if (!r) {
    // An editor that refuses the request gets the places as the answer; any other failure
    // counts as a dismissal.
    if (!can_ask(*client.editor_caps())) return locations_json(places);
    handlers::handlers_log()->warn("places: the list was not shown: {}", r.error().message);
    return lsp::Json(nullptr);
  }
  if (!*r || !(*r)->is_object()) return lsp::Json(nullptr);  // dismissed
  auto picked = (*r)->find("title");
  // An object without a string title counts as a dismissal too.
  if (picked == (*r)->end() || !picked->is_string()) return lsp::Json(nullptr);
  // titles[i] belongs to places[i], because the loop above adds exactly one title per place;
  // skipping a place there would send the user to the wrong one.
  for (std::size_t i = 0; i < titles.size(); ++i)
    if (titles[i] == picked->get_ref<const std::string&>()) return go_to_place(client, places[i]);
  // A title the list did not hold: the editor's fault, answered as such.
  handlers::handlers_log()->warn("places: the editor picked an action it was not offered: {}",
                                 log::clip(picked->get_ref<const std::string&>()));
  return std::unexpected(lsp::LspError("places: the editor picked an action it was not offered",
                                       lsp::ErrorKind::InvalidParams));
}

}  // namespace

NavAnswer show_places(const lsp::Client& client, const std::string& title,
                      const std::vector<Place>& places, const std::optional<OwnList>& own) {
  // The one decision for a single place, whatever list the editor has.
  if (places.size() == 1) return go_to_place(client, places.front());
  // An empty `places` also gets here, so the editor's own list is still requested when there is
  // nothing to offer.
  if (own && client.editor_caps()->declares(own->method)) {
    auto shown = own->show();
    if (shown) return lsp::Json(nullptr);
    // Still declared after the failure means the editor knows the method but could not carry it
    // out, which ends the command; no longer declared means falling through to the offer below.
    if (client.editor_caps()->declares(own->method)) {
      // The editor could not show its list: its refusal, which the user reads.
      handlers::handlers_log()->info("places: the editor did not show {}: {}", own->method,
                                     shown.error().message);
      return std::unexpected(lsp::refusal("places: the editor could not show the list (" +
                                          std::string(own->method) +
                                          "): " + shown.error().message));
    }
    handlers::handlers_log()->info("places: the editor refused {}; the places are offered",
                                   own->method);
  }
  return ask_for_place(client, title, places);
}

NavAnswer offer_places(const lsp::Client& client, const std::string& title,
                       const std::vector<Place>& places) {
  return show_places(client, title, places, std::nullopt);
}

std::vector<Place> places_of_refs_view(const lsp::Json& view) {
  std::vector<Place> out;
  auto packs = view.find("packs");
  // Each level is checked for its type before it is read, so a malformed pack, file or node loses
  // only its own places.
  if (!view.is_object() || packs == view.end() || !packs->is_array()) return out;
  for (const lsp::Json& p : *packs) {
    auto files = p.is_object() ? p.find("files") : p.end();
    if (!p.is_object() || files == p.end() || !files->is_array()) continue;
    for (const lsp::Json& f : *files) {
      if (!f.is_object()) continue;
      auto url = f.find("url");
      auto nodes = f.find("nodes");
      if (url == f.end() || !url->is_string() || nodes == f.end() || !nodes->is_array()) continue;
      for (const lsp::Json& n : *nodes) collect_view_places(url->get<std::string>(), n, out);
    }
  }
  return out;
}

NavAnswer show_refs_view_or_places(const lsp::Client& client, const std::string& title,
                                   lsp::Json view) {
  const std::vector<Place> places = places_of_refs_view(view);
  // The lambda holds `view` by reference, which works because show_places calls it before
  // returning. A view with exactly one place is never sent, as that place is gone to directly.
  return show_places(client, title, places, OwnList{kShowRefsView, [&] {
                                                      return lsp::send_show_refs_view(client, view);
                                                    }});
}

}  // namespace qelvish::go_ls::locs
