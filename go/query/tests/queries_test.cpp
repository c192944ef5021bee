// The shared queries: identifiers and declarations at offsets, test functions, the declaration
// around a node; the pooled package checkers.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "go/lang/module/build_cfg.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/proj/testing/proj_fixture.hpp"
#include "go/query/nodes_at.hpp"
#include "go/query/pack_checker.hpp"
#include "go/ty/ty/text.hpp"

using namespace qelvish;
using namespace qelvish::go_query;
using go_lang::GoFile;
using go_lang::GoPack;

namespace {

GoFile go_file(std::string text) {
  return GoFile::make(url::Url::parse_own("file:///w/a.go"),
                      core::make_shared_str(std::move(text)));
}

// The offset of the n-th occurrence of `needle`, plus `delta`.
std::size_t at(const std::string& text, std::string_view needle, std::size_t delta = 0,
               int nth = 0) {
  std::size_t p = text.find(needle);
  while (nth-- > 0) p = text.find(needle, p + 1);
  EXPECT_NE(p, std::string::npos) << needle;
  return p + delta;
}

std::string id_text(const GoFile& f, std::size_t off) {
  auto id = find_id_at_offset(f, off);
  return id ? id->text_string() : "<none>";
}

TEST(FindIdAtOffset, TouchingTokens) {
  const std::string src =
      "package p\n\nimport \"fmt\"\n\nfunc f(x int) { fmt.Println(x) /* y */; _ = \"z\" }\n";
  const GoFile f = go_file(src);
  struct Case {
    std::size_t off;
    std::string want;
  };
  const std::vector<Case> cases = {
      {at(src, "f(x"), "f"},                // before f
      {at(src, "f(x", 1), "f"},             // right after f, before "("
      {at(src, "(x", 1), "x"},              // between "(" and x
      {at(src, "x int", 1), "x"},           // between x and the blank
      {at(src, "fmt.Println", 3), "fmt"},   // between the package name and the dot
      {at(src, ".Println", 1), "Println"},  // between the dot and the name
      {at(src, "/* y", 4), "<none>"},       // inside a comment
      {at(src, "\"z\"", 1), "<none>"},      // inside a string literal
      {at(src, "{ fmt", 1), "<none>"},      // inside white space
      {src.size() + 10, "<none>"},          // past the end
  };
  for (const Case& c : cases) EXPECT_EQ(id_text(f, c.off), c.want) << "offset " << c.off;
}

TEST(FindDeclAtOffset, OnlyOnDeclaredNames) {
  const std::string src =
      "package p\n\ntype T struct{}\n\ntype A = T\n\nfunc (t T) M(x T) {}\n\nfunc F() T { return "
      "T{} }\n";
  const GoFile f = go_file(src);
  EXPECT_TRUE(find_ty_def_spec_at_offset(f, at(src, "T struct")));
  EXPECT_FALSE(find_ty_def_spec_at_offset(f, at(src, "A =")));  // an alias
  EXPECT_FALSE(find_ty_def_spec_at_offset(f, at(src, "T{}")));  // a use
  EXPECT_TRUE(find_fn_decl_at_offset(f, at(src, "M(")));        // a method name
  EXPECT_TRUE(find_fn_decl_at_offset(f, at(src, "F(")));        // a function name
  EXPECT_FALSE(find_fn_decl_at_offset(f, at(src, "t T")));      // the receiver
  EXPECT_FALSE(find_fn_decl_at_offset(f, at(src, "x T")));      // a parameter
}

// A test of a test file that the build builds; go/lang's tests hold the rule of names and
// signatures.
TEST(IsTestFunc, TestsOfBuiltTestFiles) {
  const std::string src =
      "package p\n\nfunc TestX(t *testing.T) {}\nfunc Testify(t *testing.T) {}\n"
      "func TestNoParam() {}\nfunc (r R) TestM(t *testing.T) {}\n"
      "func BenchmarkB(b *testing.B) {}\nfunc TestMain(m *testing.M) {}\n";
  static const go_lang::BuildCtx kLinux = go_lang::BuildCtx::target("linux", "amd64", false);
  struct Case {
    const char* file;
    std::string name;
    bool want;
  };
  for (const Case& c : std::vector<Case>{{"a_test.go", "TestX", true},
                                         {"a.go", "TestX", false},
                                         {"a_windows_test.go", "TestX", false},
                                         {"a_test.go", "Testify", false},
                                         {"a_test.go", "TestNoParam", false},
                                         {"a_test.go", "TestM", false},
                                         {"a_test.go", "BenchmarkB", false},
                                         {"a_test.go", "TestMain", false}}) {
    SCOPED_TRACE(std::string(c.file) + " " + c.name);
    const GoFile f = GoFile::make(url::Url::parse_own(std::string("file:///w/") + c.file),
                                  core::make_shared_str(src), &kLinux);
    auto fn = find_fn_decl_at_offset(f, at(src, c.name));
    ASSERT_TRUE(fn);
    EXPECT_EQ(is_test_func(f, *fn), c.want);
  }
}

TEST(EnclosingTopDecl, OutermostDeclaration) {
  const std::string src = "package p\n\nfunc f() {\n\tvar v int\n\ttype L int\n\t_ = v\n}\n";
  const GoFile f = go_file(src);
  auto id = find_id_at_offset(f, at(src, "v int"));
  ASSERT_TRUE(id);
  auto decl = enclosing_top_decl(*id);
  ASSERT_TRUE(decl);
  EXPECT_TRUE(decl->kind().is_composite(go_lang::raw(go_lang::GoNodeKind::FnDecl)));
  id = find_id_at_offset(f, at(src, "L int"));
  ASSERT_TRUE(id);
  EXPECT_EQ(enclosing_top_decl(*id)->id(), decl->id());
  EXPECT_FALSE(enclosing_top_decl(f.ast()));
}

// A project of one small package, synchronised; no package when the synchronisation failed.
struct OnePackage {
  go_proj::testing::ProjFixture fx;
  std::optional<go_proj::GoProjSnapshot> snap;
  std::optional<GoPack> pack;
  OnePackage() {
    fx.write("p/p.go", "package p\n\nfunc F() int { return 1 }\n");
    if (!fx.sync()) return;
    snap = fx.snapshot();
    if (auto f = fx.file("p/p.go")) pack = f->first;
  }
};

}  // namespace

// A pooled checker is handed back when dropped and reused by the next request on that package;
// while one request holds it, another gets a checker of its own. Of the two handed back, one
// stays idle: a checker of a very large package costs hundreds of megabytes.
TEST(CachedPackChecker, ReusedOnlyOnceHandedBack) {
  const OnePackage one;
  ASSERT_TRUE(one.pack);
  const go_proj::GoProjSnapshot& snap = *one.snap;
  const GoPack& pack = *one.pack;
  const std::size_t idle_before = kept_checkers();
  PackChecker* first = nullptr;
  {
    auto a = cached_pack_checker(snap, pack);
    auto b = cached_pack_checker(snap, pack);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    first = a.get();
  }
  EXPECT_EQ(kept_checkers(), std::min<std::size_t>(idle_before + 1, 3));
  auto again = cached_pack_checker(snap, pack);
  auto other = cached_pack_checker(snap, pack);
  EXPECT_TRUE(again.get() == first || other.get() == first);
  EXPECT_NE(again.get(), other.get());
}

// A checker of a large package that another thread has out is waited for, not built a second
// time (the open-file check and the first request after opening the file ask for it at once);
// a thread that holds a checker itself never waits, since it could be what the other waits on.
TEST(CachedPackChecker, ALargePackagesCheckerIsWaitedFor) {
  const OnePackage one;
  ASSERT_TRUE(one.pack);
  const go_proj::GoProjSnapshot& snap = *one.snap;
  const GoPack& pack = *one.pack;
  EXPECT_FALSE(costly_pack_checker(snap, pack)) << "an ordinary package's checker is not shared";
  set_costly_checker_bytes(1);
  EXPECT_TRUE(costly_pack_checker(snap, pack));
  struct Restore {
    ~Restore() { set_costly_checker_bytes(16u << 20); }
  } restore;

  auto held = cached_pack_checker(snap, pack);
  ASSERT_TRUE(held);
  PackChecker* const first = held.get();
  std::promise<PackChecker*> got;
  std::future<PackChecker*> other = got.get_future();
  std::thread t([&] {
    auto c = cached_pack_checker(snap, pack);
    got.set_value(c.get());
  });
  EXPECT_EQ(other.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
      << "built a second checker while the first was out";
  held.reset();
  EXPECT_EQ(other.get(), first);
  t.join();

  held = cached_pack_checker(snap, pack);
  const auto t0 = std::chrono::steady_clock::now();
  auto second = cached_pack_checker(snap, pack);
  EXPECT_NE(second.get(), held.get());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10))
      << "waited for the checker this thread holds";
}

namespace body_edit_checkers {

// What a checker answers for the nodes of a file once the file is checked: per identifier token
// its declaration reference, and per node (as text that does not depend on the checker's own
// tables) where it is, whether it is unresolved and the type of a name or expression.
struct Recorded {
  std::vector<std::string> lines;
  std::vector<std::optional<go_ty::OwnedDeclRef>> refs;
};

Recorded recorded(HandlerChecker& cx, const GoFile& file) {
  check_file_on_demand(cx, file);
  Recorded out;
  std::vector<core::RawNode> todo{file.ast()};
  while (!todo.empty()) {
    const core::RawNode n = todo.back();
    todo.pop_back();
    for (auto c = n.first_child(); c; c = c->next_sibling()) todo.push_back(*c);
    const core::RawRef r(n);
    std::string line = std::to_string(n.offset()) + " " + n.text_string().substr(0, 20);
    auto d = cx.resolution.decl_ref_of_node(r);
    out.refs.push_back(d ? std::optional(go_ty::to_owned_decl_ref(*d)) : std::nullopt);
    if (d) line += " ref#" + std::to_string(d->v.index());
    if (cx.resolution.is_unresolved(r)) line += " unresolved";
    // Asked, not read from the memo: what a checker memoised depends on the order of requests.
    if (auto ty = cx.decl_node_ty(r)) line += " : " + go_ty::ty_debug_string(cx.table, *ty);
    out.lines.push_back(std::move(line));
  }
  return out;
}

}  // namespace body_edit_checkers

// A checker kept from a request before an edit inside a function body is moved over to the new
// package record and answers every identifier and type of every file as a checker made afresh
// for that record does. An edit of a declaration, or of a package whose stub the checker read,
// gives a fresh checker instead; its answers are the fresh ones all the same.
TEST(CachedPackChecker, BodyEditsAnswerAsAFreshChecker) {
  using namespace body_edit_checkers;
  const std::string q_go = "package q\n\nfunc G() int { return 1 }\n\ntype S struct{ N int }\n";
  const std::string b_go =
      "package p\n\nimport \"example.com/m/q\"\n\nconst (\n\tA = iota\n\tB\n)\n\n"
      "type T struct{ f q.S }\n\nfunc (t *T) M() int { return t.f.N + B }\n\n"
      "func Gen[X any](x X) X { return x }\n\nvar V = Gen(q.G())\n";
  const std::string a_go =
      "package p\n\nimport \"example.com/m/q\"\n\nfunc F(n int) int {\n\tv := n + V\n"
      "\ttype L struct{ k int }\n\tl := L{k: v}\n\tw := struct{ z string }{z: \"s\"}\n"
      "\tvar t T\n\t_ = w.z\n\treturn l.k + t.M() + q.G()\n}\n\nfunc H() int { return F(A) }\n";
  struct Case {
    std::string name;
    std::string rel;   // the file edited
    std::string from;  // a piece of its text
    std::string to;    // what replaces it
    bool moved;        // whether the kept checker serves the new record
  };
  const std::vector<Case> cases = {
      {"statement inserted", "p/a.go", "\tvar t T\n", "\tvar t T\n\tt.f.N = v * 2\n", true},
      {"statements removed", "p/a.go", "\t_ = w.z\n", "", true},
      {"local renamed in the last body", "p/a.go", "return F(A)", "u := A\n\treturn F(u)", true},
      {"body of the other file", "p/b.go", "return t.f.N + B", "return t.f.N * B - A", true},
      {"signature changed", "p/a.go", "func H() int", "func H() int64", false},
      {"declaration added", "p/b.go", "var V =", "var W = 2\n\nvar V =", false},
      {"imported stub changed", "q/q.go", "func G() int", "func G() int8", false},
  };
  // Moved by the next request, or at once after the synchronisation (move_stale_checkers).
  for (const bool at_once : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (at_once ? ", moved at once" : ", moved by the request"));
      go_proj::testing::ProjFixture fx;
      fx.write("q/q.go", q_go);
      fx.write("p/b.go", b_go);
      fx.write("p/a.go", a_go);
      ASSERT_TRUE(fx.sync());
      PackChecker* kept = nullptr;
      std::weak_ptr<const core::RawTree> edited_tree;
      {
        const go_proj::GoProjSnapshot snap = fx.snapshot();
        const GoPack pack = fx.file("p/a.go")->first;
        auto pc = cached_pack_checker(snap, pack);
        for (const GoFile& f : pack.files()) (void)recorded(*pc->cx, f);
        kept = pc.get();
        if (auto f = fx.file(c.rel)) edited_tree = f->second.ast().shared_tree();
      }
      std::string text = c.rel == "q/q.go" ? q_go : c.rel == "p/b.go" ? b_go : a_go;
      const std::size_t p = text.find(c.from);
      ASSERT_NE(p, std::string::npos);
      text.replace(p, c.from.size(), c.to);
      fx.write(c.rel, text);
      ASSERT_TRUE(fx.sync());
      const go_proj::GoProjSnapshot snap = fx.snapshot();
      drop_stale_checkers(snap);
      if (at_once) {
        move_stale_checkers(snap);
        // Once the version before the edit is collected, nothing holds the edited file's old tree.
        ASSERT_TRUE(fx.sync());
        if (c.moved) {
          EXPECT_TRUE(edited_tree.expired());
        }
      }
      const GoPack pack = fx.file("p/a.go")->first;
      auto moved = cached_pack_checker(snap, pack);
      EXPECT_EQ(moved.get() == kept, c.moved);
      PackChecker fresh = build_pack_checker(snap, pack);
      for (const GoFile& f : pack.files()) {
        SCOPED_TRACE(f.url().as_str());
        const Recorded a = recorded(*moved->cx, f), b = recorded(*fresh.cx, f);
        EXPECT_EQ(a.lines, b.lines);
        EXPECT_TRUE(a.refs == b.refs);
      }
    }
}
