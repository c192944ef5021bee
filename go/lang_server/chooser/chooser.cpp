#include "go/lang_server/chooser/chooser.hpp"

#include "core/core/base/log.hpp"
#include "go/lang_server/handlers/locs/places.hpp"

namespace qelvish::go_ls {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kShowChooser = "qelvish/show-chooser";
constexpr std::string_view kNewChooser = "qelvish/new-chooser";
constexpr std::string_view kCloseChooser = "qelvish/close-chooser";
constexpr std::string_view kShowInput = "qelvish/show-input";

const log::Logger& chooser_log() {
  static const log::Logger lg = log::get("qelvish_go_ls::chooser");
  return lg;
}

// An editor's answer that breaks the protocol: invalid parameters, as a pick that was not
// offered is, rather than a failure of the server.
lsp::LspError bad_answer(std::string msg) {
  return lsp::LspError(std::move(msg), lsp::ErrorKind::InvalidParams);
}

// The answer of a list for an editor that refused window/showMessageRequest and has no chooser.
lsp::LspError list_refused() {
  return lsp::refusal(
      "chooser: this editor cannot show a list to pick from (it answers "
      "window/showMessageRequest with \"method not found\" and declares no "
      "qelvish/show-chooser), so the dialogue cannot run");
}

// A label without its leading icon reference ("$(symbol-class) Foo" gives "Foo"): editors without
// the extension show the reference as text.
std::string plain_label(std::string_view label) {
  if (label.starts_with("$(")) {
    if (auto close = label.find(')'); close != std::string_view::npos) {
      label.remove_prefix(close + 1);
      if (label.starts_with(' ')) label.remove_prefix(1);
    }
  }
  while (label.ends_with(' ')) label.remove_suffix(1);
  return std::string(label);
}

// A single choice through window/showMessageRequest: the title as message, one action per entry
// (separators and buttons left out). An entry's secondary text follows its label in parentheses
// (the package of an interface, say), and titles still equal get " (2)", " (3)", ... so that the
// answer names one entry.
chooser_detail::RawPick show_as_message(const lsp::Client& client, const lsp::ChooserParams& p) {
  if (!locs::can_ask(*client.editor_caps())) return std::unexpected(list_refused());
  Json actions = Json::array();
  std::vector<const Json*> values;
  std::vector<std::string> titles;
  for (const lsp::ChooserItem& it : p.items) {
    if (it.separator || !it.value) continue;
    std::string title = plain_label(it.label.value_or(""));
    if (it.desc && !it.desc->empty()) {
      const std::string desc = plain_label(*it.desc);
      title += desc.starts_with('(') && desc.ends_with(')') ? " " + desc : " (" + desc + ")";
    }
    // The detail says what is pending ("[DELETE]", "[NEW]"): the user must see it.
    if (it.detail && !it.detail->empty()) title += " " + plain_label(*it.detail);
    const std::string base = title;
    for (int n = 2; std::find(titles.begin(), titles.end(), title) != titles.end(); ++n)
      title = base + " (" + std::to_string(n) + ")";
    titles.push_back(title);
    values.push_back(&*it.value);
    actions.push_back(Json{{"title", title}});
  }
  Json params{{"actions", std::move(actions)},
              {"message", p.title.value_or("Choose an entry")},
              {"type", 3}};
  auto r = client.call_within("window/showMessageRequest", std::move(params), kUserChoiceLimit);
  if (!r) {
    if (!locs::can_ask(*client.editor_caps())) {
      chooser_log()->info("chooser: the editor refused window/showMessageRequest");
      return std::unexpected(list_refused());
    }
    // A failure other than a refusal: nothing was picked.
    chooser_log()->warn("chooser: failed to show chooser: {}", r.error().message);
    return std::optional<std::vector<Json>>();
  }
  if (!*r || (*r)->is_null()) return std::optional<std::vector<Json>>();
  const Json& ans = **r;
  if (ans.is_object()) {
    auto t = ans.find("title");
    if (t != ans.end() && t->is_string()) {
      for (std::size_t i = 0; i < titles.size(); ++i)
        if (titles[i] == t->get_ref<const std::string&>())
          return std::optional<std::vector<Json>>(std::vector<Json>{*values[i]});
    }
  }
  // A title the list did not hold: the editor's fault, answered as such.
  chooser_log()->warn("chooser: the editor picked an action it was not offered: {}",
                      log::clip(ans.dump()));
  return std::unexpected(lsp::LspError("chooser: the editor picked an action it was not offered",
                                       lsp::ErrorKind::InvalidParams));
}

// A multiple choice as single choices in a row: each shows the entries, those picked so far
// marked "[x] ", and a "Done" action; a pick toggles its entry, "Done" ends with the picked
// ones in list order, a dismissal dismisses the whole choice.
chooser_detail::RawPick pick_one_by_one(const lsp::Client& client, lsp::ChooserParams p) {
  static const Json kDone = Json{{"qelvish.chooser", "Done"}};
  std::vector<std::size_t> entries;
  for (std::size_t i = 0; i < p.items.size(); ++i)
    if (!p.items[i].separator && p.items[i].value) entries.push_back(i);
  std::vector<bool> picked(p.items.size());
  for (std::size_t i : entries) picked[i] = p.items[i].picked;
  for (;;) {
    lsp::ChooserParams round;
    round.title = p.title;
    for (std::size_t i : entries) {
      lsp::ChooserItem it = p.items[i];
      it.label = (picked[i] ? "[x] " : "[ ] ") + plain_label(it.label.value_or(""));
      it.value = Json(i);
      round.items.push_back(std::move(it));
    }
    lsp::ChooserItem done;
    done.label = "Done";
    done.value = kDone;
    round.items.push_back(std::move(done));
    auto r = show_as_message(client, round);
    if (!r || !*r) return r;
    const Json& v = (**r).front();
    if (v == kDone) break;
    const std::size_t i = v.get<std::size_t>();
    picked[i] = !picked[i];
  }
  std::vector<Json> out;
  for (std::size_t i : entries)
    if (picked[i]) out.push_back(*p.items[i].value);
  return std::optional<std::vector<Json>>(std::move(out));
}

}  // namespace

bool shows_lists(const lsp::EditorCaps& caps) {
  return caps.declares(kShowChooser) || locs::can_ask(caps);
}

// ---- Value forms ----

Json variant_json(std::string_view name) {
  return Json(std::string(name));
}

Json variant_json(std::string_view name, Json content) {
  Json o = Json::object();
  o[std::string(name)] = std::move(content);
  return o;
}

std::optional<VariantJson> read_variant_json(const Json& j) {
  if (j.is_string()) return VariantJson{j.get<std::string>(), std::nullopt};
  if (j.is_object() && j.size() == 1) return VariantJson{j.begin().key(), j.begin().value()};
  return std::nullopt;
}

// ---- The wire ----

namespace chooser_detail {

lsp::LspError decode_failure() {
  return bad_answer("chooser: failed to deserialize value");
}

lsp::LspError empty_pick(bool one_shot) {
  return bad_answer(one_shot ? "chooser: at least one value expected"
                             : "chooser: should be at least one item");
}

RawPick show_list(const lsp::Client& client, lsp::ChooserParams params) {
  const auto caps = client.editor_caps();
  if (!caps->declares(kShowChooser)) {
    if (params.multi) return pick_one_by_one(client, std::move(params));
    return show_as_message(client, params);
  }
  auto r = client.call_within(std::string(kShowChooser), lsp::chooser_params_json(params),
                              kUserChoiceLimit);
  if (!r) {
    // Refused: the list goes the standard way.
    if (!client.editor_caps()->declares(kShowChooser)) return show_list(client, std::move(params));
    // The editor failed to show the list: nothing was picked.
    chooser_log()->warn("chooser: failed to show chooser: {}", r.error().message);
    return std::optional<std::vector<Json>>();
  }
  if (!*r || (*r)->is_null()) return std::optional<std::vector<Json>>();
  if (!(*r)->is_array())
    return std::unexpected(bad_answer("chooser: the editor answered neither null nor a list"));
  std::vector<Json> out;
  out.reserve((*r)->size());
  for (Json& e : **r) out.push_back(std::move(e));
  return std::optional<std::vector<Json>>(std::move(out));
}

}  // namespace chooser_detail

// ---- Chooser dialogue ----

std::expected<Chooser, lsp::LspError> Chooser::create(const lsp::Client& client) {
  const auto caps = client.editor_caps();
  if (!caps->declares(kNewChooser) || !caps->declares(kShowChooser)) {
    // Without dialogues every list goes out on its own.
    return Chooser(client, std::nullopt);
  }
  auto r = client.call_within(std::string(kNewChooser), Json(nullptr), lsp::kClientCallLimit);
  if (!r) {
    // Refused: a dialogue without identifier.
    if (!client.editor_caps()->declares(kNewChooser)) return Chooser(client, std::nullopt);
    // The editor's refusal: the dialogue cannot run, and the user reads why.
    chooser_log()->info("chooser: the editor opened no chooser: {}", r.error().message);
    return std::unexpected(
        lsp::refusal("chooser: the editor could not open a chooser: " + r.error().message));
  }
  // Any non-negative integer (a parsed 17 and a built 17 differ in signedness).
  if (!*r || !(*r)->is_number_integer() ||
      (!(*r)->is_number_unsigned() && (*r)->get<std::int64_t>() < 0))
    return std::unexpected(bad_answer("chooser: the editor gave no chooser identifier"));
  return Chooser(client, (*r)->get<std::uint64_t>());
}

Chooser::Chooser(Chooser&& o) noexcept
    : client_(std::move(o.client_)), id_(o.id_), title_(std::move(o.title_)), live_(o.live_) {
  o.live_ = false;
}

Chooser::~Chooser() {
  if (!live_ || !id_) return;
  if (!client_.editor_caps()->declares(kCloseChooser)) return;
  try {
    auto r = client_.call_within(std::string(kCloseChooser), Json(*id_), lsp::kClientCallLimit);
    if (!r)
      chooser_log()->warn("chooser: failed to close chooser {}: {}", *id_, r.error().message);
    else if (*r && !(*r)->is_null())
      chooser_log()->warn("chooser: unexpected answer to closing chooser {}", *id_);
  } catch (...) {
    // Nothing may escape a destructor; the editor keeps a stale chooser at worst.
    chooser_log()->warn("chooser: closing chooser {} failed", *id_);
  }
}

chooser_detail::RawPick Chooser::show_raw(std::vector<lsp::ChooserItem> items,
                                          std::optional<std::size_t> select_idx, bool multi) {
  lsp::ChooserParams p;
  p.id = id_;
  p.items = std::move(items);
  p.title = title_;
  p.multi = multi;
  if (!multi && select_idx) p.select_idx = *select_idx;
  return chooser_detail::show_list(client_, std::move(p));
}

// ---- Input prompt ----

Json show_input_params_json(const ShowInputParams& p) {
  auto or_null = [](const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); };
  return Json{{"placeholder", or_null(p.placeholder)},
              {"prompt", or_null(p.prompt)},
              {"title", or_null(p.title)},
              {"value", or_null(p.value)}};
}

std::expected<std::optional<std::string>, lsp::LspError> show_input(const lsp::Client& client,
                                                                    const ShowInputParams& params) {
  if (!client.editor_caps()->declares(kShowInput)) {
    if (params.proposals.empty())
      return std::unexpected(
          lsp::refusal("chooser: the editor cannot prompt for input (it declares no "
                       "qelvish/show-input, and there is nothing to pick from)"));
    lsp::ChooserParams p;
    p.title = params.prompt ? params.title.value_or("") + ": " + *params.prompt : params.title;
    for (const std::string& s : params.proposals) {
      lsp::ChooserItem it;
      it.label = s;
      it.value = Json(s);
      p.items.push_back(std::move(it));
    }
    lsp::ChooserItem cancel;
    cancel.label = "Cancel";
    cancel.value = Json(nullptr);
    p.items.push_back(std::move(cancel));
    auto r = show_as_message(client, p);
    if (!r) return std::unexpected(std::move(r.error()));
    if (!*r || (**r).front().is_null()) return std::optional<std::string>();
    return std::optional<std::string>((**r).front().get<std::string>());
  }
  auto r =
      client.call_within(std::string(kShowInput), show_input_params_json(params), kUserChoiceLimit);
  if (!r) {
    // Refused: the prompt goes the standard way.
    if (!client.editor_caps()->declares(kShowInput)) return show_input(client, params);
    chooser_log()->warn("chooser: failed to show input: {}", r.error().message);
    return std::optional<std::string>();
  }
  if (!*r || (*r)->is_null()) return std::optional<std::string>();
  if (!(*r)->is_string())
    return std::unexpected(bad_answer("chooser: the editor answered the input with no text"));
  return std::optional<std::string>((*r)->get<std::string>());
}

}  // namespace qelvish::go_ls
