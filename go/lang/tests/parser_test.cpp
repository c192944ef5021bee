/*
 * Checks the Go parser by dumping trees in a compact text form and comparing them, along with the
 * error list, against what is expected. Most checks are tables of snippets: a shared runner wraps
 * a row in a function body or a variable declaration where needed, puts a package clause in front,
 * and moves the expected error offsets to match. The other tests use trees or the builder directly
 * and cover comment placement, very deep or long input, parse time, backtracking, skipped function
 * bodies and reuse of a thread's event buffer. The tables and stress inputs also require the
 * source text back exactly, even for broken code.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "go/lang/tests/parse_dump.hpp"

namespace qelvish::go_lang {
namespace {

using testing::parse;
using Errs = std::vector<std::string>;

// One table row. Its offsets count the fixed prefix that its table adds, but not the package
// clause that run may put in front. Statement rows therefore start at 11, the length of "func f()
// { ", expression rows at 8, the length of "var x = ", and top-level rows at 0.
struct Case {
  const char* name;
  const char* text;
  // Covers the row's own text; the nodes around it come from the caller of run. The dump puts one
  // space between items and none after an opening bracket, so the pieces have to join up with
  // exactly those spaces.
  const char* shape;  // compact form of the root's children
  // Compared as a list, so order counts as well as content: two errors at one offset must be
  // written in the order in which the parser reports them.
  Errs errors;        // "message@offset"
};

// Declarations and recovery at the top level.
const Case kFileCases[] = {
    {"empty", "", "", {}},
    {"only comments", "// a\n/* b */\n", "", {}},
    {"package at end of input", "package main", "PackDecl[package main]", {}},
    {"two decls on one line",
     "package a var x int",
     "PackDecl[package a] VarDecl[var VarSpec[IdList[x] IdExpr[int]]]",
     {"';' is expected@10"}},
    {"stray brace", "}", "ErrDecl[}]", {"'}' is not expected@0"}},
    {"junk line",
     "a b c\nvar x int",
     "ErrDecl[a b c] <;> VarDecl[var VarSpec[IdList[x] IdExpr[int]]]",
     {"'Id' is not expected@0"}},
    {"import name only", "import x", "ImportDecl[import ImportSpec[x]]", {}},
    // A body whose closing brace is missing ends where the next declaration starts: at a named
    // function, or at a declaration keyword at the start of a line; the brace is reported once.
    {"missing brace before a function",
     "func f() {\n\tif x {\n\t}\n\nfunc g() {}\n",
     "FnDecl[func f FuncSign[ParamList[( )]] BlockStmt[{ IfStmt[if ExprStmt[IdExpr[x]] BlockStmt[{ "
     "}]] <;>]] FnDecl[func g FuncSign[ParamList[( )]] BlockStmt[{ }]] <;>",
     {"'}' is expected@23"}},
    {"missing brace before a method",
     "func f() {\n\tx()\n\nfunc (r T) g() {}\n",
     "FnDecl[func f FuncSign[ParamList[( )]] BlockStmt[{ ExprStmt[AppExpr[IdExpr[x] ( ExprList[] "
     ")]] "
     "<;>]] FnDecl[func MethodReceiver[( ParamSpec[IdList[r] IdExpr[T]] )] g "
     "FuncSign[ParamList[( )]] BlockStmt[{ }]] <;>",
     {"'}' is expected@17"}},
    {"missing brace before a constant",
     "func f() {\n\tx()\n\nconst c = 1\n",
     "FnDecl[func f FuncSign[ParamList[( )]] BlockStmt[{ ExprStmt[AppExpr[IdExpr[x] ( ExprList[] "
     ")]] "
     "<;>]] VarDecl[const VarSpec[IdList[c] = ExprList[IntLitExpr[1]]]] <;>",
     {"'}' is expected@17"}},
    {"missing brace in a nested block",
     "func f() {\n\tif x {\n\ty()\n}\n\ntype T int\n",
     "FnDecl[func f FuncSign[ParamList[( )]] BlockStmt[{ IfStmt[if ExprStmt[IdExpr[x]] BlockStmt[{ "
     "ExprStmt[AppExpr[IdExpr[y] ( ExprList[] )]] <;> }]] <;>]] TyDecl[type TyDefSpec[T "
     "IdExpr[int]]] <;>",
     {"'}' is expected@27"}},
    // Every block left open ends at the first declaration after it, however deep the nesting
    // (and without parsing the declarations after it once per level).
    {"missing braces of nested blocks before a constant",
     "func f() {\n\tif x {\n\t\tif y {\n\t\t\tz()\n\nconst c = 1\nvar v = c\n",
     "FnDecl[func f FuncSign[ParamList[( )]] BlockStmt[{ IfStmt[if ExprStmt[IdExpr[x]] BlockStmt[{ "
     "IfStmt[if ExprStmt[IdExpr[y]] BlockStmt[{ ExprStmt[AppExpr[IdExpr[z] ( ExprList[] )]] "
     "<;>]]]]]] VarDecl[const VarSpec[IdList[c] = ExprList[IntLitExpr[1]]]] <;> VarDecl[var "
     "VarSpec[IdList[v] = ExprList[IdExpr[c]]]] <;>",
     {"'}' is expected@36", "';' is expected@36", "';' is expected@36"}},
    {"called function literal is a statement",
     "func f() {\n\tfunc(a int) bool { return a > 0 }(1)\n}\n",
     "FnDecl[func f FuncSign[ParamList[( )]] BlockStmt[{ ExprStmt[AppExpr[FnLitExpr[func "
     "FuncSign[ParamList[( ParamSpec[IdList[a] IdExpr[int]] )] IdExpr[bool]] BlockStmt[{ "
     "ReturnStmt[return ExprList[GtExpr[IdExpr[a] > IntLitExpr[0]]]] }]] ( "
     "ExprList[IntLitExpr[1]] )]] <;> }]] <;>",
     {}},
    {"unindented declarations inside a closed body",
     "func f() {\nconst c = 1\nvar v = c\n_ = v\n}\n",
     "FnDecl[func f FuncSign[ParamList[( )]] BlockStmt[{ VarDecl[const VarSpec[IdList[c] = "
     "ExprList[IntLitExpr[1]]]] <;> VarDecl[var VarSpec[IdList[v] = ExprList[IdExpr[c]]]] <;> "
     "AssignStmt[ExprList[IdExpr[_]] = ExprList[IdExpr[v]]] <;> }]] <;>",
     {}},
    {"import group",
     "import (\n\"a\"\nb \"c\"\n)",
     "ImportDecl[import ( ImportSpec[\"a\"] <;> ImportSpec[b \"c\"] <;> )]",
     {}},
    {"var with :=",
     "var x := 1",
     "VarDecl[var VarSpec[IdList[x] := ExprList[IntLitExpr[1]]]]",
     {"'=' is expected@6"}},
    {"receivers",
     "func (r T) m() {}\nfunc (T[A]) m()",
     "FnDecl[func MethodReceiver[( ParamSpec[IdList[r] IdExpr[T]] )] m FuncSign[ParamList[( )]] "
     "BlockStmt[{ }]] <;> "
     "FnDecl[func MethodReceiver[( ParamSpec[IdxExpr[IdExpr[T] [ExprList[IdExpr[A]] ]]] )] m "
     "FuncSign[ParamList[( )]]]",
     {}},
    {"receivers of slice and array types",
     "func (r []T) m()\nfunc (r [2]T) n()",
     "FnDecl[func MethodReceiver[( ParamSpec[IdList[r] SliceType[[] IdExpr[T]]] )] m "
     "FuncSign[ParamList[( )]]] <;> "
     "FnDecl[func MethodReceiver[( ParamSpec[IdList[r] ArrayType[[IntLitExpr[2] ] IdExpr[T]]] )] n "
     "FuncSign[ParamList[( )]]]",
     {}},
    {"fn type params: pointer constraint",
     "func F[T *int]()",
     "FnDecl[func F [TyParamList[TyParamDecl[T TyElem[StarExpr[* IdExpr[int]]]]] ] "
     "FuncSign[ParamList[( )]]]",
     {}},
    {"fn type params: pointer union",
     "func G[P *C | D]()",
     "FnDecl[func G [TyParamList[TyParamDecl[P TyElem[StarExpr[* IdExpr[C]] | IdExpr[D]]]] ] "
     "FuncSign[ParamList[( )]]]",
     {}},
    {"type spec: array length heuristic",
     "type A[P *C] struct{}",
     "TyDecl[type TyDefSpec[A ArrayType[[MultExpr[IdExpr[P] * IdExpr[C]] ] StructType[struct { "
     "}]]]]",
     {}},
    {"type spec: array by name",
     "type B [N]int",
     "TyDecl[type TyDefSpec[B ArrayType[[IdExpr[N] ] IdExpr[int]]]]",
     {}},
    {"type spec: params",
     "type D[K comparable, V any] map[K]V",
     "TyDecl[type TyDefSpec[D [TyParamList[TyParamDecl[K TyElem[IdExpr[comparable]]] , "
     "TyParamDecl[V "
     "TyElem[IdExpr[any]]]] ] MapType[map [IdExpr[K] ] IdExpr[V]]]]",
     {}},
    {"type spec: shared constraint",
     "type E[A, B any] int",
     "TyDecl[type TyDefSpec[E [TyParamList[TyParamDecl[A] , TyParamDecl[B TyElem[IdExpr[any]]]] ] "
     "IdExpr[int]]]",
     {}},
    {"alias", "type A = b.C", "TyDecl[type TyAliasSpec[A = SelExpr[IdExpr[b] . C]]]", {}},
    {"params",
     "func f(a, b int, c ...string)",
     "FnDecl[func f FuncSign[ParamList[( ParamSpec[IdList[a , b] IdExpr[int]] , "
     "ParamSpec[IdList[c] SliceType[... "
     "IdExpr[string]]] )]]]",
     {}},
    {"unnamed params",
     "func g(int, string) (x int)",
     "FnDecl[func g FuncSign[ParamList[( ParamSpec[IdExpr[int]] , ParamSpec[IdExpr[string]] )] "
     "ParamList[( "
     "ParamSpec[IdList[x] IdExpr[int]] )]]]",
     {}},
    {"name and slice param",
     "func h(a []int)",
     "FnDecl[func h FuncSign[ParamList[( ParamSpec[IdList[a] SliceType[[] IdExpr[int]]] )]]]",
     {}},
    {"array, ellipsis array, slice",
     "var a [3]int; var b [...]int; var c []int",
     "VarDecl[var VarSpec[IdList[a] ArrayType[[IntLitExpr[3] ] IdExpr[int]]]] ; VarDecl[var "
     "VarSpec[IdList[b] "
     "ArrayType[[... ] IdExpr[int]]]] ; VarDecl[var VarSpec[IdList[c] SliceType[[] IdExpr[int]]]]",
     {}},
    {"struct fields",
     "type S struct {\nA\nb int\nC \"t\"\n*D\np.E\nF[int]\n}",
     "TyDecl[type TyDefSpec[S StructType[struct { FieldSpec[IdExpr[A]] <;> FieldSpec[IdList[b] "
     "IdExpr[int]] <;> "
     "FieldSpec[IdExpr[C] FieldTag[\"t\"]] <;> FieldSpec[StarExpr[* IdExpr[D]]] <;> "
     "FieldSpec[SelExpr[IdExpr[p] . E]] "
     "<;> FieldSpec[IdxExpr[IdExpr[F] [ExprList[IdExpr[int]] ]]] <;> }]]]",
     {}},
    {"named array field",
     "type S struct{ a [N]T }",
     "TyDecl[type TyDefSpec[S StructType[struct { FieldSpec[IdList[a] ArrayType[[IdExpr[N] ] "
     "IdExpr[T]]] }]]]",
     {}},
    {"interface elements",
     "type I interface {\nM()\nio.Reader\n~int | string\n}",
     "TyDecl[type TyDefSpec[I IntfcType[interface { MethodElem[M FuncSign[ParamList[( )]]] <;> "
     "TyElem[SelExpr[IdExpr[io] . Reader]] <;> TyElem[UnaryBitCompExpr[~ IdExpr[int]] | "
     "IdExpr[string]] <;> }]]]",
     {}},
    {"interface junk",
     "type I interface { 1 2\nM() }",
     "TyDecl[type TyDefSpec[I IntfcType[interface { ErrElem[1 2] <;> MethodElem[M "
     "FuncSign[ParamList[( )]]] }]]]",
     {}},

    // Half-typed declarations.
    {"type alone", "type", "TyDecl[type]", {"'Id' is expected@4"}},
    {"import alone", "import", "ImportDecl[import]", {"'StringLit' is expected@6"}},
    {"var alone", "var", "VarDecl[var]", {"'Id' is expected@3"}},
    {"const alone", "const", "VarDecl[const]", {"'Id' is expected@5"}},
    {"var without type or value",
     "var x",
     "VarDecl[var VarSpec[IdList[x]]]",
     {"Type is expected@5"}},
    {"const without value",
     "const x int",
     "VarDecl[const VarSpec[IdList[x] IdExpr[int]]]",
     {"'=' is expected@11"}},
    {"const group repeats values, not with a type",
     "const (a = 1; b; c int)",
     "VarDecl[const ( VarSpec[IdList[a] = ExprList[IntLitExpr[1]]] ; VarSpec[IdList[b]] ; "
     "VarSpec[IdList[c] "
     "IdExpr[int]] )]",
     {"'=' is expected@22"}},
    {"var without value",
     "var x =",
     "VarDecl[var VarSpec[IdList[x] = ExprList[]]]",
     {"Expression is expected@7"}},
    {"var value after comma",
     "var x = 1,",
     "VarDecl[var VarSpec[IdList[x] = ExprList[IntLitExpr[1] ,]]]",
     {"Expression is expected@10"}},
    {"var values without comma",
     "var a, b = 1 2",
     "VarDecl[var VarSpec[IdList[a , b] = ExprList[IntLitExpr[1] IntLitExpr[2]]]]",
     {"',' is expected@13"}},
    {"params without comma",
     "func f(a int b string)",
     "FnDecl[func f FuncSign[ParamList[( ParamSpec[IdList[a] IdExpr[int]] ParamSpec[IdList[b] "
     "IdExpr[string]] )]]]",
     {"',' is expected@13"}},
    {"named and unnamed params",
     "func f(a int, string)",
     "FnDecl[func f FuncSign[ParamList[( ParamSpec[IdList[a] IdExpr[int]] , "
     "ParamSpec[IdList[string]] )]]]",
     {"Type is expected@20"}},
    {"type param without constraint",
     "func f[T]()",
     "FnDecl[func f [TyParamList[TyParamDecl[T]] ] FuncSign[ParamList[( )]]]",
     {"Type is expected@8"}},
    {"last type param group without constraint",
     "func f[A, B any, C]()",
     "FnDecl[func f [TyParamList[TyParamDecl[A] , TyParamDecl[B TyElem[IdExpr[any]]] , "
     "TyParamDecl[C]] ] "
     "FuncSign[ParamList[( )]]]",
     {"Type is expected@18"}},
    {"empty type parameter list",
     "func f[]()",
     "FnDecl[func f [] FuncSign[ParamList[( )]]]",
     {"'Id' is expected@7"}},
    {"type params without constraint",
     "type A[T, U] int",
     "TyDecl[type TyDefSpec[A [TyParamList[TyParamDecl[T] , TyParamDecl[U]] ] IdExpr[int]]]",
     {"Type is expected@11"}},
    {"map without key",
     "var m map int",
     "VarDecl[var VarSpec[IdList[m] MapType[map IdExpr[int]]]]",
     {"'[' is expected@10"}},
    {"stray character reported once",
     "var a = 1 # 2",
     "VarDecl[var VarSpec[IdList[a] = ExprList[IntLitExpr[1]]]] ErrDecl[# 2]",
     {"';' is expected@10", "'Error' is not expected@10"}},
    {"lexical errors among the parser's",
     "var a = \"\\q\" +",
     "VarDecl[var VarSpec[IdList[a] = ExprList[PlusExpr[StrLitExpr[\"\\q\"] +]]]]",
     {"Valid escape sequence is expected@10", "Expression is expected@14"}},
    // Valid Go that must not be rejected or misread.
    {"receiver with a trailing comma",
     "func (t T,) m()",
     "FnDecl[func MethodReceiver[( ParamSpec[IdList[t] IdExpr[T]] , )] m FuncSign[ParamList[( )]]]",
     {}},
    {"receiver of a type with two arguments",
     "func (T[A, B]) m()",
     "FnDecl[func MethodReceiver[( ParamSpec[IdxExpr[IdExpr[T] [ExprList[IdExpr[A] , IdExpr[B]] "
     "]]] )] m "
     "FuncSign[ParamList[( )]]]",
     {}},
    {"byte-order mark before package", "\xEF\xBB\xBFpackage p", "PackDecl[package p]", {}},
    {"type params: pointer to struct",
     "type A[P *struct{}] struct{}",
     "TyDecl[type TyDefSpec[A [TyParamList[TyParamDecl[P TyElem[StarExpr[* StructType[struct { "
     "}]]]]] ] "
     "StructType[struct { }]]]",
     {}},
    {"type params: pointer or tilde union",
     "type B[P *int | ~string] int",
     "TyDecl[type TyDefSpec[B [TyParamList[TyParamDecl[P TyElem[StarExpr[* IdExpr[int]] | "
     "UnaryBitCompExpr[~ "
     "IdExpr[string]]]]] ] IdExpr[int]]]",
     {}},
    {"type params: slice constraint",
     "type G[P []E] int",
     "TyDecl[type TyDefSpec[G [TyParamList[TyParamDecl[P TyElem[SliceType[[] IdExpr[E]]]]] ] "
     "IdExpr[int]]]",
     {}},
    {"struct: instantiations embedded, array named",
     "type S struct{ T[A, B]; U[int] \"t\"; a [N]T }",
     "TyDecl[type TyDefSpec[S StructType[struct { FieldSpec[IdxExpr[IdExpr[T] [ExprList[IdExpr[A] "
     ", IdExpr[B]] ]]] ; "
     "FieldSpec[IdxExpr[IdExpr[U] [ExprList[IdExpr[int]] ]] FieldTag[\"t\"]] ; FieldSpec[IdList[a] "
     "ArrayType[[IdExpr[N] ] IdExpr[T]]] }]]]",
     {}},
    {"params: names decided by a later parameter",
     "func f(a, b []int, c T[int])",
     "FnDecl[func f FuncSign[ParamList[( ParamSpec[IdList[a , b] SliceType[[] IdExpr[int]]] , "
     "ParamSpec[IdList[c] "
     "IdxExpr[IdExpr[T] [ExprList[IdExpr[int]] ]]] )]]]",
     {}},
    // Accepted by Go's parser, reported by its checker.
    {"receivers: none, several, parenthesized",
     "func () a()\nfunc (a b, c d) x()\nfunc ((T),) j()",
     "FnDecl[func MethodReceiver[( )] a FuncSign[ParamList[( )]]] <;> FnDecl[func MethodReceiver[( "
     "ParamSpec[IdList[a] IdExpr[b]] , ParamSpec[IdList[c] IdExpr[d]] )] x FuncSign[ParamList[( "
     ")]]] <;> FnDecl[func "
     "MethodReceiver[( ParamSpec[ParensExpr[( IdExpr[T] )]] , )] j FuncSign[ParamList[( )]]]",
     {}},
    {"struct: embedded types in any spelling",
     "type S struct{ (T); *(U); []int }",
     "TyDecl[type TyDefSpec[S StructType[struct { FieldSpec[ParensExpr[( IdExpr[T] )]] ; "
     "FieldSpec[StarExpr[* "
     "ParensExpr[( IdExpr[U] )]]] ; FieldSpec[SliceType[[] IdExpr[int]]] }]]]",
     {}},
    {"params: instantiated types only",
     "func f(T[int], U)",
     "FnDecl[func f FuncSign[ParamList[( ParamSpec[IdxExpr[IdExpr[T] [ExprList[IdExpr[int]] ]]] , "
     "ParamSpec[IdExpr[U]] )]]]",
     {}},
};

// Statements, inside "func f() {" ... "}".
const Case kStmtCases[] = {
    {"empty statement", ";", "EmptyStmt[] ;", {}},
    {"label then statement", "\nL:\nx++\n", "LabelStmt[L :] IncStmt[IdExpr[x] ++] <;>", {}},
    {"select case",
     "select { case x: }",
     "SelectStmt[select BlockStmt[{ SelectCaseStmt[case ExprStmt[IdExpr[x]] :] }]]",
     {}},
    {"switch case",
     "switch { case x, y: f() }",
     "SwitchStmt[switch BlockStmt[{ SwitchCaseStmt[case ExprList[IdExpr[x] , IdExpr[y]] :] "
     "ExprStmt[AppExpr[IdExpr[f] "
     "( ExprList[] )]] }]]",
     {}},
    {"case in plain block",
     "{ case x: }",
     "BlockStmt[{ SwitchCaseStmt[case ExprList[IdExpr[x]] :] }]",
     {"'case' is not expected@13"}},
    {"switch init without tag",
     "switch x := f(); {}",
     "SwitchStmt[switch AssignStmt[ExprList[IdExpr[x]] := ExprList[AppExpr[IdExpr[f] ( ExprList[] "
     ")]]] ; BlockStmt[{ "
     "}]]",
     {}},
    {"type switch",
     "switch v := x.(type) {}",
     "SwitchStmt[switch AssignStmt[ExprList[IdExpr[v]] := ExprList[TySwitchGuardExpr[IdExpr[x] . ( "
     "type )]]] "
     "BlockStmt[{ }]]",
     {}},
    {"for forms",
     "for {}; for x {}; for i := 0; i < n; i++ {}",
     "ForStmt[for BlockStmt[{ }]] ; ForStmt[for ExprStmt[IdExpr[x]] BlockStmt[{ }]] ; ForStmt[for "
     "AssignStmt[ExprList[IdExpr[i]] := ExprList[IntLitExpr[0]]] ; ExprStmt[LtExpr[IdExpr[i] < "
     "IdExpr[n]]] ; "
     "IncStmt[IdExpr[i] ++] BlockStmt[{ }]]",
     {}},
    {"range",
     "for k, v := range m {}; for range c {}",
     "ForStmt[for RangeClauseStmt[ExprList[IdExpr[k] , IdExpr[v]] := range IdExpr[m]] BlockStmt[{ "
     "}]] ; ForStmt[for "
     "RangeClauseStmt[range IdExpr[c]] BlockStmt[{ }]]",
     {}},
    {"if else chain",
     "if x := 1; x > 0 {} else if y {} else {}",
     "IfStmt[if AssignStmt[ExprList[IdExpr[x]] := ExprList[IntLitExpr[1]]] ; "
     "ExprStmt[GtExpr[IdExpr[x] > "
     "IntLitExpr[0]]] BlockStmt[{ }] else IfStmt[if ExprStmt[IdExpr[y]] BlockStmt[{ }] else "
     "BlockStmt[{ }]]]",
     {}},
    {"composite literal ends an if condition",
     "if x == T{} {}",
     "IfStmt[if ExprStmt[EqExpr[IdExpr[x] == IdExpr[T]]] BlockStmt[{ }]] BlockStmt[{ }]",
     {"';' is expected@23"}},
    {"slice literal in a range header",
     "for _, x := range []int{1} {}",
     "ForStmt[for RangeClauseStmt[ExprList[IdExpr[_] , IdExpr[x]] := range "
     "CompLitExpr[SliceType[[] IdExpr[int]] "
     "CompLitValueExpr[{ KeyedElement[IntLitExpr[1]] }]]] BlockStmt[{ }]]",
     {}},
    {"composite literal in parens in a header",
     "if x == (T{}) {}",
     "IfStmt[if ExprStmt[EqExpr[IdExpr[x] == ParensExpr[( CompLitExpr[IdExpr[T] CompLitValueExpr[{ "
     "}]] )]]] "
     "BlockStmt[{ }]]",
     {}},
    {"function literal body lifts the header restriction",
     "if func() { T{} } {}",
     "IfStmt[if ExprStmt[FnLitExpr[func FuncSign[ParamList[( )]] BlockStmt[{ "
     "ExprStmt[CompLitExpr[IdExpr[T] "
     "CompLitValueExpr[{ }]]] }]]] BlockStmt[{ }]]",
     {}},
    {"return without comma",
     "return a b",
     "ReturnStmt[return ExprList[IdExpr[a] IdExpr[b]]]",
     {"',' is expected@20"}},
    {"call without comma",
     "f(a b)",
     "ExprStmt[AppExpr[IdExpr[f] ( ExprList[IdExpr[a] IdExpr[b]] )]]",
     {"',' is expected@15"}},
    {"return list", "return a, b", "ReturnStmt[return ExprList[IdExpr[a] , IdExpr[b]]]", {}},
    {"bare return", "return", "ReturnStmt[return]", {}},
    {"send, dec, go, defer",
     "c <- 1; x--; go f(); defer g()",
     "SendStmt[IdExpr[c] <- IntLitExpr[1]] ; DecStmt[IdExpr[x] --] ; GoStmt[go AppExpr[IdExpr[f] ( "
     "ExprList[] )]] ; "
     "DeferStmt[defer AppExpr[IdExpr[g] ( ExprList[] )]]",
     {}},
    {"selector dot at end of line",
     "x.\n",
     "ExprStmt[SelExpr[IdExpr[x] .]]",
     {"'Id' is expected@15"}},
    {"selector on one line takes the token",
     "z.)",
     "ExprStmt[SelExpr[IdExpr[z] . )]]",
     {"'Id' is expected@13"}},
    {"error statement", ") x\ny++", "ErrStmt[) x] <;> IncStmt[IdExpr[y] ++]", {}},
    {"missing block",
     "if x",
     "IfStmt[if ExprStmt[IdExpr[x]]]",
     {"Expression is expected@16", "Block is expected@16"}},

    // Half-typed statements.
    {"nothing after :=",
     "x :=",
     "AssignStmt[ExprList[IdExpr[x]] :=]",
     {"Expression is expected@16"}},
    {"comma before =",
     "x, = 1",
     "AssignStmt[ExprList[IdExpr[x] ,] = ExprList[IntLitExpr[1]]]",
     {"Expression is expected@14"}},
    {"comma after the values",
     "x = 1,",
     "AssignStmt[ExprList[IdExpr[x]] = ExprList[IntLitExpr[1] ,]]",
     {"Expression is expected@18"}},
    {"range without operand",
     "for range {}",
     "ForStmt[for RangeClauseStmt[range] BlockStmt[{ }]]",
     {"Expression is expected@21"}},
    {"range clause without operand",
     "for k := range {}",
     "ForStmt[for RangeClauseStmt[ExprList[IdExpr[k]] := range] BlockStmt[{ }]]",
     {"Expression is expected@26"}},
    {"return with trailing comma",
     "return 1,",
     "ReturnStmt[return ExprList[IntLitExpr[1] ,]]",
     {"Expression is expected@21"}},
    {"case list with trailing comma",
     "switch { case 1,: }",
     "SwitchStmt[switch BlockStmt[{ SwitchCaseStmt[case ExprList[IntLitExpr[1] ,] :] }]]",
     {"Expression is expected@27"}},
    {"default outside switch",
     "default:",
     "DefaultCaseStmt[default :]",
     {"'default' is not expected@11"}},
    {"statement before the first case",
     "switch { x++; case 1: }",
     "SwitchStmt[switch BlockStmt[{ IncStmt[IdExpr[x] ++] ; SwitchCaseStmt[case "
     "ExprList[IntLitExpr[1]] :] }]]",
     {"'case' is expected@20"}},
    {"select body without case",
     "select { ; }",
     "SelectStmt[select BlockStmt[{ EmptyStmt[] ; }]]",
     {"'case' is expected@20"}},
    {"label before a case",
     "switch { case 1: L: case 2: }",
     "SwitchStmt[switch BlockStmt[{ SwitchCaseStmt[case ExprList[IntLitExpr[1]] :] LabelStmt[L :] "
     "SwitchCaseStmt[case ExprList[IntLitExpr[2]] :] }]]",
     {"Statement is expected@31"}},
    // Valid Go that must not be rejected or misread.
    {"composite literal in a function literal in an if header",
     "if ok := func() bool { x := T{1}; return x.a > 0 }(); ok {}",
     "IfStmt[if AssignStmt[ExprList[IdExpr[ok]] := ExprList[AppExpr[FnLitExpr[func "
     "FuncSign[ParamList[( )] "
     "IdExpr[bool]] BlockStmt[{ AssignStmt[ExprList[IdExpr[x]] := ExprList[CompLitExpr[IdExpr[T] "
     "CompLitValueExpr[{ "
     "KeyedElement[IntLitExpr[1]] }]]]] ; ReturnStmt[return ExprList[GtExpr[SelExpr[IdExpr[x] . a] "
     "> "
     "IntLitExpr[0]]]] }]] ( ExprList[] )]]] ; ExprStmt[IdExpr[ok]] BlockStmt[{ }]]",
     {}},
    {"composite literal in a function literal in switch and for headers",
     "switch func() T { return T{} }() {}; for range func() []T { return []T{{}} }() {}",
     "SwitchStmt[switch ExprStmt[AppExpr[FnLitExpr[func FuncSign[ParamList[( )] IdExpr[T]] "
     "BlockStmt[{ "
     "ReturnStmt[return ExprList[CompLitExpr[IdExpr[T] CompLitValueExpr[{ }]]]] }]] ( ExprList[] "
     ")]] BlockStmt[{ }]] ; "
     "ForStmt[for RangeClauseStmt[range AppExpr[FnLitExpr[func FuncSign[ParamList[( )] "
     "SliceType[[] IdExpr[T]]] "
     "BlockStmt[{ ReturnStmt[return ExprList[CompLitExpr[SliceType[[] IdExpr[T]] "
     "CompLitValueExpr[{ "
     "KeyedElement[CompLitValueExpr[{ }]] }]]]] }]] ( ExprList[] )]] BlockStmt[{ }]]",
     {}},
    {"empty init statement", "if ; b {}", "IfStmt[if ; ExprStmt[IdExpr[b]] BlockStmt[{ }]]", {}},
    {"send case in a plain block",
     "{ case c <- 1: }",
     "BlockStmt[{ SelectCaseStmt[case SendStmt[IdExpr[c] <- IntLitExpr[1]] :] }]",
     {"'case' is not expected@13"}},
};

// Expressions, as "var x = " + text.
const Case kExprCases[] = {
    {"precedence", "a + b * c", "PlusExpr[IdExpr[a] + MultExpr[IdExpr[b] * IdExpr[c]]]", {}},
    {"logic precedence",
     "a || b && c == d",
     "LogicOrExpr[IdExpr[a] || LogicAndExpr[IdExpr[b] && EqExpr[IdExpr[c] == IdExpr[d]]]]",
     {}},
    {"left associative",
     "a - b - c",
     "MinusExpr[MinusExpr[IdExpr[a] - IdExpr[b]] - IdExpr[c]]",
     {}},
    {"unary",
     "^a + -b * !c",
     "PlusExpr[UnaryBitCompExpr[^ IdExpr[a]] + MultExpr[UnaryMinusExpr[- IdExpr[b]] * "
     "UnaryNotExpr[! IdExpr[c]]]]",
     {}},
    {"star binds postfix", "*p.x", "StarExpr[* SelExpr[IdExpr[p] . x]]", {}},
    {"variadic call",
     "f(a, b...)",
     "AppExpr[IdExpr[f] ( ExprList[IdExpr[a] , IdExpr[b] ...] )]",
     {}},
    {"index", "a[i]", "IdxExpr[IdExpr[a] [ExprList[IdExpr[i]] ]]", {}},
    {"type arguments",
     "m[int, string]",
     "IdxExpr[IdExpr[m] [ExprList[IdExpr[int] , IdExpr[string]] ]]",
     {}},
    {"full slice", "s[a:b:c]", "SliceExpr[IdExpr[s] [IdExpr[a] : IdExpr[b] : IdExpr[c] ]]", {}},
    {"empty slice", "s[:]", "SliceExpr[IdExpr[s] [: ]]", {}},
    {"receive", "<-ch", "RecvExpr[<- IdExpr[ch]]", {}},
    {"receive-only channel conversion",
     "<-chan int(nil)",
     "RecvExpr[<- AppExpr[ChanType[chan IdExpr[int]] ( ExprList[IdExpr[nil]] )]]",
     {}},
    // With nothing applied to it, `<-chan T` is a channel type; nested arrows stay receive
    // arrows, as Go re-associates them.
    {"receive-only channel of receive-only channels",
     "(<-chan <-chan int)(nil)",
     "AppExpr[ParensExpr[( ChanType[<- chan ChanType[<- chan IdExpr[int]]] )] ( "
     "ExprList[IdExpr[nil]] )]",
     {}},
    {"receive-only channel of a parenthesised channel type",
     "(<-chan (<-chan int))(nil)",
     "AppExpr[ParensExpr[( ChanType[<- chan ParensExpr[( ChanType[<- chan IdExpr[int]] )]] )] ( "
     "ExprList[IdExpr[nil]] )]",
     {}},
    {"receive from a channel literal's conversion result",
     "<-chan <-chan int(nil)",
     "RecvExpr[<- AppExpr[ChanType[chan <- ChanType[chan IdExpr[int]]] ( ExprList[IdExpr[nil]] "
     ")]]",
     {}},
    {"type assertion", "x.(T)", "TyAssertExpr[IdExpr[x] . ( IdExpr[T] )]", {}},
    {"composite literal",
     "T{a: 1, 2}",
     "CompLitExpr[IdExpr[T] CompLitValueExpr[{ KeyedElement[IdExpr[a] : IntLitExpr[1]] , "
     "KeyedElement[IntLitExpr[2]] "
     "}]]",
     {}},
    {"composite literal missing comma",
     "T{1 2}",
     "CompLitExpr[IdExpr[T] CompLitValueExpr[{ KeyedElement[IntLitExpr[1]] "
     "KeyedElement[IntLitExpr[2]] }]]",
     {"',' is expected@12"}},
    {"map literal with elided values",
     "map[K][]int{k: {1}}",
     "CompLitExpr[MapType[map [IdExpr[K] ] SliceType[[] IdExpr[int]]] CompLitValueExpr[{ "
     "KeyedElement[IdExpr[k] : "
     "CompLitValueExpr[{ KeyedElement[IntLitExpr[1]] }]] }]]",
     {}},
    {"function literal",
     "func(x int) bool { return x }",
     "FnLitExpr[func FuncSign[ParamList[( ParamSpec[IdList[x] IdExpr[int]] )] IdExpr[bool]] "
     "BlockStmt[{ "
     "ReturnStmt[return ExprList[IdExpr[x]]] }]]",
     {}},
    {"literals",
     "1 + 1.5 + 2i + 'a' + `s` + \"t\"",
     "PlusExpr[PlusExpr[PlusExpr[PlusExpr[PlusExpr[IntLitExpr[1] + FloatLitExpr[1.5]] + "
     "ImLitExpr[2i]] + "
     "RuneLitExpr['a']] + StrLitExpr[`s`]] + StrLitExpr[\"t\"]]",
     {}},
    {"missing operand", "a +", "PlusExpr[IdExpr[a] +]", {"Expression is expected@11"}},

    // Half-typed expressions.
    {"3-index slice without its second index",
     "s[1::3]",
     "SliceExpr[IdExpr[s] [IntLitExpr[1] : : IntLitExpr[3] ]]",
     {"Expression is expected@12"}},
    {"3-index slice without its third index",
     "s[::]",
     "SliceExpr[IdExpr[s] [: : ]]",
     {"Expression is expected@11", "Expression is expected@12"}},
    // Valid Go that must not be rejected or misread.
    {"receive of a receive", "<-<-c", "RecvExpr[<- RecvExpr[<- IdExpr[c]]]", {}},
    {"tilde outside a constraint", "~0", "UnaryBitCompExpr[~ IntLitExpr[0]]", {}},
    {"imaginary literals with leading zeros",
     "0789i + 00089i + 0123i",
     "PlusExpr[PlusExpr[ImLitExpr[0789i] + ImLitExpr[00089i]] + ImLitExpr[0123i]]",
     {}},
};

// Rows show a file without its package clause: the clause is put in front of every text
// that holds a declaration and expects no clause of its own, and the expected error offsets
// are shifted past it.
constexpr std::string_view kPackage = "package p;";

// Moves the offset at the end of each "message@offset" by the given amount and leaves the message
// alone: with by = 10, "'=' is expected@6" becomes "'=' is expected@16". An empty list stays
// empty.
Errs shifted(const Errs& errs, std::size_t by) {
  Errs out;
  for (const auto& e : errs) {
    // The offset follows the last '@', so searching from the end stays right even if a message
    // contains that character itself.
    const auto at = e.rfind('@');
    // Each string must end in '@' and digits, since std::stoul throws when it finds no number.
    // Cutting at at + 1 keeps the '@' in the first part.
    out.push_back(e.substr(0, at + 1) + std::to_string(std::stoul(e.substr(at + 1)) + by));
  }
  return out;
}

// Parses one row inside its surroundings and checks text, shape and errors. prefix and suffix go
// around the source, wrap_open and wrap_close around the shape, so the two pairs must describe the
// same code. The prefix is already counted in the row's offsets; the package clause is not and
// gets corrected here. Header rows pass false for may_add_package, as the clause itself is what
// they test.
void run(const Case& c, const std::string& prefix, const std::string& suffix,
         const std::string& wrap_open, const std::string& wrap_close, bool may_add_package = true) {
  // The pieces are joined without a separator. For statements the opening ends in "{ " and the
  // closing starts with " }", so a row with an empty shape would yield two spaces where the dump
  // has one.
  std::string want = wrap_open + c.shape + wrap_close;
  // An empty expected tree (an empty file, or comments alone) gets no clause, and neither does a
  // row that starts with its own. Wrapped rows are not empty at this point, so statements and
  // expressions do get it. The byte-order mark row depends on this too: with a clause in front,
  // the mark would no longer open the text.
  const bool add_package = may_add_package && !want.empty() && !want.starts_with("PackDecl");
  const std::string text = (add_package ? std::string(kPackage) : "") + prefix + c.text + suffix;
  auto p = parse(text);
  // Error recovery may not lose characters, so this applies to broken rows as well. ErrDecl and
  // ErrStmt in the shapes show where tokens that fit nowhere are kept.
  EXPECT_EQ(*p.tree.full_text(), text) << c.name;
  // The clause ends in a written semicolon, which the dump shows as ";". A line break would have
  // given "<;>", the mark for an automatic semicolon with no text.
  if (add_package) want = "PackDecl[package p] ; " + want;
  EXPECT_EQ(p.shape, want) << c.name;
  // For "stray brace" the row says offset 0. With the 10 characters of the clause in front the
  // parser reports 10, which is what shifted makes of it.
  EXPECT_EQ(p.errors, add_package ? shifted(c.errors, kPackage.size()) : c.errors) << c.name;
}

TEST(GoParser, File) {
  // Nothing is wrapped here, so offsets count from the snippet's first character. In "missing
  // brace before a function" the error at 23 is the start of "func g": 11 characters for the first
  // line, 8 for the if, 3 for its closing brace and 1 for the blank line. The parser itself sees
  // it at 33, behind the clause.
  for (const auto& c : kFileCases) run(c, "", "", "", "");
}

// Files as they stand: the package clause and the order of imports.
const Case kHeaderCases[] = {
    {"no package clause",
     "func f() {}",
     "FnDecl[func f FuncSign[ParamList[( )]] BlockStmt[{ }]]",
     {"'package' is expected@0"}},
    {"no package clause after a comment",
     "// c\nvar x int",
     "VarDecl[var VarSpec[IdList[x] IdExpr[int]]]",
     {"'package' is expected@5"}},
    {"second package clause",
     "package p\npackage q",
     "PackDecl[package p] <;> PackDecl[package q]",
     {"'package' is not expected@10"}},
    {"import after a declaration",
     "package p\nvar x int\nimport \"y\"",
     "PackDecl[package p] <;> VarDecl[var VarSpec[IdList[x] IdExpr[int]]] <;> ImportDecl[import "
     "ImportSpec[\"y\"]]",
     {"'import' is not expected@20"}},
    {"imports before declarations",
     "package p\nimport \"x\"\nimport \"y\"\nvar z int",
     "PackDecl[package p] <;> ImportDecl[import ImportSpec[\"x\"]] <;> ImportDecl[import "
     "ImportSpec[\"y\"]] <;> "
     "VarDecl[var VarSpec[IdList[z] IdExpr[int]]]",
     {}},
};

TEST(GoParser, PackageClauseAndImports) {
  // The false keeps run from adding a clause, which would hide a missing one. Offsets are those
  // the parser reports: "import after a declaration" gives 20, as the two lines before the import
  // take 10 characters each.
  for (const auto& c : kHeaderCases) run(c, "", "", "", "", false);
}

// Each row sits inside a closed function body, and the closing part of the shape expects that
// body's brace in its place. Recovery from a broken statement must therefore stop before the brace
// and not swallow it.
TEST(GoParser, Statements) {
  // The prefix is 11 characters long: in "{ case x: }" the case is 2 further on, so its error says
  // 13. What is missing at the end of a row is reported at the brace of the suffix: "if x" ends at
  // 15, a space follows, and both of its errors say 16.
  for (const auto& c : kStmtCases)
    run(c, "func f() { ", " }", "FnDecl[func f FuncSign[ParamList[( )]] BlockStmt[{ ", " }]]");
}

TEST(GoParser, Expressions) {
  // The opening part ends in "[", after which the dump puts no space, and "]]]" closes ExprList,
  // VarSpec and VarDecl. With no suffix, an operand missing at the end is reported at the end of
  // the text: "a +" gives 8 + 3 = 11.
  for (const auto& c : kExprCases)
    run(c, "var x = ", "", "VarDecl[var VarSpec[IdList[x] = ExprList[", "]]]");
}

TEST(GoParser, TriviaPlacement) {
  // Comments before a declaration are root children; comments inside belong to the innermost open
  // node.
  auto p = parse("// doc\nfunc f() {\n\t// inner\n\tx()\n} // after\n");
  const auto& t = p.tree;
  const auto root = t.root();
  auto first = t.first_child(root);
  EXPECT_TRUE(t.kind(first).is_token_of(raw(GoTokenKind::LineComment)));
  // From here the end of the root is read backwards: the final line break, the automatic
  // semicolon, then "// after". The semicolon that ends the declaration is placed at the line
  // break, so a comment on the line of the closing brace comes before it.
  auto last = t.last_child(root);
  EXPECT_TRUE(t.kind(last).is_token_of(raw(GoTokenKind::Ws)));
  EXPECT_TRUE(t.kind(t.prev_sibling(last)).is_token_of(raw(GoTokenKind::Semicolon)));
  EXPECT_EQ(t.token_text(t.prev_sibling(t.prev_sibling(last))), "// after");
}

TEST(GoParser, DeepNestingDegrades) {
  // Deep enough that a parser recursing once per level could run out of stack. The inputs nest
  // parentheses, blocks, unary operators, pointer types and literal braces, so a depth limit that
  // is missing for one kind of nesting shows up.
  const int n = 100000;
  // With the clause in place, no missing package is reported ahead of the error looked for below.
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
    // An error is required even though the row with balanced parentheses, for one, follows Go's
    // grammar: nesting that is too deep is reported, not passed over. ASSERT stops the test here
    // because front() on an empty vector is undefined.
    ASSERT_FALSE(p.errors.empty());
    // The entry ends in "@offset", so just the 22 characters of the message are compared. The same
    // message is expected for nested blocks and pointer types, not only for expressions.
    EXPECT_EQ(p.errors.front().substr(0, 22), "Expression is expected");
  }
}

// "type T[" opens type parameters or an array length; each row's answer is what
// the Go toolchain's own parser (go 1.19) gives for it.
TEST(GoParser, TypeParamsOrArrayLength) {
  // The flag is true when the bracket holds type parameters. "P *C" reads as a product, so as a
  // length; a comma after it, or a type next to it as in "P * T | []U", makes it parameters. The
  // operators count too: "P - []int" and "P * T * []int" stay lengths. A brace can turn the answer
  // back: *func() is a pointer type, but *func(){} multiplies by a function literal.
  const std::pair<const char*, bool> cases[] = {
      {"type A[P *struct{}] struct{}", true},
      {"type A[P *C] struct{}", false},
      {"type B [N]int", false},
      {"type C[P *C, Q any] int", true},
      {"type D[P *C,] int", true},
      {"type E[P any] int", true},
      {"type F[P] int", false},
      {"type G[P []int] int", true},
      {"type H[P (int)] int", false},
      {"type I[P ([]int)] int", true},
      {"type J[P *[]int] int", true},
      {"type K[P * T | U] int", false},
      {"type L[P * T | []U] int", true},
      {"type M[P * T + U] int", false},
      {"type N[P | Q] int", false},
      {"type O[P ~int] int", true},
      {"type Q[P interface{ M() }] int", true},
      {"type R[P func()] int", true},
      {"type S[P *func()] int", true},
      {"type T[P *func(){}] int", false},
      {"type U[P * <-chan int] int", true},
      {"type V[P * <-x] int", false},
      {"type W[P * ~int] int", true},
      {"type X[P * (~int)] int", true},
      {"type Y[P * -x] int", false},
      {"type Z[P * []int{}[0]] int", false},
      {"type A1[P(E)] int", false},
      {"type A2[P([]int)] int", true},
      {"type A3[P(E), Q any] int", true},
      {"type A4[P(a, b)] int", false},
      {"type A5[P * struct{}{}] int", false},
      {"type A6[P.x] int", false},
      {"type A7[P * map[K]V] int", true},
      {"type A8[P * chan int] int", true},
      {"type A9[P * T * []int] int", false},
      {"type B1[P * T | U | []int] int", true},
      {"type B2[P * T == U] int", false},
      {"type B3[P(E) | ~int] int", true},
      {"type B5[P * func() int] int", true},
      {"type B6[P * func() int {}] int", false},
      {"type B7[P - []int] int", false},
  };
  for (const auto& [text, params] : cases) {
    auto p = parse(text);
    // Checks both directions: the list must be in the dump when expected and absent when not. The
    // printed shape tells which reading the parser took.
    EXPECT_EQ(p.shape.find("TyParamList") != std::string::npos, params) << text << "\n" << p.shape;
    // The double bracket is the node's own followed by the "[" token, as in "ArrayType[[IdExpr[N]
    // ] IdExpr[int]]" for "[N]int"; slices are dumped as SliceType and do not match. A row marked
    // true must therefore not use an array type anywhere, or this check fails.
    EXPECT_EQ(p.shape.find("ArrayType[[") != std::string::npos, !params) << text;
  }
}

// Chains far longer than 16-bit counters: every step wraps the same start.
TEST(GoParser, LongChainsParseAndRoundTrip) {
  // Above 65,535, the largest 16-bit value, so a depth or distance kept in 16 bits would wrap
  // around.
  const int n = 70000;
  auto repeat = [](const std::string& s, int times) {
    std::string out;
    out.reserve(s.size() * times);
    for (int i = 0; i < times; ++i) out += s;
    return out;
  };
  // Each row names the node made by the last step, since a step wraps what came before it. In
  // ".b(c)[d]" the last step is the index, so IdxExpr is outermost, with a call and a selector
  // below it.
  const std::pair<std::string, std::string> cases[] = {
      {"package p;var x = 1" + repeat("+1", n), "PlusExpr"},
      {"package p;var x = a" + repeat(".b", n), "SelExpr"},
      {"package p;var x = f" + repeat("()", n), "AppExpr"},
      {"package p;var x = a" + repeat("[0]", n), "IdxExpr"},
      {"package p;var x = a" + repeat(".b(c)[d]", n), "IdxExpr"},
  };
  for (const auto& [text, outer] : cases) {
    auto shared = core::make_shared_str(text);
    // The parser is called directly and not through the parse helper, because that one also dumps
    // the tree with a function that calls itself once per level, which would be 70,000 deep here.
    core::RawTree tree = parse_go_file(shared, nullptr);
    EXPECT_EQ(*tree.full_text(), text);
    // The token texts, leaf by leaf (the tree is as deep as the chain is long).
    std::string rebuilt;
    // In the "()" chain each call holds an empty ExprList, a node without children that is not a
    // token either. The is_token test keeps such nodes out of the joined text.
    for (core::NodeId l = tree.first_leaf(tree.root()); !l.is_null(); l = tree.next_leaf(l))
      if (tree.is_token(l)) rebuilt += tree.token_text(l);
    EXPECT_EQ(rebuilt, text);
    // Unlike the nested input in DeepNestingDegrades, a chain of this length has to parse without
    // any error.
    EXPECT_TRUE(tree.errs().empty()) << outer;
    // VarDecl > VarSpec > ExprList > the outermost step of the chain.
    const core::NodeId id =
        tree.first_child(tree.last_child(tree.last_child(tree.last_child(tree.root()))));
    EXPECT_EQ(node_kind_name(static_cast<GoNodeKind>(tree.kind(id).kind)), outer);
    // 18 is the length of "package p;var x = ", 10 + 8 characters. The outermost step has to cover
    // all the rest, so these texts may not end in a space or a line break; the last_child path
    // above relies on that as well.
    EXPECT_EQ(tree.range(id).len, text.size() - 18);
    // Text and offset lookups walk the full depth without recursion.
    EXPECT_EQ(std::move(tree.text(id)).into_string(), text.substr(18)) << outer;
    // The middle of the text lies deep in the chain: the "+1" row has 19 + 140,000 characters, so
    // the lookup there is at 70,009, about half the steps down.
    const core::NodeId mid = tree.leaf_at(tree.root(), text.size() / 2);
    ASSERT_FALSE(mid.is_null()) << outer;
    const auto half = static_cast<uint32_t>(text.size() / 2);
    // An empty range at the offset is used, so the check asks just whether that position falls
    // within the leaf that was found.
    EXPECT_TRUE(tree.range(mid).covers(core::TextRange::at(half, 0))) << outer;
  }
}

// Inputs that made backtracking re-parse nested content at every level. Each must
// parse in linear time: 1,000 levels finish at once, exponential time never does.
TEST(GoParser, NestedDecisionsStayLinear) {
  auto repeat = [](const std::string& s, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += s;
    return out;
  };
  // Time is not measured; a slow parser shows by not finishing. If each level were parsed twice,
  // 40 levels would already need 2^40, about a million million, parses of the innermost text, so
  // the short round is enough to catch doubling, and the long one adds depth.
  for (const int levels : {40, 1000}) {
    // The pieces open places where the first tokens do not settle the meaning: names or types in a
    // parameter list, an embedded type or an array field in a struct, a send or an expression
    // after case, parameters or a length after a type name. Several rows leave everything open and
    // have a closed twin, since the same decision can fail in one and succeed in the other.
    const std::string texts[] = {
        "type T " + repeat("func (", levels),
        "type T " + repeat("func (", levels) + repeat(")", levels),
        "type T func (" + repeat("a func (", levels),
        "type S " + repeat("struct{ T[", levels),
        "type S " + repeat("struct{ T[", levels) + repeat("]}", levels),
        "func f() { " + repeat("case func() { ", levels),
        "func f() { " + repeat("case func() { ", levels) + repeat("} ", levels) + "}",
        "type T[x + " + repeat("func() { type T[x + ", levels),
        "type T[x * " + repeat("func() { type T[x * ", levels),
        "type T[P " + repeat("*(", levels) + "int" + repeat(")", levels) + "] int",
        "func f(a [" + repeat("func(a [", levels),
        "func (r T[" + repeat("func(a [", levels),
    };
    for (const auto& text : texts) {
      auto p = parse(text);
      // These texts have no package clause and many are cut off, so errors are expected and not
      // compared. What counts is that the parse ends and keeps the text.
      EXPECT_EQ(*p.tree.full_text(), text);
    }
  }
  // Flat runs: a lookahead must not rescan what the next one scans again.
  for (const std::string& text :
       {"func f() { " + repeat("case ", 50000), "func f() { " + repeat("case a <- ", 50000),
        "type S struct { " + repeat("a [x, ", 50000), "func f(" + repeat("a, ", 50000)}) {
    // There are 50,000 repeats on one level. If each step scanned on to the end of the input, that
    // would add up to 50,000 * 50,000 / 2, or 1.25 billion, repeats looked at, while a linear
    // parser looks at a bounded number per step.
    auto p = parse(text);
    EXPECT_EQ(*p.tree.full_text(), text);
  }
}

TEST(GoBinding, CheckpointRestoresLexerAndEvents) {
  // Offsets in this text: "a" is at 5, the block comment at 7 to 13, "b" at 15, and the line break
  // at 16 brings the automatic semicolon. One comment stands ahead of "a" and one between the
  // names, so trivia is recorded both before and after the checkpoint.
  auto b = make_go_builder(core::make_shared_str("// c\na /* x */ b\nc"));
  EXPECT_EQ(b.current_kind(), raw(GoTokenKind::Id));  // leading trivia recorded
  // Counted once the leading comment has been recorded: restoring must keep those events and drop
  // just the later ones.
  const auto events_at_a = b.events().size();
  auto c = b.checkpoint();
  b.advance();  // a, then the block comment is trivia
  b.advance();  // b
  EXPECT_EQ(b.current_kind(), raw(GoTokenKind::Semicolon));
  // Length 0 marks a semicolon that comes from the line break after "b", not one written in the
  // text.
  EXPECT_EQ(b.current_len(), 0u);
  // The lexer position and the recorded events have to go back together; with just one of them
  // restored, tokens would be recorded twice or lost.
  b.restore(c);
  EXPECT_EQ(b.events().size(), events_at_a);
  EXPECT_EQ(b.current_text(), "a");
  // Moving on once more shows that the lexer really continues from the restored place: it passes
  // the block comment again and arrives at "b", not at what followed the second advance.
  b.advance();
  EXPECT_EQ(b.current_text(), "b");
  EXPECT_EQ(b.trivia_start(), 6u);  // the space after "a"
}

// Skipped bodies: each function declaration's statements become one SkippedBody token between
// the braces, found by matching braces over tokens (braces in literals and comments don't count);
// everything outside those bodies parses as in a full parse, and the text comes back whole.
TEST(GoParser, SkippedBodies) {
  // Hides the outer Case within this test. It has no name field, because the source text itself
  // labels a failure through SCOPED_TRACE.
  struct Case {
    const char* text;
    const char* shape;
    std::vector<std::string> errors;
  };
  // The dump shows a SkippedBody token as its raw text, which starts after the white space behind
  // "{". Where two spaces stand before "}", the first is the token's last character and the second
  // is the separator that the dump adds.
  const Case cases[] = {
      // The token ends where the closing brace starts (with the space before it).
      {"package p\nfunc f() { s := \"}\"; r := '}'; /* } */ x := `}` }\nfunc g() {}\n",
       "PackDecl[package p] <;> FnDecl[func f FuncSign[ParamList[( )]] BlockStmt[{ s := \"}\"; "
       "r := '}'; /* } */ x := `}`  }]] <;> FnDecl[func g FuncSign[ParamList[( )]] BlockStmt[{ }]] "
       "<;>",
       {}},
      {"package p\nfunc f() { if x { g(func() { h() }) } }\n",
       "PackDecl[package p] <;> FnDecl[func f FuncSign[ParamList[( )]] BlockStmt[{ if x { "
       "g(func() { h() }) }  }]] <;>",
       {}},
      // White space alone makes no token.
      {"package p\nfunc f() {\n}\n",
       "PackDecl[package p] <;> FnDecl[func f FuncSign[ParamList[( )]] BlockStmt[{ }]] <;>",
       {}},
      // A function literal outside a function declaration keeps its statements.
      {"package p\nvar v = func() int { return 1 }\n",
       "PackDecl[package p] <;> VarDecl[var VarSpec[IdList[v] = ExprList[FnLitExpr[func "
       "FuncSign[ParamList[( )] IdExpr[int]] BlockStmt[{ ReturnStmt[return "
       "ExprList[IntLitExpr[1]]] }]]]]] <;>",
       {}},
      // A body whose closing brace is missing ends where a declaration starts, as in a full
      // parse (a function literal does not end it)...
      {"package p\nfunc f() {\n\tx()\n\tfunc() {}()\nfunc g() {}\n",
       "PackDecl[package p] <;> FnDecl[func f FuncSign[ParamList[( )]] BlockStmt[{ x()\n"
       "\tfunc() {}()\n]] FnDecl[func g FuncSign[ParamList[( )]] BlockStmt[{ }]] <;>",
       {"'}' is expected@39"}},
      // ...or at the end of the text.
      {"package p\nfunc (r *T) M[K any]() {\n\tx(",
       "PackDecl[package p] <;> FnDecl[func MethodReceiver[( ParamSpec[IdList[r] StarExpr[* "
       "IdExpr[T]]] )] M [TyParamList[TyParamDecl[K TyElem[IdExpr[any]]]] ] "
       "FuncSign[ParamList[( )]] BlockStmt[{ x(]]",
       {"'}' is expected@38"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // With true, statements in function declarations are not parsed, so the unfinished call "x("
    // in the last row adds no error of its own.
    const testing::Parsed p = testing::parse(c.text, true);
    EXPECT_EQ(p.shape, c.shape);
    // In the row that goes on with func g the error is at 39, where "func g" starts: the lines
    // before it take 10 + 11 + 5 + 13 characters. In the last row it is at 38, the end of the
    // text.
    EXPECT_EQ(p.errors, c.errors);
    EXPECT_EQ(*p.tree.full_text(), c.text);
    std::string rebuilt;
    // The text is also collected through append_text from the root, so that call has to handle a
    // skipped body without losing or doubling characters.
    p.tree.append_text(p.tree.root(), rebuilt);
    EXPECT_EQ(rebuilt, c.text);
  }
}

TEST(GoParser, ErrorMessages) {
  using core::SyntaxError;
  // The number in an error is read according to its kind: a token kind for the two errors here, a
  // message code for ParseError below.
  EXPECT_EQ(syntax_error_message({SyntaxError::TokenExpectedError, raw(GoTokenKind::Comma), 0}),
            "',' is expected");
  EXPECT_EQ(syntax_error_message({SyntaxError::UnexpectedTokenError, raw(GoTokenKind::Id), 0}),
            "'Id' is not expected");
  // The position in the array is the code passed below, so entries may not be reordered and a new
  // message goes at its own number. Codes 0 and 14 share one text.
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
  // The 15 entries give codes 0 to 14. A std::uint8_t counter needs the list to stay below 256
  // entries, or the loop would not end.
  for (std::uint8_t code = 0; code < std::size(texts); ++code)
    EXPECT_EQ(syntax_error_message({SyntaxError::ParseError, code, 0}), texts[code]);
}

// A thread keeps its event buffer between parses and gives back the pages of a large one: each
// parse of a sequence on one thread (texts of growing sizes that each outgrow the kept buffer,
// large texts, with and without bodies, small and broken ones between them) gives the tree that
// a thread parsing it alone gives.
TEST(GoParser, ReusedEventBufferGivesTheSameTrees) {
  // Builds one function out of many equal lines. 50,000 lines of the first statement used below,
  // at 22 characters each, come to 1.1 million characters.
  const auto big = [](int lines, const char* stmt) {
    std::string t = "package p\n\nfunc f() {\n";
    for (int i = 0; i < lines; ++i) t += stmt;
    return t + "}\n";
  };
  // The order matters: sizes rise at first so that the buffer has to grow, small texts follow
  // large ones so that leftovers of a large parse would show, and the broken text stands between
  // two large ones. The flag selects skipped bodies, so both ways of parsing use the buffer in
  // turn.
  const std::vector<std::pair<std::string, bool>> texts = {
      {big(3000, "\tx = a.b(c, d[e]) + 1\n"), false},
      {big(9000, "\ty := m[k].f(g, h...)\n"), true},
      {big(15000, "\tif z { q(1, 2) }\n"), false},
      {"package p\nvar v = 1\n", false},
      {big(50000, "\tx = a.b(c, d[e]) + 1\n"), false},
      {"package p\nvar v = 1\n", false},
      {big(60000, "\tif z { q(1, 2) }\n"), false},
      {"package p\nfunc ( {\n", false},
      {big(50000, "\ty := m[k].f(g, h...)\n"), true},
  };
  std::vector<testing::Parsed> alone;
  // A new thread for each text starts without a kept buffer, which makes these results the
  // reference. The join comes before the next round, so results stay in the order of the texts and
  // just one thread at a time touches the vector.
  for (const auto& [text, decls] : texts)
    std::thread([&] { alone.push_back(testing::parse(text, decls)); }).join();
  std::vector<testing::Parsed> in_turn;
  // One thread handles the whole list, so each parse after the first meets the buffer that the one
  // before it left. The results are read after the join.
  std::thread([&] {
    for (const auto& [text, decls] : texts) in_turn.push_back(testing::parse(text, decls));
  }).join();
  ASSERT_EQ(in_turn.size(), alone.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    // The dump leaves out comments and white space, so a difference in those nodes would not show
    // in the shape; the count covers them.
    EXPECT_EQ(in_turn[i].tree.node_count(), alone[i].tree.node_count());
    // EXPECT_TRUE in place of EXPECT_EQ keeps a failure from printing two dumps that can be
    // millions of characters long.
    EXPECT_TRUE(in_turn[i].shape == alone[i].shape);
    EXPECT_EQ(in_turn[i].errors, alone[i].errors);
  }
}

}  // namespace
}  // namespace qelvish::go_lang
