// extract.var: the expression at the range becomes a new local variable, declared with `:=`
// directly before the statement of the enclosing block that holds it.
//
//   fmt.Println(f(a) + 1)   ->   i := f(a)
//                                fmt.Println(i + 1)
//
// The name comes from the expression's type ("i" for an int, "s" for a string, the first letter
// of a named type) and avoids every name visible at the block's last statement. The caret lands
// on the new name and the editor starts a rename there.
//
// Hoisting the expression must not change what the program computes, so the action is not
// offered where the expression would be evaluated a different number of times or in another
// order: in a loop condition or post statement, in a case clause (its body or its expression),
// in the right operand of `&&`/`||`, in an `else if` condition, after a call, a receive or a
// statement that runs before it in the same statement (an `if` init). Nor where the variable
// would not stand for the expression: an assignment target or the storage that a selector,
// `&`, `++` or a slice expression works on (unless the value is a pointer, slice, map, channel,
// function or interface), a constant context (const declarations, array lengths), a
// composite-literal key, a comma-ok form, a whole expression statement, the call of `go` or
// `defer`; nor before a label that a goto of the function could jump to over the new
// declaration. The type checker decides the rest: types, packages, `nil`, calls without exactly one
// result are not values to declare, and an untyped constant is offered only where its default
// type is what its context wants. So the action is offered only on requests that carry the
// checker (those the user invokes).

#include <map>
#include <string>

#include "core/core/base/algo.hpp"
#include "go/code_cmds/args.hpp"
#include "go/code_cmds/edits.hpp"
#include "go/code_cmds/local_rewrite.hpp"
#include "go/code_cmds/names.hpp"
#include "go/code_cmds/queries.hpp"
#include "go/code_cmds/siblings.hpp"
#include "go/code_cmds/stmt_rewrites.hpp"
#include "go/code_cmds/stmt_scope.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/factory/factory.hpp"
#include "go/lang/naming/naming.hpp"
#include "go/lang/sc_list/sc_list.hpp"
#include "go/proj/snapshot.hpp"
#include "go/ty/check/checker.hpp"
#include "go/ty/rel/underlying.hpp"
#include "go/ty/ty/subst.hpp"
#include "go/ty/ty/text.hpp"

namespace qelvish::go_code_cmds {

using namespace go_code_cmd;
using core::RawNode;
using core::StNode;
using go_lang::Expr;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;
using go_ty::TyData;
using go_ty::TyId;

namespace {

bool is_trivia(const RawNode& t) {
  return t.is_token_of(raw(GoTokenKind::Ws)) || t.is_token_of(raw(GoTokenKind::LineComment)) ||
         t.is_token_of(raw(GoTokenKind::MultiLineComment));
}

// The range without leading and trailing blanks and comments; a range of only those is a
// caret at its start.
CmdRange trimmed(const RawNode& root, CmdRange r) {
  if (r.len == 0) return r;
  const std::vector<RawNode> at_s = root.tokens_at_offset(r.start);
  const std::vector<RawNode> at_e = root.tokens_at_offset(r.end());
  if (at_s.empty() || at_e.empty()) return r;
  const RawNode s = at_s.back(), e = at_e.front();
  if (s == e) return r;
  std::optional<RawNode> first, last;
  for (std::optional<RawNode> t = s; t; t = t->next_leaf()) {
    if (!is_trivia(*t)) {
      if (!first) first = t;
      last = t;
    }
    if (*t == e) break;
  }
  if (!first) return {r.start, 0};
  return {first->offset(), go_code_cmd::raw_end(*last) - first->offset()};
}

// The shortest expression around the range (the first met on equal lengths).
std::optional<RawNode> covering_expr(const RawNode& root, CmdRange r) {
  std::optional<RawNode> best;
  for (const RawNode& tok : root.tokens_at_offset(r.start))
    for (std::optional<RawNode> a = tok; a; a = a->parent())
      if (a->offset() <= r.start && go_code_cmd::raw_end(*a) >= r.end() &&
          Expr<RawNode>::can_cast(*a) && (!best || a->len() < best->len()))
        best = a;
  return best;
}

bool is_case_clause(const RawNode& n) {
  return is_node(n, GoNodeKind::SwitchCaseStmt) || is_node(n, GoNodeKind::SelectCaseStmt) ||
         is_node(n, GoNodeKind::DefaultCaseStmt);
}

bool is_type_node(const RawNode& n) {
  for (GoNodeKind k :
       {GoNodeKind::ArrayType, GoNodeKind::SliceType, GoNodeKind::MapType, GoNodeKind::ChanType,
        GoNodeKind::StructType, GoNodeKind::FnType, GoNodeKind::IntfcType, GoNodeKind::FuncSign,
        GoNodeKind::ParamSpec, GoNodeKind::FieldSpec, GoNodeKind::TyParamList,
        GoNodeKind::TyDefSpec, GoNodeKind::TyAliasSpec})
    if (is_node(n, k)) return true;
  return false;
}

bool is_const_decl(const RawNode& n) {
  return is_node(n, GoNodeKind::VarDecl) && go_lang::child_token(n, GoTokenKind::KwConst);
}

bool same_or_inside(const RawNode& n, const RawNode& outer) {
  return n.offset() >= outer.offset() && go_code_cmd::raw_end(n) <= go_code_cmd::raw_end(outer);
}

// The statement that gets the declaration in front of it: the first statement around the
// expression that stands directly in a block (case clauses and their bodies pass over), or
// none when the way up leaves a function body.
std::optional<RawNode> anchor_of(const RawNode& x) {
  for (std::optional<RawNode> a = x; a; a = a->parent()) {
    auto p = a->parent();
    if (!p) return std::nullopt;
    if (is_stmt_node(*a) && is_node(*p, GoNodeKind::BlockStmt) && !is_case_clauses_block(*p))
      return a;
  }
  return std::nullopt;
}

// Whether the statement's evaluation reaches the expression exactly once, after nothing else
// of the statement that could change or observe what the expression computes.
bool hoistable(const RawNode& x, const RawNode& anchor) {
  for (RawNode c = x; !(c == anchor);) {
    auto p = c.parent();
    if (!p) return false;
    if (is_case_clause(*p) || is_node(*p, GoNodeKind::FnLitExpr) || is_type_node(*p) ||
        is_const_decl(*p) || is_node(*p, GoNodeKind::TySwitchGuardExpr))
      return false;
    if (is_node(*p, GoNodeKind::BlockStmt) && is_case_clauses_block(*p)) return false;
    if ((is_node(*p, GoNodeKind::LogicAndExpr) || is_node(*p, GoNodeKind::LogicOrExpr)) &&
        go_lang::child_nth<Expr>(*p, 1) && go_lang::child_nth<Expr>(*p, 1)->node() == c)
      return false;
    if (is_node(*p, GoNodeKind::ForStmt)) {
      auto cl = go_lang::ForStmt<RawNode>::unchecked(*p).clauses();
      if ((cl.cond && cl.cond->node() == c) || (cl.post && cl.post->node() == c)) return false;
    }
    // `else if`: evaluated only when the first condition fails.
    if (is_node(*p, GoNodeKind::IfStmt) && is_node(c, GoNodeKind::IfStmt)) return false;
    if (is_node(*p, GoNodeKind::KeyedElement) && go_lang::child<Expr>(*p) &&
        go_lang::child<Expr>(*p)->node() == c && go_lang::child_nth<Expr>(*p, 1))
      return false;
    if ((is_node(*p, GoNodeKind::GoStmt) || is_node(*p, GoNodeKind::DeferStmt)) && c == x)
      return false;
    if (is_node(*p, GoNodeKind::ExprStmt) && c == x) return false;
    c = *p;
  }
  // A goto may not jump over the new declaration to a label after it in the same block.
  bool label_after = false;
  for (std::optional<RawNode> s = anchor; s && !label_after; s = s->next_sibling())
    label_after = is_node(*s, GoNodeKind::LabelStmt);
  if (label_after) {
    std::optional<RawNode> body = anchor.parent();
    for (auto a = anchor.parent(); a; a = a->parent())
      if (is_node(*a, GoNodeKind::FnDecl) || is_node(*a, GoNodeKind::FnLitExpr)) {
        body = a;
        break;
      }
    for (const RawNode& d : body->descendants())
      if (is_node(d, GoNodeKind::GotoStmt)) return false;
  }
  // Comma-ok forms: `v, ok := m[k]` read differently from `v, ok := x`.
  if (auto list = x.parent(); list && is_node(*list, GoNodeKind::ExprList)) {
    auto owner = list->parent();
    if (owner && (is_node(*owner, GoNodeKind::AssignStmt) || is_node(*owner, GoNodeKind::VarSpec) ||
                  is_node(*owner, GoNodeKind::RangeClauseStmt))) {
      const std::size_t rhs = count_exprs(*list);
      std::size_t lhs = 0;
      if (auto l = go_lang::assign_lhs(*owner); l && !(l->node() == *list))
        lhs = count_exprs(l->node());
      if (auto ids = go_lang::child<go_lang::IdList>(*owner))
        lhs = count_toks_of_kind(*ids->node().first_child(), GoTokenKind::Id);
      if (rhs == 1 && lhs > 1) return false;
    }
  }
  // Nothing of the statement may run before the expression: no call or receive that precedes
  // it in the text (outside function literal bodies) and no statement of its header.
  bool blocked = false;
  const std::uint32_t xs = x.offset();
  auto visit = [&](auto&& self, const RawNode& n) -> void {
    if (blocked || n == x || is_node(n, GoNodeKind::FnLitExpr)) return;
    if (go_code_cmd::raw_end(n) <= xs && n.offset() < xs) {
      if (is_node(n, GoNodeKind::AppExpr) || is_node(n, GoNodeKind::RecvExpr) ||
          (is_stmt_node(n) && !(n == anchor))) {
        blocked = true;
        return;
      }
    } else if (!same_or_inside(x, n)) {
      return;  // after the expression
    }
    for (const RawNode& c : n.children()) self(self, c);
  };
  visit(visit, anchor);
  return !blocked;
}

// The node the value of `x` is stored in or addressed through when the expression is the
// start of an assignment target, an `&` operand, an inc/dec operand, a method call or method
// value receiver or a sliced array; none when the value is only read.
bool works_on_storage(const RawNode& x) {
  RawNode top = x;
  bool selected = false;
  for (auto p = x.parent(); p; p = p->parent()) {
    auto first = go_lang::child<Expr>(*p);
    const bool on_base = first && first->node() == top;
    if (is_node(*p, GoNodeKind::ParensExpr)) {
      top = *p;
      continue;
    }
    if (on_base && (is_node(*p, GoNodeKind::SelExpr) || is_node(*p, GoNodeKind::IdxExpr))) {
      selected = selected || is_node(*p, GoNodeKind::SelExpr);
      top = *p;
      continue;
    }
    if (on_base && is_node(*p, GoNodeKind::SliceExpr)) return true;
    break;
  }
  if (go_lang::is_assign_lhs(top) && !(top == x)) return true;
  auto p = top.parent();
  if (!p) return false;
  if (is_node(*p, GoNodeKind::IncStmt) || is_node(*p, GoNodeKind::DecStmt) ||
      is_node(*p, GoNodeKind::AddrExpr))
    return !is_node(x, GoNodeKind::CompLitExpr) || !(top == x);
  // A selector on the value that is not a plain field read may be a method that changes it.
  return selected;
}

// Whether a variable may hold the value: one value of a type Go can declare.
bool declarable(const go_ty::TyTable& t, TyId id) {
  auto [d, cnst] = t.data_of_with_cnst(id);
  (void)cnst;
  if (d.is<TyData::Err>() || d.is<TyData::Tuple>() || d.is<TyData::Nil>() || d.is<TyData::Pack>() ||
      d.is<TyData::TyConst>() || d.is<TyData::Union>() || d.is<TyData::Tilde>())
    return false;
  if (auto* u = d.get_if<TyData::Untyped>())
    return cnst != go_ty::kNoConst || u->kind != go_ty::kNoConst;
  return true;
}

// Whether copying the value leaves the copy and the original sharing what they refer to.
bool shares_on_copy(CmdChecker& cx, TyId id) {
  const TyData d = cx.table.data_of(go_ty::underlying_ty(cx, id));
  return d.is<TyData::Ptr>() || d.is<TyData::Slice>() || d.is<TyData::Map>() ||
         d.is<TyData::Chan>() || d.is<TyData::Func>() || d.is<TyData::Intfc>();
}

// The untyped kind of a type (its constant kind, or the kind of an untyped value); none for a
// typed one.
std::optional<std::uint8_t> untyped_kind(const go_ty::TyTable& t, TyId id) {
  auto [d, cnst] = t.data_of_with_cnst(id);
  if (auto* u = d.get_if<TyData::Untyped>()) return cnst != go_ty::kNoConst ? cnst : u->kind;
  return std::nullopt;
}

// Whether a value of the untyped kind's default type fits a context that wants `want`.
bool default_fits(CmdChecker& cx, std::uint8_t kind, TyId want) {
  const TyData w = cx.table.data_of(want);
  // A type parameter (of a generic function or a builtin such as append) is inferred from the
  // arguments: the variable's type could infer another one.
  if (w.is<TyData::TyVar>()) return false;
  if (cx.table.data_of(go_ty::underlying_ty(cx, want)).is<TyData::Intfc>()) return true;
  auto* b = w.get_if<TyData::Basic>();
  if (!b) return false;
  using go_ty::BasicKind;
  using go_ty::ConstKind;
  switch (static_cast<ConstKind>(kind)) {
    case ConstKind::String:
      return b->kind == BasicKind::String;
    case ConstKind::Bool:
      return b->kind == BasicKind::Bool;
    case ConstKind::Int:
      return b->kind == BasicKind::Int;
    case ConstKind::Rune:
      return b->kind == BasicKind::Int32;
    case ConstKind::Float:
      return b->kind == BasicKind::Float64;
    case ConstKind::Complex:
      return b->kind == BasicKind::Complex128;
    default:
      return false;
  }
}

// Whether an untyped expression keeps its meaning as a variable of its default type: the
// context it is converted in must want that type (or any type, as an interface does).
bool untyped_context_ok(CmdChecker& cx, const RawNode& x, std::uint8_t kind, int depth = 0) {
  if (depth > 20) return false;
  auto p = x.parent();
  if (!p) return false;
  auto ty_of = [&](const RawNode& n) { return cx.memo_node_ty(core::RawRef(n)); };
  if (is_node(*p, GoNodeKind::ParensExpr)) return untyped_context_ok(cx, *p, kind, depth + 1);
  if (go_lang::BinExpr<RawNode>::can_cast(*p)) {
    const auto bin = go_lang::BinExpr<RawNode>::unchecked(*p);
    const go_lang::BinOp op = bin.op();
    if (op == go_lang::BinOp::LShift || op == go_lang::BinOp::RShift) return false;
    auto l = bin.lhs(), r = bin.rhs();
    if (!l || !r) return false;
    const RawNode other = l->node() == x ? r->node() : l->node();
    const TyId ot = ty_of(other);
    if (!untyped_kind(cx.table, ot)) return default_fits(cx, kind, ot);
    // Both untyped: a comparison or logic operator gives an untyped bool whatever the
    // operands; arithmetic passes the question up.
    if (op == go_lang::BinOp::LogicAnd || op == go_lang::BinOp::LogicOr ||
        (op >= go_lang::BinOp::Eq && op <= go_lang::BinOp::Gte))
      return *untyped_kind(cx.table, ot) == kind;
    return *untyped_kind(cx.table, ot) == kind && untyped_context_ok(cx, *p, kind, depth + 1);
  }
  if (is_node(*p, GoNodeKind::UnaryNotExpr) || is_node(*p, GoNodeKind::UnaryMinusExpr) ||
      is_node(*p, GoNodeKind::UnaryPlusExpr) || is_node(*p, GoNodeKind::UnaryBitCompExpr))
    return untyped_context_ok(cx, *p, kind, depth + 1);
  if (is_node(*p, GoNodeKind::ExprStmt)) {
    // An if, for or switch condition wants a bool.
    auto h = p->parent();
    return h && (is_node(*h, GoNodeKind::IfStmt) || is_node(*h, GoNodeKind::ForStmt)) &&
           kind == go_ty::cnst_byte(go_ty::ConstKind::Bool);
  }
  if (!is_node(*p, GoNodeKind::ExprList)) return false;
  auto owner = p->parent();
  if (!owner) return false;
  std::size_t idx = 0;
  for (const RawNode& c : p->children()) {
    if (c == x) break;
    idx += Expr<RawNode>::can_cast(c);
  }
  if (is_node(*owner, GoNodeKind::AssignStmt)) {
    if (go_lang::assign_op(*owner) == go_lang::AssignOp::VarDclAssign) return true;
    if (go_lang::assign_op(*owner) != go_lang::AssignOp::Assign) return false;
    auto lhs = go_lang::assign_lhs(*owner);
    if (!lhs) return false;
    auto target = go_lang::child_nth<Expr>(lhs->node(), idx);
    if (!target) return false;
    if (auto id = go_lang::IdExpr<RawNode>::cast_ref(target->node());
        id && id->node().text_string() == "_")
      return true;
    return default_fits(cx, kind, ty_of(target->node()));
  }
  if (is_node(*owner, GoNodeKind::VarSpec)) return !go_lang::child<go_lang::Type>(*owner);
  if (is_node(*owner, GoNodeKind::AppExpr)) {
    auto callee = go_lang::child<Expr>(*owner);
    if (!callee) return false;
    const TyData ct = cx.table.data_of(ty_of(callee->node()));
    if (ct.is<TyData::TyConst>()) return true;  // a conversion takes any value it can convert
    auto* f = ct.get_if<TyData::Func>();
    if (!f) {
      // Builtins: sizes of make and the values of panic and print.
      const std::string name = callee->node().text_string();
      if (name == "panic" || name == "print" || name == "println") return true;
      return name == "make" && kind == go_ty::cnst_byte(go_ty::ConstKind::Int);
    }
    const std::span<const TyId> params = cx.table.ty_list(cx.table.sign(f->sign).params);
    if (params.empty()) return false;
    TyId want = idx < params.size() ? params[idx] : params.back();
    const bool spread = go_lang::child_token(*p, GoTokenKind::RestArgs) ||
                        go_lang::child_token(*owner, GoTokenKind::RestArgs);
    const TyData last = cx.table.data_of(params.back());
    if (idx + 1 >= params.size() && !spread)
      if (auto* s = last.get_if<TyData::Slice>(); s && s->variadic) want = s->elem;
    return default_fits(cx, kind, want);
  }
  if (is_node(*owner, GoNodeKind::CompLitValueExpr)) {
    auto lit = owner->parent();
    if (!lit || !is_node(*lit, GoNodeKind::CompLitExpr)) return false;
    const TyData lt = cx.table.data_of(go_ty::underlying_ty(cx, ty_of(*lit)));
    if (auto* s = lt.get_if<TyData::Slice>()) return default_fits(cx, kind, s->elem);
    if (auto* a = lt.get_if<TyData::Arr>()) return default_fits(cx, kind, a->elem);
  }
  return false;
}

// Whether the expression names a builtin function (`make`, `len`, `unsafe.Sizeof` ...): such a
// name must be called and has no value a variable could hold.
bool names_builtin_func(const RawNode& x) {
  static constexpr std::string_view kBuiltins[] = {
      "append", "cap", "close", "complex", "copy",    "delete", "imag",   "len",
      "make",   "new", "panic", "print",   "println", "real",   "recover"};
  const std::string text = x.text_string();
  if (is_node(x, GoNodeKind::IdExpr))
    return std::find(std::begin(kBuiltins), std::end(kBuiltins), text) != std::end(kBuiltins);
  return is_node(x, GoNodeKind::SelExpr) && text.starts_with("unsafe.");
}

// What the action needs beyond the syntax: a declarable value whose copy means the same.
bool typed_ok(CmdChecker& cx, const RawNode& x) {
  if (names_builtin_func(x)) return false;
  core::RawNode top = x;
  for (auto p = x.parent(); p && p->parent(); p = p->parent()) top = *p;
  cx.check_decl_on_demand(core::RawRef(top));
  const TyId ty = cx.memo_node_ty(core::RawRef(x));
  if (!declarable(cx.table, ty)) return false;
  if (works_on_storage(x) && !shares_on_copy(cx, ty)) return false;
  if (auto k = untyped_kind(cx.table, ty)) {
    return untyped_context_ok(cx, x, *k);
  }
  return true;
}

struct Found {
  RawNode expr;
  RawNode anchor;
};

std::optional<Found> find_extractable(const CmdCtx& ctx) {
  const RawNode root = ctx.file.ast();
  const CmdRange r = trimmed(root, ctx.range);
  auto x = covering_expr(root, r);
  if (!x || go_lang::is_assign_lhs(*x)) return std::nullopt;
  if (r.len == 0) {
    auto p = x->parent();
    if (p && is_node(*p, GoNodeKind::AppExpr)) {
      x = p;
    } else if (p && is_node(*p, GoNodeKind::CompLitExpr)) {
      x = p;
    } else if (auto pp = p ? p->parent() : std::nullopt; p && is_node(*p, GoNodeKind::SelExpr) &&
                                                         pp &&
                                                         is_node(*pp, GoNodeKind::CompLitExpr)) {
      x = pp;
    } else if (is_node(*x, GoNodeKind::IdExpr)) {
      return std::nullopt;
    }
  }
  // The braced value of a literal that spells its own type is no value on its own.
  if (is_node(*x, GoNodeKind::CompLitValueExpr))
    if (auto p = x->parent(); p && is_node(*p, GoNodeKind::CompLitExpr)) return std::nullopt;
  auto anchor = anchor_of(*x);
  if (!anchor || !hoistable(*x, *anchor)) return std::nullopt;
  return Found{*x, *anchor};
}

// The type text and the qualifiers of a braced value's elided type; none when it cannot be
// written with the file's imports as they are.
std::optional<std::string> elided_ty_text(const CmdCtx& ctx, CmdChecker& cx,
                                          const go_ty::StubProvider& stubs, const RawNode& value) {
  const TyId ty = go_ty::strip_variadic(cx.table, cx.memo_node_ty(core::RawRef(value)));
  // A handful of entries, looked up a few times: an ordered map keeps abseil out of this file.
  std::map<go_lang::GoPackId, std::string> names;
  names[go_lang::GoPackId{ctx.pack.pid().path, go_lang::GoPackKind::Prod}] = "";
  for (auto decls = import_decls(ctx.file.ast()); auto d = decls.next();)
    for (const RawNode& spec : d->node().descendants()) {
      if (!is_node(spec, GoNodeKind::ImportSpec)) continue;
      auto lit = go_lang::child_token(spec, GoTokenKind::StringLit);
      if (!lit) continue;
      const std::string text = lit->text_string();
      if (text.size() < 2) continue;
      const std::string path = text.substr(1, text.size() - 2);
      std::string name;
      if (auto id = go_lang::child_token(spec, GoTokenKind::Id)) {
        name = id->text_string();
      } else if (auto stub = stubs.get_stub(go_lang::GoPackId{path, go_lang::GoPackKind::Prod})) {
        name = std::string(stub->pack_name());
      }
      if (name.empty() || name == "_" || name == ".") continue;
      names.emplace(go_lang::GoPackId{path, go_lang::GoPackKind::Prod}, name);
    }
  std::string out;
  if (!go_ty::write_ty_as_go(cx.table, ty, go_ty::PackQualifier::imports(names), out))
    return std::nullopt;
  return out;
}

class ExtractVar final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "extract.var"; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker* checker,
               std::vector<CmdAction>& out) const override {
    // Whether the value may be declared is a question of types: the action comes with the
    // checker of a request the user invoked, never on the cursor moves that carry none.
    if (!checker) return;
    auto found = find_extractable(ctx);
    if (!found || !typed_ok(*checker, found->expr)) return;
    if (is_node(found->expr, GoNodeKind::CompLitValueExpr)) {
      const go_proj::ProjStubProvider stubs(ctx.snap.stub_provider());
      if (!elided_ty_text(ctx, *checker, stubs, found->expr)) return;
    }
    offer(out, {"Extract variable", CmdKind::RefactorExtract,
                encode_arg(ExtractVarData{found->expr.id(), found->anchor.id()})});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    const auto data = decode_arg<ExtractVarData>(args);
    const RawNode x = cmd_node(ctx.file, data.expr_id);
    const RawNode anchor = cmd_node(ctx.file, data.before_id);
    if (!Expr<RawNode>::can_cast(x)) throw_cast("Expr", x.kind());
    auto block = anchor.parent();
    if (!block || !is_node(*block, GoNodeKind::BlockStmt))
      throw CmdFailure(CmdError::internal("extract_var: no before block"));
    // The name: candidates from the type, the first not visible at the block's last statement.
    auto cx = checker_around(ctx, x);
    std::vector<std::string> candidates = {"x"};
    std::optional<std::string> ty_text;
    const go_proj::ProjStubProvider stubs(ctx.snap.stub_provider());
    if (cx) {
      const TyId ty = cx->memo_node_ty(core::RawRef(x));
      candidates = var_names_for_ty(cx->table, ty);
      if (is_node(x, GoNodeKind::CompLitValueExpr)) {
        ty_text = elided_ty_text(ctx, *cx, stubs, x);
        if (!ty_text) throw_failed();
      }
    } else if (is_node(x, GoNodeKind::CompLitValueExpr)) {
      throw_failed();
    }
    std::optional<RawNode> last;
    for (const RawNode& c : block->children())
      if (is_stmt_node(c)) last = c;
    const NameSet taken = visible_names(ctx.pack, stubs, last.value_or(anchor));
    return insert_extracted_var(ctx, data, free_name(candidates, taken), ty_text);
  }

 private:
  static CmdOutcome insert_extracted_var(const CmdCtx& ctx, const ExtractVarData& data,
                                         const std::string& name,
                                         const std::optional<std::string>& ty_text) {
    EditCopy copy(ctx);
    const core::StModel& tree = copy.root().model();
    const StNode x = copy.node(data.expr_id);
    if (!Expr<StNode>::can_cast(x)) throw_cast("Expr", x.kind());
    const StNode anchor = copy.node(data.before_id);
    if (!is_stmt_node(anchor)) throw_cast("Stmt", anchor.kind());
    auto block = anchor.parent();
    if (!block || !block->is_composite(raw(GoNodeKind::BlockStmt)))
      throw CmdFailure(CmdError::internal("extract_var: no before block"));
    auto made = go_lang::factory::mk_stmt(tree, name + " := 1");
    auto use = go_lang::factory::mk_expr(tree, name);
    if (!made || !use) throw CmdFailure(CmdError::internal("extract_var: template"));
    auto decl = go_lang::AssignStmt<StNode>::cast(made->node());
    if (!decl || !decl->rhs() || !decl->lhs())
      throw CmdFailure(CmdError::internal("extract_var: template"));
    auto placeholder_expr = go_lang::child<Expr>(decl->rhs()->node());
    auto declared_expr = go_lang::child<Expr>(decl->lhs()->node());
    if (!placeholder_expr || !declared_expr)
      throw CmdFailure(CmdError::internal("extract_var: template"));
    const StNode placeholder = placeholder_expr->node();
    const StNode declared = declared_expr->node();
    x.insert_before(use->node());
    x.detach();
    if (ty_text) {
      auto lit = go_lang::factory::mk_expr(tree, "X{}");
      auto ty = go_lang::factory::mk_type(tree, *ty_text);
      if (!lit || !ty) throw CmdFailure(CmdError::internal("extract_var: type template"));
      auto cl = go_lang::CompLitExpr<StNode>::cast(lit->node());
      if (!cl || !cl->ty() || !cl->value())
        throw CmdFailure(CmdError::internal("extract_var: type template"));
      cl->ty()->node().replace_with(ty->node());
      cl->value()->node().replace_with(x);
      placeholder.replace_with(cl->node());
    } else {
      placeholder.replace_with(x);
    }
    go_lang::ScList::of_block(*block).insert_before(std::optional<StNode>(anchor),
                                                    go_lang::CommentedNode{{}, {}, decl->node()},
                                                    go_lang::elem_kind<go_lang::Stmt>);
    std::vector<StNode> changed;
    for (std::optional<StNode> n = leading_ws_start(decl->node()); n; n = n->next_sibling()) {
      changed.push_back(*n);
      if (*n == anchor) break;
    }
    // A block written on one line gets its statements on lines of their own.
    if (auto ws = break_before_close(*block)) changed.push_back(*ws);
    copy.reprint(changed);
    const std::uint32_t at = copy.offset_of(declared);
    return copy.finish({caret_at(at), InvokeRename{at}});
  }
};

}  // namespace

std::shared_ptr<const RawCodeCmd> make_extract_var() {
  return std::make_shared<ExtractVar>();
}

}  // namespace qelvish::go_code_cmds
