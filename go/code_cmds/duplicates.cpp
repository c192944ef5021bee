// analyze.duplicates: marks the copies of the value written to a variable.
// replace.one.duplicate / replace.all.duplicates: write the variable's name instead.
//
//   x := a + b               x := a + b
//   use(a + b)          =>   use(x)
//
// The search (duplicates.hpp) runs again on every execution; the link between an analysis and
// a later replacement is only the duplicate diagnostic's data (the identifier and the index).

#include "go/code_cmds/duplicates.hpp"

#include <memory>
#include <set>

#include "core/core/base/algo.hpp"
#include "go/code_cmd/args.hpp"
#include "go/code_cmd/common.hpp"
#include "go/code_cmds/args.hpp"
#include "go/code_cmds/inline_var.hpp"
#include "go/code_cmds/queries.hpp"
#include "go/code_cmds/stmt_rewrites.hpp"
#include "go/code_cmds/subtree_hash.hpp"
#include "go/lang/ast/node_kind.hpp"
#include "go/lang/factory/factory.hpp"

namespace qelvish::go_code_cmds {

using core::RawNode;
using core::RawRef;
using core::StNode;
using go_code_cmd::AnnotateLine;
using go_code_cmd::AnnotationKind;
using go_code_cmd::CmdAction;
using go_code_cmd::CmdCtx;
using go_code_cmd::CmdKind;
using go_code_cmd::CmdOutcome;
using go_code_cmd::CodeCmdResult;
using go_code_cmd::Diag;
using go_code_cmd::EditCopy;
using go_code_cmd::EditorBasedChange;
using namespace go_lang;

namespace {

using go_lang::is_node;

// Children that are not expressions, such as the commas between items, are skipped, and an absent
// list adds nothing, so callers can pass the result of a lookup unchecked.
void push_exprs(const std::optional<ExprList<RawRef>>& list, std::vector<RawRef>& out) {
  if (!list) return;
  for (std::optional<RawRef> c = list->node().first_child(); c; c = c->next_sibling())
    if (Expr<RawRef>::can_cast(*c)) out.push_back(*c);
}
void push_expr(const std::optional<Expr<RawRef>>& e, std::vector<RawRef>& out) {
  if (e) out.push_back(e->node());
}

// The expressions of a statement that the search looks into, in order.
std::vector<RawRef> top_level_exprs(const Stmt<RawRef>& s) {
  std::vector<RawRef> out;
  const RawRef n = s.node();
  // Bodies and init statements are not entered here: they hold statements, and the caller goes
  // through statements one by one. A kind without a case gives an empty list, which means nothing
  // in it is searched.
  switch (s.kind()) {
    case StmtVariant::ExprStmt:
    case StmtVariant::IncDecStmt:
    case StmtVariant::GoStmt:
    case StmtVariant::DeferStmt:
      push_expr(child<Expr>(n), out);
      break;
    case StmtVariant::SendStmt: {
      auto send = SendStmt<RawRef>::unchecked(n);
      push_expr(send.chan(), out);
      push_expr(send.value(), out);
      break;
    }
    // The left side is included because a copy may sit inside a target, as in `m[a+b] = 1`. A copy
    // that is the target itself is dropped later by is_assign_lhs.
    case StmtVariant::AssignStmt: {
      auto a = AssignStmt<RawRef>::unchecked(n);
      push_exprs(a.lhs(), out);
      push_exprs(a.rhs(), out);
      break;
    }
    case StmtVariant::RangeClauseStmt:
      push_expr(RangeClauseStmt<RawRef>::unchecked(n).range_expr(), out);
      break;
    case StmtVariant::ReturnStmt:
      push_exprs(child<ExprList>(n), out);
      break;
    case StmtVariant::IfStmt:
      push_expr(IfStmt<RawRef>::unchecked(n).cond(), out);
      break;
    case StmtVariant::ForStmt:
      push_expr(stmt_expr(ForStmt<RawRef>::unchecked(n)), out);
      break;
    // A tag adds an expression here just when it is an assignment, and then it is the first
    // expression of the right side.
    case StmtVariant::SwitchStmt: {
      auto tag = SwitchStmt<RawRef>::unchecked(n).header().tag;
      if (tag && tag->kind() == StmtVariant::AssignStmt)
        if (auto rhs = AssignStmt<RawRef>::unchecked(tag->node()).rhs())
          push_expr(child<Expr>(rhs->node()), out);
      break;
    }
    case StmtVariant::SwitchCaseStmt:
      push_exprs(child<ExprList>(n), out);
      break;
    case StmtVariant::VarDecl:
      for (std::optional<RawRef> c = n.first_child(); c; c = c->next_sibling())
        if (is_node(*c, GoNodeKind::VarSpec)) push_exprs(child<ExprList>(*c), out);
      break;
    default:
      break;
  }
  return out;
}

// The walk starts at the node itself, so a node counts as its own descendant.
bool is_descendant(const RawRef& n, const RawRef& of) {
  for (std::optional<RawRef> a = n; a; a = a->parent())
    if (*a == of) return true;
  return false;
}

// The first instruction made inside the node's subtree; none when the node made none.
std::optional<df::InstrId> first_instr_in(const df::Program& p, const RawRef& n) {
  // Gathers the ids of the whole subtree, then scans the program from the start, so the lowest
  // index wins. If `a + b` reads `a` in instruction 4 and `b` in instruction 5, the result is 4.
  std::set<core::NodeId> ids;
  for (RawRef c : n.descendants()) ids.insert(c.id());
  ids.insert(n.id());
  for (df::InstrId i = 0; i < p.size(); ++i)
    if (ids.contains(p.part_of(i))) return i;
  return std::nullopt;
}

// Why the variable may not stand where the duplicate is; none when it may.
std::optional<std::string> dup_refusal(CmdChecker& cx, const MoveFlow& flow,
                                       const ValueFacts& facts, const RawRef& value,
                                       const RawRef& decl, df::InstrId d, df::VarId v,
                                       const Stmt<RawRef>& stmt, const RawRef& dup) {
  // The checks run from facts about the value, which are the same for each duplicate, through
  // types to the flow between the write and the duplicate. The first one that fails gives the
  // reason, and its text ends up in the annotation the user sees, so it must read well after
  // "can't replace:".
  const df::Program& p = flow.p;
  if (facts.effects) return "the expression calls a function or receives from a channel";
  if (facts.opaque) return "the expression holds a function literal or an unknown name";
  if (facts.allocates) return "the expression makes a new object";
  // An untyped constant takes its type from its surroundings, while the variable has a fixed one.
  // After `x := 1` the variable is an int, so `var f float64 = 1` would stop compiling if it were
  // written with `x`.
  if (facts.untyped) return "the expression is an untyped constant";
  // The variable has the value's type unless its spec names another one.
  std::optional<go_ty::TyId> xt = expr_ty(cx, value);
  // In `var x any = a + b` the variable is `any` although the expression may be an int, so a spec
  // that names a type overrides the type of the value.
  if (auto spec = decl.parent() ? decl.parent()->parent() : std::nullopt;
      spec && spec->kind().is_composite(raw(GoNodeKind::VarSpec)) && child<Type>(*spec))
    xt = cx.decl_node_ty(decl);
  auto et = expr_ty(cx, dup);
  // A type that cannot be found counts as a difference, so doubt leads to a refusal rather than a
  // replacement.
  if (!xt || !et || go_ty::strip_cnst(cx.table, *xt) != go_ty::strip_cnst(cx.table, *et))
    return "the variable has another type";
  // The variable holds a copy. In `&s.f` the address of the field is wanted, and `&x` would point
  // to other storage.
  if (is_storage_use(dup) || cx.selects_ptr_method(dup)) return "the expression's storage is used";
  // Where the variable would be read: the first instruction of the duplicate, or of its
  // statement when it reads no tracked variable (a loop condition is evaluated apart from it).
  std::optional<df::InstrId> r = first_instr_in(p, dup);
  if (!r) {
    if (stmt.kind() == StmtVariant::ForStmt) return "the expression is a loop condition";
    r = p.part_start(stmt.node().id());
  }
  if (!r) return "the expression is not in the function's flow";
  // Exactly one write may arrive, and it must be this one. After `x := a + b; if c { x = 0 }` two
  // writes reach a later `a + b`, so it is refused.
  const std::vector<df::InstrId> defs = flow.reach.defs_before(*r, v);
  if (defs.size() != 1 || defs.front() != d || entry_reaches(p, v, *r))
    return "the variable may hold another value there";
  // Once the address is out, a write through a pointer could change the variable without counting
  // as a write to it, and the reaching writes checked above would prove nothing.
  if (flow.sharing.shared_before(*r, v)) return "the variable's address is taken";
  // Both nodes must have the same innermost function. A literal can run long after the place where
  // it is written, when the variable may already hold something else.
  auto fn_decl = enclosing_func(decl);
  auto fn_dup = enclosing_func(dup);
  if (!fn_decl || !fn_dup || !(fn_decl->node == fn_dup->node))
    return "the expression is in a function literal that may run later";
  // The operands need the same care as the variable: after `p := &a`, a store through `p` changes
  // what `a + b` gives without naming `a`.
  for (df::VarId u : facts.vars)
    if (flow.sharing.shared_before(*r, u))
      return "a variable of the expression has its address taken or is captured";
  // The variable may still hold its value while the expression no longer does: in `x := a + b; a =
  // 1; use(a + b)` the last sum is a new one, and `x` has the old one.
  if (written_between(p, d, *r, facts.vars))
    return "a variable of the expression is written in between";
  // Unchanged variables are not enough when the expression reads through them, since the memory
  // they lead to can change while they stay the same.
  if (facts.indirect && !memory_quiet_between(p, flow.sharing, cx, d, *r, value, dup))
    return "the expression reads memory that may change";
  // Changes to a part, such as `x.f = 1` or `arr[0] = 1`, are looked for separately from whole
  // writes. The variable itself joins the list because its copy must be intact too.
  std::vector<df::VarId> changed_in_place = facts.vars;
  changed_in_place.push_back(v);
  if (storage_written_between(p, value.tree(), d, *r, changed_in_place))
    return "the variable or a variable of the expression is changed in place in between";
  // Equal text is not equal meaning: an inner `a := 2` makes a later `a + b` refer to another `a`.
  if (!names_keep_meaning(cx, facts.names, value, dup))
    return "a name of the expression means something else there";
  return std::nullopt;
}

}  // namespace

// Finds the write that stores the value, collects the statements this write can reach, and
// compares the hash of each subtree in their expressions with that of the value. Matches are
// confirmed node by node, kept if the name is visible there, and given a refusal where the
// variable may not replace them. Bad input throws, while a missing value or an empty result comes
// back as an error in the returned struct.
ExprDups find_expr_duplicates(const CmdCtx& ctx, const RawNode& ident) {
  if (!ident.is_token_of(raw(GoTokenKind::Id)))
    go_code_cmd::throw_invalid("duplicates: the node is no identifier");
  auto site = decl_site_of_id(RawRef(ident));
  if (!site || is_const_site(*site))
    go_code_cmd::throw_invalid("duplicates: the identifier receives no value");
  auto cx = checker_around(ctx, ident);
  if (!cx) go_code_cmd::throw_failed();
  ExprDups out;
  auto value_expr = decl_site_value(*site, *cx);
  if (!value_expr) {
    out.error = ExprDupError::NoExpr;
    return out;
  }
  const RawRef value = value_expr->node();
  // Set before the NoDups returns below, because analyze.duplicates reads the value's offset in
  // that case without checking that it is there.
  out.value = value.to_owned();
  auto fn = enclosing_func(RawRef(ident));
  if (!fn) go_code_cmd::throw_invalid("duplicates: the identifier lies outside any function");
  auto prog = build_func_df(*cx, fn->node);
  if (!prog) go_code_cmd::throw_failed();
  const df::Program& p = *prog;
  const RawRef decl = site->name_node();
  std::optional<df::InstrId> d;
  // The write is recognised by its part being the name node of the declaration; the scan stops at
  // the first such instruction.
  for (df::InstrId i = 0; i < p.size() && !d; ++i)
    if (p.part_of(i) == decl.id()) d = i;
  // A variable the function does not track (of an enclosing function, or of the package) has no
  // write in the program: nothing is searched.
  if (!d || p.instr(*d).op != df::Op::Write) {
    out.error = ExprDupError::NoDups;
    return out;
  }
  const df::VarId v = p.instr(*d).arg;
  const df::ReachingDefs reach(p);
  const df::SharedVars sharing(p);
  const MoveFlow flow{p, reach, sharing};

  // The statements whose first instruction this write may reach, in program order.
  std::vector<Stmt<RawRef>> reached;
  std::set<core::NodeId> seen;
  const core::RawTree& tree = value.tree();
  for (df::InstrId i = 0; i < p.size(); ++i) {
    if (!reach.reaches(*d, i)) continue;
    const core::NodeId part = p.part_of(i);
    // The part must be tested before a RawRef is built from it, since an instruction may carry a
    // null id or one outside this tree.
    if (part.is_null() || part.raw >= tree.node_count()) continue;
    const RawRef n(tree, part);
    auto s = Stmt<RawRef>::cast_ref(n);
    // A statement enters the list through its first instruction and just once. In a loop the write
    // can reach the start of its own statement again, which is why the value itself has to be
    // filtered out below.
    if (!s || p.part_start(part) != std::optional(i) || !seen.insert(part).second) continue;
    reached.push_back(*s);
  }

  std::vector<SubtreeHash> hashes;
  const std::uint64_t target = subtree_hashes(value, hashes);
  // Only a declared variable is visible under its name; an assignment to a variable declared
  // elsewhere names no declaration here.
  const auto* assign = std::get_if<DeclSite<RawRef>::Assign>(&site->v);
  const bool declares = !assign || assign->is_decl;
  const RawRef name_tok = RawRef(ident);
  const ValueFacts facts = value_facts(*cx, p, value);
  for (const Stmt<RawRef>& s : reached) {
    std::vector<RawRef> candidates;
    for (const RawRef& x : top_level_exprs(s)) {
      hashes.clear();
      subtree_hashes(x, hashes);
      // The hashes cover nested subtrees as well, so `a + b` is found inside `use((a + b) * 2)`. A
      // hash match is just a quick filter; subtrees_equal decides. Assignment targets are left out
      // because after `x := p.f`, turning `p.f = 1` into `x = 1` would write to another place.
      for (const SubtreeHash& h : hashes) {
        if (h.hash != target) continue;
        const RawRef n(tree, h.node);
        if (n == value || is_descendant(n, value)) continue;
        if (!Expr<RawRef>::can_cast(n) || is_assign_lhs(n) || !subtrees_equal(n, value)) continue;
        candidates.push_back(n);
      }
    }
    if (candidates.empty() || !declares) continue;
    const RawRef names[] = {name_tok};
    // Where the name is out of scope or means another declaration, the copies are left out
    // altogether instead of being listed with a refusal.
    if (!local_decl_visible_at(decl, s.node()) || !names_keep_meaning(*cx, names, decl, s.node()))
      continue;
    // Refused duplicates stay in the list, so they count in the indexes that diagnostics carry.
    for (const RawRef& c : candidates)
      out.dups.push_back({c.to_owned(), dup_refusal(*cx, flow, facts, value, decl, *d, v, s, c)});
  }
  if (out.dups.empty()) {
    out.error = ExprDupError::NoDups;
    return out;
  }
  // Program order can differ from text order: the post statement of a `for` stands before the body
  // but runs after it. Sorting by offset gives the indexes their stable meaning.
  std::stable_sort(out.dups.begin(), out.dups.end(), [](const ExprDup& a, const ExprDup& b) {
    return a.node.offset() < b.node.offset();
  });
  return out;
}

namespace {

const std::string_view kDupId = go_checker::kDuplicateId;

// A duplicate's annotation, and its diagnostic when it can be replaced.
void mark_dup(std::uint32_t start, std::uint32_t len, const ExprDup& dup, std::uint32_t idt,
              std::uint64_t idx, std::vector<EditorBasedChange>& out) {
  // A refused duplicate gets a warning without a diagnostic. Both replace commands start from that
  // diagnostic, so neither is offered on it.
  if (dup.refusal) {
    out.push_back(AnnotateLine{"Duplicate (can't replace: " + *dup.refusal + ")", start,
                               AnnotationKind::Warn});
    return;
  }
  out.push_back(AnnotateLine{"Duplicate", start, AnnotationKind::Info});
  out.push_back(go_code_cmd::AddDiagnostic{Diag::duplicate(start, len, {idt, idx})});
}

// Reports through annotations and diagnostics and leaves the text as it is. The action carries
// just the id of the identifier; the search runs on execution, so the action can be offered where
// there turns out to be nothing to find.
class AnalyzeDuplicates final : public go_code_cmd::RawCodeCmd {
 public:
  std::string_view id() const override { return "analyze.duplicates"; }
  bool needs_types() const override { return true; }
  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    for (const RawNode& tok : go_code_cmd::tokens_at_start(ctx)) {
      // These tests mirror the conditions under which find_expr_duplicates throws, so the action
      // is not offered on a token that it would reject.
      if (!tok.is_token_of(raw(GoTokenKind::Id)) || !enclosing_func(tok)) continue;
      auto site = decl_site_of_id(tok);
      if (!site || is_const_site(*site)) continue;
      offer(out, {"Analyze duplicates...", CmdKind::RefactorRewrite,
                  go_code_cmd::encode_node_id(tok.id())});
    }
  }
  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    const core::NodeId idt = go_code_cmd::decode_node_id(args);
    const RawNode ident = go_code_cmd::cmd_node(ctx.file, idt);
    const ExprDups found = find_expr_duplicates(ctx, ident);
    if (found.error == ExprDupError::NoExpr) {
      auto site = decl_site_of_id(ident);
      const std::uint32_t at = site ? site->name_node().offset() : ident.offset();
      return without_edits(
          ctx, {AnnotateLine{"No expression. Can't find duplicates", at, AnnotationKind::Error}});
    }
    if (found.error == ExprDupError::NoDups)
      return without_edits(
          ctx, {AnnotateLine{"No Duplicates Found", found.value->offset(), AnnotationKind::Info}});
    std::vector<EditorBasedChange> changes;
    // The index passed on is the position in the full list, refused entries included, because the
    // replace commands look it up in that same list.
    for (std::size_t i = 0; i < found.dups.size(); ++i) {
      const RawNode& n = found.dups[i].node;
      mark_dup(n.offset(), n.len(), found.dups[i], idt.raw, i, changes);
    }
    changes.push_back(go_code_cmd::caret_at(found.dups.front().node.offset()));
    return without_edits(ctx, std::move(changes));
  }
};

// The data of the shortest duplicate diagnostic at the range.
std::optional<DuplicateData> dup_data_at(std::span<const Diag> diags) {
  const Diag* d = go_code_cmd::shortest_diag(diags, kDupId);
  if (!d) return std::nullopt;
  auto data = d->duplicate_data();
  if (!data) return std::nullopt;
  return DuplicateData{core::NodeId{data->idt}, data->idx};
}

// As search_for returns it, the list is not empty and data.idx lies inside it, so the commands
// index without checking.
struct Found {
  DuplicateData data;
  ExprDups dups;
};
Found search_for(const CmdCtx& ctx, const nlohmann::json& args) {
  const DuplicateData data = decode_arg<DuplicateData>(args);
  const RawNode ident = go_code_cmd::cmd_node(ctx.file, data.idt);
  ExprDups dups = find_expr_duplicates(ctx, ident);
  // The index comes from an earlier run. If the text has changed so that nothing is found or the
  // list is too short, the command fails here instead of reading past the end.
  if (dups.error || data.idx >= dups.dups.size()) go_code_cmd::throw_failed();
  return {data, std::move(dups)};
}

// The variable's name as the declaration writes it, as a new expression of the copy.
Expr<StNode> name_expr(const EditCopy& copy, const RawNode& ident) {
  // The expression is made in the model of the copy, so that it can be inserted into the copy's
  // tree.
  auto e = factory::mk_expr(copy.root().model(), ident.text().view());
  if (!e) go_code_cmd::throw_invalid("duplicates: the name does not parse as an expression");
  return *e;
}

// Repeats the search, swaps one duplicate for the name and then marks the remaining ones again, so
// that the user can go on from one to the next.
class ReplaceOneDuplicate final : public go_code_cmd::RawCodeCmd {
 public:
  std::string_view id() const override { return "replace.one.duplicate"; }
  bool needs_types() const override { return true; }
  void actions(const CmdCtx&, std::span<const Diag> diags, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    if (auto d = dup_data_at(diags))
      offer(out, {"Replace duplicate", CmdKind::RefactorRewrite, encode_arg(*d)});
  }
  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    Found f = search_for(ctx, args);
    const std::size_t idx = f.data.idx;
    const ExprDup& target = f.dups.dups[idx];
    if (target.refusal)
      return without_edits(ctx, {AnnotateLine{"Can't replace: " + *target.refusal,
                                              target.node.offset(), AnnotationKind::Error}});
    EditCopy copy(ctx);
    const StNode dup = copy.node(target.node.id());
    const Expr<StNode> name = name_expr(copy, go_code_cmd::cmd_node(ctx.file, f.data.idt));
    // The old node marks the place, so the name goes in before the old node is detached.
    dup.insert_before(name.node());
    dup.detach();
    // The line may be shorter now: its trailing comment follows its neighbours' column.
    copy.reprint({name.node()});
    std::vector<EditorBasedChange> changes;
    std::vector<ExprDup>& rest = f.dups.dups;
    if (rest.size() > 1) {
      // The caret moves to the next duplicate, or to the previous one after the last: of three,
      // index 1 leads to 2 and index 2 leads to 1. The id is read before the erase, which shifts
      // the positions; `target` refers into the same vector and must not be used after it.
      const std::size_t neighbour = idx + 1 < rest.size() ? idx + 1 : idx - 1;
      const core::NodeId next_id = rest[neighbour].node.id();
      rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(idx));
      // The rest is numbered anew, as a search on the new text would count it: with duplicate 1 of
      // three gone, the old 2 becomes 1. The refusals are those of the search before the edit.
      // Offsets are taken from the reprinted copy.
      for (std::size_t j = 0; j < rest.size(); ++j) {
        const StNode n = copy.node(rest[j].node.id());
        mark_dup(copy.offset_of(n), n.len(), rest[j], f.data.idt.raw, j, changes);
      }
      changes.push_back(go_code_cmd::caret_at(copy.offset_of(copy.node(next_id))));
    } else {
      changes.push_back(
          go_code_cmd::SetSelection{{copy.offset_of(name.node()), name.node().len()}});
    }
    return copy.finish(std::move(changes));
  }
};

// Replaces the duplicates without a refusal in one edit and passes over the others; it reports an
// error just when not one could be replaced.
class ReplaceAllDuplicates final : public go_code_cmd::RawCodeCmd {
 public:
  std::string_view id() const override { return "replace.all.duplicates"; }
  bool needs_types() const override { return true; }
  void actions(const CmdCtx&, std::span<const Diag> diags, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    if (auto d = dup_data_at(diags))
      offer(out, {"Replace all duplicates", CmdKind::RefactorRewrite, encode_arg(*d)});
  }
  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    Found f = search_for(ctx, args);
    EditCopy copy(ctx);
    const RawNode ident = go_code_cmd::cmd_node(ctx.file, f.data.idt);
    const Expr<StNode> proto = name_expr(copy, ident);
    std::optional<StNode> selected;
    std::vector<EditorBasedChange> changes;
    std::vector<StNode> placed;
    for (std::size_t k = 0; k < f.dups.dups.size(); ++k) {
      const ExprDup& dup = f.dups.dups[k];
      if (dup.refusal) continue;
      const StNode n = copy.node(dup.node.id());
      // A node can stand in one place of a tree, so each duplicate gets its own clone and the
      // prototype stays unplaced. Duplicates are equal trees and cannot contain one another, so
      // detaching one does not take another with it.
      const StNode name = proto.node().clone_subtree();
      n.insert_before(name);
      n.detach();
      placed.push_back(name);
      // The duplicate the user chose wins, with the first replaced one as fallback. For index 2 of
      // four, the name at 0 is selected first, 2 takes over and 3 leaves it; if 2 is refused, 0
      // stays.
      if (k == f.data.idx || !selected) selected = name;
    }
    // Nothing selected means that each duplicate was refused, so the first one has a reason to
    // show. The copy is dropped without edits.
    if (!selected) {
      const ExprDup& first = f.dups.dups.front();
      return without_edits(ctx, {AnnotateLine{"Can't replace: " + *first.refusal,
                                              first.node.offset(), AnnotationKind::Error}});
    }
    // One reprint after all the replacements; the offset of the selection is valid only for the
    // text that this leaves.
    copy.reprint(placed);
    changes.push_back(go_code_cmd::SetSelection{{copy.offset_of(*selected), selected->len()}});
    return copy.finish(std::move(changes));
  }
};

}  // namespace

// The command classes are local to this file, so these three functions are how other code gets
// hold of them.
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_analyze_duplicates() {
  return std::make_shared<AnalyzeDuplicates>();
}
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_replace_one_duplicate() {
  return std::make_shared<ReplaceOneDuplicate>();
}
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_replace_all_duplicates() {
  return std::make_shared<ReplaceAllDuplicates>();
}

}  // namespace qelvish::go_code_cmds
