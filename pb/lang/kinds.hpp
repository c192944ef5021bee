#pragma once
// Protocol Buffers token and node kinds, and the language descriptor of `.proto` trees.
//
// Composite kinds are 0 (Root) to 35 (IdRange); 36 is the token tag, followed in a tree's kind
// byte by a token kind, 0 (Id) to 23 (Error). 24 is the lexer's "no token" at the end of the
// text. Keywords are Id tokens that the parser recognises by their text.

#include <cstdint>
#include <string_view>

#include "core/core/model/raw/node.hpp"

// clang-format off
#define QELVISH_PB_TOKEN_KINDS(X) \
  X(Id)                           \
  X(Ws)                           \
  X(LineComment)                  \
  X(MultiLineComment)             \
  X(DecInt)                       \
  X(OctLit)                       \
  X(HexLit)                       \
  X(FloatLit)                     \
  X(StringLit)                    \
  X(LeftParen)                    \
  X(RightParen)                   \
  X(LeftCurly)                    \
  X(RightCurly)                   \
  X(LeftSquare)                   \
  X(RightSquare)                  \
  X(LeftAngle)                    \
  X(RightAngle)                   \
  X(Semicolon)                    \
  X(Colon)                        \
  X(Eq)                           \
  X(Dot)                          \
  X(Comma)                        \
  X(Slash)                        \
  X(Error)

#define QELVISH_PB_NODE_KINDS(X) \
  X(Root)                        \
  X(MessageDeclStmt)             \
  X(EnumDeclStmt)                \
  X(ExtendDeclStmt)              \
  X(ServiceDeclStmt)             \
  X(EnumFieldDeclStmt)           \
  X(MessageFieldDeclStmt)        \
  X(MapFieldDeclStmt)            \
  X(GroupFieldDeclStmt)          \
  X(OneOfFieldDeclStmt)          \
  X(RpcDeclStmt)                 \
  X(EditionStmt)                 \
  X(SyntaxStmt)                  \
  X(ImportStmt)                  \
  X(PackStmt)                    \
  X(OptionStmt)                  \
  X(EmptyStmt)                   \
  X(ReservedStmt)                \
  X(ExtensionsStmt)              \
  X(Block)                       \
  X(OptsList)                    \
  X(OptListItem)                 \
  X(StringSeq)                   \
  X(TypeRef)                     \
  X(PackName)                    \
  X(IdVal)                       \
  X(NumVal)                      \
  X(BoolVal)                     \
  X(StringVal)                   \
  X(MessageVal)                  \
  X(ListVal)                     \
  X(IdFieldId)                   \
  X(ExtFieldId)                  \
  X(AnyFieldId)                  \
  X(OptionRef)                   \
  X(IdRange)
// clang-format on

namespace qelvish::pb_lang {

enum class PbTokenKind : std::uint8_t {
#define QELVISH_X(name) name,
  QELVISH_PB_TOKEN_KINDS(QELVISH_X)
#undef QELVISH_X
};

enum class PbNodeKind : std::uint8_t {
#define QELVISH_X(name) name,
  QELVISH_PB_NODE_KINDS(QELVISH_X)
#undef QELVISH_X
};

#define QELVISH_X(...) +1
inline constexpr std::uint8_t kPbTokenKindCount = 0 QELVISH_PB_TOKEN_KINDS(QELVISH_X);
inline constexpr std::uint8_t kPbNodeKindCount = 0 QELVISH_PB_NODE_KINDS(QELVISH_X);
#undef QELVISH_X
// The token tag of a tree's kind byte: one past the last node kind.
inline constexpr std::uint8_t kPbTokenTag = kPbNodeKindCount;
// The lexer's kind at the end of the text.
inline constexpr std::uint8_t kPbNoToken = kPbTokenKindCount;

static_assert(kPbTokenKindCount == 24 && kPbNodeKindCount == 36);

constexpr std::uint8_t raw(PbTokenKind k) {
  return static_cast<std::uint8_t>(k);
}
constexpr std::uint8_t raw(PbNodeKind k) {
  return static_cast<std::uint8_t>(k);
}

// Statements are the kinds from MessageDeclStmt to ExtensionsStmt.
inline constexpr PbNodeKind kFirstStmt = PbNodeKind::MessageDeclStmt;
inline constexpr PbNodeKind kLastStmt = PbNodeKind::ExtensionsStmt;
constexpr bool is_stmt_kind(PbNodeKind k) {
  return raw(k) >= raw(kFirstStmt) && raw(k) <= raw(kLastStmt);
}
// Values are the kinds from IdVal to ListVal.
constexpr bool is_value_kind(PbNodeKind k) {
  return raw(k) >= raw(PbNodeKind::IdVal) && raw(k) <= raw(PbNodeKind::ListVal);
}

constexpr bool is_trivia(PbTokenKind k) {
  return k == PbTokenKind::Ws || k == PbTokenKind::LineComment ||
         k == PbTokenKind::MultiLineComment;
}
constexpr bool is_int_lit(PbTokenKind k) {
  return k == PbTokenKind::DecInt || k == PbTokenKind::OctLit || k == PbTokenKind::HexLit;
}

// Display names: the variant names of the tables ("Id", "MessageDeclStmt"); "None" and
// "Unknown" past the ends.
std::string_view token_kind_name(PbTokenKind k);
std::string_view node_kind_name(PbNodeKind k);

// The language descriptor of Protocol Buffers trees (token tag 36, 24 token kinds).
const core::Lang& pb_lang_desc();

}  // namespace qelvish::pb_lang
