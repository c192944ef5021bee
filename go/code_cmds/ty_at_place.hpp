#pragma once
// Writing generated code into a file at a given place: which types can be written there, the
// imports the code needs; the answers of commands that refuse are in cmd_results.hpp.
//
// A type of the type table can be written at a given place A type can be written there
// only when every name it consists of denotes, at that place, what it denotes in the type: no
// type parameter, error or untyped type; no unexported type of another package; no struct or
// interface literal with unexported names (those belong to the package that wrote them, so a
// copy elsewhere is another type); a type declared inside a function only where its declaration
// is visible; and no name of the current package or the universe hidden at the place by another
// declaration of the same name. Package qualifiers come from an import plan and are the plan's
// business.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/core/model/st/st_model.hpp"
#include "go/code_cmd/editor_change.hpp"
#include "go/code_cmds/cmd_results.hpp"
#include "go/code_mods/import_edits.hpp"
#include "go/lang/module/go_pack.hpp"

#include "go/ty/rel/stub_members.hpp"
#include "go/ty/table/table.hpp"

namespace qelvish::go_code_cmds {

// Whether `ty` can be written in a file of package `cur_path` at a place where `visible` are the
// declarations in scope (as go_ty::resolve_at lists them).
bool ty_writable_at(const go_ty::TyTable& t, go_ty::TyId ty, std::string_view cur_path,
                    std::span<const go_ty::OwnedDeclRef> visible);

// Adds the planned imports to the file whose root is `root`, puts the specs of the import
// declaration that received them in order and appends it to `reprint`; a spec the imports
// cannot make is an internal failure.
void add_planned_imports(const core::StNode& root, std::span<const go_code_mods::NewImport> imports,
                         std::vector<core::StNode>& reprint);

}  // namespace qelvish::go_code_cmds
