#pragma once
// The Protocol Buffers lexer: splits a `.proto` text into tokens one at a time, trivia
// (white space and comments) included, so that consecutive tokens cover the text without gaps.
//
// It never fails. A character that starts no token is a one-character Error token, and so is
// every byte that is not part of valid UTF-8; unterminated strings and comments run to the end
// of the text. Numbers may carry a sign, and so may the float words inf, infinity and nan (any
// case, as text-format values write them): a signed one is a FloatLit, an unsigned one an Id that
// the parser reads as a number where a value stands. Keywords are plain identifiers.
//
//   PbLexer lx(text);     // the first token is current
//   while (lx.kind() != kPbNoToken) { use lx.start(), lx.len(); lx.next_token(); }
//
// Texts must be shorter than 4 GiB (token positions are 32-bit).

#include <cstdint>
#include <string_view>

#include "pb/lang/kinds.hpp"

namespace qelvish::pb_lang {

// Whether an identifier's text is one of the float words inf, infinity and nan, in any case.
bool is_float_word(std::string_view w);

class PbLexer {
 public:
  // A lexer over `text` (borrowed for its lifetime) with the first token scanned.
  explicit PbLexer(std::string_view text)
      : text_(text.data()), text_len_(static_cast<std::uint32_t>(text.size())) {
    next_token();
  }

  // Scans the token at the cursor and makes it current; at the end of the text the kind
  // becomes kPbNoToken and start and length stay as they were.
  void next_token();

  // The current token's kind as a byte: a PbTokenKind, or kPbNoToken.
  std::uint8_t kind() const { return kind_; }
  bool at_end() const { return kind_ == kPbNoToken; }
  std::uint32_t start() const { return start_; }
  std::uint32_t len() const { return len_; }
  std::string_view token_text() const { return {text_ + start_, len_}; }
  std::string_view text() const { return {text_, text_len_}; }

 private:
  void finish(PbTokenKind k, std::uint32_t end) {
    kind_ = raw(k);
    len_ = end - start_;
  }
  std::uint32_t scan_ws(std::uint32_t p) const;
  std::uint32_t scan_string(std::uint32_t p, char quote) const;
  void lex_number(std::uint32_t p);
  void lex_fraction(std::uint32_t p);
  // The length of the identifier at p when it is a float word (inf, infinity, nan), else 0.
  std::uint32_t float_word_len(std::uint32_t p) const;
  // Byte length of the character at p: its UTF-8 length, or 1 for a byte outside valid UTF-8.
  std::uint32_t char_len(std::uint32_t p) const;
  // The length of the white-space character at p (0 when there is none).
  std::uint32_t ws_len(std::uint32_t p) const;

  const char* text_;
  std::uint32_t text_len_;
  std::uint32_t pos_ = 0;
  std::uint32_t start_ = 0;
  std::uint32_t len_ = 0;
  std::uint8_t kind_ = kPbNoToken;
};

}  // namespace qelvish::pb_lang
