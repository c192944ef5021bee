/*
 * Checks the helpers that deal in names: whether an identifier is exported, which type parameter
 * names are in scope for a generic, and how those names line up with the type arguments written in
 * source. The type parameters are made by hand in a TyTable, while the argument list comes from
 * parsing a small Go package.
 */
#include "go/ty/ty/names.hpp"

#include <gtest/gtest.h>

#include "go/lang/parser/kinds.hpp"
#include "go/lang/tests/view_fixture.hpp"
#include "go/ty/tests/fixtures.hpp"

namespace qelvish::go_ty {
namespace {

TEST(Names, ExportedNamesStartWithAnUpperCaseLetter) {
  struct Case {
    const char* name;
    bool exported;
  };
  // The decision rests on the first decoded character, not the first byte: "Ünter" opens with a
  // two-byte letter. An empty name, a leading underscore or digit, and a byte that is not valid
  // UTF-8 are all unexported.
  for (auto c : {Case{"Foo", true}, Case{"foo", false}, Case{"_Foo", false}, Case{"", false},
                 Case{"Ünter", true}, Case{"ünter", false}, Case{"Σ", true},
                 // Letters without case (CJK, Hebrew) and title-case letters are not upper case.
                 Case{"名前", false}, Case{"א", false}, Case{"ǅx", false}, Case{"9x", false},
                 Case{"\xff", false}}) {
    EXPECT_EQ(is_exported_name(c.name), c.exported) << c.name;
  }
}

TEST(Names, TypeParameterNames) {
  TyTable t;
  testing::Mk m{t};
  std::vector<TParamPart> decl_tps = {{"K", m.builtin("comparable")}, {"V", std::nullopt}};
  GenericId g = t.intern_generic(GenericDecl{t.intern_params(decl_tps), m.int_()});
  std::vector<TParamPart> extra_tps = {{"E", m.builtin("any")}};
  auto extra = t.param_list(t.intern_params(extra_tps));

  // The generic's own parameters come first and the extra ones after them, giving K, V, E. The
  // constraint flag separates K, declared with comparable, from V, declared with none.
  auto names = tparam_names(t, g, extra);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0].name, "K");
  EXPECT_TRUE(names[0].has_constraint);
  EXPECT_EQ(names[1].name, "V");
  EXPECT_FALSE(names[1].has_constraint);
  EXPECT_EQ(names[2].name, "E");
  // With neither a generic nor extra parameters the result is empty.
  EXPECT_EQ(tparam_names(t, std::nullopt, {}).size(), 0u);
  EXPECT_EQ(prefixed_tparam_names(t, g, extra, "I_"),
            (std::vector<std::string>{"I_K", "I_V", "I_E"}));
}

TEST(Names, TypeParametersPairWithTypeArgumentNodes) {
  core::RawNode root =
      go_lang::testing::parse_root<core::RawNode>("package p\nvar x M[int, []string, *T]\n");
  std::optional<core::RawNode> args;
  // The loop keeps the last ExprList it meets; the source has a single bracketed list, holding
  // three type arguments.
  for (const core::RawNode& n : root.descendants())
    if (n.is_composite(static_cast<uint8_t>(go_lang::GoNodeKind::ExprList))) args = n;
  ASSERT_TRUE(args);

  TyTable t;
  std::vector<TParamPart> two = {{"A", std::nullopt}, {"B", std::nullopt}};
  auto pairs = tparam_arg_pairs(t, t.param_list(t.intern_params(two)), *args);
  ASSERT_EQ(pairs.size(), 2u) << "the shorter side ends the pairs";
  EXPECT_EQ(pairs[0].first, "A");
  EXPECT_EQ(pairs[0].second.text_string(), "int");
  EXPECT_EQ(pairs[1].first, "B");
  EXPECT_EQ(pairs[1].second.text_string(), "[]string");

  std::vector<TParamPart> four = {
      {"A", std::nullopt}, {"B", std::nullopt}, {"C", std::nullopt}, {"D", std::nullopt}};
  // Four parameters against three arguments stop at three pairs, so D is left without a partner.
  EXPECT_EQ(tparam_arg_pairs(t, t.param_list(t.intern_params(four)), *args).size(), 3u);
}

}  // namespace
}  // namespace qelvish::go_ty
