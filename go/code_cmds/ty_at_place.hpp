#pragma once
// Writing a type of the type table into a file at a given place. A type can be written there
// only when every name it consists of denotes, at that place, what it denotes in the type: no
// type parameter, error or untyped type; no unexported type of another package; no struct or
// interface literal with unexported names (those belong to the package that wrote them, so a
// copy elsewhere is another type); a type declared inside a function only where its declaration
// is visible; and no name of the current package or the universe hidden at the place by another
// declaration of the same name. Package qualifiers come from an import plan and are the plan's
// business.

#include <span>
#include <string>
#include <string_view>

#include "go/ty/rel/stub_members.hpp"
#include "go/ty/table/table.hpp"

namespace qelvish::go_code_cmds {

// Whether `ty` can be written in a file of package `cur_path` at a place where `visible` are the
// declarations in scope (as go_ty::resolve_at lists them).
bool ty_writable_at(const go_ty::TyTable& t, go_ty::TyId ty, std::string_view cur_path,
                    std::span<const go_ty::OwnedDeclRef> visible);

}  // namespace qelvish::go_code_cmds
