#pragma once
// What the move oracles share: copies of standard-library packages as a workspace of their own
// (imports among the copies rewritten to the copies' module), trees written under one GOPATH,
// and one run of the go helper's "uses" mode over them.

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

#include "go/proj/testing/proj_fixture.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_code_mods::testing {

// rel path ("bufio/bufio.go") -> text of the production files of `packs` from GOROOT, each
// import of one of `packs` pointing at the copy under module `mod`.
inline std::map<std::string, std::string> copy_std_sources(const std::vector<std::string>& packs,
                                                           const std::string& mod) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  const std::string src = test_support::goroot_src();
  for (const std::string& p : packs)
    for (const auto& e : fs::directory_iterator(fs::path(src) / p)) {
      const std::string name = e.path().filename().string();
      if (!name.ends_with(".go") || name.ends_with("_test.go")) continue;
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

// The helper's verdicts: folder below <gopath>/src -> "<fmt> <types>", and "<path> <name>" ->
// the number of uses go/types records.
struct UsesReport {
  std::map<std::string, std::string> dirs;
  std::map<std::string, std::string> uses;
};

// Runs the helper's "uses" mode over the list file (GOPATH mode, GOPATH `gopath`).
inline std::expected<UsesReport, std::string> run_uses_helper(const std::filesystem::path& gopath,
                                                              const std::filesystem::path& list) {
  auto out = test_support::run_go_helper(
      std::string(QELVISH_SOURCE_DIR) + "/go/code_cmd/testing/go_check_helper/main.go",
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
      r.dirs[dir] = f + " " + t;
    } else if (kind == "obj") {
      std::string path, name, n;
      ls >> path >> name >> n;
      r.uses[path + " " + name] = n;
    }
  }
  return r;
}

// The copies of `packs` as module "oracle" under <tmp>/<name>.<pid>/src/oracle, opened and
// synchronised as a project.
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
  o.sources = copy_std_sources(packs, "oracle");
  o.ws = o.root / "src" / "oracle";
  write_tree(o.ws, o.sources);
  std::ofstream(o.ws / "go.mod") << "module oracle\n\ngo 1.19\n";
  o.proj = go_proj::testing::ProjFixture::open_folder(o.ws.string());
  return o;
}

// The sample's random source: seed 25, or QELVISH_ORACLE_SEED.
inline unsigned oracle_seed() {
  if (const char* s = std::getenv("QELVISH_ORACLE_SEED"))
    return static_cast<unsigned>(std::atoi(s));
  return 25;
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
