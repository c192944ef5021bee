#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "go/lang/tests/parse_dump.hpp"

namespace qelvish::go_lang {
namespace {

using testing::parse;
using Errs = std::vector<std::string>;

struct Case {
  const char* name;
  const char* text;
  const char* shape;  // compact form of the root's children
  Errs errors;        // "message@offset"
};

// Declarations and recovery at the top level.
const Case kFileCases[] = {
    {"empty", "", "", {}},
    {"only comments", "// a\n/* b */\n", "", {}},
    {"package at end of input", "package main", "PackDecl[package main]", {}},
    {"two decls on one line", "package a var x int",
     "PackDecl[package a] VarDecl[var VarSpec[IdList[x] IdExpr[int]]]", {"';' is expected@10"}},
    {"stray brace", "}", "ErrDecl[}]", {"'}' is not expected@0"}},
    {"junk line", "a b c\nvar x int", "ErrDecl[a b c] <;> VarDecl[var VarSpec[IdList[x] IdExpr[int]]]",
     {"'Id' is not expected@0"}},
    {"import name only", "import x", "ImportDecl[import ImportSpec[x]]", {}},
    {"import group", "import (\n\"a\"\nb \"c\"\n)",
     "ImportDecl[import ( ImportSpec[\"a\"] <;> ImportSpec[b \"c\"] <;> )]", {}},
    {"var with :=", "var x := 1", "VarDecl[var VarSpec[IdList[x] := ExprList[IntLitExpr[1]]]]", {"'=' is expected@6"}},
    {"receivers", "func (r T) m() {}\nfunc (T[A]) m()",
     "FnDecl[func MethodReceiver[( ParamSpec[IdList[r] IdExpr[T]] )] m FuncSign[ParamList[( )]] BlockStmt[{ }]] <;> "
     "FnDecl[func MethodReceiver[( ParamSpec[IdxExpr[IdExpr[T] [ExprList[IdExpr[A]] ]]] )] m FuncSign[ParamList[( )]]]",
     {}},
    {"receivers of slice and array types", "func (r []T) m()\nfunc (r [2]T) n()",
     "FnDecl[func MethodReceiver[( ParamSpec[IdList[r] SliceType[[] IdExpr[T]]] )] m FuncSign[ParamList[( )]]] <;> "
     "FnDecl[func MethodReceiver[( ParamSpec[IdList[r] ArrayType[[IntLitExpr[2] ] IdExpr[T]]] )] n "
     "FuncSign[ParamList[( )]]]",
     {}},
    {"fn type params: pointer constraint", "func F[T *int]()",
     "FnDecl[func F [TyParamList[TyParamDecl[T TyElem[StarExpr[* IdExpr[int]]]]] ] FuncSign[ParamList[( )]]]", {}},
    {"fn type params: pointer union", "func G[P *C | D]()",
     "FnDecl[func G [TyParamList[TyParamDecl[P TyElem[StarExpr[* IdExpr[C]] | IdExpr[D]]]] ] FuncSign[ParamList[( )]]]",
     {}},
    {"type spec: array length heuristic", "type A[P *C] struct{}",
     "TyDecl[type TyDefSpec[A ArrayType[[MultExpr[IdExpr[P] * IdExpr[C]] ] StructType[struct { }]]]]", {}},
    {"type spec: array by name", "type B [N]int", "TyDecl[type TyDefSpec[B ArrayType[[IdExpr[N] ] IdExpr[int]]]]", {}},
    {"type spec: params", "type D[K comparable, V any] map[K]V",
     "TyDecl[type TyDefSpec[D [TyParamList[TyParamDecl[K TyElem[IdExpr[comparable]]] , TyParamDecl[V "
     "TyElem[IdExpr[any]]]] ] MapType[map [IdExpr[K] ] IdExpr[V]]]]",
     {}},
    {"type spec: shared constraint", "type E[A, B any] int",
     "TyDecl[type TyDefSpec[E [TyParamList[TyParamDecl[A] , TyParamDecl[B TyElem[IdExpr[any]]]] ] IdExpr[int]]]", {}},
    {"alias", "type A = b.C", "TyDecl[type TyAliasSpec[A = SelExpr[IdExpr[b] . C]]]", {}},
    {"params", "func f(a, b int, c ...string)",
     "FnDecl[func f FuncSign[ParamList[( ParamSpec[IdList[a , b] IdExpr[int]] , ParamSpec[IdList[c] SliceType[... "
     "IdExpr[string]]] )]]]",
     {}},
    {"unnamed params", "func g(int, string) (x int)",
     "FnDecl[func g FuncSign[ParamList[( ParamSpec[IdExpr[int]] , ParamSpec[IdExpr[string]] )] ParamList[( "
     "ParamSpec[IdList[x] IdExpr[int]] )]]]",
     {}},
    {"name and slice param", "func h(a []int)",
     "FnDecl[func h FuncSign[ParamList[( ParamSpec[IdList[a] SliceType[[] IdExpr[int]]] )]]]", {}},
    {"array, ellipsis array, slice", "var a [3]int; var b [...]int; var c []int",
     "VarDecl[var VarSpec[IdList[a] ArrayType[[IntLitExpr[3] ] IdExpr[int]]]] ; VarDecl[var VarSpec[IdList[b] "
     "ArrayType[[... ] IdExpr[int]]]] ; VarDecl[var VarSpec[IdList[c] SliceType[[] IdExpr[int]]]]",
     {}},
    {"struct fields", "type S struct {\nA\nb int\nC \"t\"\n*D\np.E\nF[int]\n}",
     "TyDecl[type TyDefSpec[S StructType[struct { FieldSpec[IdExpr[A]] <;> FieldSpec[IdList[b] IdExpr[int]] <;> "
     "FieldSpec[IdExpr[C] FieldTag[\"t\"]] <;> FieldSpec[StarExpr[* IdExpr[D]]] <;> FieldSpec[SelExpr[IdExpr[p] . E]] "
     "<;> FieldSpec[IdxExpr[IdExpr[F] [ExprList[IdExpr[int]] ]]] <;> }]]]",
     {}},
    {"named array field", "type S struct{ a [N]T }",
     "TyDecl[type TyDefSpec[S StructType[struct { FieldSpec[IdList[a] ArrayType[[IdExpr[N] ] IdExpr[T]]] }]]]", {}},
    {"interface elements", "type I interface {\nM()\nio.Reader\n~int | string\n}",
     "TyDecl[type TyDefSpec[I IntfcType[interface { MethodElem[M FuncSign[ParamList[( )]]] <;> "
     "TyElem[SelExpr[IdExpr[io] . Reader]] <;> TyElem[UnaryBitCompExpr[~ IdExpr[int]] | IdExpr[string]] <;> }]]]",
     {}},
    {"interface junk", "type I interface { 1 2\nM() }",
     "TyDecl[type TyDefSpec[I IntfcType[interface { ErrElem[1 2] <;> MethodElem[M FuncSign[ParamList[( )]]] }]]]", {}},

    // Half-typed declarations.
    {"type alone", "type", "TyDecl[type]", {"'Id' is expected@4"}},
    {"import alone", "import", "ImportDecl[import]", {"'StringLit' is expected@6"}},
    {"var alone", "var", "VarDecl[var]", {"'Id' is expected@3"}},
    {"const alone", "const", "VarDecl[const]", {"'Id' is expected@5"}},
    {"var without type or value", "var x", "VarDecl[var VarSpec[IdList[x]]]", {"Type is expected@5"}},
    {"const without value", "const x int", "VarDecl[const VarSpec[IdList[x] IdExpr[int]]]", {"'=' is expected@11"}},
    {"const group repeats values, not with a type", "const (a = 1; b; c int)",
     "VarDecl[const ( VarSpec[IdList[a] = ExprList[IntLitExpr[1]]] ; VarSpec[IdList[b]] ; VarSpec[IdList[c] "
     "IdExpr[int]] )]",
     {"'=' is expected@22"}},
    {"var without value", "var x =", "VarDecl[var VarSpec[IdList[x] = ExprList[]]]", {"Expression is expected@7"}},
    {"var value after comma", "var x = 1,", "VarDecl[var VarSpec[IdList[x] = ExprList[IntLitExpr[1] ,]]]",
     {"Expression is expected@10"}},
    {"var values without comma", "var a, b = 1 2",
     "VarDecl[var VarSpec[IdList[a , b] = ExprList[IntLitExpr[1] IntLitExpr[2]]]]", {"',' is expected@13"}},
    {"params without comma", "func f(a int b string)",
     "FnDecl[func f FuncSign[ParamList[( ParamSpec[IdList[a] IdExpr[int]] ParamSpec[IdList[b] IdExpr[string]] )]]]",
     {"',' is expected@13"}},
    {"named and unnamed params", "func f(a int, string)",
     "FnDecl[func f FuncSign[ParamList[( ParamSpec[IdList[a] IdExpr[int]] , ParamSpec[IdList[string]] )]]]",
     {"Type is expected@20"}},
    {"type param without constraint", "func f[T]()",
     "FnDecl[func f [TyParamList[TyParamDecl[T]] ] FuncSign[ParamList[( )]]]", {"Type is expected@8"}},
    {"last type param group without constraint", "func f[A, B any, C]()",
     "FnDecl[func f [TyParamList[TyParamDecl[A] , TyParamDecl[B TyElem[IdExpr[any]]] , TyParamDecl[C]] ] "
     "FuncSign[ParamList[( )]]]",
     {"Type is expected@18"}},
    {"empty type parameter list", "func f[]()", "FnDecl[func f [] FuncSign[ParamList[( )]]]",
     {"'Id' is expected@7"}},
    {"type params without constraint", "type A[T, U] int",
     "TyDecl[type TyDefSpec[A [TyParamList[TyParamDecl[T] , TyParamDecl[U]] ] IdExpr[int]]]",
     {"Type is expected@11"}},
    {"map without key", "var m map int", "VarDecl[var VarSpec[IdList[m] MapType[map IdExpr[int]]]]",
     {"'[' is expected@10"}},
    {"stray character reported once", "var a = 1 # 2",
     "VarDecl[var VarSpec[IdList[a] = ExprList[IntLitExpr[1]]]] ErrDecl[# 2]",
     {"';' is expected@10", "'Error' is not expected@10"}},
    {"lexical errors among the parser's", "var a = \"\\q\" +",
     "VarDecl[var VarSpec[IdList[a] = ExprList[PlusExpr[StrLitExpr[\"\\q\"] +]]]]",
     {"Valid escape sequence is expected@10", "Expression is expected@14"}},
};

// Statements, inside "func f() {" ... "}".
const Case kStmtCases[] = {
    {"empty statement", ";", "EmptyStmt[] ;", {}},
    {"label then statement", "\nL:\nx++\n", "LabelStmt[L :] IncStmt[IdExpr[x] ++] <;>", {}},
    {"select case", "select { case x: }",
     "SelectStmt[select BlockStmt[{ SelectCaseStmt[case ExprStmt[IdExpr[x]] :] }]]", {}},
    {"switch case", "switch { case x, y: f() }",
     "SwitchStmt[switch BlockStmt[{ SwitchCaseStmt[case ExprList[IdExpr[x] , IdExpr[y]] :] ExprStmt[AppExpr[IdExpr[f] "
     "( ExprList[] )]] }]]",
     {}},
    {"case in plain block", "{ case x: }", "BlockStmt[{ SwitchCaseStmt[case ExprList[IdExpr[x]] :] }]",
     {"'case' is not expected@13"}},
    {"switch init without tag", "switch x := f(); {}",
     "SwitchStmt[switch AssignStmt[ExprList[IdExpr[x]] := ExprList[AppExpr[IdExpr[f] ( ExprList[] )]]] ; BlockStmt[{ "
     "}]]",
     {}},
    {"type switch", "switch v := x.(type) {}",
     "SwitchStmt[switch AssignStmt[ExprList[IdExpr[v]] := ExprList[TySwitchGuardExpr[IdExpr[x] . ( type )]]] "
     "BlockStmt[{ }]]",
     {}},
    {"for forms", "for {}; for x {}; for i := 0; i < n; i++ {}",
     "ForStmt[for BlockStmt[{ }]] ; ForStmt[for ExprStmt[IdExpr[x]] BlockStmt[{ }]] ; ForStmt[for "
     "AssignStmt[ExprList[IdExpr[i]] := ExprList[IntLitExpr[0]]] ; ExprStmt[LtExpr[IdExpr[i] < IdExpr[n]]] ; "
     "IncStmt[IdExpr[i] ++] BlockStmt[{ }]]",
     {}},
    {"range", "for k, v := range m {}; for range c {}",
     "ForStmt[for RangeClauseStmt[ExprList[IdExpr[k] , IdExpr[v]] := range IdExpr[m]] BlockStmt[{ }]] ; ForStmt[for "
     "RangeClauseStmt[range IdExpr[c]] BlockStmt[{ }]]",
     {}},
    {"if else chain", "if x := 1; x > 0 {} else if y {} else {}",
     "IfStmt[if AssignStmt[ExprList[IdExpr[x]] := ExprList[IntLitExpr[1]]] ; ExprStmt[GtExpr[IdExpr[x] > "
     "IntLitExpr[0]]] BlockStmt[{ }] else IfStmt[if ExprStmt[IdExpr[y]] BlockStmt[{ }] else BlockStmt[{ }]]]",
     {}},
    {"composite literal ends an if condition", "if x == T{} {}",
     "IfStmt[if ExprStmt[EqExpr[IdExpr[x] == IdExpr[T]]] BlockStmt[{ }]] BlockStmt[{ }]", {"';' is expected@23"}},
    {"slice literal in a range header", "for _, x := range []int{1} {}",
     "ForStmt[for RangeClauseStmt[ExprList[IdExpr[_] , IdExpr[x]] := range CompLitExpr[SliceType[[] IdExpr[int]] "
     "CompLitValueExpr[{ KeyedElement[IntLitExpr[1]] }]]] BlockStmt[{ }]]",
     {}},
    {"composite literal in parens in a header", "if x == (T{}) {}",
     "IfStmt[if ExprStmt[EqExpr[IdExpr[x] == ParensExpr[( CompLitExpr[IdExpr[T] CompLitValueExpr[{ }]] )]]] "
     "BlockStmt[{ }]]",
     {}},
    {"function literal keeps the header restriction", "if func() { T{} } {}",
     "IfStmt[if ExprStmt[FnLitExpr[func FuncSign[ParamList[( )]] BlockStmt[{ ExprStmt[IdExpr[T]] BlockStmt[{ }] }]]] "
     "BlockStmt[{ }]]",
     {"';' is expected@24"}},
    {"return without comma", "return a b",
     "ReturnStmt[return ExprList[IdExpr[a] IdExpr[b]]]", {"',' is expected@20"}},
    {"call without comma", "f(a b)", "ExprStmt[AppExpr[IdExpr[f] ( ExprList[IdExpr[a] IdExpr[b]] )]]",
     {"',' is expected@15"}},
    {"return list", "return a, b", "ReturnStmt[return ExprList[IdExpr[a] , IdExpr[b]]]", {}},
    {"bare return", "return", "ReturnStmt[return]", {}},
    {"send, dec, go, defer", "c <- 1; x--; go f(); defer g()",
     "SendStmt[IdExpr[c] <- IntLitExpr[1]] ; DecStmt[IdExpr[x] --] ; GoStmt[go AppExpr[IdExpr[f] ( ExprList[] )]] ; "
     "DeferStmt[defer AppExpr[IdExpr[g] ( ExprList[] )]]",
     {}},
    {"selector dot at end of line", "x.\n", "ExprStmt[SelExpr[IdExpr[x] .]]", {"'Id' is expected@15"}},
    {"selector on one line takes the token", "z.)",
     "ExprStmt[SelExpr[IdExpr[z] . )]]", {"'Id' is expected@13"}},
    {"error statement", ") x\ny++", "ErrStmt[) x] <;> IncStmt[IdExpr[y] ++]", {}},
    {"missing block", "if x", "IfStmt[if ExprStmt[IdExpr[x]]]", {"Expression is expected@16", "Block is expected@16"}},

    // Half-typed statements.
    {"nothing after :=", "x :=", "AssignStmt[ExprList[IdExpr[x]] :=]", {"Expression is expected@16"}},
    {"comma before =", "x, = 1", "AssignStmt[ExprList[IdExpr[x] ,] = ExprList[IntLitExpr[1]]]",
     {"Expression is expected@14"}},
    {"comma after the values", "x = 1,", "AssignStmt[ExprList[IdExpr[x]] = ExprList[IntLitExpr[1] ,]]",
     {"Expression is expected@18"}},
    {"range without operand", "for range {}", "ForStmt[for RangeClauseStmt[range] BlockStmt[{ }]]",
     {"Expression is expected@21"}},
    {"range clause without operand", "for k := range {}",
     "ForStmt[for RangeClauseStmt[ExprList[IdExpr[k]] := range] BlockStmt[{ }]]", {"Expression is expected@26"}},
    {"return with trailing comma", "return 1,", "ReturnStmt[return ExprList[IntLitExpr[1] ,]]",
     {"Expression is expected@21"}},
    {"case list with trailing comma", "switch { case 1,: }",
     "SwitchStmt[switch BlockStmt[{ SwitchCaseStmt[case ExprList[IntLitExpr[1] ,] :] }]]",
     {"Expression is expected@27"}},
    {"default outside switch", "default:", "DefaultCaseStmt[default :]", {"'default' is not expected@11"}},
    {"statement before the first case", "switch { x++; case 1: }",
     "SwitchStmt[switch BlockStmt[{ IncStmt[IdExpr[x] ++] ; SwitchCaseStmt[case ExprList[IntLitExpr[1]] :] }]]",
     {"'case' is expected@20"}},
    {"select body without case", "select { ; }", "SelectStmt[select BlockStmt[{ EmptyStmt[] ; }]]",
     {"'case' is expected@20"}},
    {"label before a case", "switch { case 1: L: case 2: }",
     "SwitchStmt[switch BlockStmt[{ SwitchCaseStmt[case ExprList[IntLitExpr[1]] :] LabelStmt[L :] "
     "SwitchCaseStmt[case ExprList[IntLitExpr[2]] :] }]]",
     {"Statement is expected@31"}},
};

// Expressions, as "var x = " + text.
const Case kExprCases[] = {
    {"precedence", "a + b * c", "PlusExpr[IdExpr[a] + MultExpr[IdExpr[b] * IdExpr[c]]]", {}},
    {"logic precedence", "a || b && c == d",
     "LogicOrExpr[IdExpr[a] || LogicAndExpr[IdExpr[b] && EqExpr[IdExpr[c] == IdExpr[d]]]]", {}},
    {"left associative", "a - b - c", "MinusExpr[MinusExpr[IdExpr[a] - IdExpr[b]] - IdExpr[c]]", {}},
    {"unary", "^a + -b * !c", "PlusExpr[UnaryBitCompExpr[^ IdExpr[a]] + MultExpr[UnaryMinusExpr[- IdExpr[b]] * "
                              "UnaryNotExpr[! IdExpr[c]]]]", {}},
    {"star binds postfix", "*p.x", "StarExpr[* SelExpr[IdExpr[p] . x]]", {}},
    {"variadic call", "f(a, b...)", "AppExpr[IdExpr[f] ( ExprList[IdExpr[a] , IdExpr[b] ...] )]", {}},
    {"index", "a[i]", "IdxExpr[IdExpr[a] [ExprList[IdExpr[i]] ]]", {}},
    {"type arguments", "m[int, string]", "IdxExpr[IdExpr[m] [ExprList[IdExpr[int] , IdExpr[string]] ]]", {}},
    {"full slice", "s[a:b:c]", "SliceExpr[IdExpr[s] [IdExpr[a] : IdExpr[b] : IdExpr[c] ]]", {}},
    {"empty slice", "s[:]", "SliceExpr[IdExpr[s] [: ]]", {}},
    {"receive", "<-ch", "RecvExpr[<- IdExpr[ch]]", {}},
    {"receive-only channel conversion", "<-chan int(nil)",
     "RecvExpr[<- AppExpr[ChanType[chan IdExpr[int]] ( ExprList[IdExpr[nil]] )]]", {}},
    {"type assertion", "x.(T)", "TyAssertExpr[IdExpr[x] . ( IdExpr[T] )]", {}},
    {"composite literal", "T{a: 1, 2}",
     "CompLitExpr[IdExpr[T] CompLitValueExpr[{ KeyedElement[IdExpr[a] : IntLitExpr[1]] , KeyedElement[IntLitExpr[2]] "
     "}]]",
     {}},
    {"composite literal missing comma", "T{1 2}",
     "CompLitExpr[IdExpr[T] CompLitValueExpr[{ KeyedElement[IntLitExpr[1]] KeyedElement[IntLitExpr[2]] }]]",
     {"',' is expected@12"}},
    {"map literal with elided values", "map[K][]int{k: {1}}",
     "CompLitExpr[MapType[map [IdExpr[K] ] SliceType[[] IdExpr[int]]] CompLitValueExpr[{ KeyedElement[IdExpr[k] : "
     "CompLitValueExpr[{ KeyedElement[IntLitExpr[1]] }]] }]]",
     {}},
    {"function literal", "func(x int) bool { return x }",
     "FnLitExpr[func FuncSign[ParamList[( ParamSpec[IdList[x] IdExpr[int]] )] IdExpr[bool]] BlockStmt[{ "
     "ReturnStmt[return ExprList[IdExpr[x]]] }]]",
     {}},
    {"literals", "1 + 1.5 + 2i + 'a' + `s` + \"t\"",
     "PlusExpr[PlusExpr[PlusExpr[PlusExpr[PlusExpr[IntLitExpr[1] + FloatLitExpr[1.5]] + ImLitExpr[2i]] + "
     "RuneLitExpr['a']] + StrLitExpr[`s`]] + StrLitExpr[\"t\"]]",
     {}},
    {"missing operand", "a +", "PlusExpr[IdExpr[a] +]", {"Expression is expected@11"}},

    // Half-typed expressions.
    {"3-index slice without its second index", "s[1::3]", "SliceExpr[IdExpr[s] [IntLitExpr[1] : : IntLitExpr[3] ]]",
     {"Expression is expected@12"}},
    {"3-index slice without its third index", "s[::]", "SliceExpr[IdExpr[s] [: : ]]",
     {"Expression is expected@11", "Expression is expected@12"}},
};

// Rows show a file without its package clause: the clause is put in front of every text
// that holds a declaration and expects no clause of its own, and the expected error offsets
// are shifted past it.
constexpr std::string_view kPackage = "package p;";

Errs shifted(const Errs& errs, std::size_t by) {
  Errs out;
  for (const auto& e : errs) {
    const auto at = e.rfind('@');
    out.push_back(e.substr(0, at + 1) + std::to_string(std::stoul(e.substr(at + 1)) + by));
  }
  return out;
}

void run(const Case& c, const std::string& prefix, const std::string& suffix, const std::string& wrap_open,
         const std::string& wrap_close, bool may_add_package = true) {
  std::string want = wrap_open + c.shape + wrap_close;
  const bool add_package = may_add_package && !want.empty() && !want.starts_with("PackDecl");
  const std::string text = (add_package ? std::string(kPackage) : "") + prefix + c.text + suffix;
  auto p = parse(text);
  EXPECT_EQ(*p.tree.full_text(), text) << c.name;
  if (add_package) want = "PackDecl[package p] ; " + want;
  EXPECT_EQ(p.shape, want) << c.name;
  EXPECT_EQ(p.errors, add_package ? shifted(c.errors, kPackage.size()) : c.errors) << c.name;
}

TEST(GoParser, File) {
  for (const auto& c : kFileCases) run(c, "", "", "", "");
}

// Files as they stand: the package clause and the order of imports.
const Case kHeaderCases[] = {
    {"no package clause", "func f() {}", "FnDecl[func f FuncSign[ParamList[( )]] BlockStmt[{ }]]",
     {"'package' is expected@0"}},
    {"no package clause after a comment", "// c\nvar x int", "VarDecl[var VarSpec[IdList[x] IdExpr[int]]]",
     {"'package' is expected@5"}},
    {"second package clause", "package p\npackage q", "PackDecl[package p] <;> PackDecl[package q]",
     {"'package' is not expected@10"}},
    {"import after a declaration", "package p\nvar x int\nimport \"y\"",
     "PackDecl[package p] <;> VarDecl[var VarSpec[IdList[x] IdExpr[int]]] <;> ImportDecl[import ImportSpec[\"y\"]]",
     {"'import' is not expected@20"}},
    {"imports before declarations", "package p\nimport \"x\"\nimport \"y\"\nvar z int",
     "PackDecl[package p] <;> ImportDecl[import ImportSpec[\"x\"]] <;> ImportDecl[import ImportSpec[\"y\"]] <;> "
     "VarDecl[var VarSpec[IdList[z] IdExpr[int]]]",
     {}},
};

TEST(GoParser, PackageClauseAndImports) {
  for (const auto& c : kHeaderCases) run(c, "", "", "", "", false);
}

TEST(GoParser, Statements) {
  for (const auto& c : kStmtCases)
    run(c, "func f() { ", " }", "FnDecl[func f FuncSign[ParamList[( )]] BlockStmt[{ ", " }]]");
}

TEST(GoParser, Expressions) {
  for (const auto& c : kExprCases) run(c, "var x = ", "", "VarDecl[var VarSpec[IdList[x] = ExprList[", "]]]");
}

TEST(GoParser, TriviaPlacement) {
  // Comments before a declaration are root children; comments inside belong to the innermost open node.
  auto p = parse("// doc\nfunc f() {\n\t// inner\n\tx()\n} // after\n");
  const auto& t = p.tree;
  const auto root = t.root();
  auto first = t.first_child(root);
  EXPECT_TRUE(t.kind(first).is_token_of(raw(GoTokenKind::LineComment)));
  auto last = t.last_child(root);
  EXPECT_TRUE(t.kind(last).is_token_of(raw(GoTokenKind::Ws)));
  EXPECT_TRUE(t.kind(t.prev_sibling(last)).is_token_of(raw(GoTokenKind::Semicolon)));
  EXPECT_EQ(t.token_text(t.prev_sibling(t.prev_sibling(last))), "// after");
}

TEST(GoParser, DeepNestingDegrades) {
  const int n = 100000;
  const std::string pkg(kPackage);
  const std::string cases[] = {
      pkg + "var x = " + std::string(n, '(') + "1" + std::string(n, ')'),
      pkg + "func f() " + std::string(n, '{') + std::string(n, '}'),
      pkg + "var x = " + std::string(n, '!') + "a",
      pkg + "var x " + std::string(n, '*') + "int",
      pkg + "var x = T" + std::string(n, '{') + std::string(n, '}'),
  };
  for (const auto& text : cases) {
    auto p = parse(text);
    EXPECT_EQ(*p.tree.full_text(), text);
    ASSERT_FALSE(p.errors.empty());
    EXPECT_EQ(p.errors.front().substr(0, 22), "Expression is expected");
  }
}

TEST(GoBinding, CheckpointRestoresLexerAndEvents) {
  auto b = make_go_builder(core::make_shared_str("// c\na /* x */ b\nc"));
  EXPECT_EQ(b.current_kind(), raw(GoTokenKind::Id));  // leading trivia recorded
  const auto events_at_a = b.events().size();
  auto c = b.checkpoint();
  b.advance();  // a, then the block comment is trivia
  b.advance();  // b
  EXPECT_EQ(b.current_kind(), raw(GoTokenKind::Semicolon));
  EXPECT_EQ(b.current_len(), 0u);
  b.restore(c);
  EXPECT_EQ(b.events().size(), events_at_a);
  EXPECT_EQ(b.current_text(), "a");
  b.advance();
  EXPECT_EQ(b.current_text(), "b");
  EXPECT_EQ(b.trivia_start(), 6u);  // the space after "a"
}

TEST(GoParser, ErrorMessages) {
  using core::SyntaxError;
  EXPECT_EQ(syntax_error_message({SyntaxError::TokenExpectedError, raw(GoTokenKind::Comma), 0}), "',' is expected");
  EXPECT_EQ(syntax_error_message({SyntaxError::UnexpectedTokenError, raw(GoTokenKind::Id), 0}), "'Id' is not expected");
  const char* texts[] = {"Expression is expected",
                         "Statement is expected",
                         "Type is expected",
                         "Block is expected",
                         "Function signature is expected",
                         "Closing quote is expected",
                         "'*/' is expected",
                         "Valid escape sequence is expected",
                         "Digit is expected",
                         "Digit is not valid here",
                         "'p' exponent is expected",
                         "Radix point or exponent is not valid here",
                         "One character is expected",
                         "Character is not allowed here",
                         "Expression is expected"};
  for (std::uint8_t code = 0; code < std::size(texts); ++code)
    EXPECT_EQ(syntax_error_message({SyntaxError::ParseError, code, 0}), texts[code]);
}

}  // namespace
}  // namespace qelvish::go_lang
