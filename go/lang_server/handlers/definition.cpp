#include "go/lang_server/handlers/definition.hpp"
#include "go/query/nodes_at.hpp"
#include "go/query/pack_checker.hpp"
#include "go/query/syntax_only.hpp"
#include "go/ty/rel/alias.hpp"
#include "go/ty/resolve/syntax.hpp"
#include "go/ty/ty/text.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

namespace qelvish::go_ls::handlers {

namespace find = go_proj::find;

namespace {

namespace syn = go_ty::syn;
using go_lang::GoNodeKind;

// The operand of a selector, call, index, slice, dereference or parenthesised expression: its
// first child that is no token.
std::optional<core::RawNode> operand_of(const core::RawNode& n) {
  for (std::optional<core::RawNode> c = n.first_child(); c; c = c->next_sibling())
    if (!c->is_token()) return c;
  return std::nullopt;
}

// The n-th expression (0-based) among the children of an expression list.
std::optional<core::RawNode> nth_expr(const core::RawNode& list, std::size_t n) {
  for (std::optional<core::RawNode> c = list.first_child(); c; c = c->next_sibling())
    if (syn::is_expr(*c) && n-- == 0) return c;
  return std::nullopt;
}

// The position of `x` among the expressions of its list (its parent).
std::size_t expr_index(const core::RawNode& x) {
  std::size_t i = 0;
  for (std::optional<core::RawNode> c = x.prev_sibling(); c; c = c->prev_sibling())
    if (syn::is_expr(*c)) ++i;
  return i;
}

// The value that `list` gives the i-th name declared with it: its i-th expression, or its only
// one (a call with several results, a comma-ok form).
std::optional<core::RawNode> value_for(const core::RawNode& list, std::size_t i) {
  std::optional<core::RawNode> v = nth_expr(list, i);
  if (!v || nth_expr(list, 1) == std::nullopt) v = nth_expr(list, 0);
  return v;
}

// The expression whose value a variable declared without a type takes its type from: the value
// of a variable spec or short declaration, the ranged expression of a range clause. None for a
// variable with a written type, or any other declaration.
std::optional<core::RawNode> init_expr(const find::FoundTarget& f) {
  using Kind = find::FoundTarget::Kind;
  const core::RawNode& d = f.decl.node;
  if (f.kind == Kind::VarSpec) {
    if (!f.name || syn::type_child(d)) return std::nullopt;
    std::optional<core::RawNode> values = syn::child(d, GoNodeKind::ExprList);
    if (!values) return std::nullopt;
    std::size_t i = 0;
    for (std::optional<core::RawNode> c = f.name->prev_sibling(); c; c = c->prev_sibling())
      if (syn::is_tok(*c, go_lang::GoTokenKind::Id)) ++i;
    return value_for(*values, i);
  }
  if (f.kind != Kind::VarId || !syn::is(d, GoNodeKind::IdExpr)) return std::nullopt;
  std::optional<core::RawNode> stmt = d.parent();
  std::size_t i = 0;
  if (stmt && syn::is(*stmt, GoNodeKind::ExprList)) {
    i = expr_index(d);
    stmt = stmt->parent();
  }
  if (!stmt) return std::nullopt;
  if (syn::is(*stmt, GoNodeKind::RangeClauseStmt))
    return syn::expr_after(*stmt, go_lang::GoTokenKind::KwRange);
  if (!syn::is(*stmt, GoNodeKind::AssignStmt) || !syn::is_short_decl_op(*stmt)) return std::nullopt;
  std::optional<core::RawNode> values = syn::assign_side(*stmt, true);
  if (!values) return std::nullopt;
  return value_for(*values, i);
}

// Where the operand of the selector around `id` leads: the declaration its chain is rooted in
// (`a.S` of `a.S.F`, also through indexes, calls, dereferences, address-of and further members
// of unnamed types, as in `a.S.Inner.F`, `a.L[i].F`, `a.Get().F`), or the expression that
// spells the type itself (a composite literal). A variable of the package declared without a
// type leads on to its value, or to what a range clause ranges over, so that a type literal of
// the selected value is reached even when an identical literal comes first. `foreign` tells a
// declaration of another package: the walk stops there.
struct OperandRoot {
  go_lang::NodeCtx at;
  bool foreign = false;
};

std::optional<OperandRoot> operand_root(const GoProjSnapshot& snap, go_query::HandlerChecker& cx,
                                        const DocCtx& doc, const core::RawNode& id) {
  std::optional<core::RawNode> sel = id.parent();
  if (!sel || !syn::is(*sel, GoNodeKind::SelExpr)) return std::nullopt;
  std::optional<core::RawNode> x = operand_of(*sel);
  GoFile file = doc.file;
  // Bounded: each step goes one node down the operand chain or on to a declaration's value.
  for (int steps = 0; x && steps < 64; ++steps) {
    if (syn::is(*x, GoNodeKind::ParensExpr) || syn::is(*x, GoNodeKind::AppExpr) ||
        syn::is(*x, GoNodeKind::IdxExpr) || syn::is(*x, GoNodeKind::SliceExpr) ||
        syn::is(*x, GoNodeKind::StarExpr) || syn::is(*x, GoNodeKind::AddrExpr) ||
        syn::is(*x, GoNodeKind::RecvExpr)) {
      x = operand_of(*x);
      continue;
    }
    if (syn::is(*x, GoNodeKind::CompLitExpr)) return OperandRoot{{doc.pack, file, *x}};
    std::optional<core::RawNode> name;
    if (syn::is(*x, GoNodeKind::SelExpr) || syn::is(*x, GoNodeKind::IdExpr))
      for (std::optional<core::RawNode> c = x->first_child(); c; c = c->next_sibling())
        if (syn::is_tok(*c, go_lang::GoTokenKind::Id)) name = c;
    if (!name) return std::nullopt;
    std::optional<find::RefTarget> t = ref_target_at(cx, *name);
    if (!t) return std::nullopt;
    if (std::optional<find::FoundTarget> found = find::find_target(snap, *t)) {
      if (found->decl.pack.pid() != cx.pack.pid()) return OperandRoot{found->decl, true};
      std::optional<core::RawNode> value = init_expr(*found);
      if (!value) return OperandRoot{found->decl};
      file = found->decl.file;
      x = value;
      continue;
    }
    // A member of an unnamed type itself: its own operand leads on.
    if (!syn::is(*x, GoNodeKind::SelExpr)) return std::nullopt;
    x = operand_of(*x);
  }
  return std::nullopt;
}

// Where a member of an unnamed type that another package declares is declared: the type literal
// with the member's name and the same type, found by the checker of the package where the
// operand's declaration lies, nearest that declaration first.
std::optional<lsp::Location> foreign_anon_member(const GoProjSnapshot& snap,
                                                 go_query::HandlerChecker& cx,
                                                 const find::RefTarget& target,
                                                 const go_lang::NodeCtx& root) {
  std::optional<go_ty::TyId> owner;
  std::string_view name;
  bool intfc = false;
  if (const auto* f = std::get_if<find::RefTarget::Field>(&target.v)) {
    if (const auto* a = std::get_if<find::TyRefTarget::Anon>(&f->ty.v)) owner = a->ty;
    name = f->name;
  } else if (const auto* m = std::get_if<find::RefTarget::Method>(&target.v)) {
    if (const auto* a = std::get_if<find::TyRefTarget::Anon>(&m->recv_ty.v)) owner = a->ty;
    name = m->name;
    intfc = true;
  }
  if (!owner) return std::nullopt;
  const std::string want = go_ty::ty_debug_string(
      cx.table, go_ty::expand_aliases_fresh(cx, go_ty::strip_cnst(cx.table, *owner)));
  std::shared_ptr<go_query::PackChecker> other = go_query::cached_pack_checker(snap, root.pack);
  const std::optional<core::RawRef> near = other->cx->node_at(root.file.url(), root.node.id());
  auto member = other->cx->anon_member_decl_of(name, intfc, want, near);
  if (!member || !member->url()) return std::nullopt;
  std::optional<GoFile> file = root.pack.file_by_url(*member->url());
  if (!file) return std::nullopt;
  return node_location(*file, member->to_owned());
}

}  // namespace

lang_server::HandlerResult<lsp::DefinitionResult> goto_def(const lsp::Client& client,
                                                           const lsp::GotoDefinitionParams& params,
                                                           const GoProjSnapshot& snap,
                                                           const lang_server::DocsSnapshot& docs) {
  log::Span span(handlers_log(), "goto_def");
  std::optional<DocCtx> doc = get_doc_ctx(snap, docs, params.textDocument.uri);
  if (!doc || go_query::syntax_only(doc->file)) return lsp::DefinitionResult{};
  const auto start = std::chrono::steady_clock::now();

  auto find_location = [&]() -> std::optional<lsp::Location> {
    const pos_conv::LineIndex lines(doc->file.text());
    std::optional<std::size_t> offset = pos_to_offset(lines, params.position);
    if (!offset) return std::nullopt;
    std::optional<core::RawNode> id = go_query::find_id_at_offset(doc->file, *offset);
    if (!id) return std::nullopt;
    std::shared_ptr<go_query::PackChecker> pc = go_query::cached_pack_checker(snap, doc->pack);
    std::optional<find::RefTarget> target = ref_target_at(*pc->cx, *id);
    if (!target) return std::nullopt;
    handlers_log()->debug("Navigation target = {}#{}", find::ref_name(find::view(*target)),
                          int(target->tag()));
    std::optional<find::FoundTarget> found = find::find_target(snap, *target);
    if (!found) found = find::find_alias_struct_field(snap, find::view(*target));
    if (found) return node_location(found->decl.file, decl_site_node(*found));
    // A member of an unnamed struct or interface type is declared in a type literal that only
    // the checker that typed the reference can tell. The selector's operand leads to the
    // declaration that spells the literal; the literal of another package is found there.
    std::optional<OperandRoot> root = operand_root(snap, *pc->cx, *doc, *id);
    if (root && root->foreign)
      if (auto loc = foreign_anon_member(snap, *pc->cx, *target, root->at)) return loc;
    std::optional<core::RawRef> near;
    if (root && !root->foreign) near = pc->cx->node_at(root->at.file.url(), root->at.node.id());
    auto member = pc->cx->anon_member_decl(core::RawRef(*id), near);
    if (!member || !member->url()) return std::nullopt;
    std::optional<GoFile> file = doc->pack.file_by_url(*member->url());
    if (!file) return std::nullopt;
    return node_location(*file, member->to_owned());
  };
  std::optional<lsp::Location> loc = find_location();
  lsp::send_telemetry_event(client, {"feature.goto-def", lsp::Json{{"found", loc.has_value()},
                                                                   {"ms", elapsed_ms(start)}}});
  if (!loc) return lsp::DefinitionResult{};
  return lsp::DefinitionResult(std::move(*loc));
}

}  // namespace qelvish::go_ls::handlers
