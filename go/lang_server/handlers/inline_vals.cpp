/*
 * Answers the inline value request by walking the file's top-level function declarations and
 * collecting names and expressions into one list. provide_inline_vals turns the range into byte
 * offsets, has the package's checker check each function the range touches, then hands the
 * signature and each statement below it to a Collector. The Collector filters by range and, for
 * names, by type, so a function's check has to come before its walk. The two public predicates
 * hold the filters: is_evaluatable judges an expression by its syntax, ty_reaches_struct judges a
 * type.
 */
#include "go/lang_server/handlers/inline_vals.hpp"

#include <vector>

#include <absl/container/flat_hash_set.h>

#include "core/core/base/log.hpp"
#include "go/lang/ast/access.hpp"
#include "go/lang/ast/children.hpp"
#include "go/lang/ast/node_kind.hpp"
#include "go/lang_server/handlers/common.hpp"
#include "go/query/pack_checker.hpp"
#include "go/query/syntax_only.hpp"
#include "go/ty/rel/underlying.hpp"

namespace qelvish::go_ls::handlers {
namespace {

using go_lang::is_node;

using go_lang::GoNodeKind;
using go_lang::GoTokenKind;
using Ref = core::RawRef;
using ExprKind = go_lang::Expr<Ref>::Kind;

// Walks from a type to the types it is built from, sharing `seen` across the whole walk. For `type
// T struct{ next *T }` it goes T, the struct, `*T`, then T again, which is already seen, so the
// answer is no.
bool reaches_struct(go_ty::TyCtx& cx, go_ty::TyId ty, absl::flat_hash_set<go_ty::TyId>& seen) {
  // Tested before the insert, so 101 types can be entered and the next call answers yes; this also
  // bounds the recursion depth.
  if (seen.size() > 100) return true;
  // A repeat may answer no: had the earlier visit found a struct, the walk would have ended with
  // yes, and if it is still running, it gives the answer itself.
  if (!seen.insert(ty).second) return false;
  const go_ty::TyData d = cx.table.data_of(ty);
  if (auto* a = d.get_if<go_ty::TyData::Arr>()) return reaches_struct(cx, a->elem, seen);
  if (auto* s = d.get_if<go_ty::TyData::Slice>()) return reaches_struct(cx, s->elem, seen);
  if (auto* p = d.get_if<go_ty::TyData::Ptr>()) return reaches_struct(cx, p->elem, seen);
  if (auto* m = d.get_if<go_ty::TyData::Map>())
    return reaches_struct(cx, m->key, seen) || reaches_struct(cx, m->value, seen);
  if (auto* s = d.get_if<go_ty::TyData::Struct>()) {
    auto fields = cx.table.field_list(s->fields);
    // An empty struct answers no, two or more fields answer yes; exactly one field passes the
    // question on to that field's type.
    if (fields.size() != 1) return fields.size() >= 2;
    return reaches_struct(cx, cx.table.field(fields[0]).ty, seen);
  }
  // Types with no case above end here. A type that is its own underlying type leads nowhere
  // further, so the answer is no.
  const go_ty::TyId u = go_ty::underlying_ty(cx, ty);
  return u != ty && reaches_struct(cx, u, seen);
}

// The values of one request: the document's lines, the requested byte range and the list.
struct Collector {
  // Both references must outlive the collector; provide_inline_vals keeps the checker and the line
  // index in locals for that.
  go_query::HandlerChecker& cx;
  const pos_conv::LineIndex& lines;
  std::uint32_t start;
  std::uint32_t end;
  std::vector<lsp::InlineValue> out;

  // Both ends count, so a node that merely meets the range is taken: for a node at 10 to 15 and a
  // range 15 to 20, 15 >= 15 holds, while a node ending at 14 fails.
  bool touches(const Ref& n) const {
    return std::min<std::uint64_t>(n.offset() + n.len(), end) >= std::max(n.offset(), start);
  }
  lsp::Range range_of(const Ref& n) const {
    return offsets_to_range(lines, n.offset(), n.offset() + n.len());
  }

  // A declared or assigned name: offered when typed, not struct-like, and in the range.
  void offer(const Ref& n) {
    auto ty = cx.decl_node_ty(n);
    if (!ty || ty_reaches_struct(cx, *ty) || !touches(n)) return;
    out.push_back(lsp::InlineValueVariableLookup{range_of(n), n.text_string(), true});
  }
  // Reads the name tokens directly under the holder's IdList, passing over the commas; a holder
  // without a list, such as an unnamed parameter, offers nothing.
  void offer_ids(const std::optional<Ref>& holder) {
    if (!holder) return;
    if (auto ids = go_lang::child<go_lang::IdList>(*holder))
      for (std::optional<Ref> c = ids->node().first_child(); c; c = c->next_sibling())
        if (c->is_token_of(go_lang::raw(GoTokenKind::Id))) offer(*c);
  }
  // Takes only plain names from a left side: of `a, b[0], _ = f()` just `a` is offered.
  void offer_id_exprs(const std::optional<go_lang::ExprList<Ref>>& list) {
    if (!list) return;
    for (const auto& e : go_lang::children<go_lang::Expr>(list->node()))
      if (is_node(e.node(), GoNodeKind::IdExpr) && e.node().text_string() != "_") offer(e.node());
  }
  // Does not look at the type; a caller that wants struct-like values left out must test that
  // first, as the switch case in stmt does.
  void push_eval_expr(const Ref& e) {
    if (!is_evaluatable(e) || !touches(e)) return;
    out.push_back(lsp::InlineValueEvaluatableExpression{range_of(e), e.text_string()});
  }

  // List 0 holds the parameters and list 1 the parenthesised results, so `func f(a int) (n int,
  // err error)` offers a, n and err. The receiver is not part of the signature and is not offered.
  void params(const Ref& fn) {
    auto sign = go_lang::child<go_lang::FuncSign>(fn);
    if (!sign) return;
    for (std::size_t k : {0, 1})
      if (auto list = go_lang::child_nth<go_lang::ParamList>(sign->node(), k))
        for (const auto& spec : go_lang::children<go_lang::ParamSpec>(list->node()))
          offer_ids(spec.node());
  }

  void stmt(const Ref& n) {
    if (is_node(n, GoNodeKind::VarDecl)) {
      for (const auto& spec : go_lang::children<go_lang::VarSpec>(n)) offer_ids(spec.node());
    } else if (auto a = go_lang::AssignStmt<Ref>::cast_ref(n)) {
      offer_id_exprs(a->lhs());
    } else if (is_node(n, GoNodeKind::RangeClauseStmt)) {
      offer_id_exprs(go_lang::child<go_lang::ExprList>(n));
    } else if (auto s = go_lang::IfStmt<Ref>::cast_ref(n)) {
      // With an init statement the condition is left out, so `if err := f(); err != nil` gives no
      // expression here.
      if (!s->init())
        if (auto c = s->cond()) push_eval_expr(c->node());
    } else if (auto f = go_lang::ForStmt<Ref>::cast_ref(n)) {
      if (auto c = f->cond()) push_eval_expr(c->node());
    } else if (auto sw = go_lang::SwitchStmt<Ref>::cast_ref(n)) {
      // A switch gives a value only without an init and with an assignment as its tag: the first
      // expression of the right side, provided its type is known and not struct-like.
      if (sw->init()) return;
      auto tag = sw->tag_stmt();
      if (!tag) return;
      auto assign = go_lang::AssignStmt<Ref>::cast_ref(tag->node());
      if (!assign) return;
      auto rhs = assign->rhs();
      if (!rhs) return;
      auto first = go_lang::child<go_lang::Expr>(rhs->node());
      if (!first) return;
      auto ty = cx.node_ty(first->node());
      if (ty && !ty_reaches_struct(cx, *ty)) push_eval_expr(first->node());
    }
  }
};

}  // namespace

bool is_evaluatable(core::RawRef expr) {
  auto e = go_lang::Expr<Ref>::cast_ref(expr);
  if (!e) return false;
  // An operand missing from the tree, as in half-typed code, does not by itself make the
  // expression unfit.
  auto inner_ok = [](const std::optional<go_lang::Expr<Ref>>& x) {
    return !x || is_evaluatable(x->node());
  };
  switch (e->kind()) {
    case ExprKind::Id:
    case ExprKind::IntLit:
    case ExprKind::FloatLit:
    case ExprKind::ImLit:
    case ExprKind::RuneLit:
    case ExprKind::StrLit:
    case ExprKind::Sel:
    case ExprKind::Idx:
    case ExprKind::Slice:
      return true;
    case ExprKind::Unary:
    case ExprKind::Parens:
      return inner_ok(go_lang::child<go_lang::Expr>(expr));
    case ExprKind::Bin:
      // Both sides must pass: `a + 1` does, `a + f()` does not, since the call falls to the
      // default case.
      return inner_ok(go_lang::child_nth<go_lang::Expr>(expr, 0)) &&
             inner_ok(go_lang::child_nth<go_lang::Expr>(expr, 1));
    default:
      return false;
  }
}

bool ty_reaches_struct(go_ty::TyCtx& cx, go_ty::TyId ty) {
  absl::flat_hash_set<go_ty::TyId> seen;
  return reaches_struct(cx, ty, seen);
}

lang_server::HandlerResult<lsp::InlineValueResult> provide_inline_vals(
    const lsp::InlineValueParams& params, const go_proj::GoProjSnapshot& snap,
    const lang_server::DocsSnapshot& docs, const std::optional<go_config::GoLsConfig>& config) {
  log::Span span(handlers_log(), "provide_inline_vals");
  auto doc = get_doc_ctx(snap, docs, params.textDocument.uri);
  // The values live in function bodies, which a file past the syntax-only size keeps unparsed.
  if (!doc || go_query::syntax_only(doc->file)) return std::nullopt;
  if (!config || !config->debug_inline_values_enabled) return std::nullopt;
  const pos_conv::LineIndex lines(doc->file.text());
  auto start = pos_to_offset(lines, params.range.start);
  auto end = pos_to_offset(lines, params.range.end);
  // An empty range is accepted, and since touches counts both ends, it still finds the function
  // around that position.
  if (!start || !end || *end < *start) {
    handlers_log()->warn("inline values: range outside {} or reversed", params.textDocument.uri);
    return std::nullopt;
  }
  // `pc` keeps the checker alive while `cx` and the collector refer to it.
  std::shared_ptr<go_query::PackChecker> pc = go_query::cached_pack_checker(snap, doc->pack);
  go_query::HandlerChecker& cx = *pc->cx;
  Collector c{cx, lines, static_cast<std::uint32_t>(*start), static_cast<std::uint32_t>(*end), {}};
  const core::RawNode root = doc->file.ast();
  for (std::optional<Ref> d = Ref(root).first_child(); d; d = d->next_sibling()) {
    if (!is_node(*d, GoNodeKind::FnDecl) || !c.touches(*d)) continue;
    // Has to precede the offers, which read types from this same checker; functions out of range
    // are skipped above and cost no check.
    cx.check_decl_on_demand(*d);
    c.params(*d);
    for (Ref n : d->descendants())
      if (go_lang::Stmt<Ref>::can_cast(n)) c.stmt(n);
  }
  // A member is not moved implicitly on return, so without the move the list would be copied.
  return std::move(c.out);
}

}  // namespace qelvish::go_ls::handlers
