#pragma once
// The syntax-free rules of expression typing: operator results, the predicates they rest on,
// builtin calls whose result depends on the arguments, element types, callee signatures and
// type-argument inference for calls.
//
// Everything here works on types of the context's table and interns its results there. Nothing
// fails: an operation that no rule fits gives the empty error type (or none, where the caller
// has a fallback). Walks over user-defined types are bounded, so cyclic declarations
// (type T *T, type I interface{ I }) end.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "go/lang/ast/access.hpp"
#include "go/ty/cx/ty_ctx.hpp"

namespace qelvish::go_ty {

// The error type with an empty message.
TyId missing_ty(TyTable& t);
// An untyped constant of the kind.
TyId untyped_ty(TyTable& t, ConstKind k);
// An untyped value of the kind that is no constant (a comparison, a shift of an untyped
// constant by a variable amount): where it is used decides its type, as for a constant.
TyId untyped_value_ty(TyTable& t, ConstKind k);
// The comma-ok pair of a map index, a type assertion or a receive: (v, untyped boolean). The
// boolean is no constant; it takes the type of the place it is assigned to, bool by default.
TyId comma_ok_ty(TyTable& t, TyId v);
// The default type of an untyped constant kind (string, bool, int, float64, complex128), plain;
// none for Unk and for "no constant kind".
std::optional<TyId> default_ty_of_kind(TyTable& t, std::uint8_t cnst);

// Whether a type can take part in arithmetic: a basic type, or a type set built of basic types
// (a union of such terms, ~T of one, an interface one of whose elements is one).
bool is_basic_like(TyCtx& cx, TyId ty);

// The result type of `l op r` from the two operand types (first values). Comparisons give an
// untyped boolean (constant when both operands are); a shift of an untyped constant by a
// non-constant amount gives an untyped value of the constant's kind, which takes the type of
// the other operand of the arithmetic around it, or of the place where it is used.
TyId bin_op_ty(TyCtx& cx, go_lang::BinOp op, TyId l, TyId r);

// The signature a value of the type can be called with, through underlying types and pointers.
std::optional<SignId> callable_sign(TyCtx& cx, TyId ty);

// The type of an element of a value of the type: arrays, slices, strings (uint8), maps (the
// value, or its comma-ok pair outside the left side of an assignment), through pointers.
std::optional<TyId> index_elem_ty(TyCtx& cx, TyId ty, bool assign_lhs);

// The result of slicing a value of the type: a slice of an array's or slice's element, a typed
// string for a string; none for anything else. One pointer level is removed first.
std::optional<TyId> slice_result_ty(TyCtx& cx, TyId ty);

// The result of a call of the predeclared function `name` whose result depends on its
// arguments (new, make, min, max, real, imag, append, complex), from the arguments' types (first
// values, in order); none when the declared signature applies instead.
std::optional<TyId> builtin_result_ty(TyCtx& cx, std::string_view name, std::span<const TyId> args);

// One argument of a call as inference sees it: its adjusted type and whether "..." follows it.
struct InferArg {
  TyId ty;
  bool spread = false;
};

// One type per type parameter of the signature, inferred from the arguments; a parameter that
// nothing determines gives an error type. Empty for a signature without type parameters.
std::vector<TyId> infer_ty_args(TyCtx& cx, SignId sign, std::span<const InferArg> args);

}  // namespace qelvish::go_ty
