/*
 * Checks how a type context finds declarations when a package exists both as Prod and as Test. The
 * current package's declarations sit in the context's own builder, while other packages come from
 * a provider that logs each request, which lets a test prove that a lookup did not leave the
 * builder. Types read from another stub are copied into the context's table, so the tests compare
 * ids and debug texts there.
 */
#include <gtest/gtest.h>

#include "go/ty/tests/rel_fixture.hpp"

namespace qelvish::go_ty {
namespace rel_ctx_tests {
namespace {

using namespace testing;

constexpr std::string_view kP = "example.com/p";

// Records which packages were asked for.
class RecordingProvider : public StubProvider {
 public:
  testing::MapProvider inner;
  mutable std::vector<std::string> asked;
  std::shared_ptr<const Stub> get_stub(const GoPackId& id) const override {
    // Logged before the lookup, so a request for a package that does not exist is recorded too.
    // The list is mutable because get_stub is const.
    asked.push_back(id.to_string());
    return inner.get_stub(id);
  }
};

// The Prod package p (in the provider) and its Test variant (the current package):
//   prod: type PT struct{ a int }; func (PT) ProdM(); type Pair[K any] = map[K]int
//   test: type TT []int; func (PT) TestM(); func (*TT) M()
struct Fx {
  // Declared before cx, so it is destroyed after the context that was built over it.
  RecordingProvider provider;
  std::unique_ptr<FakeCtx> cx;
  GoPackId prod{std::string(kP), GoPackKind::Prod};
  GoPackId test{std::string(kP), GoPackKind::Test};

  explicit Fx(GoPackKind cur = GoPackKind::Test) {
    PackFill p("p", kP);
    p.ty("PT", p.m.strct({{"a", p.int_(), false}}));
    p.method("PT", "ProdM", p.m.sign({}, {}));
    p.alias("Pair", p.m.map(p.m.tv("K"), p.int_()), {{"K", p.any()}});
    PackFill t("p", kP, GoPackKind::Test);
    t.ty("TT", t.m.slice(t.int_()));
    // PT is not declared in this builder; the method is filed under the receiver's name alone, as
    // Go allows for a test file of the same package.
    t.method("PT", "TestM", t.m.sign({}, {}));
    t.method("TT", "M", t.m.sign({}, {}), true);
    // Both variants are filled either way. The one being checked becomes the context's builder and
    // the other is frozen into the provider, so exactly one of them is reachable through get_stub.
    if (cur == GoPackKind::Test) {
      provider.inner.add(freeze(std::move(p.b)));
      cx = std::make_unique<FakeCtx>(std::move(t.b), provider);
    } else {
      provider.inner.add(freeze(std::move(t.b)));
      cx = std::make_unique<FakeCtx>(std::move(p.b), provider);
    }
  }
};

// Writes one method as "TT.M*@Test ", with the star for a pointer receiver, the receiver's pack
// kind after the @ and a trailing space. std::get throws if a receiver is not a QName, so this
// suits package-level types only.
std::string names(const std::vector<MethodDesc>& ms) {
  std::string s;
  for (const MethodDesc& m : ms) {
    const auto& q = std::get<BasicTyTarget<std::string>::QName>(m.decl.recv_ty.v);
    s += q.name + "." + m.name + (m.decl.ptr ? "*" : "") + "@" +
         std::string(go_lang::pack_kind_name(q.pid.kind)) + " ";
  }
  return s;
}

TEST(RelCtx, OwnPackageIsReadFromTheBuilderOnly) {
  Fx f;
  EXPECT_TRUE(f.cx->lookup_pack_ty(f.test, "TT"));
  EXPECT_FALSE(f.cx->lookup_pack_ty(f.test, "PT"));  // only the Prod package declares it
  // Has to come before the first Prod lookup, since the log only grows.
  EXPECT_TRUE(f.provider.asked.empty());
  EXPECT_TRUE(f.cx->lookup_pack_ty(f.prod, "PT"));
  EXPECT_FALSE(f.cx->lookup_pack_ty(f.prod, "TT"));
  EXPECT_FALSE(f.provider.asked.empty());
  EXPECT_FALSE(f.cx->lookup_pack_ty(GoPackId{"example.com/none", GoPackKind::Prod}, "PT"));
}

TEST(RelCtx, CopiesAreInterned) {
  Fx f;
  auto a = f.cx->lookup_pack_ty(f.prod, "PT");
  auto b = f.cx->lookup_pack_ty(f.prod, "PT");
  ASSERT_TRUE(a && b);
  // Two lookups copy the same struct, and interning folds the copies into one id.
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(dbg(f.cx->table, *a), "struct{a:named(builtin,int)}");
}

TEST(RelCtx, AliasKeepsItsTypeParameters) {
  Fx f;
  auto g = f.cx->lookup_pack_alias(f.prod, "Pair");
  ASSERT_TRUE(g);
  EXPECT_EQ(generic_debug_text(f.cx->table, *g),
            "[K:named(builtin,any)]m(tv(K),named(builtin,int))");
  // PT is a defined type, and the alias lookup does not fall back to those.
  EXPECT_FALSE(f.cx->lookup_pack_alias(f.prod, "PT"));
  auto d = f.cx->lookup_pack_ty_decl(f.prod, "PT");
  ASSERT_TRUE(d);
  EXPECT_EQ(f.cx->table.generic(*d).body, *f.cx->lookup_pack_ty(f.prod, "PT"));
}

TEST(RelCtx, MethodsOfProductionTypesIncludeTheTestVariantsWhileItIsChecked) {
  struct Case {
    GoPackKind cur;
    std::string want;
  } cases[] = {
      {GoPackKind::Test, "PT.ProdM@Prod PT.TestM@Prod "},
      {GoPackKind::Prod, "PT.ProdM@Prod "},
  };
  for (const Case& c : cases) {
    Fx f(c.cur);
    // With Test current, TestM is added after ProdM, and its receiver is reported as @Prod even
    // though the Test builder holds the method. With Prod current, TestM is left out although the
    // provider has the Test stub.
    EXPECT_EQ(names(f.cx->lookup_pack_member_or_variant(f.prod, "PT")), c.want);
  }
  Fx f;
  EXPECT_EQ(names(f.cx->pack_ty_methods(f.test, "TT", f.test)), "TT.M*@Test ");
  // An undeclared type name gives an empty list, not a failure.
  EXPECT_EQ(names(f.cx->pack_ty_methods(f.test, "Nope", f.test)), "");
}

}  // namespace
}  // namespace rel_ctx_tests
}  // namespace qelvish::go_ty
