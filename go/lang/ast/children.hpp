#pragma once
// Child accessors: the parts of a Go node are found among its direct children
// by typed view, token kind or position. Written once over both handle layers.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "go/lang/ast/typed.hpp"

namespace qelvish::go_lang {

namespace ast_detail {
inline bool is_token_kind(core::NodeKind k, GoTokenKind t) {
  return k.is_token_of(raw(t));
}
inline bool is_trivia_kind(core::NodeKind k) {
  return k.is_token() && is_trivia(static_cast<GoTokenKind>(k.kind));
}
inline bool is_node_kind(core::NodeKind k, GoNodeKind n) {
  return k.is_composite(raw(n));
}
}  // namespace ast_detail

// The first child that casts to T, or none.
template <template <class> class T, typename N>
std::optional<T<N>> child(const N& n) {
  for (std::optional<N> c = n.first_child(); c;) {
    std::optional<N> next = c->next_sibling();
    if (auto t = T<N>::cast(std::move(*c))) return t;
    c = std::move(next);
  }
  return std::nullopt;
}

// The child at position k among the children that cast to T.
template <template <class> class T, typename N>
std::optional<T<N>> child_nth(const N& n, std::size_t k) {
  for (std::optional<N> c = n.first_child(); c; c = c->next_sibling()) {
    if (!T<N>::can_cast(*c)) continue;
    if (k == 0) return T<N>::cast(std::move(*c));
    --k;
  }
  return std::nullopt;
}

// Every child that casts to T, in child order.
template <template <class> class T, typename N>
std::vector<T<N>> children(const N& n) {
  std::vector<T<N>> out;
  for (std::optional<N> c = n.first_child(); c; c = c->next_sibling())
    if (auto t = T<N>::cast_ref(*c)) out.push_back(std::move(*t));
  return out;
}

// As child, but the child must exist.
template <template <class> class T, typename N>
T<N> req_child(const N& n) {
  auto t = child<T>(n);
  if (!t) ast_detail::missing_value();
  return std::move(*t);
}

// The first child that is a token of kind k.
template <typename N>
std::optional<N> child_token(const N& n, GoTokenKind k) {
  for (std::optional<N> c = n.first_child(); c; c = c->next_sibling())
    if (c->kind().is_token_of(raw(k))) return c;
  return std::nullopt;
}

// The text of the first Id token child: borrowed from the tree on the shared
// layer, an owned copy on the editable layer.
template <typename N>
auto child_token_text(const N& n) -> std::optional<decltype(n.text())> {
  if (auto t = child_token(n, GoTokenKind::Id)) return t->text();
  return std::nullopt;
}

// The Expr at position k of the node's first ExprList child; must exist.
template <typename N>
Expr<N> req_nth_child(const N& n, std::size_t k) {
  auto list = child<ExprList>(n);
  if (!list) ast_detail::missing_value();
  auto e = child_nth<Expr>(list->node(), k);
  if (!e) ast_detail::missing_value();
  return std::move(*e);
}

// The first sibling after the first child token k that casts to T.
template <template <class> class T, typename N>
std::optional<T<N>> after_token(const N& n, GoTokenKind k) {
  auto tok = child_token(n, k);
  if (!tok) return std::nullopt;
  for (std::optional<N> c = tok->next_sibling(); c; c = c->next_sibling())
    if (auto t = T<N>::cast_ref(*c)) return t;
  return std::nullopt;
}

template <typename N>
std::optional<Expr<N>> expr_after_token(const N& n, GoTokenKind k) {
  return after_token<Expr>(n, k);
}
template <typename N>
std::optional<Type<N>> ty_after_token(const N& n, GoTokenKind k) {
  return after_token<Type>(n, k);
}

// The nearest Expr before the first child token k.
template <typename N>
std::optional<Expr<N>> expr_before_token(const N& n, GoTokenKind k) {
  auto tok = child_token(n, k);
  if (!tok) return std::nullopt;
  for (std::optional<N> c = tok->prev_sibling(); c; c = c->prev_sibling())
    if (auto t = Expr<N>::cast_ref(*c)) return t;
  return std::nullopt;
}

// The first child token that is not trivia; composite children are passed over.
template <typename N>
std::optional<N> first_non_trivia_token(const N& n) {
  for (std::optional<N> c = n.first_child(); c; c = c->next_sibling()) {
    const core::NodeKind k = c->kind();
    if (k.is_token() && !ast_detail::is_trivia_kind(k)) return c;
  }
  return std::nullopt;
}

// The first child token that is an assignment operator.
template <typename N>
std::optional<N> assign_op_token(const N& n) {
  for (std::optional<N> c = n.first_child(); c; c = c->next_sibling()) {
    const core::NodeKind k = c->kind();
    if (k.is_token() && k.kind < kGoTokenKindCount &&
        is_assign_op(static_cast<GoTokenKind>(k.kind)))
      return c;
  }
  return std::nullopt;
}

// Whether the first following sibling that is not whitespace or a comment is "..."
// (`append(a, b /* more */ ...)`).
template <typename N>
bool followed_by_rest_args(const N& n) {
  for (std::optional<N> c = n.next_sibling(); c; c = c->next_sibling()) {
    const core::NodeKind k = c->kind();
    if (ast_detail::is_trivia_kind(k)) continue;
    return ast_detail::is_token_kind(k, GoTokenKind::RestArgs);
  }
  return false;
}

// The number of line feeds in the node's text.
template <typename N>
std::size_t newline_count(const N& n) {
  const auto text = n.text();
  std::size_t count = 0;
  for (char ch : std::string_view(text)) count += ch == '\n';
  return count;
}
template <typename N>
std::size_t line_break_count(const N& n) {
  return newline_count(n);
}

}  // namespace qelvish::go_lang
