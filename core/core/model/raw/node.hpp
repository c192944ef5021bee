#pragma once
// Basic records of the node arena: ids, kinds, entries, parse errors, the
// language descriptor, byte ranges and borrowed-or-owned texts.

#include <compare>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace qelvish::url {
class Url;  // core/url; trees only share it by reference count
}

namespace qelvish::core {

// Shared immutable source text (owned by the file, shared with its trees).
using SharedStr = std::shared_ptr<const std::string>;
// The document URL a tree belongs to, shared by reference count.
using UrlRef = std::shared_ptr<const url::Url>;

inline SharedStr make_shared_str(std::string s) {
  return std::make_shared<const std::string>(std::move(s));
}

// Index of a node in its tree's arena. The default value is the null id.
struct NodeId {
  uint32_t raw = 0xFFFFFFFFu;

  static constexpr NodeId null() { return NodeId{0xFFFFFFFFu}; }
  constexpr bool is_null() const { return raw == 0xFFFFFFFFu; }
  constexpr explicit operator bool() const { return !is_null(); }

  friend constexpr bool operator==(NodeId, NodeId) = default;
  friend constexpr auto operator<=>(NodeId, NodeId) = default;
  template <typename H>
  friend H AbslHashValue(H h, NodeId id) {
    return H::combine(std::move(h), id.raw);
  }
};

inline uint32_t format_as(NodeId id) {
  return id.raw;
}

// Kind of a node: a composite kind, or a token with its token kind.
struct NodeKind {
  bool token = false;
  uint8_t kind = 0;

  static constexpr NodeKind composite(uint8_t k) { return {false, k}; }
  static constexpr NodeKind token_of(uint8_t k) { return {true, k}; }
  constexpr bool is_token() const { return token; }
  constexpr bool is_composite(uint8_t k) const { return !token && kind == k; }
  constexpr bool is_token_of(uint8_t k) const { return token && kind == k; }
  friend constexpr bool operator==(NodeKind, NodeKind) = default;
};

inline constexpr uint32_t NOT_CALCULATED = 0xFFFFFFFFu;  // composite length not known
inline constexpr uint32_t TEXT_IN_EXT = 0xFFFFFFFFu;     // token text was set by an edit

inline constexpr uint8_t STATE_ATTACHED = 1;
inline constexpr uint8_t STATE_DETACHED = 2;

// One arena record. `tag` is the composite kind, or the language's token tag
// for a token (whose kind is then `token_kind`). The two words after it are
// first_child / len for a composite and text_start / text_len for a token; a
// token whose text was set by an edit has TEXT_IN_EXT as its length and the
// index of its text in the first word. Neither the previous sibling nor the
// last child is stored: RawTree finds them from the parent's first child.
struct NodeEntry {
  NodeId parent;
  NodeId next_sibling;
  uint32_t offset = 0;  // start relative to the parent's start
  uint8_t tag = 0;
  uint8_t token_kind = 0;
  uint8_t state = 0;
  uint8_t reserved = 0;
  uint32_t w0 = 0xFFFFFFFFu;
  uint32_t w1 = 0xFFFFFFFFu;

  NodeId first_child() const { return NodeId{w0}; }
  uint32_t len() const { return w1; }
  bool text_in_ext() const { return w1 == 0xFFFFFFFFu; }
  uint32_t text_start() const { return text_in_ext() ? 0xFFFFFFFFu : w0; }
  uint32_t text_len() const { return w1; }
};
static_assert(sizeof(NodeEntry) == 24, "NodeEntry must stay 24 bytes");

// A parse error as a tree keeps it.
struct SyntaxError {
  enum Kind : uint8_t { TokenExpectedError = 0, UnexpectedTokenError = 1, ParseError = 2 };
  uint8_t kind = 0;
  uint8_t payload = 0;  // token kind for 0 and 1, the parser's code for 2
  uint32_t offset = 0;  // byte offset in the source text
  friend bool operator==(const SyntaxError&, const SyntaxError&) = default;
};

// What a language tells the arena about itself. One static instance per
// language (Go: token tag 99, 93 token kinds; Protocol Buffers: 36, 24).
struct Lang {
  std::string_view name;
  uint8_t token_tag;  // one past the last composite kind
  uint8_t no_token;   // one past the last token kind: "no token" / ended iteration
  uint8_t id_token;   // the identifier token kind (0 in both languages)
  std::string_view (*node_kind_name)(uint8_t kind);
  std::string_view (*token_kind_name)(uint8_t kind);
  bool (*is_trivia)(uint8_t token_kind);  // whitespace and comments
};

// A stretch of text: `len` bytes from `start`.
struct TextRange {
  uint32_t start = 0;
  uint32_t len = 0;

  // Builds the range [start, end); end < start is a broken invariant.
  static TextRange make(uint32_t start, uint32_t end);
  static constexpr TextRange at(uint32_t start, uint32_t len) { return TextRange{start, len}; }
  constexpr uint32_t end() const { return start + len; }
  constexpr bool empty() const { return len == 0; }
  // b lies inside this range (an empty b may sit at either end).
  constexpr bool covers(TextRange b) const { return b.start >= start && b.end() <= end(); }
  friend constexpr bool operator==(TextRange, TextRange) = default;
};

// A string borrowed from a tree when possible and owned otherwise.
class CowStr {
 public:
  CowStr() : v_(std::string_view()) {}
  CowStr(std::string_view s) : v_(s) {}
  CowStr(std::string&& s) : v_(std::move(s)) {}

  std::string_view view() const {
    if (auto* s = std::get_if<std::string>(&v_)) return *s;
    return std::get<std::string_view>(v_);
  }
  operator std::string_view() const { return view(); }
  bool is_owned() const { return std::holds_alternative<std::string>(v_); }
  std::string into_string() && {
    if (auto* s = std::get_if<std::string>(&v_)) return std::move(*s);
    return std::string(std::get<std::string_view>(v_));
  }
  friend bool operator==(const CowStr& a, std::string_view b) { return a.view() == b; }

 private:
  std::variant<std::string_view, std::string> v_;
};

}  // namespace qelvish::core

template <>
struct std::hash<qelvish::core::NodeId> {
  size_t operator()(qelvish::core::NodeId id) const noexcept {
    return std::hash<uint32_t>()(id.raw);
  }
};
