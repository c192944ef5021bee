// Reference targets: scopes, the exported-name rule, the builtin test, equality with hashing, and
// the conversion of the editor's form.

#include <gtest/gtest.h>

#include <absl/container/flat_hash_set.h>

#include "go/proj/find/ref_target.hpp"
#include "go/proj/testing/proj_fixture.hpp"

using namespace qelvish;
using namespace qelvish::go_proj;
using namespace qelvish::go_proj::find;
using go_lang::GoPackKind;
using R = RefTargetView;
using T = go_ty::TyTarget;
using V = go_ty::VarTarget;

namespace {

const go_ty::PackIdView kP{"example.com/p", GoPackKind::Prod};
const url::Url kUrl = url::Url::parse_own("file:///w/a.go");

// Renders a scope as text so that the cases can be compared as strings: a package with the name to
// look for, a file with a node id, or "none" when neither alternative is held.
std::string describe(const RefScope& s) {
  if (const auto* p = std::get_if<RefScope::PackLevel>(&s.v))
    return "pack " + std::string(p->pid.path) + " " + std::string(p->name);
  if (const auto* l = std::get_if<RefScope::Local>(&s.v))
    return "local " + std::string(l->url.as_str()) + " " + std::to_string(l->id.raw);
  return "none";
}

TEST(RefTarget, Scope) {
  const core::NodeId n7{7};
  struct Case {
    const char* what;
    R target;
    std::string want;
  };
  // A field or method is scoped by the name of its owning type, so `f` of `S` gives "X S" with the
  // package path as X, not the field's name. A type parameter `P` of `G` leads to `G`, the
  // declaration that has a package-level name. An unnamed struct has no such name, hence "none".
  // An import is local to the file that holds it, whatever package it names.
  const Case cases[] = {
      {"import", R::Var{"fmt", V::Pack{"fmt", kUrl, n7}}, "local file:///w/a.go 7"},
      {"package var", R::Var{"X", V::QName{kP, "X"}}, "pack example.com/p X"},
      {"local var", R::Var{"x", V::Local{kUrl, n7}}, "local file:///w/a.go 7"},
      {"blank", R::Var{"_", V::Blank{}}, "none"},
      {"field", R::Field{T::QName{kP, "S"}, "f"}, "pack example.com/p S"},
      {"field of an unnamed struct", R::Field{T::Anon{go_ty::TyId{3}}, "f"}, "none"},
      {"method of a type parameter", R::Method{T::QNameTyVar{kP, "G", "P"}, "M", false},
       "pack example.com/p G"},
      {"local type", R::Ty{"L", T::Local{kUrl, n7}}, "local file:///w/a.go 7"},
      {"alias", R::TyAlias{"A", T::QName{kP, "A"}}, "pack example.com/p A"},
      {"func", R::Func{kP, "F"}, "pack example.com/p F"},
      {"label", R::Label{"L", kUrl, n7}, "local file:///w/a.go 7"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(ref_scope(c.target)), c.want) << c.what;
}

TEST(RefTarget, UnexportedNames) {
  // The escapes are UTF-8. The accented names in this list and the next both begin with byte c3
  // and differ in the second byte, so the rule has to decode the first character and cannot look
  // at the first byte alone.
  for (std::string_view n : {"", "_x", "x", "\xc3\xa9t\xc3\xa9"})
    EXPECT_TRUE(is_unexported_name(n)) << n;
  for (std::string_view n : {"X", "\xc3\x89t\xc3\xa9", "\xe4\xb8\xad"})
    EXPECT_FALSE(is_unexported_name(n)) << n;
}

TEST(RefTarget, Builtin) {
  // The package path decides, whatever the package kind: Test here and Prod for the method's owner
  // below. A variable that stands for an import of "builtin" is not a builtin target, and neither
  // is a `len` declared in another package.
  const go_ty::PackIdView builtin_test{"builtin", GoPackKind::Test};
  EXPECT_TRUE(is_builtin_target(R::Func{builtin_test, "len"}));
  EXPECT_TRUE(is_builtin_target(
      R::Method{T::QName{{"builtin", GoPackKind::Prod}, "error"}, "Error", false}));
  EXPECT_FALSE(is_builtin_target(R::Var{"builtin", V::Pack{"builtin", kUrl, core::NodeId{1}}}));
  EXPECT_FALSE(is_builtin_target(R::Func{kP, "len"}));
}

TEST(RefTarget, EqualityAndHash) {
  const R m1 = R::Method{T::QName{kP, "S"}, "M", false};
  const R m2 = R::Method{T::QName{kP, "S"}, "M", true};
  EXPECT_NE(m1, m2);
  // Distinct URL objects with one text.
  const url::Url u2 = url::Url::parse_own("file:///w/a.go");
  // Without this check the equality below could hold merely because both labels share one URL
  // object, and comparison by text would go untested.
  ASSERT_FALSE(u2.same_instance(kUrl));
  const R l1 = R::Label{"L", kUrl, core::NodeId{4}};
  const R l2 = R::Label{"L", u2, core::NodeId{4}};
  EXPECT_EQ(l1, l2);
  // Equal targets must hash alike, or the set below would keep both labels.
  EXPECT_EQ(RefTargetHash{}(l1), RefTargetHash{}(l2));

  // Owned and borrowed forms meet in one set.
  absl::flat_hash_set<RefTarget, RefTargetHash, RefTargetEq> set;
  set.insert(own(m1));
  set.insert(own(m2));
  set.insert(own(l1));
  set.insert(own(l2));
  set.insert(own(R::Ty{"S", T::QName{kP, "S"}}));
  set.insert(own(R::TyAlias{"S", T::QName{kP, "S"}}));
  // Six targets go in and five remain: the two labels collapse into one, the two methods differ in
  // their pointer flag, and a type and an alias of the same name stay distinct.
  EXPECT_EQ(set.size(), 5u);
  // Looks up with a borrowed view directly, without building an owned key, which needs the hash
  // and the equality to accept both forms.
  EXPECT_TRUE(set.contains(m1));
  EXPECT_TRUE(set.contains(l2));
  EXPECT_FALSE(
      set.contains(R::Method{T::QName{{"example.com/p", GoPackKind::Test}, "S"}, "M", false}));
  EXPECT_EQ(view(own(m1)), m1);
}

TEST(RefTarget, FromExtRefTarget) {
  go_proj::testing::ProjFixture f;
  f.write("a/a.go", "package a\n\ntype T struct{}\n");
  // An in-package test file that declares a type of its own and adds a method to `T`, which a.go
  // declares. The two receivers are what the method cases below tell apart.
  f.write("a/a_test.go", "package a\n\ntype TT struct{}\n\nfunc (T) InTest() {}\n");
  f.write("b/b.go", "package b\n\ntype U struct{}\n");
  ASSERT_TRUE(f.sync());
  const GoProjSnapshot s = f.snapshot();
  using K = ExtRefTarget::Kind;
  // `a` and `at` have one path and differ only in kind. `b` has no test file, so `bt` names a
  // package for which there is nothing to consult.
  const GoPackId a = f.pid("a"), at = f.pid("a", GoPackKind::Test),
                 bt = f.pid("b", GoPackKind::Test);
  const PackIdOwned ao{a.path, a.kind}, ato{at.path, at.kind}, bto{bt.path, bt.kind};

  EXPECT_EQ(to_ref_target({K::Ty, a, "T"}, s),
            RefTarget(RefTarget::Ty{"T", TyRefTarget::QName{ao, "T"}}));
  EXPECT_EQ(to_ref_target({K::TyAlias, a, "T"}, s),
            RefTarget(RefTarget::TyAlias{"T", TyRefTarget::QName{ao, "T"}}));
  // The order of the names flips: the editor's form takes the member and then its type, the
  // reference target takes the owning type first.
  EXPECT_EQ(to_ref_target({K::Field, a, "f", "T"}, s),
            RefTarget(RefTarget::Field{TyRefTarget::QName{ao, "T"}, "f"}));
  EXPECT_EQ(to_ref_target({K::Var, a, "v"}, s),
            RefTarget(RefTarget::Var{"v", VarRefTarget::QName{ao, "v"}}));
  EXPECT_EQ(to_ref_target({K::Func, a, "F"}, s), RefTarget(RefTarget::Func{ao, "F"}));
  // The test stub declares TT: the receiver stays in the Test package.
  EXPECT_EQ(to_ref_target({K::Method, at, "M", "TT", true}, s),
            RefTarget(RefTarget::Method{TyRefTarget::QName{ato, "TT"}, "M", true}));
  // T is declared by the production files: the receiver moves to the production package.
  EXPECT_EQ(to_ref_target({K::Method, at, "InTest", "T"}, s),
            RefTarget(RefTarget::Method{TyRefTarget::QName{ao, "T"}, "InTest", false}));
  // No test stub at all: stays Test.
  EXPECT_EQ(to_ref_target({K::Method, bt, "M", "U"}, s),
            RefTarget(RefTarget::Method{TyRefTarget::QName{bto, "U"}, "M", false}));
}

}  // namespace
