/*
 * Covers the ways a type is turned into text. The debug form spells out every record for tests and
 * comparison, the source form writes Go and fails on what Go cannot spell, and the display form
 * writes something readable for any type. The last two share write_ty_as_go and differ in the
 * PackQualifier, which decides the prefix of a named type: an import map for source, the packages'
 * stubs for display. Limits on depth and size end the writing of types that would otherwise not
 * finish.
 */
#include "go/ty/ty/text.hpp"

#include <gtest/gtest.h>

#include "go/ty/tests/fixtures.hpp"
#include "go/ty/ty/import_map.hpp"
#include "go/ty/ty/limits.hpp"
#include "go/ty/ty/pack_names.hpp"

namespace qelvish::go_ty {
namespace {

using testing::Mk;

TEST(TyText, DebugForms) {
  TyTable t;
  Mk m{t};
  TyId i = m.int_();
  TyId s = m.string_();
  TyId b = m.named("p", "B");
  // T has a constraint and U has none. In the debug text a quote mark separates two parameters,
  // which gives T:intfc{[]}"U.
  std::vector<TParamPart> tps = {{"T", m.empty_intfc()}, {"U", std::nullopt}};
  SignId read = m.sign({m.slice(m.basic(BasicKind::Uint8))}, {i, m.builtin("error")});
  struct Case {
    TyId ty;
    std::string want;
  };
  std::vector<Case> cases = {
      {m.map(s, i), "m(bi(String),bi(Int))"},
      {m.slice(i, true), "sl(true,bi(Int))"},
      {m.slice(i), "sl(false,bi(Int))"},
      {m.arr(3, i), "arr(Some(3),bi(Int))"},
      {m.arr(std::nullopt, i), "arr(None,bi(Int))"},
      {m.strct({{"a", i, false}, {"B", b, true}}), "struct{a:bi(Int)B:named(p,B)emb}"},
      {m.strct({}), "struct{}"},
      {t.mk_ty(TyData::Untyped{}, ConstKind::Int), "cnst(Int, unt)"},
      {m.func({i, s}, {}), "(bi(Int),bi(String))->()"},
      {m.func({}, {}), "()->()"},
      {m.func({m.tv("T")}, {m.tv("U")}, tps), "[T:intfc{[]}\"U](tv(T))->(tv(U))"},
      {m.err("a\"b"), "err(\"a\\\"b\")"},
      {m.err("x\t\n\x01\\"), "err(\"x\\t\\n\\u{1}\\\\\")"},
      {m.err("caf\u00e9 \u200b\xff"), "err(\"caf\u00e9 \\u{200b}\\u{fffd}\")"},
      {m.chan(ChanDirection::Send, i), "ch(Send,bi(Int))"},
      {m.inst(m.named("p", "List"), {i, s}), "named(p,List)[bi(Int),bi(String)]"},
      {m.intfc({m.named("io", "Reader")}, {{"Read", read}}),
       "intfc{[named(io,Reader)]Read:(sl(false,bi(Uint8)))->(bi(Int),named(builtin,error));}"},
      {m.ptr(i), "*bi(Int)"},
      {m.tv("T"), "tv(T)"},
      {t.mk_ty(TyData::Pack{"a/b"}), "pack(\"a/b\")"},
      {t.mk_ty(TyData::TyConst{i}), "tyconst(bi(Int))"},
      {m.tuple({i, s}), "tpl(bi(Int),bi(String))"},
      {t.mk_ty(TyData::Nil{}), "nil"},
      {m.uni({i, s}), "un(bi(Int),bi(String))"},
      {t.mk_ty(TyData::Tilde{i}), "~bi(Int)"},
      {m.named("fmt", "S", GoPackKind::Test), "named(fmt (test),S)"},
      {m.named("whatever", "S", GoPackKind::Anon), "named((anon),S)"},
      {t.mk_ty(TyData::Local{"p", GoPackKind::TestPack, url::Url::parse_own("file:///w/a.go"), "T",
                             core::NodeId{7}}),
       "local(p (test-pack),file:///w/a.go,T,id(7))"},
      {t.mk_ty(TyData::Local{"p", GoPackKind::Prod, url::Url::parse_own("file:///w/a.go"), "T",
                             core::NodeId::null()}),
       "local(p,file:///w/a.go,T,null)"},
      {t.mk_ty(TyData::Basic{BasicKind::Bool}, ConstKind::Bool), "cnst(Bool, bi(Bool))"},
  };
  for (const Case& c : cases) EXPECT_EQ(ty_debug_string(t, c.ty), c.want);
}

// An array length left unknown on one side matches any known length, and nothing else differs.
TEST(TyText, DebugTextsMatchUpToUnknownArrayLengths) {
  TyTable t;
  Mk m{t};
  const TyId i = m.int_();
  const auto text = [&](TyId ty) { return ty_debug_string(t, ty); };
  // Places the array in the middle of a struct, so that the comparison has to go on correctly
  // after the length as well.
  const auto padded = [&](std::optional<std::uint64_t> n, TyId elem) {
    return text(m.strct({{"c", m.named("p", "C"), false}, {"pad", m.arr(n, elem), false}}));
  };
  struct Case {
    std::string a, b;
    bool match;
  };
  // arr(None,...) matches arr(Some(24),...) from either side, but Some(24) does not match
  // Some(25), and a different element type still counts. In the nested row each side leaves
  // another length unknown, so neither text is simply the pattern for the other. The row with a
  // trailing x shows that both texts must be used up to the end.
  const std::vector<Case> cases = {
      {padded(std::nullopt, i), padded(24, i), true},
      {padded(24, i), padded(std::nullopt, i), true},
      {padded(24, i), padded(24, i), true},
      {padded(std::nullopt, i), padded(std::nullopt, i), true},
      {padded(24, i), padded(25, i), false},
      {padded(std::nullopt, i), padded(24, m.string_()), false},
      {text(m.arr(std::nullopt, i)), text(m.slice(i)), false},
      {text(m.arr(std::nullopt, m.arr(3, i))), text(m.arr(7, m.arr(std::nullopt, i))), true},
      {text(m.arr(std::nullopt, i)), text(m.arr(7, i)) + "x", false},
      {text(m.strct({{"a", m.arr(std::nullopt, i), false}})),
       text(m.strct({{"b", m.arr(2, i), false}})), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ty_debug_texts_match(c.a, c.b), c.match) << c.a << " ~ " << c.b;
}

TEST(TyText, TypeParametersAndGenericDeclarations) {
  TyTable t;
  Mk m{t};
  std::vector<TParamPart> tps = {{"T", std::nullopt}, {"U", m.int_()}};
  std::string s;
  // T has no constraint, so the quote mark directly after it is the separator before U.
  write_tparams_debug(t, t.intern_params(tps), s);
  EXPECT_EQ(s, "T\"U:bi(Int)");
  GenericId plain = t.intern_generic(GenericDecl{t.empty_param_list(), m.int_()});
  // Without type parameters there are no brackets, not even empty ones.
  EXPECT_EQ(generic_debug_text(t, plain), "bi(Int)");
  GenericId gen = t.intern_generic(GenericDecl{t.intern_params(tps), m.slice(m.tv("T"))});
  EXPECT_EQ(generic_debug_text(t, gen), "[T\"U:bi(Int)]sl(false,tv(T))");
}

// Source and display forms: with the import map below (p is the current package, mapped to the
// empty text), and with stubs for io and x/yaml.
TEST(TyText, GoForms) {
  TyTable t;
  Mk m{t};
  ImportMap imports = {
      {GoPackId{"io", GoPackKind::Prod}, "io"},
      {GoPackId{"p", GoPackKind::Prod}, ""},
  };
  testing::MapProvider provider;
  provider.add(testing::empty_stub("io", "io"));
  // The package name differs from the end of its path, so the display text yaml.Node can only have
  // come from the stub.
  provider.add(testing::empty_stub("yaml", "x/yaml.v3"));
  // The import map does not know x/yaml.v3, which is why that type fails in source although a stub
  // exists for it.
  PackQualifier src = PackQualifier::imports(imports);
  // The first argument is the current package, whose types are written without a prefix.
  PackQualifier disp = PackQualifier::stubs("p", provider);

  TyId i = m.int_();
  TyId s = m.string_();
  TyId reader = m.named("io", "Reader");
  SignId mi = m.sign({}, {i});
  // Stands for a source form that must fail in the rows below.
  const std::optional<std::string> fail;
  struct Case {
    TyId ty;
    std::optional<std::string> source;  // none: the source form fails
    std::string display;
  };
  // The package kind plays no part in the prefix: the Test forms of p and io are written like the
  // Prod ones. An unknown package fails in source and shows its path in brackets on display, as
  // [x/none].T. A failure inside a type fails the whole, as the slice of x/none.T does. Untyped
  // constants nested in another type follow the same rule as bare ones: []int in source, []untyped
  // int on display.
  std::vector<Case> cases = {
      {m.slice(i, true), "...int", "...int"},
      {m.slice(i), "[]int", "[]int"},
      {m.arr(3, i), "[3]int", "[3]int"},
      {m.arr(std::nullopt, i), fail, "[/*size*/]int"},
      {m.strct({}), "struct{}", "struct{}"},
      {m.strct({{"a", i, false}, {"B", m.named("p", "B"), true}, {"R", reader, true}}),
       "struct{a int; B; io.Reader}", "struct{a int; B; io.Reader}"},
      {m.empty_intfc(), "interface{}", "interface{}"},
      {m.intfc({reader}, {}), "interface {\n\tio.Reader\n}", "interface {\n\tio.Reader\n}"},
      {m.intfc({}, {{"m", mi}}), "interface {\n\tm() int\n}", "interface {\n\tm() int\n}"},
      {m.intfc({reader}, {{"m", mi}}), "interface {\n\tio.Reader\n\tm() int\n}",
       "interface {\n\tio.Reader\n\tm() int\n}"},
      {m.intfc({m.uni({i, s})}, {}), fail, "interface {\n\tint | string\n}"},
      {m.func({i}, {i, s}), "func(int) (int, string)", "func(int) (int, string)"},
      {m.func({i}, {i}), "func(int) int", "func(int) int"},
      {m.func({}, {}), "func()", "func()"},
      {m.map(s, m.slice(i)), "map[string][]int", "map[string][]int"},
      {m.chan(ChanDirection::Bidi, i), "chan int", "chan int"},
      {m.chan(ChanDirection::Send, i), "chan<- int", "chan<- int"},
      {m.chan(ChanDirection::Receive, i), "<-chan int", "<-chan int"},
      {m.inst(m.named("p", "List"), {i, s}), "List[int, string]", "List[int, string]"},
      {m.ptr(reader), "*io.Reader", "*io.Reader"},
      {m.named("x/none", "T"), fail, "[x/none].T"},
      {m.slice(m.named("x/none", "T")), fail, "[][x/none].T"},
      {m.named("x/yaml.v3", "Node"), fail, "yaml.Node"},
      {m.named("p", "T", GoPackKind::Test), "T", "T"},
      {m.named("io", "Reader", GoPackKind::Test), "io.Reader", "io.Reader"},
      {m.builtin("error"), "error", "error"},
      {t.mk_ty(TyData::Nil{}), "nil", "nil"},
      {m.basic(BasicKind::UintPtr), "uintptr", "uintptr"},
      {m.basic(BasicKind::Comparable), "comparable", "comparable"},
      {m.tuple({i, s}), fail, "(int, string)"},
      {m.tv("T"), fail, "T"},
      // What Go cannot spell is said in words, never in internal names.
      {m.err("Can't calculate expr type"), fail, "invalid type"},
      {m.uni({i, s}), fail, "int | string"},
      {t.mk_ty(TyData::Tilde{i}), fail, "~int"},
      {t.mk_ty(TyData::Pack{"fmt"}), fail, "package fmt"},
      {t.mk_ty(TyData::TyConst{i}), fail, "type int"},
      {t.mk_ty(TyData::Untyped{cnst_byte(ConstKind::Bool)}), "bool", "untyped bool"},
      {t.mk_ty(TyData::Untyped{cnst_byte(ConstKind::Int)}), "int", "untyped int"},
      {t.mk_ty(TyData::Untyped{}), fail, "untyped"},
      // Constants: the plain type for typed ones; untyped ones by their default type in source
      // and as "untyped <kind>" on display.
      {t.mk_ty(TyData::Basic{BasicKind::Int}, ConstKind::Int), "int", "int"},
      {t.mk_ty(TyData::Named{"builtin", GoPackKind::Prod, "bool"}, ConstKind::Bool), "bool",
       "bool"},
      {t.mk_ty(TyData::Untyped{}, ConstKind::Int), "int", "untyped int"},
      {t.mk_ty(TyData::Untyped{}, ConstKind::Float), "float64", "untyped float"},
      {t.mk_ty(TyData::Untyped{}, ConstKind::String), "string", "untyped string"},
      {t.mk_ty(TyData::Untyped{}, ConstKind::Bool), "bool", "untyped bool"},
      {t.mk_ty(TyData::Untyped{}, ConstKind::Complex), "complex128", "untyped complex"},
      {t.mk_ty(TyData::Untyped{}, ConstKind::Unk), fail, "untyped"},
      {m.slice(t.mk_ty(TyData::Untyped{}, ConstKind::Int)), "[]int", "[]untyped int"},
  };
  for (const Case& c : cases) {
    std::string out;
    // On failure out may already hold part of the text, so it is compared only when the write
    // succeeds.
    bool ok = write_ty_as_go(t, c.ty, src, out);
    if (c.source) {
      EXPECT_TRUE(ok) << ty_debug_string(t, c.ty);
      EXPECT_EQ(out, *c.source);
    } else {
      EXPECT_FALSE(ok) << ty_debug_string(t, c.ty) << " wrote " << out;
    }
    EXPECT_EQ(ty_display_string("p", provider, t, c.ty), c.display);
    std::string d;
    // The display qualifier must let every row succeed, including those whose source form fails.
    EXPECT_TRUE(write_ty_as_go(t, c.ty, disp, d));
  }
}

TEST(TyText, SignaturesAndLists) {
  TyTable t;
  Mk m{t};
  ImportMap none;
  PackQualifier src = PackQualifier::imports(none);
  TyId i = m.int_();
  TyId s = m.string_();
  TyId e = m.builtin("error");
  struct Case {
    SignId sign;
    std::string want;
  };
  // A signature's type parameters are not written: the last row has T and still gives (int).
  std::vector<TParamPart> tps = {{"T", std::nullopt}};
  for (const Case& c : std::vector<Case>{
           {m.sign({i, s}, {}), "(int, string)"},
           {m.sign({i, s}, {e}), "(int, string) error"},
           {m.sign({i, s}, {i, e}), "(int, string) (int, error)"},
           {m.sign({}, {}), "()"},
           {m.sign({i}, {}, tps), "(int)"},
       }) {
    std::string out;
    EXPECT_TRUE(write_sign_as_go(t, c.sign, src, out));
    EXPECT_EQ(out, c.want);
  }
  // A failing type ends the write; what came before stays.
  std::string out;
  // The type variable in second place fails in source form. The first parameter and the separator
  // are already written by then, and a caller has to discard them.
  EXPECT_FALSE(write_sign_as_go(t, m.sign({i, m.tv("T"), s}, {}), src, out));
  EXPECT_EQ(out, "(int, ");
  // Drops the partial text of the failed write before the string is used again.
  out.clear();
  EXPECT_TRUE(write_ty_list_as_go(t, t.empty_list(), ", ", src, out));
  EXPECT_EQ(out, "");
  // The separator is used exactly as given, so "| " leaves no space in front of the bar.
  EXPECT_TRUE(write_ty_list_as_go(t, t.intern_ty_list({i, s}), "| ", src, out));
  EXPECT_EQ(out, "int| string");
}

TEST(TyText, DeepAndHugeTypesEndInsteadOfExhaustingTheMachine) {
  TyTable t;
  Mk m{t};
  // A pointer chain deeper than the bound.
  TyId deep = m.int_();
  // Each step adds one level of nesting and a single record, so only the depth grows.
  for (int i = 0; i < 5000; ++i) deep = m.ptr(deep);
  // A type whose tree has 2^60 leaves but only 60 records.
  TyId huge = m.int_();
  // Both fields name the same type id, so each step adds one struct record and doubles the leaves:
  // 2 after the first step, 4 after the second. Depth stays at 60, so it is the size limit that
  // has to stop the writer.
  for (int i = 0; i < 60; ++i) huge = m.strct({{"a", huge, false}, {"b", huge, false}});

  testing::MapProvider provider;
  ImportMap none;
  struct Case {
    TyId ty;
    const char* msg;
  };
  for (const Case& c : {Case{deep, kTyTooDeep}, Case{huge, kTyTooLarge}}) {
    // The debug writer puts the limit's message into the text, so the cut is visible.
    EXPECT_NE(ty_debug_string(t, c.ty).find(c.msg), std::string::npos);
    std::string out;
    // Source text must not be cut short unnoticed, so reaching a limit is a failure here.
    EXPECT_FALSE(write_ty_as_go(t, c.ty, PackQualifier::imports(none), out));
    // The display form shows the general text for an unknown type in place of the limit's message.
    EXPECT_NE(ty_display_string("p", provider, t, c.ty).find(kUnknownTyText), std::string::npos);
  }
}

TEST(TyText, PackNamesQualify) {
  // io is entered as Prod and p as Test, which the lookups below tell apart.
  PackNames names{{GoPackId{"io", GoPackKind::Prod}, "io2"}, {GoPackId{"p", GoPackKind::Test}, ""}};
  const PackNames copy = names;
  // Replaces io2 in names only. The copy was made before this and must keep io2.
  names.insert_or_assign(GoPackId{"io", GoPackKind::Prod}, "xio");
  names.insert_or_assign(GoPackId{"fmt", GoPackKind::Prod}, "");

  // The qualifier reads the table in place, under the production identity only.
  const PackQualifier q = names.qualifier();
  EXPECT_EQ(q.qualifier("io"), std::optional<std::string>("xio"));
  // An empty qualifier means a known package written without a prefix, which is different from no
  // value, an unknown package.
  EXPECT_EQ(q.qualifier("fmt"), std::optional<std::string>(""));
  // p is in the table, but only as a Test package, and the qualifier asks for the Prod one.
  EXPECT_EQ(q.qualifier("p"), std::nullopt);
  EXPECT_EQ(q.qualifier("os"), std::nullopt);
  // A copy is its own table.
  EXPECT_EQ(copy.qualifier().qualifier("io"), std::optional<std::string>("io2"));
  EXPECT_FALSE(copy.contains(GoPackId{"fmt", GoPackKind::Prod}));
  // By path, of any kind.
  EXPECT_EQ(names.first_of_path("p"), std::optional<std::string>(""));
  EXPECT_EQ(names.first_of_path("os"), std::nullopt);
  // io, p and fmt: assigning io again did not add an entry.
  EXPECT_EQ(names.entries().size(), 3u);

  // An empty table (nothing allocated, or moved from) knows nothing and still qualifies.
  PackNames moved = std::move(names);
  auto expect_empty = [](const PackNames& t) {
    EXPECT_TRUE(t.empty());
    EXPECT_TRUE(t.entries().empty());
    EXPECT_EQ(t.first_of_path("io"), std::nullopt);
    EXPECT_EQ(t.qualifier().qualifier("io"), std::nullopt);
  };
  expect_empty(PackNames());
  expect_empty(names);  // NOLINT(bugprone-use-after-move): a moved-from table is empty
  // The entries went along with the move, including the replaced text for io.
  EXPECT_EQ(moved.find(GoPackId{"io", GoPackKind::Prod})->second, "xio");
}

}  // namespace
}  // namespace qelvish::go_ty
