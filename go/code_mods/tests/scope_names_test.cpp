/*
 * Checks which names a small Go package makes visible from three places: the file as a whole, a
 * type declaration at package level, and a call inside a function's loop. The fixture writes the
 * sources and must sync before the snapshot is taken, since each query goes through that snapshot
 * or its stub provider. Each answer is flattened by describe() into a map of texts, which the
 * expectations look up by name.
 */
#include "go/code_mods/scope_names.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "go/code_mods/tests/mods_fixture.hpp"

namespace qelvish::go_code_mods {
namespace scope_names_tests {
namespace {

using testing::ModsFixture;

// name -> "variant/target" of every visible definition; a name listed twice fails.
std::map<std::string, std::string> describe(const std::vector<Def>& defs) {
  // Indexed by d.tag(), so the entries must stay in the order of the tags.
  static const char* kVariants[] = {"Var", "Field", "Func", "Method", "Ty", "TyAlias", "Label"};
  std::map<std::string, std::string> out;
  for (const Def& d : defs) {
    std::string name(std::visit([](const auto& v) -> std::string_view { return v.name; }, d.v));
    std::string what = kVariants[d.tag()];
    // Variables alone get a suffix: x becomes "Var/pack", the import strings "Var/import", while F
    // stays "Func".
    if (const auto* v = d.get_if<Def::Var>())
      what += std::holds_alternative<Def::VarTarget::Local>(v->target.v)  ? "/local"
              : std::holds_alternative<Def::VarTarget::Pack>(v->target.v) ? "/import"
                                                                          : "/pack";
    // emplace keeps the first entry, so a hidden definition reported beside the one that shadows
    // it is caught here.
    EXPECT_TRUE(out.emplace(name, what).second) << name << " listed twice";
  }
  return out;
}

TEST(ScopeNamesTest, FileLevelAndInsideAFunction) {
  ModsFixture f;
  f.write_std("strings/strings.go", "package strings\n");
  f.write("v/v.go", R"(package v

import "strings"

var x = 1

var Shadow = 2

type Top struct{ f int }

func mark() {}

func F(p int) (r int) {
	Shadow := 3
L:
	for i := 0; i < p; i++ {
		_ = Shadow
		mark()
		break L
	}
	after := 1
	_ = after
	return
}

var _ = strings.ToUpper
)");
  ASSERT_TRUE(f.sync());
  auto pf = f.proj().file("v/v.go");
  ASSERT_TRUE(pf);
  const go_proj::GoProjSnapshot snap = f.snapshot();
  const go_proj::ProjStubProvider stubs = snap.stub_provider();

  const auto file = describe(collect_scope_names(stubs, pf->first, pf->second));
  EXPECT_EQ(file.at("strings"), "Var/import");
  EXPECT_EQ(file.at("Shadow"), "Var/pack");
  EXPECT_EQ(file.at("Top"), "Ty");
  EXPECT_EQ(file.at("F"), "Func");
  EXPECT_FALSE(file.contains("p"));

  auto top = f.proj().id_at("v/v.go", "Top struct");
  ASSERT_TRUE(top);
  const auto at_type = describe(visible_decls_at(snap, go_lang::node_ctx(pf->first, *top)));
  EXPECT_EQ(at_type.at("x"), "Var/pack");
  EXPECT_EQ(at_type.at("strings"), "Var/import");

  // The text runs on to the break so that it matches the call in the loop, not the declaration of
  // mark.
  auto mark = f.proj().id_at("v/v.go", "mark()\n\t\tbreak");
  ASSERT_TRUE(mark);
  const auto inside = describe(defs_at_node(stubs, go_lang::node_ctx(pf->first, *mark)));
  // A parameter, a named result, a loop variable and a body variable; Shadow was "Var/pack" at
  // file level and is local here.
  for (const char* local : {"p", "r", "i", "Shadow"})
    EXPECT_EQ(inside.at(local), "Var/local") << local;
  EXPECT_EQ(inside.at("L"), "Label");
  EXPECT_EQ(inside.at("x"), "Var/pack");
  EXPECT_EQ(inside.at("strings"), "Var/import");
  EXPECT_FALSE(inside.contains("after")) << "declared after the place";
}

}  // namespace
}  // namespace scope_names_tests
}  // namespace qelvish::go_code_mods
