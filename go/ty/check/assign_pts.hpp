#pragma once
// Assignment points: the places where Go requires a value to be assignable to a type.
//
// walk_assign_pts visits one typed file (its declarations checked by the file's checker) and
// hands every such place to a sink: assignments, variable specs with a type and values, call
// arguments against parameters, composite-literal elements against their field, key or element
// type, and `if`/`for` conditions against bool. It judges nothing itself and computes no node
// type: it reads what checking recorded. A place whose types were not all recorded (broken code
// that the checker could not type, such as `x += 1, 2`) yields no point.

#include <optional>
#include <vector>

#include "core/core/base/fn_ref.hpp"

#include "go/lang/ast/typed.hpp"
#include "go/ty/check/checker.hpp"

namespace qelvish::go_ty {

struct AssignPt {
  // Left-side nodes: assignment targets, the names of a variable spec, the key of a keyed
  // struct element; empty otherwise.
  std::vector<core::RawNode> lhs;
  // Target types, one per left position; none: the position is not checked.
  std::vector<std::optional<TyId>> lhs_tys;
  // The right-hand expressions as written (a multi-value call is one).
  std::vector<go_lang::Expr<core::RawNode>> rhs;
  // Source types, one per value after multi-value expansion; checked position by position.
  std::vector<TyId> rhs_tys;
  // The construct: the assignment, the var spec, the call, the keyed element, the if or for.
  core::RawNode node;
  // A composite-literal element whose own type is left out: &T{...} may be left out too.
  bool implicit_addr = false;
};

using AssignPtSink = core::FnRef<void(AssignPt&&)>;

template <typename C>
void walk_assign_pts(TyChecker<core::SharedLayer, C>& cx, const core::RawNode& root,
                     AssignPtSink sink);

extern template void walk_assign_pts<StubBuildClient>(
    TyChecker<core::SharedLayer, StubBuildClient>&, const core::RawNode&, AssignPtSink);

}  // namespace qelvish::go_ty
