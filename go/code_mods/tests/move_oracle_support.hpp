#pragma once
// What the move oracles share: copies of standard-library packages with their tests as a
// workspace of their own (imports among the copies rewritten to the copies' module, then laid
// out by gofmt), trees written under one GOPATH, and one run of the go helper's "uses" mode over
// them, which checks each package with its test files as `go vet` builds them.

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/core/base/fatal.hpp"
#include "go/proj/testing/proj_fixture.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_code_mods::testing {

// rel path ("bufio/bufio.go") -> text of the Go files of `packs` from GOROOT (test files too
// when `tests`), each import of one of `packs` pointing at the copy under module `mod`.
inline std::map<std::string, std::string> copy_std_sources(const std::vector<std::string>& packs,
                                                           const std::string& mod,
                                                           bool tests = false) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  const std::string src = test_support::goroot_src();
  for (const std::string& p : packs)
    for (const auto& e : fs::directory_iterator(fs::path(src) / p)) {
      const std::string name = e.path().filename().string();
      if (!name.ends_with(".go") || (!tests && name.ends_with("_test.go"))) continue;
      std::string text = test_support::read_file(e.path());
      if (text.find("//go:build ignore") != std::string::npos) continue;
      for (const std::string& q : packs)
        for (std::size_t at = 0; (at = text.find("\"" + q + "\"", at)) != std::string::npos;) {
          text.replace(at, q.size() + 2, "\"" + mod + "/" + q + "\"");
          at += q.size() + mod.size() + 3;
        }
      out[p + "/" + name] = std::move(text);
    }
  return out;
}

// The reason a refusal message names: the reason of the first key the message contains, else the
// message itself.
using ReasonTable = std::vector<std::pair<std::string_view, std::string>>;
inline std::string refusal_reason(const std::string& msg, const ReasonTable& table) {
  for (const auto& [key, reason] : table)
    if (msg.find(key) != std::string::npos) return reason;
  return msg;
}

inline void write_tree(const std::filesystem::path& root,
                       const std::map<std::string, std::string>& files) {
  std::error_code ec;
  for (const auto& [rel, text] : files) {
    std::filesystem::create_directories((root / rel).parent_path(), ec);
    std::ofstream(root / rel, std::ios::binary) << text;
  }
}

// Each result is a tree of its own under one GOPATH: module "oracle_<tree>" in place of "oracle",
// a path that gofmt sorts among the imports just where it sorts "oracle/...", so that the copies
// laid out by gofmt stay laid out in every tree.
inline std::string tree_mod(const std::string& tree) {
  return "oracle_" + tree;
}

// Writes `files` (path below the module -> text) as tree `tree` under <root>/src, each import of
// the copies pointing at the tree's module; the tree's module folder.
inline std::filesystem::path write_oracle_tree(const std::filesystem::path& root,
                                               const std::string& tree,
                                               std::map<std::string, std::string> files) {
  const std::string mod = tree_mod(tree);
  for (auto& [rel, text] : files)
    for (std::size_t at = 0; (at = text.find("\"oracle/", at)) != std::string::npos;)
      text.replace(at, 8, "\"" + mod + "/");
  write_tree(root / "src" / mod, files);
  return root / "src" / mod;
}

// The first line where two texts differ, with the line before and after, for a failure message.
inline std::string first_difference(const std::string& a, const std::string& b) {
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const std::size_t from = a.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t start = from == std::string::npos || from == 0 ? 0 : a.rfind('\n', from - 1);
  const std::size_t s = start == std::string::npos ? 0 : start;
  return "\n  before: " + a.substr(s, 200) + "\n  after:  " + b.substr(s, 200);
}

// The helper's verdicts: "<tree>/<folder>" -> "<fmt> <types>", and "<tree>/<path> <name>" ->
// the number of uses go/types records (trees named without their "oracle_").
struct UsesReport {
  std::map<std::string, std::string> dirs;
  std::map<std::string, std::string> uses;
};

// Runs the helper's "uses" mode over the list file (GOPATH mode, GOPATH `gopath`): each folder
// with its test packages, gofmt over all its files.
inline std::expected<UsesReport, std::string> run_uses_helper(const std::filesystem::path& gopath,
                                                              const std::filesystem::path& list) {
  auto out = test_support::run_go_helper(
      std::string(QELVISH_SOURCE_DIR) + "/go/code_mods/tests/sign_check/main.go",
      {"uses", "'" + list.string() + "'"},
      "GO111MODULE=off GOFLAGS= GOPATH='" + gopath.string() + "'");
  if (!out) return std::unexpected(out.error());
  UsesReport r;
  const std::string src = (gopath / "src").string() + "/";
  std::istringstream in(*out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream ls(line);
    std::string kind;
    ls >> kind;
    if (kind == "dir") {
      std::string dir, f, t;
      ls >> dir >> f >> t;
      if (dir.starts_with(src)) dir = dir.substr(src.size());
      if (dir.starts_with(tree_mod(""))) dir = dir.substr(tree_mod("").size());
      r.dirs[dir] = f + " " + t;
    } else if (kind == "obj") {
      std::string path, name, n;
      ls >> path >> name >> n;
      if (path.starts_with(tree_mod(""))) path = path.substr(tree_mod("").size());
      r.uses[path + " " + name] = n;
    }
  }
  return r;
}

// The copies of `packs` with their tests as module "oracle" under <tmp>/<name>.<pid>/src/oracle,
// laid out by gofmt (the rewritten import paths sort differently), opened as a project.
struct OracleWs {
  std::filesystem::path root;  // the GOPATH of every tree the oracle writes
  std::filesystem::path ws;    // the module folder
  std::map<std::string, std::string> sources;
  std::unique_ptr<go_proj::testing::ProjFixture> proj;
};

inline OracleWs open_oracle_ws(const std::string& name, const std::vector<std::string>& packs) {
  namespace fs = std::filesystem;
  OracleWs o;
  o.root = fs::temp_directory_path() / (name + "." + std::to_string(::getpid()));
  std::error_code ec;
  fs::remove_all(o.root, ec);
  o.sources = copy_std_sources(packs, "oracle", true);
  o.ws = o.root / "src" / "oracle";
  write_tree(o.ws, o.sources);
  const std::string gofmt = test_support::goroot() + "/bin/gofmt";
  if (std::system(("'" + gofmt + "' -w '" + o.ws.string() + "' >/dev/null 2>&1").c_str()) == 0)
    for (auto& [rel, text] : o.sources) text = test_support::read_file(o.ws / rel);
  std::ofstream(o.ws / "go.mod") << "module oracle\n\ngo 1.19\n";
  o.proj = go_proj::testing::ProjFixture::open_folder(o.ws.string());
  return o;
}

// The answer of `f` (a std::expected<T, core::Error>), with a fatal error turned into an error
// whose message begins with "FATAL ": an internal fault the oracle reports, never a refusal.
template <class F>
auto without_fatal(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const core::FatalError& e) {
    return decltype(f())(std::unexpected(core::Error(std::string("FATAL ") + e.what())));
  }
}

// The sample's random source: seed 25, or QELVISH_ORACLE_SEED.
inline unsigned oracle_seed() {
  if (const char* s = std::getenv("QELVISH_ORACLE_SEED"))
    return static_cast<unsigned>(std::atoi(s));
  return 25;
}

// How many changes an oracle draws: `n`, or QELVISH_ORACLE_RUNS for a longer run.
inline std::size_t oracle_runs(std::size_t n) {
  if (const char* s = std::getenv("QELVISH_ORACLE_RUNS"))
    if (const int v = std::atoi(s); v > 0) return static_cast<std::size_t>(v);
  return n;
}

// What changed in the use counts of moved declarations: (old obj, new obj) pairs, the old ones
// counted in tree "base", the new ones in `tree`; one line per declaration whose count differs.
inline std::string changed_uses(const std::map<std::string, std::string>& uses,
                                const std::vector<std::pair<std::string, std::string>>& objs,
                                const std::string& tree) {
  auto count = [&](const std::string& key) {
    auto it = uses.find(key);
    return it == uses.end() ? std::string() : it->second;
  };
  std::string why;
  for (const auto& [old_obj, new_obj] : objs) {
    const std::string before = count("base/" + old_obj), after = count(tree + "/" + new_obj);
    if (before != after)
      why += "\n  uses of " + old_obj + ": " + before + " before, " + after + " after";
  }
  return why;
}

}  // namespace qelvish::go_code_mods::testing
