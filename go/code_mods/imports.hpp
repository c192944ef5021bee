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
// Insertion (add_imports) appends planned imports to the first import declaration of an
// editable file tree, creating the declaration after the package clause when there is none.
// update_imports cleans one file of an edited package after code moved in or out: unused specs
// go, empty import declarations go, the leading import declarations are sorted.
//
// Spec order (sort_import_specs): specs without a readable path first, then paths without ".",
// then paths with "."; byte order inside each group (a proper prefix first); equal specs keep
// their relative order; one blank line between the last dot-less and the first dotted path.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/core/model/st/st_model.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/module/go_pack.hpp"
#include "go/ty/resolve/resolve.hpp"

namespace qelvish::go_proj {
struct GoProjSnapshot;
}

namespace qelvish::go_code_mods {

using go_lang::GoPackId;
using go_lang::GoPackKind;

// A definition bound in a scope, as name resolution lists it (variants Var, Field, Func, Method,
// Ty, TyAlias, Label; an import is a Var whose target is a Pack).
using Def = go_ty::OwnedDeclRef;

// One package that new code refers to.
struct ImportCandidate {
  std::string path;
  // The package's declared name; empty when unknown (then imported as "unknown").
  std::string name;
  // Whether the import must spell the name explicitly (a name other than the declared one).
  bool is_explicit = false;
  friend bool operator==(const ImportCandidate&, const ImportCandidate&) = default;
};

// One import to add; `alias` is set when the spec needs an explicit package name.
struct NewImport {
  std::string path;
  std::optional<std::string> alias;
  friend bool operator==(const NewImport&, const NewImport&) = default;
};

// Why a package cannot be imported by the target package.
enum class ImportRefusal : std::uint8_t {
  Cycle,     // the package imports the target package, directly or transitively
  Internal,  // an `internal` package outside the target's tree
  TestOnly,  // only test files declare it (in-package tests or an external test package)
  MainPack,  // a `main` package (a command)
};

struct RefusedImport {
  std::string path;
  ImportRefusal why;
  // A message for the user: "can't import a/b: import cycle" and the like.
  std::string message;
  friend bool operator==(const RefusedImport&, const RefusedImport&) = default;
};

// Package id -> the qualifier by which the target file's code names that package ("": none).
using PackNames = absl::flat_hash_map<GoPackId, std::string>;

// The plan for one target file.
struct ImportChanges {
  PackNames names;
  // Ascending by path (byte order).
  std::vector<NewImport> new_imports;
  // Candidates the target may not import, in path order; the plan must not be applied when
  // this is not empty.
  std::vector<RefusedImport> refused;

  bool ok() const { return refused.empty(); }
  // The qualifier of a package (looked up under its Prod id first, then as given); none when
  // the plan does not know it.
  std::optional<std::string> name_of(std::string_view path) const;
};

// Which packages a target package may import. The lookup answers a package of the project by
// id (none when unknown); an unknown package is never refused (nothing is known against it).
class ImportRules {
 public:
  using Lookup = std::function<std::optional<go_lang::GoPack>(const GoPackId&)>;

  ImportRules(GoPackId target, Lookup lookup)
      : target_(std::move(target)), lookup_(std::move(lookup)) {}
  // Packages from the snapshot's package map.
  static ImportRules of_snapshot(const go_proj::GoProjSnapshot& snap, GoPackId target);

  const GoPackId& target() const { return target_; }
  // None when the target may import `path`.
  std::optional<RefusedImport> check(std::string_view path) const;

 private:
  GoPackId target_;
  Lookup lookup_;
};

// Whether code of package path `importer` may import `path` under Go's `internal` rule (a path
// with an element "internal" is importable only from the tree rooted at the parent of its last
// such element; a top-level "internal" only from the standard library).
bool internal_import_allowed(std::string_view importer, std::string_view path);

// Plans the imports of new code for a file of package `pid`. `defs` are the definitions bound
// where the code goes (imports among them are reused under their names); candidates are drawn
// in order. Never fails; refusals (with rules) are listed in the result.
ImportChanges calc_import_changes(const GoPackId& pid, std::span<const Def> defs,
                                  std::span<const ImportCandidate> candidates,
                                  const ImportRules* rules = nullptr);

// The candidates of a set of package paths, as the code commands supply them: "builtin" is
// skipped, every other path is looked up as {path, Prod} in the snapshot's packages and taken
// with the package's declared name; a path without such a package is skipped. Path order.
std::vector<ImportCandidate> pack_import_candidates(const go_proj::GoProjSnapshot& snap,
                                                    const absl::flat_hash_set<std::string>& paths);
// calc_import_changes with the snapshot's import rules for `pid`.
ImportChanges plan_imports(const go_proj::GoProjSnapshot& snap, const GoPackId& pid,
                           std::span<const Def> defs, std::span<const ImportCandidate> candidates);
// plan_imports of pack_import_candidates; a path that only test files declare is refused.
ImportChanges plan_pack_imports(const go_proj::GoProjSnapshot& snap, const GoPackId& pid,
                                std::span<const Def> defs,
                                const absl::flat_hash_set<std::string>& paths);

// Adds one spec per planned import to the file's first import declaration (created after the
// package clause, or first, when the file has none) and makes it a parenthesised group. Each new
// spec goes where gofmt keeps it: into the first run (specs not parted by a blank line) of its
// kind (standard library, or a path with a dot), before the first path there that sorts after
// it; into a run of its own at the end when no run is of its kind. Every import a command adds
// goes through here. Returns that declaration for reprinting; none for an empty list (the
// tree is then untouched). An import equal to an existing spec (path and name) is not repeated.
std::optional<go_lang::ImportDecl<core::StNode>> add_imports(const core::StNode& root,
                                                             std::vector<NewImport> imports);

// Cleans the imports of the file `url` of the edited package: removes unused specs (and import
// declarations left empty, with their comments), sorts the import declarations at the head of
// the file and appends every declaration it changed to `reprint`. The file must be in the
// package.
void update_imports(const go_ty::StubProvider& stubs, const go_lang::StGoPack& pack,
                    const url::Url& url, std::vector<core::StNode>& reprint);

// update_imports for several files of one edited package, with one checker of the package for
// all of them (unused imports judged after every file's edits); `reprint[i]` (one list per URL)
// receives the declarations changed in `urls[i]`.
void update_imports(const go_ty::StubProvider& stubs, const go_lang::StGoPack& pack,
                    std::span<const url::Url> urls,
                    std::vector<std::vector<core::StNode>>& reprint);

namespace imports {

// Whether spec path a sorts before b (none is a spec without a readable path).
bool spec_path_less(const std::optional<std::string_view>& a,
                    const std::optional<std::string_view>& b);

// Puts the specs of `decl` in order; the declaration becomes a parenthesised group, one spec per
// line, and is appended to `relayout` for the printer. Each spec keeps the comments attached to
// it (the comment lines directly above it and the comments on its own line).
void sort_import_specs(const go_lang::ImportDecl<core::StNode>& decl,
                       std::vector<core::StNode>& relayout);

// Sorts each run of the first `old_count` specs of `decl` by path, as gofmt does (equal paths
// keep their order, the blank lines between runs stay), and puts the specs after them (just
// appended) where add_imports places new imports.
void sort_runs(const go_lang::ImportDecl<core::StNode>& decl, std::size_t old_count);

}  // namespace imports

using imports::sort_import_specs;

}  // namespace qelvish::go_code_mods
