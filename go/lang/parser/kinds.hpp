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

inline constexpr std::uint8_t kGoTokenKindCount = 93;
inline constexpr std::uint8_t kGoNodeKindCount = 99;
// The token marker of a NodeKind: one past the last node kind.
inline constexpr std::uint8_t kGoTokenMarker = 99;
// The token-kind value that means "no token" (end of input, ended iteration).
inline constexpr std::uint8_t kGoNoToken = 93;

static_assert(static_cast<int>(GoTokenKind::Error) == 92);
static_assert(static_cast<int>(GoNodeKind::MethodReceiver) == 98);

constexpr std::uint8_t raw(GoTokenKind k) { return static_cast<std::uint8_t>(k); }
constexpr std::uint8_t raw(GoNodeKind k) { return static_cast<std::uint8_t>(k); }

// Display names: the variant names of the tables ("Id", "FnDecl").
std::string_view token_kind_name(GoTokenKind k);
std::string_view node_kind_name(GoNodeKind k);

// The fixed source text of kinds 1..73, empty for the others.
std::string_view token_fixed_text(GoTokenKind k);

// The text used in messages: the fixed text for kinds 1..73, else the kind's name.
std::string token_kind_text(GoTokenKind k);
inline std::string text(GoTokenKind k) { return token_kind_text(k); }

// Groups.
constexpr bool is_keyword(GoTokenKind k) { return raw(k) >= 1 && raw(k) <= 25; }
constexpr bool is_trivia(GoTokenKind k) { return raw(k) >= 89 && raw(k) <= 91; }
constexpr bool is_literal(GoTokenKind k) { return raw(k) >= 74 && raw(k) <= 88; }
constexpr bool is_number_literal(GoTokenKind k) { return raw(k) >= 74 && raw(k) <= 85; }
constexpr bool is_int_literal(GoTokenKind k) { return raw(k) >= 74 && raw(k) <= 77; }
constexpr bool is_float_literal(GoTokenKind k) { return raw(k) == 78 || raw(k) == 79; }
constexpr bool is_imaginary_literal(GoTokenKind k) { return raw(k) >= 80 && raw(k) <= 85; }
constexpr bool is_string_literal(GoTokenKind k) { return raw(k) == 87 || raw(k) == 88; }
constexpr bool is_compound_assign(GoTokenKind k) { return raw(k) >= 37 && raw(k) <= 47; }
constexpr bool is_assign_op(GoTokenKind k) {
  return is_compound_assign(k) || k == GoTokenKind::Assign || k == GoTokenKind::VarDclAssign;
}
// The imaginary kind of a non-imaginary number kind.
constexpr GoTokenKind imaginary_of(GoTokenKind k) { return static_cast<GoTokenKind>(raw(k) + 6); }

constexpr bool is_type_kind(GoNodeKind k) { return raw(k) >= 5 && raw(k) <= 11; }
constexpr bool is_unary_kind(GoNodeKind k) { return raw(k) >= 12 && raw(k) <= 18; }
constexpr bool is_binary_kind(GoNodeKind k) { return raw(k) >= 19 && raw(k) <= 37; }
constexpr bool is_expr_kind(GoNodeKind k) { return raw(k) >= 4 && raw(k) <= 52; }
constexpr bool is_literal_kind(GoNodeKind k) { return raw(k) >= 39 && raw(k) <= 43; }
constexpr bool is_stmt_kind(GoNodeKind k) {
  return (raw(k) >= 57 && raw(k) <= 80) || k == GoNodeKind::TyDecl || k == GoNodeKind::VarDecl;
}
constexpr bool is_error_kind(GoNodeKind k) {
  return k == GoNodeKind::ErrDecl || k == GoNodeKind::ErrStmt || k == GoNodeKind::ErrElem;
}

// Binary operators: operator number = node kind - 19.
inline constexpr std::uint8_t kBinOpCount = 19;
// The operator number of a binary-operator token, or -1.
constexpr int bin_op_of_token(GoTokenKind k) {
  switch (k) {
    case GoTokenKind::LogicOr: return 0;
    case GoTokenKind::LogicAnd: return 1;
    case GoTokenKind::Eq: return 2;
    case GoTokenKind::NotEq: return 3;
    case GoTokenKind::Lt: return 4;
    case GoTokenKind::Lte: return 5;
    case GoTokenKind::Gt: return 6;
    case GoTokenKind::Gte: return 7;
    case GoTokenKind::Plus: return 8;
    case GoTokenKind::Minus: return 9;
    case GoTokenKind::BitOr: return 10;
    case GoTokenKind::BitXor: return 11;
    case GoTokenKind::Mult: return 12;
    case GoTokenKind::Div: return 13;
    case GoTokenKind::Mod: return 14;
    case GoTokenKind::LShift: return 15;
    case GoTokenKind::RShift: return 16;
    case GoTokenKind::BitAnd: return 17;
    case GoTokenKind::BitAndNot: return 18;
    default: return -1;
  }
}
// Token of each binary operator number.
inline constexpr GoTokenKind kBinOpTokens[kBinOpCount] = {
    GoTokenKind::LogicOr, GoTokenKind::LogicAnd, GoTokenKind::Eq,     GoTokenKind::NotEq,
    GoTokenKind::Lt,      GoTokenKind::Lte,      GoTokenKind::Gt,     GoTokenKind::Gte,
    GoTokenKind::Plus,    GoTokenKind::Minus,    GoTokenKind::BitOr,  GoTokenKind::BitXor,
    GoTokenKind::Mult,    GoTokenKind::Div,      GoTokenKind::Mod,    GoTokenKind::LShift,
    GoTokenKind::RShift,  GoTokenKind::BitAnd,   GoTokenKind::BitAndNot};
// Precedence of each binary operator number (higher binds tighter).
inline constexpr std::uint8_t kBinOpPrecedence[kBinOpCount] = {1, 2, 3, 3, 3, 3, 3, 3, 4, 4,
                                                               4, 4, 5, 5, 5, 5, 5, 5, 5};
constexpr GoNodeKind bin_node_kind(int op) { return static_cast<GoNodeKind>(19 + op); }

}  // namespace qelvish::go_lang
