/*
 * Finds the labels of one function body and turns them into label references, either keyed by
 * interned name in a scope or listed with plain strings. One recursive walk over statements serves
 * both, and the two entry points differ only in what their callback does with a label node. A
 * separate climb through the parents gives the body to start from. Nothing is kept between calls,
 * and a scope is added to, not cleared, so the caller decides when to start with an empty one.
 */
#include "go/ty/labels/labels.hpp"

#include "go/lang/ast/access.hpp"
#include "go/ty/labels/label_scope.hpp"
#include "go/ty/resolve/nodes.hpp"
#include "go/ty/resolve/resolve.hpp"

namespace qelvish::go_ty {

namespace {

using go_lang::GoNodeKind;
using go_lang::GoTokenKind;

constexpr int kMaxLabelDepth = 400;

template <typename N>
bool is(const N& n, GoNodeKind k) {
  return n.kind().is_composite(go_lang::raw(k));
}

// Calls f(label_stmt) for every label of the body, in source order.
template <typename N, typename F>
void walk_labels(const N& stmt, F& f, int depth) {
  // The walk starts at depth 0 and stops past level 400, which bounds the stack on deeply nested
  // code; a label nested deeper is not reported.
  if (depth > kMaxLabelDepth || stmt.is_token()) return;
  const auto k = static_cast<GoNodeKind>(stmt.kind().kind);
  switch (k) {
    case GoNodeKind::LabelStmt:
      f(stmt);
      return;
    case GoNodeKind::BlockStmt:
      for (std::optional<N> c = stmt.first_child(); c; c = c->next_sibling())
        if (!c->is_token()) walk_labels(*c, f, depth + 1);
      return;
    case GoNodeKind::IfStmt: {
      // The blocks before and after "else", then an else-if; header statements hold no labels.
      for (std::optional<N> c = stmt.first_child(); c; c = c->next_sibling())
        if (is(*c, GoNodeKind::BlockStmt) || is(*c, GoNodeKind::IfStmt))
          walk_labels(*c, f, depth + 1);
      return;
    }
    case GoNodeKind::SwitchStmt:
    case GoNodeKind::SelectStmt:
    case GoNodeKind::ForStmt:
      if (auto b = go_lang::child<go_lang::BlockStmt>(stmt)) walk_labels(b->node(), f, depth + 1);
      return;
    default:
      return;
  }
}

template <typename N>
std::string label_name(const N& label) {
  // A label node without an identifier token still counts and gets the empty name.
  if (auto t = go_lang::child_token(label, GoTokenKind::Id)) return t->text_string();
  return std::string();
}

}  // namespace

template <typename N>
void declare_fn_labels(const N& body, intern::Interner& interner, LabelScope& scope) {
  declare_fn_labels(
      body, [&](std::string_view t) { return interner.intern(t); }, scope);
}

template <typename N>
void declare_fn_labels(const N& body, core::FnRef<std::uint32_t(std::string_view)> intern,
                       LabelScope& scope) {
  std::optional<url::Url> url;
  auto f = [&](const N& label) {
    // The URL is worked out at the first label and reused, so a body without labels never asks for
    // it.
    if (!url) url = tree_url(label);
    const std::string name = label_name(label);
    DeclRef d = intern_decl_ref(RefTarget(RefTarget::Label{name, *url, label.id()}), intern);
    // The id has to be read before the next line moves `d` away.
    const std::uint32_t id = decl_ref_name(d);
    scope.insert_or_assign(id, std::move(d));
  };
  walk_labels(body, f, 0);
}

template <typename N>
void collect_fn_labels(const N& body, std::vector<BasicDeclRef<std::string>>& out) {
  std::optional<url::Url> url;
  auto f = [&](const N& label) {
    if (!url) url = tree_url(label);
    out.push_back(BasicDeclRef<std::string>(
        BasicDeclRef<std::string>::Label{label_name(label), *url, label.id()}));
  };
  walk_labels(body, f, 0);
}

template <typename N>
std::optional<N> enclosing_fn_body(const N& n) {
  for (std::optional<N> c = n; c; c = c->parent()) {
    if (is(*c, GoNodeKind::FnDecl) || is(*c, GoNodeKind::FnLitExpr)) {
      // The search ends at the nearest function even when it has no body, so a node there never
      // gets the body of some outer function.
      if (auto b = go_lang::child<go_lang::BlockStmt>(*c)) return b->node();
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// The templates are defined in this source file, so other sources can link only against the handle
// types instantiated here; a new handle type needs its own set of lines.
template void declare_fn_labels<core::RawRef>(const core::RawRef&, intern::Interner&, LabelScope&);
template void declare_fn_labels<core::RawRef>(const core::RawRef&,
                                              core::FnRef<std::uint32_t(std::string_view)>,
                                              LabelScope&);
template void declare_fn_labels<core::StNode>(const core::StNode&, intern::Interner&, LabelScope&);
template void declare_fn_labels<core::StNode>(const core::StNode&,
                                              core::FnRef<std::uint32_t(std::string_view)>,
                                              LabelScope&);
template void collect_fn_labels<core::RawRef>(const core::RawRef&,
                                              std::vector<BasicDeclRef<std::string>>&);
template void collect_fn_labels<core::StNode>(const core::StNode&,
                                              std::vector<BasicDeclRef<std::string>>&);
template std::optional<core::RawRef> enclosing_fn_body<core::RawRef>(const core::RawRef&);
template std::optional<core::StNode> enclosing_fn_body<core::StNode>(const core::StNode&);

}  // namespace qelvish::go_ty
