// Reference search against go/types: a workspace holding copies of a few standard-library
// packages and a package that uses them; for a sample of package-level declarations, the
// references found (less the declaring identifiers) equal the uses that go/types records.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "go/proj/find/refs.hpp"
#include "go/proj/testing/proj_fixture.hpp"
#include "tests/support/go_corpus.hpp"

using namespace qelvish;
using namespace qelvish::go_proj;
using namespace qelvish::go_proj::find;
using go_lang::GoPackKind;
using R = RefTargetView;

namespace {

using test_support::goroot;

constexpr const char* kUse = R"(package use

import (
	"container/list"
	"unicode"
	"unicode/utf16"
	"unicode/utf8"
)

var Table = unicode.Upper

func Count(s string) (n int) {
	for _, r := range s {
		if unicode.IsUpper(r) || unicode.Is(unicode.Greek, r) {
			n += utf8.RuneLen(r)
		}
		if utf16.IsSurrogate(r) || r == utf8.RuneError {
			n--
		}
	}
	l := list.New()
	l.PushBack(utf8.UTFMax)
	var e *list.Element = l.Front()
	_ = e
	return n + unicode.MaxASCII
}
)";

TEST(RefsDiff, StdPackagesAgreeWithGoTypes) {
  const std::string root = goroot();
  if (root.empty()) GTEST_SKIP() << "no Go toolchain";
  go_proj::testing::ProjFixture f;
  const std::pair<const char*, const char*> packs[] = {{"unicode/utf8", "utf8"},
                                                       {"unicode/utf16", "utf16"},
                                                       {"unicode", "unicode"},
                                                       {"container/list", "list"}};
  std::string use = kUse;
  for (const auto& [src, dst] : packs) {
    for (const auto& e : std::filesystem::directory_iterator(root + "/src/" + src)) {
      const std::string name = e.path().filename().string();
      if (!name.ends_with(".go") || name.ends_with("_test.go")) continue;
      f.write(std::string(dst) + "/" + name, test_support::read_file(e.path()));
    }
    const std::string q = "\"" + std::string(src) + "\"";
    use.replace(use.find(q), q.size(), "\"example.com/m/" + std::string(dst) + "\"");
  }
  f.write("use/use.go", use);
  ASSERT_TRUE(f.sync());
  const GoProjSnapshot s = f.snapshot();

  auto out = test_support::run_go_helper(
      std::string(QELVISH_SOURCE_DIR) + "/go/proj/find/tests/testdata/uses/main.go",
      {f.root(), "example.com/m", "utf8", "utf16", "unicode", "list", "use"}, "GOFLAGS=");
  ASSERT_TRUE(out) << out.error();

  using Key = std::pair<std::string, std::string>;  // package dir, name
  std::map<Key, std::string> kinds;
  std::map<Key, std::set<std::string>> uses;
  std::set<std::string> defs;
  std::istringstream in(*out);
  for (std::string tag, dir, name; in >> tag >> dir >> name;) {
    if (tag == "K") {
      in >> kinds[{dir, name}];
      continue;
    }
    std::string file, off;
    in >> file >> off;
    (tag == "D" ? defs : uses[{dir, name}]).insert(file + ":" + off);
  }
  ASSERT_GT(kinds.size(), 100u);

  // Every third declaration, in name order, across the packages.
  int i = 0, compared = 0;
  const std::string pre = std::string(f.url("").as_str()) + "/";
  for (const auto& [key, kind] : kinds) {
    if (i++ % 3 != 0 || key.second == "_" || key.second == "init") continue;
    const GoPackId pid = f.pid(key.first);
    const go_ty::PackIdView pv{pid.path, GoPackKind::Prod};
    const std::string& name = key.second;
    std::optional<R> t;
    if (kind == "func")
      t = R::Func{pv, name};
    else if (kind == "var")
      t = R::Var{name, go_ty::VarTarget::QName{pv, name}};
    else if (kind == "type")
      t = R::Ty{name, go_ty::TyTarget::QName{pv, name}};
    else
      t = R::TyAlias{name, go_ty::TyTarget::QName{pv, name}};
    auto refs = find_refs(s, *f.pack(pid), *t);
    ASSERT_TRUE(refs);
    std::set<std::string> got;
    for (const NodeCtx& c : *refs) {
      const std::string u(c.file.url().as_str());
      const std::string at = u.substr(pre.size()) + ":" + std::to_string(c.node.offset());
      if (!u.ends_with("_test.go") && !defs.contains(at)) got.insert(at);
    }
    EXPECT_EQ(got, uses[key]) << key.first << "." << name;
    ++compared;
  }
  EXPECT_GT(compared, 40);
}

}  // namespace
