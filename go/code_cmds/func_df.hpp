#pragma once
// Function data flow and type context for the code commands.
//
// enclosing_func finds the function (declaration or literal) around a node; build_func_df builds
// the data-flow program of that function with the lowering of go/code_analysis_df over the
// document's shared tree, in the type-check context of the command (CmdChecker) in which the
// function's top-level declaration has been checked. Variables are registered receiver first,
// then parameters, named results and the locals of the body, in source order.

#include <optional>
#include <utility>
#include <vector>

#include "go/code_analysis_df/go/build_fns.hpp"
#include "go/code_cmd/raw_cmd.hpp"
#include "go/lang/ast/ast.hpp"

namespace qelvish::go_code_cmds {

using go_code_cmd::CmdChecker;

enum class FuncLikeKind : std::uint8_t { FnDecl = 0, FnLit = 1 };

// A function declaration (FnDecl) or a function literal (FnLitExpr).
template <typename N>
struct FuncLike {
  FuncLikeKind kind;
  N node;
};

// The nearest of the node itself and its ancestors that is a FnDecl or a FnLitExpr.
template <typename N>
std::optional<FuncLike<N>> enclosing_func(const N& n) {
  for (std::optional<N> a = n; a; a = a->parent()) {
    const core::NodeKind k = a->kind();
    if (k.is_composite(go_lang::raw(go_lang::GoNodeKind::FnDecl)))
      return FuncLike<N>{FuncLikeKind::FnDecl, *a};
    if (k.is_composite(go_lang::raw(go_lang::GoNodeKind::FnLitExpr)))
      return FuncLike<N>{FuncLikeKind::FnLit, *a};
  }
  return std::nullopt;
}

// The data-flow program of the function; none for a function without a body. The function's
// top-level declaration must have been checked in `cx` (check_decl_on_demand).
std::optional<df::Program> build_func_df(const CmdChecker& cx, const core::RawRef& fn);
inline std::optional<df::Program> build_func_df(const CmdChecker& cx,
                                                const FuncLike<core::RawRef>& fn) {
  return build_func_df(cx, fn.node);
}

// The variables of a function signature: (parameters followed by named results, named results
// alone). A single result type written without parentheses declares no result variable.
std::pair<std::vector<df::VarKey>, std::vector<df::VarKey>> fn_sig_vars(const core::RawRef& sign);
// Appends the names each ParamSpec of a ParamList declares (blank names left out).
void param_list_vars(const core::RawRef& list, std::vector<df::VarKey>& out);

}  // namespace qelvish::go_code_cmds
