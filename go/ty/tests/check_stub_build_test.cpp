// The package stub builder over small packages: what each section records, methods under their
// receiver base types (aliases and undeclared names included), merged struct declarations, the
// types the checker gives constants and untyped variables, and the stub's text form.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "go/lang/ast/typed.hpp"
#include "go/ty/stubbuild/stub_build.hpp"
#include "go/ty/tests/resolve_fixture.hpp"
#include "go/ty/ty/copy.hpp"
#include "go/ty/ty/text.hpp"

namespace qelvish::go_ty {
namespace check_stub_build_tests {
namespace {

using testing::SrcFile;

// Each test feeds small Go sources to build(), which runs the stub builder and hands back the
// checker that holds the resulting stub. The tests then look entries up by name and compare types
// as rendered text, since type and signature ids mean nothing outside the stub's own table. The
// provider sits beside the checker because the checker was built against it and show() reads it
// again. It is declared first, so the checker is destroyed before it.
struct Built {
  std::shared_ptr<testing::MapProvider> prov;
  std::unique_ptr<TyChecker<core::SharedLayer, StubBuildClient>> cx;
  const StubBuilder& stub() const { return cx->stub; }
};

// The pack is always a production pack with path example.com/p and name p, which the expected
// strings rely on. The builder gets the provider by reference; the shared pointer keeps that
// object at one address when the Built is returned.
Built build(const std::vector<SrcFile>& files, bool detailed = true,
            const std::vector<testing::StubSpec>& imports = {}) {
  Built b{testing::provider(imports), nullptr};
  auto pack = testing::make_pack({"example.com/p", GoPackKind::Prod}, "p", files);
  b.cx = build_pack_stub<core::SharedLayer, StubBuildClient>(pack, *b.prov, detailed);
  return b;
}

// Passing the package's own path makes its types print without a qualifier, so a test expects
// "Celsius" and not "p.Celsius".
std::string show(const Built& b, TyId ty) {
  return ty_display_string("example.com/p", *b.prov, b.stub().table(), ty);
}
// A signature as the type of a function value.
std::string show_sign(const Built& b, SignId sign) {
  // A signature has no text form of its own here, so it is wrapped in a function type first. That
  // adds to the stub's table, which is reachable from a const Built because the constness stops at
  // the unique_ptr.
  return show(b, b.cx->stub.table_mut().mk_ty(TyData::Func{sign}));
}
// Renders the body of the declaration, such as "struct{A int}", where show() on the named type
// would give only its name.
std::string show_decl(const Built& b, GenericId g) {
  return show(b, b.stub().table().generic(g).body);
}

TEST(StubBuild, MethodsUnderReceiverBaseTypes) {
  const Built b = build({{"a.go", R"(package p

import "example.com/q"

// Methods may come before their types.
func (a A) ByAlias()          {}
func (a *A) ByAliasPtr()      {}
func (p P) ByPtrAlias()       {}
func (u U) OnUndeclared()     {}
func (e Ext) OnForeign()      {}
func (t T) Plain(x int) string { return "" }
func (t *T) PtrPlain()        {}
func (g *G[E, F]) Get() E     { var e E; return e }
func (g G[E, []int]) Odd()    {}

type A = T
type P = *T
type Ext = q.Q
)"},
                         {"b.go", R"(package p

type T struct{ X int }
type G[K comparable, V any] struct {
	k K
	v V
}
)"}},
                        true, {{"q", "example.com/q", GoPackKind::Prod, {"Q"}}});
  const StubBuilder& s = b.stub();
  struct Case {
    std::string ty, name;
    std::optional<std::string> recv_name;
    bool ptr;
  };
  // The key is the base type after aliases are followed, so a receiver written A or P lands under
  // T. P stands for *T, so ByPtrAlias counts as a pointer method although its receiver has no
  // star. Ext names a type of another package and keeps its own name as the key. The written name
  // is recorded for alias receivers of T and for the undeclared U, and is absent in the other
  // rows.
  const std::vector<Case> cases = {
      {"T", "ByAlias", "A", false},    {"T", "ByAliasPtr", "A", true},
      {"T", "ByPtrAlias", "P", true},  {"U", "OnUndeclared", "U", false},
      {"Ext", "OnForeign", {}, false}, {"T", "Plain", {}, false},
      {"T", "PtrPlain", {}, true},     {"G", "Get", {}, true},
      {"G", "Odd", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ty + "." + c.name);
    auto m = s.lookup_method(c.ty, c.name);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->recv_name ? std::optional<std::string>(*m->recv_name) : std::nullopt, c.recv_name);
    EXPECT_EQ(m->ptr, c.ptr);
  }
  // An alias is not a second key: the method is found under T only.
  EXPECT_FALSE(s.lookup_method("A", "ByAlias"));
  // The vector comparison also fixes the order, which is by name and not by appearance in the
  // source, where T's methods come first.
  EXPECT_EQ(s.method_tys(), (std::vector<std::string_view>{"Ext", "G", "T", "U"}));

  // Receiver type arguments that are plain names become the method's type parameters.
  auto tparams = [&](std::string_view m) {
    std::string out;
    write_tparams_debug(s.table(), s.table().sign(s.lookup_method("G", m)->sign).tparams, out);
    return out;
  };
  EXPECT_NE(tparams("Get").find('E'), std::string::npos);
  EXPECT_NE(tparams("Get").find('F'), std::string::npos);
  EXPECT_NE(tparams("Odd").find('E'), std::string::npos);
  EXPECT_EQ(s.table().sign(s.lookup_method("G", "Get")->sign).tparams.size(), 2u);
  // In G[E, []int] the second argument is not a plain name and gives no parameter, hence one here
  // against two for G[E, F].
  EXPECT_EQ(s.table().sign(s.lookup_method("G", "Odd")->sign).tparams.size(), 1u);
  EXPECT_EQ(show_sign(b, s.lookup_method("T", "Plain")->sign), "func(int) string");
}

TEST(StubBuild, VarAndConstTypes) {
  const Built b = build({{"a.go", R"(package p

type Celsius float64

const Typed Celsius = 3
const TypedStr string = "s"
const Untyped = "s"
const (
	K = iota
	L
)
var V int
var W = 1.5
var X, Y = two()
var Z = Typed * 2
var fromMethod = T{}.M()

func two() (int, string) { return 0, "" }

type T struct{}

func (T) M() []byte { return nil }
)"}});
  const StubBuilder& s = b.stub();
  const TyTable& t = s.table();
  struct Case {
    std::string name;
    bool is_const;
    std::string ty;
    std::uint8_t kind;  // constant kind of the recorded type
  };
  // A constant's kind follows its value, not its declared type: Typed is a Celsius, whose
  // underlying type is float64, yet the literal 3 makes it Int. Variables carry no constant kind
  // even when their initializer is constant, as with Z = Typed * 2. W takes the default type of
  // 1.5, and X and Y each take one result of two().
  const std::vector<Case> cases = {
      {"Typed", true, "Celsius", cnst_byte(ConstKind::Int)},
      {"TypedStr", true, "string", cnst_byte(ConstKind::String)},
      {"Untyped", true, "untyped string", cnst_byte(ConstKind::String)},
      {"K", true, "untyped int", cnst_byte(ConstKind::Int)},
      {"L", true, "untyped int", cnst_byte(ConstKind::Int)},
      {"V", false, "int", kNoConst},
      {"W", false, "float64", kNoConst},
      {"X", false, "int", kNoConst},
      {"Y", false, "string", kNoConst},
      {"Z", false, "Celsius", kNoConst},
      {"fromMethod", false, "[]uint8", kNoConst},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = s.lookup_var_const(c.name);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->is_const, c.is_const);
    EXPECT_EQ(show(b, e->ty), c.ty);
    EXPECT_EQ(t.cnst_kind_of(e->ty), c.kind);
  }
}

TEST(StubBuild, DuplicateDeclarations) {
  const Built b = build({{"a.go", R"(package p

type S struct{ A int }
type I struct{ A int }
type R interface{ M() }
func init() { var first int; _ = first }
)"},
                         {"b.go", R"(package p

type S struct {
	A string
	B bool
}
type I interface{ M() }
type R struct{ A int }
func init() {}
)"}});
  const StubBuilder& s = b.stub();
  // Two structs merge (first field of a name wins); any other pair: the later one.
  EXPECT_EQ(show_decl(b, s.lookup_ty("S")->decl), "struct{A int; B bool}");
  // Nine characters are the length of "interface", so the check does not depend on how the methods
  // are printed.
  EXPECT_EQ(show_decl(b, s.lookup_ty("I")->decl).substr(0, 9), "interface");
  EXPECT_EQ(show_decl(b, s.lookup_ty("R")->decl), "struct{A int}");
  // Both files declare init, yet one entry remains. The assertion stops the test before the index
  // below could read an empty list.
  ASSERT_EQ(s.funcs().size(), 1u);
  EXPECT_EQ(s.funcs()[0].name, "init");
}

TEST(StubBuild, OnlyFilesOfThePackageCount) {
  const Built b = build({{"a.go", "package p\n\nimport \"strings\"\n\nfunc F() {}\n"},
                         {"a_test.go", "package p_test\n\nfunc G() {}\nvar H = 1\n"}});
  const StubBuilder& s = b.stub();
  EXPECT_TRUE(s.lookup_func("F"));
  EXPECT_FALSE(s.lookup_func("G"));
  EXPECT_FALSE(s.lookup_var_const("H"));
  // This covers H from the p_test file as well as the name strings brought in by the import.
  EXPECT_TRUE(s.vars_consts().empty());  // imports declare nothing
}

TEST(StubBuild, NonFieldReferences) {
  const std::string src = "package p\n\ntype T struct{ F int }\n\nvar v = T{F: 1}\n\nvar w = v.F\n";
  const Built b = build({{"a.go", src}});
  const auto& res = b.cx->resolution;
  const core::RawNode root = b.cx->pack.files()[0].ast();
  // Every declaration is checked before the queries below, so that the references inside
  // initializers have been resolved. The cast test skips children of the root that are not
  // declarations.
  for (auto d = core::RawRef(root).first_child(); d; d = d->next_sibling())
    if (go_lang::Decl<core::RawRef>::can_cast(*d)) b.cx->check_decl_on_demand(*d);
  // The number after # picks an occurrence of the name in source order, counting from one. F#1 is
  // the field's declaration, F#2 the key in T{F: 1} and F#3 the selector in v.F. The result is
  // dereferenced unchecked, so a selector must match something.
  auto id = [&](std::string_view sel) { return *testing::find_id_in(core::RawRef(root), sel); };
  // A field key and a selected field are field references; a type or variable name is not; a
  // declaring name has no record.
  EXPECT_FALSE(has_non_field_decl_ref(res, id("F#2")));
  EXPECT_FALSE(has_non_field_decl_ref(res, id("F#3")));
  EXPECT_TRUE(has_non_field_decl_ref(res, id("T#2")));
  EXPECT_TRUE(has_non_field_decl_ref(res, id("v#2")));
  EXPECT_FALSE(has_non_field_decl_ref(res, id("w")));
  // The same node of another tree is another key.
  const auto copy = testing::make_pack({"example.com/p", GoPackKind::Prod}, "p", {{"a.go", src}});
  const core::RawNode other = copy.files()[0].ast();
  const core::RawRef v2 = *testing::find_id_in(core::RawRef(other), "v#2");
  // Equal node ids are asserted first; otherwise the false answer below could come from a
  // different id and would not show that the tree is part of the key.
  ASSERT_EQ(v2.id(), id("v#2").id());
  EXPECT_FALSE(has_non_field_decl_ref(res, v2));
}

TEST(StubBuild, GenericFunctionsShareWrittenConstraints) {
  const Built b = build({{"a.go", R"(package p

func Keys[K comparable, V any](m map[K]V) []K { return nil }
func Pair[A, B fmt.Stringer, C any](a A, b B, c C) {}
)"}});
  const StubBuilder& s = b.stub();
  const TyTable& t = s.table();
  // Each parameter's constraint, by name; names written together share the one after them.
  auto constraints = [&](std::string_view fn) {
    std::vector<std::string> out;
    auto f = s.lookup_func(fn);
    // A missing function gives an empty list, which fails the caller's comparison instead of
    // dereferencing nothing.
    if (!f) return out;
    for (ParamId p : t.param_list(t.sign(f->func.sign).tparams)) {
      auto c = t.param(p).constraint();
      out.push_back(std::string(t.str(t.param(p).name)) + ":" +
                    (c ? ty_debug_string(t, *c) : std::string("none")));
    }
    return out;
  };
  EXPECT_EQ(constraints("Keys"),
            (std::vector<std::string>{"K:named(builtin,comparable)", "V:named(builtin,any)"}));
  const std::vector<std::string> pair = constraints("Pair");
  ASSERT_EQ(pair.size(), 3u);
  // Dropping two characters removes the one-letter name and its colon, leaving the constraint to
  // compare. Equality alone would also hold if A and B both had none, which the next check rules
  // out.
  EXPECT_EQ(pair[0].substr(2), pair[1].substr(2));
  EXPECT_NE(pair[0], "A:none");
  EXPECT_EQ(pair[2], "C:named(builtin,any)");
  // The function's type is printed without its type parameter list; the constraints are reached
  // through the signature only.
  EXPECT_EQ(show(b, s.lookup_func("Keys")->func.ty), "func(map[K]V) []K");
}

// Much of the test is that build() returns at all, given the cycle between a and b, the alias E to
// itself and the trailing var with no spec. The checks below ask only that entries exist, not what
// types they have.
TEST(StubBuild, BrokenCodeStillBuilds) {
  // Missing names, missing types, loops and unknown packages end as entries or error types.
  const Built b = build({{"a.go", R"(package p

import "nowhere/x"

var a = b
var b = a
var c = x.Unknown
const d = undefined + 1
type E = E
func (E) M() {}
func () NoName() {}
var
)"}});
  const StubBuilder& s = b.stub();
  for (const char* n : {"a", "b", "c", "d"}) EXPECT_TRUE(s.lookup_var_const(n)) << n;
  EXPECT_TRUE(s.lookup_alias("E"));
}

// The text form of a package with every section; methods show their written receiver names.
TEST(StubBuild, TextForm) {
  const Built b = build({{"a.go", R"(package p

type T struct{ X int }
type A = T
type List[E any] []E

const C = 1
var V string

func F(a int, b ...string) (int, error) { return 0, nil }
func (a *A) M() {}
func (l List[E]) Len() int { return len(l) }
)"}});
  std::string text;
  b.stub().fmt(text);
  // Types and methods come out by name, so List precedes T. The flag in sl(...) is true for the
  // variadic b ...string and false for the plain slice []E. The flag after a method name tells a
  // pointer receiver, and "recv: A" appears because M was written on the alias, while Len was
  // written on List itself.
  EXPECT_EQ(text,
            "Module: example.com/p p\n"
            "Types:\n"
            "  List [E:named(builtin,any)]sl(false,tv(E))\n"
            "  T struct{X:named(builtin,int)}\n"
            "Aliases:\n"
            "  A = named(example.com/p,T)\n"
            "Vars/Consts:\n"
            "  C true cnst(Int, unt)\n"
            "  V false named(builtin,string)\n"
            "Funcs:\n"
            "  F: (named(builtin,int),sl(true,named(builtin,string)))->(named(builtin,int),"
            "named(builtin,error))\n"
            "Methods:\n"
            "  List\n"
            "    Len false: [E]()->(named(builtin,int))\n"
            "  T\n"
            "    M true: ()->() (recv: A)\n");
  // The frozen stub writes the same text.
  std::string frozen;
  // Freezing moves the builder out of the checker, so the text above has to be taken first.
  freeze(std::move(b.cx->stub))->fmt(frozen);
  EXPECT_EQ(frozen, text);
}

// Constants keep their values in the stub, so that other packages can compute with them (an
// array length of another package's constant); the values survive freezing and copying.
TEST(StubBuild, ConstantValues) {
  const Built b = build({{"a.go", R"(package p

type Kind uint8

const (
	A = iota * 2
	B
	C Kind = 1 << iota
	D
)

const S = "ab" + "c"
const F = 2.5
const Big = 1 << 130
const N = len(S) + int(D)

var V = 1
)"}});
  struct Case {
    const char* name;
    std::optional<ConstVal> want;
  };
  // The basic type is part of the comparison, so typed constants need it set. C is 1 << 2 = 4 and
  // D repeats the expression as 1 << 3 = 8, both uint8 beneath Kind. N is len("abc") + int(8) = 11
  // with type int.
  ConstVal c = ConstVal::of_int(4);
  c.basic = BasicKind::Uint8;
  ConstVal d = ConstVal::of_int(8);
  d.basic = BasicKind::Uint8;
  ConstVal n = ConstVal::of_int(11);
  n.basic = BasicKind::Int;
  const Case cases[] = {
      {"A", ConstVal::of_int(0)},
      {"B", ConstVal::of_int(2)},
      {"C", c},
      {"D", d},
      {"S", ConstVal::of_string("abc")},
      {"F", ConstVal::of_float(2.5)},
      {"Big", std::nullopt},  // past 128 bits: a constant of unknown value
      {"N", n},
      {"V", std::nullopt},
  };
  for (const Case& cs : cases) {
    auto e = b.stub().lookup_var_const(cs.name);
    // The entry must exist even where no value is expected, which separates an unknown value, as
    // for Big, from a lost constant.
    ASSERT_TRUE(e) << cs.name;
    EXPECT_EQ(e->value ? std::optional<ConstVal>(*e->value) : std::nullopt, cs.want) << cs.name;
  }
  // Freezing and copying keep them.
  StubBuilder copy(std::string(b.stub().pack_name()), b.stub().pack_id());
  // A type id belongs to the table that made it, so each type is rebuilt in the copy's table
  // before its entry is inserted. The value is passed along as it is.
  for (const auto& e : b.stub().vars_consts())
    copy.insert_var_const(e.name, copy_ty(b.stub().table(), e.ty, copy.table_mut()), e.is_const,
                          e.value);
  auto f = freeze(std::move(copy));
  // The second round takes the frozen stub back to a builder and freezes it again, so a value lost
  // at either step shows up in the loop below.
  auto again = freeze(copy_stub(f));
  for (const Case& cs : cases) {
    auto e = again->lookup_var_const(cs.name);
    ASSERT_TRUE(e) << cs.name;
    EXPECT_EQ(e->value ? std::optional<ConstVal>(*e->value) : std::nullopt, cs.want) << cs.name;
  }
}

}  // namespace
}  // namespace check_stub_build_tests
}  // namespace qelvish::go_ty
