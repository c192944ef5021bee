#pragma once
// A small Go workspace for the source-modification tests: a main module "example.com/m" and a
// stand-in standard library, both written from texts that the fixture keeps, so that a changed
// file can be type-checked with the installed go toolchain against copies of its neighbours
// (go_check: gofmt and go/types over a GOPATH copy of the workspace, by the helper of the
// code-command tests).

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "go/proj/testing/proj_fixture.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_code_mods::testing {

// The files of `files` (path relative to a module root -> text) that gofmt would change, as
// `gofmt -l` lists them over copies (one path a line, with gofmt's errors); empty when each file
// is exactly as gofmt writes it. A refactoring leaves every file it touches that way.
inline std::string gofmt_unclean(const std::map<std::string, std::string>& files) {
  namespace fs = std::filesystem;
  if (files.empty()) return "";
  static int run = 0;
  const fs::path root = fs::temp_directory_path() /
                        ("mods_gofmt." + std::to_string(::getpid()) + "." + std::to_string(run++));
  std::error_code ec;
  fs::remove_all(root, ec);
  for (const auto& [rel, text] : files) {
    fs::create_directories((root / rel).parent_path(), ec);
    std::ofstream(root / rel, std::ios::binary) << text;
  }
  const std::string gofmt = test_support::goroot().empty()
                                ? std::string("gofmt")
                                : "'" + test_support::goroot() + "/bin/gofmt'";
  std::string out =
      test_support::command_output("cd '" + root.string() + "' && " + gofmt + " -d . 2>&1");
  fs::remove_all(root, ec);
  return out;
}

class ModsFixture {
 public:
  static constexpr std::string_view kMod = "example.com/m";

  ModsFixture() : proj_(std::string(kMod)) {}

  void write(const std::string& rel, const std::string& text) {
    files_[rel] = text;
    proj_.write(rel, text);
  }
  void write_std(const std::string& rel, const std::string& text) { proj_.write_std(rel, text); }
  bool sync() { return proj_.sync(); }

  go_proj::testing::ProjFixture& proj() { return proj_; }
  go_proj::GoProjSnapshot snapshot() const { return proj_.snapshot(); }

  // "<fmt> <types>" of the package of `rel` with `text` in place of the file: "clean ok" when
  // gofmt leaves the text as it is and the package type-checks (the real standard library
  // stands in for the stand-in one), else what the helper reports.
  std::string go_check(const std::string& rel, const std::string& text) const {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("mods_check." + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(root, ec);
    const fs::path src = root / "src" / std::string(kMod);
    for (const auto& [name, body] : files_) {
      fs::create_directories((src / name).parent_path(), ec);
      std::ofstream(src / name, std::ios::binary) << body;
    }
    std::ofstream(root / "candidate.go", std::ios::binary) << text;
    std::ofstream(root / "list.txt")
        << (src / rel).string() << " " << (root / "candidate.go").string() << "\n";
    auto out = test_support::run_go_helper(
        std::string(QELVISH_SOURCE_DIR) + "/go/code_cmd/testing/go_check_helper/main.go",
        {"pkg", "'" + (root / "list.txt").string() + "'"},
        "GO111MODULE=off GOFLAGS= GOPATH='" + root.string() + "'");
    fs::remove_all(root, ec);
    if (!out) return out.error();
    std::istringstream in(*out);
    std::string file, fmt_state, types;
    in >> file >> fmt_state >> types;
    return fmt_state + " " + types;
  }

  // The whole workspace with `changed` (relative path -> text) in place of its files, every
  // package folder checked with its test packages by the "uses" mode of the refactoring checker
  // (tests/sign_check): one line "dir <rel> <fmt> <types>" per folder ("clean ok" when gofmt and
  // go/types accept it), then "obj <path> <name> <n>" with the number of uses go/types records of
  // each object of `objs` ("<import path> <name>").
  std::string go_check_tree(const std::map<std::string, std::string>& changed,
                            const std::vector<std::string>& objs = {}) const {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("mods_tree." + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(root, ec);
    const fs::path src = root / "src" / std::string(kMod);
    std::map<std::string, std::string> all = files_;
    for (const auto& [name, body] : changed) all[name] = body;
    std::set<std::string> dirs;
    for (const auto& [name, body] : all) {
      fs::create_directories((src / name).parent_path(), ec);
      std::ofstream(src / name, std::ios::binary) << body;
      dirs.insert(fs::path(name).parent_path().string());
    }
    std::ofstream list(root / "list.txt");
    for (const std::string& d : dirs) list << "dir " << (src / d).string() << "\n";
    for (const std::string& o : objs) list << "obj " << o << "\n";
    list.close();
    auto out = test_support::run_go_helper(
        std::string(QELVISH_SOURCE_DIR) + "/go/code_mods/tests/sign_check/main.go",
        {"uses", "'" + (root / "list.txt").string() + "'"},
        "GO111MODULE=off GOFLAGS= GOPATH='" + root.string() + "'");
    fs::remove_all(root, ec);
    if (!out) return out.error();
    // Folders relative to the module.
    std::string text = *out;
    const std::string prefix = (src / "").string();
    for (std::size_t at; (at = text.find(prefix)) != std::string::npos;)
      text.erase(at, prefix.size());
    return text;
  }

 private:
  go_proj::testing::ProjFixture proj_;
  std::map<std::string, std::string> files_;
};

}  // namespace qelvish::go_code_mods::testing
