// The shared operations that read the type-check context or the names in scope: written names
// and their values, the data flow of the enclosing function, names free at a node.

#include <gtest/gtest.h>

#include <algorithm>

#include "go/checkers/tests/check_fixture.hpp"
#include "go/code_cmds/common.hpp"
#include "go/code_cmds/stmt_rewrites.hpp"
#include "go/code_cmds/tests/parse_util.hpp"
#include "go/ty/resolve/listeners.hpp"
#include "go/ty/stubbuild/stub_build.hpp"

namespace qelvish::go_code_cmds {
namespace {

using go_checkers::testing::Files;
using go_checkers::testing::Workspace;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;
using testing::find_kind;
using testing::find_tok;

// One file's package type-checked as a command checks it.
struct Checked {
  go_checker::FileCheckCtx ctx;
  go_proj::ProjStubProvider stubs;
  std::unique_ptr<CmdChecker> cx;
  core::RawNode root;

  explicit Checked(const Workspace& ws, const std::string& rel = "a.go")
      : ctx(*ws.ctx(rel)),
        stubs(ctx.snapshot.stub_provider()),
        cx(go_ty::build_pack_stub<core::SharedLayer, go_ty::StubBuildClient>(ctx.pack, stubs,
                                                                             true)),
        root(ctx.file.ast()) {
    for (auto d = core::RawRef(root).first_child(); d; d = d->next_sibling())
      if (go_lang::Decl<core::RawRef>::can_cast(*d)) cx->check_decl_on_demand(*d);
  }
};

const char* kValues =
    "package p\n\nfunc two() (int, int) { return 1, 2 }\nfunc one() int { return 1 }\n\n"
    "func f(m map[int]int, i interface{}, ch chan int, k int) {\n"
    "\tvar a, b = 1, 2\n\tvar c, d int\n\te, g := two()\n\th := one()\n"
    "\tv, ok := m[k]\n\tw, ok2 := i.(int)\n\tr, ok3 := <-ch\n\th = 3\n\th += 1\n"
    "\tfor idx := range m {\n\t\t_ = idx\n\t}\n"
    "\t_, _, _, _, _, _, _, _, _, _, _, _, _ = a, b, c, d, e, g, v, ok, w, ok2, r, ok3, h\n}\n";

TEST(Written, DeclSitesAndValues) {
  Workspace ws(Files{{"a.go", kValues}});
  Checked c(ws);
  const core::RawRef root(c.root);
  const auto value = [&](std::string_view name, int n = 0) -> std::string {
    auto id = find_tok(root, GoTokenKind::Id, name, n);
    auto site = decl_site_of_id(*id);
    if (!site) return "no site";
    auto v = decl_site_value(*site, *c.cx);
    return v ? v->node().text_string() : "none";
  };
  EXPECT_EQ(value("a"), "1");
  EXPECT_EQ(value("b"), "2");
  EXPECT_EQ(value("c"), "none");
  EXPECT_EQ(value("e"), "none");  // a call with two results
  EXPECT_EQ(value("g"), "none");
  EXPECT_EQ(value("h"), "one()");
  EXPECT_EQ(value("v"), "m[k]");
  EXPECT_EQ(value("ok"), "none");
  EXPECT_EQ(value("w"), "i.(int)");
  EXPECT_EQ(value("r"), "<-ch");
  EXPECT_EQ(value("ok3"), "none");
  EXPECT_EQ(value("h", 1), "3");          // h = 3
  EXPECT_EQ(value("h", 2), "no site");    // h += 1
  EXPECT_EQ(value("idx"), "no site");     // a range clause
  EXPECT_EQ(value("idx", 1), "no site");  // a read

  // Sites: a var spec, an assignment, and the `:=` flag; an IdExpr reaches its token.
  auto a = decl_site_of_id(*find_tok(root, GoTokenKind::Id, "a"));
  ASSERT_TRUE(a && a->v.index() == 0u);
  EXPECT_EQ(a->name_node(), *find_tok(root, GoTokenKind::Id, "a"));
  auto h = decl_site_of_node(*find_kind(root, GoNodeKind::IdExpr, "h"));
  ASSERT_TRUE(h && h->v.index() == 1u);
  EXPECT_TRUE(std::get<1>(h->v).is_decl);
  auto h2 = decl_site_of_node(*find_kind(root, GoNodeKind::IdExpr, "h", 1));
  ASSERT_TRUE(h2);
  EXPECT_FALSE(std::get<1>(h2->v).is_decl);
  EXPECT_FALSE(decl_site_of_node(*find_kind(root, GoNodeKind::AssignStmt)));
  EXPECT_THROW(decl_site_of_id(*find_kind(root, GoNodeKind::AssignStmt)), core::FatalError);
}

TEST(FuncDf, EnclosingFuncAndVariables) {
  Workspace ws(Files{{"a.go",
                      "package p\n\ntype T struct{}\n\nvar top = func() int { return 1 }\n\n"
                      "func (t T) m(a, b int) (n int, err error) {\n\tx := a\n"
                      "\tf := func(y int) {\n\t\t_ = y\n\t}\n\tf(x)\n\treturn b, nil\n}\n\n"
                      "func (T) u(int) {}\n\nfunc r() int { return 0 }\n"}});
  Checked c(ws);
  const core::RawRef root(c.root);
  // A statement inside a literal inside a declaration: the literal; the literal itself: itself;
  // a top-level var: none.
  auto y = find_tok(root, GoTokenKind::Id, "y", 1);
  auto fl = enclosing_func(*y);
  ASSERT_TRUE(fl);
  EXPECT_EQ(fl->kind, FuncLikeKind::FnLit);
  EXPECT_EQ(enclosing_func(fl->node)->node, fl->node);
  EXPECT_FALSE(enclosing_func(*find_kind(root, GoNodeKind::VarSpec)));
  auto m = enclosing_func(*find_tok(root, GoTokenKind::Id, "x"));
  ASSERT_TRUE(m && m->kind == FuncLikeKind::FnDecl);

  // Receiver first, then parameters, results, then locals.
  auto p = build_func_df(*c.cx, *m);
  ASSERT_TRUE(p);
  std::vector<std::string> vars;
  for (std::size_t v = 0; v < p->registered_vars(); ++v)
    vars.push_back(core::RawRef(root.tree(), p->key_of(v)).text_string());
  EXPECT_EQ(vars, (std::vector<std::string>{"t", "a", "b", "n", "err", "x", "f"}));

  auto sign = find_kind(m->node, GoNodeKind::FuncSign);
  auto [all, results] = fn_sig_vars(*sign);
  EXPECT_EQ(all.size(), 4u);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(core::RawRef(root.tree(), results[1]).text_string(), "err");
  // An unnamed receiver and parameter declare nothing; a bare result type is no variable.
  auto u = enclosing_func(*find_tok(root, GoTokenKind::Id, "u"));
  EXPECT_EQ(build_func_df(*c.cx, *u)->registered_vars(), 0u);
  auto r = enclosing_func(*find_tok(root, GoTokenKind::Id, "r"));
  EXPECT_TRUE(fn_sig_vars(*find_kind(r->node, GoNodeKind::FuncSign)).second.empty());

  // The write of `x := a` is the instruction attributed to its IdExpr.
  auto x = decl_site_of_id(*find_tok(root, GoTokenKind::Id, "x"));
  auto [instr, var] = decl_write_instr(*p, x->name_node().id());
  EXPECT_EQ(p->instr(instr).op, df::Op::Write);
  EXPECT_EQ(core::RawRef(root.tree(), p->key_of(var)).text_string(), "x");
  // A node no instruction names, and one whose first instruction reads.
  EXPECT_THROW(decl_write_instr(*p, find_kind(root, GoNodeKind::StructType)->id()),
               core::FatalError);
  EXPECT_THROW(decl_write_instr(*p, find_kind(root, GoNodeKind::IdExpr, "a")->id()),
               core::FatalError);
}

TEST(Names, UniqueNameAtNode) {
  Workspace ws(Files{{"a.go",
                      "package p\n\ntype newType int\n\nfunc f() {\n\tnewType1 := 1\n"
                      "\t_ = newType1\n}\n\nfunc g() {\n\t_ = 0\n}\n"}});
  Checked c(ws);
  const core::RawRef root(c.root);
  auto in_f = find_kind(root, GoNodeKind::IdExpr, "newType1", 1);
  EXPECT_EQ(unique_name(c.ctx.pack, c.stubs, in_f->to_owned(), "newType"), "newType2");
  // f's local is not visible in g.
  auto in_g = find_kind(root, GoNodeKind::IntLitExpr, "0");
  EXPECT_EQ(unique_name(c.ctx.pack, c.stubs, in_g->to_owned(), "newType"), "newType1");
  EXPECT_EQ(unique_name(c.ctx.pack, c.stubs, in_g->to_owned(), "fresh"), "fresh");
}

// The names visible at every node, read from a checker that has checked the whole file (so its
// function bodies were walked already), against a resolution made anew; the checker's own
// records read the same afterwards.
TEST(Names, VisibleDefsFromTheCheckerMatchAResolutionAnew) {
  Workspace ws(Files{
      {"a.go",
       "package p\n\nimport (\n\t\"fmt\"\n\tstr \"strings\"\n)\n\ntype T[P any] struct{ v P }\n\n"
       "var g = func(a int) int {\n\tb := a\n\treturn b\n}\n\n"
       "var (\n\tu = 1\n\tv = u\n)\n\ntype U = T[int]\n\nvar k = v\n\n"
       "func (t T[P]) M(x P) (err error) {\n\ty := x\n\t{\n\t\tz := 1\n\t\t_ = z\n\t}\n"
       "\tf := func(q int) {\n\t\tw := q\n\t\t_ = w\n\t}\n"
       "outer:\n\tfor i := 0; i < 3; i++ {\n\t\tswitch v := any(i).(type) {\n\t\tcase int:\n"
       "\t\t\t_ = v\n\t\t\tbreak outer\n\t\t}\n\t}\n"
       "\tvar s = str.ToUpper(fmt.Sprint(y))\n\t_, _ = f, s\n\treturn nil\n}\n"}});
  Checked c(ws);
  const go_code_cmd::CmdCtx ctx{c.ctx.snapshot, c.ctx.pack, c.ctx.file, {0, 0}};
  const auto keys = [](const std::vector<go_ty::OwnedDeclRef>& defs) {
    std::vector<std::string> out;
    for (const auto& d : defs)
      out.push_back(std::visit([](const auto& v) -> const std::string& { return v.name; }, d.v) +
                    "/" + std::to_string(d.v.index()));
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto recorded = [&] {
    std::vector<std::string> out;
    for (core::RawRef n : core::RawRef(c.root).descendants())
      if (auto r = c.cx->resolution.decl_ref_of_node(n))
        out.push_back(n.text_string() + "=" +
                      std::visit([](const auto& v) { return std::string(v.name); }, r->v));
    return out;
  };
  const std::vector<std::string> before = recorded();
  std::size_t nodes = 0;
  for (auto it = c.root.descendants(); auto n = it.next();) {
    if (n->is_token()) continue;
    ++nodes;
    EXPECT_EQ(keys(visible_defs(ctx, *c.cx, *n)),
              keys(go_ty::resolve_at(c.ctx.pack, c.stubs, *n, false)))
        << n->text_string();
  }
  EXPECT_GT(nodes, 50u);
  EXPECT_EQ(recorded(), before);
}

}  // namespace
}  // namespace qelvish::go_code_cmds
