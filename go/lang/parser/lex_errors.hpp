#pragma once
// Lexical errors of Go source text. The lexer never fails: it cuts every text
// into tokens, and malformed literals simply end early. This pass scans the text
// once more by the toolchain's own token rules and reports what those rules
// reject (unterminated literals and comments, bad escapes, malformed numbers,
// characters that start no token, NUL bytes, invalid UTF-8, a byte order mark
// past the start), at most one error per token, in offset order.

#include <string_view>
#include <vector>

#include "core/core/model/raw/node.hpp"
#include "go/lang/parser/lexer.hpp"

namespace qelvish::go_lang {

std::vector<core::SyntaxError> lexical_errors(std::string_view text);

// The same errors, found faster: `notes` are the tokens a lexer noted while it
// lexed the whole of `text` (GoLexer::set_notes); only those are looked at.
std::vector<core::SyntaxError> lexical_errors(std::string_view text, const GoLexer::Notes& notes);

// Adds lexical errors to `errs` (the parser's errors, in offset order), keeping
// offset order; a stray character the parser already reported as an unexpected
// Error token is not reported twice.
void merge_lexical_errors(std::vector<core::SyntaxError> lex, std::vector<core::SyntaxError>& errs);

}  // namespace qelvish::go_lang
