#pragma once
// Imports of code written into another file.
//
// Planning (calc_import_changes) is pure data work: from the target file's package, the names
// bound where the new code goes and the packages that code refers to, it decides which imports
// to add, which of them need an explicit name, and by which qualifier the new code names every
// package (the empty qualifier: unqualified). It reads no tree. With ImportRules it also refuses
// packages the target may not import (an import cycle, an `internal` package of another tree,
// a test-only or `main` package); a plan with refusals must not be applied.
//
// The candidates, the rules and update_imports (the clean-up of a file's imports after code
// moved in or out) are declared in import_defs.hpp; adding and ordering specs (add_imports,
// sort_import_specs) in import_edits.hpp.

#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "go/code_mods/import_defs.hpp"
#include "go/ty/ty/pack_names.hpp"

namespace qelvish::go_ty {
class PackQualifier;
}  // namespace qelvish::go_ty

namespace qelvish::go_code_mods {

// Package id -> the qualifier by which the target file's code names that package ("": none).
using go_ty::PackNames;

// The plan for one target file.
struct ImportChanges {
  PackNames names;
  // Ascending by path (byte order).
  std::vector<NewImport> new_imports;
  // Candidates the target may not import, in path order; the plan must not be applied when
  // this is not empty.
  std::vector<RefusedImport> refused;

  bool ok() const { return refused.empty(); }
  // The qualifier that writes types with the planned names; it reads the plan, which must
  // outlive it.
  go_ty::PackQualifier qualifier() const;
  // The qualifier of a package (looked up under its Prod id first, then as given); none when
  // the plan does not know it.
  std::optional<std::string> name_of(std::string_view path) const;
};

// Plans the imports of new code for a file of package `pid`. `defs` are the definitions bound
// where the code goes (imports among them are reused under their names); candidates are drawn
// in order. Never fails; refusals (with rules) are listed in the result.
ImportChanges calc_import_changes(const GoPackId& pid, std::span<const Def> defs,
                                  std::span<const ImportCandidate> candidates,
                                  const ImportRules* rules = nullptr);

// The candidates of a set of package paths (distinct, in any order), as the code commands supply
// them: "builtin" is skipped, every other path is looked up as {path, Prod} in the snapshot's
// packages and taken with the package's declared name; a path without such a package is
// skipped. Path order.
std::vector<ImportCandidate> pack_import_candidates(const go_proj::GoProjSnapshot& snap,
                                                    std::span<const std::string> paths);
// calc_import_changes with the snapshot's import rules for `pid`.
ImportChanges plan_imports(const go_proj::GoProjSnapshot& snap, const GoPackId& pid,
                           std::span<const Def> defs, std::span<const ImportCandidate> candidates);
// plan_imports of pack_import_candidates; a path that only test files declare is refused.
ImportChanges plan_pack_imports(const go_proj::GoProjSnapshot& snap, const GoPackId& pid,
                                std::span<const Def> defs, std::span<const std::string> paths);

}  // namespace qelvish::go_code_mods
