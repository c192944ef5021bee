#pragma once
// The Go binding of the tree builder: the Go lexer, its checkpoints and the
// parser-state word that the builder saves with them.

#include <cstdint>

#include "core/core/builder/ast_builder.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/lang/parser/lexer.hpp"

namespace qelvish::go_lang {

// The language descriptor of Go trees (token tag 99, 93 token kinds).
const core::Lang& go_lang_desc();

struct GoBinding {
  using Lexer = GoLexer;
  // Rule flags: bits 0-7 block kind, bit 8 composite-literal restriction,
  // bits 32-63 bracket depth.
  using ParserState = std::uint64_t;
  using LexerState = GoLexer::State;

  static const core::Lang& lang() { return go_lang_desc(); }
  static constexpr std::uint8_t NO_TOKEN = kGoNoToken;
  static constexpr bool is_trivia(std::uint8_t kind) {
    return go_lang::is_trivia(static_cast<GoTokenKind>(kind));
  }
  static std::uint8_t token_kind(const Lexer& lx) { return raw(lx.kind()); }
  static std::uint32_t token_start(const Lexer& lx) { return lx.start(); }
  static std::uint32_t token_len(const Lexer& lx) { return lx.len(); }
  static void next_token(Lexer& lx) { lx.next_token(); }
  static LexerState save_lexer(const Lexer& lx) { return lx.save(); }
  static void restore_lexer(Lexer& lx, const LexerState& s) { lx.restore(s); }
};

using GoAstBuilder = core::AstBuilder<GoBinding>;

}  // namespace qelvish::go_lang
