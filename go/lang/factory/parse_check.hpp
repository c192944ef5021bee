#pragma once
// Checks that a text would make a fragment, without a tree to copy it into: for an offer that
// must know its run can write what it builds from the code's own texts.

#include <string_view>

namespace qelvish::go_lang::factory {

// Whether factory::mk_decl accepts `text`.
bool parses_as_decl(std::string_view text);

}  // namespace qelvish::go_lang::factory
