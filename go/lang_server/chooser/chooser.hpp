#pragma once
// Choosers: lists the editor shows so that the user picks one entry or several, driven by
// server-to-client requests from a request-pool worker (never from the dispatch thread).
//
//   Chooser dialogue (several lists in one chooser):   one-shot choice:
//     auto c = Chooser::create(client);                  auto pick = choose(client, items,
//     "Title"); c->set_title("Change signature"); auto pick = c->show(items, 2);   // focus entry 2
//     ...                              // closed when c goes
//
// Entries are typed by their value type T; a value travels to the editor as JSON and the picked
// one comes back as that JSON, decoded again into T by ChooserCodec<T> (specialise it for a value
// type of your own; the variant helpers below give the usual forms).
//
// The custom requests ("qelvish/new-chooser", "qelvish/show-chooser", "qelvish/close-chooser",
// "qelvish/show-input") are sent only when the editor declared them in
// `experimental.qelvishMethods` (and has not refused them: one answered -32601 takes the route
// below from then on, the list or prompt at hand included; a dialogue whose new-chooser is
// refused goes on without identifier). Each goes its own way: a dialogue has an identifier when
// the editor declares new-chooser and show-chooser, and is closed when it also declares
// close-chooser. Without them a single choice goes through the base protocol's
// `window/showMessageRequest`, which every editor takes (the title as message, one action per
// entry: its label, its description in parentheses and its detail, which says what is pending;
// buttons and separators are not shown), and a multiple choice through such single choices in a
// row, each with the entries marked "[x] " or "[ ] " and a "Done" action (a pick toggles its
// entry). The input prompt falls back to a choice among the caller's proposals plus "Cancel";
// without proposals it answers an error that names what the editor lacks. An editor that
// refuses window/showMessageRequest (-32601) cannot be shown a list without the chooser: the
// list answers a refusal (-32803) that says so, at once from then on.

// Outcomes: a pick, or none when the user dismissed the list; an editor that answers a request
// with an error or with null, or not within kUserChoiceLimit, counts as a dismissal (logged). An
// error result means the exchange broke the protocol (an answer that is neither null nor an array,
// a value that does not decode, an empty pick) or the editor cannot show the list at all; the
// command then answers that error and applies nothing. A window/showMessageRequest answered with
// a title that was not offered is the editor's fault: -32602, logged as a warning.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/lsp/raw.hpp"
#include "core/lsp/service.hpp"

namespace qelvish::go_ls {

// The JSON form of a chooser value type. Specialise with
//   static nlohmann::json encode(const T&);
//   static std::optional<T> decode(const nlohmann::json&);   // none: does not decode
template <class T, class = void>
struct ChooserCodec;

// A button on an entry; picking it answers its value instead of the entry's.
template <class T>
struct ChooserButton {
  T value;
  std::string icon;  // icon name understood by the editor ("arrow-up")
  std::optional<std::string> color;
  std::optional<std::string> tooltip;
};

// An entry of a list.
template <class T>
struct ChooserEntry {
  T value;
  std::string label;
  std::optional<std::string> desc;
  std::optional<std::string> detail;
  std::vector<ChooserButton<T>> buttons;
  bool always_show = false;
  bool picked = false;  // already selected when a multiple choice opens
};

// A separator line, with or without text.
struct ChooserSeparator {
  std::optional<std::string> label;
};

template <class T>
using ChooserItem = std::variant<ChooserEntry<T>, ChooserSeparator>;

// How long a list or a prompt waits for the user (lsp::kUserChoiceLimit). Requests that the
// editor answers without the user (a new chooser, closing one, showing a document) wait
// lsp::kClientCallLimit.
using lsp::kUserChoiceLimit;

// A single choice: the picked value, none when dismissed, or the protocol failure.
template <class T>
using ChooserPick = std::expected<std::optional<T>, lsp::LspError>;
// A multiple choice: the picked values in the editor's order (possibly none of them).
template <class T>
using ChooserPicks = std::expected<std::optional<std::vector<T>>, lsp::LspError>;

// Whether the editor can be shown a list to pick from: its chooser, else
// window/showMessageRequest until it refused it.
bool shows_lists(const lsp::EditorCaps& caps);

// ---- Value forms ------------------------------------------------------------------------------

// A choice among variants: "Name" for a variant without content, {"Name": content} otherwise.
nlohmann::json variant_json(std::string_view name);
nlohmann::json variant_json(std::string_view name, nlohmann::json content);

// A variant read back: its name and, for the object form, its content (none for the string
// form).
struct VariantJson {
  std::string name;
  std::optional<nlohmann::json> content;

  // Names the variant without content `name`: "name" or {"name": null}.
  bool is_unit(std::string_view n) const { return name == n && (!content || content->is_null()); }
  // Names the variant with content `name` (object form only).
  const nlohmann::json* content_of(std::string_view n) const {
    return name == n && content ? &*content : nullptr;
  }
};
// A JSON string, or an object with exactly one member; none for anything else.
std::optional<VariantJson> read_variant_json(const nlohmann::json& j);

template <>
struct ChooserCodec<nlohmann::json> {
  static nlohmann::json encode(const nlohmann::json& v) { return v; }
  static std::optional<nlohmann::json> decode(const nlohmann::json& j) { return j; }
};
template <>
struct ChooserCodec<std::string> {
  static nlohmann::json encode(const std::string& v) { return v; }
  static std::optional<std::string> decode(const nlohmann::json& j) {
    if (!j.is_string()) return std::nullopt;
    return j.get<std::string>();
  }
};
template <class T>
struct ChooserCodec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static nlohmann::json encode(const T& v) { return v; }
  static std::optional<T> decode(const nlohmann::json& j) {
    if (!j.is_number_integer()) return std::nullopt;
    if (j.is_number_unsigned()) {
      const auto u = j.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
      return static_cast<T>(u);
    }
    const auto i = j.get<std::int64_t>();
    if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        (i > 0 &&
         static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
      return std::nullopt;
    return static_cast<T>(i);
  }
};

// ---- The wire --------------------------------------------------------------------------------

namespace chooser_detail {

using RawPick = std::expected<std::optional<std::vector<nlohmann::json>>, lsp::LspError>;

// Sends one list ("qelvish/show-chooser", or its fallback) and returns the raw values picked.
RawPick show_list(const lsp::Client& client, lsp::ChooserParams params);

lsp::LspError decode_failure();           // "chooser: failed to deserialize value"
lsp::LspError empty_pick(bool one_shot);  // the two texts of an empty single pick

template <class T>
lsp::ChooserItem wire_item(ChooserItem<T> item) {
  lsp::ChooserItem w;
  if (auto* sep = std::get_if<ChooserSeparator>(&item)) {
    w.label = std::move(sep->label);
    w.separator = true;
    return w;
  }
  auto& e = std::get<ChooserEntry<T>>(item);
  w.label = std::move(e.label);
  w.desc = std::move(e.desc);
  w.detail = std::move(e.detail);
  w.value = ChooserCodec<T>::encode(e.value);
  w.always_show = e.always_show;
  w.picked = e.picked;
  for (auto& b : e.buttons)
    w.buttons.push_back(lsp::ChooserButton{std::move(b.icon), std::move(b.color),
                                           std::move(b.tooltip), ChooserCodec<T>::encode(b.value)});
  return w;
}

template <class T>
std::vector<lsp::ChooserItem> wire_items(std::vector<ChooserItem<T>> items) {
  std::vector<lsp::ChooserItem> out;
  out.reserve(items.size());
  for (auto& it : items) out.push_back(wire_item(std::move(it)));
  return out;
}

// Decodes every picked value, in order; one that does not decode fails the whole pick.
template <class T>
ChooserPicks<T> decode_all(RawPick raw) {
  if (!raw) return std::unexpected(std::move(raw.error()));
  if (!*raw) return std::optional<std::vector<T>>();
  std::vector<T> out;
  out.reserve((*raw)->size());
  for (const nlohmann::json& j : **raw) {
    std::optional<T> v = ChooserCodec<T>::decode(j);
    if (!v) return std::unexpected(decode_failure());
    out.push_back(std::move(*v));
  }
  return std::optional<std::vector<T>>(std::move(out));
}

template <class T>
ChooserPick<T> first_of(ChooserPicks<T> all, bool one_shot) {
  if (!all) return std::unexpected(std::move(all.error()));
  if (!*all) return std::optional<T>();
  if ((*all)->empty()) return std::unexpected(empty_pick(one_shot));
  return std::optional<T>(std::move((*all)->front()));
}

}  // namespace chooser_detail

// ---- Chooser dialogue ------------------------------------------------------------------------

class Chooser {
 public:
  // Opens a dialogue: "qelvish/new-chooser" and its identifier. Without the custom methods (or
  // when the editor refuses new-chooser) the dialogue has no identifier. Another error answer is
  // the editor's refusal (-32803 with its message); no identifier in the answer, an error.
  static std::expected<Chooser, lsp::LspError> create(const lsp::Client& client);

  Chooser(Chooser&& o) noexcept;
  Chooser& operator=(Chooser&&) = delete;
  Chooser(const Chooser&) = delete;
  Chooser& operator=(const Chooser&) = delete;
  // Closes the dialogue ("qelvish/close-chooser"), once, on every way out.
  ~Chooser();

  const std::optional<std::string>& title() const { return title_; }
  void set_title(std::optional<std::string> title) { title_ = std::move(title); }
  // The editor's identifier; none for a dialogue shown through the fallback.
  std::optional<std::uint64_t> id() const { return id_; }

  // One list, single choice, focusing the entry `select_idx` when given.
  template <class T>
  ChooserPick<T> show(std::vector<ChooserItem<T>> items,
                      std::optional<std::size_t> select_idx = std::nullopt) {
    return chooser_detail::first_of<T>(
        chooser_detail::decode_all<T>(
            show_raw(chooser_detail::wire_items(std::move(items)), select_idx, false)),
        false);
  }

  // One list, multiple choice.
  template <class T>
  ChooserPicks<T> show_multi(std::vector<ChooserItem<T>> items) {
    return chooser_detail::decode_all<T>(
        show_raw(chooser_detail::wire_items(std::move(items)), std::nullopt, true));
  }

 private:
  Chooser(lsp::Client client, std::optional<std::uint64_t> id)
      : client_(std::move(client)), id_(id) {}
  chooser_detail::RawPick show_raw(std::vector<lsp::ChooserItem> items,
                                   std::optional<std::size_t> select_idx, bool multi);

  lsp::Client client_;
  std::optional<std::uint64_t> id_;
  std::optional<std::string> title_;
  bool live_ = true;  // false once moved from
};

// A one-shot choice: one list under `title`, single choice, no dialogue.
template <class T>
ChooserPick<T> choose(const lsp::Client& client, std::vector<ChooserItem<T>> items,
                      std::string title) {
  lsp::ChooserParams p;
  p.items = chooser_detail::wire_items(std::move(items));
  p.title = std::move(title);
  return chooser_detail::first_of<T>(
      chooser_detail::decode_all<T>(chooser_detail::show_list(client, std::move(p))), true);
}

// ---- Input prompt ----------------------------------------------------------------------------

// The params of "qelvish/show-input"; every member is sent, absent ones as null.
struct ShowInputParams {
  std::optional<std::string> placeholder;  // hint while the box is empty
  std::optional<std::string> prompt;       // message shown with the box
  std::optional<std::string> title;
  std::optional<std::string> value;  // text the box starts with
  // What an editor without the input box is offered instead (not sent with the box).
  std::vector<std::string> proposals;
};

nlohmann::json show_input_params_json(const ShowInputParams& p);

// "qelvish/show-input": the entered text, none when the user cancelled (a null answer, or an
// error answer, logged). An editor that did not declare the method picks among the proposals
// (window/showMessageRequest, with "Cancel"); a refusal (-32803) when there are no proposals,
// an error when the editor answered something other than a string or null.
std::expected<std::optional<std::string>, lsp::LspError> show_input(const lsp::Client& client,
                                                                    const ShowInputParams& params);

}  // namespace qelvish::go_ls
