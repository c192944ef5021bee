// Assignment points over small typed packages: which (target, source) pairs each construct
// yields, with the real checker of the stub build.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "go/ty/check/assign_pts.hpp"
#include "go/ty/stubbuild/stub_build.hpp"
#include "go/ty/tests/resolve_fixture.hpp"
#include "go/ty/ty/text.hpp"

namespace qelvish::go_ty {
namespace {

using Checker = TyChecker<core::SharedLayer, StubBuildClient>;

// "AssignStmt (a,b) [int,string] <- (f()) [int,string]"; "-" for an unchecked target; " &" when
// the address may be left out. The blank identifier is typed as any.
std::vector<std::string> points_of(const std::string& body_src, const std::string& decls = "") {
  auto prov = testing::provider();
  // The row's declarations are placed ahead of probe in the same source, so one file holds both
  // the package-level names and the statements that use them, and trees[0] is the tree to walk.
  const std::string src = "package p\n" + decls + "\nfunc probe() {\n" + body_src + "\n}\n";
  auto pack = testing::make_pack({"p", GoPackKind::Prod}, "p", {{"a.go", src}});
  std::unique_ptr<Checker> cx =
      build_pack_stub<core::SharedLayer, StubBuildClient>(pack, *prov, true);
  auto root = core::RawNode::root_of(cx->resolution.trees[0]);
  // The declarations are checked in source order before the walk starts; children that do not cast
  // to a declaration are passed over.
  for (auto d = root->first_child(); d; d = d->next_sibling())
    if (go_lang::Decl<core::RawNode>::can_cast(*d)) cx->check_decl_on_demand(core::RawRef(*d));
  auto ty = [&](TyId t) { return ty_display_string("p", *prov, cx->table, t); };
  std::vector<std::string> out;
  walk_assign_pts(*cx, *root, [&](AssignPt&& pt) {
    std::string s(go_lang::node_kind_name(static_cast<go_lang::GoNodeKind>(pt.node.kind().kind)));
    // Joins the shown items with commas. An empty list gives an empty string, which is why a point
    // without target nodes prints as "AppExpr ()".
    auto list = [&](const auto& items, auto show) {
      std::string l;
      for (const auto& i : items) l += (l.empty() ? "" : ",") + show(i);
      return l;
    };
    s += " (" + list(pt.lhs, [](const core::RawNode& n) { return n.text_string(); }) + ") [";
    // A target without a type is one that the construct itself declares, as in `v := m["k"]`,
    // which prints [-] against [bool].
    s += list(pt.lhs_tys, [&](const std::optional<TyId>& t) { return t ? ty(*t) : "-"; });
    s += "] <- (" + list(pt.rhs, [](const auto& e) { return e.node().text_string(); }) + ") [";
    s += list(pt.rhs_tys, ty) + "]";
    if (pt.implicit_addr) s += " &";
    // Points are kept in the order the walk reports them, so the expected lists fix that order as
    // well as the contents.
    out.push_back(s);
  });
  return out;
}

struct Row {
  std::string decls, body;
  std::vector<std::string> want;
};

// Nested constructs give points of their own after the one around them: `a, b = f()` yields the
// assignment first and then the call f(), whose line is empty on both sides because f takes no
// parameters. The built-in calls to append and new, and a `for` without a condition, add none.
TEST(AssignPtsTest, Scenarios) {
  const std::string f2 = "func f() (int, string) { return 0, \"\" }";
  // The two sides need not have equal counts. A call lists parameter types, so g() with two int
  // parameters still yields [int,int] against nothing, while g(1, 2, 3) with one parameter shows
  // three argument texts but a single source type. A variadic parameter is repeated for each extra
  // argument, h("a", 1, 2) giving [string,int,int], but stays ...int when a slice is passed with
  // s... instead. In struct literals an unknown field name or a surplus positional value yields no
  // KeyedElement: T{"a", 2, 3} gives two, one for each field of T.
  const std::vector<Row> rows = {
      {f2 + "\nvar a int\nvar b string",
       "a, b = f()",
       {"AssignStmt (a,b) [int,string] <- (f()) [int,string]", "AppExpr () [] <- () []"}},
      {"var m map[string]bool",
       "v := m[\"k\"]\n_ = v",
       {"AssignStmt (v) [-] <- (m[\"k\"]) [bool]", "AssignStmt (_) [interface{}] <- (v) [bool]"}},
      {"var m map[string]bool",
       "v, ok := m[\"k\"]\n_, _ = v, ok",
       // The ok of a comma-ok form is an untyped boolean; the name it declares is a bool.
       {"AssignStmt (v,ok) [-,-] <- (m[\"k\"]) [bool,untyped bool]",
        "AssignStmt (_,_) [interface{},interface{}] <- (v,ok) [bool,bool]"}},
      {"",
       "a, b := 1\n_, _ = a, b",
       {"AssignStmt (a,b) [-,-] <- (1) [untyped int]",
        "AssignStmt (_,_) [interface{},interface{}] <- (a,b) [int,invalid type]"}},
      {"var x int", "x += 1", {"AssignStmt (x) [int] <- (1) [int]"}},
      // More values than targets in a compound assignment: no point, no failure.
      {"var x, y int", "x += 1, 2", {}},
      {f2 + "\nfunc g(a int, s string) {}",
       "g(f())",
       {"AppExpr () [int,string] <- (f()) [int,string]", "AppExpr () [] <- () []"}},
      {"func g(a, b int) {}", "g()", {"AppExpr () [int,int] <- () []"}},
      {"func g(a int) {}", "g(1, 2, 3)", {"AppExpr () [int] <- (1,2,3) [untyped int]"}},
      {"func h(p string, v ...int) {}\nvar s []int",
       "h(\"a\", 1, 2)\nh(\"a\", s...)",
       {"AppExpr () [string,int,int] <- (\"a\",1,2) [untyped string,untyped int,untyped int]",
        "AppExpr () [string,...int] <- (\"a\",s) [untyped string,[]int]"}},
      {"var s []int",
       "s = append(s, 1)\n_ = new(int)",
       {"AssignStmt (s) [[]int] <- (append(s, 1)) [[]int]",
        "AssignStmt (_) [interface{}] <- (new(int)) [*int]"}},
      {"",
       "var a, b int = 1\nvar x = 1\n_, _, _ = a, b, x",
       {"VarSpec (a,b) [int,int] <- (1) [untyped int]",
        "AssignStmt (_,_,_) [interface{},interface{},interface{}] <- (a,b,x) [int,int,int]"}},
      {"var ok bool", "if ok {\n}\nfor {\n}", {"IfStmt () [bool] <- (ok) [bool]"}},
      {"type T struct{ Name string; N int }\nvar v string",
       "_ = T{Name: v}\n_ = T{Nope: 1}\n_ = T{\"a\", 2, 3}",
       {"AssignStmt (_) [interface{}] <- (T{Name: v}) [T]",
        "KeyedElement (Name) [string] <- (v) [string]",
        "AssignStmt (_) [interface{}] <- (T{Nope: 1}) [T]",
        "AssignStmt (_) [interface{}] <- (T{\"a\", 2, 3}) [T]",
        "KeyedElement () [string] <- (\"a\") [untyped string]",
        "KeyedElement () [int] <- (2) [untyped int]"}},
      {"type P struct{ X, Y int }\nvar k string\nvar v int",
       "_ = map[string]int{k: v}\n_ = []int{0: 5}\n_ = []*P{{1, 2}}",
       {"AssignStmt (_) [interface{}] <- (map[string]int{k: v}) [map[string]int]",
        "KeyedElement () [string] <- (k) [string]", "KeyedElement () [int] <- (v) [int]",
        "AssignStmt (_) [interface{}] <- ([]int{0: 5}) [[]int]",
        "AssignStmt (_) [interface{}] <- ([]*P{{1, 2}}) [[]*P]",
        "KeyedElement () [*P] <- ({1, 2}) [P] &"}},
  };
  // The whole list is compared, so an extra point fails a row just as a missing one does; the body
  // is printed to tell the rows apart.
  for (const Row& r : rows) EXPECT_EQ(points_of(r.body, r.decls), r.want) << r.body;
}

}  // namespace
}  // namespace qelvish::go_ty
