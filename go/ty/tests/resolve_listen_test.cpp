// Listeners of the resolver: the order of scope events, and the shadowing listener.
#include <gtest/gtest.h>

#include <set>

#include "go/ty/resolve/resolve_impl.hpp"
#include "go/ty/resolve/shadow.hpp"
#include "go/ty/tests/resolve_fixture.hpp"

namespace qelvish::go_ty {

// Writes every event as one line: "start For@4", "decl RangeClause@4", "ref xs@4".
struct EventLog {
  static constexpr bool kListens = true;
  using L = core::SharedLayer;
  std::vector<std::string> lines;
  std::set<std::pair<int, std::uint32_t>> opened;
  int reopened = 0;

  static int line_of(const core::RawRef& n) {
    const std::string_view text(*n.tree().full_text());
    int line = 1;
    for (std::uint32_t k = 0; k < n.offset() && k < text.size(); ++k) line += text[k] == '\n';
    return line;
  }
  void notify(ResolveEvent<L>&& ev, const Scope<L>&, const ResolveResult<L>&) {
    static constexpr const char* sites[] = {"VarSpec", "TySpec", "AssignStmt", "RangeClause"};
    if (auto* o = std::get_if<ResolveEvent<L>::ScopeOpened>(&ev.v)) {
      if (!opened.insert({static_cast<int>(o->key.kind), o->key.node.id().raw}).second) ++reopened;
      lines.push_back("start " + std::string(scope_kind_name(o->key.kind)) + "@" +
                      std::to_string(line_of(o->key.node)));
    } else if (auto* d = std::get_if<ResolveEvent<L>::Declared>(&ev.v)) {
      lines.push_back("decl " + std::string(sites[static_cast<int>(d->site.kind)]) + "@" +
                      std::to_string(line_of(d->site.node)));
    } else if (auto* r = std::get_if<ResolveEvent<L>::IdRef>(&ev.v)) {
      lines.push_back("ref " + r->node.text_string() + "@" + std::to_string(line_of(r->node)) +
                      (r->decl ? "" : "?"));
    }
  }
};

template class Resolver<core::SharedLayer, EventLog>;

namespace {

using namespace testing;
using R = Resolver<core::SharedLayer, EventLog>;

std::vector<std::string> events_of(const std::string& src, EventLog& log,
                                   const std::vector<StubSpec>& stubs = {}) {
  auto p = provider(stubs);
  go_lang::GoPack pack = make_pack({"p", GoPackKind::Prod}, "p", {{"a.go", src}});
  auto res = R::resolve_file(pack, *p, log);
  auto root = *tree_root(res.trees[0]);
  for (auto d = root.first_child(); d; d = d->next_sibling())
    if (d->kind().is_composite(go_lang::raw(go_lang::GoNodeKind::FnDecl))) {
      R::resolve_fn_body(res, log, *d);
      R::resolve_fn_body(res, log, *d);  // a body listed twice is walked once
    }
  return log.lines;
}

TEST(ResolveEventsTest, NestedScopesInWalkOrder) {
  EventLog log;
  auto got = events_of(R"(package p

func f(xs []int, x int) {
	for i := range xs {
		x := x + i
		_ = x
	}
	switch v := interface{}(x).(type) {
	case int:
		_ = v
	}
	type node struct{ next *node }
	var v = v0
	break
}
)",
                       log);
  const std::vector<std::string> want = {
      // The signature pass of the package walk.
      "start FuncSign@3",
      "ref int@3",
      "ref int@3",
      // The body pass.
      "start FuncDecl@3",
      "start For@4",
      "ref xs@4",
      "decl RangeClause@4",
      "start Block@4",
      "ref x@5",
      "ref i@5",
      "decl AssignStmt@5",
      "ref x@6",
      "ref _@6",
      "decl AssignStmt@6",
      "start Switch@8",
      "ref x@8",
      "decl AssignStmt@8",
      "start Block@8",
      "start SwitchCase@9",
      "ref int@9",
      "ref v@10",
      "ref _@10",
      "decl AssignStmt@10",
      // A local type is declared before its own type is walked.
      "decl TySpec@12",
      "start TyDef@12",
      "ref node@12",
      "ref v0@13?",
      "decl VarSpec@13",
  };
  EXPECT_EQ(got, want);
  EXPECT_EQ(log.reopened, 0);
}

TEST(ResolveEventsTest, CaseClauseExpressionsAreWalkedOnce) {
  EventLog log;
  auto got = events_of(R"(package p

import "strings"

func k(s string) {
	switch {
	case strings.IndexFunc(s, func(r rune) bool { return r == 'x' }) >= 0:
	}
	var a [...]T
	_ = a
}

type T int
)",
                       log, {{"strings", "strings", GoPackKind::Prod, {}, {}, {}, {"IndexFunc"}}});
  auto count = [&](std::string_view line) { return std::count(got.begin(), got.end(), line); };
  EXPECT_EQ(count("start FuncLit@7"), 1);
  EXPECT_EQ(count("ref r@7"), 1);
  EXPECT_EQ(count("ref IndexFunc@7"), 1);
  // The element type of [...]T is walked once, as a type.
  EXPECT_EQ(count("ref T@9"), 1);
  EXPECT_EQ(log.reopened, 0);
}

std::string pos(const std::string& text, std::uint32_t off) {
  int line = 1, col = 1;
  for (std::uint32_t k = 0; k < off; ++k) {
    if (text[k] == '\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
  }
  return std::to_string(line) + ":" + std::to_string(col);
}

TEST(ShadowTest, ReportsShadowingDeclarationsWithTheirRanges) {
  const std::string a = R"(package p

import "net/url"

type T int

var g = 0

func F[T any](url string, x int) {
	x := 1
	if true {
		x := 2
		x, y := 3, 4
		v, err := y, error(nil)
		_, _ = v, err
	}
	for i := range []int{} {
		for i := range []int{} {
			_ = i
		}
	}
	len := 3
	_ = len
	f := func(x int) {}
	_ = f
	var g, ok = 1, true
	_, _ = g, ok
	type T struct{}
}
)";
  const std::string b = "package p\n\nvar h = func(g int) {}\n";
  auto stubs = provider({{"url", "net/url", GoPackKind::Prod, {"URL"}, {}, {}, {}}});
  go_lang::GoPack pack = make_pack({"p", GoPackKind::Prod}, "p", {{"a.go", a}, {"b.go", b}});

  std::vector<std::string> got;
  for (const ShadowDiag& d :
       check_file_shadows(pack, url::Url::parse_own("file:///p/a.go"), *stubs))
    got.push_back(pos(a, d.range.start) + "+" + std::to_string(d.range.len) + " " + d.message);
  const std::vector<std::string> want = {
      "9:15+3 Declaration shadows imported package url (net/url)",
      "9:8+5 Declaration shadows type T",
      "12:3+1 Declaration shadows variable x",
      "13:3+1 Declaration shadows variable x",
      "22:2+3 Declaration shadows function len",
      "24:12+1 Declaration shadows variable x",
      "26:6+1 Declaration shadows variable g",
      "28:7+10 Declaration shadows type T",
  };
  EXPECT_EQ(got, want);

  // The literal in b.go is reported for b.go only.
  std::vector<std::string> in_b;
  for (const ShadowDiag& d :
       check_file_shadows(pack, url::Url::parse_own("file:///p/b.go"), *stubs))
    in_b.push_back(pos(b, d.range.start) + " " + d.message);
  EXPECT_EQ(in_b, std::vector<std::string>{"3:14 Declaration shadows variable g"});
}

}  // namespace
}  // namespace qelvish::go_ty
