// Checks after edits that keep the findings of untouched declarations: after each edit the
// diagnostics of a check that takes what it can from the file's previous check are those of a
// fresh check, data included, and findings are taken exactly when the edit stays inside one
// function body.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/pos_conv/line_index.hpp"
#include "go/checkers/tests/check_fixture.hpp"
#include "go/lang_server/registry/registry.hpp"
#include "go/query/nodes_at.hpp"
#include "go/query/pack_checker.hpp"

namespace qelvish::test::decl_reuse {
namespace {

using go_checkers::testing::Files;
using go_checkers::testing::Workspace;

// Every inspection on.
go_config::GoLsConfig all_settings() {
  go_config::GoLsConfig all;
  all.full_lsp = all.broken_refs_enabled = all.unused_imports_enabled = all.depr_refs_enabled =
      all.shadow_inspection_enabled = all.go_checks = all.unreachable_stmts_enabled =
          all.unused_writes_enabled = true;
  return all;
}

go_checker::CheckerList all_checkers() {
  return *go_ls::Registry::build(all_settings()).checkers;
}

const std::string kA = R"(package m

import (
	"fmt"
	"strings"
)

var shared = 1

func f1() {
	var s string = 1
	fmt.Println(s, strings.ToUpper("x"))
}

func f2() {
	x := 1
	_ = x
}

func f3() int {
	var n int = "three"
	y := 2
	y = 3
	return n
	fmt.Println("after", y)
}

func unused() {}

func f4() {
	g := func() {
		var b bool = 0
		_ = b
	}
	g()
}

func f5() {
	var n int = h()
	var k int = shared
	var t T = T{name: 1}
	_, _, _ = n, k, t
}
)";

const std::string kB = R"(package m

type T struct{ name string }

func h() int { return 0 }
)";

struct Row {
  const char* name;
  const char* file;
  const char* from;
  const char* to;
  bool taken;  // whether findings of the previous check hold again
};

const Row kRows[] = {
    {"statement in a body", "a.go", "x := 1\n", "x := 1\n\tx++\n\tx = 4\n", true},
    {"text taken out of a body", "a.go", "\t_ = x\n", "", true},
    {"call of a function unused so far", "a.go", "x := 1\n", "x := 1\n\tunused()\n", true},
    {"error introduced", "a.go", "x := 1\n", "x := 1\n\tvar e string = 2\n\t_ = e\n", true},
    {"error removed", "a.go", "var s string = 1", "var s string = \"1\"", true},
    {"function literal", "a.go", "var b bool = 0", "var b bool = false", true},
    {"unreachable code", "a.go", "\t_ = x\n", "\treturn\n\t_ = x\n", true},
    {"last use of an import", "a.go", "strings.ToUpper(\"x\")", "\"x\"", true},
    {"package-level variable", "a.go", "var shared = 1", "var shared = \"one\"", false},
    {"signature", "a.go", "func f2() {", "func f2(p int) {", false},
    {"body in another file", "b.go", "return 0", "return 1 + 2", true},
    {"result type in another file", "b.go", "func h() int", "func h() string", false},
    {"field type in another file", "b.go", "name string", "name int", false},
};

std::string replaced(std::string text, const Row& r) {
  const auto at = text.find(r.from);
  EXPECT_NE(at, std::string::npos) << r.name;
  if (at != std::string::npos) text.replace(at, std::string_view(r.from).size(), r.to);
  return text;
}

std::vector<std::string> shown(const std::vector<go_checker::Diag>& ds, std::string_view text) {
  std::vector<std::string> out;
  for (const go_checker::Diag& d : ds) out.push_back(go_checkers::testing::show(d, text));
  return out;
}

TEST(DeclReuse, ChecksAfterEditsEqualFreshChecks) {
  const go_checker::CheckerList checkers = all_checkers();
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    Workspace ws(Files{{"a.go", kA}, {"b.go", kB}});
    go_checker::DeclReuse reuse;
    auto before = ws.ctx("a.go");
    ASSERT_TRUE(before);
    const std::vector<go_checker::Diag> first = go_checker::check_file(checkers, *before, &reuse);
    EXPECT_EQ(first, go_checker::check_file(checkers, *before));
    EXPECT_EQ(reuse.taken(), 0u);
    ASSERT_FALSE(first.empty());

    const std::string rel = r.file;
    ws.edit(rel, replaced(rel == "a.go" ? kA : kB, r));
    auto after = ws.ctx("a.go");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->snapshot.decls_gen == before->snapshot.decls_gen, r.taken);
    const std::vector<go_checker::Diag> kept = go_checker::check_file(checkers, *after, &reuse);
    const std::vector<go_checker::Diag> fresh = go_checker::check_file(checkers, *after);
    const std::string text = *after->file.text();
    EXPECT_EQ(shown(kept, text), shown(fresh, text));
    EXPECT_EQ(kept, fresh);
    EXPECT_EQ(reuse.taken() > 0, r.taken);

    // A second check of the same text takes every finding without data.
    const std::size_t taken = reuse.taken();
    EXPECT_EQ(go_checker::check_file(checkers, *after, &reuse), fresh);
    EXPECT_GT(reuse.taken(), taken);
  }
}

// Edits one after another, each checked with the entry the previous check left.
TEST(DeclReuse, SeriesOfBodyEdits) {
  const go_checker::CheckerList checkers = all_checkers();
  Workspace ws(Files{{"a.go", kA}, {"b.go", kB}});
  go_checker::DeclReuse reuse;
  std::string text = kA;
  for (const Row& r : kRows) {
    if (std::string_view(r.file) != "a.go" || !r.taken) continue;
    SCOPED_TRACE(r.name);
    auto at = text.find(r.from);
    if (at == std::string::npos) continue;
    text.replace(at, std::string_view(r.from).size(), r.to);
    ws.edit("a.go", text);
    auto c = ws.ctx("a.go");
    ASSERT_TRUE(c);
    const std::vector<go_checker::Diag> kept = go_checker::check_file(checkers, *c, &reuse);
    EXPECT_EQ(shown(kept, text), shown(go_checker::check_file(checkers, *c), text));
    EXPECT_EQ(kept, go_checker::check_file(checkers, *c));
  }
  EXPECT_GT(reuse.taken(), 0u);
}

// Edits in two bodies with no check in between: the other declarations' findings still hold.
TEST(DeclReuse, EditsInTwoBodiesBetweenChecks) {
  const go_checker::CheckerList checkers = all_checkers();
  Workspace ws(Files{{"a.go", kA}, {"b.go", kB}});
  go_checker::DeclReuse reuse;
  auto before = ws.ctx("a.go");
  ASSERT_TRUE(before);
  (void)go_checker::check_file(checkers, *before, &reuse);
  std::string text = kA;
  for (const Row& r : {kRows[0], kRows[5]}) {
    text = replaced(text, r);
    ws.edit("a.go", text);
  }
  auto after = ws.ctx("a.go");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->snapshot.decls_gen, before->snapshot.decls_gen);
  const std::vector<go_checker::Diag> kept = go_checker::check_file(checkers, *after, &reuse);
  const std::vector<go_checker::Diag> fresh = go_checker::check_file(checkers, *after);
  EXPECT_EQ(shown(kept, text), shown(fresh, text));
  EXPECT_EQ(kept, fresh);
  EXPECT_GT(reuse.taken(), 0u);
}

// The server's check of a very large package (here every package is taken as one) takes the
// package's pooled checker, which requests use too and which is moved over body edits: after each
// edit, with a request's use of that checker before the check, its diagnostics are those of a
// fresh check with a checker of its own.
TEST(DeclReuse, TheServerCheckWithThePooledCheckerEqualsAFreshCheck) {
  go_query::set_costly_checker_bytes(1);
  struct Restore {
    ~Restore() { go_query::set_costly_checker_bytes(16u << 20); }
  } restore;
  const go_ls::FileChecksPtr server = go_ls::registry_checks(all_settings());
  const go_checker::CheckerList checkers = all_checkers();
  Workspace ws(Files{{"a.go", kA}, {"b.go", kB}});
  std::string text = kA;
  bool first = true;
  for (const Row& r : kRows) {
    if (!first) {
      if (std::string_view(r.file) != "a.go" || !r.taken) continue;
      const auto at = text.find(r.from);
      if (at == std::string::npos) continue;
      text.replace(at, std::string_view(r.from).size(), r.to);
      ws.edit("a.go", text);
    }
    SCOPED_TRACE(first ? "before the edits" : r.name);
    first = false;
    auto c = ws.ctx("a.go");
    ASSERT_TRUE(c);
    {
      // A request: part of the file checked with the pooled checker.
      std::shared_ptr<go_query::PackChecker> pc =
          go_query::cached_pack_checker(c->snapshot, c->pack);
      const core::RawNode root = c->file.ast();
      for (auto d = root.first_child(); d; d = d->next_sibling())
        if (go_query::is_top_decl(*d) && d->text_string().find("func f3") == 0)
          pc->cx->check_decl_on_demand(core::RawRef(*d));
    }
    const std::vector<lsp::Diagnostic> got = server->check(c->snapshot, c->pack, c->file, 1, {});
    const pos_conv::LineIndex index(c->file.text());
    const std::uint32_t hash = go_checker::text_hash(text);
    std::vector<lsp::Diagnostic> want;
    for (const go_checker::Diag& d : go_checker::check_file(checkers, *c))
      want.push_back(go_checker::to_lsp_diagnostic(d, index, 1, hash));
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(got, want);
  }
}

}  // namespace
}  // namespace qelvish::test::decl_reuse
