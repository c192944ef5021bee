#pragma once
// The Go lexer: turns source text into tokens one at a time, trivia included,
// and inserts Go's automatic semicolons as empty Semicolon tokens.

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "go/lang/parser/kinds.hpp"

namespace qelvish::go_lang {

class GoLexer {
 public:
  explicit GoLexer(std::string_view text)
      : text_(text.data()), text_len_(static_cast<std::uint32_t>(text.size())) {}

  // Scans the token at the cursor and makes it the current token; at the end of the
  // text the kind becomes the no-token value and start/length stay as they were.
  void next_token();

  // The current token; kind() == kGoNoToken at the end of the input (and before the
  // first next_token()).
  GoTokenKind kind() const { return kind_; }
  bool at_end() const { return raw(kind_) == kGoNoToken; }
  std::uint32_t start() const { return start_; }
  std::uint32_t len() const { return len_; }
  std::string_view token_text() const { return {text_ + start_, len_}; }

  std::string_view text() const { return {text_, text_len_}; }
  std::uint32_t text_len() const { return text_len_; }

  // Byte offset where the next token begins (the end of the current one).
  std::uint32_t cursor() const { return pos_; }
  // Set when a newline at the cursor would end the statement.
  bool semi_flag() const { return semi_ != 0; }

  // Tokens that may hold a lexical error (numbers, literals, comments, Error tokens,
  // identifiers with non-ASCII characters) are noted as [start, end) pairs, in text
  // order and each once however often it is lexed again, when a list is set.
  using Notes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  void set_notes(Notes* notes) { notes_ = notes; }

  // The whole lexer state, for checkpoints of the tree builder.
  struct State {
    std::uint32_t pos;
    std::uint32_t start;
    std::uint32_t len;
    GoTokenKind kind;
    std::uint8_t semi;
  };
  State save() const { return {pos_, start_, len_, kind_, semi_}; }
  void restore(const State& s) {
    pos_ = s.pos;
    start_ = s.start;
    len_ = s.len;
    kind_ = s.kind;
    semi_ = s.semi;
  }

 private:
  void lex_number(std::uint32_t p);
  void lex_dot_float(std::uint32_t p);
  std::uint32_t lex_exponent(std::uint32_t p) const;
  std::uint32_t step_literal(std::uint32_t p, bool& stopped) const;
  void lex_ident_or_error(std::uint32_t p);
  void finish(GoTokenKind k, std::uint32_t end);
  void note(std::uint32_t start, std::uint32_t end) {
    if (notes_ && (notes_->empty() || start > notes_->back().first))
      notes_->emplace_back(start, end);
  }

  const char* text_;
  std::uint32_t text_len_;
  std::uint32_t pos_ = 0;
  std::uint32_t start_ = 0;
  std::uint32_t len_ = 0;
  GoTokenKind kind_ = static_cast<GoTokenKind>(kGoNoToken);
  std::uint8_t semi_ = 0;
  Notes* notes_ = nullptr;
};

// Decodes one UTF-8 character at p (p < len). Returns its byte length and sets cp;
// an invalid or truncated sequence gives length 0.
int decode_utf8(const char* text, std::uint32_t len, std::uint32_t p, char32_t& cp);

// Unicode classes used for Go identifiers (non-ASCII characters).
bool is_unicode_letter(char32_t cp);
bool is_unicode_letter_or_digit(char32_t cp);

}  // namespace qelvish::go_lang
