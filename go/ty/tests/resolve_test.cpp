#include "go/ty/resolve/resolve.hpp"

#include <gtest/gtest.h>

#include <tuple>

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include "go/ty/resolve/resolver.hpp"
#include "go/ty/tests/resolve_fixture.hpp"

namespace qelvish::go_ty {
namespace {

using namespace testing;

// Resolves the package and the body of every function of its member files.
template <typename L, typename C>
ResolveResult<L> resolve_all(const go_lang::BasicGoPack<L>& pack, const StubProvider& stubs,
                             C client = {}) {
  ResolveResult<L> res = resolve_file(pack, stubs, client);
  const auto& files = res.pack->files();
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!res.pack->counts(files[i])) continue;
    auto root = tree_root(res.trees[i]);
    for (auto d = root->first_child(); d; d = d->next_sibling())
      if (d->kind().is_composite(go_lang::raw(go_lang::GoNodeKind::FnDecl)))
        resolve_fn_body(res, client, *d);
  }
  return res;
}

struct Expect {
  std::string file;
  std::string id;  // "x#2": the second identifier x of the file
  std::string want;
};

struct Case {
  std::string name;
  GoPackId pid;
  std::string pack_name;
  std::vector<SrcFile> files;
  std::vector<StubSpec> stubs;
  std::vector<Expect> expect;
};

const StubSpec kFmt{"fmt", "fmt", GoPackKind::Prod, {"Stringer"}, {}, {}, {"Println"}};

std::vector<Case> cases() {
  return {
      {"locals",
       {"example.com/p", GoPackKind::Prod},
       "p",
       {{"a.go", R"(package p

import "fmt"

func f(a int) (r int) {
	x := 1
	x, y := x+1, a
	if x := x; x > 0 {
		fmt.Println(x, y)
	}
	var z = z0
	_ = z
	{
		_, w := 1, 2
		_ = w
	}
	var len = 3
	return r + len
}
)"}},
       {kFmt},
       {
           // ":=" with a name the same scope binds is a use of it.
           {"a.go", "x#2", "var x@6:2"},
           {"a.go", "x#3", "var x@6:2"},
           // The if init declares a new x after its right side is resolved outside.
           {"a.go", "x#4", "-"},
           {"a.go", "x#5", "var x@6:2"},
           {"a.go", "x#6", "var x@8:5"},
           {"a.go", "x#7", "var x@8:5"},
           {"a.go", "y#2", "var y@7:5"},
           {"a.go", "a#2", "var a@5:8"},
           {"a.go", "fmt#1", "pack fmt"},
           {"a.go", "Println", "func fmt.Println"},
           {"a.go", "z0", "unresolved"},
           {"a.go", "z#2", "var z@11:6"},
           // "_" is bound in the function's own scope only.
           {"a.go", "_#1", "blank"},
           {"a.go", "_#2", "-"},
           {"a.go", "r#2", "var r@5:16"},
           {"a.go", "int#1", "alias builtin.int"},
           // A local len hides the universe's.
           {"a.go", "len#2", "var len@17:6"},
       }},
      {"statements",
       {"example.com/p", GoPackKind::Prod},
       "p",
       {{"a.go", R"(package p

func g(v interface{}, ch chan int, s []int) {
	switch t := v.(type) {
	case int:
		_ = t
	default:
		_ = t
	}
L:
	for i := range s {
		if i > 0 {
			continue L
		}
		goto M
	}
M:
	select {
	case n, ok := <-ch:
		_, _ = n, ok
	}
	for k := 0; k < 3; k++ {
		break Q
	}
	f := func() {
	L:
		goto L
	}
	_ = f
}
)"}},
       {},
       {
           {"a.go", "v#2", "var v@3:8"},
           {"a.go", "t#2", "var t@4:9 case@5:2"},
           {"a.go", "t#3", "var t@4:9"},
           {"a.go", "L#2", "label L@10:1"},
           {"a.go", "M#1", "label M@17:1"},
           {"a.go", "i#2", "var i@11:6"},
           {"a.go", "s#2", "var s@3:36"},
           {"a.go", "n#2", "var n@19:7"},
           {"a.go", "ok#2", "var ok@19:10"},
           {"a.go", "ch#2", "var ch@3:23"},
           {"a.go", "k#2", "var k@22:6"},
           {"a.go", "k#3", "var k@22:6"},
           {"a.go", "Q", "unresolved"},
           // A function literal has labels of its own.
           {"a.go", "L#4", "label L@26:2"},
       }},
      {"package and imports",
       {"example.com/p", GoPackKind::Prod},
       "p",
       {{"a.go", R"(package p

import (
	"fmt"
	f2 "fmt"
	. "example.com/dot"
	"example.com/named"
	"C"
	"example.com/unknown"
)

var v = len(w) + realname.X + Exported + unexported + unknown.Y + named.X

var c = C.int

func len(x []int) int { f2.Println(); return 0 }

type List[E any] struct{ next *List[E] }

func (l *List[T]) Len() T { var t T; return t }

type A = fmt.Stringer

var _ fmt.Println
)"},
        {"b.go", "package p\n\nvar w = []int{}\n"},
        {"c.go", "package other\n\nvar zz = v\n"},
        {"d.go", "package p\n\nfunc h() { fmt.Println() }\n\nimport \"fmt\"\n"}},
       {kFmt,
        {"dot", "example.com/dot", GoPackKind::Prod, {}, {}, {}, {"Exported", "unexported"}},
        {"realname", "example.com/named", GoPackKind::Prod, {}, {}, {"X"}, {}}},
       {
           // The package's own len replaces the universe's in every file.
           {"a.go", "len#1", "func example.com/p.len"},
           {"a.go", "w", "var example.com/p.w"},
           // A default-named import declares the package's own name, not the path's.
           {"a.go", "realname", "pack example.com/named"},
           {"a.go", "X#1", "var example.com/named.X"},
           {"a.go", "named", "unresolved"},
           {"a.go", "X#2", "unresolved"},
           {"a.go", "unknown", "unresolved"},
           // Dot imports bring in exported names only.
           {"a.go", "Exported", "func example.com/dot.Exported"},
           {"a.go", "unexported", "unresolved"},
           // "C" needs no stub; its members are not looked up.
           {"a.go", "C#1", "pack C"},
           {"a.go", "int#1", "unresolved"},
           {"a.go", "f2#2", "pack fmt"},
           {"a.go", "Println#1", "func fmt.Println"},
           {"a.go", "E#2", "type E example.com/p.List[E]"},
           {"a.go", "List#2", "type example.com/p.List"},
           // A receiver's type argument declares the method's own type parameter, whatever the
           // type calls it; go/types records the identifier as a use of itself.
           {"a.go", "T#1", "type T@20:15"},
           {"a.go", "T#2", "type T@20:15"},
           {"a.go", "T#3", "type T@20:15"},
           {"a.go", "t#2", "var t@20:33"},
           {"a.go", "Stringer", "type fmt.Stringer"},
           // A function is no type.
           {"a.go", "Println#2", "unresolved"},
           // Files of another package are not walked.
           {"c.go", "v", "-"},
           // An import after a declaration brings in nothing.
           {"d.go", "fmt#1", "unresolved"},
       }},
      {"test package sees its production package",
       {"example.com/q", GoPackKind::Test},
       "q",
       {{"a.go", "package q\n\nvar a = hidden\n"}},
       {{"q", "example.com/q", GoPackKind::Prod, {}, {}, {"hidden"}, {}}},
       {{"a.go", "hidden", "var example.com/q.hidden"}}},
      {"external test package imports both variants",
       {"example.com/q", GoPackKind::TestPack},
       "q_test",
       {{"a.go", "package q_test\n\nimport \"example.com/q\"\n\nvar a, b, c = q.F, q.G, q.h\n"}},
       {{"q", "example.com/q", GoPackKind::Prod, {}, {}, {}, {"F", "h"}},
        {"q", "example.com/q", GoPackKind::Test, {}, {}, {}, {"F", "G"}}},
       {{"a.go", "F", "func example.com/q.F"},
        {"a.go", "G", "func example.com/q.G (test)"},
        // Selectors only see exported names.
        {"a.go", "h", "unresolved"}}},
      {"dot import of the own path and repeated aliases",
       {"example.com/q", GoPackKind::TestPack},
       "q_test",
       {{"a.go",
         "package q_test\n\nimport (\n\t. \"example.com/q\"\n\tx \"fmt\"\n\tx "
         "\"strings\"\n)\n\nvar a, b = hidden, x.Y\n"}},
       {{"q", "example.com/q", GoPackKind::Prod, {}, {}, {"hidden"}, {}},
        {"fmt", "fmt", GoPackKind::Prod, {}, {}, {"Y"}, {}},
        {"strings", "strings", GoPackKind::Prod, {}, {}, {"Y"}, {}}},
       {// A dot import brings in exported names only, of the own package too.
        {"a.go", "hidden", "unresolved"},
        // Of two imports under one name the later wins.
        {"a.go", "x#3", "pack strings"},
        {"a.go", "Y", "var strings.Y"}}},
      {"case clause with a function literal",
       {"example.com/p", GoPackKind::Prod},
       "p",
       {{"a.go", R"(package p

import "strings"

func k(s string) {
	switch {
	case strings.IndexFunc(s, func(r rune) bool { return r == 'x' }) >= 0:
	}
	var a [...]T
	_ = a
}

type T int
)"}},
       {{"strings", "strings", GoPackKind::Prod, {}, {}, {}, {"IndexFunc"}}},
       {{"a.go", "r#2", "var r@7:33"},
        {"a.go", "IndexFunc", "func strings.IndexFunc"},
        {"a.go", "T#1", "type example.com/p.T"}}},
      {"type switch guard named like the init statement's variable",
       {"example.com/p", GoPackKind::Prod},
       "p",
       {{"a.go", R"(package p

func f() (err error) {
	switch e := recover(); e := e.(type) {
	case error:
		err = e
	default:
		panic(e)
	}
	if v := 1; v > 0 {
		switch v := any(v).(type) {
		case int:
			_ = v
		}
	}
	return
}
)"}},
       {},
       {// The guard declares a new variable: the operand is the init's, the clauses see the
        // guard's.
        {"a.go", "e#2", "-"},
        {"a.go", "e#3", "var e@4:9"},
        {"a.go", "e#4", "var e@4:25 case@5:2"},
        {"a.go", "e#5", "var e@4:25"},
        {"a.go", "v#4", "var v@10:5"},
        {"a.go", "v#5", "var v@11:10 case@12:3"}}},
  };
}

template <typename L, typename C>
void check_case(const Case& c, const ResolveResult<L>& res, std::string_view layer) {
  for (const Expect& e : c.expect)
    EXPECT_EQ(recorded(res, e.file, e.id), e.want)
        << c.name << " (" << layer << "): " << e.file << " " << e.id;
}

TEST(ResolveTest, ScenariosOnBothLayers) {
  for (const Case& c : cases()) {
    auto stubs = provider(c.stubs);
    go_lang::GoPack pack = make_pack(c.pid, c.pack_name, c.files);
    auto shared = resolve_all<core::SharedLayer, StubBuildClient>(pack, *stubs);
    check_case<core::SharedLayer, StubBuildClient>(c, shared, "shared");
    auto st = resolve_all<core::StLayer, SourceModClient>(pack.convert_to_st(), *stubs);
    check_case<core::StLayer, SourceModClient>(c, st, "editable");
  }
}

// What belongs to a package's scopes: no "init" function (its own or its production
// package's), the exported names of the in-package tests through a dot import of the package
// under test, the builtins of the module's language version, and only the files the build
// configuration builds.
TEST(ResolveTest, WhatThePackageScopeHolds) {
  auto run = [](const go_lang::GoPack& pack, const std::vector<StubSpec>& stubs) {
    auto prov = provider(stubs);
    return resolve_all<core::SharedLayer, StubBuildClient>(pack, *prov);
  };
  {
    auto res =
        run(make_pack({"example.com/q", GoPackKind::Test}, "q",
                      {{"a.go", "package q\n\nfunc init() {}\n\nvar a, b = init, prodInit\n"}}),
            {{"q", "example.com/q", GoPackKind::Prod, {}, {}, {}, {"init", "prodInit"}}});
    EXPECT_EQ(recorded(res, "a.go", "init#2"), "unresolved");
    EXPECT_EQ(recorded(res, "a.go", "prodInit"), "func example.com/q.prodInit");
  }
  {
    auto res = run(make_pack({"example.com/q", GoPackKind::TestPack}, "q_test",
                             {{"a.go",
                               "package q_test\n\nimport . \"example.com/q\"\n\n"
                               "var a, b, c = Exported, ForTest, forTest\n"}}),
                   {{"q", "example.com/q", GoPackKind::Prod, {}, {}, {"Exported"}, {}},
                    {"q", "example.com/q", GoPackKind::Test, {}, {}, {"ForTest", "forTest"}, {}}});
    EXPECT_EQ(recorded(res, "a.go", "Exported"), "var example.com/q.Exported");
    EXPECT_EQ(recorded(res, "a.go", "ForTest"), "var example.com/q.ForTest");
    EXPECT_EQ(recorded(res, "a.go", "forTest"), "unresolved");
  }
  const std::vector<SrcFile> builtins = {
      {"a.go", "package p\n\nfunc f(m map[int]int) int { clear(m); return max(1, min(2, 3)) }\n"}};
  for (const auto& [lang, want] : std::vector<std::pair<go_lang::GoVersion, std::string>>{
           {{20}, "unresolved"}, {{21}, "func builtin.max"}, {{}, "func builtin.max"}}) {
    auto res = run(make_pack({"p", GoPackKind::Prod}, "p", builtins, lang), {});
    EXPECT_EQ(recorded(res, "a.go", "max"), want) << lang.minor;
    EXPECT_EQ(recorded(res, "a.go", "clear") == "unresolved", want == "unresolved");
    EXPECT_EQ(recorded(res, "a.go", "min") == "unresolved", want == "unresolved");
  }
  {
    const go_lang::BuildCtx linux = go_lang::BuildCtx::target("linux", "amd64", true);
    auto res =
        run(make_pack({"p", GoPackKind::Prod}, "p",
                      {{"a.go", "package p\n\nvar v = Load()\n"},
                       {"load_linux.go", "package p\n\nfunc Load() int { return 1 }\n"},
                       {"load_windows.go", "package p\n\nfunc Load() string { return w }\n"}},
                      {}, &linux),
            {});
    EXPECT_EQ(recorded(res, "a.go", "Load"), "func p.Load");
    // The left-out file is neither declared nor walked.
    EXPECT_EQ(recorded(res, "load_windows.go", "w"), "-");
    EXPECT_EQ(res.pack_decl_node_by_name("Load")->tree().url()->as_str(),
              "file:///p/load_linux.go");
  }
}

// A reference search resolves some files of a package and takes the other names from the
// package's own stub: a name in several sections of the stub is what the last section says,
// the stub hides the universe, "init" stays out of scope, and the part's own declarations win.
// The answers are the same whether the part is small beside the stub (only the names its
// identifiers spell are declared) or large (every entry is).
TEST(ResolveTest, PartOfAPackageTakesTheOtherNamesFromItsOwnStub) {
  auto prov = provider({{"p",
                         "p",
                         GoPackKind::Prod,
                         {"T", "len", "Mine"},
                         {"A"},
                         {"V", "Both"},
                         {"F", "Both", "init", "Unused1", "Unused2"}}});
  const std::string part =
      "package p\n\ntype Mine struct{}\n\n"
      "func f() {\n\tvar _ T = A(V)\n\t_ = len\n\t_ = Both\n\t_ = F\n\t_ = init\n"
      "\t_ = Mine{}\n\t_ = cap\n\t_ = Nowhere\n";
  std::string padding;
  for (int i = 0; i < 200; ++i) padding += "\t_ = 1 + 2\n";
  for (const bool large : {false, true}) {
    SCOPED_TRACE(large ? "large part" : "small part");
    go_lang::GoPack pack =
        make_pack({"p", GoPackKind::Prod}, "p", {{"a.go", part + (large ? padding : "") + "}\n"}});
    auto res = resolve_all<core::SharedLayer, RefSearchClient>(
        pack, *prov, RefSearchClient{.names_from_own_stub = true});
    EXPECT_EQ(recorded(res, "a.go", "T"), "type p.T");
    EXPECT_EQ(recorded(res, "a.go", "A"), "alias p.A");
    EXPECT_EQ(recorded(res, "a.go", "V"), "var p.V");
    EXPECT_EQ(recorded(res, "a.go", "len"), "type p.len");
    EXPECT_EQ(recorded(res, "a.go", "Both"), "func p.Both");
    EXPECT_EQ(recorded(res, "a.go", "F"), "func p.F");
    EXPECT_EQ(recorded(res, "a.go", "init"), "unresolved");
    EXPECT_EQ(recorded(res, "a.go", "Mine#2"), "type p.Mine");
    EXPECT_EQ(recorded(res, "a.go", "cap"), "func builtin.cap");
    EXPECT_EQ(recorded(res, "a.go", "Nowhere"), "unresolved");
  }
}

TEST(ResolveTest, BodiesAreResolvedOnDemandIntoTheSameResult) {
  auto stubs = provider();
  go_lang::GoPack pack =
      make_pack({"p", GoPackKind::Prod}, "p",
                {{"a.go", "package p\n\nvar g = 1\n\nfunc f() int { return g }\n"}});
  ResolveResult<core::SharedLayer> res = resolve_pack(pack, *stubs);
  EXPECT_EQ(recorded(res, "a.go", "g#2"), "-");
  EXPECT_EQ(recorded(res, "a.go", "int"), "alias builtin.int");
  resolve_all_fn_bodies(res);
  EXPECT_EQ(recorded(res, "a.go", "g#2"), "var p.g");
}

TEST(ResolveTest, LaterRecordsReplaceEarlierOnes) {
  auto stubs = provider();
  go_lang::GoPack pack =
      make_pack({"p", GoPackKind::Prod}, "p",
                {{"a.go", "package p\n\ntype S struct{ f int }\n\nvar s S\nvar v = s.f\n"}});
  ResolveResult<core::SharedLayer> res = resolve_pack(pack, *stubs);
  auto f = find_id(res, "a.go", "f#2");
  ASSERT_TRUE(f);
  EXPECT_EQ(recorded(res, "a.go", "f#2"), "unresolved");
  StubBuildClient client;
  Resolver<core::SharedLayer, StubBuildClient> r(res, client);
  const RefTarget field(
      RefTarget::Field{TyTarget(TyTarget::QName{{"p", GoPackKind::Prod}, "S"}), "f"});
  r.record_id_ref_str(*f, field);
  EXPECT_EQ(recorded(res, "a.go", "f#2"), "field f");
  EXPECT_FALSE(res.is_unresolved(*f));
  r.record_id_ref_str(*f, std::nullopt);
  EXPECT_EQ(recorded(res, "a.go", "f#2"), "unresolved");
  EXPECT_FALSE(res.decl_ref_of_node(*f));
}

TEST(ResolveTest, ScopeChainLookups) {
  auto stubs = provider({kFmt});
  go_lang::GoPack pack = make_pack({"p", GoPackKind::Prod}, "p",
                                   {{"a.go", "package p\n\nimport \"fmt\"\n\nvar x = 1\n"}});
  ResolveResult<core::SharedLayer> res = resolve_pack(pack, *stubs);
  const auto root = *tree_root(res.trees[0]);
  const Scope<core::SharedLayer> fs = res.scope_of_node(root);
  const std::uint32_t fmt = *res.interner.lookup("fmt");
  const std::uint32_t x = *res.interner.lookup("x");
  // The file scope answers get_local from its imports only.
  EXPECT_TRUE(fs.get_local(fmt));
  EXPECT_FALSE(fs.get_local(x));
  EXPECT_TRUE(fs.lookup(x));

  // First declaration in a local scope wins; an inner binding without a clause hides an outer
  // one with a clause.
  const auto url = url::Url::parse_own("file:///p/a.go");
  auto local = [&](core::NodeId id) {
    return intern_decl_ref(RefTarget(RefTarget::Var{"x", VarTarget(VarTarget::Local{url, id})}),
                           res.interner);
  };
  Scope<core::SharedLayer> outer(ScopeKey<core::RawRef>{ScopeKind::Block, root}, &fs);
  EXPECT_TRUE(outer.declare(local(core::NodeId{1}), core::NodeId{7}));
  EXPECT_FALSE(outer.declare(local(core::NodeId{2})));
  Scope<core::SharedLayer> inner(ScopeKey<core::RawRef>{ScopeKind::Block, root}, &outer);
  EXPECT_EQ(outer.lookup_ts_case(x), core::NodeId{7});
  EXPECT_EQ(
      std::get<InternedVarTarget::Local>(outer.lookup(x)->get_if<DeclRef::Var>()->target.v).id,
      core::NodeId{1});
  inner.declare(local(core::NodeId{3}));
  EXPECT_EQ(inner.lookup_ts_case(x), std::nullopt);

  // Members and labels are not what a bare identifier names.
  EXPECT_FALSE(binding_to_decl_ref(
      intern_decl_ref(RefTarget(RefTarget::Label{"L", url, core::NodeId{1}}), res.interner)));
  EXPECT_TRUE(binding_to_decl_ref(local(core::NodeId{1})));
}

TEST(ResolveTest, ExportedNames) {
  struct Row {
    std::string_view name;
    bool unexported;
  };
  for (const Row& r : std::vector<Row>{{"", true},
                                       {"_x", true},
                                       {"x", true},
                                       {"X", false},
                                       {"\xc3\xa9t\xc3\xa9", true},   // é
                                       {"\xc3\x89t\xc3\xa9", false},  // É
                                       {"\xe4\xb8\xad", false}})      // a letter without case
    EXPECT_EQ(is_unexported_name(r.name), r.unexported) << r.name;
}

// Hostile nesting must neither overflow the stack nor end in a fatal error.
TEST(ResolveTest, DeepNestingIsBounded) {
  const int n = 20000;
  std::string body;
  for (int i = 0; i < n; ++i) body += "{";
  body += "x := y";
  for (int i = 0; i < n; ++i) body += "}";
  std::string expr = "var e = ";
  for (int i = 0; i < n; ++i) expr += "(-";
  expr += "z";
  for (int i = 0; i < n; ++i) expr += ")";
  std::string chain = "var c = a";
  for (int i = 0; i < n; ++i) chain += " + a";
  std::string ty = "var t ";
  for (int i = 0; i < n; ++i) ty += "[]*";
  ty += "int";
  auto stubs = provider();
  go_lang::GoPack pack = make_pack(
      {"p", GoPackKind::Prod}, "p",
      {{"a.go", "package p\n\nfunc f() " + body + "\n" + expr + "\n" + chain + "\n" + ty + "\n"}});
  ResolveResult<core::SharedLayer> res = resolve_pack(pack, *stubs);
  resolve_all_fn_bodies(res);
  // A long binary chain is not nesting: every operand is resolved.
  EXPECT_EQ(recorded(res, "a.go", "a#" + std::to_string(n + 1)), "unresolved");
  auto st = resolve_all<core::StLayer, SourceModClient>(pack.convert_to_st(), *stubs);
  EXPECT_EQ(recorded(st, "a.go", "a#" + std::to_string(n + 1)), "unresolved");
}

}  // namespace
}  // namespace qelvish::go_ty

namespace qelvish::go_ty {
namespace {

using namespace testing;

// One generated function: locals, a closure, a type switch, a labelled loop, imports, a name
// that is bound nowhere. Its names carry the index, so that most are new to the interner.
std::string generated_fn(int i) {
  const std::string n = std::to_string(i);
  return "func f" + n + "(a int, s fmt.Stringer) (r int) {\n" + "\tx" + n + " := a + g\n" +
         "\tvar t T\n" + "\tswitch v" + n + " := s.(type) {\n" + "\tcase T:\n\t\tr += v" + n +
         ".m\n" + "\tdefault:\n\t\t_ = v" + n + "\n\t}\n" + "\tfor k := range []int{x" + n +
         "} {\n\t\tr += k\n\t}\n" + "\tfunc() { r += x" + n + " }()\n" + "loop" + n +
         ":\n\tfor {\n\t\tif r > 0 {\n\t\t\tbreak loop" + n + "\n\t\t}\n\t\tcontinue loop" + n +
         "\n\t}\n" + "\tfmt.Println(nowhere" + n + ", x" + n + ")\n" + "\treturn t.m\n}\n\n";
}

// What every identifier token of every file was recorded with, in file and source order.
using Record = std::tuple<std::string, std::optional<RefTarget>, std::optional<core::NodeId>, bool>;
std::vector<Record> all_records(const ResolveResult<core::SharedLayer>& res) {
  std::vector<Record> out;
  for (const auto& t : res.trees) {
    auto root = core::RawRef::root_of(*t);
    core::Descendants<core::RawRef> d(*root);
    while (auto n = d.next())
      if (n->kind().is_token_of(go_lang::raw(go_lang::GoTokenKind::Id)))
        out.emplace_back(n->text_string(), res.decl_ref_of_node(*n), res.ts_case_of_node(*n),
                         res.is_unresolved(*n));
  }
  return out;
}

TEST(ResolveTest, BodyPassOnManyThreadsRecordsWhatOneThreadDoes) {
  auto stubs = provider({kFmt});
  std::vector<SrcFile> files{{"a.go",
                              "package p\n\nimport \"fmt\"\n\nvar g = 1\n\n"
                              "type T struct{ m int }\n\n"},
                             {"b.go", "package p\n\nimport \"fmt\"\n\n"},
                             {"c.go", "package p\n\nfunc small() { _ = g }\n"}};
  // Enough source in bodies for several tasks per file.
  for (int i = 0; i < 400; ++i) files[i % 2].text += generated_fn(i);
  go_lang::GoPack pack = make_pack({"p", GoPackKind::Prod}, "p", files);

  auto run = [&](std::size_t threads) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    ResolveResult<core::SharedLayer> res = resolve_pack(pack, *stubs);
    resolve_all_fn_bodies(res);
    return res;
  };
  const ResolveResult<core::SharedLayer> one = run(1);
  const ResolveResult<core::SharedLayer> many = run(4);
  EXPECT_EQ(all_records(one), all_records(many));
  EXPECT_EQ(one.recorded_count(), many.recorded_count());

  // The comparison is not vacuous: the parallel result holds what the code says.
  for (const auto* res : {&one, &many}) {
    EXPECT_EQ(recorded(*res, "b.go", "x301#2"), "var x301@3606:2");
    EXPECT_EQ(recorded(*res, "b.go", "v301#2"), "var v301@3608:9 case@3609:2");
    EXPECT_EQ(recorded(*res, "b.go", "loop301#2"), "label loop301@3618:1");
    EXPECT_EQ(recorded(*res, "b.go", "nowhere301"), "unresolved");
    EXPECT_EQ(recorded(*res, "b.go", "Println#151"), "func fmt.Println");
    EXPECT_EQ(recorded(*res, "a.go", "g#201"), "var p.g");
    EXPECT_EQ(recorded(*res, "c.go", "g"), "var p.g");
  }
  // Every body was walked once: walking them again adds nothing.
  ResolveResult<core::SharedLayer> again = run(4);
  const std::size_t n = again.recorded_count();
  resolve_all_fn_bodies(again);
  EXPECT_EQ(again.recorded_count(), n);
}

}  // namespace
}  // namespace qelvish::go_ty

namespace qelvish::go_ty {
namespace {

using namespace testing;

// The same writes give the same reads whether the tree has a dense table or goes to the map.
TEST(IdRecordsTest, WritesReadBackOnDenseTablesAndTheOverflowMap) {
  go_lang::GoPack pack = make_pack({"p", GoPackKind::Prod}, "p", {{"a.go", "package p\n"}});
  const core::RawNode root = pack.files()[0].ast();
  const core::RawTree* tree = &root.tree();
  intern::Interner in;
  const DeclRef d1 = intern_decl_ref(RefTarget(RefTarget::Func{{"p", GoPackKind::Prod}, "F"}), in);
  const DeclRef d2 = intern_decl_ref(RefTarget(RefTarget::Func{{"p", GoPackKind::Prod}, "G"}), in);
  auto key = [&](std::uint32_t id) { return NodeKey{tree, core::NodeId{id}}; };
  for (const bool dense : {true, false}) {
    SCOPED_TRACE(dense ? "dense" : "overflow");
    IdRecords t;
    if (dense) t.add_tree(tree, 8);
    {
      IdRecords::Writer w(t);
      w.set(key(1), std::nullopt, std::nullopt);
      EXPECT_TRUE(t.is_unresolved(key(1)));
      EXPECT_EQ(t.rec(key(1)), nullptr);
      w.set(key(1), d1, core::NodeId{7});
      ASSERT_NE(t.rec(key(1)), nullptr);
      EXPECT_FALSE(t.is_unresolved(key(1)));
      EXPECT_EQ(t.rec(key(1))->decl, d1);
      EXPECT_EQ(t.rec(key(1))->ts_case, core::NodeId{7});
      w.set(key(1), std::nullopt, std::nullopt);
      EXPECT_TRUE(t.is_unresolved(key(1)));
      EXPECT_EQ(t.rec(key(1)), nullptr);
      // Two tokens sharing one record.
      const std::uint32_t i = w.add(IdRecords::Rec{d2, std::nullopt});
      w.set_index(key(2), i);
      w.set_index(key(3), i);
      EXPECT_EQ(t.rec(key(2)), t.rec(key(3)));
      // A walked mark is set once and is no record.
      EXPECT_TRUE(w.mark_walked(key(4)));
      EXPECT_FALSE(w.mark_walked(key(4)));
      EXPECT_EQ(t.rec(key(4)), nullptr);
      EXPECT_FALSE(t.is_unresolved(key(4)));
      EXPECT_EQ(t.rec(key(5)), nullptr);
      // Records keep their address while the pool grows.
      const IdRecords::Rec* before = t.rec(key(2));
      for (int k = 0; k < 5000; ++k) w.add(IdRecords::Rec{d1, std::nullopt});
      EXPECT_EQ(t.rec(key(2)), before);
      EXPECT_EQ(before->decl, d2);
    }
    // Tokens 1, 2 and 3 have records; a second writer adds token 6.
    EXPECT_EQ(t.count(), 3u);
    IdRecords::Writer w2(t);
    w2.set(key(6), d1, std::nullopt);
    w2.flush();
    EXPECT_EQ(t.count(), 4u);
    EXPECT_EQ(t.rec(key(6))->decl, d1);
  }
}

// Slots live in pages allocated on first write: writes on both sides of a page boundary, past the
// sized end (an editable tree that grew) and from racing writers whose nodes share pages all read
// back, and a slot never written reads empty whether its page exists or not.
TEST(IdRecordsTest, PagedSlotsReadBackAcrossPagesGrowthAndRacingWriters) {
  go_lang::GoPack pack = make_pack({"p", GoPackKind::Prod}, "p", {{"a.go", "package p\n"}});
  const core::RawTree* tree = &pack.files()[0].ast().tree();
  intern::Interner in;
  const DeclRef d = intern_decl_ref(RefTarget(RefTarget::Func{{"p", GoPackKind::Prod}, "F"}), in);
  auto key = [&](std::uint32_t id) { return NodeKey{tree, core::NodeId{id}}; };
  IdRecords t;
  t.add_tree(tree, 5000);
  {
    IdRecords::Writer w(t);
    for (const std::uint32_t id : {0u, 511u, 512u, 4999u, 7000u})
      w.set(key(id), d, core::NodeId{id});
  }
  for (const std::uint32_t id : {0u, 511u, 512u, 4999u, 7000u}) {
    SCOPED_TRACE(id);
    ASSERT_NE(t.rec(key(id)), nullptr);
    EXPECT_EQ(t.rec(key(id))->ts_case, core::NodeId{id});
  }
  for (const std::uint32_t id : {1u, 513u, 2000u, 6000u, 9000u}) EXPECT_EQ(t.rec(key(id)), nullptr);
  EXPECT_EQ(t.count(), 5u);

  // Eight writers interleave node by node over pages nobody has touched yet.
  IdRecords r;
  r.add_tree(tree, 40000);
  tbb::parallel_for(0, 8, [&](int w) {
    IdRecords::Writer wr(r);
    for (std::uint32_t id = w; id < 40000; id += 8)
      if (id % 3 != 0) wr.set(key(id), d, core::NodeId{id});
  });
  std::size_t missing = 0, extra = 0;
  for (std::uint32_t id = 0; id < 40000; ++id) {
    const IdRecords::Rec* rec = r.rec(key(id));
    if (id % 3 == 0)
      extra += rec != nullptr;
    else
      missing += !rec || rec->ts_case != core::NodeId{id};
  }
  EXPECT_EQ(missing, 0u);
  EXPECT_EQ(extra, 0u);
}

// The type checker records one selector per short-lived writer: each writer continues the chunk
// the one before it left, and the records of all of them read back at stable addresses.
TEST(IdRecordsTest, ShortLivedWritersShareChunksAndKeepTheirRecords) {
  go_lang::GoPack pack = make_pack({"p", GoPackKind::Prod}, "p", {{"a.go", "package p\n"}});
  const core::RawTree* tree = &pack.files()[0].ast().tree();
  intern::Interner in;
  std::vector<DeclRef> decls;
  for (int k = 0; k < 5; ++k)
    decls.push_back(intern_decl_ref(
        RefTarget(RefTarget::Func{{"p", GoPackKind::Prod}, "F" + std::to_string(k)}), in));
  constexpr std::uint32_t kTokens = 5000;
  IdRecords t;
  t.add_tree(tree, kTokens);
  std::vector<const IdRecords::Rec*> addrs;
  for (std::uint32_t id = 0; id < kTokens; ++id) {
    IdRecords::Writer w(t);
    w.set(NodeKey{tree, core::NodeId{id}}, decls[id % decls.size()], std::nullopt);
    addrs.push_back(t.rec(NodeKey{tree, core::NodeId{id}}));
  }
  EXPECT_EQ(t.count(), kTokens);
  for (std::uint32_t id = 0; id < kTokens; ++id) {
    const IdRecords::Rec* r = t.rec(NodeKey{tree, core::NodeId{id}});
    ASSERT_EQ(r, addrs[id]) << id;
    EXPECT_EQ(r->decl, decls[id % decls.size()]) << id;
  }
  // Consecutive writers continued one chunk: their records sit next to each other.
  EXPECT_EQ(addrs[1] - addrs[0], 1);
}

}  // namespace
}  // namespace qelvish::go_ty
