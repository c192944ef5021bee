// Differential test of go to definition against go/types.
//
// A small Go program (testdata/def_uses, standard library only) type-checks a few standard
// library packages and prints, for every identifier use whose object has a source position, the
// position of the declaring identifier. We open the Go toolchain's source folder as a workspace,
// and for every such use ask what go to definition answers (the declaration around the use
// type-checked in one context per package, the target found in the project) and compare the
// start of the answered range with go/types' position.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "core/fs/fs.hpp"
#include "go/lang_server/handlers/definition.hpp"
#include "go/proj/testing/proj_fixture.hpp"
#include "go/query/file_at.hpp"
#include "go/query/nodes_at.hpp"
#include "go/query/pack_checker.hpp"
#include "tests/support/go_corpus.hpp"

using namespace qelvish;
using namespace qelvish::go_ls;
using namespace qelvish::go_ls::handlers;

namespace {

namespace stdfs = std::filesystem;

// The share of go/types' identifier uses that must land on the same declaration.
constexpr double kMinAgreement = 0.99;

const std::vector<std::string> kPacks = {"strings", "net/url", "text/template/parse",
                                         "encoding/json", "sync/atomic"};

std::string canon(const std::string& path) {
  std::error_code ec;
  stdfs::path p = stdfs::weakly_canonical(path, ec);
  return ec ? path : p.string();
}

TEST(DefDiff, AgreesWithGoTypes) {
  const std::string& goroot = test_support::goroot();
  if (goroot.empty()) GTEST_SKIP() << "no Go toolchain";
  std::vector<std::string> args = kPacks;
  auto text = test_support::run_go_helper(
      std::string(QELVISH_SOURCE_DIR) + "/go/lang_server/handlers/tests/testdata/def_uses/main.go",
      args);
  ASSERT_TRUE(text) << text.error();

  // file -> [(use offset, "decl file:offset")]
  std::map<std::string, std::vector<std::pair<std::size_t, std::string>>> uses;
  std::istringstream in(*text);
  for (std::string word, use, decl; in >> word >> use >> decl;) {
    const auto c1 = use.rfind(':'), c2 = decl.rfind(':');
    uses[canon(use.substr(0, c1))].emplace_back(std::stoul(use.substr(c1 + 1)),
                                                canon(decl.substr(0, c2)) + decl.substr(c2));
  }
  ASSERT_FALSE(uses.empty());

  auto fx = go_proj::testing::ProjFixture::open_folder(canon(goroot + "/src"));
  ASSERT_TRUE(fx->sync());
  const go_proj::GoProjSnapshot snap = fx->snapshot();

  std::size_t total = 0, agree = 0;
  std::vector<std::string> misses;
  std::map<go_lang::GoPackId, go_query::PackChecker> checkers;
  for (const auto& [path, list] : uses) {
    auto url = url::Url::parse("file://" + path);
    ASSERT_TRUE(url) << path;
    std::optional<go_query::GoFileAt> at = go_query::get_go_file(snap, *url);
    if (!at) {
      ADD_FAILURE() << "no project file " << path;
      continue;
    }
    auto it = checkers.find(at->pack.pid());
    if (it == checkers.end())
      it = checkers.emplace(at->pack.pid(), go_query::build_pack_checker(snap, at->pack)).first;
    for (const auto& [off, want] : list) {
      ++total;
      std::string got = "<none>";
      if (auto id = go_query::find_id_at_offset(at->file, off))
        if (auto target = ref_target_at(*it->second.cx, *id))
          if (auto found = go_proj::find::find_target(snap, *target)) {
            const core::RawNode node = decl_site_node(*found);
            auto p = fs::url_to_file_path(found->decl.file.url());
            got = canon(p ? *p : "?") + ":" + std::to_string(node.offset());
          }
      if (got == want)
        ++agree;
      else if (misses.size() < 30)
        misses.push_back(path + ":" + std::to_string(off) + " want " + want + " got " + got);
    }
  }
  const double share = total ? double(agree) / double(total) : 0;
  std::string sample;
  for (const auto& m : misses) sample += "\n  " + m;
  EXPECT_GE(share, kMinAgreement) << agree << " of " << total << sample;
  std::printf("go to definition agrees with go/types on %zu of %zu uses (%.4f)\n", agree, total,
              share);
}

}  // namespace
