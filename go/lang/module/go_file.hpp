#pragma once
// A Go source file of the workspace: URL, text, package name and imports from the
// header scan, and its syntax tree, parsed once on first use and then shared.
//
// Exists on two layers (core/core/model/layer.hpp): GoFile (shared read-only trees,
// any thread) and StGoFile (editable trees, one thread), made from a shared file by
// convert_to_st(). BasicGoFile is instantiated once per layer: the definitions are in
// go_file_impl.hpp, the instantiations in go_file_shared.cpp and go_file_st.cpp.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/core/model/layer.hpp"
#include "core/url/url.hpp"
#include "go/lang/module/build_cfg.hpp"

namespace qelvish::go_lang {

struct TopShape;

// Texts larger than this are huge generated files: their trees hold the declarations only, each
// function declaration's statements kept as one SkippedBody token (parse_go_file_decls), and
// they get syntax features only. Type checks look at declarations of other files, never at those
// bodies, and a full tree of such a file costs hundreds of megabytes.
inline constexpr std::size_t kDeclsOnlyBytes = std::size_t{10} << 20;
inline bool decls_only_size(std::size_t bytes) {
  return bytes > kDeclsOnlyBytes;
}

// Parses a file's text as its record does (bodies skipped for a text that size), so that a
// second parse of the same text gives the same nodes under the same ids.
core::RawTree parse_go_text(const core::SharedStr& text, const url::Url& url);

// The top-level shape of a text (body_edit.hpp), shared by the records of the same text (copies
// for other readers, records made after a tree was dropped): the first parse of any sets it.
struct TopShapeCell {
  std::mutex mu;
  std::shared_ptr<const TopShape> shape;  // guarded by mu
};

template <typename Layer>
struct GoFileData {
  core::SharedStr text;
  url::Url url;
  std::string pack_name;
  std::vector<std::string> imports;
  // Whether the build configuration the record was made for builds the file.
  bool in_build = true;

  std::mutex mu;
  std::optional<std::pair<typename Layer::Tree, core::NodeId>> ast;  // guarded by mu
  std::shared_ptr<TopShapeCell> shape = std::make_shared<TopShapeCell>();
  bool poisoned = false;  // a parse under the lock failed fatally; guarded by mu

  GoFileData(core::SharedStr t, url::Url u, std::string name, std::vector<std::string> imps,
             bool built = true)
      : text(std::move(t)),
        url(std::move(u)),
        pack_name(std::move(name)),
        imports(std::move(imps)),
        in_build(built) {}
};

template <typename Layer>
class BasicGoFile {
 public:
  using Node = typename Layer::Node;

  // The root node of the file's tree (kind Root); parses on the first call.
  Node ast() const;
  // Whether the tree keeps function bodies as SkippedBody tokens (decls_only_size).
  bool bodies_skipped() const { return decls_only_size(d_->text->size()); }
  // The current text: the tree's full text once parsed, else the stored text.
  core::SharedStr text() const;

  const url::Url& url() const { return d_->url; }
  const std::string& pack_name() const { return d_->pack_name; }
  const std::vector<std::string>& imports() const { return d_->imports; }
  // False for a file that the build configuration leaves out (a "_windows.go" file on Linux, a
  // file whose build constraint fails): it is parsed and searched, never checked with the
  // package's other files.
  bool in_build() const { return d_->in_build; }
  // The text the record was made from.
  const core::SharedStr& source_text() const { return d_->text; }
  // Whether the tree has been parsed (and is held by this record).
  bool parsed() const {
    std::lock_guard lock(d_->mu);
    return d_->ast.has_value();
  }
  bool same_record(const BasicGoFile& o) const { return d_ == o.d_; }
  // The top-level shape of the text (body_edit.hpp); none until a record of this text was parsed.
  std::shared_ptr<const TopShape> top_shape() const {
    std::lock_guard lock(d_->shape->mu);
    return d_->shape->shape;
  }

 protected:
  explicit BasicGoFile(std::shared_ptr<GoFileData<Layer>> d) : d_(std::move(d)) {}
  std::shared_ptr<GoFileData<Layer>> d_;

  friend class GoFile;
};

class StGoFile;

class GoFile : public BasicGoFile<core::SharedLayer> {
 public:
  // A record with its header scanned; nothing is parsed yet. With a build configuration, the
  // file's name and header decide whether it is built; without one it is.
  static GoFile make(url::Url url, core::SharedStr text, const BuildCtx* build = nullptr);

  // A new shared-layer record that shares this file's tree (when parsed).
  GoFile convert_to_shared() const;
  // The same, counted as built or not whatever the configuration said (a file the build leaves
  // out is resolved alone against its package this way).
  GoFile convert_to_shared(bool in_build) const;
  // A new record of the same text, with nothing parsed: the tree is parsed again on demand (into
  // the same nodes), and this record's tree goes with its last holder. The top-level shape stays.
  GoFile unparsed() const;
  // A new editable record: a separate tree whose node ids equal this file's.
  StGoFile convert_to_st() const;

  // The root of the tree when this record holds one; parses nothing.
  std::optional<core::RawNode> parsed_ast() const;
  // Takes `tree` and its top-level shape as this record's parse when it has none yet. The tree
  // must be the one parse_go_text gives for the record's text (body_edit.hpp makes such trees
  // from the tree of an earlier text).
  void adopt_parse(core::RawTree tree, std::shared_ptr<const TopShape> shape) const;

 private:
  using BasicGoFile::BasicGoFile;
};

class StGoFile : public BasicGoFile<core::StLayer> {
 private:
  using BasicGoFile::BasicGoFile;
  friend class GoFile;
};

extern template class BasicGoFile<core::SharedLayer>;
extern template class BasicGoFile<core::StLayer>;

}  // namespace qelvish::go_lang
