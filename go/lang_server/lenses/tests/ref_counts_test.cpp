// The reference counts that lenses and inlay hints share, kept across edits inside function
// bodies: after each edit of a small module they equal a count made afresh, and an edit inside a
// body matches again only the declarations in the changed part.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "go/lang_server/lenses/overlays/ref_counts.hpp"
#include "go/proj/find/top_level.hpp"
#include "go/proj/testing/proj_fixture.hpp"

namespace qelvish::go_ls::lenses::overlays {
namespace ref_counts_tests {
namespace {

namespace find = go_proj::find;
using go_proj::testing::ProjFixture;

constexpr std::string_view kA = R"(package a

type T struct{ X int }

func (T) M() {}

func F() {}

var V = 1
)";

constexpr std::string_view kUse = R"(package a

func useF() {
	F()
}

func other() { _ = V }

func last() { F() }

func Other() {}
)";

constexpr std::string_view kB = R"(package b

import "example.com/m/a"

func B() {
	a.F()
	var t a.T
	t.M()
	_ = t.X
}
)";

// Imports a, mentions none of the names of a.go at first.
constexpr std::string_view kD = R"(package d

import "example.com/m/a"

var _ = a.Other

func D() {
}
)";

// "name=count" of every target, in the order of `names`; "name=?" for a target left out.
std::string show(const find::RefCounts& counts, const std::vector<find::RefTarget>& targets,
                 const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    auto it = counts.find(targets[i]);
    out += (out.empty() ? "" : " ") + names[i] + "=" +
           (it == counts.end() ? std::string("?") : std::to_string(it->second));
  }
  return out;
}

TEST(RefCountStore, CountsKeptAcrossEditsEqualFreshCounts) {
  ProjFixture fx;
  fx.write("a/a.go", kA);
  fx.write("a/use.go", kUse);
  fx.write("b/b.go", kB);
  fx.write("d/d.go", kD);
  ASSERT_TRUE(fx.sync());
  const go_lang::GoPackId pid = fx.pid("a");

  // Every top-level target of a/a.go, fields included.
  std::vector<find::RefTarget> targets;
  std::vector<std::string> names;
  {
    const go_proj::GoProjSnapshot snap = fx.snapshot();
    auto f = fx.file("a/a.go");
    ASSERT_TRUE(f);
    for (const auto& [t, node] : find::get_file_top_level_targets(snap, f->first, f->second)) {
      targets.push_back(find::to_ref_target(t, snap));
      names.push_back(t.name);
    }
  }
  ASSERT_EQ(targets.size(), 5u);  // T, X, M, F, V
  const find::RefTargetSet all(targets.begin(), targets.end());

  RefCountStore store;
  // First the targets of one window, then all of them: the second request counts only the rest.
  {
    const go_proj::GoProjSnapshot snap = fx.snapshot();
    const find::RefTargetSet first{targets[0], targets[1]};
    auto some = store.get(snap, pid, first, {});
    ASSERT_TRUE(some) << some.error().message;
    EXPECT_EQ(some->size(), 2u);
    auto got = store.get(snap, pid, all, {});
    auto fresh = find::get_ref_counts_opt(snap, pid, all);
    ASSERT_TRUE(got && fresh);
    EXPECT_EQ(show(*got, targets, names), show(*fresh, targets, names));
  }

  struct Edit {
    const char* what;
    std::string file;
    std::string text;
    // Whether only function bodies changed, so that few declarations are matched again.
    bool body = true;
    // Whether a package that was not searched gained identifiers, so that the packages that may
    // refer to the targets are looked for again.
    bool searches = false;
  };
  std::string use(kUse);
  auto replaced = [](std::string text, std::string_view from, std::string_view to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::vector<Edit> edits = {
      {"a use added in a body of the declaring package", "a/use.go",
       use = replaced(use, "\tF()\n", "\tF()\n\tF()\n\t_ = T{}.X\n")},
      {"a use removed in another package", "b/b.go", replaced(std::string(kB), "\ta.F()\n", "")},
      {"a package that mentioned no target name before", "d/d.go",
       replaced(std::string(kD), "func D() {\n", "func D() {\n\ta.F()\n\ta.V++\n"), true, true},
      {"an edit before other declarations shifts them", "a/use.go",
       use = replaced(use, "\tF()\n\tF()\n", "\t// a longer comment than before\n\tF()\n")},
      {"a body emptied", "a/use.go", use = replaced(use, "func last() { F() }", "func last() {}")},
      {"a new declaration starts afresh", "a/use.go", use + "\nfunc more() { F() }\n", false, true},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    fx.write(e.file, e.text);
    ASSERT_TRUE(fx.sync());
    const go_proj::GoProjSnapshot snap = fx.snapshot();
    // The edited file is parsed, as an open document is: only the declarations that the edit
    // touched are read again.
    auto edited = fx.file(e.file);
    ASSERT_TRUE(edited);
    (void)edited->second.ast();
    ASSERT_TRUE(edited->second.parsed());
    auto got = store.get(snap, pid, all, {});
    auto fresh = find::get_ref_counts_opt(snap, pid, all);
    ASSERT_TRUE(got && fresh);
    EXPECT_EQ(show(*got, targets, names), show(*fresh, targets, names));
    if (e.body) {
      EXPECT_LE(store.last_matched(), 1u);
    }
    EXPECT_EQ(store.last_searched_packs(), e.searches);
  }
}

TEST(RefCountStore, CancelledCountAnswersCancelledAndCountsAgainLater) {
  ProjFixture fx;
  fx.write("a/a.go", kA);
  fx.write("b/b.go", kB);
  ASSERT_TRUE(fx.sync());
  const go_proj::GoProjSnapshot snap = fx.snapshot();
  auto f = fx.file("a/a.go");
  ASSERT_TRUE(f);
  find::RefTargetSet all;
  for (const auto& [t, node] : find::get_file_top_level_targets(snap, f->first, f->second))
    all.insert(find::to_ref_target(t, snap));
  RefCountStore store;
  auto cancelled = store.get(snap, fx.pid("a"), all, [] { return true; });
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message, find::kCancelledMsg);
  auto got = store.get(snap, fx.pid("a"), all, {});
  auto fresh = find::get_ref_counts_opt(snap, fx.pid("a"), all);
  ASSERT_TRUE(got && fresh);
  EXPECT_EQ(*got, *fresh);
}

// A package that spells the names of both functions and a method but imports only a package
// importing the declaring one: it may call the method (through a value of the declared type),
// never the functions. Whatever order the targets are looked at, the method's call there counts.
TEST(RefCountStore, MethodCalledThroughAnIndirectImportCountsBesideFunctionsOfTheSameNames) {
  ProjFixture fx;
  fx.write("a/a.go", R"(package a

type T struct{}

func (T) M() {}

func New() T { return T{} }

func F() {}
func G() {}
func H() {}
func J() {}
func K() {}
)");
  fx.write("b/b.go", R"(package b

import "example.com/m/a"

func Get() a.T { return a.New() }
)");
  fx.write("c/c.go", R"(package c

import "example.com/m/b"

func C() {
	F, G, H, J, K := 1, 2, 3, 4, 5
	_, _, _, _, _ = F, G, H, J, K
	b.Get().M()
}
)");
  ASSERT_TRUE(fx.sync());
  const go_proj::GoProjSnapshot snap = fx.snapshot();
  auto f = fx.file("a/a.go");
  ASSERT_TRUE(f);
  std::vector<find::RefTarget> targets;
  std::vector<std::string> names;
  for (const auto& [t, node] : find::get_file_top_level_targets(snap, f->first, f->second)) {
    if (t.name == "New" || t.name == "T") continue;
    targets.push_back(find::to_ref_target(t, snap));
    names.push_back(t.name);
  }
  ASSERT_EQ(targets.size(), 6u);
  RefCountStore store;
  auto got = store.get(snap, fx.pid("a"), find::RefTargetSet(targets.begin(), targets.end()), {});
  ASSERT_TRUE(got) << got.error().message;
  std::string want;
  for (const std::string& n : names)
    want += (want.empty() ? "" : " ") + n + (n == "M" ? "=1" : "=0");
  EXPECT_EQ(show(*got, targets, names), want);
}

}  // namespace
}  // namespace ref_counts_tests
}  // namespace qelvish::go_ls::lenses::overlays
