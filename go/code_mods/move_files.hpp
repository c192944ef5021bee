#pragma once
// Moving Go files into another folder: every moved file becomes a member of the package of its
// destination folder (file adaptation), and every other file that names a package-level
// declaration of the moved files is rewritten to name it through its new package (the reference
// update). Works on one snapshot and editable copies; changes nothing in the project.
//
// A move that would not compile is refused with an error and no edits: a type and one of its
// methods would end up in different packages; a moved name clashes with a name of the
// destination package (or of another moved file); code would use an unexported name across the
// new package boundary (the moved files using a member that stays, or staying code using a
// member that moves); the imports after the move would form a cycle, reach an `internal`
// package from outside its tree or import a `main` package; a declaration of a test package
// would be named from another package.

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/core/base/fatal.hpp"
#include "go/code_mods/move_refs.hpp"

namespace qelvish::go_code_mods {

struct MovedFile {
  go_lang::GoPack pack;
  go_lang::GoFile file;
};

struct MoveFilesResult {
  // The adapted moved files, in the order of the moves, each under its URL before the move.
  std::vector<go_lang::StGoFile> files;
  // A copy of every other package whose files were rewritten.
  ChangedPacks packs;
};

// The package-level declarations of the moved files, in file order and declaration order:
// types and aliases, one Var per name of a variable or constant spec, functions, methods. Blank
// names, entry points (init, main of a main package, tests) and files whose package clause names
// another package than theirs declare nothing here.
std::vector<ExtRefTarget> moved_file_targets(const go_proj::GoProjSnapshot& snap,
                                             const std::vector<MovedFile>& files);

// The destination package of each kind (Prod, Test, TestPack) at `target_path`: the project's,
// or a new empty one named after the destination's existing packages, else after the last
// element of the path ("x", "x", "x_test").
OwnPacks move_target_packs(const go_proj::GoProjSnapshot& snap, std::string_view target_path);

// Moves the files of `moves` (old URL, new URL; only the old URLs are read, each a Go file of the
// snapshot) into the package at `target_path`.
std::expected<MoveFilesResult, core::Error> move_files(
    const go_proj::GoProjSnapshot& snap, const std::vector<std::pair<url::Url, url::Url>>& moves,
    std::string_view target_path);

// The texts a file move changes, under the URLs the files have before the move: the adapted
// moved files and every file of the rewritten packages whose text changed, each once.
std::expected<std::vector<std::pair<url::Url, std::string>>, core::Error> move_files_texts(
    const go_proj::GoProjSnapshot& snap, const std::vector<std::pair<url::Url, url::Url>>& moves,
    const std::string& target_path);

// The texts a package folder's rename changes (old import path -> new, for the folder's package
// and every package below it): each file importing one of them gets the new paths, its import
// runs sorted again as gofmt sorts them; under the URLs of the files before the rename. Refused
// when a renamed package would import an `internal` package outside its new tree, or when an
// importer may no longer import a renamed `internal` package.
std::expected<std::vector<std::pair<url::Url, std::string>>, core::Error> pack_folder_texts(
    const go_proj::GoProjSnapshot& snap, const std::map<std::string, std::string>& renames);

}  // namespace qelvish::go_code_mods
