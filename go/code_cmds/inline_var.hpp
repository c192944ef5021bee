#pragma once
// Moving a value expression: whether the expression written to a local variable may be evaluated
// at a read of that variable instead (inlining), or whether the variable may be read where a copy
// of the expression stands (duplicate replacement). Both moves keep a program's meaning only when
// the expression reads the same storage, names the same declarations and evaluates to the same
// value at the new place, and when evaluating it once more or once less changes nothing.
//
// The facts come from the function's data-flow program (go/code_analysis_df) and the type check
// of its top-level declaration. The rules are deliberately conservative:
// - no calls (conversions to non-slice types aside) and no channel receives in the value;
// - the value holds no function literal; when it reads storage other than the function's tracked
//   variables (a package variable, a dereference, an index into a slice or map, a selection
//   through a pointer, a slice expression, a variable the program does not track), nothing
//   between the write and the read may write memory (memory_quiet_between);
// - none of its variables is written on a path between the write and the read, and none has its
//   address taken or is captured by a closure before the read;
// - a value that makes a new slice, map or pointer is evaluated exactly once at the new place;
// - an untyped constant only lands where it takes the variable's own type.

#include <optional>
#include <string_view>
#include <vector>

#include "go/code_analysis_df/core/flow_facts.hpp"
#include "go/code_cmds/func_df.hpp"
#include "go/code_cmds/written.hpp"
#include "go/ty/table/ids.hpp"

namespace qelvish::go_code_cmds {

// A result that changes no text: the editor changes alone (the refusals' annotations).
go_code_cmd::CodeCmdResult without_edits(const go_code_cmd::CmdCtx& ctx,
                                         std::vector<go_code_cmd::EditorBasedChange> changes);

// Whether the site names a constant (`const` specs share the form of `var` specs).
template <typename N>
bool is_const_site(const DeclSite<N>& site) {
  const auto* v = std::get_if<typename DeclSite<N>::Var>(&site.v);
  return v && v->decl.is_const();
}

// The type the check records for an expression, computed when it was not; none when unknown.
std::optional<go_ty::TyId> expr_ty(CmdChecker& cx, const core::RawRef& e);

// What evaluating a value expression involves.
struct ValueFacts {
  bool effects = false;             // a call or a channel receive
  bool opaque = false;              // a function literal or an unresolved name: nothing is known
  bool indirect = false;            // reads storage other than tracked variables' own
  bool allocates = false;           // makes a new slice, map or pointer
  bool untyped = false;             // its type is untyped (a constant, a comparison)
  std::vector<df::VarId> vars;      // tracked variables it reads
  std::vector<core::RawRef> names;  // Id tokens naming declarations (not fields or methods)
};
ValueFacts value_facts(CmdChecker& cx, const df::Program& p, const core::RawRef& value);

// Whether some path from the write `d` to the read `r` that does not pass `d` again holds a
// Write or Share of one of `vars` (other than at `d` and `r`).
bool written_between(const df::Program& p, df::InstrId d, df::InstrId r,
                     std::span<const df::VarId> vars);
// Whether nothing between the write `d` and the read `r` (of `use`) may write memory other than
// unshared tracked variables: no call, receive, send or goroutine, no assignment or increment
// of anything but such a variable, on any path from d to r, in the rest of the write's
// statement, or in the read's statement before the read (a call around the read runs after it).
bool memory_quiet_between(const df::Program& p, const df::SharedVars& sharing, CmdChecker& cx,
                          df::InstrId d, df::InstrId r, const core::RawRef& value,
                          const core::RawRef& use);
// Whether the read `r` of `v` can be reached from the function's entry without a Write of `v`:
// the value the variable starts with (a parameter's argument, a zero value) may reach it too.
bool entry_reaches(const df::Program& p, df::VarId v, df::InstrId r);
// Whether some path from the write `d` to the read `r` that does not pass `d` again changes part
// of one of `vars` in place (`x.f = 1`, `x[i]++`, `&x.f`), which the program records as a read.
bool storage_written_between(const df::Program& p, const core::RawTree& tree, df::InstrId d,
                             df::InstrId r, std::span<const df::VarId> vars);
// Whether `r` lies on a cycle that does not pass `d`: it may run several times per write.
bool repeats_without(const df::Program& p, df::InstrId r, df::InstrId d);
// Whether another Read or Share of `v` than the read `r` of `use` may see the write `d`.
bool read_elsewhere(const df::Program& p, df::InstrId d, df::VarId v, df::InstrId r,
                    const core::RawRef& use);

// Whether every name of the value, written at `at`, names what it names where the value stands
// (no local declaration of the same name in between shadows it).
bool names_keep_meaning(const CmdChecker& cx, std::span<const core::RawRef> names,
                        const core::RawRef& value, const core::RawRef& at);
// Whether an IdExpr on the left of an assignment declares its name there (`:=` with a new
// name) rather than naming a variable declared before.
bool declares_here(const CmdChecker& cx, const core::RawRef& id_expr);
// Whether a local declaration (its declaring node: a name token, or the IdExpr of `:=`) is in
// scope at `at`.
bool local_decl_visible_at(const core::RawRef& decl, const core::RawRef& at);

// Whether an untyped value may replace the read `use` of a variable of the value's default type:
// the place converts it to that type implicitly.
bool untyped_fits_at(CmdChecker& cx, const core::RawRef& use);

// Whether the read is the root of an assignment target, an increment, or the operand of `&`
// (its variable's storage, not its value, is meant).
bool is_storage_use(const core::RawRef& use);

// The facts one move needs: the program of the function around the write, its reaching
// definitions and sharing.
struct MoveFlow {
  const df::Program& p;
  const df::ReachingDefs& reach;
  const df::SharedVars& sharing;
};

// Why the value, written by `d` to the variable `v`, may not be evaluated at the read `r`
// (`use`, an IdExpr); none when it may. `once` is true when the value will be evaluated at `use`
// only (the write and every other read go); `fn_of_decl` is the function around the write.
std::optional<std::string_view> move_hazard(CmdChecker& cx, const MoveFlow& flow,
                                            const ValueFacts& facts, const core::RawRef& value,
                                            df::InstrId d, df::VarId v, df::InstrId r,
                                            const core::RawRef& use, bool once);

}  // namespace qelvish::go_code_cmds
