#pragma once
// A Go project built from files on disk, for tests of components that read a project snapshot.
//
// ProjFixture writes a workspace into a temporary folder: one main module (go.mod written
// for it) and a small stand-in standard library under "std/" (packages written with write_std;
// none by default), then registers the modules without running the go tool and updates the
// project as the server's synchronisation does. After more writes or removals, sync() re-reads
// the workspace and updates again. The same fixture can open an existing folder instead (the
// modules then come from the real go tool, nothing downloaded).
//
// Helpers find packages, files and identifier tokens by relative path and by a piece of the
// file's text, so that tests name places the way a reader sees them.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/core/model/raw/node.hpp"
#include "go/lang/module/go_pack.hpp"
#include "go/proj/mod_sync.hpp"
#include "go/proj/proj.hpp"

namespace qelvish::go_proj::testing {

// The module tool of a workspace on disk whose standard library is a stand-in folder: it lists
// the workspace's modules with the go tool, puts `std_folder` in place of the real standard
// library, and downloads nothing.
ModTool std_stand_in_tool(url::Url std_folder);

// A Go file just past go_lang::kDeclsOnlyBytes, whose function bodies are therefore skipped:
// `head` (the package clause, imports, declarations), then one line comment of 'x' that makes
// the size (a single token, cheap to parse), then `tail` (more declarations).
std::string skipped_bodies_text(std::string_view head, std::string_view tail);

class ProjFixture {
 public:
  // A fresh temporary workspace whose main module has the path `mod_path`.
  explicit ProjFixture(std::string mod_path = "example.com/m");
  // An existing workspace folder (an absolute path); its modules are listed by the go tool.
  static std::unique_ptr<ProjFixture> open_folder(const std::string& folder);
  ~ProjFixture();
  ProjFixture(const ProjFixture&) = delete;
  ProjFixture& operator=(const ProjFixture&) = delete;

  // Writes a file of the main module ("a/a.go" is the package mod_path + "/a").
  void write(std::string_view rel, std::string_view text);
  // Writes a file of the stand-in standard library ("fmt/print.go" is the package "fmt").
  void write_std(std::string_view rel, std::string_view text);
  // Removes a file or folder of the main module.
  void remove(std::string_view rel);
  // Brings the project up to date with the disk: the first call watches the workspace and
  // registers its modules. Returns false when module synchronisation failed.
  bool sync();

  GoProj& proj();
  GoProjSnapshot snapshot() const;
  // Frees the parsed trees of every package but those of `keep`, as the server does for the
  // packages that no open document belongs to (go_proj::drop_parsed_trees).
  std::size_t drop_parsed_trees(const PackIdSet& keep);
  const std::string& mod_path() const { return mod_path_; }
  // The root folder of the main module.
  const std::string& root() const { return root_; }
  url::Url url(std::string_view rel) const;

  // The id of the package in the module folder `rel_dir` ("" for the module root).
  GoPackId pid(std::string_view rel_dir,
               go_lang::GoPackKind kind = go_lang::GoPackKind::Prod) const;
  // The loaded package of an id at the current version; none when absent or not loaded.
  std::optional<go_lang::GoPack> pack(const GoPackId& id) const;
  // The package and file of a main-module file; none when the project has no such file.
  std::optional<std::pair<go_lang::GoPack, go_lang::GoFile>> file(std::string_view rel) const;
  // The byte offset of the `nth` occurrence of `needle` in the file's text; none when absent.
  std::optional<std::size_t> offset(std::string_view rel, std::string_view needle,
                                    int nth = 0) const;
  // The identifier token at the start of the `nth` occurrence of `needle`; none when the file
  // or the text is absent or no identifier starts there.
  std::optional<core::RawNode> id_at(std::string_view rel, std::string_view needle,
                                     int nth = 0) const;

 private:
  struct Impl;
  ProjFixture(std::string root, std::string mod_path, bool temp);
  std::unique_ptr<Impl> d_;
  std::string root_;
  std::string mod_path_;
};

}  // namespace qelvish::go_proj::testing
