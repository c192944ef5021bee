/*
 * Checks how edits made in editable copies of a package become line edits per file, keyed by url,
 * and how a change to a file with skipped bodies is refused. Each test writes files into a
 * fixture, syncs it, converts the package to one or more editable copies and renames an identifier
 * there. The copies are then compared with the snapshot or package they came from, so a rename
 * must come before the collecting call that should see it.
 */
#include "go/code_cmd/file_edits.hpp"

#include <gtest/gtest.h>

#include "go/code_cmd/testing/cmd_check.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/proj/testing/proj_fixture.hpp"

namespace qelvish::go_code_cmd {
namespace {

using go_lang::GoTokenKind;

// Renames the first identifier `from` of the file's editable tree to `to`.
void rename_first(const go_lang::StGoFile& file, std::string_view from, std::string_view to) {
  for (const core::StNode& n : file.ast().descendants())
    if (n.is_token_of(go_lang::raw(GoTokenKind::Id)) && n.text() == from) {
      n.set_token_text(to);
      return;
    }
  // A missing name fails the test without stopping it, so the caller goes on with an unchanged
  // tree.
  ADD_FAILURE() << "no identifier " << from;
}

TEST(CollectFileEdits, EveryFileOfTheSnapshotPackageOnce) {
  go_proj::testing::ProjFixture f;
  f.write("a/a.go", "package a\n\nvar x = 1\n");
  f.write("a/b.go", "package a\n\nvar y = 2\n");
  ASSERT_TRUE(f.sync());
  const go_lang::GoPack pack = *f.pack(f.pid("a"));
  const go_lang::StGoPack copy = pack.convert_to_st();
  rename_first(*copy.file_by_url(f.url("a/a.go")), "x", "z");
  // A package the snapshot does not know gives nothing.
  const go_lang::StGoPack unknown =
      go_lang::GoPack::make(go_lang::GoPackId{"example.com/m/none", go_lang::GoPackKind::Prod},
                            "none", {})
          .convert_to_st();
  // The unknown package comes first, which shows that it is skipped and does not end the
  // collection before `copy`.
  const go_lang::StGoPack packs[] = {unknown, copy};
  const auto collected = collect_file_edits(packs, f.snapshot());
  ASSERT_TRUE(collected) << collected.error().message;
  const FileEdits& edits = *collected;
  ASSERT_EQ(edits.size(), 2u);
  // An untouched file of a known package still has an entry, an empty one, so `at` finds it.
  EXPECT_TRUE(edits.at(f.url("a/b.go")).empty());
  const auto& a = edits.at(f.url("a/a.go"));
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(testing::apply_line_edits("package a\n\nvar x = 1\n", a), "package a\n\nvar z = 1\n");
  EXPECT_TRUE(collect_file_edits({}, f.snapshot())->empty());
}

// A package with a file whose bodies were skipped: edits of the small file alone pass, an edit
// that touches the huge one refuses the whole, by every route that assembles edits.
TEST(CollectFileEdits, RefusesToChangeAFileWithSkippedBodies) {
  go_proj::testing::ProjFixture f;
  f.write("a/big.go", go_proj::testing::skipped_bodies_text("package a\n\nvar big = 1\n\n",
                                                            "func Big() int { return big }\n"));
  f.write("a/small.go", "package a\n\nvar small = 2\n");
  ASSERT_TRUE(f.sync());
  const go_lang::GoPack pack = *f.pack(f.pid("a"));
  // The refusals below depend on this: with its bodies read, big.go would be an ordinary file.
  ASSERT_TRUE(pack.file_by_url(f.url("a/big.go"))->bodies_skipped());
  const std::string refusal = "big.go is larger than 10 MB: refactorings don't change it";

  // Two separate copies of one package: the rename of `big` in `both` must not show up in
  // `small_only`.
  const go_lang::StGoPack small_only = pack.convert_to_st();
  rename_first(*small_only.file_by_url(f.url("a/small.go")), "small", "tiny");
  const go_lang::StGoPack both = pack.convert_to_st();
  rename_first(*both.file_by_url(f.url("a/small.go")), "small", "tiny");
  rename_first(*both.file_by_url(f.url("a/big.go")), "big", "large");

  const auto ok = collect_file_edits(std::span(&small_only, 1), f.snapshot());
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_FALSE(ok->at(f.url("a/small.go")).empty());
  // An empty result means no objection; a refusal carries the message for the user.
  EXPECT_FALSE(refuse_skipped_bodies(*ok, f.snapshot()));
  EXPECT_FALSE(refuse_skipped_bodies(*ok, pack));

  const auto refused = collect_file_edits(std::span(&both, 1), f.snapshot());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, refusal);
  // These edits are assembled without `collect_file_edits`, so the check is tried on its own,
  // against the snapshot and against the package.
  const FileEdits raw = go_lang::pack_text_edits(pack, both);
  EXPECT_EQ(refuse_skipped_bodies(raw, f.snapshot()), refusal);
  EXPECT_EQ(refuse_skipped_bodies(raw, pack), refusal);
}

}  // namespace
}  // namespace qelvish::go_code_cmd
