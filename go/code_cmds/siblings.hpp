#pragma once
// Sibling collections, counts and texts: reading lists of nodes and texts out of the Go syntax
// tree. Pure functions of the tree, on both layers; results are freshly allocated.
//
// String literal values are StrLitExpr::value (go/lang/ast/access.hpp).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "go/lang/ast/ast.hpp"

namespace qelvish::go_code_cmds {

// The nodes among `start` and its following siblings that cast to T, in chain order (with
// T = IntfcElem, FieldSpec, Expr ...).
template <template <class> class T, typename N>
std::vector<T<N>> collect_siblings(std::optional<N> start) {
  std::vector<T<N>> out;
  for (std::optional<N> c = std::move(start); c; c = c->next_sibling())
    if (auto t = T<N>::cast_ref(*c)) out.push_back(std::move(*t));
  return out;
}

// How many of the node and its following siblings are tokens of kind `kind` (on the first child
// of an identifier list: how many names it declares).
template <typename N>
std::size_t count_toks_of_kind(const N& n, go_lang::GoTokenKind kind) {
  std::size_t count = 0;
  for (std::optional<N> c = n; c; c = c->next_sibling()) count += c->kind().is_token_of(raw(kind));
  return count;
}

// The number of expressions among the children of a list node (separators not counted).
template <typename N>
std::size_t count_exprs(const N& list) {
  std::size_t count = 0;
  for (std::optional<N> c = list.first_child(); c; c = c->next_sibling())
    count += go_lang::Expr<N>::can_cast(*c);
  return count;
}

// Advances an iteration over the child tokens of one kind by n tokens; returns 0 when all n were
// passed, else how many steps were left when the children ran out.
template <typename N>
std::size_t skip_tokens_of_kind(core::TokenChildren<N>& it, std::size_t n) {
  while (n > 0 && it.next()) --n;
  return n;
}

// The text of the node's first Id child token; empty when it has none.
template <typename N>
std::string first_id_text(const N& n) {
  auto id = go_lang::child_token(n, go_lang::GoTokenKind::Id);
  return id ? id->text_string() : std::string();
}

// The text with every occurrence of the byte removed.
std::string remove_char(std::string_view text, char c);

}  // namespace qelvish::go_code_cmds
