#pragma once
// The vocabulary of imports for code written into another file: the definitions bound where
// the code goes (Def), the packages it refers to (ImportCandidate), the import rules of a
// target package, and the clean-up of a file's imports after an edit (update_imports: unused
// specs go, empty import declarations go, the leading import declarations are sorted). The plan
// itself (ImportChanges, calc_import_changes) is in imports.hpp.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/core/base/shared_fn.hpp"
#include "core/core/model/st/st_model.hpp"
#include "go/code_mods/import_edits.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/module/go_pack.hpp"
#include "go/ty/resolve/resolve.hpp"

namespace qelvish::go_proj {
struct GoProjSnapshot;
}

namespace qelvish::go_code_mods {

struct ImportChanges;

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

// Which packages a target package may import. The lookup answers a package of the project by
// id (none when unknown); an unknown package is never refused (nothing is known against it).
class ImportRules {
 public:
  using Lookup = core::SharedFn<std::optional<go_lang::GoPack>(const GoPackId&)>;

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

}  // namespace qelvish::go_code_mods
