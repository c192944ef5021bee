#pragma once
// Tracked variables and the variable references of expressions.
//
// The data-flow program of a function tracks the variables the function itself declares: its
// receiver, parameters, named results and the locals of its body, in that registration order.
// Each is named by its VarKey, the node that declares it: the Id token of an identifier list
// (receiver, parameter, result, `var` spec) or the IdExpr that a `:=` declares. The resolver
// records exactly that node as the local target of every later use, which is how uses find
// keys. Names declared inside function literals, range-clause variables declared with `:=` and
// the variable of a type-switch guard are not tracked; neither are package-level variables,
// fields and the blank identifier. Accesses to untracked names produce no instruction.
//
// Expressions are not modelled as values: collect_expr_var_refs finds which tracked variables an
// expression reads, and which it shares (its address is taken, explicitly or by calling a pointer
// method on it; it is sliced; a function literal mentions it).
//
// Everything here is a template over the type-check context TC (a go_ty::TyChecker over either
// tree layer); it reads the resolution result and the recorded expression types only. Each
// client is one explicit instantiation (go/inst_*.cpp). Nesting deeper than kMaxDfDepth is not
// descended into.

#include <optional>
#include <utility>
#include <vector>

#include "go/code_analysis_df/core/builder.hpp"
#include "go/ty/check/checker.hpp"

namespace qelvish::df {

inline constexpr int kMaxDfDepth = 400;

enum class VarRefKind : std::uint8_t { Read, Share };

// One reference of an expression to a tracked variable: the node its instruction is attributed
// to, whether it reads or shares, and the variable.
struct VarRef {
  core::NodeId node;
  VarRefKind kind;
  VarKey key;
  friend bool operator==(const VarRef&, const VarRef&) = default;
};

template <typename TC>
struct VarQueries {
  using Ref = typename TC::Ref;

  // The non-blank Id tokens of the node's first IdList child, in order.
  static void collect_id_list_vars(const Ref& node, std::vector<VarKey>& out);
  // The names of each ParamSpec of a ParamList.
  static void collect_param_list_vars(const Ref& list, std::vector<VarKey>& out);
  // (parameters then named results, named results alone) of a FuncSign.
  static std::pair<std::vector<VarKey>, std::vector<VarKey>> collect_sign_vars(const Ref& sign);
  // The locals a statement declares, nested statements included (not inside function literals).
  static void collect_stmt_vars(const TC& tc, const Ref& stmt, std::vector<VarKey>& out,
                                int depth = 0);
  // The declaring node of the local variable an Id token names; none for anything else.
  static std::optional<VarKey> local_var_key(const TC& tc, const Ref& id_token);
  // The tracked variable whose storage an addressable expression denotes (x, (x), x.f with x a
  // struct value, x[i] with x an array), or none.
  static std::optional<VarKey> lvalue_root_var(const TC& tc, const Builder& b, const Ref& expr,
                                               int depth = 0);
  // Whether an IdExpr of non-pointer type is the operand of a selector naming a pointer method.
  static bool is_ptr_method_receiver(const TC& tc, const Ref& id_expr);
  // Appends the references of one expression, in instruction order.
  static void collect_expr_var_refs(const TC& tc, const Builder& b, const Ref& expr,
                                    std::vector<VarRef>& out, int depth = 0);
};

// Pointer-like kinds (slices, pointers, functions, interfaces, maps, channels, nil): an access
// through a value of such a type does not reach the variable's own storage.
bool is_pointer_like(const go_ty::TyTable& table, go_ty::TyId ty);

extern template struct VarQueries<go_ty::TyChecker<core::SharedLayer, go_ty::StubBuildClient>>;
extern template struct VarQueries<go_ty::TyChecker<core::StLayer, go_ty::SourceModClient>>;

}  // namespace qelvish::df
