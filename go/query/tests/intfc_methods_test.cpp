// Interface methods of a method: shapes narrow the candidates, the implementation check decides.

#include <gtest/gtest.h>

#include <algorithm>

#include "go/lang/parser/kinds.hpp"
#include "go/proj/testing/proj_fixture.hpp"
#include "go/query/intfc_methods.hpp"
#include "go/query/nodes_at.hpp"
#include "go/ty/resolve/syntax.hpp"

using namespace qelvish;
using namespace qelvish::go_query;

namespace {

TEST(IntfcMethods, ShapesAndImplementations) {
  go_proj::testing::ProjFixture fx;
  // ReadCloser declares the same Read as Reader; only its extra Close keeps Src from implementing
  // it.
  fx.write("io/io.go",
           "package io\n\ntype Reader interface{ Read(p []byte) (int, error) }\n\n"
           "type ReadCloser interface {\n\tRead(p []byte) (int, error)\n\tClose() error\n}\n");
  // Src.Read names its results and Local.Read leaves its parameter unnamed, so a match must rest
  // on types, not names.
  fx.write("r/r.go",
           "package r\n\ntype Src struct{}\n\nfunc (s *Src) Read(p []byte) (n int, err error) "
           "{ return 0, nil }\n\ntype Two struct{}\n\nfunc (Two) Read(a, b []byte) (int, error) "
           "{ return 0, nil }\n\ntype Local interface{ Read([]byte) (int, error) }\n\n"
           "func F() {}\n");
  ASSERT_TRUE(fx.sync());
  const auto snap = fx.snapshot();
  auto [pack, file] = *fx.file("r/r.go");
  // The needle must land on a declared name, since the identifier's parent is passed on as the
  // function declaration.
  auto targets = [&](std::string_view needle, int nth = 0) {
    std::vector<std::string> out;
    auto id = fx.id_at("r/r.go", needle, nth);
    EXPECT_TRUE(id) << needle;
    for (const auto& t : find_method_intfc_methods(snap, pack, *id->parent()))
      out.push_back(t.pid.path + "." + t.ty_name + "." + t.name + (t.ptr ? "*" : ""));
    // Sorted so that the expectations don't depend on the order in which methods are found.
    std::sort(out.begin(), out.end());
    return out;
  };
  using V = std::vector<std::string>;
  // One parameter, two results: io.Reader and the local interface, not ReadCloser (no Close).
  EXPECT_EQ(targets("Read(p"), (V{"example.com/m/io.Reader.Read", "example.com/m/r.Local.Read"}));
  EXPECT_EQ(targets("Read(a"), V{});  // two parameters
  EXPECT_EQ(targets("F()"), V{});     // no receiver
}

TEST(IntfcMethods, ParamCounts) {
  const std::string src =
      "package p\n\nfunc f(a, b int, c string) {}\nfunc g(int, string) (x, y int) {}\n"
      "func h(xs ...int) error { return nil }\n";
  auto f = go_lang::GoFile::make(url::Url::parse_own("file:///w/p.go"), core::make_shared_str(src));
  // The needle keeps its parenthesis because a bare `f` would first match the `f` of `func`, and a
  // bare `g` the one in `package`.
  auto shape = [&](std::string_view name) {
    auto fn = find_fn_decl_at_offset(f, src.find(name));
    EXPECT_TRUE(fn);
    auto s = method_shape(name, *go_ty::syn::child(*fn, go_lang::GoNodeKind::FuncSign));
    return std::pair{int(s.params), int(s.results)};
  };
  // Names sharing a type count one by one: `a, b int, c string` gives 3. Unnamed `int, string`
  // counts its types, giving 2, and the variadic `xs ...int` counts as 1.
  EXPECT_EQ(shape("f("), (std::pair{3, 0}));
  EXPECT_EQ(shape("g("), (std::pair{2, 2}));
  EXPECT_EQ(shape("h("), (std::pair{1, 1}));
}

}  // namespace
