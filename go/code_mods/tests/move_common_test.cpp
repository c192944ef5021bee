/*
 * Checks the lookups that moves share: where moved declarations are referenced, whether a
 * declaration exists, where a reference lies in an editable package copy, and which import names a
 * target offers. The tests share one workspace in which package b imports package a, built once
 * and read through snapshots. Several lookups also take packages that a move has created or
 * edited, and the tests vary that argument to show which source wins.
 */
#include "go/code_mods/move_common.hpp"

#include <gtest/gtest.h>

#include "go/code_mods/tests/mods_fixture.hpp"
#include "go/ty/stub/stub.hpp"

namespace qelvish::go_code_mods {
namespace {

using testing::ModsFixture;
using K = ExtRefTarget::Kind;

class MoveCommonTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    f_ = new ModsFixture();
    // The expected lists below count on these texts. T is named three times outside its own
    // declaration line (receiver, result and literal), and G is called once in a_test.go and twice
    // in b.go, so another use of either changes them.
    f_->write(
        "a/a.go",
        "package a\n\ntype T struct{ F int }\n\nfunc (T) M() {}\n\nfunc G() T { return T{} }\n");
    f_->write("a/a_test.go", "package a\n\nfunc H() { _ = G() }\n");
    f_->write(
        "b/b.go",
        "package b\n\nimport \"example.com/m/a\"\n\nvar V = a.G().F\n\nfunc W() { a.G().M() }\n");
    ASSERT_TRUE(f_->sync());
  }
  static void TearDownTestSuite() {
    delete f_;
    f_ = nullptr;
  }
  static ModsFixture* f_;
  static ExtRefTarget decl(K k, std::string name, std::string ty = {}) {
    return ExtRefTarget{k, GoPackId{"example.com/m/a", GoPackKind::Prod}, std::move(name),
                        std::move(ty), false};
  }
};
ModsFixture* MoveCommonTest::f_ = nullptr;

// "file:name" of each reference, sorted.
std::vector<std::string> places(const std::vector<MovedRef>& refs) {
  std::vector<std::string> out;
  for (const MovedRef& r : refs) {
    const std::string url(r.node.file.url().as_str());
    // Keeps what follows the last slash, so .../b/b.go and G give b.go:G. Repeats stay in the
    // list, which lets a test count references as well as place them.
    out.push_back(url.substr(url.rfind('/') + 1) + ":" + r.target.name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(MoveCommonTest, FindMovedRefs) {
  const go_proj::GoProjSnapshot snap = f_->snapshot();
  struct Row {
    const char* name;
    std::vector<ExtRefTarget> targets;
    std::vector<std::string> want;
  };
  const std::vector<Row> rows = {
      {"no targets, no search", {}, {}},
      {"fields and methods are never searched",
       {decl(K::Method, "M", "T"), decl(K::Field, "F", "T")},
       {}},
      {"nor looked up: a method of a receiver type the package does not declare",
       {decl(K::Method, "Lost", "Missing"), decl(K::Func, "G")},
       {"a_test.go:G", "b.go:G", "b.go:G"}},
      {"a target listed twice is searched once; test files and other packages are searched",
       {decl(K::Func, "G"), decl(K::Func, "G")},
       {"a_test.go:G", "b.go:G", "b.go:G"}},
      {"references inside the declarations themselves are reported",
       {decl(K::Ty, "T")},
       {"a.go:T", "a.go:T", "a.go:T"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(places(find_moved_refs(snap, r.targets).value()), r.want);
  }
  // One absent declaration is enough to throw, even though G beside it can be found.
  EXPECT_THROW(find_moved_refs(snap, {decl(K::Func, "Nope"), decl(K::Func, "G")}),
               core::FatalError);
  // The check a caller makes first names the declaration that is not there.
  EXPECT_EQ(missing_moved_decl(snap, {decl(K::Func, "G"), decl(K::Func, "Nope")}),
            decl(K::Func, "Nope"));
  // A method is not reported as missing even when its receiver type is declared nowhere, which
  // matches the search skipping methods.
  EXPECT_EQ(missing_moved_decl(snap, {decl(K::Method, "Lost", "Missing"), decl(K::Ty, "T")}),
            std::nullopt);
}

TEST_F(MoveCommonTest, RefInPackCopy) {
  const go_proj::GoProjSnapshot snap = f_->snapshot();
  const std::vector<MovedRef> refs = find_moved_refs(snap, {decl(K::Func, "G")}).value();
  ASSERT_FALSE(refs.empty());
  const MovedRef& r = refs.front();
  const go_lang::StGoPack own = go_lang::GoPack(r.node.pack).convert_to_st();
  auto st = ref_in_pack_copy(r.node, own);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->node.id(), r.node.node.id());
  EXPECT_EQ(st->node.text(), "G");
  // Another package, or a node no longer in the copy: none.
  const go_lang::StGoPack other = f_->proj().pack(f_->proj().pid("b"))->convert_to_st();
  for (const MovedRef& x : refs)
    if (x.node.pack.pid() != other.pid()) {
      EXPECT_FALSE(ref_in_pack_copy(x.node, other));
    }
  // Changes own, so it has to come after the successful lookup; r.node still describes the
  // reference, but its node has left the copy's tree.
  st->node.detach();
  EXPECT_FALSE(ref_in_pack_copy(r.node, own));
}

TEST_F(MoveCommonTest, StubsAndCandidatesOfAMove) {
  const go_proj::GoProjSnapshot snap = f_->snapshot();
  const GoPackId a{"example.com/m/a", GoPackKind::Prod};
  const GoPackId fresh{"example.com/m/fresh", GoPackKind::Prod};
  OwnPacks created;
  created.emplace(fresh, go_lang::StGoPack::make(fresh, "fresh", {}));
  auto stub = move_files_stub(snap, created, fresh);
  ASSERT_TRUE(stub);
  EXPECT_EQ(stub->pack_name(), "fresh");
  EXPECT_TRUE(move_files_stub(snap, created, GoPackId{"builtin", GoPackKind::Prod}));
  // The name comes from created alone: without that map the snapshot knows no such package, and
  // the result is empty rather than an exception.
  EXPECT_FALSE(move_files_stub(snap, {}, fresh));
  EXPECT_EQ(move_files_stub(snap, {}, a)->pack_name(), "a");

  const MoveFilesStubs stubs(snap, created);
  const std::vector<ImportCandidate> files_cands =
      move_files_import_candidates(stubs, {a, fresh}, {});
  ASSERT_EQ(files_cands.size(), 2u);
  EXPECT_EQ(files_cands[0], (ImportCandidate{"example.com/m/a", "a", false}));
  EXPECT_EQ(files_cands[1], (ImportCandidate{"example.com/m/fresh", "fresh", false}));
  // Own packages are named first; a package the file already names is skipped.
  OwnPacks own;
  own.emplace(a, go_lang::StGoPack::make(a, "renamed", {}));
  EXPECT_EQ(move_import_candidates(snap, {a}, own),
            (std::vector<ImportCandidate>{{"example.com/m/a", "renamed", false}}));
  EXPECT_TRUE(move_import_candidates(snap, {a}, {}, PackNames{{a, "a"}}).empty());
  // Here a package found neither in the snapshot nor among the own packages throws, unlike in
  // move_files_stub, which returns an empty result.
  EXPECT_THROW(move_import_candidates(snap, {fresh}, {}), core::FatalError);
}

}  // namespace
}  // namespace qelvish::go_code_mods
