#pragma once
// File adaptation: a Go file moving into the folder of another package becomes a member of that
// package. Its package clause names the destination package; its uses of members of the package
// it leaves get a qualifier and an import; its uses of members of the destination package (and
// of declarations that move along with it) lose their qualifier; its imports are planned anew
// (blank imports and imports of packages the project does not know stay as written); local
// declarations that would capture a name the file now needs get fresh names.
//
// The result is an editable copy of the file (same URL, the URL before the move) with every edit
// applied and reprinted. A file that would not compile at its new place is refused with an
// error and nothing is returned: it uses an unexported member of another package after the
// move, or a member that only test files of a package that stays declare.

#include <expected>
#include <set>
#include <string>

#include "core/core/base/fatal.hpp"
#include "go/code_mods/move_refs.hpp"
#include "go/code_mods/pass_var_rename.hpp"
#include "go/proj/snapshot.hpp"

namespace qelvish::go_code_mods {

// What a file move hands to the adaptation of each moved file.
struct FileMoveCtx {
  const go_proj::GoProjSnapshot& snap;
  // The destination package of each kind at `target_path`, existing or new.
  const OwnPacks& target_packs;
  // Every package-level declaration of the moved files.
  const std::set<ExtRefTarget>& moved;
  std::string target_path;
};

// The name of a package for the file move: the project's stub, the universe for "builtin", else
// the destination package of `cx` with that id; none when nothing knows it.
std::optional<std::string> move_pack_name(const FileMoveCtx& cx, const GoPackId& pid);

// The uses of `file` (of `old_pack`) with the package each names after the move: a moved
// declaration is in the destination package of its own package's kind. Fields and methods are
// left out.
std::vector<FileUse> file_uses(const FileMoveCtx& cx, const std::vector<PackUse>& uses);

// Adapts `file` of `old_pack` (shared trees, before the move) to `target`.
std::expected<go_lang::StGoFile, core::Error> adapt_file(const FileMoveCtx& cx,
                                                         const go_lang::GoPack& old_pack,
                                                         const go_lang::GoFile& file,
                                                         const go_lang::StGoPack& target);

}  // namespace qelvish::go_code_mods
