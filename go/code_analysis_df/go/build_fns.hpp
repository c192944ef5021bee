#pragma once
// The lowering of a Go function body into a data-flow program (core/builder.hpp).
//
// Only two things are modelled: control flow between statements (Nop, Jmp, CondJmp, Ret) and
// accesses to the tracked variables (go/vars.hpp). A CondJmp is a branch either way, whatever the
// condition; a call, `panic` included, is an ordinary expression. Every statement is lowered as a
// part of its own and emits at least one instruction whose part is the statement itself, so the
// unreachable-code report can name it; the structural jumps and positions the lowering adds
// (the jump past an else branch, past a case body, a loop's back jump and its "loop_post"
// position, the implicit end of the function) are synthetic and stand for no statement.
//
// Loops: each iteration runs the exit test, then the range clause (its operand read, its
// variables written), the body, the "loop_post" position that `continue` jumps to, and the post
// statement, then jumps back to the test. A loop without a condition has no exit edge. Switch:
// a dispatch of CondJmps to every case header, then a jump to `default` or past the switch; case
// expressions are read in their headers; each case header is entered by a synthetic exit jump
// unless the clause before it ends in `fallthrough`. Select: every channel operand and sent value
// is read once before the dispatch; without `default` the dispatch loops on itself.
//
// A template over the type-check context TC (go_ty::TyChecker over either layer), one explicit
// instantiation per client. Broken invariants of the lowering (a statement lowered twice, a
// statement that emitted nothing) are fatal; nothing in the Go source is.

#include <optional>
#include <string_view>
#include <vector>

#include "go/code_analysis_df/go/vars.hpp"

namespace qelvish::df {

template <typename TC>
struct FnLowering {
  using Ref = typename TC::Ref;

  // Lowers a whole function: registers `vars`, lowers each statement of `body` under the
  // function's part, then reads the named results and returns (synthetic).
  static void build_fn_program(Builder& b, const TC& tc, core::NodeId fn,
                               const std::vector<VarKey>& vars,
                               const std::vector<VarKey>& named_results, const Ref& body);
  // Emits a Read or Share per tracked-variable reference of the expression (none when absent).
  static void emit_reads(Builder& b, const TC& tc, const std::optional<Ref>& expr);
  // Emits the Write of the tracked variable an assignment target names, if any.
  static void emit_write(Builder& b, const TC& tc, const Ref& target);

  // The program of a function declaration or literal, variables gathered in registration order
  // (receiver, parameters, named results, body locals); none without a body block.
  static std::optional<Program> build_func_df(const TC& tc, const Ref& fn);
};

extern template struct FnLowering<go_ty::TyChecker<core::SharedLayer, go_ty::StubBuildClient>>;
extern template struct FnLowering<go_ty::TyChecker<core::StLayer, go_ty::SourceModClient>>;

}  // namespace qelvish::df
