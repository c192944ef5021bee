// to.multi.line.defer: wraps a deferred call in a function literal called at once, with the
// call on its own line, so that more statements can join it.
//
//   defer f.Close()   =>   defer func() {
//                              f.Close()
//                          }()
//
// A deferred call evaluates its function value and arguments when the defer statement runs; in
// the literal they are evaluated when the function returns. So the action is offered only where
// both times give the same values: the callee is a name, `x.name` or a function literal, the
// arguments are names, selections of names or literals, every variable among them is a local of
// the enclosing function that is never assigned, incremented, address-taken or declared by a
// loop header, and the call is no recover() (which only works called directly by a deferred
// function).

#include <utility>

#include "core/core/base/algo.hpp"
#include "go/code_cmd/args.hpp"

#include "go/code_cmds/func_df.hpp"
#include "go/code_cmds/stmt_rewrites.hpp"
#include "go/code_cmds/stmt_scope.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/factory/factory.hpp"
#include "go/ty/check/checker.hpp"
#include "go/ty/rel/underlying.hpp"

namespace qelvish::go_code_cmds {

using core::RawNode;
using core::StNode;
using go_code_cmd::EditCopy;
using namespace go_lang;

namespace {

// The leftmost name of a name or a chain of selections of names (`a`, `a.b.c`); none for any
// other expression.
std::optional<RawNode> base_name(const RawNode& e) {
  if (e.is_composite(raw(GoNodeKind::IdExpr))) return child_token(e, GoTokenKind::Id);
  if (e.is_composite(raw(GoNodeKind::SelExpr)))
    if (auto x = child<Expr>(e)) return base_name(x->node());
  return std::nullopt;
}

bool is_plain_literal(const RawNode& e) {
  for (GoNodeKind k : {GoNodeKind::IntLitExpr, GoNodeKind::FloatLitExpr, GoNodeKind::ImLitExpr,
                       GoNodeKind::RuneLitExpr, GoNodeKind::StrLitExpr})
    if (e.is_composite(raw(k))) return true;
  return false;
}

// The names a statement or expression may change: left-hand sides of assignments (`=`, `op=`,
// range clauses), operands of ++/--, of & and for-loop headers.
void changed_names(const RawNode& fn, std::vector<std::string>& out) {
  const auto add_bases = [&](const RawNode& n) {
    for (const RawNode& d : n.descendants())
      if (d.is_token_of(raw(GoTokenKind::Id))) out.push_back(d.text_string());
  };
  for (const RawNode& d : fn.descendants()) {
    if (d.kind().is_token()) continue;
    const auto k = static_cast<GoNodeKind>(d.kind().kind);
    if (k == GoNodeKind::AssignStmt || k == GoNodeKind::RangeClauseStmt) {
      // A `:=` declares its new names (a name declared twice is refused anyway), but a range
      // clause writes its names on every iteration.
      if (k == GoNodeKind::AssignStmt && assign_op(d) == AssignOp::VarDclAssign) continue;
      if (auto lhs = assign_lhs(d)) add_bases(lhs->node());
    } else if (k == GoNodeKind::IncStmt || k == GoNodeKind::DecStmt || k == GoNodeKind::AddrExpr) {
      add_bases(d);
    } else if (k == GoNodeKind::ForStmt) {
      for (const RawNode& c : d.children())
        if (!c.is_composite(raw(GoNodeKind::BlockStmt))) add_bases(c);
    }
  }
}

// Every name the function declares (signature and body); declared twice means shadowing.
void all_declared(const RawNode& fn, std::vector<std::string>& out) {
  signature_names(fn, out);
  for (const RawNode& d : fn.descendants())
    if (is_stmt_node(d)) declared_names(d, out);
}

bool is_universe_value(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "true", "false", "nil",  "append", "cap",   "close", "complex", "copy", "delete",
      "imag", "len",   "make", "new",    "panic", "print", "println", "real"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// Whether the file declares `name` at top level as a function or a constant, or imports a
// package under it; a predeclared function or constant that the file does not redeclare counts
// too. Those never change while a function runs.
bool declared_at_top_as_func_or_const(const RawNode& fn, const std::string& name) {
  RawNode root = fn;
  while (auto p = root.parent()) root = *p;
  bool redeclared = false;
  for (const RawNode& d : root.children()) {
    if (d.is_composite(raw(GoNodeKind::FnDecl))) {
      auto id = child_token(d, GoTokenKind::Id);
      if (id && id->text().view() == name && !child<MethodReceiver>(d)) return true;
    } else if (d.is_composite(raw(GoNodeKind::VarDecl))) {
      std::vector<std::string> names;
      declared_names(d, names);
      if (std::find(names.begin(), names.end(), name) != names.end()) {
        if (VarDecl<RawNode>::from_node(d).is_const()) return true;
        redeclared = true;
      }
    } else if (d.is_composite(raw(GoNodeKind::ImportDecl))) {
      for (const auto& spec : ImportDecl<RawNode>::from_node(d).specs()) {
        std::optional<std::string> bound = spec.alias_text();
        if (!bound)
          if (auto path = spec.path()) bound = path->substr(path->rfind('/') + 1);
        if (bound == name) return true;
      }
    } else if (d.is_composite(raw(GoNodeKind::TyDecl))) {
      std::vector<std::string> names;
      declared_names(d, names);
      if (std::find(names.begin(), names.end(), name) != names.end()) redeclared = true;
    }
  }
  return !redeclared && is_universe_value(name);
}

bool same_value_at_exit(const RawNode& defer, const RawNode& call) {
  auto callee = child<Expr>(call);
  if (!callee) return false;
  std::vector<RawNode> names;
  // A function literal is the same closure whenever it is evaluated.
  if (callee->kind() != ExprVariant::FnLit) {
    auto base = base_name(callee->node());
    if (!base) return false;
    // A selection deeper than `x.name` could step through a pointer that changes.
    if (callee->kind() == ExprVariant::Sel) {
      auto x = child<Expr>(callee->node());
      if (!x || x->kind() != ExprVariant::Id) return false;
    } else if (base->text().view() == "recover") {
      return false;
    }
    names.push_back(*base);
  }
  std::vector<RawNode> qualifiers;
  for (auto it = expr_children(child<ExprList>(call).transform([](auto l) { return l.node(); }));
       auto a = it.next();) {
    if (is_plain_literal(a->node())) continue;
    auto b = base_name(a->node());
    if (!b) return false;
    // A field read through a pointer may change by another name; `pkg.Name` may not.
    (a->kind() == ExprVariant::Sel ? qualifiers : names).push_back(*b);
  }
  auto func = enclosing_func(defer);
  if (!func) return false;
  const RawNode* fn = &func->node;
  std::vector<std::string> changed, declared;
  changed_names(*fn, changed);
  all_declared(*fn, declared);
  for (const RawNode& n : names) {
    const std::string name = n.text_string();
    if (std::find(changed.begin(), changed.end(), name) != changed.end()) return false;
    const auto count = std::count(declared.begin(), declared.end(), name);
    if (count > 1) return false;
    // A name declared outside the function (a package-level variable) may change in calls made
    // before the function returns; functions, constants and imported packages do not.
    if (count == 0 && !declared_at_top_as_func_or_const(*fn, name)) return false;
  }
  for (const RawNode& q : qualifiers) {
    const std::string name = q.text_string();
    if (std::count(declared.begin(), declared.end(), name) != 0 ||
        !declared_at_top_as_func_or_const(*fn, name))
      return false;
  }
  return true;
}

// Whether the selection `x.M` names a method with a pointer receiver.
bool selects_ptr_receiver(go_code_cmd::CmdChecker& cx, const RawNode& sel) {
  auto name = child_token(sel, GoTokenKind::Id);
  if (!name) return false;
  const go_ty::DeclRef* ref = cx.resolution.interned_ref_of_node(core::RawRef(*name));
  const auto* m = ref ? ref->template get_if<go_ty::DeclRef::Method>() : nullptr;
  return m && m->ptr;
}

// Whether a value the deferred call copies when the defer statement runs may change before the
// return, which only the types tell: the receiver of a value method reached through a pointer
// (`p.M` copies `*p`, which any alias may change), or a variable the call copies (an argument,
// the receiver of a value method) that is the receiver of a pointer method elsewhere in the
// function (such a call takes its address).
bool changed_by_ptr_methods(go_code_cmd::CmdChecker& cx, const RawNode& defer,
                            const RawNode& call) {
  std::vector<std::string> names;
  std::optional<RawNode> callee_operand;
  if (auto callee = child<Expr>(call)) {
    bool bound = false;
    if (callee->kind() == ExprVariant::Sel) {
      callee_operand = child<Expr>(callee->node())->node();
      const go_ty::TyId t = cx.memo_node_ty(core::RawRef(*callee_operand));
      const go_ty::TyKind kind = cx.table.rec(go_ty::underlying_ty(cx, t)).kind;
      // `x.M` of a pointer method binds `&x`; of an interface, its dynamic value.
      bound = kind == go_ty::TyKind::Intfc || selects_ptr_receiver(cx, callee->node());
      if (!bound && cx.table.rec(t).kind == go_ty::TyKind::Ptr) return true;
    }
    if (auto b = base_name(callee->node()); b && !bound) names.push_back(b->text_string());
  }
  for (auto it = expr_children(child<ExprList>(call).transform([](auto l) { return l.node(); }));
       auto a = it.next();)
    if (a->kind() == ExprVariant::Id)
      if (auto b = base_name(a->node())) names.push_back(b->text_string());
  auto func = enclosing_func(defer);
  if (!func) return true;
  for (const RawNode& d : func->node.descendants()) {
    if (!d.is_composite(raw(GoNodeKind::IdExpr)) || d == callee_operand) continue;
    auto sel = d.parent();
    if (!sel || !sel->is_composite(raw(GoNodeKind::SelExpr)) || sel->first_child() != d) continue;
    auto id = child_token(d, GoTokenKind::Id);
    if (!id || std::find(names.begin(), names.end(), id->text().view()) == names.end()) continue;
    if (cx.selects_ptr_method(core::RawRef(d))) return true;
  }
  return false;
}

}  // namespace

// The defer statement at the offset whose call may move into a literal (the typed check of
// changed_by_ptr_methods is the caller's).
static std::optional<std::pair<RawNode, RawNode>> defer_at(const RawNode& root,
                                                           std::uint32_t offset) {
  for (const RawNode& tok : root.tokens_at_offset(offset)) {
    if (!tok.is_token_of(raw(GoTokenKind::KwDefer))) continue;
    auto defer = tok.parent();
    if (!defer || !defer->is_composite(raw(GoNodeKind::DeferStmt))) continue;
    auto e = child<Expr>(*defer);
    if (!e) continue;
    if (e->kind() == ExprVariant::App) {
      auto callee = child<Expr>(e->node());
      auto args = child<ExprList>(e->node());
      const bool no_args = !args || !child<Expr>(args->node());
      if (callee && callee->kind() == ExprVariant::FnLit && no_args) continue;
      if (!same_value_at_exit(*defer, e->node())) return std::nullopt;
      return std::pair(*defer, e->node());
    }
    return std::nullopt;
  }
  return std::nullopt;
}

static Caret to_multiline_defer(const EditCopy& copy, const StNode& node) {
  if (!node.is_composite(raw(GoNodeKind::DeferStmt)))
    go_code_cmd::throw_cast("DeferStmt", node.kind());
  auto e = child<Expr>(node);
  if (!e) stop("to_multiline_deref", "no deferred call");
  auto made = factory::mk_expr(node.model(), "func() {\n1\n}()");
  if (!made) stop("factory", made.error().message);
  const StNode call = made->node();
  std::optional<StNode> placeholder;
  for (const StNode& d : call.descendants())
    if (d.is_composite(raw(GoNodeKind::ExprStmt))) {
      placeholder = child<Expr>(d).transform([](auto x) { return x.node(); });
      break;
    }
  if (!placeholder) stop("to_multiline_deref", "bad template");
  const StNode moved = e->node().clone_subtree();
  placeholder->replace_with(moved);
  e->node().replace_with(call);
  copy.reprint({node});
  return end_of(copy, moved);
}

namespace {

class ToMultiLineDefer final : public go_code_cmd::RawCodeCmd {
 public:
  std::string_view id() const override { return "to.multi.line.defer"; }
  // Automatic requests come without a checker: one is made for the declaration around the
  // defer statement, only when the cursor is on one that passed the syntactic tests, so that an
  // action offered is never refused when run.
  void actions(const go_code_cmd::CmdCtx& ctx, std::span<const go_code_cmd::Diag>,
               go_code_cmd::CmdChecker* checker,
               std::vector<go_code_cmd::CmdAction>& out) const override {
    auto found = defer_at(ctx.file.ast(), ctx.range.start);
    if (!found) return;
    try {
      CheckerHandle own;
      if (!checker) {
        own = checker_around(ctx, found->first);
        if (!own) return;
        checker = own.get();
      }
      if (changed_by_ptr_methods(*checker, found->first, found->second)) return;
    } catch (const std::exception&) {
      return;
    }
    offer(out, {"Make defer multiline", go_code_cmd::CmdKind::RefactorRewrite,
                go_code_cmd::encode_node_id(found->first.id())});
  }
  go_code_cmd::CmdOutcome exec_raw(const go_code_cmd::CmdCtx& ctx,
                                   const nlohmann::json& args) const override {
    const core::NodeId id = go_code_cmd::decode_node_id(args);
    const RawNode defer = go_code_cmd::cmd_node(ctx.file, id);
    if (auto call = child<Expr>(defer); call && call->kind() == ExprVariant::App) {
      const auto cx = checker_around(ctx, defer);
      bool may_change = true;
      try {
        may_change = !cx || changed_by_ptr_methods(*cx, defer, call->node());
      } catch (const std::exception&) {
      }
      if (may_change)
        stop("to_multiline_deref", "a value of the call may change before the return");
    }
    EditCopy copy(ctx);
    const StNode node = copy.node(id);
    return finish_with_caret(copy, to_multiline_defer(copy, node));
  }
};

}  // namespace

std::shared_ptr<const go_code_cmd::RawCodeCmd> make_to_multi_line_defer() {
  return std::make_shared<ToMultiLineDefer>();
}

}  // namespace qelvish::go_code_cmds
