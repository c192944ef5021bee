#pragma once
// The function bodies that the tree of a huge file keeps as one SkippedBody token each
// (decls_only_size, parse_go_file_decls). They hold no nodes, so nothing binds the identifiers
// inside them: searches that would have to, and analyses that conclude a declaration is unused,
// read them here as text.

#include <cstdint>
#include <functional>
#include <string_view>

#include "core/core/model/raw/raw_tree.hpp"

namespace qelvish::go_lang {

// Calls f(offset, text) for each SkippedBody token of the tree's function declarations, in
// text order; `offset` is where the token starts in the file's text.
void for_each_skipped_body(const core::RawTree& t,
                           const std::function<void(std::uint32_t, std::string_view)>& f);

// Calls f(name) for each identifier token of one skipped body's text, in text order (lexed:
// words of comments and strings are none).
void for_each_body_ident(std::string_view body, const std::function<void(std::string_view)>& f);

// The same for all the skipped bodies of a tree.
void for_each_skipped_body_ident(const core::RawTree& t,
                                 const std::function<void(std::string_view)>& f);

// Whether an identifier token of a skipped body spells `name`.
bool skipped_body_mentions(std::string_view body, std::string_view name);

}  // namespace qelvish::go_lang
