/*
 * Decides whether the read of a local variable can be replaced by the expression that was written
 * to it. A walk over the expression collects facts about it (variables and names used, calls,
 * allocations, reads of memory), and move_hazard weighs them against the flow program and the
 * sharing data, answering the first reason against the move or none. The path questions run on
 * instruction ids of one program: `d` is the write, `r` the read, and the visited sets are vectors
 * indexed by those ids. The syntax questions climb parents or scan the enclosing function. Where a
 * type, name or node is unknown, the checks mostly lean towards refusing.
 */
#include <set>
#include <string>

#include "core/core/base/algo.hpp"
#include "go/code_cmds/inline_var.hpp"
#include "go/lang/ast/node_kind.hpp"
#include "go/ty/check/expr_ops.hpp"
#include "go/ty/rel/underlying.hpp"

namespace qelvish::go_code_cmds {

namespace {

using go_lang::is_node;

using core::RawRef;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;
using Vars = df::VarQueries<CmdChecker>;

bool is_id_tok(const RawRef& n) {
  return n.kind().is_token_of(go_lang::raw(GoTokenKind::Id));
}

// The plain lookup comes first; the second one may throw, and a failure turns into "no type", on
// which move_hazard refuses.
std::optional<go_ty::TyId> ty_of(CmdChecker& cx, const RawRef& n) {
  if (auto t = cx.node_ty(n)) return t;
  try {
    return cx.memo_node_ty(n);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The description of the underlying type of a node's type; none when it is unknown.
std::optional<go_ty::TyData> underlying_of(CmdChecker& cx, const RawRef& n) {
  // The constant part of the type is stripped first, so that a constant is described by the type
  // it belongs to.
  auto t = ty_of(cx, n);
  if (!t) return std::nullopt;
  return cx.table.data_of(go_ty::underlying_ty(cx, go_ty::strip_cnst(cx.table, *t)));
}

// `nil` has no constant kind but counts as constant too. An unknown type counts as not constant,
// which sends the name on to the stricter variable checks.
bool is_constant(CmdChecker& cx, const RawRef& n) {
  auto t = ty_of(cx, n);
  if (!t) return false;
  return cx.table.cnst_kind_of(*t) != go_ty::kNoConst ||
         cx.table.data_of(*t).is<go_ty::TyData::Nil>();
}

// The relation is strict: a node is not its own descendant, so callers that mean "inside or equal"
// compare for equality as well.
bool is_descendant_of(const RawRef& n, const RawRef& of) {
  for (std::optional<RawRef> a = n.parent(); a; a = a->parent())
    if (*a == of) return true;
  return false;
}

RawRef strip_parens(RawRef n) {
  // Parentheses without an expression inside end the loop; without the break it would spin on the
  // same node.
  while (is_node(n, GoNodeKind::ParensExpr))
    if (auto e = go_lang::child<go_lang::Expr>(n))
      n = e->node();
    else
      break;
  return n;
}

// The name token an identifier stands for, when it names something by scope: not the selected
// name of a selector, and not a field key.
void classify_id_expr(CmdChecker& cx, const df::Program& p, const RawRef& id_expr, ValueFacts& f) {
  auto tok = go_lang::child_token(id_expr, GoTokenKind::Id);
  if (!tok) return;
  auto ref = cx.resolution.decl_ref_of_node(*tok);
  if (!ref) {
    // `_` or an unresolved name: nothing safe is known about it.
    f.opaque = true;
    return;
  }
  // Fields and methods are found through their type, not by scope, so they cannot be shadowed and
  // are left out of the names.
  if (ref->get_if<go_ty::RefTarget::Field>() || ref->get_if<go_ty::RefTarget::Method>()) return;
  // Recorded before the variable tests, so that functions, types and constants also take part in
  // the shadowing check of names_keep_meaning.
  f.names.push_back(*tok);
  const auto* var = ref->get_if<go_ty::RefTarget::Var>();
  if (!var) return;  // a function, a type
  if (std::get_if<go_ty::VarTarget::Pack>(&var->target.v)) return;
  if (is_constant(cx, id_expr)) return;
  if (auto key = Vars::local_var_key(cx, *tok))
    if (auto v = p.var_of(*key)) {
      // Each variable is kept once: `a + a` gives one entry in vars but two in names.
      if (std::find(f.vars.begin(), f.vars.end(), *v) == f.vars.end()) f.vars.push_back(*v);
      return;
    }
  // A package variable, or a local the program does not track.
  f.indirect = true;
}

// A selection: a package member, a field of a value (the operand's own storage), or something
// read through a pointer or bound as a method value.
void classify_sel(CmdChecker& cx, const RawRef& sel, ValueFacts& f) {
  auto operand = go_lang::child<go_lang::Expr>(sel);
  auto name = go_lang::child_token(sel, GoTokenKind::Id);
  if (!operand || !name) {
    f.indirect = true;
    return;
  }
  auto ref = cx.resolution.decl_ref_of_node(*name);
  auto op_ty = ty_of(cx, operand->node());
  // For `p.V` the operand is a package, so there is no storage of a value to look at: a variable
  // counts as memory that others may change, while functions, types and constants set nothing.
  if (op_ty && cx.table.data_of(*op_ty).is<go_ty::TyData::Pack>()) {
    if (ref && ref->get_if<go_ty::RefTarget::Var>() && !is_constant(cx, sel)) f.indirect = true;
    return;
  }
  // A method value binds its receiver when it is evaluated, so it is treated like a read through
  // memory, as is a selection that does not resolve.
  if (!ref || !ref->get_if<go_ty::RefTarget::Field>()) {
    f.indirect = true;
    return;
  }
  // With a pointer operand, `p.f` reads what `p` points to, which can change without any write to
  // `p` itself.
  auto u = underlying_of(cx, operand->node());
  if (!u || u->is<go_ty::TyData::Ptr>()) f.indirect = true;
}

// `float64(x)` parses like a call, so the callee's type tells them apart. An unknown callee type
// answers false, and the expression is then handled as a real call.
bool is_conversion(CmdChecker& cx, const RawRef& call) {
  auto callee = go_lang::child<go_lang::Expr>(call);
  if (!callee) return false;
  auto t = ty_of(cx, callee->node());
  return t && cx.table.data_of(*t).is<go_ty::TyData::TyConst>();
}

}  // namespace

std::optional<go_ty::TyId> expr_ty(CmdChecker& cx, const RawRef& e) {
  return ty_of(cx, e);
}

// The edits stay unset; the result carries editor changes and the document's url alone.
go_code_cmd::CodeCmdResult without_edits(const go_code_cmd::CmdCtx& ctx,
                                         std::vector<go_code_cmd::EditorBasedChange> changes) {
  go_code_cmd::CodeCmdResult r;
  r.changes = std::move(changes);
  r.url = ctx.file.url();
  return r;
}

// Walks the expression with an explicit stack. Flags are only ever switched on, so the visiting
// order does not matter. For `s[i] + 1` with `s` a tracked local slice and `i` a tracked local,
// both end up in vars and names, and the index into a slice sets indirect.
ValueFacts value_facts(CmdChecker& cx, const df::Program& p, const RawRef& value) {
  ValueFacts f;
  if (auto t = ty_of(cx, value))
    f.untyped = go_ty::untyped_kind_of(cx.table, *t) != go_ty::kNoConst;
  std::vector<RawRef> stack{value};
  while (!stack.empty()) {
    const RawRef n = stack.back();
    stack.pop_back();
    if (is_node(n, GoNodeKind::FnLitExpr)) {
      // The body is not walked: opaque alone is enough for move_hazard to refuse.
      f.opaque = true;
      continue;
    }
    if (is_node(n, GoNodeKind::AppExpr)) {
      // A conversion has no effects of its own, but one to a slice, such as `[]byte(s)`, yields
      // new backing storage on each run. An unknown result type is counted the same way.
      if (!is_conversion(cx, n))
        f.effects = true;
      else if (auto u = underlying_of(cx, n); !u || u->is<go_ty::TyData::Slice>())
        f.allocates = true;
    } else if (is_node(n, GoNodeKind::RecvExpr)) {
      f.effects = true;
    } else if (is_node(n, GoNodeKind::AddrExpr)) {
      // `&T{}` makes a new object at each evaluation, whereas the address of something that
      // already exists ties the value to that storage.
      auto operand = go_lang::child<go_lang::Expr>(n);
      if (operand && is_node(strip_parens(operand->node()), GoNodeKind::CompLitExpr))
        f.allocates = true;
      else
        f.indirect = true;
    } else if (is_node(n, GoNodeKind::StarExpr) || is_node(n, GoNodeKind::SliceExpr)) {
      f.indirect = true;
    } else if (is_node(n, GoNodeKind::CompLitExpr)) {
      // Slice and map literals create storage that can be shared, so running one twice gives two
      // distinct objects. Struct and array literals are plain values and set nothing here; their
      // elements are still walked.
      auto u = underlying_of(cx, n);
      if (!u || u->is<go_ty::TyData::Slice>() || u->is<go_ty::TyData::Map>()) f.allocates = true;
    } else if (is_node(n, GoNodeKind::IdxExpr)) {
      auto operand = go_lang::child<go_lang::Expr>(n);
      auto u = operand ? underlying_of(cx, operand->node()) : std::nullopt;
      // An array element lies in the operand's own storage and the bytes of a string cannot
      // change. Indexing a slice, a map, a pointer to an array or an unknown type reads memory
      // that a write elsewhere may alter.
      if (!u || !(u->is<go_ty::TyData::Arr>() || u->is<go_ty::TyData::Basic>())) f.indirect = true;
    } else if (is_node(n, GoNodeKind::SelExpr)) {
      classify_sel(cx, n, f);
    } else if (is_node(n, GoNodeKind::IdExpr)) {
      // The children are skipped afterwards: the name token would otherwise reach the token branch
      // below, which would record field keys that classify_id_expr has just left out.
      classify_id_expr(cx, p, n, f);
      continue;
    } else if (is_id_tok(n)) {
      // Another name (a type's): its meaning must stay; a selected name is a member.
      auto parent = n.parent();
      const bool selected = parent && is_node(*parent, GoNodeKind::SelExpr);
      if (!selected && cx.resolution.decl_ref_of_node(n)) f.names.push_back(n);
      continue;
    }
    // Only inner nodes and identifier tokens are pushed; operators, brackets and literals' tokens
    // carry no facts.
    for (std::optional<RawRef> c = n.first_child(); c; c = c->next_sibling())
      if (!c->kind().is_token() || is_id_tok(*c)) stack.push_back(*c);
  }
  return f;
}

namespace {

// Instructions reachable from `starts` along `step` edges without entering `stop`.
template <typename Step>
std::vector<bool> reach_from(const df::Program& p, std::span<const df::InstrId> starts,
                             df::InstrId stop, Step step) {
  // The starts count as reached, except `stop`, which is never marked. A caller that passes the
  // successors of an instruction therefore learns whether that instruction can be reached again.
  std::vector<bool> seen(p.size(), false);
  std::vector<df::InstrId> work;
  for (df::InstrId s : starts)
    if (s != stop && !seen[s]) {
      seen[s] = true;
      work.push_back(s);
    }
  while (!work.empty()) {
    const df::InstrId i = work.back();
    work.pop_back();
    for (df::InstrId n : step(i))
      if (n != stop && !seen[n]) {
        seen[n] = true;
        work.push_back(n);
      }
  }
  return seen;
}

}  // namespace

// An instruction lies between when it is reachable forward from `d` and backward from `r`, neither
// walk entering `d`. With straight code, `d` = 2, `r` = 5 and a write at 3, the forward set holds
// 3, 4, 5 and the backward set 5, 4, 3, so 3 is found. In `for { x := a; use(x); a++ }` the `a++`
// reaches the read only through `d`, which takes a new value, so it does not count.
bool written_between(const df::Program& p, df::InstrId d, df::InstrId r,
                     std::span<const df::VarId> vars) {
  if (vars.empty()) return false;
  const auto fwd = reach_from(p, p.succs(d), d, [&](df::InstrId i) { return p.succs(i); });
  const df::InstrId start[] = {r};
  const auto back = reach_from(p, start, d, [&](df::InstrId i) { return p.preds(i); });
  for (df::InstrId i = 0; i < p.size(); ++i) {
    if (i == r || !fwd[i] || !back[i]) continue;
    const df::Instr& in = p.instr(i);
    // Sharing counts like a write: once the address is out, the variable can change without a
    // Write that names it.
    if ((in.op == df::Op::Write || in.op == df::Op::Share) &&
        std::find(vars.begin(), vars.end(), in.arg) != vars.end())
      return true;
  }
  return false;
}

namespace {

// The innermost statement wins, the node itself included. The climb ends at a function boundary,
// so a value outside any statement, such as a package-level initializer, has none.
std::optional<RawRef> stmt_of(RawRef n) {
  for (std::optional<RawRef> a = n; a; a = a->parent()) {
    if (go_lang::Stmt<RawRef>::can_cast(*a)) return a;
    if (is_node(*a, GoNodeKind::FnLitExpr) || is_node(*a, GoNodeKind::FnDecl)) return std::nullopt;
  }
  return std::nullopt;
}

// The variables shared before one instruction.
struct SharedAt {
  const df::SharedVars& sharing;
  df::InstrId at;
  bool test(df::VarId v) const { return sharing.shared_before(at, v); }
};

// Whether the target of an assignment or increment is a tracked, unshared variable, `_`, or
// (with `short_decl`, on the left of `:=`) a name the statement declares.
bool quiet_target(CmdChecker& cx, const df::Program& p, const SharedAt& shared, const RawRef& e,
                  bool short_decl) {
  // `*q`, `a[i]` and `s.f` are never quiet, even when the storage belongs to a local; only plain
  // names are looked up.
  if (!is_node(e, GoNodeKind::IdExpr)) return false;
  auto tok = go_lang::child_token(e, GoTokenKind::Id);
  if (!tok) return false;
  if (tok->text().view() == "_") return true;
  // A variable can be keyed by the identifier expression that declares it or by the declaration
  // its name resolves to, so both are tried.
  std::optional<df::VarId> v;
  if (p.var_of(e.id()))
    v = p.var_of(e.id());
  else if (auto key = Vars::local_var_key(cx, *tok))
    v = p.var_of(*key);
  // A name without a variable is taken as newly declared on the left of `:=`; anywhere else it may
  // be storage visible to others.
  if (!v) return short_decl;
  return !shared.test(*v);
}

// Whether the subtree may write memory, leaving out `skip` (its own evaluation) and the calls
// around it, which run after it.
// With `reads_skip`, `skip` is a read: the assignment that holds it stores after reading it.
bool may_write_memory(CmdChecker& cx, const df::Program& p, const SharedAt& shared,
                      const RawRef& root, const std::optional<RawRef>& skip,
                      bool reads_skip = false) {
  for (RawRef n : root.descendants()) {
    // In `*q = x` with `x` as the skipped read, the store happens after the read and cannot
    // disturb it. Only the statement node is passed over; calls on its left side are still
    // visited.
    if (reads_skip && skip && is_descendant_of(*skip, n) &&
        (is_node(n, GoNodeKind::AssignStmt) || is_node(n, GoNodeKind::IncStmt) ||
         is_node(n, GoNodeKind::DecStmt)))
      continue;
    if (skip && (n == *skip || is_descendant_of(n, *skip))) continue;
    if (is_node(n, GoNodeKind::AppExpr)) {
      if (is_conversion(cx, n)) continue;
      // In `f(g(), x)` with `x` skipped, the call of `f` surrounds `x` and runs after it, but
      // `g()` does not surround it and makes the answer true.
      if (skip && is_descendant_of(*skip, n)) continue;
      return true;
    }
    // These can synchronize with other goroutines or set other code running, so memory may change
    // without a visible store.
    if (is_node(n, GoNodeKind::RecvExpr) || is_node(n, GoNodeKind::SendStmt) ||
        is_node(n, GoNodeKind::GoStmt) || is_node(n, GoNodeKind::DeferStmt) ||
        is_node(n, GoNodeKind::SelectStmt))
      return true;
    if (is_node(n, GoNodeKind::IncStmt) || is_node(n, GoNodeKind::DecStmt)) {
      auto e = go_lang::child<go_lang::Expr>(n);
      if (!e || !quiet_target(cx, p, shared, e->node(), false)) return true;
    }
    if (is_node(n, GoNodeKind::AssignStmt) || is_node(n, GoNodeKind::RangeClauseStmt)) {
      auto lhs = go_lang::child<go_lang::ExprList>(n);
      // The declaring form is recognised by its token directly under the node or, for an
      // assignment, by its operator.
      const bool short_decl = go_lang::child_token(n, GoTokenKind::VarDclAssign).has_value() ||
                              (is_node(n, GoNodeKind::AssignStmt) &&
                               go_lang::assign_op(n) == go_lang::AssignOp::VarDclAssign);
      if (lhs)
        for (std::optional<RawRef> c = lhs->node().first_child(); c; c = c->next_sibling())
          if (go_lang::Expr<RawRef>::can_cast(*c) && !quiet_target(cx, p, shared, *c, short_decl))
            return true;
    }
  }
  return false;
}

}  // namespace

// Works on whole statements, not single instructions, since a store through a pointer need not be
// a write of any tracked variable. It answers true only when no statement on a path from `d` to
// `r` may write memory. `p` must be built from the tree that holds `value`, because its part ids
// are looked up there.
bool memory_quiet_between(const df::Program& p, const df::SharedVars& sharing, CmdChecker& cx,
                          df::InstrId d, df::InstrId r, const RawRef& value, const RawRef& use) {
  // Sharing is asked at the read for every statement checked, so a variable shared by then is not
  // quiet in the earlier ones either.
  const SharedAt shared{sharing, r};
  const core::RawTree& tree = value.tree();
  auto use_stmt = stmt_of(use);
  auto value_stmt = stmt_of(value);
  if (!use_stmt || !value_stmt) return false;
  if (may_write_memory(cx, p, shared, *use_stmt, use, true)) return false;
  // When the write and the read sit in one statement, the check around the read has already
  // covered it.
  if (*value_stmt != *use_stmt && may_write_memory(cx, p, shared, *value_stmt, value)) return false;
  const auto fwd = reach_from(p, p.succs(d), d, [&](df::InstrId i) { return p.succs(i); });
  const df::InstrId start[] = {r};
  const auto back = reach_from(p, start, d, [&](df::InstrId i) { return p.preds(i); });
  // The two statements are entered up front, because they were tested around the value and the
  // read; testing them whole would count the calls that surround the read.
  std::set<core::NodeId> checked{use_stmt->id(), value_stmt->id()};
  for (df::InstrId i = 0; i < p.size(); ++i) {
    if (i == r || !fwd[i] || !back[i]) continue;
    const core::NodeId part = p.part_of(i);
    // An instruction that cannot be traced back to a statement cannot be examined, so memory is
    // not called quiet.
    if (part.is_null() || part.raw >= tree.node_count()) return false;
    auto s = stmt_of(RawRef(tree, part));
    if (!s) return false;
    if (!checked.insert(s->id()).second) continue;
    // A statement that holds the read or the write is checked around them only.
    if (is_descendant_of(use, *s) || is_descendant_of(value, *s)) {
      const bool at_use = is_descendant_of(use, *s);
      if (may_write_memory(cx, p, shared, *s, at_use ? use : value, at_use)) return false;
      continue;
    }
    if (may_write_memory(cx, p, shared, *s, std::nullopt)) return false;
  }
  return true;
}

// Tells whether some path from instruction 0 arrives at `r` without a write of `v`. After `if c {
// x = 1 }`, with no other write of `x`, the path around the branch gets through, so the answer is
// true. Writes are never entered, hence a write at instruction 0 settles it at once.
bool entry_reaches(const df::Program& p, df::VarId v, df::InstrId r) {
  if (p.size() == 0) return false;
  const auto writes = [&](df::InstrId i) {
    return p.instr(i).op == df::Op::Write && p.instr(i).arg == v;
  };
  if (writes(0)) return false;
  std::vector<bool> seen(p.size(), false);
  std::vector<df::InstrId> work{0};
  seen[0] = true;
  while (!work.empty()) {
    const df::InstrId i = work.back();
    work.pop_back();
    if (i == r) return true;
    for (df::InstrId n : p.succs(i))
      if (!seen[n] && !writes(n)) {
        seen[n] = true;
        work.push_back(n);
      }
  }
  return false;
}

// Covers the same stretch as written_between but judges by syntax: any operation on one of the
// variables counts if its node is a storage use. That catches `a[0] = 1` or `a.f++`, which change
// part of a variable.
bool storage_written_between(const df::Program& p, const core::RawTree& tree, df::InstrId d,
                             df::InstrId r, std::span<const df::VarId> vars) {
  if (vars.empty()) return false;
  const auto fwd = reach_from(p, p.succs(d), d, [&](df::InstrId i) { return p.succs(i); });
  const df::InstrId start[] = {r};
  const auto back = reach_from(p, start, d, [&](df::InstrId i) { return p.preds(i); });
  for (df::InstrId i = 0; i < p.size(); ++i) {
    if (i == r || !fwd[i] || !back[i]) continue;
    const df::Instr& in = p.instr(i);
    if (!df::is_var_op(in.op) || std::find(vars.begin(), vars.end(), in.arg) == vars.end())
      continue;
    const core::NodeId part = p.part_of(i);
    // Without a node the kind of use is unknown, so a change is assumed.
    if (part.is_null() || part.raw >= tree.node_count()) return true;
    if (is_storage_use(RawRef(tree, part))) return true;
  }
  return false;
}

// With `d` before a loop and `r` inside it, the walk from `r` comes round to `r` again, so the
// answer is true. With both in the loop body, each round passes `d`, where the walk stops, and the
// answer is false.
bool repeats_without(const df::Program& p, df::InstrId r, df::InstrId d) {
  const auto fwd = reach_from(p, p.succs(r), d, [&](df::InstrId i) { return p.succs(i); });
  return fwd[r];
}

// Follows the value written at `d` forward to any other read of `v`. reach_from does not fit, as
// the walk has to end at every write of `v`, not at one fixed instruction.
bool read_elsewhere(const df::Program& p, df::InstrId d, df::VarId v, df::InstrId r,
                    const RawRef& use) {
  const auto parent = use.parent();
  std::vector<bool> seen(p.size(), false);
  std::vector<df::InstrId> work;
  auto push = [&](df::InstrId i) {
    if (!seen[i]) {
      seen[i] = true;
      work.push_back(i);
    }
  };
  for (df::InstrId s : p.succs(d)) push(s);
  while (!work.empty()) {
    const df::InstrId i = work.back();
    work.pop_back();
    const df::Instr& in = p.instr(i);
    // The read itself may come as a Read and a Share (of `&x`, of a pointer method's receiver).
    const bool own_read =
        i == r || p.part_of(i) == use.id() || (parent && p.part_of(i) == parent->id());
    if (in.arg == v && (in.op == df::Op::Read || in.op == df::Op::Share) && !own_read) return true;
    // Reads past this point see the new value, not the one from `d`, so the path ends here.
    if (in.op == df::Op::Write && in.arg == v) continue;
    for (df::InstrId n : p.succs(i)) push(n);
  }
  return false;
}

namespace {

// The construct whose extent is the scope of a local declaration.
std::optional<RawRef> local_scope_of(const RawRef& decl) {
  // `if`, `for` and `switch` are listed beside blocks because a name declared in their header, as
  // in `if x := f(); x > 0`, lives as long as the whole statement.
  for (std::optional<RawRef> a = decl.parent(); a; a = a->parent())
    for (GoNodeKind k :
         {GoNodeKind::BlockStmt, GoNodeKind::IfStmt, GoNodeKind::ForStmt, GoNodeKind::SwitchStmt,
          GoNodeKind::SwitchCaseStmt, GoNodeKind::SelectCaseStmt, GoNodeKind::DefaultCaseStmt,
          GoNodeKind::FnLitExpr, GoNodeKind::FnDecl})
      if (is_node(*a, k)) return a;
  return std::nullopt;
}

// The declaring node of a name token that declares a local name there; none otherwise.
std::optional<RawRef> declaring_node(const CmdChecker& cx, const RawRef& tok) {
  auto p = tok.parent();
  if (!p) return std::nullopt;
  if (is_node(*p, GoNodeKind::IdList)) {
    auto spec = p->parent();
    if (spec && (is_node(*spec, GoNodeKind::VarSpec) || is_node(*spec, GoNodeKind::ParamSpec)))
      return tok;
    return std::nullopt;
  }
  if (is_node(*p, GoNodeKind::TyDefSpec) || is_node(*p, GoNodeKind::TyAliasSpec)) return tok;
  // Being on the left side is not enough: `x = 1` assigns an existing name, and declares_here
  // filters that out.
  if (is_node(*p, GoNodeKind::IdExpr) && go_lang::is_assign_lhs(*p) && declares_here(cx, *p))
    return *p;
  return std::nullopt;
}

// The climb goes on after a match and keeps the last one, so a read in nested function literals
// yields the function around them all.
std::optional<RawRef> outermost_func(const RawRef& n) {
  std::optional<RawRef> fn;
  for (std::optional<RawRef> a = n; a; a = a->parent())
    if (is_node(*a, GoNodeKind::FnDecl) || is_node(*a, GoNodeKind::FnLitExpr)) fn = a;
  return fn;
}

}  // namespace

// Tells new names from reused ones on the left of `:=`. In `a, err := f()` with `err` already
// declared in the same scope, `a` declares and `err` refers back to the earlier declaration.
bool declares_here(const CmdChecker& cx, const RawRef& id_expr) {
  auto tok = go_lang::child_token(id_expr, GoTokenKind::Id);
  if (!tok) return false;
  auto ref = cx.resolution.decl_ref_of_node(*tok);
  const auto* var = ref ? ref->get_if<go_ty::RefTarget::Var>() : nullptr;
  // The declaration's id may be that of the identifier expression or of its token, hence the two
  // comparisons below.
  const auto* local = var ? std::get_if<go_ty::VarTarget::Local>(&var->target.v) : nullptr;
  // A declaring name has no other declaration to refer to.
  return !ref || (local && (local->id == id_expr.id() || local->id == tok->id()));
}

// A name is visible from the end of its declaring node to the end of its scope. With a scope at
// offset 30 of length 60 and a name at 40 of length 1, positions 41 to 89 qualify.
bool local_decl_visible_at(const RawRef& decl, const RawRef& at) {
  auto scope = local_scope_of(decl);
  if (!scope) return false;
  const std::uint32_t pos = at.offset();
  return pos >= scope->offset() && pos < scope->offset() + scope->len() &&
         pos >= decl.offset() + decl.len();
}

// Looks for a declaration of the same text that is visible at the read but not at the value. For
// `x := a; { a := 2; use(x) }` the inner `a` is one, since the moved `a` would bind to it. A
// declaration visible at both places changes nothing.
bool names_keep_meaning(const CmdChecker& cx, std::span<const RawRef> names, const RawRef& value,
                        const RawRef& at) {
  if (names.empty()) return true;
  auto fn = outermost_func(at);
  if (!fn) return true;
  std::vector<std::string> texts;
  // A name that is itself the declaration (a search from a declared name) does not shadow itself.
  std::set<core::NodeId> own;
  for (const RawRef& n : names) {
    texts.push_back(n.text_string());
    own.insert(n.id());
    if (auto p = n.parent()) own.insert(p->id());
  }
  // The outermost function is scanned, as a shadowing declaration may sit in any function literal
  // around the read.
  for (RawRef t : fn->descendants()) {
    if (!is_id_tok(t)) continue;
    if (std::find(texts.begin(), texts.end(), t.text().view()) == texts.end()) continue;
    auto d = declaring_node(cx, t);
    if (d && !own.contains(d->id()) && local_decl_visible_at(*d, at) &&
        !local_decl_visible_at(*d, value))
      return false;
  }
  return true;
}

// Climbs from the read to the construct that gives an untyped constant its type. Parentheses and
// unary operators pass the question on to their parent; contexts not listed answer false.
bool untyped_fits_at(CmdChecker& cx, const RawRef& use) {
  RawRef n = use;
  for (;;) {
    auto p = n.parent();
    if (!p) return false;
    if (is_node(*p, GoNodeKind::ParensExpr) || is_node(*p, GoNodeKind::UnaryMinusExpr) ||
        is_node(*p, GoNodeKind::UnaryPlusExpr) || is_node(*p, GoNodeKind::UnaryBitCompExpr) ||
        is_node(*p, GoNodeKind::UnaryNotExpr)) {
      n = *p;
      continue;
    }
    if (is_node(*p, GoNodeKind::ExprList)) {
      auto h = p->parent();
      if (!h) return false;
      // An argument takes the parameter's type. A conversion is refused: with `x := 300`,
      // `uint8(x)` compiles for the variable but not for the constant 300.
      if (is_node(*h, GoNodeKind::AppExpr)) return !is_conversion(cx, *h);
      if (go_lang::is_assign_lhs(n)) return false;
      return is_node(*h, GoNodeKind::ReturnStmt) || is_node(*h, GoNodeKind::AssignStmt) ||
             is_node(*h, GoNodeKind::VarSpec) || is_node(*h, GoNodeKind::SwitchCaseStmt);
    }
    if (is_node(*p, GoNodeKind::KeyedElement) || is_node(*p, GoNodeKind::CompLitValueExpr) ||
        is_node(*p, GoNodeKind::SendStmt))
      return true;
    if (auto bin = go_lang::BinExpr<RawRef>::cast_ref(*p)) {
      const auto op = bin->op();
      const bool first = go_lang::child<go_lang::Expr>(*p)->node() == n;
      // A shift count may be an untyped constant, so `n << x` is accepted, but on the left, as in
      // `x << n`, the constant would take its type from the surroundings.
      if (op == go_lang::BinOp::LShift || op == go_lang::BinOp::RShift) return !first;
      // The other operand must be typed: it converts the constant to its own type.
      for (std::optional<RawRef> c = p->first_child(); c; c = c->next_sibling()) {
        if (*c == n || !go_lang::Expr<RawRef>::can_cast(*c)) continue;
        auto t = ty_of(cx, *c);
        return t && go_ty::untyped_kind_of(cx.table, *t) == go_ty::kNoConst;
      }
      return false;
    }
    return false;
  }
}

// Climbs while the node is the operand of a selection, index or parentheses. For `x.f[2] = 1` it
// goes from `x` over `x.f` to `x.f[2]`, which is assigned, so the answer is true; in `a[x] = 1`
// the `x` is the index, not the operand, and the answer is false. Types are not consulted, so an
// element store through a slice counts as well.
bool is_storage_use(const RawRef& use) {
  RawRef n = use;
  for (;;) {
    auto p = n.parent();
    if (!p) return false;
    if (go_lang::is_assign_lhs(n) || is_node(*p, GoNodeKind::IncStmt) ||
        is_node(*p, GoNodeKind::DecStmt) || is_node(*p, GoNodeKind::AddrExpr))
      return true;
    // x.f, x[i] and (x) on the left still name x's storage (an array or struct value).
    const bool operand_of = (is_node(*p, GoNodeKind::SelExpr) || is_node(*p, GoNodeKind::IdxExpr) ||
                             is_node(*p, GoNodeKind::ParensExpr)) &&
                            go_lang::child<go_lang::Expr>(*p)->node() == n;
    if (!operand_of) return false;
    n = *p;
  }
}

// The tests run in order and the first reason wins. `d` must be the write of `value` to `v`, and
// `r` the read at `use`, both in `flow.p`; `facts` must come from the same value.
std::optional<std::string_view> move_hazard(CmdChecker& cx, const MoveFlow& flow,
                                            const ValueFacts& facts, const RawRef& value,
                                            df::InstrId d, df::VarId v, df::InstrId r,
                                            const RawRef& use, bool once) {
  const df::Program& p = flow.p;
  if (facts.effects) return "the value calls a function or receives from a channel";
  if (facts.opaque) return "the value holds a function literal or an unknown name";
  // The value must have the variable's type, and a constant must keep it at the read.
  auto vt = ty_of(cx, use);
  auto et = ty_of(cx, value);
  if (!vt || !et) return "the types are unknown";
  const std::uint8_t uk = go_ty::untyped_kind_of(cx.table, *et);
  // An untyped constant is compared by its default type: `x := 1` passes as int, while `var x
  // float64 = 1` is refused because 1 alone would become an int.
  std::optional<go_ty::TyId> plain = uk != go_ty::kNoConst
                                         ? go_ty::default_ty_of_kind(cx.table, uk)
                                         : std::optional(go_ty::strip_cnst(cx.table, *et));
  if (!plain || *plain != go_ty::strip_cnst(cx.table, *vt))
    return "the value has another type than the variable";
  if (uk != go_ty::kNoConst && !untyped_fits_at(cx, use))
    return "the constant would take another type at the read";
  // `&x` and `x.M()` with a pointer method take x's address: a new composite literal may take
  // its place only when nothing else reads the variable. Other uses of the storage stay.
  const bool comp_lit = is_node(strip_parens(value), GoNodeKind::CompLitExpr);
  const bool addr_use = use.parent() && is_node(*use.parent(), GoNodeKind::AddrExpr);
  const bool ptr_recv = Vars::is_ptr_method_receiver(cx, use);
  if (addr_use || ptr_recv) {
    if (!comp_lit || !once) return "the read uses the variable itself, not its value";
  } else if (is_storage_use(use)) {
    return "the read uses the variable itself, not its value";
  }
  // The variable must hold the write's value at the read: nothing may change it behind a pointer.
  if (flow.sharing.shared_before(r, v)) return "the variable's address is taken before the read";
  auto fn_value = enclosing_func(value);
  auto fn_use = enclosing_func(use);
  // An unknown enclosing function is treated like a different one, which applies the stricter
  // rules.
  const bool in_closure = !fn_value || !fn_use || !(fn_value->node == fn_use->node);
  if (in_closure) {
    // The literal may run at any later time, so path checks up to `r` prove nothing about the
    // variables or memory of the value.
    if (!facts.vars.empty() || facts.allocates || facts.indirect)
      return "the read is in a function literal that may run later";
    // The count includes the write at `d`. For `x := 1; f := func() { use(x) }; x = 2` it is 2,
    // and `f` may see either value.
    std::size_t writes = 0;
    for (const df::Instr& in : p.instrs()) writes += in.op == df::Op::Write && in.arg == v;
    if (writes > 1) return "the read is in a function literal that may run later";
  }
  for (df::VarId u : facts.vars)
    if (flow.sharing.shared_before(r, u))
      return "a variable of the value has its address taken or is captured";
  if (written_between(p, d, r, facts.vars))
    return "a variable of the value is written between the write and the read";
  // Asked only for values that read memory, since variables are already covered by the checks
  // above.
  if (facts.indirect && !memory_quiet_between(p, flow.sharing, cx, d, r, value, use))
    return "the value reads memory that may change before the read";
  // The variable itself joins the list: after `x := a; x.f = 1`, putting `a` in place of `x` would
  // lose the changed field.
  std::vector<df::VarId> changed_in_place = facts.vars;
  changed_in_place.push_back(v);
  if (storage_written_between(p, value.tree(), d, r, changed_in_place))
    return "the variable or a variable of the value is changed in place before the read";
  // Moved into a loop or to several reads, the expression would create separate objects where the
  // variable held one shared object.
  if (facts.allocates && (!once || repeats_without(p, r, d)))
    return "the value makes a new object each time it runs";
  if (!names_keep_meaning(cx, facts.names, value, use))
    return "a name of the value means something else at the read";
  return std::nullopt;
}

}  // namespace qelvish::go_code_cmds
