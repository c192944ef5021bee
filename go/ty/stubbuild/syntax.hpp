#pragma once
// Small syntax readers shared by the stub builder and the unused-import search, over either tree
// layer: kinds, children by kind, identifier tokens.

#include <optional>
#include <string>

#include "go/lang/ast/typed.hpp"
#include "go/lang/parser/kinds.hpp"

namespace qelvish::go_ty::stubbuild_detail {

using go_lang::GoNodeKind;
using go_lang::GoTokenKind;

template <typename N>
bool is(const N& n, GoNodeKind k) {
  return n.kind().is_composite(go_lang::raw(k));
}
template <typename N>
bool is_tok(const N& n, GoTokenKind k) {
  return n.kind().is_token_of(go_lang::raw(k));
}
template <typename N>
bool is_type(const N& n) {
  return go_lang::Type<N>::variant_of(n.kind()) != go_lang::TypeVariant::NONE;
}
template <typename N>
std::optional<N> child_of(const N& n, GoNodeKind k) {
  for (std::optional<N> c = n.first_child(); c; c = c->next_sibling())
    if (is(*c, k)) return c;
  return std::nullopt;
}
// The k-th child of kind `kind` (0 is the first).
template <typename N>
std::optional<N> nth_child_of(const N& n, GoNodeKind kind, int k) {
  for (std::optional<N> c = n.first_child(); c; c = c->next_sibling())
    if (is(*c, kind) && k-- == 0) return c;
  return std::nullopt;
}
template <typename N>
std::optional<N> child_tok(const N& n, GoTokenKind k) {
  for (std::optional<N> c = n.first_child(); c; c = c->next_sibling())
    if (is_tok(*c, k)) return c;
  return std::nullopt;
}
template <typename N>
std::optional<N> first_type(const N& n) {
  for (std::optional<N> c = n.first_child(); c; c = c->next_sibling())
    if (is_type(*c)) return c;
  return std::nullopt;
}
// The text of the node's first identifier token; empty without one.
template <typename N>
std::string id_text(const N& n) {
  if (auto id = child_tok(n, GoTokenKind::Id)) return id->text_string();
  return {};
}

}  // namespace qelvish::go_ty::stubbuild_detail
