/*
 * Checks a Go file record built from in-memory text: its header fields, its parsed tree and its
 * conversions. Each test makes its own record, asks for the tree with ast(), and often compares
 * addresses rather than contents, because the point is that text and tree are shared and not
 * rebuilt. The conversion test then separates a shared copy, which keeps the same tree, from an
 * editable one, which must not write back to its origin.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "go/lang/module/go_file.hpp"
#include "go/lang/parser/kinds.hpp"

namespace qelvish::go_lang {
namespace {

url::Url test_url() {
  return url::Url::parse_own("file:///w/a.go");
}

GoFile make(std::string text) {
  return GoFile::make(test_url(), core::make_shared_str(std::move(text)));
}

TEST(GoFile, HeaderFields) {
  auto f = make("// c\npackage main\n\nimport (\n\t\"fmt\"\n\tx \"os\"\n)\n");
  EXPECT_EQ(f.pack_name(), "main");
  EXPECT_EQ(f.imports(), std::vector<std::string>({"fmt", "os"}));
  auto g = make("func f() {}\n");
  // With no package clause the name is an empty string, not an error.
  EXPECT_EQ(g.pack_name(), "");
  EXPECT_TRUE(g.imports().empty());
}

TEST(GoFile, ParsesOnceAndSharesTheText) {
  auto f = make("package p\n\nfunc f() {}\n");
  const auto text_before = f.text();
  EXPECT_EQ(text_before.get(), f.source_text().get());
  auto a = f.ast();
  auto b = f.ast();
  EXPECT_EQ(&a.tree(), &b.tree());
  EXPECT_TRUE(a.is_composite(raw(GoNodeKind::Root)));
  EXPECT_EQ(a.tree().source().get(), f.source_text().get())
      << "the tree keeps the record's text, not a copy";
  EXPECT_EQ(a.tree().url()->as_str(), "file:///w/a.go");
  EXPECT_EQ(f.text().get(), f.source_text().get());
}

TEST(GoFile, BrokenTextStillGivesATree) {
  auto f = make("package p\nfunc ( {\n");
  auto root = f.ast();
  EXPECT_FALSE(root.tree().errs().empty());
  EXPECT_EQ(*root.tree().full_text(), "package p\nfunc ( {\n");
}

TEST(GoFile, LongOperatorChainParsesAndStaysUsable) {
  std::string text = "package p\nvar x = 1";
  // One expression with 70000 operators: code that recursed once per operator could exhaust the
  // stack here.
  for (int i = 0; i < 70000; ++i) text += "+1";
  text += "\n";
  auto f = make(text);
  EXPECT_TRUE(f.ast().tree().errs().empty());
  EXPECT_EQ(*f.text(), text);
  EXPECT_EQ(&f.ast().tree(), &f.ast().tree());
}

TEST(GoFile, ConcurrentFirstParseGivesOneTree) {
  auto f = make("package p\n\nvar x = 1\n");
  std::vector<const core::RawTree*> seen(8);
  std::vector<std::thread> threads;
  // i is captured by value because the loop goes on changing it; each thread writes only its own
  // slot, so seen needs no lock and is read after the joins.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = &f.ast().tree(); });
  for (auto& t : threads) t.join();
  for (auto* t : seen) EXPECT_EQ(t, seen[0]);
}

TEST(GoFile, Convert) {
  auto unparsed = make("package p\nvar x = 1\n");
  // Converts before any ast() call, so the conversion must also work on a record nobody has
  // parsed.
  auto st_unparsed = unparsed.convert_to_st();
  EXPECT_EQ(*st_unparsed.text(), "package p\nvar x = 1\n");

  auto f = make("package p\nvar x = 1\n");
  auto root = f.ast();
  auto shared = f.convert_to_shared();
  EXPECT_FALSE(shared.same_record(f));
  EXPECT_EQ(&shared.ast().tree(), &root.tree()) << "the shared copy shares the parsed tree";

  auto st = f.convert_to_st();
  auto st_root = st.ast();
  EXPECT_EQ(st_root.id(), root.id());
  // Same ids denote the same nodes in the copy.
  const auto& t = root.tree();
  for (std::uint32_t i = 0; i < t.node_count(); ++i) {
    const core::NodeId id{i};
    st_root.model().read([&](const core::RawTree& c) {
      EXPECT_EQ(c.kind(id), t.kind(id));
      EXPECT_EQ(std::string(c.text(id).view()), std::string(t.text(id).view()));
    });
  }
  // Editing the copy changes its text only.
  auto last = st_root.last_leaf();
  while (!last.is_token_of(raw(GoTokenKind::DecIntLit))) last = *last.prev_leaf();
  // The loop above stepped back from the final newline to the literal 1, the nearest decimal
  // literal from the end.
  last.set_token_text("2");
  EXPECT_EQ(*st.text(), "package p\nvar x = 2\n");
  EXPECT_EQ(*f.text(), "package p\nvar x = 1\n");
}

}  // namespace
}  // namespace qelvish::go_lang
