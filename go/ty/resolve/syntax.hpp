#pragma once
// Small syntax steps the resolver's and the checker's walks share: kind tests and child lookups by
// node kind, over either tree layer, without building typed views.

#include <optional>

#include "go/lang/ast/ast.hpp"
#include "go/lang/parser/kinds.hpp"

namespace qelvish::go_ty::syn {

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
  return go_lang::Type<N>::can_cast(n);
}
template <typename N>
bool is_expr(const N& n) {
  return go_lang::Expr<N>::can_cast(n);
}
template <typename N>
bool is_stmt(const N& n) {
  return go_lang::Stmt<N>::can_cast(n);
}
template <typename N>
go_lang::TypeVariant type_variant(const N& n) {
  return go_lang::Type<N>::variant_of(n.kind());
}

// The first child of a node kind, or the n-th (0-based) of that kind.
template <typename N>
std::optional<N> child(const N& n, GoNodeKind k, int nth = 0) {
  for (std::optional<N> c = n.first_child(); c; c = c->next_sibling())
    if (is(*c, k) && nth-- == 0) return c;
  return std::nullopt;
}
template <typename N>
std::optional<N> child_of(const N& n, GoNodeKind k) {
  return child(n, k);
}
// The k-th child of kind `kind` (0 is the first).
template <typename N>
std::optional<N> nth_child_of(const N& n, GoNodeKind kind, int k) {
  return child(n, kind, k);
}
template <typename N>
std::optional<N> token(const N& n, GoTokenKind k) {
  for (std::optional<N> c = n.first_child(); c; c = c->next_sibling())
    if (is_tok(*c, k)) return c;
  return std::nullopt;
}
template <typename N>
std::optional<N> id_token(const N& n) {
  return token(n, GoTokenKind::Id);
}
// The first child that is a type expression / an expression / a statement.
template <typename N>
std::optional<N> type_child(const N& n) {
  for (std::optional<N> c = n.first_child(); c; c = c->next_sibling())
    if (is_type(*c)) return c;
  return std::nullopt;
}
template <typename N>
std::optional<N> first_type(const N& n) {
  return type_child(n);
}
template <typename N>
std::optional<N> expr_child(const N& n) {
  for (std::optional<N> c = n.first_child(); c; c = c->next_sibling())
    if (is_expr(*c)) return c;
  return std::nullopt;
}
// Whether `key` is the key of a keyed element (`key: value`) of a literal.
template <typename N>
bool is_element_key(const N& key) {
  std::optional<N> el = key.parent();
  return el && is(*el, GoNodeKind::KeyedElement) && expr_child(*el) == key &&
         token(*el, GoTokenKind::Colon);
}
// The first type expression among the siblings after the first token k.
template <typename N>
std::optional<N> type_after(const N& n, GoTokenKind k) {
  auto t = token(n, k);
  if (!t) return std::nullopt;
  for (std::optional<N> c = t->next_sibling(); c; c = c->next_sibling())
    if (is_type(*c)) return c;
  return std::nullopt;
}
template <typename N>
std::optional<N> expr_after(const N& n, GoTokenKind k) {
  auto t = token(n, k);
  if (!t) return std::nullopt;
  for (std::optional<N> c = t->next_sibling(); c; c = c->next_sibling())
    if (is_expr(*c)) return c;
  return std::nullopt;
}
template <typename N>
std::optional<N> expr_before(const N& n, GoTokenKind k) {
  auto t = token(n, k);
  if (!t) return std::nullopt;
  for (std::optional<N> c = t->prev_sibling(); c; c = c->prev_sibling())
    if (is_expr(*c)) return c;
  return std::nullopt;
}
// The first assignment-operator token child.
template <typename N>
std::optional<N> assign_op_token(const N& n) {
  return go_lang::assign_op_token(n);
}
// The ExprList before / after the assignment operator.
template <typename N>
std::optional<N> assign_side(const N& n, bool rhs) {
  auto op = assign_op_token(n);
  if (!op) return std::nullopt;
  for (std::optional<N> c = rhs ? op->next_sibling() : op->prev_sibling(); c;
       c = rhs ? c->next_sibling() : c->prev_sibling())
    if (is(*c, GoNodeKind::ExprList)) return c;
  return std::nullopt;
}
template <typename N>
bool is_short_decl_op(const N& n) {
  auto op = assign_op_token(n);
  return op && is_tok(*op, GoTokenKind::VarDclAssign);
}

// The live node `id` of the tree of `any`; none for the null id, an id past the tree's end or a
// freed node.
inline std::optional<core::RawRef> live_node(const core::RawRef& any, core::NodeId id) {
  const core::RawTree& t = any.tree();
  if (id.is_null() || id.raw >= t.node_count() || t.state(id) == 0) return std::nullopt;
  return core::RawRef(t, id);
}
inline std::optional<core::RawNode> live_node(const core::RawNode& any, core::NodeId id) {
  const core::RawTree& t = any.tree();
  if (id.is_null() || id.raw >= t.node_count() || t.state(id) == 0) return std::nullopt;
  return core::RawNode(any.shared_tree(), id);
}
inline std::optional<core::StNode> live_node(const core::StNode& any, core::NodeId id) {
  const bool in_range =
      any.model().read([&](const core::RawTree& t) { return id.raw < t.node_count(); });
  if (!in_range) return std::nullopt;
  return core::StNode::if_attached(any.model(), id);
}

}  // namespace qelvish::go_ty::syn
