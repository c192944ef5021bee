#pragma once
// The results of a signature change as texts, and the type check of a whole workspace with the
// installed go toolchain (go/types over a GOPATH copy, by the sign_check helper).

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "go/code_mods/change_sign.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_code_mods::testing {

// URL text to the text of every file of the edited copies.
inline std::map<std::string, std::string> result_texts(const ChangedPackList& packs) {
  std::map<std::string, std::string> out;
  for (const go_lang::StGoPack& p : packs)
    for (const go_lang::StGoFile& f : p.files())
      out[std::string(f.url().as_str())] = f.ast().text();
  return out;
}

// Type-checks every package of the files (path relative to the module root -> text) of the
// module `mod`: import path to "ok" or the first error (placeholders "<name>Value" pass).
inline std::map<std::string, std::string> type_check_module(
    const std::string& mod, const std::map<std::string, std::string>& files) {
  namespace fs = std::filesystem;
  static int run = 0;
  const fs::path root = fs::temp_directory_path() / ("sign_check." + std::to_string(::getpid()) +
                                                     "." + std::to_string(run++));
  std::error_code ec;
  fs::remove_all(root, ec);
  for (const auto& [rel, text] : files) {
    const fs::path p = root / "src" / mod / rel;
    fs::create_directories(p.parent_path(), ec);
    std::ofstream(p, std::ios::binary) << text;
  }
  auto out = test_support::run_go_helper(
      std::string(QELVISH_SOURCE_DIR) + "/go/code_mods/tests/sign_check/main.go",
      {"'" + root.string() + "'", mod}, "GO111MODULE=off GOFLAGS= GOPATH='" + root.string() + "'");
  fs::remove_all(root, ec);
  std::map<std::string, std::string> res;
  if (!out) {
    res[""] = out.error();
    return res;
  }
  std::istringstream in(*out);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t sp = line.find(' ');
    res[line.substr(0, sp)] = sp == std::string::npos ? "" : line.substr(sp + 1);
  }
  return res;
}

}  // namespace qelvish::go_code_mods::testing
