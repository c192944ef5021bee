// Types that must agree with Go, as table rows whose expected answers are go/types' own.
//
// Each row is a small package and a probe: the type of a package-level variable ("v name"),
// the method set of a type or of its pointer ("m T", "m *T"), whether a type parameter of a
// function is comparable ("c F.P"), or whether a type implements an interface type ("i T I").
// The checker answers every row. When the Go toolchain is
// installed, a helper (testdata/go_answers) type-checks the same packages with go/types and the
// test first asserts that each row's expected answer is what go/types says, so the table cannot
// drift from Go.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "go/ty/rel/alias.hpp"
#include "go/ty/rel/generic.hpp"
#include "go/ty/rel/impl_map.hpp"
#include "go/ty/rel/implements.hpp"
#include "go/ty/rel/members.hpp"
#include "go/ty/rel/ty_set.hpp"
#include "go/ty/resolve/syntax.hpp"
#include "go/ty/stubbuild/stub_build.hpp"
#include "go/ty/tests/go_answers.hpp"
#include "go/ty/tests/resolve_fixture.hpp"
#include "go/ty/ty/import_map.hpp"
#include "go/ty/ty/text.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_ty {
namespace check_go_agree_tests {
namespace {

using Checker = TyChecker<core::SharedLayer, StubBuildClient>;

constexpr const char* kPackPath = "example.com/p";

// Imported packages, as Go source; the go/types side reads them from a GOPATH.
const std::map<std::string, std::string>& deps() {
  static const std::map<std::string, std::string> d = {
      {"example.com/dep", R"(package dep

const Size = 32

const (
	KB = 1 << (10 * (iota + 1))
	MB
)

func Itoa(i int) string { return "" }

// An interface with an unexported method: only types of this package, or types that embed
// one that has the method, implement it.
type Option interface{ apply() }
)"},
  };
  return d;
}

// What the checker needs of unsafe (go/types has its own).
constexpr const char* kUnsafe = R"(package unsafe

type ArbitraryType int
type IntegerType int
type Pointer *ArbitraryType

func Sizeof(x ArbitraryType) uintptr
func Offsetof(x ArbitraryType) uintptr
func Alignof(x ArbitraryType) uintptr
)";

struct Row {
  const char* what;
  const char* src;    // the package's declarations, after "package p"
  const char* probe;  // "v name", "m T", "m *T", "c F.P" or "i T I"
  const char* want;   // go/types' answer
};

const Row kRows[] = {
    // Array lengths: whatever constant expression gives them.
    {"literal length", "var a = [3]int{}", "v a", "[3]int"},
    {"length of [...] from the highest index", R"(var a = [...]string{2: "k"})", "v a",
     "[3]string"},
    {"[...] with positional and keyed elements", "var a = [...]int{1, 2, 5: 6, 7}", "v a",
     "[7]int"},
    {"named constant times literal", "const three = 3\nvar a = [three * 2]byte{}", "v a",
     "[6]byte"},
    {"iota in a group", "const (\n\tA = iota\n\tB\n\tC\n)\nvar a [C + 1]int", "v a", "[3]int"},
    {"typed constant and conversion", "const n uint8 = 3\nvar a [int(n) << 2]bool", "v a",
     "[12]bool"},
    {"complement of an unsigned constant",
     "const intSize = 32 << (^uint(0) >> 63)\nvar a [intSize / 8]byte", "v a", "[8]byte"},
    {"len of a string constant", "const s = \"héllo\"\nvar a [len(s)]byte", "v a", "[6]byte"},
    {"len of an array variable", "var buf [4]int\nvar a [len(buf)]int", "v a", "[4]int"},
    {"len of a pointer to an array", "var p *[5]int\nvar a [len(p)]int", "v a", "[5]int"},
    {"unsafe.Sizeof of a basic value", "import \"unsafe\"\nvar a [unsafe.Sizeof(uint32(0))]byte",
     "v a", "[4]byte"},
    {"unsafe.Sizeof of a padded struct",
     "import \"unsafe\"\ntype S struct {\n\ta bool\n\tb int64\n\tc, d int32\n}\n"
     "var a [unsafe.Sizeof(S{})]byte",
     "v a", "[24]byte"},
    {"constant of an imported package", "import \"example.com/dep\"\nvar a [dep.Size * 2]byte",
     "v a", "[64]byte"},
    {"implicitly repeated imported constant", "import \"example.com/dep\"\nvar a [dep.MB >> 19]int",
     "v a", "[2]int"},
    {"float constant with an integer value", "const f = 1e3\nvar a [f]int", "v a", "[1000]int"},
    {"array of arrays", "var a [2][3]int", "v a", "[2][3]int"},
    {"a name used in another value of its own spec",
     "const bits, mask = 3, 1<<bits - 1\nvar a [mask]int", "v a", "[7]int"},
    {"the same in a typed spec", "const bits, mask uint = 3, 1<<bits - 1\nvar a = mask", "v a",
     "uint"},

    // Inference with untyped constant arguments: their default types, never the constraint.
    {"U2(1)",
     "type Num interface{ ~int | ~float64 }\nfunc U2[T Num](v T) T { return v }\nvar a = U2(1)",
     "v a", "int"},
    {"U2(2.5)",
     "type Num interface{ ~int | ~float64 }\nfunc U2[T Num](v T) T { return v }\nvar a = U2(2.5)",
     "v a", "float64"},
    {"U7(\"s\")", "func U7[T interface{ ~int | ~string }](v T) T { return v }\nvar a = U7(\"s\")",
     "v a", "string"},
    {"Sum(1, 2, 3) with a named constraint",
     "type Num interface{ ~int | ~float64 }\n"
     "func Sum[T Num](xs ...T) (s T) {\n\tfor _, x := range xs {\n\t\ts += x\n\t}\n\treturn\n}\n"
     "var a = Sum(1, 2, 3)",
     "v a", "int"},
    {"rune constant", "func Id[T any](v T) T { return v }\nvar a = Id('x')", "v a", "rune"},
    {"typed argument beats the constant",
     "func Max[T int | float64](a, b T) T { return a }\nvar x float64\nvar a = Max(x, 2)", "v a",
     "float64"},
    {"core type binds the element",
     "func First[S ~[]E, E any](s S) E { return s[0] }\n"
     "type Names []string\nvar a = First(Names{})",
     "v a", "string"},
    {"single specific type decides", "func Z[T int]() T { return 0 }\nvar a = Z()", "v a", "int"},
    {"comparable binds the default type",
     "func U6[T comparable](v T) T { return v }\nvar a = U6(1)", "v a", "int"},
    {"comparable and a float constant",
     "func U6[T comparable](v T) T { return v }\nvar a = U6(2.5)", "v a", "float64"},
    {"comparable among other parameters",
     "func Pair[K comparable, V any](k K, v V) map[K]V { return nil }\nvar a = Pair(\"k\", 1)",
     "v a", "map[string]int"},
    {"map constraint",
     "func Keys[M ~map[K]V, K comparable, V any](m M) []K { return nil }\n"
     "var a = Keys(map[string]int{})",
     "v a", "[]string"},
    {"generic function argument",
     "import \"example.com/dep\"\nfunc Map[T, U any](s []T, f func(T) U) []U { return nil }\n"
     "var a = Map([]int{1}, dep.Itoa)",
     "v a", "[]string"},

    // Shifts of untyped constants by a variable amount take the type of their context.
    {"m & (1<<s - 1)", "var m uint64\nvar s uint\nvar a = m & (1<<s - 1)", "v a", "uint64"},
    {"m | 1<<s", "var m uint64\nvar s uint\nvar a = m | 1<<s", "v a", "uint64"},
    {"m &^ (1<<s | 1)", "var m uint64\nvar s uint\nvar a = m &^ (1<<s | 1)", "v a", "uint64"},
    {"shift alone", "var s uint\nvar a = 1 << s", "v a", "int"},
    {"shift in a typed declaration", "var s uint\nvar a int64 = 1<<s + 1", "v a", "int64"},
    {"shifted operand on the right", "var s uint\nvar m int32\nvar a = (1 << s) * m", "v a",
     "int32"},

    // Comparisons give an untyped boolean.
    {"comparison into a named boolean", "type B bool\nvar i, j int\nvar a B = i < j", "v a", "B"},
    {"comparison alone", "var i, j int\nvar a = i < j", "v a", "bool"},
    {"&& of a named boolean", "type B bool\nvar b B\nvar i, j int\nvar a = b && i < j", "v a", "B"},
    {"negated comparison", "var i, j int\nvar a = !(i < j)", "v a", "bool"},

    // The ok of a comma-ok form is an untyped boolean: bool by default.
    {"ok of a map index", "var m map[int]string\nvar _, a = m[2]", "v a", "bool"},
    {"ok of a type assertion", "var i interface{}\nvar _, a = i.(int)", "v a", "bool"},
    {"ok of a receive", "var c chan int\nvar _, a = <-c", "v a", "bool"},
    {"value of a comma-ok receive", "var c chan int\nvar a, _ = <-c", "v a", "int"},

    // Comparable type parameters.
    {"any is not comparable", "func G[P any](p P) {}", "c G.P", "0"},
    {"comparable is", "func G[P comparable](p P) {}", "c G.P", "1"},
    {"terms of comparable types are", "func G[P int | string](p P) {}", "c G.P", "1"},
    {"a constraint of methods only is not",
     "type S interface{ String() string }\n"
     "func G[P S](p P) {}",
     "c G.P", "0"},

    // Method sets.
    {"value receiver methods only", "type T struct{}\nfunc (T) V() {}\nfunc (*T) P() {}", "m T",
     "V"},
    {"pointer adds pointer receivers", "type T struct{}\nfunc (T) V() {}\nfunc (*T) P() {}", "m *T",
     "P V"},
    {"promoted through an embedded value",
     "type T struct{}\nfunc (T) V() {}\nfunc (*T) P() {}\ntype E struct{ T }", "m E", "V"},
    {"pointer to the embedder",
     "type T struct{}\nfunc (T) V() {}\nfunc (*T) P() {}\ntype E struct{ T }", "m *E", "P V"},
    {"promoted through an embedded pointer",
     "type T struct{}\nfunc (T) V() {}\nfunc (*T) P() {}\ntype E struct{ *T }", "m E", "P V"},
    {"shallower method hides a deeper one",
     "type T struct{}\nfunc (T) M() {}\ntype E struct{ T }\nfunc (E) M() {}\n"
     "type F struct{ E }",
     "m F", "M"},
    {"same depth collides",
     "type A struct{}\nfunc (A) M() {}\ntype B struct{}\nfunc (B) M() {}\n"
     "type C struct {\n\tA\n\tB\n}",
     "m *C", ""},
    {"a field hides a promoted method",
     "type A struct{}\nfunc (A) M() {}\ntype C struct {\n\tA\n\tM int\n}", "m C", ""},
    {"embedded interface", "type I interface{ M() }\ntype C struct{ I }", "m C", "M"},
    {"interface", "type I interface {\n\tM()\n\tN()\n}", "m I", "M N"},
    {"pointer to an interface", "type I interface{ M() }", "m *I", ""},
    {"defined pointer type has none", "type T struct{}\nfunc (T) V() {}\ntype P *T", "m P", ""},
    {"generic type", "type L[T any] struct{}\nfunc (L[T]) V() {}\nfunc (*L[T]) P() {}", "m *L",
     "P V"},

    // An unexported interface method of another package is promoted from an embedded field.
    {"struct embedding an interface of another package",
     "import \"example.com/dep\"\ntype O = dep.Option\ntype W struct{ dep.Option }", "i W O", "1"},
    {"pointer to such a struct",
     "import \"example.com/dep\"\ntype O = dep.Option\ntype W struct{ dep.Option }\ntype P = *W",
     "i P O", "1"},
    {"unnamed struct embedding it",
     "import \"example.com/dep\"\ntype O = dep.Option\ntype S = struct{ dep.Option }", "i S O",
     "1"},
    {"embedded through another struct",
     "import \"example.com/dep\"\ntype O = dep.Option\ntype W struct{ dep.Option }\n"
     "type V struct{ W }",
     "i V O", "1"},
    {"an interface embedding it",
     "import \"example.com/dep\"\ntype O = dep.Option\ntype I interface{ dep.Option }", "i I O",
     "1"},
    {"a method of this package does not implement it",
     "import \"example.com/dep\"\ntype O = dep.Option\ntype T struct{}\nfunc (T) apply() {}",
     "i T O", "0"},

    // Channel types in conversions parse as Go parses them.
    {"conversion to a receive-only channel of channels", "var a = (<-chan (<-chan int))(nil)",
     "v a", "<-chan <-chan int"},
    {"receive-only channel of channels", "var a <-chan <-chan int", "v a", "<-chan <-chan int"},
    {"send-only channel of channels", "var a chan<- chan int", "v a", "chan<- chan int"},
};

// Byte and rune are written by their aliased names on both sides.
std::string normalise(std::string s) {
  for (auto [from, to] :
       {std::pair<std::string, std::string>{"byte", "uint8"}, {"rune", "int32"}}) {
    for (std::size_t i = s.find(from); i != std::string::npos; i = s.find(from, i + to.size())) {
      const bool start = i == 0 || !std::isalnum(static_cast<unsigned char>(s[i - 1]));
      const std::size_t e = i + from.size();
      const bool end = e == s.size() || !std::isalnum(static_cast<unsigned char>(s[e]));
      if (start && end) s.replace(i, from.size(), to);
    }
  }
  return s;
}

std::string row_source(const Row& r) {
  return std::string("package p\n\n") + r.src + "\n";
}

// go/types' answers: row index -> probe -> answer.
using GoAnswers = std::map<std::size_t, std::map<std::string, std::string>>;

std::expected<GoAnswers, std::string> go_answers() {
  std::vector<std::string> sources;
  for (const Row& r : kRows) sources.push_back(row_source(r));
  auto lines = testing::go_answers(sources, deps());
  if (!lines) return std::unexpected(lines.error());
  GoAnswers out;
  for (std::size_t i = 0; i < lines->size(); ++i) {
    for (const std::string& line : (*lines)[i]) {
      if (line.starts_with("error ")) {
        out[i]["error"] += line.substr(6) + "; ";
        continue;
      }
      // "v name type", "c F.P 0|1", "m T methods...": the probe is the first two words;
      // "i T I 0|1": the first three.
      std::size_t sp = line.find(' ', 2);
      if (line.starts_with("i ") && sp != std::string::npos) sp = line.find(' ', sp + 1);
      out[i][line.substr(0, sp)] = sp == std::string::npos ? "" : line.substr(sp + 1);
    }
  }
  return out;
}

std::shared_ptr<testing::MapProvider> dep_provider() {
  auto p = std::make_shared<testing::MapProvider>();
  p->add(build_universe());
  p->add(build_frozen_stub(
      testing::make_pack({"unsafe", GoPackKind::Prod}, "unsafe", {{"unsafe.go", kUnsafe}}), *p));
  for (const auto& [path, src] : deps()) {
    const std::string name = path.substr(path.rfind('/') + 1);
    auto pack = testing::make_pack({path, GoPackKind::Prod}, name, {{name + ".go", src}});
    p->add(build_frozen_stub(pack, *p));
  }
  return p;
}

// The checker's answer to a row's probe.
std::string our_answer(const Row& r) {
  auto prov = dep_provider();
  auto pack = testing::make_pack({kPackPath, GoPackKind::Prod}, "p", {{"a.go", row_source(r)}});
  auto cx = build_pack_stub<core::SharedLayer, StubBuildClient>(pack, *prov, true);
  const core::RawRef root = *testing::tree_root(cx->resolution.trees[0]);
  for (auto d = root.first_child(); d; d = d->next_sibling()) cx->check_decl_on_demand(*d);
  const std::string probe = r.probe;
  const std::string arg = probe.substr(2);
  ImportMap names{{GoPackId{kPackPath, GoPackKind::Prod}, ""}};
  const auto q = PackQualifier::imports(names);
  auto go_text = [&](TyId t) {
    std::string s;
    if (!write_ty_as_go(cx->table, expand_aliases_fresh(*cx, t), q, s))
      return "not writable: " + ty_debug_string(cx->table, t);
    return normalise(s);
  };
  if (probe[0] == 'v') {
    auto decl = cx->resolution.pack_decl_node_by_name(arg);
    if (!decl) return "no declaration";
    auto t = cx->decl_node_ty(core::RawRef(*decl));
    return t ? go_text(*t) : "no type";
  }
  if (probe[0] == 'm') {
    const bool ptr = arg[0] == '*';
    const std::string name = arg.substr(ptr ? 1 : 0);
    TyId t = cx->table.mk_ty(TyData::Named{kPackPath, GoPackKind::Prod, name});
    // A generic type: an instance over its own type parameters.
    std::vector<TyId> params;
    for (const TParamPart& tp : cx->table.iter_generic_tparams(generic_decl_of_named(*cx, t)))
      params.push_back(cx->table.mk_ty(TyData::TyVar{tp.name}));
    if (!params.empty()) t = cx->table.mk_ty(TyData::Inst{t, cx->table.intern_ty_list(params)});
    if (ptr) t = cx->table.mk_ty(TyData::Ptr{t});
    std::string out;
    for (const TyMember& m : method_set_of(*cx, t)) {
      if (!out.empty()) out += ' ';
      out += m.name();
    }
    return out;
  }
  // A package-level type by name: a declared type, or what an alias stands for.
  auto pack_ty = [&](const std::string& name) {
    return expand_aliases_fresh(*cx,
                                cx->table.mk_ty(TyData::Named{kPackPath, GoPackKind::Prod, name}));
  };
  if (probe[0] == 'i') {
    const std::string t = arg.substr(0, arg.find(' '));
    const std::string i = arg.substr(arg.find(' ') + 1);
    return ty_implements_intfc(*cx, pack_ty(t), pack_ty(i)) ? "1" : "0";
  }
  // "c F.P": the type of the function's first parameter whose type is P.
  const std::string fn = arg.substr(0, arg.find('.'));
  const std::string tp = arg.substr(arg.find('.') + 1);
  auto decl = cx->resolution.pack_decl_node_by_name(fn);
  if (!decl) return "no declaration";
  for (core::RawRef n : core::RawRef(*decl).descendants()) {
    if (!syn::is(n, go_lang::GoNodeKind::ParamSpec)) continue;
    auto ty = syn::type_child(n);
    auto ids = syn::child(n, go_lang::GoNodeKind::IdList);
    if (!ty || !ids || ty->text_string() != tp) continue;
    auto t = cx->spec_name_ty(*syn::id_token(*ids));
    if (!t) return "no type";
    return ty_set_of(*cx, *t).comparable ? "1" : "0";
  }
  return "no parameter";
}

TEST(CheckGoAgree, RowsHoldGoTypesAnswers) {
  if (test_support::goroot().empty()) GTEST_SKIP() << "no Go toolchain";
  auto go = go_answers();
  ASSERT_TRUE(go) << go.error();
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    const Row& r = kRows[i];
    const auto& answers = (*go)[i];
    if (auto e = answers.find("error"); e != answers.end())
      ADD_FAILURE() << r.what << ": go/types reports " << e->second;
    auto a = answers.find(r.probe);
    if (a == answers.end()) {
      ADD_FAILURE() << r.what << ": go/types has no answer for " << r.probe;
      continue;
    }
    EXPECT_EQ(normalise(a->second), normalise(r.want)) << r.what;
  }
}

TEST(CheckGoAgree, CheckerGivesGoTypesAnswers) {
  for (const Row& r : kRows) EXPECT_EQ(our_answer(r), normalise(r.want)) << r.what;
}

}  // namespace
}  // namespace check_go_agree_tests
}  // namespace qelvish::go_ty
