// Expression typing over small packages: each row names a package source and an expression in
// it (the right side of an assignment to a probe name such as __a, or the text of an expression)
// and the type text the checker gives it. Imported packages are built from Go source too.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "go/lang/ast/access.hpp"
#include "go/ty/check/expr_ops.hpp"
#include "go/ty/stubbuild/stub_build.hpp"
#include "go/ty/tests/resolve_fixture.hpp"
#include "go/ty/ty/text.hpp"

namespace qelvish::go_ty {
namespace check_expr_tests {
namespace {

using Checker = TyChecker<core::SharedLayer, StubBuildClient>;
using StChecker = TyChecker<core::StLayer, SourceModClient>;
using core::RawRef;
using go_lang::GoNodeKind;

// Type-checks small Go packages written inline and compares the printed types of chosen
// expressions with expected text. A fixture is parsed, its imports are served from stubs built out
// of Go source, and a probe string is turned into a syntax node; the top-level declaration around
// that node must be checked before its type can be read and printed. The table-driven tests take
// this path twice, on the shared and on the editable layer, through the same templates. Other
// tests keep the environment to look further, at recorded name resolutions, instantiated callees
// or inner nodes. The final test skips parsing and calls type inference on signatures made by
// hand.
constexpr const char* kPackPath = "example.com/p";

// Imported packages, as Go source.
const std::map<std::string, std::string>& deps() {
  // The map is walked in key order when the stubs are built: example.com/ext, strconv, unsafe.
  // None of these sources imports another, so that order is enough; a source that imports another
  // entry would need it to sort earlier.
  static const std::map<std::string, std::string> d = {
      {"strconv", R"(package strconv

func Itoa(i int) string { return "" }
)"},
      {"unsafe", R"(package unsafe

type ArbitraryType int
type IntegerType int
type Pointer *ArbitraryType

func Slice(ptr *ArbitraryType, len IntegerType) []ArbitraryType
func SliceData(slice []ArbitraryType) *ArbitraryType
func Add(ptr Pointer, len IntegerType) Pointer
)"},
      {"example.com/ext", R"(package ext

type T struct {
	X int
	y int
}

func (T) M(a int) string { return "" }

type Alias = T

var V int

func F(s string) bool { return false }

var hidden int
)"},
  };
  return d;
}

// Makes a new provider on each call, so a test may add further stubs to its own without changing
// what other tests see. The universe goes in first because the packages built after it use
// predeclared names such as int and string.
std::shared_ptr<testing::MapProvider> dep_provider() {
  auto p = std::make_shared<testing::MapProvider>();
  p->add(build_universe());
  for (const auto& [path, src] : deps()) {
    // Takes the text after the last slash: example.com/ext has it at index 11, so the name starts
    // at 12 and is ext. Without a slash rfind gives npos, npos + 1 wraps to 0, and strconv is kept
    // whole.
    const std::string name = path.substr(path.rfind('/') + 1);
    auto pack = testing::make_pack({path, GoPackKind::Prod}, name, {{name + ".go", src}});
    // The stub is built against the provider it is about to join, so it can look up the universe
    // and the packages added in earlier rounds, but not itself or later ones.
    p->add(build_frozen_stub(pack, *p));
  }
  return p;
}

// Holds one fixture package ready for probing, on whichever layer Cx works with. Ref follows from
// Cx, which lets find_expr, type_of, show and check_rows_in serve both layers unchanged.
template <typename Cx>
struct EnvT {
  using Ref = typename Cx::Ref;
  // Declared before the checker that was built over it, so that it is destroyed after the checker.
  // It is shared because one test puts the same provider into several environments.
  std::shared_ptr<testing::MapProvider> prov;
  std::unique_ptr<Cx> cx;
  // Gives the root of the first tree alone. That covers the whole fixture since these packages
  // have the single file a.go; expressions of a second file would not be found by a probe.
  Ref root() const { return *testing::tree_root(cx->resolution.trees[0]); }
};
using Env = EnvT<Checker>;
using StEnv = EnvT<StChecker>;

// Builds the checker for a one-file package p on the shared layer. The declaration around a probe
// is checked later, when type_of asks for it. The detailed flag decides whether error messages
// quote the expression they are about.
std::unique_ptr<Env> make_env(const std::string& src, bool detailed = true) {
  auto env = std::make_unique<Env>();
  env->prov = dep_provider();
  auto pack = testing::make_pack({kPackPath, GoPackKind::Prod}, "p", {{"a.go", src}});
  env->cx = build_pack_stub<core::SharedLayer, StubBuildClient>(pack, *env->prov, detailed);
  return env;
}

// The same package on the editable layer (source modifications).
std::unique_ptr<StEnv> make_st_env(const std::string& src, bool detailed = true) {
  auto env = std::make_unique<StEnv>();
  env->prov = dep_provider();
  auto pack = testing::make_pack({kPackPath, GoPackKind::Prod}, "p", {{"a.go", src}});
  // The package is first made exactly as in make_env and then converted, so both layers start from
  // the same source text and a difference in results comes from the layer.
  const go_lang::StGoPack st = pack.convert_to_st();
  env->cx = build_pack_stub<core::StLayer, SourceModClient>(st, *env->prov, detailed);
  return env;
}

// The expression a probe names: "__a" is the right side of `__a = ...`; any other text is the
// first expression (outermost) with that text, "text#2" the second.
template <typename Cx>
std::optional<typename Cx::Ref> find_expr(const EnvT<Cx>& env, std::string_view probe) {
  using Ref = typename Cx::Ref;
  // Both probe forms use this one walk, and its order settles ties: an outer node comes before the
  // nodes inside it, and earlier text before later text.
  core::Descendants<Ref> d(env.root());
  if (probe.starts_with("__")) {
    while (auto n = d.next()) {
      if (!n->kind().is_composite(go_lang::raw(GoNodeKind::AssignStmt))) continue;
      auto lhs = go_lang::assign_lhs(*n);
      auto rhs = go_lang::assign_rhs(*n);
      // The probe must equal the whole text of the left side, so an assignment to several names is
      // not found by one of them. Statements without either side are passed over.
      if (!lhs || !rhs || lhs->node().text_string() != probe) continue;
      // Takes the expression below the right-hand side node, not that node itself, because the
      // types are read from expression nodes.
      auto e = go_lang::child<go_lang::Expr>(rhs->node());
      if (e) return e->node();
    }
    return std::nullopt;
  }
  // Splits an occurrence number off the text: "{1, 2}#2" gives the text "{1, 2}" and nth 2, while
  // a probe without the mark keeps nth at 1. The first # is taken as the mark, so an expression
  // containing that character can't be probed by its text.
  std::string_view text = probe;
  int nth = 1;
  if (auto h = probe.find('#'); h != std::string_view::npos) {
    text = probe.substr(0, h);
    nth = std::stoi(std::string(probe.substr(h + 1)));
  }
  // The countdown stands last in the condition, so it runs only for nodes that are expressions and
  // have the wanted text. With nth 2 the first match lowers it to 1 and the walk goes on; the
  // second lowers it to 0 and is returned.
  while (auto n = d.next())
    if (go_lang::Expr<Ref>::can_cast(*n) && n->text_string() == text && --nth == 0) return n;
  return std::nullopt;
}

// Checks the top-level declaration around the node, then reads the node's type.
template <typename Cx>
std::optional<TyId> type_of(EnvT<Cx>& env, const typename Cx::Ref& n) {
  std::optional<typename Cx::Ref> decl = n;
  // Climbs until the parent is the file's root, which leaves decl at the top-level declaration.
  // For an expression in a function body this is the whole function, so parameters and earlier
  // local declarations are checked along with it.
  while (decl && decl->parent() &&
         !decl->parent()->kind().is_composite(go_lang::raw(GoNodeKind::Root)))
    decl = decl->parent();
  if (!decl) return std::nullopt;
  // The check has to come before the read below, which looks up what was recorded for the node. An
  // empty result therefore means that checking recorded no type there, and the callers treat that
  // as a failure.
  env.cx->check_decl_on_demand(*decl);
  return env.cx->memo_node_ty(n);
}

// "err: <message>" for an error type; Go-like text otherwise, "const " before a typed constant.
template <typename Cx>
std::string show(const EnvT<Cx>& env, TyId ty) {
  const TyTable& t = env.cx->table;
  // Splits the id into its plain type and its constant part. Errors are handled first, since they
  // print their message instead of a type.
  auto [d, k] = t.data_of_with_cnst(ty);
  if (const auto* e = d.get_if<TyData::Err>()) return "err: " + std::string(e->msg);
  std::string s = ty_display_string(kPackPath, *env.prov, t, ty);
  // An untyped type gets no prefix even when it has a constant value. So 1 < 2 and x < 2 both
  // print as untyped bool, and rows can't tell a constant from a variable result there.
  if (k != kNoConst && !d.is<TyData::Untyped>()) s = "const " + s;
  return s;
}

// One probe and the text show must give for it. A want of "err: " with nothing after it is an
// exact match too, and demands an error type whose message is empty; "err: ..." accepts an error
// with any message.
struct Row {
  std::string probe;
  std::string want;
};

// Runs the rows against one environment. A wrong type is reported and the next row still runs, but
// a probe that finds no expression or no type ends this function, skipping the remaining rows of
// this layer; the caller still goes on to the other layer.
template <typename Cx>
void check_rows_in(EnvT<Cx>& env, const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    SCOPED_TRACE(r.probe);
    auto n = find_expr(env, r.probe);
    ASSERT_TRUE(n.has_value()) << "no expression " << r.probe;
    auto ty = type_of(env, *n);
    ASSERT_TRUE(ty.has_value());
    const std::string got = show(env, *ty);
    // Drops the three dots and compares the rest as a prefix. "err: ..." thus becomes "err: ", and
    // the text actually found is printed on failure.
    if (r.want.ends_with("...")) {
      EXPECT_TRUE(got.starts_with(r.want.substr(0, r.want.size() - 3))) << got;
    } else {
      EXPECT_EQ(got, r.want);
    }
  }
}

// Types every probe of one fixture, on the shared and on the editable layer; a want ending in
// "..." is matched as a prefix.
void check_rows(const std::string& src, const std::vector<Row>& rows, bool detailed = true) {
  {
    SCOPED_TRACE("shared layer");
    // The temporary owner lives until the end of this full expression, so the environment stays
    // valid during the whole call and is released before the other layer is built.
    check_rows_in(*make_env(src, detailed), rows);
  }
  {
    SCOPED_TRACE("editable layer");
    check_rows_in(*make_st_env(src, detailed), rows);
  }
}

// Pins how constness and context pass through operators. ck + 1 stays a constant int64, while ck +
// i64 is a plain int64 because one operand is a variable. A receive alone gives the pair (int,
// untyped bool), but in parentheses just int; likewise two() is a pair and (two()) its first
// value. A type written where a value could stand prints with "type " in front.
TEST(CheckExpr, LiteralsAndOperators) {
  check_rows(R"(package p

type MyBool bool
type S struct{ A int }

func two() (int, string) { return 0, "" }
func none()               {}

func probe(x int, x8 int8, n uint, i64 int64, s string, b MyBool, st S, ch chan int, sch chan<- int, p *S) {
	const ck int64 = 3
	__int = 1
	__rune = 'a'
	__float = 2.5
	__im = 1i
	__str = "s"
	__sum = 1 + 2
	__sumf = 1 + 2.0
	__sumc = 2.0 + 1i
	__strs = "a" + "b"
	__cmpc = 1 < 2
	__cmpv = x < 2
	__xl = x + 1
	__xr = 1 + x
	__ck = ck + 1
	__ckck = ck * ck
	__ckv = ck + i64
	__bad = st + 1
	__badr = 1 + st
	__sh = 1 << 3
	__shv = 1 << n
	__shf = 1.0 << n
	__sh64 = i64 << n
	__sh8 = x8 << n
	__shc = x << 2
	__not = !b
	__notlit = !1
	__neg = -s
	__recv = <-ch
	__recvp = (<-ch)
	__recvs = <-sch
	__recvty = <-(chan<- int)
	__deref = *p
	__addr = &x
	__addrcall = &two()
	__ptrty = *S
	__two = two()
	__none = none()
	__chain = x + x + x + x - x
	__paren = (two())
	__rchan = <-chan int
}
)",
             {
                 {"__int", "untyped int"},
                 {"__rune", "untyped rune"},
                 {"__float", "untyped float"},
                 {"__im", "untyped complex"},
                 {"__str", "untyped string"},
                 {"__sum", "untyped int"},
                 {"__sumf", "untyped float"},
                 {"__sumc", "untyped complex"},
                 {"__strs", "untyped string"},
                 {"__cmpc", "untyped bool"},
                 // A comparison gives an untyped boolean, a shift of an untyped constant by a
                 // variable an untyped value: the place of use decides their types.
                 {"__cmpv", "untyped bool"},
                 {"__xl", "int"},
                 {"__xr", "int"},
                 {"__ck", "const int64"},
                 {"__ckck", "const int64"},
                 {"__ckv", "int64"},
                 {"__bad", "err: "},
                 {"__badr", "err: "},
                 {"__sh", "untyped int"},
                 {"__shv", "untyped int"},
                 {"__shf", "untyped float"},
                 {"__sh64", "int64"},
                 {"__sh8", "int8"},
                 {"__shc", "int"},
                 {"__not", "MyBool"},
                 {"__notlit", "err: Can't calculate expr type for !1"},
                 {"__neg", "string"},
                 {"__recv", "(int, untyped bool)"},
                 {"__recvp", "int"},
                 {"__recvs", "(int, untyped bool)"},
                 {"__recvty", "err: Can't calculate expr type for <-(chan<- int)"},
                 {"__deref", "S"},
                 {"__addr", "*int"},
                 {"__addrcall", "*int"},
                 {"__ptrty", "type *S"},
                 {"__two", "(int, string)"},
                 {"__none", "()"},
                 {"__chain", "int"},
                 {"__paren", "int"},
                 {"__rchan", "type <-chan int"},
             });
}

// Rune literals are untyped rune constants: rune (int32) by default, and mixed untyped numbers
// take the larger kind (int < rune < float < complex), as go/types has it.
TEST(CheckExpr, UntypedRuneConstants) {
  // Probes that read a variable show the default type, those that read an expression its untyped
  // one. For example bad + eof mixes a rune with an integer, which gives a rune, and y := bad +
  // eof therefore makes y an int32; 'a' + 1 assigned directly stays an untyped rune.
  check_rows(R"(package p

const eof = -1
const bad = '\uFFFD'

func probe(b byte, r rune) {
	c := 'a'
	x := 'a' * 2
	y := bad + eof
	__c = c
	__x = x
	__y = y
	__ri = 'a' + 1
	__ir = 1 + 'a'
	__fr = 1.5 + 'a'
	__rc = 'a' * 2i
	__sh = 'a' << 2
	__neg = -'a'
	__cmp = 'a' < 1
	__bad = bad
	__br = b + 'a'
	__rr = r - '0'
	__conv = int('a')
	__max = max(1, 'a')
	__maxf = max('a', 1.5)
	__real = real('a')
	__true = true
	__and = true && false
	__boolv = b > 0 || false
	t := true
	__t = t
}

type choice bool

const (
	leave choice = false
	remove       = true
)

func probe2() {
	__leave = leave
	__remove = remove
}
)",
             {
                 {"__c", "int32"},
                 {"__x", "int32"},
                 {"__y", "int32"},
                 {"__ri", "untyped rune"},
                 {"__ir", "untyped rune"},
                 {"__fr", "untyped float"},
                 {"__rc", "untyped complex"},
                 {"__sh", "untyped rune"},
                 {"__neg", "untyped rune"},
                 {"__cmp", "untyped bool"},
                 {"__bad", "untyped rune"},
                 {"__br", "uint8"},
                 {"__rr", "int32"},
                 {"__conv", "const int"},
                 {"__max", "untyped rune"},
                 {"__maxf", "untyped float"},
                 {"__real", "untyped float"},
                 // true and false are untyped bool constants too; a spec without a type keeps
                 // its value's type even in a group whose first spec names one.
                 {"__true", "untyped bool"},
                 {"__and", "untyped bool"},
                 {"__boolv", "untyped bool"},
                 {"__t", "bool"},
                 {"__leave", "const choice"},
                 {"__remove", "untyped bool"},
             });
}

// Results follow the arguments. In min(x, 1) and min(1, f) the typed argument decides wherever it
// stands, giving int and float64; with constants alone the larger kind wins, so max(1, 2.5) is an
// untyped float. real of a complex64 is a float32, append keeps the named type Bytes, and a local
// variable called min hides the builtin, so that call gives string.
TEST(CheckExpr, BuiltinCalls) {
  check_rows(R"(package p

type Bytes []byte

func probe(x int, f float64, f32 float32, c complex64, c128 complex128, s string, bs Bytes, is []int) {
	__new = new(int)
	__newv = new(x)
	__make = make([]int, 3)
	__makem = make(map[string]int)
	__min = min(1, 2)
	__max = max(1, 2.5)
	__minv = min(x, 1)
	__minr = min(1, f)
	__mins = min("a", "b")
	__real = real(c)
	__real128 = real(c128)
	__realc = real(1i)
	__imag = imag(c)
	__realf = real(f)
	__cplx = complex(f, f)
	__cplx32 = complex(f32, f32)
	__cplxc = complex(1, 2)
	__cplxr = complex(1, f)
	__cplx1 = complex(1)
	__app = append(is, 1)
	__appn = append(bs, 1)
	__len = len(s)
	__cap = cap(is)
	{
		min := func(a, b int) string { return "" }
		__shadow = min(1, 2)
	}
}
)",
             {
                 {"__new", "*int"},
                 {"__newv", "()"},
                 {"__make", "[]int"},
                 {"__makem", "map[string]int"},
                 {"__min", "untyped int"},
                 {"__max", "untyped float"},
                 {"__minv", "int"},
                 {"__minr", "float64"},
                 {"__mins", "untyped string"},
                 {"__real", "float32"},
                 {"__real128", "float64"},
                 {"__realc", "untyped float"},
                 {"__imag", "float32"},
                 {"__realf", "()"},
                 {"__cplx", "complex128"},
                 {"__cplx32", "complex64"},
                 {"__cplxc", "untyped complex"},
                 {"__cplxr", "complex128"},
                 {"__cplx1", "untyped complex"},
                 {"__app", "[]int"},
                 {"__appn", "Bytes"},
                 {"__len", "int"},
                 {"__cap", "int"},
                 {"__shadow", "string"},
             });
}

// Shared by two tests, one of which finds names by their occurrence, such as In#2. Adding an
// earlier use of In, Hello, M, Nope or X would shift those numbers.
const char* const kSelectors = R"(package p

import (
	"example.com/ext"
	"strconv"
)

type Inner struct{ In int }

func (Inner) Hello() string { return "" }

type Outer struct {
	Inner
	Own string
}

func (o *Outer) PtrM(a int) bool { return false }

type T struct{ f int }

func (T) M(a int) string { return "" }

func probe(o Outer, op *Outer) {
	__v = ext.V
	__ty = ext.T
	__alias = ext.Alias
	__fn = ext.F
	__hidden = ext.hidden
	__missing = ext.Missing
	__itoa = strconv.Itoa
	__own = o.Own
	__promoted = o.In
	__method = o.Hello
	__viaptr = op.Own
	__ptrm = o.PtrM
	__mexpr = T.M
	__mexprp = (*T).M
	__mfield = T.f
	__nope = o.Nope
	__blank = _
	__extlit = ext.T{X: 1}
	__extm = ext.T{}.M
}
)";

// The unsafe functions whose results follow their arguments' types, as go/types types them.
TEST(CheckExpr, UnsafeSliceFunctions) {
  // The stub declares Slice and SliceData with ArbitraryType, yet the results must carry the
  // argument's element type: a *Rec gives []Rec and a []int gives *int. Add has nothing to adapt
  // and keeps its declared Pointer.
  check_rows(R"(package p

import "unsafe"

type Rec struct{ n int }

func probe(r *Rec, is []int, p unsafe.Pointer) {
	__sl = unsafe.Slice(r, 3)
	__sd = unsafe.SliceData(is)
	__add = unsafe.Add(p, 1)
}
)",
             {
                 {"__sl", "[]Rec"},
                 {"__sd", "*int"},
                 {"__add", "unsafe.Pointer"},
             });
}

TEST(CheckExpr, Selectors) {
  // Method expressions put the receiver first, so T.M is func(T, int) string, while the method
  // value o.Hello has no receiver in its type. T.f names a field where a method is needed and
  // gives an error. The unexported name and the absent one of package ext share one message, and
  // the alias prints as the type it stands for.
  check_rows(kSelectors, {
                             {"__v", "int"},
                             {"__ty", "type ext.T"},
                             {"__alias", "type ext.T"},
                             {"__fn", "func(string) bool"},
                             {"__hidden", "err: Can't find hidden in example.com/ext"},
                             {"__missing", "err: Can't find Missing in example.com/ext"},
                             {"__itoa", "func(int) string"},
                             {"__own", "string"},
                             {"__promoted", "int"},
                             {"__method", "func() string"},
                             {"__viaptr", "string"},
                             {"__ptrm", "func(int) bool"},
                             {"__mexpr", "func(T, int) string"},
                             {"__mexprp", "func(*T, int) string"},
                             {"__mfield", "err: Function expected"},
                             {"__nope", "err: Can't find member Nope in type ..."},
                             {"__blank", "interface{}"},
                             {"__extlit", "ext.T"},
                             {"__extm", "func(int) string"},
                         });
}

TEST(CheckExpr, SelectorsRecordWhatTheNameDenotes) {
  auto env = make_env(kSelectors);
  // What a name after a dot denotes is recorded while its expression is typed, so the probes are
  // typed before the records are read below.
  for (const char* probe : {"__promoted", "__method", "__mexpr", "__nope", "__extlit"})
    ASSERT_TRUE(type_of(*env, *find_expr(*env, probe)));
  const auto& res = env->cx->resolution;
  auto recorded = [&](std::string_view id) { return testing::recorded(res, "a.go", id); };
  // The number counts occurrences of the identifier in the file. In#1 is the field's declaration
  // and In#2 the use in o.In; the first Hello and the first M are method declarations in the same
  // way.
  EXPECT_EQ(recorded("In#2"), "field In");
  EXPECT_EQ(recorded("Hello#2"), "method Hello");
  EXPECT_EQ(recorded("M#2"), "method M");
  EXPECT_EQ(recorded("Nope"), "unresolved");
  EXPECT_EQ(recorded("X"), "field X");
}

TEST(CheckExpr, CallsAndInference) {
  // Bindings come from several places. In Map([]int{1}, strconv.Itoa) the slice gives T = int and
  // the result of Itoa gives U = string, hence []string. Sl([]byte{}) gets E through the
  // constraint ~[]E. G2(pair()) spreads the two results over two parameters, so B is string.
  // F(nil) binds nothing and ends in an error naming T. Calls through pf and ppf reach the
  // function type behind one and two pointers.
  check_rows(R"(package p

import "strconv"

func Map[T, U any](s []T, f func(T) U) []U { return nil }
func F[T any](x T) T                      { return x }
func V[T any](xs ...T) T                  { var z T; return z }
func Sl[S ~[]E, E any](s S) (S, E)        { var e E; return s, e }
func Keys[M ~map[K]V, K comparable, V any](m M) []K { return nil }
func Max[T int | float64](a, b T) T       { return a }
func G2[A, B any](a A, b B) B             { return b }
func Two[T any](a, b T) T                 { return a }
func Id[T any](x T) T                     { return x }
func Apply[T any](x T, f func(T) T) T     { return x }

type List[E any] struct{ items []E }

func (l List[E]) First() E { var e E; return e }

type S struct{ A int }
type T struct{}
type fn func(int) string

func pair() (int, string) { return 0, "" }

func probe(x int, f32 float32, fs []float64, st S, p *T, pf *fn, ppf **fn, l List[int], vs ...string) {
	const c = 3
	__map = Map([]int{1}, strconv.Itoa)
	__float = F(2.5)
	__cplx = F(1i)
	__var = V(1, 2)
	__two = Two(1, 2)
	__twos = Two("a", "b")
	__typed = F(f32)
	__spread = V(fs...)
	__core = Sl([]byte{})
	__keys = Keys(map[string]int{})
	__union = Max(1, 2)
	__unionv = Max(1.5, 2)
	__nil = F(nil)
	__multi = G2(pair())
	__generic = Apply(1, Id)
	__inst = List[int]
	__instbad = List[3]
	__finst = F[int]
	__fcall = F[int](3)
	__conv = (*T)(p)
	__convc = int64(3)
	__convcf = float64(c)
	__convv = int64(x)
	__convs = S(st)
	__convany = any(1)
	__viaptr = pf(1)
	__viaptr2 = ppf(1)
	__notfn = x(1)
	__method = l.First
	__field = l.items
	__mcall = l.First()
	__variadic = vs
}
)",
             {
                 {"__map", "[]string"},
                 {"__float", "float64"},
                 {"__cplx", "complex128"},
                 {"__var", "int"},
                 {"__two", "int"},
                 {"__twos", "string"},
                 {"__typed", "float32"},
                 {"__spread", "float64"},
                 {"__core", "([]uint8, uint8)"},
                 {"__keys", "[]string"},
                 {"__union", "int"},
                 {"__unionv", "float64"},
                 {"__nil", "err: There's no subst for var T"},
                 {"__multi", "string"},
                 {"__generic", "int"},
                 {"__inst", "type List[int]"},
                 {"__instbad", "err: Type expected"},
                 {"__finst", "func(int) int"},
                 {"__fcall", "int"},
                 {"__conv", "*T"},
                 {"__convc", "const int64"},
                 {"__convcf", "const float64"},
                 {"__convv", "int64"},
                 {"__convs", "S"},
                 {"__convany", "interface{}"},
                 {"__viaptr", "string"},
                 {"__viaptr2", "string"},
                 {"__notfn", "err: Can't calculate expr type for x(1)"},
                 {"__method", "func() int"},
                 {"__field", "[]int"},
                 {"__mcall", "int"},
                 // A ...T parameter is a []T inside its function.
                 {"__variadic", "[]string"},
             });
}

TEST(CheckExpr, TypeParameterOperands) {
  // Arithmetic depends on the constraint: T and N allow numbers, so t * 2 stays T and n - 1 stays
  // N, while u + u under any is an error with an empty message. The comparison u == u still gives
  // an untyped bool.
  check_rows(R"(package p

type Number interface{ ~int | ~float64 }

func G[T ~int | ~float64, N Number, U any](t T, n N, u U) {
	__t = t + t
	__tl = t * 2
	__n = n - 1
	__u = u + u
	__cmp = u == u
}
)",
             {
                 {"__t", "T"},
                 {"__tl", "T"},
                 {"__n", "N"},
                 {"__u", "err: "},
                 {"__cmp", "untyped bool"},
             });
}

TEST(CheckExpr, CallRecordsTheInstantiatedCallee) {
  auto env = make_env(R"(package p

import "strconv"

func Map[T, U any](s []T, f func(T) U) []U { return nil }
func plain(a int) string                   { return "" }

func probe(xs []int) {
	__a = Map(xs, strconv.Itoa)
	__b = plain(1)
}
)");
  struct Case {
    std::string probe, want;
  };
  for (const Case& c : std::vector<Case>{{"__a", "func([]int, func(int) string) []string"},
                                         {"__b", "func(int) string"}}) {
    SCOPED_TRACE(c.probe);
    auto call = find_expr(*env, c.probe);
    // Typing the call must come first, because the callee's instantiated type is recorded on the
    // way. The condition also stops before dereferencing a call that was not found.
    ASSERT_TRUE(call && type_of(*env, *call));
    // The record is kept under the callee's node, not the call's, so the name being called is
    // taken out of the call here.
    auto callee = go_lang::child<go_lang::Expr>(*call);
    ASSERT_TRUE(callee);
    auto inst = env->cx->call_inst_ty(callee->node());
    ASSERT_TRUE(inst);
    // For Map the recorded signature has T replaced by int and U by string. The call of plain,
    // which has no type parameters, is recorded too, with its declared signature.
    EXPECT_EQ(show(*env, *inst), c.want);
  }
}

TEST(CheckExpr, IndexSliceAndAssertions) {
  // Map reads and type assertions have the pair type (int, untyped bool). v := e.(int) takes its
  // first part, w, ok := m["a"] takes both and ok becomes bool, while m["b"] as an assignment
  // target is just int. In the type switch a case with one type narrows t to it; cases with
  // several types, nil and default keep the operand's type. Slicing an array gives a slice,
  // slicing Bytes or Str keeps the name.
  check_rows(R"(package p

type Bytes []byte
type Str string

func probe(m map[string]int, s string, arr [4]int, pa *[4]int, is []int, bs Bytes, ms Str, e any) {
	__map = m["a"]
	__str = s[1]
	__lit = "abc"[1]
	__parr = pa[1]
	__arr = arr[1:2]
	__strs = "abc"[1:]
	__strv = s[1:]
	__named = bs[1:]
	__namedstr = ms[1:]
	__slice = is[:2:3]
	__assert = e.(int)
	v := e.(int)
	__v = v
	w, ok := m["a"]
	__w = w
	__ok = ok
	m["b"] = 2
	switch t := e.(type) {
	case int:
		__case1 = t
	case string, bool:
		__case2 = t
	case nil:
		__casenil = t
	default:
		__default = t
	}
}
)",
             {
                 {"__map", "(int, untyped bool)"},
                 {"m[\"b\"]", "int"},
                 {"__str", "uint8"},
                 {"__lit", "uint8"},
                 {"__parr", "int"},
                 {"__arr", "[]int"},
                 {"__strs", "string"},
                 {"__strv", "string"},
                 {"__named", "Bytes"},
                 {"__namedstr", "Str"},
                 {"__slice", "[]int"},
                 {"__assert", "(int, untyped bool)"},
                 {"__v", "int"},
                 {"__w", "int"},
                 {"__ok", "bool"},
                 {"__case1", "int"},
                 {"__case2", "interface{}"},
                 {"__casenil", "interface{}"},
                 {"__default", "interface{}"},
             });
}

// Shared by several tests that count occurrences in it, such as X#4, A#4 and "{1, 2}#2", so new
// literals belong at the end. The unknown key Z and the literal without a type are there on
// purpose, to show what the checker records for them.
const char* const kLiterals = R"(package p

type Point struct{ X, Y int }
type Pair[A any] struct{ A A }
type PA = Point

func probe() {
	__a = []Point{{1, 2}}
	__b = map[string]Point{"k": {X: 1}}
	__c = [][]int{{1}, 2: {3}}
	__d = []*Point{{Y: 1}}
	__e = struct{ X int }{X: 1}
	__f = Point{Z: 1}
	__g = Pair[int]{A: 1}
	__h = map[Point]string{{1, 2}: "v"}
	__fn = func(a int, rest ...string) (int, error) { return 0, nil }
	__fnr = func() int { return 0 }
	__bare = {1, 2}
	__pa = PA{Y: 3}
}
)";

TEST(CheckExpr, CompositeAndFunctionLiterals) {
  // An inner literal without a type takes it from the literal around it: {X: 1} is a Point as a
  // map value, and {Y: 1} is a Point, not a pointer, inside []*Point. "{1, 2}#2" is the map key in
  // __h. The unknown key Z gets an error of its own while its literal keeps the type Point, and
  // the element 2 stays untyped although it fills an int field.
  check_rows(kLiterals, {
                            {"__a", "[]Point"},
                            {"{1, 2}", "Point"},
                            {"__b", "map[string]Point"},
                            {"{X: 1}", "Point"},
                            {"{1}", "[]int"},
                            {"{3}", "[]int"},
                            {"2", "untyped int"},
                            {"{Y: 1}", "Point"},
                            {"__e", "struct{X int}"},
                            {"__f", "Point"},
                            {"Z", "err: Can't calculate expr type for Z"},
                            {"__g", "Pair[int]"},
                            {"{1, 2}#2", "Point"},
                            {"__fn", "func(int, ...string) (int, error)"},
                            {"__fnr", "func() int"},
                        });
}

// Array lengths inside a function body: local constants (and iota) give them, a composite
// literal [...]T its elements; a length that is no constant stays unknown.
TEST(CheckExpr, ArrayLengthsInFunctionBodies) {
  // Worked out, k is 2 * 3 = 6, and b repeats iota + 1 with iota 1, giving 2. In the [...]string
  // literal the elements sit at 0, 4 and 5, so the length is the highest index plus one, 6.
  // len(buf) / 2 is 3. The parameter n has no constant value, so its array prints a placeholder
  // for the size.
  check_rows(R"(package p

const top = 2

func probe(n int) {
	const k = top * 3
	const (
		a = iota + 1
		b
	)
	var buf [k]byte
	__local = buf
	__iota = [b]int{}
	__lit = [...]string{"x", 4: "y", "z"}
	__len = [len(buf) / 2]bool{}
	__nonconst = [n]int{}
}
)",
             {
                 {"__local", "[6]uint8"},
                 {"__iota", "[2]int"},
                 {"__lit", "[6]string"},
                 {"__len", "[3]bool"},
                 {"__nonconst", "[/*size*/]int"},
             });
}

// Implicitly repeated constants of a group take iota from their place and the values of the
// last spec with values, whichever of them is asked for first.
TEST(CheckExpr, IotaOfGroupsAskedOutOfOrder) {
  // The blank name still takes a place, so c has iota 3 and is 103, and d is 104. The pair e, f
  // has iota 5; g, h repeats it with iota 6, giving 6 and 12. The probes start with h, so its
  // value has to be found without the earlier ones having been asked for.
  check_rows(R"(package p

const (
	a = iota * 10
	b
	_
	c = iota + 100
	d
	e, f = iota, iota * 2
	g, h
)

func probe() {
	__h = [h]int{}
	__d = [d]int{}
	__b = [b]int{}
	__g = [g]int{}
	__a = [a]int{}
}
)",
             {
                 {"__h", "[12]int"},
                 {"__d", "[104]int"},
                 {"__b", "[10]int"},
                 {"__g", "[6]int"},
                 {"__a", "[0]int"},
             });
}

TEST(CheckExpr, LiteralKeysRecordTheirFields) {
  auto env = make_env(kLiterals);
  // These literals must be typed before the lookups below, since the field behind a key is
  // recorded as part of typing its literal.
  for (const char* probe : {"__b", "__d", "__e", "__f", "__g", "__pa"})
    ASSERT_TRUE(type_of(*env, *find_expr(*env, probe)));
  const auto& res = env->cx->resolution;
  // Occurrences include declarations. X is declared in Point, used in {X: 1}, declared again in
  // the anonymous struct and used there, which makes X#4 the last. For A the type parameter, the
  // field and the field's type come first, so the key in Pair[int]{A: 1} is A#4.
  auto rec = [&](std::string_view id) { return testing::recorded(res, "a.go", id); };
  EXPECT_EQ(rec("X#2"), "field X");  // map value {X: 1}
  EXPECT_EQ(rec("Y#2"), "field Y");  // behind the elided pointer
  EXPECT_EQ(rec("X#4"), "field X");  // anonymous struct
  EXPECT_EQ(rec("Z"), "unresolved");
  EXPECT_EQ(rec("A#4"), "field A");  // generic struct
  auto key = testing::find_id(res, "a.go", "X#2");
  ASSERT_TRUE(key);
  auto ref = res.decl_ref_of_node(*key);
  ASSERT_TRUE(ref);
  // Goes past the field's name to its owner. The literal {X: 1} writes no type, so a correct owner
  // shows that the type taken from the map around it was the one used to resolve the key.
  const auto* f = ref->get_if<RefTarget::Field>();
  ASSERT_TRUE(f);
  const auto* owner = std::get_if<TyTarget::QName>(&f->ty.v);
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->pid.path, kPackPath);
  EXPECT_EQ(owner->name, "Point");
  // A key of a literal written with an alias names the aliased type's field.
  auto alias_key = testing::find_id(res, "a.go", "Y#3");
  // Y#3 is the key in PA{Y: 3}; Y#1 is the declaration and Y#2 the key in __d. The owner checked
  // below has to be Point and not PA.
  ASSERT_TRUE(alias_key);
  auto alias_ref = res.decl_ref_of_node(*alias_key);
  ASSERT_TRUE(alias_ref && alias_ref->get_if<RefTarget::Field>());
  const auto* alias_owner =
      std::get_if<TyTarget::QName>(&alias_ref->get_if<RefTarget::Field>()->ty.v);
  ASSERT_TRUE(alias_owner);
  EXPECT_EQ(alias_owner->name, "Point");
}

// With no type around it the literal itself is an error, but its elements must be typed
// nevertheless, so that the names and expressions inside are not left without a type.
TEST(CheckExpr, BareLiteralValueTypesItsElements) {
  auto env = make_env(kLiterals);
  auto bare = find_expr(*env, "__bare");
  ASSERT_TRUE(bare);
  EXPECT_EQ(show(*env, *type_of(*env, *bare)), "err: Can't calculate expr type for {1, 2}");
  // An element without a key is wrapped in a keyed element as well, so reaching the expression 1
  // takes two steps down.
  auto one = go_lang::child<go_lang::KeyedElement>(*bare);
  ASSERT_TRUE(one);
  auto elem = go_lang::child<go_lang::Expr>(one->node());
  ASSERT_TRUE(elem);
  auto memo = env->cx->node_ty(elem->node());
  ASSERT_TRUE(memo);
  EXPECT_EQ(show(*env, *memo), "untyped int");
}

// The first aim is that checking ends at all. Following T = *T or L = []L leads back to the same
// type, so *t is T again and l[0][0][0] is still L after three steps. J and K embed each other,
// which would loop in a search that doesn't stop at types it has already met.
TEST(CheckExpr, CyclicDeclarationsEnd) {
  check_rows(R"(package p

type T *T
type I interface{ I }
type J interface{ K }
type K interface{ J }
type L []L

func probe(t T, i I, j J, l L) {
	__call = t()
	__lit = T{}
	__nested = []T{{}}
	__intfc = i + 1
	__intfcs = j + 1
	__idx = t[0]
	__slice = t[1:]
	__self = l[0][0][0]
	__deref = *t
}
)",
             {
                 {"__call", "err: ..."},
                 {"__lit", "T"},
                 {"__nested", "[]T"},
                 {"__intfc", "err: "},
                 {"__intfcs", "err: "},
                 {"__idx", "err: ..."},
                 {"__slice", "err: ..."},
                 {"__self", "L"},
                 {"__deref", "T"},
             });
}

// With detail off the message stops before any expression text, so a short operand and one
// spanning several lines give the same words. The match is exact: a trailing " for" would fail it.
TEST(CheckExpr, MessagesWithoutDetail) {
  check_rows(
      R"(package p

func probe(b bool) {
	__not = !1
	__multi = !func() bool {
		return true
	}
}
)",
      {{"__not", "err: Can't calculate expr type"}, {"__multi", "err: Can't calculate expr type"}},
      false);
}

// A quoted expression with several lines is cut at its first line break, so the function literal
// shows up to its opening brace. The long operand is a single line and is not cut: its text is
// left out, and the message ends after "for ".
TEST(CheckExpr, DetailedMessagesShowTheFirstLine) {
  const std::string long_operand(120, 'a');
  check_rows(R"(package p

func probe() {
	__multi = !func() bool {
		return true
	}
	__long = !)" +
                 long_operand + R"(
}
)",
             {{"__multi", "err: Can't calculate expr type for !func() bool {"},
              {"__long", "err: Can't calculate expr type for "}});
}

TEST(CheckExpr, LongAndDeepExpressions) {
  std::string chain = "x";
  // Produces 100001 operands joined by 100000 plus signs. Addition groups to the left, so the tree
  // is about as deep as the chain is long, and a checker that recursed once per operand would need
  // that much stack.
  for (int i = 0; i < 100000; ++i) chain += " + x";
  std::string parens = "x";
  // Nesting in parentheses and by unary minus is deep in a different way than the chain, because
  // the operand lies inside each operator. Here a type of some sort is enough, whereas the chain
  // must come out as int.
  for (int i = 0; i < 3000; ++i) parens = "(" + parens + ")";
  std::string negs = "x";
  for (int i = 0; i < 3000; ++i) negs = "-" + negs;
  auto env = make_env("package p\n\nfunc probe(x int) {\n\t__chain = " + chain +
                      "\n\t__parens = " + parens + "\n\t__negs = " + negs + "\n}\n");
  auto c = find_expr(*env, "__chain");
  ASSERT_TRUE(c);
  EXPECT_EQ(show(*env, *type_of(*env, *c)), "int");
  // Every intermediate sum was typed on the way.
  auto lhs = go_lang::child<go_lang::Expr>(*c);
  ASSERT_TRUE(lhs);
  // The left operand of the outermost sum is itself the sum of the first 100000 operands. Its type
  // must be recorded too, so a shortcut for long chains may not store the final result alone.
  auto memo = env->cx->node_ty(lhs->node());
  ASSERT_TRUE(memo);
  EXPECT_EQ(show(*env, *memo), "int");
  // Deep nesting ends in a type (an error type past the checker's depth bound), not a crash.
  for (const char* probe : {"__parens", "__negs"}) {
    auto n = find_expr(*env, probe);
    if (!n) continue;  // the parser may cut such nesting short
    EXPECT_TRUE(type_of(*env, *n).has_value());
  }
}

TEST(CheckExpr, LocalTypesAndTheirValues) {
  // Types declared in the body have to be known before later statements use them. The alias al
  // shows as the []loc it stands for, its elided element is a loc, and selecting v from
  // gen[string]{} puts string in place of T.
  check_rows(R"(package p

func probe() {
	type loc struct{ a int }
	type al = []loc
	type gen[T any] struct{ v T }
	__ty = loc
	__alias = al
	v := loc{a: 1}
	__field = v.a
	__lit = al{{a: 2}}
	__inst = gen[string]{}.v
}
)",
             {
                 {"__ty", "type loc"},
                 {"__alias", "type []loc"},
                 {"__field", "int"},
                 {"__lit", "[]loc"},
                 {"{a: 2}", "loc"},
                 {"__inst", "string"},
             });
}

// An external test package sees the names of its package's in-package test files; any other
// package does not.
TEST(CheckExpr, ExternalTestPackagesSeeTheTestVariant) {
  // One provider serves all the cases. It will hold example.com/ext twice, as production package
  // and as test variant, told apart by the kind in the package id.
  auto prov = dep_provider();
  {
    // The variant contains the production source as well as the test file. ForTest needs this: it
    // is declared on T, whose own declaration is in ext.go.
    auto test = testing::make_pack(
        {"example.com/ext", GoPackKind::Test}, "ext",
        {{"ext.go", deps().at("example.com/ext")}, {"ext_in_test.go", R"(package ext

var OnlyInTest string

type TestHelper struct{ H int }

func (T) ForTest() float64 { return 0 }
)"}});
    prov->add(build_frozen_stub(test, *prov));
  }
  const std::string src = R"(package ext_test

import "example.com/ext"

func probe() {
	__v = ext.V
	__test = ext.OnlyInTest
	__ty = ext.TestHelper{}
	__field = ext.TestHelper{}.H
	__method = ext.T{}.ForTest()
}
)";
  struct Case {
    GoPackKind kind;
    std::string probe, want;
  };
  const std::vector<Case> cases = {
      {GoPackKind::TestPack, "__v", "int"},
      {GoPackKind::TestPack, "__test", "string"},
      {GoPackKind::TestPack, "__ty", "ext.TestHelper"},
      {GoPackKind::TestPack, "__field", "int"},
      // A method the in-package tests declare for a production type.
      {GoPackKind::TestPack, "__method", "float64"},
      {GoPackKind::Prod, "__v", "int"},
      {GoPackKind::Prod, "__test", "err: Can't find OnlyInTest in example.com/ext"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.probe + " " + std::string(go_lang::pack_kind_name(c.kind)));
    Env env;
    env.prov = prov;
    auto pack = testing::make_pack({"example.com/ext_test", c.kind}, "ext_test", {{"a.go", src}});
    // The external test package carries the path of the package it tests and differs by kind,
    // unlike the ordinary package made above, whose path ends in _test. The rows for OnlyInTest
    // show the effect: string for the first, an unknown name for the second.
    if (c.kind == GoPackKind::TestPack)
      pack = testing::make_pack({"example.com/ext", c.kind}, "ext_test", {{"a.go", src}});
    env.cx = build_pack_stub<core::SharedLayer, StubBuildClient>(pack, *env.prov, true);
    auto n = find_expr(env, c.probe);
    ASSERT_TRUE(n);
    auto ty = type_of(env, *n);
    ASSERT_TRUE(ty);
    EXPECT_EQ(show(env, *ty), c.want);
    // A type found in the test variant's stub names that variant.
    if (c.probe == "__ty") {
      // The printed type is ext.TestHelper without its kind, so the text alone can't show which
      // stub it names; the kind is read from the type itself.
      auto named = named_of(env.cx->table, *ty);
      ASSERT_TRUE(named);
      EXPECT_EQ(named->second, GoPackKind::Test);
    }
  }
}

// Inference over hand-made signatures: a comparison that runs out of its budget leaves the
// variable unbound instead of failing.
TEST(CheckExpr, InferenceOverBudgetLeavesTheVariableUnbound) {
  auto prov = dep_provider();
  // No source is parsed here: the context starts from an empty builder, with detail off, and
  // inference is called on it directly.
  TyCtx cx(StubBuilder("p", GoPackId{kPackPath, GoPackKind::Prod}), *prov, false);
  // Makes types in the context's own table. The ids only have meaning there, so the signature, the
  // arguments and the results can be compared with one another.
  testing::Mk m{cx.table};
  const TyId int_ = m.int_();
  // Every element pair costs a comparison: a variable against int, again and again.
  std::vector<TyId> param_elems(200000, m.tv("A"));
  // T comes after the 200000 pairs of A against int, so the comparison would have to get through
  // all of them to bind it. A is not a type parameter of the signature made below; it is there to
  // cost work.
  param_elems.push_back(m.tv("T"));
  std::vector<TyId> arg_elems(200000, int_);
  arg_elems.push_back(m.string_());
  const TyId any = m.empty_intfc();
  const SignId sign = m.sign({m.tuple(param_elems), m.tv("T")}, {m.tv("T")}, {{"T", any}});
  // The wide pair exhausts the budget; the small pair after it binds nothing either.
  const std::vector<InferArg> args = {{m.tuple(arg_elems), false}, {m.string_(), false}};
  const std::vector<TyId> got = infer_ty_args(cx, sign, args);
  // One result per declared type parameter, even when nothing was bound. The signature declares T
  // alone, and its entry is then an error type with the same message that F(nil) gives.
  ASSERT_EQ(got.size(), 1u);
  const TyData d = cx.table.data_of(got[0]);
  ASSERT_TRUE(d.is<TyData::Err>()) << ty_debug_string(cx.table, got[0]);
  EXPECT_EQ(d.as<TyData::Err>().msg, "There's no subst for var T");
  // Within the budget the same call binds T.
  const std::vector<InferArg> small = {{m.tuple({int_, m.string_()}), false}};
  // The tuple pairs int with int and string with T. No argument is passed for the second
  // parameter, so T can get string from the tuple alone, which shows that the failure above came
  // from the size and not from the shape.
  const SignId small_sign = m.sign({m.tuple({int_, m.tv("T")})}, {m.tv("T")}, {{"T", any}});
  const std::vector<TyId> ok = infer_ty_args(cx, small_sign, small);
  ASSERT_EQ(ok.size(), 1u);
  EXPECT_EQ(ok[0], m.string_());
}

}  // namespace
}  // namespace check_expr_tests
}  // namespace qelvish::go_ty
