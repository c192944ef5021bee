// Listeners of the resolver: the order of scope events, and the shadowing listener.
#include <gtest/gtest.h>

#include <set>

#include "go/ty/resolve/listeners.hpp"
#include "go/ty/resolve/resolve_impl.hpp"
#include "go/ty/resolve/shadow.hpp"
#include "go/ty/tests/resolve_fixture.hpp"

namespace qelvish::go_ty {

// Writes every event as one line: "start For@4", "decl RangeClause@4", "ref xs@4".
struct EventLog {
  static constexpr bool kListens = true;
  using L = core::SharedLayer;
  std::vector<std::string> lines;
  // Scope kind and node id together make the key. The kind is needed because one FnDecl node opens
  // both a FuncSign and a FuncDecl scope, which must not count as a reopening. The file is not
  // part of the key, so the log suits packages of a single file.
  std::set<std::pair<int, std::uint32_t>> opened;
  int reopened = 0;

  // Counts the newlines before the node's offset, starting from 1, so a node on the first line
  // gives 1. The k < text.size() test keeps the loop inside the text if the offset lies at or past
  // its end.
  static int line_of(const core::RawRef& n) {
    const std::string_view text(*n.tree().full_text());
    int line = 1;
    for (std::uint32_t k = 0; k < n.offset() && k < text.size(); ++k) line += text[k] == '\n';
    return line;
  }
  // An event that is none of the three kinds tested here leaves no line. A Declared event gives
  // one line per declaration site, not per name, and a reference without a declaration gets a
  // trailing "?", as in "ref v0@13?".
  void notify(ResolveEvent<L>&& ev, const Scope<L>&, const ResolveResult<L>&) {
    // Indexed by the numeric value of the site kind, so the strings must stay in the order of that
    // enumeration and cover each value that can arrive. A new kind without a string here would
    // read past the array.
    static constexpr const char* sites[] = {"VarSpec", "TySpec", "AssignStmt", "RangeClause"};
    if (auto* o = std::get_if<ResolveEvent<L>::ScopeOpened>(&ev.v)) {
      // insert() returns false in its second part when the pair is already there. Such a repeat is
      // counted but still logged, so a test sees it both in reopened and as a duplicate line.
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

// Instantiates the resolver for this listener from the definitions in resolve_impl.hpp. An
// explicit instantiation has to stand in a namespace that encloses the template, which is why it
// and EventLog come before the test namespaces.
template class Resolver<core::SharedLayer, EventLog>;

namespace resolve_listen_tests {
namespace {

using namespace testing;
using R = Resolver<core::SharedLayer, EventLog>;

StubSpec kFmtStub() {
  return {"fmt", "fmt", GoPackKind::Prod, {}, {}, {}, {"Println"}};
}

// Runs the resolver in two steps: resolve_file walks the package level and logs the signatures,
// then resolve_fn_body walks the bodies of the top-level functions against the same result. The
// log belongs to the caller, who can still read reopened after the lines are returned.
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
  // Compares the whole list, so an extra, missing or swapped event fails. This also covers the
  // second resolve_fn_body call in events_of, which must add no line.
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

// Turns a byte offset into a 1-based "line:col". A tab counts as one column, so the x in a line of
// two tabs and "x := 2" is at column 3. There is no bounds check: off must not exceed the length
// of this same text.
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
  // The second file has a function literal in a package-level initialiser whose parameter hides g,
  // which is declared in a.go. It tests lookup across files and also that the finding stays with
  // its own file.
  const std::string b = "package p\n\nvar h = func(g int) {}\n";
  // The package name and its path differ on purpose, since the message prints both: "url
  // (net/url)".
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

// The records of the file at `index` as a resolution of the whole package makes them (every
// file's package-level declarations walked, then the file's bodies), as "offset+len@node".
std::vector<std::string> whole_pack_shadows(const go_lang::GoPack& pack, std::size_t index,
                                            const StubProvider& stubs) {
  using R = Resolver<core::SharedLayer, ShadowListener>;
  // One listener collects the records of all the files during the package walk, so they have to be
  // filtered by file afterwards.
  ShadowListener listener;
  auto res = R::resolve_file(pack, stubs, listener);
  // The tree's address identifies the file. Node ids and offsets alone would not do, since records
  // from different trees can carry equal numbers.
  const core::RawTree* tree = res.trees[index].get();
  // The package walk has already run, and bodies are added just for the wanted file. For a file
  // that the package does not count they are left out, so nothing from its functions is recorded.
  if (pack.counts(pack.files()[index]))
    for (auto d = tree_root(res.trees[index])->first_child(); d; d = d->next_sibling())
      if (d->kind().is_composite(go_lang::raw(go_lang::GoNodeKind::FnDecl)))
        R::resolve_fn_body(res, listener, *d);
  std::vector<std::string> out;
  for (const ShadowRecord& r : listener.records) {
    if (&r.site.node.tree() != tree) continue;
    const core::TextRange range = shadow_range(r.site);
    // Type specs and type parameters are identified by their whole node, other sites by the name's
    // node. The id must be chosen this way to compare equal to ShadowDiag::node in the check
    // below.
    const bool whole =
        r.site.kind == ShadowSiteKind::TySpec || r.site.kind == ShadowSiteKind::TyParam;
    out.push_back(std::to_string(range.start) + "+" + std::to_string(range.len) + "@" +
                  std::to_string((whole ? r.site.node : r.site.name).id().raw));
  }
  return out;
}

// Each file is checked on its own in the package's shared scopes (the file's declarations and
// bodies): it must get what the whole package's resolution gives it, no record of another file,
// the function literals of its own package-level initialisers, and nothing of a file the package
// does not count. Scopes serve neither a changed package nor changed stubs.
TEST(ShadowTest, EachFileGetsWhatTheWholePackageResolutionGivesIt) {
  // Each hiding name here has its target elsewhere: B and c are in b.go, h is in c.go, and strings
  // is this file's own import. Losing another file's package-level names would therefore remove
  // rows.
  const std::string a = R"(package p

import "strings"

var A = func(B int) int {
	strings := 1
	return strings + B
}

func fa(c int) {
	h := 1
	_ = h
}
)";
  const std::string b = R"(package p

const c = 1

var B = 2

var lit = func() {
	A := 0
	_ = A
}

type S struct{}

func (S) m(strings int) {}
)";
  const std::string c = "package p\n\nfunc h() {\n\tvar B = 3\n\t_ = B\n}\n";
  // This file says package q. Its B := 1 would hide the B of b.go if the file were counted in
  // package p, so an empty result for it is meaningful.
  const std::string d = "package q\n\nfunc x() {\n\tB := 1\n\t_ = B\n}\n";
  auto stubs = provider({{"strings", "strings", GoPackKind::Prod, {}, {}, {}, {"Cut"}}});
  const GoPackId pid{"p", GoPackKind::Prod};

  // Every check of a package goes through one ShadowScopes, as the checks of its files share it.
  auto check = [&](const ShadowScopes& scopes, const go_lang::GoPack& pack,
                   const std::string& name) {
    // The search has no end test, so name must be one of the package's files.
    std::size_t index = 0;
    while (!pack.files()[index].url().as_str().ends_with("/" + name)) ++index;
    const std::string text = *pack.files()[index].text();
    std::vector<std::string> msgs, at;
    for (const ShadowDiag& diag : scopes.check_file(pack.files()[index].url(), *stubs)) {
      msgs.push_back(pos(text, diag.range.start) + " " + diag.message);
      at.push_back(std::to_string(diag.range.start) + "+" + std::to_string(diag.range.len) + "@" +
                   std::to_string(diag.node.raw));
    }
    // Compares range and node id with the whole-package resolution, in order. Messages are not
    // part of that comparison, so they are returned for the caller to check against its own rows.
    EXPECT_EQ(at, whole_pack_shadows(pack, index, *stubs)) << name;
    return msgs;
  };
  using V = std::vector<std::string>;
  const go_lang::GoPack pack =
      make_pack(pid, "p", {{"a.go", a}, {"b.go", b}, {"c.go", c}, {"d.go", d}});
  const ShadowScopes scopes(pack, *stubs);
  EXPECT_TRUE(scopes.serves(pack, *stubs));
  const std::vector<std::pair<std::string, V>> rows = {
      {"a.go",
       {"5:14 Declaration shadows variable B",
        "6:2 Declaration shadows imported package strings (strings)",
        "10:9 Declaration shadows constant c", "11:2 Declaration shadows function h"}},
      // b.go does not import strings: its parameter of that name shadows nothing.
      {"b.go", {"8:2 Declaration shadows variable A"}},
      {"c.go", {"4:6 Declaration shadows variable B"}},
      {"d.go", {}},
  };
  for (const auto& [name, want] : rows) EXPECT_EQ(check(scopes, pack, name), want) << name;
  // Each file again, in reverse order: a check leaves nothing behind for the next one.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    EXPECT_EQ(check(scopes, pack, it->first), it->second) << it->first;

  // b.go loses B and c: a new package, which the old scopes do not serve.
  const std::string b2 = "package p\n\nvar lit = func() {\n\tA := 0\n\t_ = A\n}\n";
  // With B and c gone from b.go, the rows of a.go for its parameters B and c must disappear while
  // those for strings and h stay. In c.go the local B no longer hides anything.
  const go_lang::GoPack changed =
      make_pack(pid, "p", {{"a.go", a}, {"b.go", b2}, {"c.go", c}, {"d.go", d}});
  EXPECT_FALSE(scopes.serves(changed, *stubs));
  const ShadowScopes changed_scopes(changed, *stubs);
  EXPECT_EQ(check(changed_scopes, changed, "a.go"),
            (V{"6:2 Declaration shadows imported package strings (strings)",
               "11:2 Declaration shadows function h"}));
  EXPECT_EQ(check(changed_scopes, changed, "c.go"), V{});
  // The old scopes still answer for the package they were built from, even after newer scopes for
  // the changed package have been made and used.
  EXPECT_EQ(check(scopes, pack, "c.go"), V{"4:6 Declaration shadows variable B"});

  // An imported package's stub changes: the scopes read its name, so they no longer serve.
  auto other = provider({{"strings2", "strings", GoPackKind::Prod, {}, {}, {}, {"Cut"}}});
  EXPECT_FALSE(scopes.serves(pack, *other));
  // Scopes built from the new stubs do serve them, so the refusal above comes from the change of
  // stubs and not from the stub's new name.
  EXPECT_TRUE(ShadowScopes(pack, *other).serves(pack, *other));
}

// Go declares the predeclared basic types, error and comparable as defined types; only byte,
// rune and any are aliases.
TEST(ShadowTest, NamesPredeclaredTypesAsGoDeclaresThem) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"bool", "Declaration shadows type bool"},
      {"int", "Declaration shadows type int"},
      {"string", "Declaration shadows type string"},
      {"error", "Declaration shadows type error"},
      {"comparable", "Declaration shadows type comparable"},
      {"byte", "Declaration shadows type alias byte"},
      {"rune", "Declaration shadows type alias rune"},
      {"any", "Declaration shadows type alias any"},
  };
  auto stubs = provider({});
  for (const auto& [name, want] : rows) {
    // Each name gets its own small package where it is declared once and read once. Exactly one
    // message is expected, so the read must not be reported.
    const std::string src = "package p\n\nfunc f() {\n\t" + name + " := 1\n\t_ = " + name + "\n}\n";
    go_lang::GoPack pack = make_pack({"p", GoPackKind::Prod}, "p", {{"a.go", src}});
    std::vector<std::string> got;
    for (const ShadowDiag& d :
         check_file_shadows(pack, url::Url::parse_own("file:///p/a.go"), *stubs))
      got.push_back(d.message);
    EXPECT_EQ(got, std::vector<std::string>{want}) << name;
  }
}

// One generic lambda handles every alternative, so each needs a name member, and all of these must
// have the same type for std::visit to compile.
std::string name_of(const OwnedDeclRef& d) {
  return std::visit([](const auto& v) { return v.name; }, d.v);
}

// The optional must hold a value, so callers assert that first. A name listed twice fails the test
// at the insert but does not stop it, and the returned set holds the name once.
std::set<std::string> names(const std::optional<std::vector<OwnedDeclRef>>& l) {
  std::set<std::string> out;
  for (const auto& d : *l) EXPECT_TRUE(out.insert(name_of(d)).second) << "twice: " << name_of(d);
  return out;
}

TEST(VisibleNamesTest, CapturesTheNamesVisibleAtTheTarget) {
  const std::string src = R"(package p

import "fmt"

var g = 1

func f(a int) {
	x := 1
	{
		y := 2
		_ = y
	}
	fn := func(b int) {
		_ = b
	}
	var z, x2 = 3, x
	_, _, _ = fn, z, x2
}
)";
  auto stubs = provider({kFmtStub()});
  go_lang::GoPack pack = make_pack({"p", GoPackKind::Prod}, "p", {{"a.go", src}});
  const core::RawNode root = pack.files()[0].ast();
  const core::RawRef r(root);
  // find_id_in compares the full token text, so "f" finds the function and not fmt or fn. The
  // lookups work on the package's own tree, and the targets built below refer to nodes of that
  // tree.
  auto fn = ancestor(find_id_in(r, "f"), go_lang::GoNodeKind::FnDecl);
  auto lit = ancestor(find_id_in(r, "b"), go_lang::GoNodeKind::FnLitExpr);
  auto spec = ancestor(find_id_in(r, "z"), go_lang::GoNodeKind::VarSpec);
  ASSERT_TRUE(fn && lit && spec);
  using T = TargetEvent<core::SharedLayer>;

  // The event is the opening of the literal's scope. That b is visible shows that the parameters
  // are already declared at that moment.
  auto at_lit = names_at_event(
      pack, *stubs, T{ScopeKey<core::RawNode>{ScopeKind::FuncLit, lit->to_owned()}}, *fn);
  ASSERT_TRUE(at_lit);
  auto got = names(at_lit);
  for (const char* n : {"_", "b", "a", "x", "f", "g", "fmt", "len", "int"})
    EXPECT_TRUE(got.contains(n)) << n;
  // Names declared later (fn is declared after its value) and in closed blocks are not visible.
  for (const char* n : {"fn", "y", "z"}) EXPECT_FALSE(got.contains(n)) << n;

  // A declaration site is reported after its names are declared.
  auto at_spec = names_at_event(
      pack, *stubs, T{DeclSite<core::RawNode>{DeclSiteKind::VarSpec, spec->to_owned()}}, *fn);
  ASSERT_TRUE(at_spec);
  got = names(at_spec);
  // By this declaration the statement that declares fn is finished, so fn is visible here although
  // it was not inside its own literal.
  for (const char* n : {"z", "x2", "fn", "x", "a"}) EXPECT_TRUE(got.contains(n)) << n;
  EXPECT_FALSE(got.contains("y"));

  // The same node as another kind of event does not match; a body not walked reports nothing.
  EXPECT_FALSE(names_at_event(
      pack, *stubs, T{DeclSite<core::RawNode>{DeclSiteKind::AssignStmt, spec->to_owned()}}, *fn));
  // No function is given this time, so the body of f, where the literal stands, is not walked and
  // the target is never met.
  EXPECT_FALSE(names_at_event(
      pack, *stubs, T{ScopeKey<core::RawNode>{ScopeKind::FuncLit, lit->to_owned()}}, std::nullopt));
}

// "decls | refs | children" of one record, or the error.
template <typename L, typename N>
std::string rec_text(const ScopeMap<L>& m, ScopeKind kind, const std::optional<N>& node,
                     bool ty_def = false) {
  if (!node) return "no node";
  // ty_def is part of the key. The TyDef lookup for Pair passes true, and the default suits the
  // function, block and statement scopes.
  auto rec = m.get(ScopeKey<N>{kind, *node, ty_def});
  if (!rec) return rec.error().message;
  std::string out;
  // The tag test must come first, because std::get throws when the declaration is not a variable.
  // A variable with a blank target is marked, so an unnamed entry reads "_(blank)".
  for (const auto& d : (*rec)->decls)
    out += name_of(d) + (d.tag() == 0 && std::get_if<BasicVarTarget<std::string>::Blank>(
                                             &std::get<OwnedDeclRef::Var>(d.v).target.v)
                             ? "(blank) "
                             : " ");
  out += "|";
  for (const auto& [n, d] : (*rec)->refs) out += " " + n.text_string() + (d ? "" : "?");
  out += " |";
  for (const auto& c : (*rec)->children) out += " " + std::string(scope_kind_name(c.kind));
  // The last part names the enclosing scope, or "^-" for a root. The If scope of F reads "x | len
  // s x | Block ^FuncDecl": it declares x, refers to three names, holds one block and sits in the
  // function's scope.
  out += (*rec)->parent ? " ^" + std::string(scope_kind_name((*rec)->parent->kind)) : " ^-";
  return out;
}

// Len is written before the List type it belongs to, and F has an if with an initialiser, so the
// walk meets a forward use and nested scopes. The tests find nodes by the first occurrence of a
// name, so adding an earlier x or y would change which nodes they pick.
const char* kScopeSrc = R"(package p

type Pair[K comparable, V any] struct{ k K; v V }

func (l *List[T]) Len() int { return 0 }

type List[E any] []E

func F(s []int) {
	if x := len(s); x > 0 {
		y := 2
		_ = y
	}
}
)";

// The layer is a template parameter so that the same expectations run on both tree forms. Nodes
// are looked up in the owned form N and turned into references for scope_map_of.
template <typename L, typename Pack>
void check_scope_map(const Pack& pack, const StubProvider& stubs) {
  using N = typename L::Node;
  const N root = pack.files()[0].ast();
  auto len_fn = ancestor(find_id_in(root, "Len"), go_lang::GoNodeKind::FnDecl);
  auto f_fn = ancestor(find_id_in(root, "F"), go_lang::GoNodeKind::FnDecl);
  auto pair = ancestor(find_id_in(root, "Pair"), go_lang::GoNodeKind::TyDefSpec);
  auto if_st = ancestor(find_id_in(root, "x"), go_lang::GoNodeKind::IfStmt);
  auto block = ancestor(find_id_in(root, "y"), go_lang::GoNodeKind::BlockStmt);
  ASSERT_TRUE(len_fn && f_fn && pair && if_st && block);
  // F is listed twice and walked once.
  auto m = scope_map_of(
      pack, stubs, std::vector<typename L::Ref>{L::ref(*len_fn), L::ref(*f_fn), L::ref(*f_fn)});
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(rec_text(*m, ScopeKind::FuncSign, len_fn), "T | int | ^-");
  EXPECT_EQ(rec_text(*m, ScopeKind::FuncDecl, len_fn), "l T _(blank) | | ^-");
  // K and V appear as declarations and again as references, since the struct's fields use them
  // inside the scope that declares them.
  EXPECT_EQ(rec_text(*m, ScopeKind::TyDef, pair, true), "K V | comparable any K V | ^-");
  // The reference list is empty because everything F's body mentions is inside the if statement
  // and is recorded with the If and Block scopes. The int of the parameter belongs to the
  // signature's scope.
  EXPECT_EQ(rec_text(*m, ScopeKind::FuncDecl, f_fn), "_(blank) s | | If ^-");
  EXPECT_EQ(rec_text(*m, ScopeKind::If, if_st), "x | len s x | Block ^FuncDecl");
  EXPECT_EQ(rec_text(*m, ScopeKind::Block, block), "y | y _ | ^If");
  // The node exists but has no Switch scope. Such a lookup gives an error value with a message
  // rather than an empty record.
  EXPECT_EQ(rec_text(*m, ScopeKind::Switch, block), "Can't find scope for Switch");
  EXPECT_EQ(m->root_keys().size(), 6u);  // two signatures, two bodies, two type specs
}

TEST(ScopeMapTest, RecordsScopesOnBothLayers) {
  auto stubs = provider();
  go_lang::GoPack pack = make_pack({"p", GoPackKind::Prod}, "p", {{"a.go", kScopeSrc}});
  check_scope_map<core::SharedLayer>(pack, *stubs);
  check_scope_map<core::StLayer>(pack.convert_to_st(), *stubs);
}

TEST(ScopeMapTest, MarkScopeNamesUpToTheStop) {
  auto stubs = provider();
  go_lang::GoPack pack = make_pack({"p", GoPackKind::Prod}, "p", {{"a.go", kScopeSrc}});
  const core::RawNode root = pack.files()[0].ast();
  auto f_fn = ancestor(find_id_in(root, "F"), go_lang::GoNodeKind::FnDecl);
  auto if_st = ancestor(find_id_in(root, "x"), go_lang::GoNodeKind::IfStmt);
  auto block = ancestor(find_id_in(root, "y"), go_lang::GoNodeKind::BlockStmt);
  ASSERT_TRUE(f_fn && if_st && block);
  auto m = scope_map_of(pack, *stubs, std::vector<core::RawRef>{core::RawRef(*f_fn)});
  ASSERT_TRUE(m) << m.error().message;
  using K = ScopeKey<core::RawNode>;
  const K fn_k{ScopeKind::FuncDecl, *f_fn}, if_k{ScopeKind::If, *if_st},
      block_k{ScopeKind::Block, *block};
  ScopeNameSets<core::SharedLayer> sets;
  // A scope without an entry reads as an empty set here, so this helper cannot tell "no entry"
  // from "no names". The size check at the end of the test covers that.
  auto names_of = [&](const K& k) {
    auto it = sets.find(ScopeMap<core::SharedLayer>::key_of(k));
    std::set<std::string> out;
    if (it != sets.end()) out.insert(it->second.begin(), it->second.end());
    return out;
  };
  // Without a stop the names go up to the outermost scope of the file.
  mark_scope_names(*m, sets, std::optional<K>(block_k), std::optional<K>(), {"a"});
  // The stop scope itself gets nothing; a start equal to the stop records nothing at all.
  mark_scope_names(*m, sets, std::optional<K>(block_k), std::optional<K>(if_k), {"b", "c"});
  // Start and stop are the same scope, so "d" is recorded nowhere. The next call has no start at
  // all, and "e" is dropped as well.
  mark_scope_names(*m, sets, std::optional<K>(if_k), std::optional<K>(if_k), {"d"});
  mark_scope_names(*m, sets, std::optional<K>(), std::optional<K>(), {"e"});
  // The block is the start of the first two calls and collects the names of both. The if scope is
  // the stop of the second, so b and c end at the block while a went on up to the function.
  EXPECT_EQ(names_of(block_k), (std::set<std::string>{"a", "b", "c"}));
  EXPECT_EQ(names_of(if_k), (std::set<std::string>{"a"}));
  EXPECT_EQ(names_of(fn_k), (std::set<std::string>{"a"}));
  // The three entries are block, if and function. The calls with "d" and "e" must not leave even
  // an empty set behind.
  EXPECT_EQ(sets.size(), 3u);
}

TEST(ScopeNamesViewTest, ListsAScopesNamesByText) {
  auto stubs = provider({{"strings", "strings", GoPackKind::Prod, {}, {}, {}, {"ToUpper"}}});
  go_lang::GoPack pack =
      make_pack({"p", GoPackKind::Prod}, "p",
                {{"a.go", "package p\n\nimport \"strings\"\n\nvar x = 1\n\nfunc y() {}\n"}});
  ResolveResult<core::SharedLayer> res = resolve_pack(pack, *stubs);
  const core::RawNode root = pack.files()[0].ast();
  const Scope<core::SharedLayer> file = res.scope_of_node(core::RawRef(root));
  auto names = scope_names_view(file, res.interner);
  // The file scope: imports, package-level names and the universe.
  for (const char* n : {"strings", "x", "y", "int", "len"}) EXPECT_TRUE(names.contains(n)) << n;
  // A member of an imported package is not a name of the file scope; just the package name strings
  // is.
  EXPECT_FALSE(names.contains("ToUpper"));
  // An import is recorded as a variable reference, the same form in which ref_text prints "pack
  // fmt".
  EXPECT_TRUE(names.at("strings").get_if<RefTarget::Var>());
  EXPECT_TRUE(names.at("y").get_if<RefTarget::Func>());

  // A local scope: its own names only, each viewing its declaring node.
  Scope<core::SharedLayer> local(ScopeKey<core::RawRef>{ScopeKind::Block, core::RawRef(root)},
                                 &file);
  // The scope has the file scope as its parent and still lists nothing, so the view does not climb
  // to enclosing scopes.
  EXPECT_TRUE(scope_names_view(local, res.interner).empty());
  const url::Url url = pack.files()[0].url();
  // The node ids 7 and 9 are made up, which works because they are just read back and not looked
  // up in a tree. The names must be interned in the same interner that is later passed to
  // scope_names_view, which needs it to give back their text.
  local.declare(intern_decl_ref(
      RefTarget(RefTarget::Var{"x", VarTarget(VarTarget::Local{url, core::NodeId{7}})}),
      res.interner));
  local.declare(intern_decl_ref(
      RefTarget(RefTarget::Ty{"T", TyTarget(TyTarget::Local{url, core::NodeId{9}})}),
      res.interner));
  auto locals = scope_names_view(local, res.interner);
  ASSERT_EQ(locals.size(), 2u);
  const auto* v = locals.at("x").get_if<RefTarget::Var>();
  ASSERT_TRUE(v);
  EXPECT_EQ(std::get<VarTarget::Local>(v->target.v).id, core::NodeId{7});
  EXPECT_TRUE(locals.at("T").get_if<RefTarget::Ty>());
}

TEST(ScopeMapTest, CaseClauseLiteralIsRecordedOnce) {
  auto stubs = provider({{"strings", "strings", GoPackKind::Prod, {}, {}, {}, {"IndexFunc"}}});
  go_lang::GoPack pack = make_pack({"p", GoPackKind::Prod}, "p", {{"a.go", R"(package p

import "strings"

func k(s string) {
	switch {
	case strings.IndexFunc(s, func(r rune) bool { return r == 'x' }) >= 0:
	}
}
)"}});
  const core::RawNode root = pack.files()[0].ast();
  auto fn = ancestor(find_id_in(core::RawRef(root), "k"), go_lang::GoNodeKind::FnDecl);
  auto lit = ancestor(find_id_in(core::RawRef(root), "r"), go_lang::GoNodeKind::FnLitExpr);
  auto m = scope_map_of(pack, *stubs, std::vector<core::RawRef>{*fn});
  // A second opening of one scope is an error of the map, as the next test shows, so this
  // assertion alone would catch a case expression that is walked twice.
  ASSERT_TRUE(m) << m.error().message;
  // The literal's parent is the SwitchCase scope, not the Switch: the expressions of a case clause
  // are walked inside the clause's own scope.
  EXPECT_EQ(rec_text(*m, ScopeKind::FuncLit, lit), "_(blank) r | r | ^SwitchCase");
}

TEST(ScopeMapTest, BrokenEventStreamIsAnErrorValue) {
  go_lang::GoPack pack =
      make_pack({"p", GoPackKind::Prod}, "p", {{"a.go", "package p\n\nfunc f() {}\n"}});
  const core::RawNode root = pack.files()[0].ast();
  const core::RawRef r(root);
  auto fs = std::make_shared<ScopeNames>();
  const Scope<core::SharedLayer> file(fs, fs);
  Scope<core::SharedLayer> local(ScopeKey<core::RawRef>{ScopeKind::Block, r}, &file);
  // The map is fed by hand here, without a resolver, because a correct walk does not produce the
  // repeated event the test needs.
  ScopeMap<core::SharedLayer> m;
  std::vector<OwnedDeclRef> pending;
  const ResolveEvent<core::SharedLayer> start{
      ResolveEvent<core::SharedLayer>::ScopeOpened{*local.key()}};
  m.build(start, local, pending);
  EXPECT_FALSE(m.error());
  // The same event again breaks the rule that a scope opens once. build() does not throw but keeps
  // the error, which can then be read through error().
  m.build(start, local, pending);
  ASSERT_TRUE(m.error());
  EXPECT_EQ(m.error()->message, "resolver: scope opened twice: Block");
}

}  // namespace
}  // namespace resolve_listen_tests
}  // namespace qelvish::go_ty
