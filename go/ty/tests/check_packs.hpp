#pragma once
// Go toolchain packages for the checker's differential test, corpus test and benchmarks: the
// packages `go list` names (their production files as the default build without cgo selects
// them), in import order, and a provider over the frozen stubs built so far.
//
// Vendored packages are named by their path without the "vendor/" prefix, as the packages that
// import them write it.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "go/lang/module/go_pack.hpp"
#include "go/ty/stub/stub.hpp"
#include "go/ty/stub/universe.hpp"
#include "tests/support/go_corpus.hpp"
#include "tests/support/sleeping_pool.hpp"

namespace qelvish::go_ty::testing {

struct ListedPack {
  go_lang::GoPack pack;
  // Indexes of the listed packages it imports (all listed before it).
  std::vector<std::size_t> deps;
  std::size_t bytes = 0;
};

inline std::string trim_vendor(std::string_view p) {
  for (std::size_t i = p.find("vendor/"); i != std::string_view::npos; i = p.find("vendor/", i + 1))
    if (i == 0 || p[i - 1] == '/') return std::string(p.substr(i + 7));
  return std::string(p);
}

inline std::vector<std::string> split_words(std::string_view s) {
  std::vector<std::string> out;
  std::istringstream in{std::string(s)};
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// A package made of the given files of `dir` (read now, parsed on first use).
inline go_lang::GoPack make_pack(const std::string& path, const std::string& name,
                                 const std::string& dir, const std::vector<std::string>& files,
                                 std::size_t* bytes,
                                 go_lang::GoPackKind kind = go_lang::GoPackKind::Prod) {
  std::vector<go_lang::GoFile> gf;
  for (const auto& f : files) {
    const std::string full = dir + "/" + f;
    std::string text = test_support::read_file(full);
    if (bytes) *bytes += text.size();
    auto url = url::Url::parse("file://" + full);
    if (!url) continue;
    gf.push_back(go_lang::GoFile::make(std::move(*url), core::make_shared_str(std::move(text))));
  }
  return go_lang::GoPack::make({path, kind}, name, std::move(gf));
}

// `go list -deps` of the patterns (dependencies first); packages without Go files are left out.
inline std::expected<std::vector<ListedPack>, std::string> go_list_packs(
    const std::string& patterns) {
  if (test_support::goroot().empty()) return std::unexpected("no Go toolchain");
  const std::string cmd =
      "cd / && CGO_ENABLED=0 GOFLAGS= go list -e -deps -f "
      "'{{.ImportPath}}|{{.Name}}|{{.Dir}}|{{join .GoFiles \" \"}}|{{join .Imports \" \"}}' " +
      patterns + " 2>/dev/null";
  std::string text;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    if (::pclose(p) != 0 && text.empty()) return std::unexpected("go list failed: " + cmd);
  }
  std::vector<ListedPack> out;
  std::map<std::string, std::size_t> index;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
      parts.push_back(line.substr(start, bar - start));
    parts.push_back(line.substr(start));
    if (parts.size() != 5) return std::unexpected("unexpected go list line: " + line);
    const std::vector<std::string> files = split_words(parts[3]);
    if (files.empty() || parts[1].empty()) continue;
    const std::string path = trim_vendor(parts[0]);
    ListedPack lp{make_pack(path, parts[1], parts[2], files, nullptr), {}, 0};
    for (const auto& f : lp.pack.files()) lp.bytes += f.source_text()->size();
    for (const auto& imp : split_words(parts[4]))
      if (auto it = index.find(trim_vendor(imp)); it != index.end()) lp.deps.push_back(it->second);
    index[path] = out.size();
    out.push_back(std::move(lp));
  }
  if (out.empty()) return std::unexpected("go list named no package");
  return out;
}

// The in-package test variant (kind Test: production and in-package test files) and the external
// test package (kind TestPack) of every package `go list` names that has test files, each
// without the packages it imports.
struct TestPacks {
  std::vector<go_lang::GoPack> in_pack, external;
  std::size_t bytes = 0;
};

inline std::expected<TestPacks, std::string> go_list_test_packs(const std::string& patterns) {
  if (test_support::goroot().empty()) return std::unexpected("no Go toolchain");
  const std::string cmd =
      "cd / && CGO_ENABLED=0 GOFLAGS= go list -e -f "
      "'{{.ImportPath}}|{{.Name}}|{{.Dir}}|{{join .GoFiles \" \"}}|{{join .TestGoFiles \" \"}}|"
      "{{join .XTestGoFiles \" \"}}' " +
      patterns + " 2>/dev/null";
  const std::string text = test_support::command_output(cmd);
  TestPacks out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
      parts.push_back(line.substr(start, bar - start));
    parts.push_back(line.substr(start));
    if (parts.size() != 6) return std::unexpected("unexpected go list line: " + line);
    if (parts[1].empty()) continue;
    const std::string path = trim_vendor(parts[0]);
    std::vector<std::string> files = split_words(parts[3]);
    const std::vector<std::string> tests = split_words(parts[4]);
    const std::vector<std::string> xtests = split_words(parts[5]);
    if (!tests.empty()) {
      files.insert(files.end(), tests.begin(), tests.end());
      out.in_pack.push_back(
          make_pack(path, parts[1], parts[2], files, &out.bytes, go_lang::GoPackKind::Test));
    }
    if (!xtests.empty()) {
      out.external.push_back(make_pack(path, parts[1] + "_test", parts[2], xtests, &out.bytes,
                                       go_lang::GoPackKind::TestPack));
    }
  }
  if (out.in_pack.empty() && out.external.empty())
    return std::unexpected("go list named no test files");
  return out;
}

// The stubs of `extra` over those of `base`; neither changes while it is read.
class OverlayProvider : public StubProvider {
 public:
  explicit OverlayProvider(const StubProvider& base) : base_(base) {}
  void add(std::shared_ptr<const Stub> s) { extra_[s->pack_id()] = std::move(s); }
  std::shared_ptr<const Stub> get_stub(const GoPackId& id) const override {
    auto it = extra_.find(id);
    return it != extra_.end() ? it->second : base_.get_stub(id);
  }

 private:
  const StubProvider& base_;
  absl::flat_hash_map<GoPackId, std::shared_ptr<const Stub>> extra_;
};

// The universe and one slot per listed package, filled as its stub is built. A slot is read only
// after it was published (release/acquire), so builds of different packages may run on different
// threads while others are published; a package that is not (yet) built has no stub.
class SlotProvider : public StubProvider {
 public:
  explicit SlotProvider(const std::vector<ListedPack>& packs)
      : universe_(build_universe()), slots_(packs.size()) {
    for (std::size_t i = 0; i < packs.size(); ++i) index_.emplace(packs[i].pack.pid(), i);
  }

  void publish(std::size_t i, std::shared_ptr<const Stub> s) {
    slots_[i].stub = std::move(s);
    slots_[i].ready.store(true, std::memory_order_release);
  }

  std::shared_ptr<const Stub> get_stub(const GoPackId& id) const override {
    if (id.path == kBuiltinPath) return universe_;
    auto it = index_.find(id);
    if (it == index_.end()) return nullptr;
    const Slot& s = slots_[it->second];
    return s.ready.load(std::memory_order_acquire) ? s.stub : nullptr;
  }

 private:
  struct Slot {
    std::shared_ptr<const Stub> stub;
    std::atomic<bool> ready{false};
  };
  std::shared_ptr<const Stub> universe_;
  absl::flat_hash_map<GoPackId, std::size_t> index_;
  std::vector<Slot> slots_;
};

// Runs `build(i)` for every package once every package it imports is done; packages whose
// imports are done run in parallel on threads that sleep while nothing is ready
// (tests/support/sleeping_pool.hpp). An exception of `build` ends the run (the packages that wait
// for it are not run) and comes out of this call.
template <typename F>
void for_each_in_import_order(const std::vector<ListedPack>& packs, F&& build) {
  const std::size_t n = packs.size();
  std::vector<std::vector<std::size_t>> users(n);
  std::vector<std::size_t> pending(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<std::size_t> deps = packs[i].deps;
    std::sort(deps.begin(), deps.end());
    deps.erase(std::unique(deps.begin(), deps.end()), deps.end());
    pending[i] = deps.size();
    for (std::size_t d : deps) users[d].push_back(i);
  }
  test_support::run_when_ready(users, std::move(pending), std::forward<F>(build));
}

}  // namespace qelvish::go_ty::testing
