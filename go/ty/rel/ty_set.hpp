#pragma once
// Type sets of constraint interfaces, comparability, and constraint satisfaction.
//
// TySet summarises a type: an interface without type terms, and `comparable` itself, restrict
// to no specific type (Any), one with terms (unions, ~T, embedded constraint interfaces,
// intersected element by element) admits exactly its Terms, and any other type stands for
// itself (Single). `comparable` says whether
// the type is comparable (Go's rule: channels are, arrays when their element is, structs when
// all fields are; slices, maps and functions are not) or, for a constraint, whether it admits
// only comparable types. Named types that lead back to themselves count as comparable singles
// at the point of recursion.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "go/ty/cx/ty_ctx.hpp"

namespace qelvish::go_ty {

enum class TySetKind : std::uint8_t { Any = 0, Terms = 1, Single = 2 };

struct TySet {
  TySetKind kind = TySetKind::Single;
  std::vector<TyId> terms;  // Terms only: ascending ids; a term is a type or ~type
  bool comparable = true;
};

TySet ty_set_of(TyCtx& cx, TyId ty);
// Whether `ty` satisfies the type set of `constraint` (comparability and terms; methods are the
// implementation check's business).
bool satisfies_ty_set(TyCtx& cx, TyId ty, TyId constraint);
// The intersection of term sets (each ascending); none for no sets.
std::optional<std::vector<TyId>> intersect_ty_sets(TyTable& t,
                                                   std::span<const std::vector<TyId>> sets);

}  // namespace qelvish::go_ty
