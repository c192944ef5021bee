/*
 * Builds references of the seven kinds that R can hold, pushes them through intern_decl_ref into
 * an Interner, and reads them back with view_decl_ref. The interned form carries text ids instead
 * of strings, so a DeclRef is only readable together with the interner that produced it. The first
 * test checks values, tags and stability, the second checks which texts are stored and in what
 * order, and the third checks ids that the interner never handed out.
 */
#include "go/ty/ty/decl_ref.hpp"

// GCC 12 reports alternatives of a moved variant as maybe uninitialized (a known false positive).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <gtest/gtest.h>

namespace qelvish::go_ty {
namespace {

using R = RefTarget;

TEST(DeclRef, EveryVariantRoundTripsThroughTheInterner) {
  url::Url u = url::Url::parse_own("file:///w/a.go");
  PackIdView pid{"example.com/p", GoPackKind::TestPack};
  std::vector<TyTarget> tys = {
      TyTarget::QName{pid, "S"},
      TyTarget::QNameTyVar{pid, "List", "T"},
      TyTarget::Anon{TyId{42}},
      TyTarget::Local{u, core::NodeId{17}},
  };
  std::vector<VarTarget> vars = {
      VarTarget::Pack{"fmt", u, core::NodeId{3}},
      VarTarget::QName{pid, "V"},
      VarTarget::Local{u, core::NodeId{5}},
      VarTarget::Blank{},
  };
  // The lists multiply out: four Var references, five references for each of the four type
  // targets, then one Func and one Label, 26 in total. The Label has to stay last, because the tag
  // check at the end reads it through interned.back().
  std::vector<R> refs;
  for (const VarTarget& v : vars) refs.push_back(R::Var{"x", v});
  for (const TyTarget& t : tys) {
    refs.push_back(R::Field{t, "f"});
    refs.push_back(R::Method{t, "M", true});
    refs.push_back(R::Method{t, "M", false});
    refs.push_back(R::Ty{"S", t});
    refs.push_back(R::TyAlias{"A", t});
  }
  refs.push_back(R::Func{pid, "F"});
  refs.push_back(R::Label{"outer", u, core::NodeId{8}});

  intern::Interner in;
  std::vector<DeclRef> interned;
  for (const R& r : refs) interned.push_back(intern_decl_ref(r, in));
  // Taken after the first pass, so the second pass in the loop must find its texts already stored
  // and leave the size alone.
  std::size_t texts = in.size();
  for (std::size_t i = 0; i < refs.size(); ++i) {
    EXPECT_EQ(view_decl_ref(interned[i], in), refs[i]) << i;
    EXPECT_EQ(interned[i].tag(), refs[i].tag());
    EXPECT_EQ(intern_decl_ref(refs[i], in), interned[i]) << "interning again is stable";
  }
  EXPECT_EQ(in.size(), texts) << "no new texts the second time";

  std::set<std::uint8_t> tags;
  for (const R& r : refs) tags.insert(r.tag());
  EXPECT_EQ(tags, (std::set<std::uint8_t>{0, 1, 2, 3, 4, 5, 6}));
  // The pointer flag alone tells two method references apart.
  EXPECT_NE(intern_decl_ref(R::Method{tys[0], "M", true}, in),
            intern_decl_ref(R::Method{tys[0], "M", false}, in));

  for (const TyTarget& t : tys) EXPECT_EQ(view_ty_target(intern_ty_target(t, in), in), t);
  // An absent reference gets a tag of its own, 7, one past the highest real tag, which is the 6 of
  // the Label.
  EXPECT_EQ(decl_ref_tag(std::optional<DeclRef>{}), 7);
  EXPECT_EQ(decl_ref_tag(std::optional<DeclRef>{interned.back()}), 6);
}

TEST(DeclRef, TextsAreInternedInFieldOrder) {
  url::Url u = url::Url::parse_own("file:///w/a.go");
  auto check = [](const R& ref, std::vector<std::string> order) {
    // A fresh interner per call makes ids start at 0, so walking them upward lists the texts in
    // the order they were first interned.
    intern::Interner in;
    intern_decl_ref(ref, in);
    std::vector<std::string> got;
    for (std::uint32_t i = 0; i < in.size(); ++i) got.emplace_back(in.get(i));
    EXPECT_EQ(got, order);
  };
  PackIdView p{"p", GoPackKind::Prod};
  check(R::Var{"x", VarTarget::Blank{}}, {"x"});
  check(R::Var{"x", VarTarget::QName{p, "y"}}, {"x", "p", "y"});
  // Only "x" and "fmt" appear: the url and the node id of a target add no text to the interner.
  check(R::Var{"x", VarTarget::Pack{"fmt", u, core::NodeId{1}}}, {"x", "fmt"});
  // A target's texts come before the member name here, whereas Var and Ty intern their own name
  // first and the target after it.
  check(R::Field{TyTarget::QName{p, "S"}, "f"}, {"p", "S", "f"});
  check(R::Func{p, "F"}, {"p", "F"});
  check(R::Method{TyTarget::QNameTyVar{p, "L", "T"}, "M", false}, {"p", "L", "T", "M"});
  check(R::Ty{"S", TyTarget::QName{p, "S2"}}, {"S", "p", "S2"});
  check(R::Label{"l", u, core::NodeId{2}}, {"l"});
}

TEST(DeclRef, ViewsOfForeignIdsAreBrokenInvariants) {
  intern::Interner in;
  // Ids 5 and 6 were never issued by this empty interner, so the view has to throw rather than
  // return some text.
  DeclRef r = DeclRef::Func{{5, GoPackKind::Prod}, 6};
  EXPECT_THROW(view_decl_ref(r, in), core::FatalError);
}

}  // namespace
}  // namespace qelvish::go_ty
