/*
 * Builds packages from file lists, finds files and nodes in them, and compares an edited package
 * with its source. make fixes the URL order and the import ids once, and the data is const from
 * then on, so file_by_url can rely on the order. Converting a package converts each file and runs
 * make again. pack_text_edits then pairs old and new files by URL.
 */
#include "go/lang/module/go_pack.hpp"

#include <algorithm>

namespace qelvish::go_lang {

template <typename Layer>
BasicGoPack<Layer> BasicGoPack<Layer>::make(GoPackId pid, std::string name, std::vector<File> files,
                                            GoVersion lang) {
  std::stable_sort(files.begin(), files.end(), [](const File& a, const File& b) {
    return a.url().as_str() < b.url().as_str();
  });
  ImportIds ids;
  for (const File& f : files) {
    if (f.pack_name() != name || !f.in_build()) continue;
    for (const std::string& p : f.imports()) {
      ids.insert(GoPackId{p, GoPackKind::Prod});
      // For a TestPack of path a/b, an import of "a/b" yields both its Prod and its Test id, while
      // an import of "a/c" yields the Prod id alone.
      if (pid.kind == GoPackKind::TestPack && p == pid.path)
        ids.insert(GoPackId{p, GoPackKind::Test});
    }
  }
  // This dependency is added without any file importing it, and must be added before pid is moved
  // away below.
  if (pid.kind == GoPackKind::Test) ids.insert(GoPackId{pid.path, GoPackKind::Prod});
  return BasicGoPack(std::make_shared<const Data>(
      Data{std::move(pid), std::move(name), std::move(files), std::move(ids), lang}));
}

template <typename Layer>
std::optional<typename BasicGoPack<Layer>::File> BasicGoPack<Layer>::file_by_url(
    const url::Url& url) const {
  const std::string_view key = url.as_str();
  const auto& fs = d_->files;
  auto it = std::lower_bound(fs.begin(), fs.end(), key, [](const File& f, std::string_view k) {
    return f.url().as_str() < k;
  });
  // lower_bound gives the first URL not less than the key, which may be a different one, hence the
  // equality test.
  if (it == fs.end() || it->url().as_str() != key) return std::nullopt;
  return *it;
}

template class BasicGoPack<core::SharedLayer>;
template class BasicGoPack<core::StLayer>;

std::optional<core::RawNode> GoPack::node_at(const url::Url& url, core::NodeId id) const {
  auto f = file_by_url(url);
  if (!f) return std::nullopt;
  core::RawNode root = f->ast();
  // Ids index the node records of this one tree, so the range is checked before the lookup.
  if (id.is_null() || id.raw >= root.tree().node_count()) return std::nullopt;
  return core::RawNode::if_attached(root.shared_tree(), id);
}

GoPack GoPack::convert_to_shared() const {
  std::vector<GoFile> files;
  for (const GoFile& f : this->files()) files.push_back(f.convert_to_shared());
  return GoPack::make(pid(), name(), std::move(files), lang());
}

StGoPack GoPack::convert_to_st() const {
  std::vector<StGoFile> files;
  for (const GoFile& f : this->files()) files.push_back(f.convert_to_st());
  return StGoPack::make(pid(), name(), std::move(files), lang());
}

std::map<url::Url, std::vector<diff::LineEdit>> pack_text_edits(const GoPack& old_pack,
                                                                const StGoPack& new_pack) {
  std::map<url::Url, std::vector<diff::LineEdit>> out;
  for (const GoFile& f : old_pack.files()) {
    if (f.pack_name() != old_pack.name()) continue;
    auto edited = new_pack.file_by_url(f.url());
    if (!edited) core::fatalf("pack_text_edits: the edited package lacks {}", f.url().as_str());
    const core::SharedStr old_text = f.text();
    const core::SharedStr new_text = edited->text();
    // A file with unchanged text still gets its entry in the map.
    out.insert_or_assign(f.url(), diff::diff_texts(*old_text, *new_text));
  }
  return out;
}

}  // namespace qelvish::go_lang
