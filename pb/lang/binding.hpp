#pragma once
// The Protocol Buffers binding of the tree builder: the `.proto` lexer, no parser state and no
// checkpoints (the parser never backs up).

#include <cstdint>

#include "core/core/builder/ast_builder.hpp"
#include "pb/lang/kinds.hpp"
#include "pb/lang/lexer.hpp"

namespace qelvish::pb_lang {

struct PbBinding {
  using Lexer = PbLexer;
  using ParserState = core::NoParserState;

  static const core::Lang& lang() { return pb_lang_desc(); }
  static constexpr std::uint8_t NO_TOKEN = kPbNoToken;
  static constexpr bool is_trivia(std::uint8_t kind) {
    return pb_lang::is_trivia(static_cast<PbTokenKind>(kind));
  }
  static std::uint8_t token_kind(const Lexer& lx) { return lx.kind(); }
  static std::uint32_t token_start(const Lexer& lx) { return lx.start(); }
  static std::uint32_t token_len(const Lexer& lx) { return lx.len(); }
  static void next_token(Lexer& lx) { lx.next_token(); }
};

using PbAstBuilder = core::AstBuilder<PbBinding>;

}  // namespace qelvish::pb_lang
