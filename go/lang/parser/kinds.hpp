#pragma once
// Go token and node kinds, generated from kinds.def.hpp.

#include <cstdint>
#include <string>
#include <string_view>

#include "go/lang/parser/kinds.def.hpp"

namespace qelvish::go_lang {

enum class GoTokenKind : std::uint8_t {
#define QELVISH_X(name, text) name,
  QELVISH_GO_TOKEN_KINDS(QELVISH_X)
#undef QELVISH_X
};

enum class GoNodeKind : std::uint8_t {
#define QELVISH_X(name, ...) name,
  QELVISH_GO_NODE_KINDS(QELVISH_X)
#undef QELVISH_X
};

#define QELVISH_X(...) +1
inline constexpr std::uint8_t kGoTokenKindCount = 0 QELVISH_GO_TOKEN_KINDS(QELVISH_X);
inline constexpr std::uint8_t kGoNodeKindCount = 0 QELVISH_GO_NODE_KINDS(QELVISH_X);
#undef QELVISH_X
// The token marker of a NodeKind: one past the last node kind.
inline constexpr std::uint8_t kGoTokenMarker = kGoNodeKindCount;
// The token-kind value that means "no token" (end of input, ended iteration).
inline constexpr std::uint8_t kGoNoToken = kGoTokenKindCount;

// Stored trees and the language descriptor use these numbers.
static_assert(kGoTokenKindCount == 94 && kGoNodeKindCount == 99);

constexpr std::uint8_t raw(GoTokenKind k) {
  return static_cast<std::uint8_t>(k);
}
constexpr std::uint8_t raw(GoNodeKind k) {
  return static_cast<std::uint8_t>(k);
}

// Display names: the variant names of the tables ("Id", "FnDecl").
std::string_view token_kind_name(GoTokenKind k);
std::string_view node_kind_name(GoNodeKind k);

// A contiguous run of kinds, as the kind-group tables define them.
template <typename Kind>
struct KindRange {
  Kind first;
  Kind last;
  constexpr bool contains(Kind k) const { return raw(k) >= raw(first) && raw(k) <= raw(last); }
  constexpr int size() const { return raw(last) - raw(first) + 1; }
  // The position of k in the run.
  constexpr int index(Kind k) const { return raw(k) - raw(first); }
  constexpr Kind at(int i) const { return static_cast<Kind>(raw(first) + i); }
};

// The groups: token_group::Keyword, node_group::Binary, ...
namespace token_group {
#define QELVISH_X(name, first, last) \
  inline constexpr KindRange<GoTokenKind> name{GoTokenKind::first, GoTokenKind::last};
QELVISH_GO_TOKEN_GROUPS(QELVISH_X)
#undef QELVISH_X
}  // namespace token_group
namespace node_group {
#define QELVISH_X(name, first, last) \
  inline constexpr KindRange<GoNodeKind> name{GoNodeKind::first, GoNodeKind::last};
QELVISH_GO_NODE_GROUPS(QELVISH_X)
#undef QELVISH_X
}  // namespace node_group

// The fixed source text of keywords and operators, empty for the others.
std::string_view token_fixed_text(GoTokenKind k);

// The text used in messages: the fixed text where there is one, else the kind's name.
std::string token_kind_text(GoTokenKind k);
inline std::string text(GoTokenKind k) {
  return token_kind_text(k);
}

constexpr bool is_keyword(GoTokenKind k) {
  return token_group::Keyword.contains(k);
}
constexpr bool is_trivia(GoTokenKind k) {
  return token_group::Trivia.contains(k);
}
constexpr bool is_literal(GoTokenKind k) {
  return token_group::Literal.contains(k);
}
constexpr bool is_number_literal(GoTokenKind k) {
  return token_group::NumberLiteral.contains(k);
}
constexpr bool is_int_literal(GoTokenKind k) {
  return token_group::IntLiteral.contains(k);
}
constexpr bool is_float_literal(GoTokenKind k) {
  return token_group::FloatLiteral.contains(k);
}
constexpr bool is_imaginary_literal(GoTokenKind k) {
  return token_group::ImaginaryLiteral.contains(k);
}
constexpr bool is_string_literal(GoTokenKind k) {
  return token_group::StringLiteral.contains(k);
}
constexpr bool is_compound_assign(GoTokenKind k) {
  return token_group::CompoundAssign.contains(k);
}
constexpr bool is_assign_op(GoTokenKind k) {
  return is_compound_assign(k) || k == GoTokenKind::Assign || k == GoTokenKind::VarDclAssign;
}
// The imaginary kind of a non-imaginary number kind.
static_assert(token_group::RealLiteral.size() == token_group::ImaginaryLiteral.size());
constexpr GoTokenKind imaginary_of(GoTokenKind k) {
  return token_group::ImaginaryLiteral.at(token_group::RealLiteral.index(k));
}

constexpr bool is_type_kind(GoNodeKind k) {
  return node_group::Type.contains(k);
}
constexpr bool is_unary_kind(GoNodeKind k) {
  return node_group::Unary.contains(k);
}
constexpr bool is_binary_kind(GoNodeKind k) {
  return node_group::Binary.contains(k);
}
constexpr bool is_expr_kind(GoNodeKind k) {
  return node_group::Expr.contains(k);
}
constexpr bool is_literal_kind(GoNodeKind k) {
  return node_group::Literal.contains(k);
}
constexpr bool is_stmt_kind(GoNodeKind k) {
  return node_group::Stmt.contains(k) || k == GoNodeKind::TyDecl || k == GoNodeKind::VarDecl;
}
constexpr bool is_error_kind(GoNodeKind k) {
  return k == GoNodeKind::ErrDecl || k == GoNodeKind::ErrStmt || k == GoNodeKind::ErrElem;
}

// Binary operators: the operator number is the kind's index in node_group::Binary.
inline constexpr std::uint8_t kBinOpCount = node_group::Binary.size();
// The operator number of a binary-operator token, or -1.
constexpr int bin_op_of_token(GoTokenKind k) {
  switch (k) {
    case GoTokenKind::LogicOr:
      return 0;
    case GoTokenKind::LogicAnd:
      return 1;
    case GoTokenKind::Eq:
      return 2;
    case GoTokenKind::NotEq:
      return 3;
    case GoTokenKind::Lt:
      return 4;
    case GoTokenKind::Lte:
      return 5;
    case GoTokenKind::Gt:
      return 6;
    case GoTokenKind::Gte:
      return 7;
    case GoTokenKind::Plus:
      return 8;
    case GoTokenKind::Minus:
      return 9;
    case GoTokenKind::BitOr:
      return 10;
    case GoTokenKind::BitXor:
      return 11;
    case GoTokenKind::Mult:
      return 12;
    case GoTokenKind::Div:
      return 13;
    case GoTokenKind::Mod:
      return 14;
    case GoTokenKind::LShift:
      return 15;
    case GoTokenKind::RShift:
      return 16;
    case GoTokenKind::BitAnd:
      return 17;
    case GoTokenKind::BitAndNot:
      return 18;
    default:
      return -1;
  }
}
// Token of each binary operator number.
inline constexpr GoTokenKind kBinOpTokens[kBinOpCount] = {
    GoTokenKind::LogicOr, GoTokenKind::LogicAnd, GoTokenKind::Eq,       GoTokenKind::NotEq,
    GoTokenKind::Lt,      GoTokenKind::Lte,      GoTokenKind::Gt,       GoTokenKind::Gte,
    GoTokenKind::Plus,    GoTokenKind::Minus,    GoTokenKind::BitOr,    GoTokenKind::BitXor,
    GoTokenKind::Mult,    GoTokenKind::Div,      GoTokenKind::Mod,      GoTokenKind::LShift,
    GoTokenKind::RShift,  GoTokenKind::BitAnd,   GoTokenKind::BitAndNot};
// Precedence of each binary operator number (higher binds tighter).
inline constexpr std::uint8_t kBinOpPrecedence[kBinOpCount] = {1, 2, 3, 3, 3, 3, 3, 3, 4, 4,
                                                               4, 4, 5, 5, 5, 5, 5, 5, 5};
constexpr GoNodeKind bin_node_kind(int op) {
  return node_group::Binary.at(op);
}

}  // namespace qelvish::go_lang
