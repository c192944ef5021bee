#pragma once
// Interface implementations and the interfaces of a type.
//
// A named type counts as implementing an interface when its value type or a pointer to it does,
// each tested with Go's method sets: a type whose methods have pointer receivers implements
// through *T, and its implementing methods carry their receiver kind.
//
// find_intfc_impls narrows the candidates with the project's method indexes: per method of the
// interface, the types and interfaces declaring a method of that shape (name, parameter and
// result counts), closed under embedding (a type embedding a candidate gets its methods by
// promotion); the candidate sets of all methods are intersected, interfaces dropped, and only
// the survivors go through the interface-satisfaction test. find_ty_intfcs goes the other way:
// the interfaces that declare a method of one of the type's method shapes, and the interfaces
// that embed those, each tested.
//
// Both run on the caller's thread over a pinned snapshot, in the type-check context of the
// declaring package (which only gains interned types). Index entries naming a package without a
// stub are a broken invariant of the project data (fatal).

#include <optional>
#include <string_view>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "go/proj/find/ref_target.hpp"
#include "go/proj/find/refs_batch.hpp"
#include "go/ty/cx/ty_ctx.hpp"
#include "go/ty/rel/implements.hpp"

namespace qelvish::go_proj::find {

using ExtRefTargetSet = absl::flat_hash_set<ExtRefTarget>;

struct IntfcImpls {
  // The named, non-interface types implementing the interface (Ty targets).
  ExtRefTargetSet types;
  // Every method name of the interface's method set to the methods implementing it (Method
  // targets declared on named, non-interface types).
  absl::flat_hash_map<std::string, ExtRefTargetSet> methods;
};

// None when `name` in the context's package is not a type declared by an interface literal.
std::optional<IntfcImpls> find_intfc_impls(const GoProjSnapshot& s, go_ty::TyCtx& cx,
                                           std::string_view name);
// Whether `path`.`name` is an interface type in the Prod, Test or TestPack package of the path.
bool is_intfc_ty(const GoProjSnapshot& s, std::string_view path, std::string_view name);
// The interfaces that the type `name` of the context's package implements (Ty targets). An
// interface is not reported as implementing itself.
ExtRefTargetSet find_ty_intfcs(const GoProjSnapshot& s, go_ty::TyCtx& cx, std::string_view name);

}  // namespace qelvish::go_proj::find
