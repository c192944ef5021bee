#pragma once
// The syntax readers of the stub builder and the unused-import search: the checker's own steps
// (go/ty/check/syntax.hpp) under the names these walks use, plus the text of a first identifier.

#include <optional>
#include <string>

#include "go/ty/check/syntax.hpp"

namespace qelvish::go_ty::stubbuild_detail {

using go_lang::GoNodeKind;
using go_lang::GoTokenKind;
using syn::is;
using syn::is_tok;
using syn::is_type;

template <typename N>
std::optional<N> child_of(const N& n, GoNodeKind k) {
  return syn::child(n, k);
}
// The k-th child of kind `kind` (0 is the first).
template <typename N>
std::optional<N> nth_child_of(const N& n, GoNodeKind kind, int k) {
  return syn::child(n, kind, k);
}
template <typename N>
std::optional<N> child_tok(const N& n, GoTokenKind k) {
  return syn::token(n, k);
}
template <typename N>
std::optional<N> first_type(const N& n) {
  return syn::type_child(n);
}
// The text of the node's first identifier token; empty without one.
template <typename N>
std::string id_text(const N& n) {
  if (auto id = syn::id_token(n)) return id->text_string();
  return {};
}

}  // namespace qelvish::go_ty::stubbuild_detail
