#pragma once
// The function (declaration or literal) around a node, on either tree layer. Kept apart from the
// data-flow builder (func_df.hpp) so that commands that only look for the enclosing function do
// not see the data-flow program.

#include <cstdint>
#include <optional>

#include "go/lang/ast/ast.hpp"

namespace qelvish::go_code_cmds {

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

}  // namespace qelvish::go_code_cmds
