// The navigation building blocks: the target a declaring name stands for, locations of nodes in
// several files, and the data of the references view.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "go/lang/parser/kinds.hpp"
#include "go/lang_server/handlers/locs/locs.hpp"
#include "go/lang_server/handlers/refs/refs.hpp"
#include "go/lang_server/lenses/ref_data/ref_data.hpp"
#include "go/proj/testing/proj_fixture.hpp"
#include "go/ty/resolve/syntax.hpp"

using namespace qelvish;
using namespace qelvish::go_ls;
using go_proj::find::RefTarget;
using go_proj::testing::ProjFixture;
using Json = lsp::Json;

namespace {

// "Variant name [pid kind] [recv/ty target kind]" of a target.
std::string describe(const RefTarget& t) {
  using T = go_proj::find::TyRefTarget;
  // Turns a type target into text that keeps the name only for QName and QNameTyVar. A field of T
  // thus reads QName(T), a field of the function-local L reads just Local, and an alternative
  // other than these three ends up as Anon.
  auto ty = [](const T& x) -> std::string {
    if (auto* q = std::get_if<T::QName>(&x.v)) return "QName(" + q->name + ")";
    if (auto* q = std::get_if<T::QNameTyVar>(&x.v))
      return "TyVar(" + q->decl_name + "." + q->name + ")";
    if (std::get_if<T::Local>(&x.v)) return "Local";
    return "Anon";
  };
  // Keeps the last path segment and the numeric kind, so example.com/m/p of kind 0 becomes p#0.
  // For a path without a slash, rfind gives npos, and npos + 1 wraps to 0, which keeps the whole
  // path.
  auto pid = [](const go_proj::find::PackIdOwned& p) {
    return p.path.substr(p.path.rfind('/') + 1) + "#" + std::to_string(int(p.kind));
  };
  if (auto* v = t.get_if<RefTarget::Var>())
    return "Var " + v->name +
           (std::get_if<go_proj::find::VarRefTarget::Local>(&v->target.v) ? " Local" : " QName");
  if (auto* v = t.get_if<RefTarget::Field>()) return "Field " + v->name + " " + ty(v->ty);
  if (auto* v = t.get_if<RefTarget::Func>()) return "Func " + v->name + " " + pid(v->pid);
  if (auto* v = t.get_if<RefTarget::Method>()) {
    // The package printed is that of the receiver type, not of the file holding the method, and
    // only a named receiver gets one. M on *T builds up as "QName(T)", then " p#0", then " ptr".
    std::string owner = ty(v->recv_ty);
    if (auto* q = std::get_if<T::QName>(&v->recv_ty.v)) owner += " " + pid(q->pid);
    return "Method " + v->name + " " + owner + (v->ptr ? " ptr" : "");
  }
  if (auto* v = t.get_if<RefTarget::Ty>()) return "Ty " + v->name + " " + ty(v->target);
  if (auto* v = t.get_if<RefTarget::TyAlias>()) return "TyAlias " + v->name + " " + ty(v->target);
  if (auto* v = t.get_if<RefTarget::Label>()) return "Label " + v->name;
  // A target with no branch above still yields text, so it fails its case instead of looking like
  // the empty string that stands for no target.
  return "?";
}

// The tests find identifiers by searching this text, so spelling, spacing and order matter. "F
// int" also occurs inside "LF int", and the case for T's field works because T comes first. An
// earlier match added here would change which node a case looks at.
const char* const kDecls = R"(package p

type T struct{ F int }

type A = T

func (t *T) M() {}

type I interface{ Do() }

type G[E any] struct{ v E }

var X, Y = 1, 2

func Fn(a int) {
	var loc = a
	z := loc
	for k, v := range []int{} {
		_, _ = k, v
	}
	type L struct{ LF int }
	_ = L{}
lbl:
	for {
		break lbl
	}
	_ = z
}

func Gen[P any](p P) {}
)";

TEST(NavData, DeclTargetAt) {
  ProjFixture fx;
  fx.write("p/p.go", kDecls);
  fx.write("p/p_test.go",
           "package p\n\nfunc (t T) Extra() {}\n\ntype Local struct{}\n\nfunc (Local) N() {}\n");
  ASSERT_TRUE(fx.sync());
  const auto snap = fx.snapshot();
  struct Case {
    std::string rel, needle;
    std::string want;  // empty: none
  };
  // Each needle begins with the identifier and runs on just far enough to pick one occurrence:
  // "loc =" is the declaration in Fn, while "loc" before a line break is its use in z := loc.
  const std::vector<Case> cases = {
      {"p/p.go", "Fn(", "Func Fn p#0"},
      {"p/p.go", "M()", "Method M QName(T) p#0 ptr"},
      {"p/p_test.go", "Extra", "Method Extra QName(T) p#0"},  // a test file's method on a Prod type
      {"p/p_test.go", "N()", "Method N QName(Local) p#1"},
      {"p/p.go", "X,", "Var X QName"},
      {"p/p.go", "Y =", "Var Y QName"},
      {"p/p.go", "a int", "Var a Local"},
      {"p/p.go", "loc =", "Var loc Local"},
      {"p/p.go", "z :=", "Var z Local"},
      {"p/p.go", "k, v", "Var k Local"},
      {"p/p.go", "F int", "Field F QName(T)"},
      {"p/p.go", "LF int", "Field LF Local"},
      {"p/p.go", "T struct", "Ty T QName(T)"},
      {"p/p.go", "A =", "TyAlias A QName(A)"},
      {"p/p.go", "L struct", "Ty L Local"},
      {"p/p.go", "Do()", "Method Do QName(I) p#0"},
      {"p/p.go", "lbl:", "Label lbl"},
      {"p/p.go", "E any", "Ty E TyVar(G.E)"},
      {"p/p.go", "P any", ""},  // a type parameter of a function
      {"p/p.go", "loc\n", ""},  // a use, not a declaration
  };
  for (const Case& c : cases) {
    auto id = fx.id_at(c.rel, c.needle);
    // Stops on a needle that found no identifier, so a typing slip in the table can't pass as one
    // of the cases that expect no target.
    ASSERT_TRUE(id) << c.needle;
    auto pack = fx.file(c.rel)->first;
    auto t = refs::decl_target_at(snap, pack, *id);
    EXPECT_EQ(t ? describe(*t) : "", c.want) << c.needle;
  }
}

TEST(NavData, FindRefsForIdStartsWithTheDeclaration) {
  ProjFixture fx;
  fx.write("p/p.go", kDecls);
  fx.write("q/q.go", "package q\n\nimport \"example.com/m/p\"\n\nvar Q = p.X + p.X\n");
  ASSERT_TRUE(fx.sync());
  const auto snap = fx.snapshot();
  auto [pack, file] = *fx.file("p/p.go");
  auto r = refs::find_refs_for_id(snap, pack, *fx.id_at("p/p.go", "X,"));
  ASSERT_TRUE(r && *r);
  // The three sites are the declaration in p.go and the two p.X operands in q.go, so the search
  // has to cross into the importing package.
  ASSERT_EQ((*r)->sites.size(), 3u);
  EXPECT_EQ((*r)->sites[0].node.offset(), *fx.offset("p/p.go", "X,"));
  for (std::size_t i = 1; i < 3; ++i)
    EXPECT_TRUE((*r)->sites[i].file.url().as_str().ends_with("q/q.go"));
  // A local: the declaration, then its use inside the function.
  auto l = refs::find_refs_for_id(snap, pack, *fx.id_at("p/p.go", "loc\n"));
  // The search starts from the use in z := loc, an identifier for which decl_target_at gives
  // nothing. It therefore has to resolve the use to its declaration first.
  ASSERT_TRUE(l && *l);
  ASSERT_EQ((*l)->sites.size(), 2u);
  EXPECT_EQ(describe((*l)->target), "Var loc Local");
  // Nothing for a keyword-free identifier that names nothing.
  EXPECT_FALSE(*refs::find_refs_for_id(snap, pack, *fx.id_at("p/p.go", "p\n")));
}

TEST(NavData, LocationsUseTheirOwnFilesLines) {
  ProjFixture fx;
  // Lines of different lengths and a character outside the BMP before a reference.
  fx.write("p/a.go", "package p\n\n\n\n\n\nvar A = 1\n");
  // The four-byte character takes two UTF-16 units, columns 13 and 14, which puts the last A at
  // column 21. Counting bytes would give 23 and counting code points 20, so the expected 21-22
  // accepts UTF-16 columns only.
  fx.write("p/b.go", "package p\n\nvar B = A /* \xf0\x9d\x84\x9e */ + A\n");
  fx.write("q/q.go", "package q\n\nimport \"example.com/m/p\"\n\nvar Q = p.A\n");
  ASSERT_TRUE(fx.sync());
  std::vector<go_lang::NodeCtx> items;
  auto add = [&](const std::string& rel, std::string_view needle, int nth) {
    auto [pack, file] = *fx.file(rel);
    items.push_back(go_lang::NodeCtx{pack, file, *fx.id_at(rel, needle, nth)});
  };
  add("q/q.go", "A\n", 0);
  add("p/b.go", "A /*", 0);
  add("p/a.go", "A =", 0);
  add("p/b.go", "A\n", 0);
  add("p/b.go", "A /*", 0);  // twice: twice
  std::vector<std::string> got;
  // The last six characters of the URI are enough to tell the files apart, as each relative path
  // here, such as q/q.go, is six characters long.
  for (const auto& l : locs::refs_to_locations(items))
    got.push_back(l.uri.substr(l.uri.size() - 6) + ":" + std::to_string(l.range.start.line) + ":" +
                  std::to_string(l.range.start.character) + "-" +
                  std::to_string(l.range.end.character));
  // Grouped by package in the order packages first appear; input order within a package.
  EXPECT_EQ(got, (std::vector<std::string>{"q/q.go:4:10-11", "p/b.go:2:8-9", "p/a.go:6:4-5",
                                           "p/b.go:2:21-22", "p/b.go:2:8-9"}));
  EXPECT_TRUE(locs::refs_to_locations({}).empty());
}

const char* const kView =
    "package p\n\nvar V = f() + f()\n\nfunc f() int {\n\tx := 1\n\treturn x + x\n}\n\n"
    "type T struct {\n\tA, B int\n}\n\nfunc (t *T) M() {}\n";

TEST(NavData, RefsViewData) {
  ProjFixture fx;
  fx.write("p/p.go", kView);
  fx.write("p/p_test.go", "package p\n\nvar W = V\n");
  fx.write("p/x_test.go", "package p_test\n\nimport \"example.com/m/p\"\n\nvar Z = p.V\n");
  ASSERT_TRUE(fx.sync());
  const auto snap = fx.snapshot();
  auto ctx = [&](const std::string& rel, std::string_view needle, int nth = 0) {
    auto [pack, file] = *fx.file(rel);
    return go_lang::NodeCtx{pack, file, *fx.id_at(rel, needle, nth)};
  };
  go_lang::NodeCtx f_decl = ctx("p/p.go", "f() int");
  // id_at gives the name token, and its parent is the whole function declaration, which the header
  // needs in order to report kind func.
  f_decl.node = *f_decl.node.parent();
  ref_data::RefData data("Title", std::nullopt, "tip", f_decl);
  // This is the second x of the return line and is added before the first, so the children come
  // out in source order only if the view sorts them.
  data.add_ref(ctx("p/p.go", "x\n", 0));
  data.add_ref(ctx("p/p.go", "x + x", 0));
  data.add_ref(ctx("p/p.go", "x\n", 0));    // twice: once
  data.add_ref(ctx("p/p.go", "f() +", 0));  // in a variable's initialiser
  data.add_ref(ctx("p/p.go", "A, B"));      // a field name
  auto m = ctx("p/p.go", "M()");
  data.add_ref(go_lang::NodeCtx{m.pack, m.file, *m.node.parent()});  // a method declaration
  // The external test package is added before the in-package test file, yet the view must list
  // Test ahead of TestPack.
  data.add_ref(ctx("p/x_test.go", "V\n"));
  data.add_ref(ctx("p/p_test.go", "V\n"));
  const Json j = ref_data::to_json(std::move(data).into_view(snap));
  // Header: the declaration of f.
  EXPECT_EQ(j["header"]["title"], "Title");
  EXPECT_TRUE(j["header"]["description"].is_null());
  EXPECT_EQ(j["header"]["tooltip"], "tip");
  EXPECT_EQ(j["header"]["node"]["node"]["kind"], "func");
  EXPECT_EQ(j["header"]["node"]["node"]["primary"], false);
  // Packages: Prod, Test, TestPack.
  ASSERT_EQ(j["packs"].size(), 3u);
  // The Prod kind is left out of the JSON altogether, so a reader has to take a missing kind as
  // Prod.
  EXPECT_FALSE(j["packs"][0].contains("kind"));
  EXPECT_EQ(j["packs"][1]["kind"], "test");
  EXPECT_EQ(j["packs"][2]["kind"], "test-pack");
  EXPECT_EQ(j["packs"][0]["modRole"], "main");
  const Json& nodes = j["packs"][0]["files"][0]["nodes"];
  // Five distinct references in p.go make four top nodes, because both uses of x share f. The
  // nodes follow the source: the var spec, f, T and M, although f's references were added first.
  ASSERT_EQ(nodes.size(), 4u);
  // The initialiser's reference under its spec (kind other, no name to select).
  EXPECT_EQ(nodes[0]["kind"], "other");
  EXPECT_TRUE(nodes[0]["selectRange"].is_null());
  EXPECT_EQ(nodes[0]["primary"], false);
  ASSERT_EQ(nodes[0]["children"].size(), 1u);
  EXPECT_EQ(nodes[0]["children"][0]["primary"], true);
  // Both references of x under one function node, in source order; the tab is trimmed from the
  // text and from the highlight.
  EXPECT_EQ(nodes[1]["kind"], "func");
  EXPECT_EQ(nodes[1]["text"], "func f() int {");
  ASSERT_EQ(nodes[1]["children"].size(), 2u);
  EXPECT_EQ(nodes[1]["children"][0]["text"], "return x + x");
  // In the trimmed "return x + x" the operands stand at columns 7 and 11. With the leading tab
  // counted they would be at 8 and 12, so text and highlights must be shifted together.
  EXPECT_EQ(nodes[1]["children"][0]["highlights"], Json::parse("[[7,8]]"));
  EXPECT_EQ(nodes[1]["children"][1]["text"], "return x + x");
  EXPECT_EQ(nodes[1]["children"][1]["highlights"], Json::parse("[[11,12]]"));
  // A field name: kind field, its spec's names selected.
  const Json& field = nodes[2]["children"][0];
  EXPECT_EQ(field["kind"], "field");
  // The reference is to A alone, but the selection spans "A, B", which is 4 characters.
  EXPECT_EQ(field["selectRange"]["end"]["character"].get<int>() -
                field["selectRange"]["start"]["character"].get<int>(),
            4);
  // A method found as a declaration: primary, its name selected.
  EXPECT_EQ(nodes[3]["kind"], "method");
  EXPECT_EQ(nodes[3]["primary"], true);
  // In "func (t *T) M() {}" the receiver's closing bracket is at column 10 and a space follows, so
  // the name starts at 12.
  EXPECT_EQ(nodes[3]["selectRange"]["start"]["character"], 12);
}

TEST(NavData, MultiLineNodeHighlightsItsFirstLine) {
  ProjFixture fx;
  fx.write("p/p.go", kView);
  ASSERT_TRUE(fx.sync());
  auto [pack, file] = *fx.file("p/p.go");
  const pos_conv::LineIndex lines(file.text());
  const core::RawNode fn = *fx.id_at("p/p.go", "f() int")->parent();
  const ref_data::RefsViewNode n = ref_data::make_view_node(fn, lines);
  EXPECT_EQ(n.text, "func f() int {");
  ASSERT_EQ(n.highlights.size(), 1u);
  // The function runs on to its closing brace several lines below, but the highlight is cut at the
  // end of the text shown: "func f() int {" has 14 characters, hence 0 to 14.
  EXPECT_EQ(n.highlights[0], (std::array<std::uint32_t, 2>{0, 14}));
  EXPECT_EQ(n.kind, ref_data::RefsViewNodeKind::Func);
}

}  // namespace
