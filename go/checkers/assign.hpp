#pragma once
// The assignment checker, and the assignability test it shares with the local checker.
//
// Every assignment point of the file (go/ty/check/assign_pts.hpp: assignments, var specs, call
// arguments, composite-literal elements, conditions) is checked for its value count ("Number of
// values on the left is more than on the right" / "... and on the right doesn't match", on the
// point) and, position by position, for assignability ("Not assignable: V -> T", id
// "not.assignable", on the value's expression).
//
// is_assignable follows Go's rules on the type table: identical types; an untyped value to a type
// whose underlying type it represents (an untyped float to float and complex targets); identical
// underlying types when one side is not a named type (every predeclared basic type counts as
// named, as in Go); nil to pointer, slice, map, channel, function and interface types; a
// bidirectional channel to a directed one of the same element; a type with all methods of an
// interface to it; a member of a union constraint; anything to a type parameter, to
// `comparable` and to unsafe.ArbitraryType. It is deliberately lenient where the table cannot
// tell (type parameters), since a wrong report is worse than a missed one.

#include "go/checker/checker.hpp"

namespace qelvish::go_checkers {

// Each top-level node's points read that node's types and the package's declarations only.
class AssignChecker final : public go_checker::DeclChecker {
 public:
  void check_decl(const go_checker::FileCheckCtx& ctx, go_checker::FileTyChecker& cx,
                  const core::RawRef& top, std::vector<go_checker::Diag>& out) const override;
};

bool is_assignable(go_checker::FileTyChecker& cx, go_ty::TyId v, go_ty::TyId t);

}  // namespace qelvish::go_checkers
