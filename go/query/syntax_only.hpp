#pragma once
// Files too large for type checks. A file larger than kSyntaxOnlyBytes gets syntax features only
// (formatting, selection ranges, symbols): no open-file check, no completion, definition,
// references, signature help, lenses, hints, code actions or inline values. Generated files that
// size are never edited by hand, and a type check of one costs minutes. Their trees keep function
// bodies as single tokens (go_lang::decls_only_size), and refactorings never change them.

#include <cstddef>

#include "go/lang/module/go_file.hpp"

namespace qelvish::go_query {

inline constexpr std::size_t kSyntaxOnlyBytes = go_lang::kDeclsOnlyBytes;

inline bool syntax_only_size(std::size_t bytes) {
  return go_lang::decls_only_size(bytes);
}

inline bool syntax_only(const go_lang::GoFile& file) {
  return syntax_only_size(file.text()->size());
}

}  // namespace qelvish::go_query
