/*
 * Walks the statements of a Go function body and emits reads, writes and jumps into a Builder.
 * build_func_df gathers the variables, build_fn_program registers them and opens the function's
 * part, and a Lowerer then recurses from part through lower_stmt and lower_kind back to part for
 * nested statements. Most jumps name a syntax node rather than an instruction number, so they can
 * point at a part that is lowered later. Variables have to be registered before the first
 * statement is lowered, because has_var decides which writes are emitted.
 */
#pragma once
// Definitions of go/build_fns.hpp; included only by the instantiation files.

#include <string>

#include "core/core/base/fatal.hpp"
#include "go/code_analysis_df/go/build_fns.hpp"
#include "go/code_analysis_df/go/vars_impl.hpp"

namespace qelvish::df {

namespace lowering_detail {

using df_syn::GoNodeKind;
using df_syn::GoTokenKind;
using df_syn::is;

// The statement lowering of one function: the builder, the context and the named results.
template <typename TC>
class Lowerer {
 public:
  using Ref = typename TC::Ref;
  using Q = VarQueries<TC>;
  using FL = FnLowering<TC>;

  Lowerer(Builder& b, const TC& tc, const std::vector<VarKey>& named)
      : b_(b), tc_(tc), named_(named) {}

  // Lowers s between start_part and end_part, so that jumps can name its start or end by node id.
  // An absent statement emits nothing; ctx only serves the fatal message for a repeated one.
  void part(std::string_view ctx, const std::optional<Ref>& s) {
    if (!s) return;
    if (b_.has_part(s->id())) core::fatal("Stmt has already been built: " + std::string(ctx));
    b_.start_part(s->id());
    lower_stmt(*s);
    b_.end_part(s->id());
  }

 private:
  void nop(bool synthetic = false) {
    b_.push_instr(BuilderInstr::simple(Op::Nop), std::nullopt, synthetic);
  }
  InstrId jmp(Op op, JumpTarget t, bool synthetic = false) {
    return b_.push_instr(BuilderInstr::jump(op, t), std::nullopt, synthetic);
  }
  void reads(const std::optional<Ref>& e) { FL::emit_reads(b_, tc_, e); }
  void reads_list(const std::optional<Ref>& list) {
    df_syn::for_each_list_expr(list, [&](const Ref& e) { reads(e); });
  }
  void named_reads(bool synthetic) {
    for (VarKey r : named_) b_.push_instr(BuilderInstr::var(Op::Read, r), std::nullopt, synthetic);
  }
  void stmt_children(std::string_view ctx, const Ref& block) {
    for (std::optional<Ref> c = block.first_child(); c; c = c->next_sibling())
      if (df_syn::is_stmt(*c)) part(ctx, c);
  }

  // The nearest enclosing statement of one of the kinds, not leaving the function.
  std::optional<Ref> enclosing(const Ref& s, bool loops_only) const {
    for (std::optional<Ref> a = s.parent(); a; a = a->parent()) {
      if (is(*a, GoNodeKind::FnLitExpr) || is(*a, GoNodeKind::FnDecl)) return std::nullopt;
      if (is(*a, GoNodeKind::ForStmt)) return a;
      // A continue sets loops_only and so looks through a surrounding switch or select to the
      // loop.
      if (!loops_only && (is(*a, GoNodeKind::SwitchStmt) || is(*a, GoNodeKind::SelectStmt)))
        return a;
    }
    return std::nullopt;
  }
  // The live LabelStmt a branch statement's label names, or none.
  std::optional<Ref> label_stmt(const Ref& s) const {
    auto tok = go_ty::syn::id_token(s);
    if (!tok) return std::nullopt;
    const go_ty::DeclRef* d = tc_.resolution.interned_ref_of_node(*tok);
    const auto* l = d ? d->template get_if<go_ty::DeclRef::Label>() : nullptr;
    if (!l) return std::nullopt;
    auto n = go_ty::syn::live_node(s, l->id);
    if (!n) return std::nullopt;
    return go_lang::LabelStmt<Ref>::from_node(*n).node();
  }
  // The statement a label applies to is the next statement sibling of the LabelStmt, not its
  // child.
  static std::optional<Ref> stmt_after(const Ref& n) {
    for (std::optional<Ref> c = n.next_sibling(); c; c = c->next_sibling())
      if (df_syn::is_stmt(*c)) return c;
    return std::nullopt;
  }
  static std::optional<Ref> default_case_of(const Ref& body) {
    return go_ty::syn::child(body, GoNodeKind::DefaultCaseStmt);
  }

  // Whether `e` calls the predeclared panic (not a local or package-level name that hides it).
  bool calls_builtin_panic(const Ref& e) const {
    // Only a bare identifier as callee qualifies, and name resolution then decides: a panic
    // declared in another package has a different path and yields false.
    if (!is(e, GoNodeKind::AppExpr)) return false;
    auto callee = go_ty::syn::expr_child(e);
    if (!callee || !is(*callee, GoNodeKind::IdExpr)) return false;
    auto id = go_ty::syn::id_token(*callee);
    if (!id) return false;
    auto ref = tc_.resolution.decl_ref_of_node(*id);
    if (!ref) return false;
    auto* fn = ref->template get_if<go_ty::RefTarget::Func>();
    return fn && fn->pid.path == "builtin" && fn->name == "panic";
  }

  void lower_stmt(const Ref& s) {
    const std::size_t before = b_.size();
    // Beyond kMaxDfDepth nested statements, a statement becomes one Nop and its children are not
    // lowered. That bounds the recursion and still satisfies the size check below.
    if (++depth_ > kMaxDfDepth)
      nop();
    else
      lower_kind(s);
    --depth_;
    if (b_.size() == before) core::fatal("Stmt should have at least one operation");
  }

  void lower_kind(const Ref& s) {
    using namespace df_syn;
    switch (static_cast<GoNodeKind>(s.kind().kind)) {
      case GoNodeKind::ExprStmt: {
        // The Nop belongs to the statement's own part, while reads are filed under the nodes of
        // the references. It also covers an expression without tracked variables, which would
        // otherwise emit nothing.
        nop();
        auto e = expr_child(s);
        reads(e);
        // A call of the builtin panic ends the function, as in Go: what follows is unreachable.
        if (e && calls_builtin_panic(*e)) b_.push_instr(BuilderInstr::simple(Op::Panic));
        return;
      }
      case GoNodeKind::GoStmt:
      case GoNodeKind::DeferStmt:
        nop();
        reads(expr_child(s));
        return;
      case GoNodeKind::SendStmt: {
        nop();
        auto v = go_lang::SendStmt<Ref>::unchecked(s);
        reads(node_of(v.value()));
        reads(node_of(v.chan()));
        return;
      }
      case GoNodeKind::IncStmt:
      case GoNodeKind::DecStmt: {
        nop();
        auto operand = expr_child(s);
        reads(operand);
        if (operand) FL::emit_write(b_, tc_, *operand);
        return;
      }
      case GoNodeKind::AssignStmt:
        return lower_assign(s);
      case GoNodeKind::RangeClauseStmt: {
        nop();
        reads(go_lang::RangeClauseStmt<Ref>::unchecked(s).range_expr().transform(
            [](const auto& e) { return e.node(); }));
        for_each_list_expr(go_ty::syn::child(s, GoNodeKind::ExprList),
                           [&](const Ref& e) { FL::emit_write(b_, tc_, e); });
        return;
      }
      case GoNodeKind::VarDecl:
        nop();
        for (std::optional<Ref> spec = s.first_child(); spec; spec = spec->next_sibling()) {
          if (!is(*spec, GoNodeKind::VarSpec)) continue;
          // Initial values are read before the names of the same spec are written. A spec without
          // values still writes its names, since Go sets them to zero.
          reads_list(go_ty::syn::child(*spec, GoNodeKind::ExprList));
          auto ids = go_ty::syn::child(*spec, GoNodeKind::IdList);
          if (!ids) continue;
          for (std::optional<Ref> t = ids->first_child(); t; t = t->next_sibling()) {
            if (!go_ty::syn::is_tok(*t, GoTokenKind::Id) || !b_.has_var(t->id())) continue;
            b_.push_part(t->id());
            b_.push_instr(BuilderInstr::var(Op::Write, t->id()));
            b_.pop_part();
          }
        }
        return;
      case GoNodeKind::ReturnStmt:
        reads_list(go_ty::syn::child(s, GoNodeKind::ExprList));
        // Every named result is read just before Ret, so a value assigned to it earlier counts as
        // used. No Nop is needed, because Ret is the statement's own instruction.
        named_reads(false);
        b_.push_instr(BuilderInstr::simple(Op::Ret));
        return;
      case GoNodeKind::SwitchCaseStmt:
        nop();
        reads_list(go_ty::syn::child(s, GoNodeKind::ExprList));
        return;
      case GoNodeKind::SelectCaseStmt: {
        nop();
        auto comm = first_stmt_child(s);
        // lower_select has already read the right-hand side ahead of the dispatch; the writes
        // happen here, on the path where this case was chosen.
        if (comm && is(*comm, GoNodeKind::AssignStmt))
          for_each_list_expr(assign_lhs(*comm), [&](const Ref& e) { FL::emit_write(b_, tc_, e); });
        return;
      }
      case GoNodeKind::BlockStmt:
        nop();
        stmt_children("block.stmt", s);
        return;
      case GoNodeKind::IfStmt:
        return lower_if(s);
      case GoNodeKind::ForStmt:
        return lower_for(s);
      case GoNodeKind::SwitchStmt:
        return lower_switch(s);
      case GoNodeKind::SelectStmt:
        return lower_select(s);
      case GoNodeKind::BreakStmt:
        return lower_break(s);
      case GoNodeKind::ContinueStmt:
        return lower_continue(s);
      case GoNodeKind::GotoStmt: {
        // The goto lands on the start of the label statement's part; a label that does not resolve
        // leaves a Nop, and control falls through.
        if (auto l = label_stmt(s))
          b_.mark_label_jump(jmp(Op::Jmp, JumpTarget::to(l->id())));
        else
          nop();
        return;
      }
      default:
        // Labels, fallthrough, empty statements, default case headers, broken statements and
        // local type declarations.
        nop();
        return;
    }
  }

  void lower_assign(const Ref& s) {
    using namespace df_syn;
    nop();
    // Right-hand reads come first, then left-hand reads, then all writes, so a, b = b, a reads
    // both old values before either is written. With both tracked, x += y gives Nop, Read y, Read
    // x, Write x.
    reads_list(assign_rhs(s));
    const go_lang::AssignOp op = go_lang::assign_op(s);
    const bool compound = op != go_lang::AssignOp::Assign &&
                          op != go_lang::AssignOp::VarDclAssign && op != go_lang::AssignOp::None;
    auto lhs = assign_lhs(s);
    for_each_list_expr(lhs, [&](const Ref& e) {
      // A plain or declaring assignment to a bare name does not read it. For a target such as a[i]
      // the references inside are read, and emit_write then adds nothing.
      if (compound || !is(e, GoNodeKind::IdExpr)) reads(e);
    });
    for_each_list_expr(lhs, [&](const Ref& e) { FL::emit_write(b_, tc_, e); });
  }

  void lower_if(const Ref& s) {
    using df_syn::node_of;
    auto v = go_lang::IfStmt<Ref>::unchecked(s);
    nop();
    part("if.simple_stmt", node_of(v.init()));
    reads(node_of(v.cond()));
    std::optional<Ref> else_branch = node_of(v.else_block());
    if (!else_branch) else_branch = node_of(v.else_if());
    if (else_branch) {
      // The layout is condition, CondJmp to the else, then-block, jump past the if, else. Without
      // the jump past the if, the then-block would run on into the else.
      jmp(Op::CondJmp, JumpTarget::to(else_branch->id()));
      part("if.block", node_of(v.then_block()));
      jmp(Op::Jmp, JumpTarget::after(s.id()), true);
      part("if.else", else_branch);
    } else {
      jmp(Op::CondJmp, JumpTarget::after(s.id()));
      part("if.block", node_of(v.then_block()));
    }
  }

  void lower_for(const Ref& s) {
    using df_syn::node_of;
    auto v = go_lang::ForStmt<Ref>::unchecked(s);
    nop();
    part("for.init", node_of(v.init()));
    auto cond = node_of(v.cond());
    auto range = go_ty::syn::child(s, GoNodeKind::RangeClauseStmt);
    // Taken after the init part, so the back jump repeats the test but not the init. Take for i :=
    // 0; i < n; i++ {} lowered from instruction 0, with i and n tracked: 0 to 2 are the loop's
    // Nop, the init's Nop and Write i, so head is 3. The test is 3 to 5, the body 6, the kLoopPost
    // Nop 7, the post statement 8 to 10, and 11 jumps back to 3.
    const InstrId head = b_.size();
    if (cond || range) {
      reads(cond);
      jmp(Op::CondJmp, JumpTarget::after(s.id()));
      // The exit jump precedes the range clause, so on the path with no iteration its variables
      // keep the values they had.
      part("for.range", range);
    } else {
      nop();
    }
    part("for.block", node_of(v.body()));
    // The body's part is closed by now, so the name attaches to the loop's own part, which is
    // where lower_continue looks for it. It is emitted even without a post statement, so that
    // continue has a target.
    b_.push_instr(BuilderInstr::simple(Op::Nop), kLoopPost, true);
    part("for.post", node_of(v.post()));
    jmp(Op::Jmp, JumpTarget::at(head), true);
  }

  void lower_switch(const Ref& s) {
    using df_syn::node_of;
    auto v = go_lang::SwitchStmt<Ref>::unchecked(s);
    nop();
    part("switch.simple_stmt", node_of(v.init()));
    part("switch.on", node_of(v.tag_stmt()));
    auto body = go_ty::syn::child(s, GoNodeKind::BlockStmt);
    if (!body) return;
    b_.start_part(body->id());
    nop();
    for (std::optional<Ref> c = body->first_child(); c; c = c->next_sibling())
      if (is(*c, GoNodeKind::SwitchCaseStmt)) jmp(Op::CondJmp, JumpTarget::to(c->id()));
    if (auto def = default_case_of(*body))
      jmp(Op::Jmp, JumpTarget::to(def->id()));
    else
      jmp(Op::Jmp, JumpTarget::after(s.id()));
    bool fell = false;
    for (std::optional<Ref> c = body->first_child(); c; c = c->next_sibling()) {
      if (!df_syn::is_stmt(*c)) continue;
      const bool header = is(*c, GoNodeKind::SwitchCaseStmt) || is(*c, GoNodeKind::DefaultCaseStmt);
      // Clauses lie flat in the body, headers beside their statements, so the jump that ends a
      // clause is emitted in front of the next header. After a fallthrough it is left out and
      // control runs into that header without passing the dispatch. The last clause needs no jump,
      // as it runs off the end of the switch.
      if (header && !fell) jmp(Op::Jmp, JumpTarget::after(s.id()), true);
      part("switch.block.stmt", c);
      fell = is(*c, GoNodeKind::FallthroughStmt);
    }
    b_.end_part(body->id());
  }

  void lower_select(const Ref& s) {
    using namespace df_syn;
    nop();
    auto body = go_ty::syn::child(s, GoNodeKind::BlockStmt);
    if (!body) return;
    b_.start_part(body->id());
    nop();
    std::vector<Ref> cases;
    for (std::optional<Ref> c = body->first_child(); c; c = c->next_sibling())
      if (is(*c, GoNodeKind::SelectCaseStmt)) cases.push_back(*c);
    for (const Ref& c : cases) {
      auto comm = first_stmt_child(c);
      if (!comm) continue;
      // For an assignment only the right side is read here; its writes wait for the case header,
      // where the choice is known. Other communications, such as a send, are lowered whole, and
      // the header does not lower them again, which part would reject.
      if (is(*comm, GoNodeKind::AssignStmt))
        reads_list(assign_rhs(*comm));
      else
        part("select.case.stmt", comm);
    }
    // Waiting is modelled as a cycle through this Nop: without a default, control that takes no
    // case jumps back here. For select {} the dispatch is this Nop and a jump to it, so control
    // does not get past it.
    const InstrId dispatch = b_.push_instr(BuilderInstr::simple(Op::Nop));
    for (const Ref& c : cases) jmp(Op::CondJmp, JumpTarget::to(c.id()));
    if (auto def = default_case_of(*body))
      jmp(Op::Jmp, JumpTarget::to(def->id()));
    else
      jmp(Op::Jmp, JumpTarget::at(dispatch));
    for (std::optional<Ref> c = body->first_child(); c; c = c->next_sibling()) {
      if (!is_stmt(*c)) continue;
      if (is(*c, GoNodeKind::SelectCaseStmt) || is(*c, GoNodeKind::DefaultCaseStmt))
        jmp(Op::Jmp, JumpTarget::after(s.id()), true);
      part("select.block.stmt", c);
    }
    b_.end_part(body->id());
  }

  void lower_break(const Ref& s) {
    std::optional<Ref> target;
    const bool labelled = go_ty::syn::id_token(s).has_value();
    if (labelled) {
      // A labelled break leaves the statement that follows the label; an unlabelled one leaves the
      // nearest loop, switch or select.
      if (auto l = label_stmt(s)) target = stmt_after(*l);
    } else {
      target = enclosing(s, false);
    }
    // Without a target the statement becomes a Nop and control runs on to what follows.
    if (!target) return nop();
    const InstrId j = jmp(Op::Jmp, JumpTarget::after(target->id()));
    if (labelled) b_.mark_label_jump(j);
  }

  void lower_continue(const Ref& s) {
    std::optional<Ref> target;
    const bool labelled = go_ty::syn::id_token(s).has_value();
    if (labelled) {
      // Only a loop can be continued, so a label on anything but a for gives no target and ends as
      // a Nop.
      if (auto l = label_stmt(s))
        if (auto after = stmt_after(*l); after && is(*after, GoNodeKind::ForStmt)) target = after;
    } else {
      target = enclosing(s, true);
    }
    if (!target) return nop();
    // Goes to the kLoopPost position rather than the loop head, so that the post statement still
    // runs.
    const InstrId j = jmp(Op::Jmp, JumpTarget::labelled(target->id(), kLoopPost));
    if (labelled) b_.mark_label_jump(j);
  }

  Builder& b_;
  const TC& tc_;
  const std::vector<VarKey>& named_;
  int depth_ = 0;
};

}  // namespace lowering_detail

template <typename TC>
void FnLowering<TC>::emit_reads(Builder& b, const TC& tc, const std::optional<Ref>& expr) {
  if (!expr) return;
  std::vector<VarRef> refs;
  VarQueries<TC>::collect_expr_var_refs(tc, b, *expr, refs);
  for (const VarRef& r : refs) {
    // Filing the instruction under the reference's own node makes part_of give the exact use, not
    // the statement around it.
    b.push_part(r.node);
    b.push_instr(BuilderInstr::var(r.kind == VarRefKind::Read ? Op::Read : Op::Share, r.key));
    b.pop_part();
  }
}

template <typename TC>
void FnLowering<TC>::emit_write(Builder& b, const TC& tc, const Ref& target) {
  // Storing through a[i], p.x or *p does not replace a variable named by the target, so no Write
  // is emitted.
  if (!df_syn::is(target, df_syn::GoNodeKind::IdExpr)) return;
  auto tok = go_ty::syn::id_token(target);
  if (!tok) return;
  b.push_part(target.id());
  std::optional<VarKey> key;
  // A name that := declares is registered under the target node itself. In x, err := f() with err
  // declared earlier, err's node is not registered, so its key comes from resolving the token to
  // the earlier declaration.
  if (b.has_var(target.id()))
    key = target.id();
  else if (auto k = VarQueries<TC>::local_var_key(tc, *tok); k && b.has_var(*k))
    key = k;
  if (key) b.push_instr(BuilderInstr::var(Op::Write, *key));
  b.pop_part();
}

template <typename TC>
void FnLowering<TC>::build_fn_program(Builder& b, const TC& tc, core::NodeId fn,
                                      const std::vector<VarKey>& vars,
                                      const std::vector<VarKey>& named_results, const Ref& body) {
  for (VarKey v : vars) b.add_var(v);
  b.start_part(fn);
  lowering_detail::Lowerer<TC> low(b, tc, named_results);
  for (std::optional<Ref> c = body.first_child(); c; c = c->next_sibling())
    if (df_syn::is_stmt(*c)) low.part("func.block", c);
  // Running off the end of the body counts as a return. The final Ret is emitted even after an
  // explicit return, which gives jumps past the last statement a place to land and keeps the
  // program from ending in an instruction that can fall through.
  for (VarKey r : named_results) b.push_instr(BuilderInstr::var(Op::Read, r), std::nullopt, true);
  b.push_instr(BuilderInstr::simple(Op::Ret), std::nullopt, true);
  b.end_part(fn);
  b.drop_dangling_label_jumps();
}

template <typename TC>
std::optional<Program> FnLowering<TC>::build_func_df(const TC& tc, const Ref& fn) {
  using namespace df_syn;
  auto body = go_ty::syn::child(fn, GoNodeKind::BlockStmt);
  if (!body) return std::nullopt;
  std::vector<VarKey> vars, named;
  // Only a declaration can have a receiver; its variable is gathered first and so gets the lowest
  // id.
  if (is(fn, GoNodeKind::FnDecl))
    if (auto recv = go_ty::syn::child(fn, GoNodeKind::MethodReceiver))
      if (auto spec = go_ty::syn::child(*recv, GoNodeKind::ParamSpec))
        VarQueries<TC>::collect_id_list_vars(*spec, vars);
  if (auto sign = go_ty::syn::child(fn, GoNodeKind::FuncSign)) {
    auto [all, results] = VarQueries<TC>::collect_sign_vars(*sign);
    vars.insert(vars.end(), all.begin(), all.end());
    named = std::move(results);
  }
  VarQueries<TC>::collect_stmt_vars(tc, *body, vars);
  Builder b;
  build_fn_program(b, tc, fn.id(), vars, named, *body);
  return std::move(b).finish();
}

}  // namespace qelvish::df
