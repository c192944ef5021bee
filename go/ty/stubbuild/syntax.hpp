#pragma once
// The syntax readers of the stub builder and the unused-import search: the shared steps
// (go/ty/resolve/syntax.hpp) under the names these walks use, plus the text of a first identifier.

#include <optional>
#include <string>

#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_ty::stubbuild_detail {

using go_lang::GoNodeKind;
using go_lang::GoTokenKind;
using syn::child_of;
using syn::first_type;
using syn::is;
using syn::is_tok;
using syn::is_type;
using syn::nth_child_of;

template <typename N>
std::optional<N> child_tok(const N& n, GoTokenKind k) {
  return syn::token(n, k);
}
// The text of the node's first identifier token; empty without one.
template <typename N>
std::string id_text(const N& n) {
  if (auto id = syn::id_token(n)) return id->text_string();
  return {};
}

}  // namespace qelvish::go_ty::stubbuild_detail
