// The type checker's own machinery: memoised node types and dependency loops, value and
// parameter declarations, statements and range clauses, type-syntax walks, on-demand checking,
// Local type declarations and receiver type parameters.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "go/ty/check/check_memos.hpp"
#include "go/ty/tests/check_fixture.hpp"

namespace qelvish::go_ty {
namespace {

using namespace testing;
using core::RawRef;

// Expected types are built in the checker's own table; failures print both debug texts.
using Want = std::function<TyId(Mk&)>;

// A predeclared type as the checker stores it: the universe's basic aliases expanded.
TyId bi(Mk& m, std::string_view n) {
  // byte and uint8 share one kind, so a type written either way is expected to print the same.
  static const std::map<std::string_view, BasicKind> kBasic = {
      {"int", BasicKind::Int},         {"uint8", BasicKind::Uint8},   {"byte", BasicKind::Uint8},
      {"int32", BasicKind::Int32},     {"string", BasicKind::String}, {"bool", BasicKind::Bool},
      {"float64", BasicKind::Float64},
  };
  if (auto it = kBasic.find(n); it != kBasic.end()) return m.basic(it->second);
  // any has no BasicKind but is expanded too, to the empty interface. Names that reach the last
  // return, such as error, stay builtin types.
  if (n == "any") return m.empty_intfc();
  return m.builtin(n);
}
TyId basic(Mk& m, BasicKind k) {
  return m.basic(k);
}
TyId untyped(Mk& m, ConstKind k) {
  return m.t.mk_ty(TyData::Untyped{}, k);
}
// The error with an empty message is what the checker gives a name that has no value to take its
// type from, for example z in `var x, y, z = 1, 2`.
TyId missing(Mk& m) {
  return m.err("");
}

struct NameRow {
  std::string src;   // a file of package p
  std::string name;  // selector of the declared name ("x", "x#2")
  Want want;
};

// Each row gets its own fixture, so no memoised type carries over from one source to the next. The
// expected type is built only after the fixture exists, because it has to live in that checker's
// table; the comparison is then made on debug texts.
void expect_names(const std::vector<NameRow>& rows) {
  for (const NameRow& r : rows) {
    CheckFx fx(r.src);
    Mk m = fx.mk();
    const TyId want = r.want(m);
    EXPECT_EQ(fx.name_ty(r.name), fx.dbg(want)) << r.name << " in\n" << r.src;
  }
}

TEST(CheckDeclTest, VarAndConstSpecs) {
  // A variable takes the default type of its constant, 1.5 becoming float64, whereas a constant
  // stays untyped or, when declared with a type, carries the constant's kind beside that type. A
  // constant set from a call such as f() has the kind Unk. A call without results beside other
  // values takes up no place: in `var a, b = g(), 1` the 1 goes to a, and b is left with the
  // error.
  expect_names({
      {"package p\nvar x = 1.5\n", "x", [](Mk& m) { return basic(m, BasicKind::Float64); }},
      {"package p\nvar c = 2i\n", "c", [](Mk& m) { return basic(m, BasicKind::Complex128); }},
      {"package p\nvar s = \"a\"\n", "s", [](Mk& m) { return basic(m, BasicKind::String); }},
      {"package p\nvar r = 'a'\n", "r", [](Mk& m) { return basic(m, BasicKind::Int32); }},
      {"package p\nconst c = 1\n", "c", [](Mk& m) { return untyped(m, ConstKind::Int); }},
      {"package p\nconst k int = 1\n", "k",
       [](Mk& m) { return m.t.with_cnst_kind(bi(m, "int"), cnst_byte(ConstKind::Int)); }},
      {"package p\nvar v int = 1\n", "v", [](Mk& m) { return bi(m, "int"); }},
      {"package p\nvar x, y int\n", "y", [](Mk& m) { return bi(m, "int"); }},
      // More names than values: the last gets the empty-message error; more values: dropped.
      {"package p\nvar x, y, z = 1, 2\n", "z", missing},
      {"package p\nvar x = 1, \"s\"\n", "x", [](Mk& m) { return basic(m, BasicKind::Int); }},
      // A multi-value call feeds every name; beside other values only its first result.
      {"package p\nfunc f() (int, string)\nvar a, b = f()\n", "b#1",
       [](Mk& m) { return bi(m, "string"); }},
      {"package p\nfunc f() (int, string)\nvar a, b = f(), 1\n", "b#1",
       [](Mk& m) { return basic(m, BasicKind::Int); }},
      {"package p\nfunc g()\nvar a, b = g(), 1\n", "a#1",
       [](Mk& m) { return basic(m, BasicKind::Int); }},
      {"package p\nfunc g()\nvar a, b = g(), 1\n", "b#1", missing},
      {"package p\nfunc f() int\nconst d = f()\n", "d",
       [](Mk& m) { return m.t.with_cnst_kind(bi(m, "int"), cnst_byte(ConstKind::Unk)); }},
      // Implicitly repeated constants take the types of the spec before them, name by name.
      {"package p\nconst (\n\ta = iota\n\tb\n\tc\n)\n", "c",
       [](Mk& m) { return untyped(m, ConstKind::Int); }},
      {"package p\nconst (\n\ta, b = 1, \"s\"\n\tc, d\n)\n", "d",
       [](Mk& m) { return untyped(m, ConstKind::String); }},
      {"package p\nconst (\n\ta T = 1\n\tb\n)\ntype T int\n", "b",
       [](Mk& m) { return m.t.with_cnst_kind(m.named("p", "T"), cnst_byte(ConstKind::Int)); }},
      // A group that starts without values has nothing to repeat.
      {"package p\nconst (\n\ta\n\tb\n)\n", "a", missing},
      {"package p\nconst (\n\ta\n\tb\n)\n", "b",
       [](Mk& m) { return m.t.with_cnst_kind(missing(m), cnst_byte(ConstKind::Unk)); }},
      // Inside a function body, through the statement walk.
      {"package p\nfunc f() {\n\tvar x = 1.5\n\t_ = x\n}\n", "x#1",
       [](Mk& m) { return basic(m, BasicKind::Float64); }},
      {"package p\nfunc f() {\n\tconst (\n\t\ta = iota\n\t\tb\n\t)\n}\n", "b",
       [](Mk& m) { return untyped(m, ConstKind::Int); }},
  });
}

TEST(CheckDeclTest, ShortVarDeclsAndParams) {
  // In the redeclaration row, a#1 is the float64 variable and a#2 the name on the left of :=, so
  // the expected float64 shows that the 1 does not retype it. With `a, b := 1` the second name
  // gets the same empty error as in a var spec.
  expect_names({
      {"package p\nfunc f(s string) {\n\ta, b := 1, s\n\t_ = b\n}\n", "b#1",
       [](Mk& m) { return bi(m, "string"); }},
      // A name redeclared by := keeps the variable it assigns to.
      {"package p\nfunc f(s string) {\n\tvar a float64\n\ta, b := 1, s\n\t_, _ = a, b\n}\n", "a#2",
       [](Mk& m) { return bi(m, "float64"); }},
      {"package p\nfunc f() {\n\ta, b := 1\n\t_ = b\n}\n", "b#1", missing},
      {"package p\nfunc f(a, b int, s ...string) {}\n", "b", [](Mk& m) { return bi(m, "int"); }},
      {"package p\nfunc f(a, b int, s ...string) {}\n", "s",
       [](Mk& m) { return m.slice(bi(m, "string"), false); }},  // a plain slice in the body
      {"package p\nfunc f() (n int, err error) { return }\n", "err",
       [](Mk& m) { return bi(m, "error"); }},
  });
}

TEST(CheckDeclTest, ParamSpecIsConvertedOnce) {
  CheckFx fx("package p\nfunc f(a, b int) {}\n");
  // The spec is found by climbing from the token of its first name; a and b hang under this one
  // ParamSpec.
  RawRef spec = *ancestor(std::optional<RawRef>(fx.id("a")), GoNodeKind::ParamSpec);
  const TyId t = fx.cx->check_param_spec(spec);
  // Ids are compared here rather than debug texts: both names and the spec node must hold the very
  // id that the call returned.
  EXPECT_EQ(fx.cx->node_ty(fx.id("a")), t);
  EXPECT_EQ(fx.cx->node_ty(fx.id("b")), t);
  EXPECT_EQ(fx.cx->node_ty(spec), t);
}

TEST(CheckDeclTest, PackageLevelLoopEndsWithEmptyErrors) {
  // Typing a needs b and typing b needs a, so neither initialiser can give a type.
  CheckFx fx("package p\nvar a = b\nvar b = a\n");
  // Typed from the spec of a, as the stub build does.
  EXPECT_EQ(fx.ty_text(fx.cx->spec_name_ty(fx.id("a"))), "err(\"\")");
  // The selector counts occurrences of the identifier from 1: the first b is the use in a's
  // initialiser, so b#2 is the declared name.
  EXPECT_EQ(fx.ty_text(fx.cx->spec_name_ty(fx.id("b#2"))), "err(\"\")");
  // Both specs end with their marker, not with the loop message.
  for (const char* sel : {"a", "b#2"}) {
    RawRef spec = *ancestor(std::optional<RawRef>(fx.id(sel)), GoNodeKind::VarSpec);
    Mk m = fx.mk();
    // The marker stored on a spec node is an empty tuple; the types themselves sit on the names.
    EXPECT_EQ(fx.cx->node_ty(spec), m.tuple({})) << sel;
  }
  // A node left in this set after the loop was cut would look like a dependency loop to later
  // queries.
  EXPECT_TRUE(fx.cx->memos->in_progress.empty());
}

TEST(CheckMemoTest, SelfDependentExpressionGetsTheLoopErrorInside) {
  struct Row {
    // Selects between the short loop message and the long one that quotes the node's text.
    bool detailed;
    std::string src;
    std::string want_inner;
  };
  // The prefix `wrap(__self, "` has 14 characters and the closing `")` has 2, so 84 fillers give
  // exactly 100, the longest text that is still quoted.
  const std::string long_line = "wrap(__self, \"" + std::string(84, 'x') + "\")";  // 100 chars
  ASSERT_EQ(long_line.size(), 100u);
  // One filler more makes 101 characters. The message then ends after "Node: " with no text at
  // all, not with a shortened one.
  const std::string too_long = "wrap(__self, \"" + std::string(85, 'x') + "\")";
  // The third row breaks the call over two lines, and only its first line, `wrap(__self,`, reaches
  // the message. The quotes in the fourth row are expected with backslashes because the debug text
  // escapes them.
  for (const Row& r : std::vector<Row>{
           {false, "wrap(__self)", "err(\"Loop in type deps\")"},
           {true, "wrap(__self)",
            "err(\"Loop in type dependencies. Can't calculate. Node: wrap(__self)\")"},
           {true, "wrap(__self,\n1)",
            "err(\"Loop in type dependencies. Can't calculate. Node: wrap(__self,\")"},
           {true, long_line,
            "err(\"Loop in type dependencies. Can't calculate. Node: " +
                std::string("wrap(__self, \\\"") + std::string(84, 'x') + "\\\")\")"},
           {true, too_long, "err(\"Loop in type dependencies. Can't calculate. Node: \")"},
       }) {
    CheckFx fx("package p\nvar v = " + r.src + "\n", r.detailed);
    // __self is the argument, so climbing from it to the nearest AppExpr gives the wrap call, the
    // node whose type depends on itself.
    RawRef call = *ancestor(std::optional<RawRef>(fx.id("__self")), GoNodeKind::AppExpr);
    const TyId outer = fx.cx->memo_node_ty(call);
    Mk m = fx.mk();
    // The outer computation finishes and replaces the loop error with its own result.
    EXPECT_EQ(fx.dbg(outer), fx.dbg(m.int_())) << r.src;
    // The memo must hold the final result, the same id that was returned, and not the loop error
    // that stood in for it during the computation.
    EXPECT_EQ(fx.cx->node_ty(call), outer);
    // The inner node keeps the loop error even though the call around it ended as int, so the
    // message can still be read there afterwards.
    EXPECT_EQ(fx.ty_text(fx.cx->node_ty(fx.expr("__self"))), r.want_inner) << r.src;
    EXPECT_TRUE(fx.cx->memos->in_progress.empty());
  }
}

// The text is cut at the first newline and kept if it has at most 100 scalars; longer text gives
// an empty string. A carriage return before the newline stays, so "x\r\ny" gives "x\r", and text
// that starts with a newline gives nothing.
TEST(CheckMemoTest, ShortTextOfANode) {
  struct Row {
    std::string text, want;
  };
  const std::string hundred(100, 'a');
  // Separates counting scalars from counting bytes: 50 ASCII letters and 50 two-byte letters make
  // 100 scalars but 150 bytes, and the text is still kept whole. One more accent makes 101 and it
  // is dropped.
  const std::string accents = std::string(50, 'a') + [] {
    std::string s;
    for (int i = 0; i < 50; ++i) s += "\xc3\xa9";  // 50 two-byte scalars
    return s;
  }();
  for (const Row& r : std::vector<Row>{
           {"a + b", "a + b"},
           {"f(\n)", "f("},
           {"\nx", ""},
           {"x\r\ny", "x\r"},
           {hundred, hundred},
           {hundred + "a", ""},
           {accents, accents},  // 100 scalars, 150 bytes
           {accents + "\xc3\xa9", ""},
       })
    EXPECT_EQ(short_text_of(r.text), r.want) << r.text;
}

TEST(CheckMemoTest, LongIotaGroupTypedFromItsLastName) {
  std::string src = "package p\nconst (\n\tc0 = iota\n";
  constexpr int kConsts = 20000;
  // Starts at 1 because c0, the one spec with a value, is already in the header; the names run up
  // to c19999.
  for (int i = 1; i < kConsts; ++i) src += "\tc" + std::to_string(i) + "\n";
  src += ")\n";
  CheckFx fx(src);
  RawRef last = fx.id("c" + std::to_string(kConsts - 1));
  // No check of the whole file comes first, so the query starts at the far end: c19999 repeats the
  // spec before it, and so on back to c0. Following that chain with a nested call for each spec
  // would need a stack some 20000 levels deep.
  auto t = fx.cx->spec_name_ty(last);
  Mk m = fx.mk();
  // Stops the test here if there is no type, since the next line dereferences it.
  ASSERT_TRUE(t);
  EXPECT_EQ(fx.dbg(*t), fx.dbg(untyped(m, ConstKind::Int)));
}

// ---- statements ----

TEST(CheckStmtTest, RangeClauseElementTypes) {
  struct Row {
    std::string decls;   // package-level declarations
    std::string clause;  // for <clause> {}
    // Names the clause declares, with the type expected for each. A row may list just the names it
    // is about, as the `i, j, k` row lists only k.
    std::vector<std::pair<std::string, Want>> vars;
  };
  auto int_ = [](Mk& m) { return basic(m, BasicKind::Int); };
  auto int32_ = [](Mk& m) { return basic(m, BasicKind::Int32); };
  // What the range yields depends on the operand's underlying type: S, defined as []string, gives
  // string elements, and a pointer to an array ranges like the array. Names beyond what the
  // operand yields get the empty error, such as k over a map, b over a channel, or k over a
  // function whose yield takes no arguments. When the operand is a call with several results, the
  // first is ranged over, so f() returning ([]int, error) gives int elements.
  const std::vector<Row> rows = {
      {"var s []string",
       "i, v := range s",
       {{"i", int_}, {"v", [](Mk& m) { return bi(m, "string"); }}}},
      {"var a [3]bool",
       "i, v := range &a",
       {{"i", int_}, {"v", [](Mk& m) { return bi(m, "bool"); }}}},
      {"var s string", "i, c := range s", {{"i", int_}, {"c", int32_}}},
      {"", "i, c := range \"abc\"", {{"i", int_}, {"c", int32_}}},
      {"", "i := range 10", {{"i", int_}}},
      {"var n uint8", "i := range n", {{"i", [](Mk& m) { return bi(m, "uint8"); }}}},
      // A defined integer type ranges like int, giving values of itself.
      {"type N int\nvar n N", "i := range n", {{"i", [](Mk& m) { return m.named("p", "N"); }}}},
      // A typed constant gives a variable, not a constant.
      {"const n int = 3", "i := range n", {{"i", [](Mk& m) { return bi(m, "int"); }}}},
      {"var m map[string]float64",
       "k, v := range m",
       {{"k", [](Mk& m) { return bi(m, "string"); }},
        {"v", [](Mk& m) { return bi(m, "float64"); }}}},
      {"var m map[string]int", "i, j, k := range m", {{"k", missing}}},
      {"var ch chan byte", "x := range ch", {{"x", [](Mk& m) { return bi(m, "byte"); }}}},
      {"var ch chan byte", "a, b := range ch", {{"b", missing}}},
      {"var seq func(yield func(string, int) bool)",
       "k, v := range seq",
       {{"k", [](Mk& m) { return bi(m, "string"); }}, {"v", [](Mk& m) { return bi(m, "int"); }}}},
      {"var seq func(yield func() bool)", "k := range seq", {{"k", missing}}},
      {"func f() ([]int, error)", "i, v := range f()", {{"v", [](Mk& m) { return bi(m, "int"); }}}},
      {"type S []string\nvar s S",
       "_, v := range s",
       {{"v", [](Mk& m) { return bi(m, "string"); }}}},
  };
  for (const Row& r : rows) {
    // The clause sits in a function body, so its variables are typed by the statement walk that
    // check_all starts and not by a query for the name.
    CheckFx fx("package p\n" + r.decls + "\nfunc g() {\n\tfor " + r.clause + " {\n\t}\n}\n");
    fx.check_all();
    for (const auto& [name, want] : r.vars) {
      Mk m = fx.mk();
      // #1 is the first occurrence of the name, which is its declaration in the clause, as the
      // package declarations of the rows do not use these names.
      const std::string sel = name + "#1";
      EXPECT_EQ(fx.ty_text(fx.cx->node_ty(fx.expr(sel))), fx.dbg(want(m)))
          << r.clause << ": " << name;
    }
  }
}

TEST(CheckStmtTest, RangeClauseStoresItsTupleAndTypesItsLeftSide) {
  // The first loop assigns to k and v, both declared int, although the elements are strings; the
  // second declares i and e. Having both in one function shows the two kinds of clause side by
  // side.
  CheckFx fx(
      "package p\nvar s []string\nfunc g() {\n\tvar k, v int\n\tfor k, v = range s {\n\t}\n\t"
      "for i, e := range s {\n\t\t_, _ = i, e\n\t}\n}\n");
  fx.check_all();
  Mk m = fx.mk();
  // `=` types its left side as the variables it names (int), not as the elements (string).
  EXPECT_EQ(fx.ty_text(fx.cx->node_ty(fx.expr("k#2"))), fx.dbg(m.int_()));
  EXPECT_EQ(fx.ty_text(fx.cx->node_ty(fx.expr("v#2"))), fx.dbg(m.int_()));
  // The clause node of the := loop holds what the range yields as a tuple, here (int, string),
  // from which i and e get their types.
  RawRef clause = *ancestor(std::optional<RawRef>(fx.id("i")), GoNodeKind::RangeClauseStmt);
  EXPECT_EQ(fx.ty_text(fx.cx->node_ty(clause)), fx.dbg(m.tuple({m.int_(), m.string_()})));
  EXPECT_EQ(fx.ty_text(fx.cx->node_ty(fx.expr("e#2"))), fx.dbg(m.string_()));
}

TEST(CheckStmtTest, TypeSwitchClauseVariables) {
  CheckFx fx(
      "package p\nfunc f(x any) {\n\tswitch v := x.(type) {\n\tcase int:\n\t\t_ = v\n"
      "\tcase string, error:\n\t\t_ = v\n\tcase nil:\n\t\t_ = v\n\tdefault:\n\t\t_ = v\n\t}\n}\n");
  fx.check_all();
  Mk m = fx.mk();
  // v#1 is the name in the switch header, and v#2 to v#5 are the uses in the four clauses in
  // order. A case with exactly one type narrows v to it, so `case int` gives int. With two types,
  // with nil or in the default clause, v keeps the type of x, the empty interface.
  const std::vector<std::pair<std::string, TyId>> rows = {
      {"v#2", m.int_()},
      {"v#3", m.empty_intfc()},
      {"v#4", m.empty_intfc()},
      {"v#5", m.empty_intfc()},
  };
  for (const auto& [sel, want] : rows)
    EXPECT_EQ(fx.ty_text(fx.cx->node_ty(fx.expr(sel))), fx.dbg(want)) << sel;
}

TEST(CheckStmtTest, TypeSyntaxWalksTypeArrayLengths) {
  // Each constant is used once as an array length, and each in a different place: y in a
  // constraint, z in a defined type, w in an alias, n in a map key, k in a struct field, m in a
  // function type's parameter and q in an interface method's parameter.
  CheckFx fx(
      "package p\nconst n, k, m, q, y, z, w = 1, 2, 3, 4, 5, 6, 7\n"
      "type D[T interface{ ~[y]int }] [z]T\n"
      "type A = [w]int\n"
      "var v map[[n]int]struct {\n\ta [k]byte\n\tb func(x [m]int)\n\tc interface{ M(p [q]int) "
      "}\n}\n");
  fx.check_all();
  // #2 is the use as a length, #1 being the declaration. It is enough that the node has a type:
  // one that the walk had skipped would have none.
  for (const char* sel : {"n#2", "k#2", "m#2", "q#2", "y#2", "z#2", "w#2"})
    EXPECT_TRUE(fx.cx->node_ty(fx.expr(sel))) << sel;
}

TEST(CheckStmtTest, OnDemandCheckResolvesBodiesOnceAndMarksDone) {
  CheckFx fx(
      "package p\nimport \"fmt\"\nfunc f() {\n\tgoto L\nL:\n\tx := 1\n\t_ = x\n}\n"
      "func h() int\n");
  fx.check_all();
  for (auto d = fx.root().first_child(); d; d = d->next_sibling())
    if (go_lang::Decl<RawRef>::can_cast(*d)) {
      auto it = fx.cx->memos->checked.find(node_key(*d));
      // Must hold before it->second is read. An entry alone is not enough: its value has to be
      // true, which marks the check as finished.
      ASSERT_NE(it, fx.cx->memos->checked.end());
      EXPECT_TRUE(it->second);
    }
  // Labels are declared before the body is walked: a goto may name a later label.
  EXPECT_EQ(recorded(fx.cx->resolution, "a.go", "L#1"), "label L@5:1");
  EXPECT_EQ(fx.name_ty("x#1"), fx.dbg(fx.mk().int_()));
  // A second check leaves the memo as it was.
  const std::size_t n = fx.cx->memos->node_tys.size();
  fx.check_all();
  // An unchanged count means that the second run typed no further nodes.
  EXPECT_EQ(fx.cx->memos->node_tys.size(), n);
}

// ---- Local types ----

TEST(CheckLocalTest, DeclarationsBehindLocalNodes) {
  // D and A are declared inside a function, so they are looked up by file and node id instead of
  // by a package-level name.
  CheckFx fx("package p\nfunc f() {\n\ttype D struct{ x int }\n\ttype A = []D\n}\n");
  const url::Url url = fx.pack.files()[0].url();
  RawRef def = *ancestor(std::optional<RawRef>(fx.id("D")), GoNodeKind::TyDefSpec);
  RawRef alias = *ancestor(std::optional<RawRef>(fx.id("A")), GoNodeKind::TyAliasSpec);
  auto g = fx.cx->generic_decl_of_node(url, def.id());
  ASSERT_TRUE(g);
  // The field type is expected as builtin("int"), not as the expanded basic int that the types of
  // expressions show.
  EXPECT_EQ(generic_debug_text(fx.cx->table, *g),
            fx.dbg(fx.mk().strct({{"x", fx.mk().builtin("int")}})));  // as converted
  // The wrong kind answers none and records it.
  EXPECT_FALSE(fx.cx->generic_decl_of_node(url, alias.id()));
  // The negative answer is stored under the alias's key, so absence from the memo and a stored
  // "none" are different states.
  EXPECT_TRUE(fx.cx->memos->local_generic_decls.contains(node_key(alias)));
  EXPECT_FALSE(fx.cx->alias_decl_ty(url, def.id()));
  EXPECT_TRUE(fx.cx->memos->local_alias_decls.contains(node_key(def)));
  auto a = fx.cx->alias_decl_ty(url, alias.id());
  ASSERT_TRUE(a);
  const TyId body = fx.cx->table.generic(*a).body;
  // The data is held in a named local because sl points into it; the same goes for elem_d and loc
  // below.
  const TyData body_d = fx.cx->table.data_of(body);
  const auto* sl = body_d.get_if<TyData::Slice>();
  ASSERT_TRUE(sl);
  const TyData elem_d = fx.cx->table.data_of(sl->elem);
  const auto* loc = elem_d.get_if<TyData::Local>();
  ASSERT_TRUE(loc);
  // The element of A refers to D by the id of its declaring node and does not contain D's struct.
  EXPECT_EQ(loc->node, def.id());
  // A file of another package, the null id and an id past the tree's end: none, nothing kept.
  const std::size_t kept = fx.cx->memos->local_generic_decls.size();
  const url::Url other = url::Url::parse_own("file:///q/a.go");
  EXPECT_FALSE(fx.cx->generic_decl_of_node(other, def.id()));
  EXPECT_FALSE(fx.cx->underlying_of_local(url, core::NodeId::null()));
  // 1u << 30 is about a billion, far more nodes than this short source can have.
  EXPECT_FALSE(fx.cx->alias_decl_ty(url, core::NodeId{1u << 30}));
  // Unlike a node of the wrong kind, which is remembered as "none", a node that cannot be found
  // must leave the memo at its former size.
  EXPECT_EQ(fx.cx->memos->local_generic_decls.size(), kept);
}

TEST(CheckLocalTest, ConstraintsOfFunctionTypeParameters) {
  struct Row {
    std::string tparams;
    Want want;  // none: no constraint
  };
  // Constraints come back as written: a union keeps its two terms, ~int its tilde, and int stays a
  // builtin name instead of being expanded.
  const std::vector<Row> rows = {
      {"T int | string",
       [](Mk& m) {
         return m.uni({m.builtin("int"), m.builtin("string")});
       }},
      {"T ~int", [](Mk& m) { return m.t.mk_ty(TyData::Tilde{m.builtin("int")}); }},
      {"T fmt.Stringer", [](Mk& m) { return m.named("fmt", "Stringer"); }},
  };
  for (const Row& r : rows) {
    // The trailing `var _ fmt.Stringer` uses the import in the rows whose constraint does not
    // mention fmt.
    CheckFx fx("package p\nimport \"fmt\"\nfunc F[" + r.tparams + "](x T) {}\nvar _ fmt.Stringer\n",
               false, {{"fmt", "fmt", GoPackKind::Prod, {"Stringer"}}});
    // The first T is the one in the brackets; its TyParamDecl is the node that identifies the
    // Local type.
    RawRef decl = *ancestor(std::optional<RawRef>(fx.id("T")), GoNodeKind::TyParamDecl);
    auto c = fx.cx->underlying_of_local(fx.pack.files()[0].url(), decl.id());
    Mk m = fx.mk();
    EXPECT_EQ(fx.ty_text(c), fx.dbg(r.want(m))) << r.tparams;
  }
}

TEST(CheckLocalTest, ATypeParameterIsOneLocalTypePerDeclaration) {
  CheckFx fx("package p\nfunc F[T any](a T, b T) T { return a }\n");
  fx.check_all();
  auto a = fx.cx->spec_name_ty(fx.id("a"));
  auto b = fx.cx->spec_name_ty(fx.id("b"));
  ASSERT_TRUE(a && b);
  // Equal ids, not just equal texts: both parameters refer to the same declaration of T, so they
  // must share one type.
  EXPECT_EQ(*a, *b);
  RawRef decl = *ancestor(std::optional<RawRef>(fx.id("T")), GoNodeKind::TyParamDecl);
  const TyData a_d = fx.cx->table.data_of(*a);
  const auto* loc = a_d.get_if<TyData::Local>();
  ASSERT_TRUE(loc);
  // The Local type points at the TyParamDecl, and its file and node are all that the constraint
  // lookup below needs.
  EXPECT_EQ(loc->node, decl.id());
  // Constraints are kept as converted.
  EXPECT_EQ(fx.ty_text(fx.cx->underlying_of_local(loc->file, loc->node)),
            fx.dbg(fx.mk().builtin("any")));
}

TEST(CheckLocalTest, ReceiverTypeParametersPairByPosition) {
  struct Row {
    std::string src;
    std::string arg;  // selector of the receiver's type argument
    // A function of the fixture, because the expected type can be built only in the table of the
    // checker that is being asked.
    std::function<std::string(CheckFx&)> want;
  };
  const std::string pair =
      "package p\ntype Pair[K comparable, V interface{ ~[]K }] struct{}\nfunc (p Pair[A, B]) M() "
      "{}\n";
  // In a receiver, the names in brackets declare new type parameters, and each takes the
  // constraint at the same position in the type's declaration. For List[T any] with the receiver
  // *List[E, F], E gets any, while F has no counterpart and gives "none".
  const std::vector<Row> rows = {
      {pair, "A", [](CheckFx& fx) { return fx.dbg(fx.mk().builtin("comparable")); }},
      // B's constraint refers to A, the receiver's own Local type.
      {pair, "B",
       [](CheckFx& fx) {
         RawRef a = fx.expr("A");
         Mk m = fx.mk();
         // Builds the Local type of A from A's own node in the receiver, so the expected
         // constraint reads ~[]A although the declaration of Pair says ~[]K.
         const TyId loc_a = mk_local_ty(fx.cx->table, fx.pack.pid(), a, "A", a.id());
         return fx.dbg(m.intfc({m.t.mk_ty(TyData::Tilde{m.slice(loc_a)})}, {}));
       }},
      {"package p\ntype List[T any] struct{}\nfunc (l *List[E, F]) M() {}\n", "E",
       [](CheckFx& fx) { return fx.dbg(fx.mk().builtin("any")); }},
      {"package p\ntype List[T any] struct{}\nfunc (l *List[E, F]) M() {}\n", "F",
       [](CheckFx&) { return std::string("none"); }},
      // Paired by position, not by name.
      {"package p\ntype S interface{ String() string }\ntype List[T S] struct{}\n"
       "func (l *List[E]) M() {}\n",
       "E", [](CheckFx& fx) { return fx.dbg(fx.mk().named("p", "S")); }},
      // A receiver type the package does not declare.
      {"package p\nfunc (l *Nope[E]) M() {}\n", "E", [](CheckFx&) { return std::string("none"); }},
  };
  for (const Row& r : rows) {
    CheckFx fx(r.src);
    // For a receiver, the type argument's own node serves as the declaration of the Local type, so
    // its id is what gets looked up.
    RawRef arg = fx.expr(r.arg);
    EXPECT_EQ(fx.ty_text(fx.cx->underlying_of_local(fx.pack.files()[0].url(), arg.id())),
              r.want(fx))
        << r.arg << " in\n"
        << r.src;
  }
}

TEST(CheckLocalTest, SelectsPtrMethod) {
  // g covers the cases in turn: a pointer method on a value, a value method on a value, a pointer
  // method on a pointer, a field, and a plain use without a selection.
  const std::string src =
      "package p\ntype T struct{ f int }\nfunc (t *T) P() {}\nfunc (t T) V() {}\n"
      "func g(v T, p *T) {\n\tv.P()\n\tv.V()\n\tp.P()\n\t_ = v.f\n\t_ = v\n}\n";
  struct Row {
    std::string operand;
    bool want;
  };
  // Only v.P() answers true, where the value's address has to be taken for the call. p.P() selects
  // the same method, but p is a pointer already. The name in the package clause counts as p#1 and
  // the parameter as p#2, so p#3 is the operand.
  for (const Row& r : std::vector<Row>{
           {"v#2", true}, {"v#3", false}, {"p#3", false}, {"v#4", false}, {"v#5", false}}) {
    CheckFx fx(src);
    fx.check_all();
    // The members of selections are recorded by expression typing; here by hand.
    for (const auto& [name, ptr] :
         std::vector<std::pair<const char*, bool>>{{"P#2", true}, {"P#3", true}, {"V#2", false}}) {
      RawRef tok = fx.id(name);
      Resolver<core::SharedLayer, CheckTestClient> rs(fx.cx->resolution, fx.cx->client);
      // The first character of the selector is the method's name, so "P#2" records P. The flag ptr
      // says whether the method has a pointer receiver.
      rs.record_id_ref_str(
          tok, RefTarget(RefTarget::Method{TyTarget(TyTarget::QName{{"p", GoPackKind::Prod}, "T"}),
                                           std::string_view(name).substr(0, 1), ptr}));
    }
    EXPECT_EQ(fx.cx->selects_ptr_method(fx.expr(r.operand)), r.want) << r.operand;
  }
}

TEST(CheckRefsTest, MapResolvedRefsAfterChecking) {
  // T is named as a type in three places besides its declaration. The two v.P() calls select a
  // method of T but do not name it, so they must not show up among its references.
  CheckFx fx(
      "package p\ntype T struct{ f int }\nfunc (t *T) P() {}\n"
      "func g(v T) {\n\tv.P()\n\tv.P()\n\tvar w T\n\t_ = w\n}\n");
  fx.check_all();
  const RefTarget ty_t(RefTarget::Ty{"T", TyTarget(TyTarget::QName{{"p", GoPackKind::Prod}, "T"})});
  const RefTarget unused(RefTarget::Func{{"p", GoPackKind::Prod}, "nope"});
  // With no targets asked for, the result is empty even though the file has been checked and holds
  // references.
  EXPECT_TRUE(fx.cx->map_resolved_refs({}).empty());
  const std::vector<RefTarget> targets = {ty_t, unused};
  auto refs = fx.cx->map_resolved_refs(targets);
  // Also guards the refs[0] accesses that follow.
  ASSERT_EQ(refs.size(), 1u);  // a target without references has no entry
  EXPECT_TRUE(refs[0].first == ty_t);
  std::vector<std::string> where;
  for (const auto& n : refs[0].second)
    where.push_back(pos_of(fx.cx->resolution, fx.pack.files()[0].url(), n.id()));
  // The receiver, the parameter and the local variable (in the body, resolved on demand).
  EXPECT_EQ(where, (std::vector<std::string>{"3:10", "4:10", "7:8"}));
  // One target alone: the same tokens; none for a target nothing names.
  EXPECT_EQ(fx.cx->refs_to(ty_t).size(), refs[0].second.size());
  // A single lookup answers an unreferenced target with an empty list, where the map leaves the
  // target out.
  EXPECT_TRUE(fx.cx->refs_to(unused).empty());
}

}  // namespace
}  // namespace qelvish::go_ty
