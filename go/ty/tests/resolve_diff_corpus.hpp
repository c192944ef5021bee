#pragma once
// The Go toolchain's sources as packages, for the resolver's corpus test and benchmark.
//
// Files are grouped by folder and by the name in their package clause, so that `x` and `x_test`
// of one folder (and the `main` programs kept beside a library) are separate packages. A group
// named `<n>_test` next to a group `<n>` is the external test package of the folder's import
// path; every other group is a production package. Imports are answered by a
// provider that knows the universe and, for every other path, either an empty stub named after
// the path's last element or nothing at all, chosen by the path, so that both the present and the
// absent stub paths of the resolver are taken.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "go/lang/module/go_pack.hpp"
#include "go/ty/stub/stub.hpp"
#include "go/ty/stub/universe.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_ty::testing {

struct CorpusPack {
  go_lang::GoPack pack;
  std::size_t bytes = 0;
};

// Which files below testdata folders a corpus takes.
enum class Testdata : std::uint8_t { Skip, Only };

// The Go files below `dir` as packages, with their files made but not parsed: grouped by folder
// and package name, or with `per_file` one package per file (how the toolchain's test programs
// are compiled).
inline std::vector<CorpusPack> corpus_packs(const std::filesystem::path& dir, Testdata testdata,
                                            bool per_file) {
  namespace fs = std::filesystem;
  std::vector<CorpusPack> out;
  // (folder or file, package name) -> files
  std::map<std::pair<std::string, std::string>, std::vector<go_lang::GoFile>> groups;
  std::map<std::pair<std::string, std::string>, std::size_t> bytes;
  for (const fs::path& p : test_support::go_files(dir, testdata == Testdata::Skip)) {
    if (testdata == Testdata::Only && !test_support::under_testdata(fs::relative(p, dir))) continue;
    std::string text = test_support::read_file(p);
    const std::size_t n = text.size();
    auto url = url::Url::parse("file://" + p.string());
    if (!url) continue;
    go_lang::GoFile f =
        go_lang::GoFile::make(std::move(*url), core::make_shared_str(std::move(text)));
    const fs::path unit = per_file ? p : p.parent_path();
    std::pair key{fs::relative(unit, dir).generic_string(), f.pack_name()};
    groups[key].push_back(std::move(f));
    bytes[key] += n;
  }
  for (auto& [key, files] : groups) {
    const auto& [path, name] = key;
    go_lang::GoPackKind kind = go_lang::GoPackKind::Prod;
    const std::string suffix = "_test";
    if (name.size() > suffix.size() && name.ends_with(suffix) &&
        groups.contains({path, name.substr(0, name.size() - suffix.size())}))
      kind = go_lang::GoPackKind::TestPack;
    const std::size_t n = bytes[key];
    out.push_back({go_lang::GoPack::make({path, kind}, name, std::move(files)), n});
  }
  return out;
}

// The packages of GOROOT/src outside testdata; empty when the toolchain is missing.
inline std::vector<CorpusPack> goroot_packs() {
  const std::string src = test_support::goroot_src();
  if (src.empty()) return {};
  return corpus_packs(src, Testdata::Skip, false);
}

inline std::size_t total_bytes(const std::vector<CorpusPack>& packs) {
  std::size_t n = 0;
  for (const auto& p : packs) n += p.bytes;
  return n;
}

// Parses every file of every package (each tree is then cached by its GoFile).
inline void parse_all(const std::vector<CorpusPack>& packs) {
  for (const auto& p : packs)
    for (const auto& f : p.pack.files()) (void)f.ast();
}

// The universe, and for the imports of the given packages an empty stub or none (see the header
// comment). Every stub is made up front, so lookups take no lock and any thread may ask.
class FakeProvider : public StubProvider {
 public:
  explicit FakeProvider(const std::vector<CorpusPack>& packs) : universe_(build_universe()) {
    for (const auto& p : packs)
      for (const GoPackId& id : p.pack.import_ids()) {
        if (std::hash<std::string>()(id.path) % 2 == 0 || fakes_.contains(id)) continue;
        const auto slash = id.path.rfind('/');
        std::string name = slash == std::string::npos ? id.path : id.path.substr(slash + 1);
        fakes_.emplace(id, freeze(StubBuilder(std::move(name), id)));
      }
  }

  std::shared_ptr<const Stub> get_stub(const GoPackId& id) const override {
    if (id.path == kBuiltinPath) return universe_;
    auto it = fakes_.find(id);
    return it == fakes_.end() ? nullptr : it->second;
  }

 private:
  std::shared_ptr<const Stub> universe_;
  std::map<GoPackId, std::shared_ptr<const Stub>> fakes_;
};

}  // namespace qelvish::go_ty::testing
