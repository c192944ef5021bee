#pragma once
// A Go package: its identity, name, files sorted by URL, the language version of its module and
// the identities of the packages it depends on. Exists on both tree layers, like its files.
//
// A package holds every Go file of its folder and kind, but only some of them make up the package
// that is checked (`counts`): those whose package clause names the package and that the build
// configuration builds. The others are parsed and searched, never checked with the rest.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/diff/diff.hpp"
#include "go/lang/module/go_file.hpp"
#include "go/lang/module/go_pack_id.hpp"

namespace qelvish::go_lang {

template <typename Layer>
struct FileOfLayer;
template <>
struct FileOfLayer<core::SharedLayer> {
  using type = GoFile;
};
template <>
struct FileOfLayer<core::StLayer> {
  using type = StGoFile;
};

template <typename Layer>
class BasicGoPack {
 public:
  using File = typename FileOfLayer<Layer>::type;
  using ImportIds = std::unordered_set<GoPackId>;

  // Sorts the files by URL (stable) and computes the import ids (of the counted files).
  static BasicGoPack make(GoPackId pid, std::string name, std::vector<File> files,
                          GoVersion lang = {});
  // A package of the same identity, name and language version over other files.
  BasicGoPack with_files(std::vector<File> files) const {
    return make(pid(), name(), std::move(files), lang());
  }

  const GoPackId& pid() const { return d_->pid; }
  const std::string& name() const { return d_->name; }
  const std::vector<File>& files() const { return d_->files; }
  const ImportIds& import_ids() const { return d_->import_ids; }
  // The `go` line of the package's module; unknown stands for the newest language.
  GoVersion lang() const { return d_->lang; }
  // Whether a file takes part in checking the package: its package clause names the package and
  // the build configuration builds it.
  bool counts(const File& f) const { return f.in_build() && f.pack_name() == d_->name; }

  // Binary search by URL text.
  std::optional<File> file_by_url(const url::Url& url) const;

 private:
  struct Data {
    GoPackId pid;
    std::string name;
    std::vector<File> files;
    ImportIds import_ids;
    GoVersion lang;
  };
  explicit BasicGoPack(std::shared_ptr<const Data> d) : d_(std::move(d)) {}
  std::shared_ptr<const Data> d_;
};

using StGoPack = BasicGoPack<core::StLayer>;

class GoPack : public BasicGoPack<core::SharedLayer> {
 public:
  GoPack(BasicGoPack<core::SharedLayer> p) : BasicGoPack<core::SharedLayer>(std::move(p)) {}
  static GoPack make(GoPackId pid, std::string name, std::vector<GoFile> files,
                     GoVersion lang = {}) {
    return GoPack(BasicGoPack<core::SharedLayer>::make(std::move(pid), std::move(name),
                                                       std::move(files), lang));
  }
  GoPack with_files(std::vector<GoFile> files) const {
    return GoPack(BasicGoPack<core::SharedLayer>::with_files(std::move(files)));
  }
  // The node `id` of the file's tree (parsed on demand); none for an unknown
  // URL, the null id or a free node record.
  std::optional<core::RawNode> node_at(const url::Url& url, core::NodeId id) const;
  // A shared-layer copy sharing every parsed tree.
  GoPack convert_to_shared() const;
  // An editable copy: parsed trees are copied with their node ids.
  StGoPack convert_to_st() const;
};

// The line edits of every counted file (those whose package name is the
// package's) from the unedited package to its edited copy.
std::map<url::Url, std::vector<diff::LineEdit>> pack_text_edits(const GoPack& old_pack,
                                                                const StGoPack& new_pack);

extern template class BasicGoPack<core::SharedLayer>;
extern template class BasicGoPack<core::StLayer>;

}  // namespace qelvish::go_lang
