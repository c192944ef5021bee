#include "go/lang/module/predeclared.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "go/lang/parser/kinds.hpp"

namespace qelvish::go_lang {

namespace {

// Every predeclared identifier of Go, sorted by name: a name's bit is its place.
constexpr std::array<std::string_view, 44> kPredeclared = {
    "any",     "append",     "bool",      "byte",    "cap",    "clear", "close", "comparable",
    "complex", "complex128", "complex64", "copy",    "delete", "error", "false", "float32",
    "float64", "imag",       "int",       "int16",   "int32",  "int64", "int8",  "iota",
    "len",     "make",       "max",       "min",     "new",    "nil",   "panic", "print",
    "println", "real",       "recover",   "rune",    "string", "true",  "uint",  "uint16",
    "uint32",  "uint64",     "uint8",     "uintptr",
};

// Per first letter, the lengths (as bits) of the names that start with it: nearly every
// identifier of a file is turned down by this before the search. Parses read every identifier.
constexpr std::array<std::uint16_t, 26> kLensByFirst = [] {
  std::array<std::uint16_t, 26> out{};
  for (std::string_view n : kPredeclared)
    out[std::size_t(n[0] - 'a')] |= std::uint16_t(1u << n.size());
  return out;
}();

}  // namespace

std::optional<unsigned> predeclared_bit(std::string_view name) {
  static_assert(kPredeclared.size() <= 64);
  static_assert(std::is_sorted(kPredeclared.begin(), kPredeclared.end()));
  if (name.size() < 3 || name.size() > 10 || name[0] < 'a' || name[0] > 'z' ||
      !(kLensByFirst[std::size_t(name[0] - 'a')] >> name.size() & 1u))
    return std::nullopt;
  auto it = std::lower_bound(kPredeclared.begin(), kPredeclared.end(), name);
  if (it == kPredeclared.end() || *it != name) return std::nullopt;
  return static_cast<unsigned>(it - kPredeclared.begin());
}

namespace {

bool is_node(const core::RawTree& t, core::NodeId id, GoNodeKind k) {
  return !id.is_null() && t.kind(id).is_composite(raw(k));
}

bool is_tok(const core::RawTree& t, core::NodeId id, GoTokenKind k) {
  const core::NodeKind nk = t.kind(id);
  return nk.is_token() && static_cast<GoTokenKind>(nk.kind) == k;
}

// Whether a token of kind `k` follows `id` among its siblings.
bool followed_by(const core::RawTree& t, core::NodeId id, GoTokenKind k) {
  for (core::NodeId s = t.next_sibling(id); !s.is_null(); s = t.next_sibling(s))
    if (is_tok(t, s, k)) return true;
  return false;
}

// Whether the identifier expression `e` is a plain reference: not a name that a `:=` statement,
// a range clause or a type switch declares, not a label, not the key of a keyed element, and
// not inside a method receiver (whose type arguments declare the receiver's type parameters).
bool plain_ref(const core::RawTree& t, core::NodeId e) {
  const core::NodeId up = t.parent(e);
  if (up.is_null()) return false;
  if (is_node(t, up, GoNodeKind::KeyedElement) && followed_by(t, e, GoTokenKind::Colon))
    return false;
  if (is_node(t, up, GoNodeKind::TySwitchGuardExpr) || is_node(t, up, GoNodeKind::LabelStmt) ||
      is_node(t, up, GoNodeKind::BreakStmt) || is_node(t, up, GoNodeKind::ContinueStmt) ||
      is_node(t, up, GoNodeKind::GotoStmt))
    return false;
  if (is_node(t, up, GoNodeKind::ExprList)) {
    const core::NodeId stmt = t.parent(up);
    if ((is_node(t, stmt, GoNodeKind::AssignStmt) ||
         is_node(t, stmt, GoNodeKind::RangeClauseStmt)) &&
        followed_by(t, up, GoTokenKind::VarDclAssign))
      return false;
  }
  for (core::NodeId a = up; !a.is_null(); a = t.parent(a))
    if (is_node(t, a, GoNodeKind::MethodReceiver)) return false;
  return true;
}

}  // namespace

std::uint64_t predeclared_non_refs(const core::RawTree& t, core::NodeId root) {
  constexpr std::uint64_t kAll = ~std::uint64_t{0};
  if (!t.errs().empty()) return kAll;
  std::uint64_t out = 0;
  core::IdDescendants walk(t, root);
  for (core::NodeId id = walk.next(); !id.is_null(); id = walk.next()) {
    const core::NodeKind k = t.kind(id);
    if (!k.is_token()) {
      if (k.kind == raw(GoNodeKind::ErrDecl) || k.kind == raw(GoNodeKind::ErrStmt) ||
          k.kind == raw(GoNodeKind::ErrElem))
        return kAll;
      continue;
    }
    const auto tk = static_cast<GoTokenKind>(k.kind);
    if (tk == GoTokenKind::Error || tk == GoTokenKind::SkippedBody) return kAll;
    if (tk != GoTokenKind::Id) continue;
    const std::optional<unsigned> bit = predeclared_bit(t.token_text(id));
    if (!bit || (out >> *bit & 1)) continue;
    const core::NodeId up = t.parent(id);
    // A selector's name is never a reference to the universe; its readers tell it by the dot.
    if (is_node(t, up, GoNodeKind::SelExpr) && t.first_child(up) != id) continue;
    if (is_node(t, up, GoNodeKind::IdExpr) && plain_ref(t, up)) continue;
    out |= std::uint64_t{1} << *bit;
  }
  return out;
}

}  // namespace qelvish::go_lang
