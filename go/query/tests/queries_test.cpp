// The shared queries: identifiers and declarations at offsets, test functions, the declaration
// around a node; the pooled package checkers.

#include <gtest/gtest.h>

#include <string>

#include "go/lang/parser/kinds.hpp"
#include "go/proj/testing/proj_fixture.hpp"
#include "go/query/nodes_at.hpp"
#include "go/query/pack_checker.hpp"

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

TEST(IsTestFunc, GoRule) {
  const std::string src =
      "package p\n\nfunc TestX(t *T) {}\nfunc Test() {}\nfunc Testify() {}\nfunc Test_x() {}\n"
      "func Tes() {}\nfunc (r R) TestM() {}\nfunc TestNoBody()\nfunc Test1() {}\n";
  const GoFile f = go_file(src);
  struct Case {
    std::string name;
    bool want;
  };
  for (const Case& c : std::vector<Case>{{"TestX", true},
                                         {"Test(", true},
                                         {"Testify", false},
                                         {"Test_x", true},
                                         {"Tes(", false},
                                         {"TestM", false},
                                         {"TestNoBody", false},
                                         {"Test1", true}}) {
    auto fn = find_fn_decl_at_offset(f, at(src, c.name));
    ASSERT_TRUE(fn) << c.name;
    EXPECT_EQ(is_test_func(*fn), c.want) << c.name;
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

}  // namespace

// A pooled checker is handed back when dropped and reused by the next request on that package;
// while one request holds it, another gets a checker of its own.
TEST(CachedPackChecker, ReusedOnlyOnceHandedBack) {
  go_proj::testing::ProjFixture fx;
  fx.write("p/p.go", "package p\n\nfunc F() int { return 1 }\n");
  ASSERT_TRUE(fx.sync());
  const go_proj::GoProjSnapshot snap = fx.snapshot();
  const GoPack pack = fx.file("p/p.go")->first;
  PackChecker* first = nullptr;
  {
    auto a = cached_pack_checker(snap, pack);
    auto b = cached_pack_checker(snap, pack);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    first = a.get();
  }
  auto again = cached_pack_checker(snap, pack);
  auto other = cached_pack_checker(snap, pack);
  EXPECT_TRUE(again.get() == first || other.get() == first);
  EXPECT_NE(again.get(), other.get());
}
