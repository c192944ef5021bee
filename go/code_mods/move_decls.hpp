#pragma once
// Moving package-level declarations of one Go file to the end of another Go file, of the same
// package or of another one.
//
// The snapshot is never touched: every package the move changes (the source, the target and
// each package holding a reference that must change) is copied into the editable layer and
// edited there; the caller diffs the copies against the snapshot (collect_file_edits).
//
// The source file loses the declarations with their attached comments; the target file gains
// them at its end, in the order requested, adapted to the target package (qualifiers, imports,
// fresh names for locals that would capture a qualifier or a bare name); when the package
// changes, every other reference gets the target package's qualifier and its file's imports are
// updated. A variable moves with its whole `var` declaration; a type spec of a group is split
// out of it; a declaration listed twice moves once.
//
// A move that would leave code that does not compile is refused with an error value and no
// copies: an unexported name used across the new package boundary, an import cycle, a name
// that clashes in the target package or in a referring file, a method separated from its
// receiver type (or a type from its methods), production code that would depend on a test
// package. Users reach these, so they are errors, never fatal errors.

#include <expected>
#include <vector>

#include "core/core/base/fatal.hpp"
#include "go/code_mods/move_common.hpp"
#include "go/lang/ast/ast.hpp"

namespace qelvish::go_code_mods {

struct MoveDeclsResult {
  ChangedPacks packs;
  // The target file inside its package copy in `packs`.
  go_lang::StGoFile target_file;
  // The moved declarations as they stand in the target file, in request order.
  std::vector<go_lang::Decl<core::StNode>> moved_decls;
};

// A declaration where it stands in its file: what it declares, and an offset inside its
// declaring node (a type spec, a name of a var or const declaration, a function declaration).
// Several declarations may share a name (`init`, the same function in files of different build
// configurations): the place tells them apart.
struct DeclSite {
  ExtRefTarget target;
  std::uint32_t offset = 0;
};

// Moves the declarations of the Go file `source` at `decls` (in the order they are to appear
// in the target) to the end of the Go file `target`. Errors carry a message beginning with
// "move_decl: ".
std::expected<MoveDeclsResult, core::Error> move_decls(const go_proj::GoProjSnapshot& snap,
                                                       const url::Url& source,
                                                       const std::vector<DeclSite>& decls,
                                                       const url::Url& target);

// The same for declarations named only by their targets, each found where the project declares
// it: for names a package declares once.
std::expected<MoveDeclsResult, core::Error> move_decls(const go_proj::GoProjSnapshot& snap,
                                                       const std::vector<ExtRefTarget>& decls,
                                                       const url::Url& target);

// `decls` followed by the methods of every type among them that the list does not hold yet
// (declared in the type's package, by name). A type moved to another package must
// take its methods along; a dialogue offering "with methods" passes this list.
std::vector<ExtRefTarget> with_methods(const go_proj::GoProjSnapshot& snap,
                                       const std::vector<ExtRefTarget>& decls);

}  // namespace qelvish::go_code_mods
