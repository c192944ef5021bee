#pragma once
// The bookkeeping between the file-system mirror and the package set: the registered modules,
// the package path of every folder of a module's package tree, the Go files of every package
// path and kind, and the structural changes since they were last taken (packages that came or
// went, and per package the files added, removed or changed).
//
// process_upd turns one batch of mirror updates into such changes; add_mod and rm_mod register
// and unregister a module and move its folder tree in or out; update_tree re-derives the folder
// data of a folder and the folders below it. All of it runs on the state thread. A contradiction
// between a batch and these records is a fault of our own code and ends in fatal().

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/fs/fs_sync_multi.hpp"
#include "core/trie/trie.hpp"
#include "core/url/url.hpp"
#include "go/lang/module/build_cfg.hpp"
#include "go/lang/module/go_pack_id.hpp"
#include "go/tools/module.hpp"

namespace qelvish::go_proj {

using go_lang::GoPackId;
using go_lang::GoPackKind;
using go_tools::ModData;
using go_tools::ModRole;
using url::Url;
using UrlSet = fs::UrlSet;
template <typename V>
using UrlMap = fs::UrlMap<V>;

struct FileChanges {
  UrlSet added;
  UrlSet rmed;
  UrlSet changed;
  bool empty() const { return added.empty() && rmed.empty() && changed.empty(); }
};

struct FolderData {
  std::string pack_path;
  Url mod_url;  // root of the folder's module, a key of PackSetSync::mods
  bool operator==(const FolderData&) const = default;
};

struct PackPathData {
  UrlSet folders;
  absl::flat_hash_map<GoPackKind, UrlSet> files;
  UrlMap<GoPackKind> file_kinds;

  void add_pack_file(GoPackKind kind, const Url& file);
  void rm_pack_file(GoPackKind kind, const Url& file);
  bool has_kind(GoPackKind kind) const { return files.contains(kind); }
};

class PackSetSync {
 public:
  // Pending changes, taken by the project update.
  absl::flat_hash_set<GoPackId> added;
  absl::flat_hash_set<GoPackId> rmed;
  absl::flat_hash_map<GoPackId, FileChanges> changed;

  UrlMap<ModData> mods;
  trie::Trie<Url> mods_trie;
  UrlMap<FolderData> folder_data;
  absl::flat_hash_map<std::string, PackPathData> pack_path_data;
  // The configuration packages are built for: this system, the toolchain's release tags once the
  // standard library's module is registered.
  go_lang::BuildCtx build = go_lang::BuildCtx::host();

  // Recording; an id or file in the opposite set cancels out.
  void add_pack(const GoPackId& p);
  void rm_pack(const GoPackId& p);
  void change_file(const GoPackId& p, const Url& f);
  void add_file(const GoPackId& p, const Url& f);
  void rm_file(const GoPackId& p, const Url& f);

  void add_folder_data(const Url& folder, FolderData fd);
  void rm_folder_data(const Url& folder);

  bool has_pending() const { return !added.empty() || !rmed.empty() || !changed.empty(); }

  // The closest role among the modules serving the package path.
  ModRole mod_role(std::string_view pack_path) const;
  // The `go` line of the closest module serving the package path; unknown when it has none or
  // the path is not registered.
  go_lang::GoVersion mod_lang(std::string_view pack_path) const;
  // The package path the folder has or would have; none outside every registered module.
  std::optional<std::string> folder_path(const Url& folder) const;
  // The folder data the folder should have now, given the modules, its parent and the mirror.
  // As for the go command, a folder that go_tools::go_ignores_dir leaves out ("testdata",
  // ".x", "_x"), one below it, a nested module and a vendor copy have none: they hold no
  // package of this module.
  std::optional<FolderData> new_folder_data(fs::FsClientIntfc& fs, const Url& folder) const;

  // The registered modules, sorted by folder URL.
  std::vector<ModData> mod_list() const;
};

// Whether a file named `name` directly in a folder of module `m` is a Go file of its packages.
bool is_go_file(std::string_view name, const ModData& m);
// The package kind of such a file; test files are read through the mirror (open documents
// first) to tell in-package tests from the external test package.
GoPackKind file_kind(fs::FsClientIntfc& fs, const Url& file);
// The file's text through the mirror, open documents first; null when the mirror has no file
// there.
fs::Text mirror_text(fs::FsClientIntfc& fs, const Url& file);

void process_upd(PackSetSync& sync, fs::FsClientIntfc& fs);
// `old_mod` stands for the module of the old registrations (rm_mod passes the module it has
// just removed).
void update_tree(PackSetSync& sync, fs::FsClientIntfc& fs, const Url& folder,
                 const ModData* old_mod);
void add_mod(PackSetSync& sync, fs::FsClientIntfc& fs, const ModData& m);
void rm_mod(PackSetSync& sync, fs::FsClientIntfc& fs, const Url& root);

}  // namespace qelvish::go_proj
