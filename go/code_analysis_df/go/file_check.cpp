/*
 * Turns the data-flow results of each function into findings. A declaration is type-checked first,
 * because the lowering works from the types and name resolution that this records. The
 * declaration's own body and each function literal below it then become separate programs, handed
 * to one reporter per flag. Both reporters walk the instructions by index, map an instruction back
 * to its syntax node through its part id, and append to the same vector, so the order of calls
 * fixes the order of findings.
 */
#include "go/code_analysis_df/go/file_check.hpp"

#include <absl/container/flat_hash_set.h>

#include "go/code_analysis_df/core/liveness.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::df {

namespace {

using core::RawRef;
using go_lang::GoNodeKind;
using go_ty::syn::is;
using Lowering = FnLowering<FileTyChecker>;

enum class WriteSite : std::uint8_t { None, VarSpecInit, AssignLhs, TypeSwitchCase };

// Decides from the chain of parents what a written name is. In `var a, b = f()` the token `a`
// gives VarSpecInit; in `var a int` the spec has no ExprList, so a write there gives None.
WriteSite classify(const RawRef& n) {
  if (is(n, GoNodeKind::SwitchCaseStmt)) return WriteSite::TypeSwitchCase;
  if (n.kind().is_token_of(go_lang::raw(go_lang::GoTokenKind::Id))) {
    auto list = n.parent();
    if (!list || !is(*list, GoNodeKind::IdList)) return WriteSite::None;
    auto spec = list->parent();
    if (!spec || !is(*spec, GoNodeKind::VarSpec) || !go_ty::syn::child(*spec, GoNodeKind::ExprList))
      return WriteSite::None;
    auto decl = spec->parent();
    return decl && is(*decl, GoNodeKind::VarDecl) ? WriteSite::VarSpecInit : WriteSite::None;
  }
  if (is(n, GoNodeKind::IdExpr)) {
    auto list = n.parent();
    if (!list || !is(*list, GoNodeKind::ExprList)) return WriteSite::None;
    auto stmt = list->parent();
    if (!stmt || !is(*stmt, GoNodeKind::AssignStmt)) return WriteSite::None;
    // Names on the right also sit in an ExprList, so the list is compared with the left one: in `x
    // = y` only `x` passes.
    auto lhs = go_ty::syn::assign_side(*stmt, false);
    return lhs && *lhs == *list ? WriteSite::AssignLhs : WriteSite::None;
  }
  return WriteSite::None;
}

void report_unreachable(const Program& p, const RawRef& any, std::vector<DfFinding>& out) {
  const auto reach = run_reachability(p);
  absl::flat_hash_set<core::NodeId> seen;
  for (InstrId i = 0; i < p.size(); ++i) {
    if (reach.outputs[i] || p.is_synthetic(i)) continue;
    const core::NodeId part = p.part_of(i);
    // Several instructions can belong to one statement; the first unreachable one reports it.
    if (seen.contains(part)) continue;
    auto n = go_ty::syn::live_node(any, part);
    if (!n) core::fatal("df: the part node of an instruction is not in the tree");
    if (!go_lang::Stmt<RawRef>::can_cast(*n)) continue;
    seen.insert(part);
    out.push_back({DfFinding::Kind::UnreachableStmt, part, n->range(), false});
  }
}

void report_unused_writes(const Program& p, const FileTyChecker& cx, const RawRef& any,
                          std::vector<DfFinding>& out) {
  const SharingResult sharing = run_sharing(p);
  const auto live = run_liveness({sharing, p});
  for (InstrId i = 0; i < p.size(); ++i) {
    const Instr& in = p.instr(i);
    if (in.op != Op::Write) continue;
    // Liveness runs backwards, so its input at i is the state just after the write. Sharing must
    // be clear as well: after `p := &x; x = 1` the value can still be read through p.
    if (live.inputs[i].test(in.arg) || sharing.outputs[i].test(in.arg)) continue;
    auto n = go_ty::syn::live_node(any, p.part_of(i));
    if (!n) core::fatal("df: the part node of an instruction is not in the tree");
    const WriteSite site = classify(*n);
    if (site == WriteSite::None || site == WriteSite::TypeSwitchCase) continue;
    if (is_ignored_name(std::string_view(n->text()))) continue;
    bool is_decl = true;
    if (site == WriteSite::AssignLhs) {
      // Both parents exist here, since classify found them before it returned AssignLhs.
      auto stmt = n->parent()->parent();
      auto tok = go_ty::syn::id_token(*n);
      // A `:=` may reuse a name: in `a, b := f()` with `a` already declared in that scope, `a`
      // resolves to the earlier variable and gives false, while `b` gives true.
      is_decl =
          go_ty::syn::is_short_decl_op(*stmt) && tok && !cx.resolution.interned_ref_of_node(*tok);
    }
    out.push_back({DfFinding::Kind::UnusedWrite, n->id(), n->range(), is_decl});
  }
}

}  // namespace

bool is_ignored_name(std::string_view name) {
  return name == "err" || name == "ctx" || (!name.empty() && name.front() == '_');
}

void check_fn_data_flow(const DfFlags& flags, const FileTyChecker& cx, const RawRef& fn,
                        std::vector<DfFinding>& out) {
  std::optional<Program> p = Lowering::build_func_df(cx, fn);
  if (!p) return;
  if (flags.unreachable_stmts) report_unreachable(*p, fn, out);
  if (flags.unused_writes) report_unused_writes(*p, cx, fn, out);
}

void check_decl_data_flow(const DfFlags& flags, FileTyChecker& cx, const RawRef& top,
                          std::vector<DfFinding>& out) {
  if (!go_lang::Decl<RawRef>::can_cast(top)) return;
  cx.check_decl_on_demand(top);
  if (is(top, GoNodeKind::FnDecl) && go_ty::syn::child(top, GoNodeKind::BlockStmt))
    check_fn_data_flow(flags, cx, top, out);
  // A literal nested in another literal is met by this walk too, and gets a program of its own.
  core::Descendants<RawRef> walk(top);
  while (auto n = walk.next())
    if (is(*n, GoNodeKind::FnLitExpr) && go_ty::syn::child(*n, GoNodeKind::BlockStmt))
      check_fn_data_flow(flags, cx, *n, out);
}

std::vector<DfFinding> check_file_data_flow(const DfFlags& flags, FileTyChecker& cx,
                                            const RawRef& root) {
  std::vector<DfFinding> out;
  for (std::optional<RawRef> d = root.first_child(); d; d = d->next_sibling())
    check_decl_data_flow(flags, cx, *d, out);
  return out;
}

}  // namespace qelvish::df
