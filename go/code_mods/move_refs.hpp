#pragma once
// Updating the references to package-level declarations that changed package: every file that
// names a moved declaration (outside the moved code itself) gets the qualifier of the
// declaration's new package and an import of it, or the bare name when the file belongs to the
// new package; local declarations that would capture the new qualifier or bare name get fresh
// names first, and imports the rewrite leaves unused go. All referring files are rewritten on
// editable copies of their packages, each package copied once.
//
// Two entries share the steps: the file move (references in moved files are left to file
// adaptation; new packages may not exist yet) and the declaration move (the declarations land in
// one existing package, the references are those outside the moved code).

#include <expected>
#include <set>
#include <string_view>
#include <vector>

#include "core/core/base/fatal.hpp"
#include "go/code_mods/move_common.hpp"

namespace qelvish::go_code_mods {

// The file move: `target_packs` holds the destination package of each kind at `target_path`
// (existing or new), `moved_files` the old URLs of the moved files. Returns a copy of every
// package whose files were rewritten. Fails, with no edits, when a reference cannot be given a
// qualifier (a declaration of a test package named from another package) or the rewrite would
// need an import the referring package may not have (an import cycle and the like).
std::expected<ChangedPacks, core::Error> update_moved_refs(const go_proj::GoProjSnapshot& snap,
                                                           const OwnPacks& target_packs,
                                                           std::string_view target_path,
                                                           std::vector<MovedRef>&& refs,
                                                           const std::set<url::Url>& moved_files);

// The declaration move: the references outside the moved code, the declarations now in package
// `target`. Referring packages are taken from `packs` (copied into it when absent) and edited
// there. Fails as update_moved_refs does; `packs` may then hold partial edits and must be
// dropped.
std::expected<void, core::Error> update_moved_decl_refs(const go_proj::GoProjSnapshot& snap,
                                                        ChangedPacks& packs,
                                                        std::vector<MovedRef>&& refs,
                                                        const GoPackId& target);

}  // namespace qelvish::go_code_mods
