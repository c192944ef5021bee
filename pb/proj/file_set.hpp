#pragma once
// The proto file set: the versioned record of the workspace's `.proto` files. For every file it
// keeps the source (URL and text) and, for every trailing part of its path ("a/b/c.proto",
// "b/c.proto", "c.proto"), the files that end in it. The proto project update applies each batch
// of added, changed and removed files at the version being written, so readers of an older
// snapshot keep seeing the files as they were.
//
// Trees are not stored: parse() rebuilds one from a source whenever it is needed (parsing is
// deterministic, so node ids recorded from one parse hold for the next).
//
// The set follows the mirror's batches but does not trust them blindly: a removal of a file it
// does not hold, an addition of a file it holds or a change of a file it does not hold is logged
// (WARN) and repaired (ignored, taken as a change, taken as an addition), never fatal.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/core/model/raw/node.hpp"
#include "core/url/url.hpp"
#include "core/vdata/hash_map.hpp"
#include "core/vdata/hash_mmap.hpp"
#include "pb/lang/ast.hpp"

namespace qelvish::pb_proj {

using url::Url;

// One `.proto` file: its URL and its text (empty when it could not be read). Immutable, shared.
struct PbFileSrc {
  Url url;
  core::SharedStr text;
};
using PbFileSrcPtr = std::shared_ptr<const PbFileSrc>;

// One batch of changes, `.proto` files only.
struct PbFilesUpd {
  std::vector<PbFileSrcPtr> added;
  std::vector<PbFileSrcPtr> changed;
  std::vector<Url> removed;

  bool empty() const { return added.empty() && changed.empty() && removed.empty(); }
};

// A fresh tree of the source (its text shared, its URL recorded in the tree). Any thread.
pb_lang::FileRoot parse(const PbFileSrc& src);

// The path tails of a URL: the decoded path segments s1 ... sn joined with "/" from each
// si on, longest first ("a/b/c.proto", "b/c.proto", "c.proto").
std::vector<std::string> path_suffixes(const Url& u);

// Whether a decoded segment of the URL's path starts with "." (for log lines).
bool has_dot_prefix(const Url& u);

class PbFileSet {
 public:
  using FileMap = vdata::VHashMap<Url, PbFileSrcPtr>;
  using SuffixMap = vdata::VHashMMap<std::string, Url>;

  // A pinned read of the set; any thread.
  struct View {
    FileMap::View files;
    SuffixMap::View suffixes;

    std::optional<PbFileSrcPtr> get(const Url& u) const { return files.get(u); }
    // The files whose path ends in `tail` (segments joined with "/"), in no defined order.
    std::vector<Url> by_suffix(const std::string& tail) const { return suffixes.get_vec(tail); }
  };

  explicit PbFileSet(const vdata::VDataReader& vd) : files_(vd), suffixes_(vd) {}

  // Applies a batch at the current version (state thread, inside a write scope): removals,
  // then additions, then changes, each in list order.
  void update(const PbFilesUpd& upd);

  View view(const vdata::VSnapshot& s) const { return View{files_.view(s), suffixes_.view(s)}; }

  const FileMap& files() const { return files_; }
  const SuffixMap& suffixes() const { return suffixes_; }
  FileMap& files_mut() { return files_; }
  SuffixMap& suffixes_mut() { return suffixes_; }

 private:
  void add_suffixes(const Url& u);

  FileMap files_;
  SuffixMap suffixes_;
};

}  // namespace qelvish::pb_proj
