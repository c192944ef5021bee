// Differential test of completion after a package name against go/types.
//
// A small Go program (testdata/pack_members, standard library only) lists the exported names of
// ten standard-library package scopes with their kinds and their types as Go text. A module
// importing the ten packages is loaded with the real go tool; completion right after "pkg." must
// offer exactly those names, each with the protocol kind of what it is and its type as that Go
// text.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "go/lang_server/handlers/completion.hpp"
#include "go/lang_server/handlers/tests/handler_fixture.hpp"
#include "go/proj/testing/proj_fixture.hpp"
#include "tests/support/go_corpus.hpp"

using namespace qelvish;
using namespace qelvish::go_ls;

namespace completion_diff_tests {
namespace {

namespace stdfs = std::filesystem;

const std::vector<std::string> kPacks = {"strings", "strconv", "bytes", "fmt",     "sort",
                                         "time",    "math",    "io",    "unicode", "sync/atomic"};

const std::map<std::string, int> kKinds = {{"func", 3}, {"var", 6}, {"const", 21}, {"type", 7}};

struct Want {
  int kind;
  std::string detail;
};

TEST(CompletionDiff, PackageMembersAgreeWithGoTypes) {
  if (test_support::goroot().empty()) GTEST_SKIP() << "no Go toolchain";
  auto text = test_support::run_go_helper(std::string(QELVISH_SOURCE_DIR) +
                                              "/go/lang_server/handlers/tests/testdata/"
                                              "pack_members/main.go",
                                          kPacks);
  ASSERT_TRUE(text) << text.error();
  // import path -> name -> what completion should show
  std::map<std::string, std::map<std::string, Want>> want;
  std::istringstream in(*text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream l(line);
    std::string path, name, kind, detail;
    l >> path >> name >> kind;
    std::getline(l >> std::ws, detail);
    ASSERT_TRUE(kKinds.contains(kind)) << line;
    want[path][name] = Want{kKinds.at(kind), detail};
  }
  ASSERT_EQ(want.size(), kPacks.size());

  // One line per package, the cursor right after its dot (before a partly typed name, since a
  // bare "pkg." would run on into the next line's selector).
  std::error_code ec;
  std::string tmpl = (stdfs::temp_directory_path() / "qelvish-compl-XXXXXX").string();
  const std::string root = stdfs::canonical(::mkdtemp(tmpl.data())).string();
  std::string src = "package main\n\nimport (\n";
  for (const auto& p : kPacks) src += "\t\"" + p + "\"\n";
  src += ")\n\nfunc main() {\n";
  std::map<std::string, lsp::Position> at;
  for (const auto& p : kPacks) {
    const std::string name = p.substr(p.rfind('/') + 1);
    const auto line = static_cast<std::uint32_t>(std::count(src.begin(), src.end(), '\n'));
    src += "\t_ = " + name + ".X\n";
    at[p] = lsp::Position{line, static_cast<std::uint32_t>(name.size() + 6)};
  }
  src += "}\n";
  std::ofstream(root + "/go.mod") << "module example.com/compl\n\ngo 1.19\n";
  std::ofstream(root + "/main.go") << src;
  auto fx = go_proj::testing::ProjFixture::open_folder(root);
  ASSERT_TRUE(fx->sync());
  const go_proj::GoProjSnapshot snap = fx->snapshot();
  go_ls::testing::Telemetry tel;
  go_config::GoLsConfig cfg;
  cfg.full_lsp = true;
  vdata::VData vd;
  const lang_server::DocVersions versions{vd.reader()};

  for (const auto& p : kPacks) {
    SCOPED_TRACE(p);
    lsp::CompletionParams params{{"file://" + root + "/main.go"}, at[p], std::nullopt};
    auto r = handlers::provide_completion(tel.client(), params, snap, versions.view(), cfg);
    ASSERT_TRUE(r.has_value() && *r);
    std::map<std::string, Want> got;
    for (const lsp::CompletionItem& it : std::get<std::vector<lsp::CompletionItem>>(**r))
      got[it.label] = Want{it.kind.value_or(0), it.detail.value_or("")};
    std::set<std::string> missing, extra;
    for (const auto& [name, w] : want[p])
      if (!got.contains(name)) missing.insert(name);
    for (const auto& [name, g] : got)
      if (!want[p].contains(name)) extra.insert(name);
    EXPECT_TRUE(missing.empty()) << "missing: " << ::testing::PrintToString(missing);
    EXPECT_TRUE(extra.empty()) << "extra: " << ::testing::PrintToString(extra);
    for (const auto& [name, w] : want[p]) {
      auto it = got.find(name);
      if (it == got.end()) continue;
      EXPECT_EQ(it->second.kind, w.kind) << name;
      EXPECT_EQ(it->second.detail, w.detail) << name;
    }
  }
  stdfs::remove_all(root, ec);
}

}  // namespace
}  // namespace completion_diff_tests
