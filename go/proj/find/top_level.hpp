#pragma once
// The declarations of a file, or of a package, that other code refers to by name: defined
// types and aliases, the fields of defined struct types, the methods of defined interface
// types, variables and constants, functions and methods; each as an ExtRefTarget with its
// declaring node. Entry points (main of package main, init, and the tests, benchmarks, fuzz
// tests, examples and TestMain that `go test` calls, go/lang/module/test_entry.hpp) are left
// out. One walk over the top-level declarations; the package stub is read only to file a method
// declared on an alias under the aliased type.

#include <absl/container/flat_hash_map.h>

#include "go/proj/find/top_level_decl.hpp"

namespace qelvish::go_proj::find {

using TopLevelTargets = absl::flat_hash_map<ExtRefTarget, core::RawNode>;

TopLevelTargets get_file_top_level_targets(const GoProjSnapshot& s, const go_lang::GoPack& pack,
                                           const go_lang::GoFile& file);
// The union over the package's files whose package clause names the package, later files
// replacing equal keys.
TopLevelTargets get_pack_top_level_targets(const GoProjSnapshot& s, const go_lang::GoPack& pack);

}  // namespace qelvish::go_proj::find
