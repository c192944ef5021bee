#pragma once
// Types from type-expression syntax.
//
// ty_from_node turns one Go type expression into a TyId of the context's table. It never fails:
// what it cannot convert becomes an Err type inside whatever composite contains it ("No Type"
// for a missing node, "Can't create type" otherwise, with the node's first line when `verbose`
// is set). Names are read through the resolution's declaration references. With `ty_vars` set
// (the package-stub build) type parameters become TyVar types by name; otherwise a type
// parameter becomes the Local type of its declaring node, one type per declaration however
// often it is used. A type parameter of a type declared inside a function body is always a
// TyVar in that declaration's own body.
//
// An array length is the value of its constant expression, when the context's evaluator knows
// it; `[...]T` outside a composite literal and lengths it cannot evaluate stay unknown.
//
// The conversion keeps no memo: the callers memoise by node, and interning makes a repeated
// conversion return the same id. Written once over the tree layer; go/ty/check/ty_conv_impl.hpp
// holds the definitions, instantiated for both layers.

#include <optional>
#include <string>
#include <vector>

#include "go/ty/resolve/resolve.hpp"
#include "go/ty/table/table.hpp"

namespace qelvish::go_ty {

// Nesting of type expressions deeper than this converts to an error type.
inline constexpr int kMaxTyConvDepth = 300;

template <typename L>
class ConstEval;

template <typename L>
struct TyConvCtx {
  const ResolveResult<L>& res;
  TyTable& table;
  const StubProvider& stubs;
  const bool& verbose;
  bool ty_vars = false;
  int depth = 0;
  // Evaluates array lengths; without one only an integer literal gives a length.
  ConstEval<L>* consts = nullptr;
};

// The node's text up to its first line break; empty when that line is longer than 100
// characters (Unicode scalar values).
std::string short_text_of(std::string_view text);
template <typename N>
std::string short_node_text(const N& n) {
  auto t = n.text();
  return short_text_of(std::string_view(t));
}

// The conversion of a type expression node (any node; one that is no type expression converts to
// the failure type). A FuncSign, the signature of an interface method, is a function type. No
// node: "No Type".
template <typename L>
TyId ty_from_node(TyConvCtx<L>& cx, const std::optional<typename L::Ref>& ty);
// The signature of a FuncSign node (no type parameters).
template <typename L>
SignId sign_from_func_sign(TyConvCtx<L>& cx, const typename L::Ref& sign);
// One type per declared parameter of a ParamList node (one for an unnamed one).
template <typename L>
std::vector<TyId> tys_of_param_list(TyConvCtx<L>& cx, const typename L::Ref& list);
// The conversions of `first` and its following siblings that are type expressions.
template <typename L>
std::vector<TyId> tys_of_type_list(TyConvCtx<L>& cx, const std::optional<typename L::Ref>& first);
// A constraint from a TyElem: one term as it is, any other count as a Union.
template <typename L>
TyId constraint_of_ty_elem(TyConvCtx<L>& cx, const typename L::Ref& ty_elem);
// The name an embedded field of this type expression takes.
template <typename N>
std::optional<std::string> ty_base_name(const N& ty);
// The Local type of a declaring node of the tree of `at`.
template <typename N>
TyId mk_local_ty(TyTable& t, const GoPackId& pack, const N& at, std::string_view name,
                 core::NodeId node);
// The generic declaration of a TyDefSpec or TyAliasSpec: its type parameters and body.
template <typename L>
GenericId generic_from_ty_spec(TyConvCtx<L>& cx, const typename L::Ref& spec);

#define QELVISH_TY_CONV_EXTERN(L)                                                       \
  extern template TyId ty_from_node<L>(TyConvCtx<L>&, const std::optional<L::Ref>&);    \
  extern template SignId sign_from_func_sign<L>(TyConvCtx<L>&, const L::Ref&);          \
  extern template std::vector<TyId> tys_of_param_list<L>(TyConvCtx<L>&, const L::Ref&); \
  extern template std::vector<TyId> tys_of_type_list<L>(TyConvCtx<L>&,                  \
                                                        const std::optional<L::Ref>&);  \
  extern template TyId constraint_of_ty_elem<L>(TyConvCtx<L>&, const L::Ref&);          \
  extern template std::optional<std::string> ty_base_name<L::Ref>(const L::Ref&);       \
  extern template TyId mk_local_ty<L::Ref>(TyTable&, const GoPackId&, const L::Ref&,    \
                                           std::string_view, core::NodeId);             \
  extern template GenericId generic_from_ty_spec<L>(TyConvCtx<L>&, const L::Ref&);
QELVISH_TY_CONV_EXTERN(core::SharedLayer)
QELVISH_TY_CONV_EXTERN(core::StLayer)
#undef QELVISH_TY_CONV_EXTERN

}  // namespace qelvish::go_ty
