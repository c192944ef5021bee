/*
 * Checks the indexes that gather plain names from a package, namely its interfaces, identifiers
 * and import paths, and the records that bundle them with the other file indexes. Most tests build
 * a package from source text and compare the whole result; identifiers and imports are first
 * copied into ordered containers, so that the comparison does not depend on iteration order. The
 * edited-tree test works on a bare syntax tree instead, since it has to change nodes after
 * parsing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include <absl/container/flat_hash_set.h>

#include "go/lang/tests/view_fixture.hpp"
#include "go/proj/idxs/intfcs.hpp"
#include "go/proj/tests/pack_fixture.hpp"

namespace qelvish::go_proj {
namespace {

using testing::Files;
using testing::make_pack;

TEST(IntfcsIdx, Names) {
  // The expected lists are sorted and free of duplicates: the first case declares I, B and A in
  // that order and wants A, B, I. G counts although it is a constraint, while P does not, because
  // its type is a pointer to an interface.
  const std::vector<std::pair<Files, std::vector<std::string>>> cases = {
      // The same interface in two files (build constraints) once; aliases and structs not.
      {{{"a.go", "package p\ntype I interface{}\ntype J = I\ntype K struct{}\n"},
        {"b.go",
         "package p\ntype I interface{}\ntype (\n\tB interface{ M() }\n\tA interface{}\n)\n"}},
       {"A", "B", "I"}},
      {{{"a.go", "package p\ntype G[T any] interface{ ~int | T }\ntype P *interface{}\n"}}, {"G"}},
      // Broken code gives nothing; other package clauses are skipped.
      {{{"a.go", "package p\ntype interface{}\ntype ( = int )\n"},
        {"x_test.go", "package p_test\ntype X interface{}\n"}},
       {}},
  };
  for (const auto& [files, want] : cases)
    EXPECT_EQ(IntfcsIdx::build(make_pack(files)).names, want) << files[0].second;
}

TEST(IdentIdx, NamesThatDoNotStartLowerOrUnderscore) {
  // Names count wherever they occur: Local is declared inside a function and Sprint is only
  // selected from fmt. The literal is split before "clair" because C++ would otherwise read the
  // 'c' as one more digit of the hex escape.
  go_lang::GoPack pack =
      make_pack({{"a.go",
                  "package p\n"
                  "var Foo, _foo, foo, \xc3\x89"
                  "clair, \xc3\xa9t\xc3\xa9, \xe4\xb8\xad = 1, 2, 3, 4, 5, 6\n"
                  "func f() { x := Foo; _ = x; var Local int; _ = Local; _ = fmt.Sprint }\n"
                  "// Comment is not an identifier; neither is \"Str\".\n"},
                 {"a_test.go", "package p_test\nvar Other int\n"}});
  IdentIdx idx = IdentIdx::build(pack);
  EXPECT_EQ(std::set<std::string>(idx.idents.begin(), idx.idents.end()),
            (std::set<std::string>{"Foo",
                                   "\xc3\x89"
                                   "clair",
                                   "\xe4\xb8\xad", "Local", "Sprint"}));
  EXPECT_EQ(*idx.pack, pack.pid());

  // The predicate is true only for a lower-case letter or an underscore in front, so a digit or a
  // byte that is not UTF-8 gives false, and a name starting that way would not be filtered out.
  const std::vector<std::pair<std::string, bool>> starts = {{"a", true},
                                                            {"_", true},
                                                            {"Z", false},
                                                            {"1", false},
                                                            {"", false},
                                                            {"\xc3\xa9", true},
                                                            {"\xc3\x89", false},
                                                            {"\xe4\xb8\xad", false},
                                                            {"\xce\xb1", true} /* alpha */,
                                                            {"\xff", false} /* not UTF-8 */};
  for (const auto& [s, want] : starts) EXPECT_EQ(starts_lower_or_underscore(s), want) << s;
}

// An edited tree keeps detached nodes in its arena: they must not count, and edited token texts
// must be read as edited.
TEST(IdentIdx, EditedTree) {
  core::RawTree t = go_lang::testing::parse_tree("package p\nvar A, B = C, D\n");
  auto id_named = [&](std::string_view name) {
    // Scans the whole arena by node number and returns the first identifier with this text, or the
    // null id when there is none.
    for (std::uint32_t i = 0; i < t.node_count(); ++i)
      if (t.kind(core::NodeId{i}).is_token_of(t.lang().id_token) &&
          t.token_text(core::NodeId{i}) == name)
        return core::NodeId{i};
    return core::NodeId::null();
  };
  // Collects afresh at each call, so the same lambda shows the tree before and after the edits.
  auto idents = [&] {
    absl::flat_hash_set<std::string> out;
    add_tree_idents(t, out);
    return std::set<std::string>(out.begin(), out.end());
  };
  EXPECT_EQ(idents(), (std::set<std::string>{"A", "B", "C", "D"}));
  t.detach(id_named("B"));
  t.set_token_text(id_named("C"), "Renamed");
  // Makes sure that the comparison below really runs on an edited tree. There B must be gone, and
  // C must appear only under its new text.
  ASSERT_TRUE(t.modified());
  EXPECT_EQ(idents(), (std::set<std::string>{"A", "Renamed", "D"}));
}

// A file so large that its function bodies are skipped still contributes the names used
// inside them.
TEST(IdentIdx, NamesInsideSkippedBodies) {
  // The filler comment alone has kDeclsOnlyBytes bytes, so the whole file is certain to be over
  // the limit.
  const std::string huge = "package p\n\n// " + std::string(go_lang::kDeclsOnlyBytes, 'x') +
                           "\nfunc Big() { _ = fmt.Sprint(Inner, \"Str\") /* Comment */ }\n";
  go_lang::GoPack pack = make_pack({{"big.go", huge}});
  // Without this check the test could pass on a fully parsed body and prove nothing about skipped
  // ones.
  ASSERT_TRUE(pack.files().front().bodies_skipped());
  IdentIdx idx = IdentIdx::build(pack);
  // Sprint and Inner come from the skipped body. Str and Comment must not appear, so strings and
  // comments have to be recognised there too; fmt is left out for its lower-case start.
  EXPECT_EQ(std::set<std::string>(idx.idents.begin(), idx.idents.end()),
            (std::set<std::string>{"Big", "Sprint", "Inner"}));
}

TEST(ImportIdx, CountsPerPath) {
  go_lang::GoPack pack = make_pack(
      {{"a.go", "package p\nimport (\n\t\"fmt\"\n\tf \"fmt\"\n\t_ \"embed\"\n\t. \"strings\"\n)\n"},
       {"b.go", "package p\nimport \"fmt\"\nimport `raw/path`\nimport bad\n"},
       {"c_test.go", "package p_test\nimport \"fmt\"\n"}});
  ImportIdx idx = ImportIdx::build(pack);
  // fmt is counted once per import, not once per file: two in a.go, one of them renamed, and one
  // in b.go make 3. The import in c_test.go would make it 4, but that file has another package
  // clause. Blank and dot imports count, a raw string gives the same kind of path, and "import
  // bad" has no path to count.
  EXPECT_EQ((std::map<std::string, std::uint64_t>(idx.imports.begin(), idx.imports.end())),
            (std::map<std::string, std::uint64_t>{
                {"fmt", 3}, {"embed", 1}, {"strings", 1}, {"raw/path", 1}}));
  EXPECT_EQ(*idx.pack, pack.pid());
}

TEST(PackIdxs, ActiveAndInactiveRecords) {
  const Files files = {{"a.go",
                        "package p\nimport \"io\"\n// Deprecated: no.\ntype I interface{ M() }\n"
                        "func F() {}\n"}};
  std::vector<PackIdxJob> jobs;
  // Six packages with the same source but different ids, p0 to p5. The even ones are active, so
  // both kinds of record alternate and a mix-up in order would show.
  for (int i = 0; i < 6; ++i)
    jobs.push_back(
        {make_pack(files, "p", {"example.com/p" + std::to_string(i), go_lang::GoPackKind::Prod}),
         i % 2 == 0});
  auto records = build_pack_idx_records(jobs);
  ASSERT_EQ(records.size(), jobs.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const PackIdxRecord& r = records[i];
    EXPECT_EQ(r.id, jobs[i].pack.pid());  // results keep the order of the jobs
    ASSERT_TRUE(r.intfcs);
    EXPECT_EQ(r.intfcs->names, std::vector<std::string>{"I"});
    // The interface names exist for each package, the file indexes just for active ones.
    ASSERT_EQ(r.file_idxs.has_value(), jobs[i].active);
    if (!r.file_idxs) continue;
    EXPECT_EQ(r.file_idxs->nav->funcs.size(), 1u);
    EXPECT_EQ(r.file_idxs->docs->size(), 1u);
    // The key is made with the record's own id, so an entry stored under a different package's id
    // would not be found.
    EXPECT_NE(r.file_idxs->deprs->find(ty_key(r.id, "I")), nullptr);
    EXPECT_TRUE(r.file_idxs->idents.idents.contains("F"));
    EXPECT_EQ(r.file_idxs->imports.imports.at("io"), 1u);
    EXPECT_EQ(*r.file_idxs->idents.pack, r.id);
  }
  // An active package without files still gets every file index, empty.
  PackIdxRecord empty = build_pack_idxs(make_pack({}), true);
  ASSERT_TRUE(empty.file_idxs);
  EXPECT_TRUE(empty.file_idxs->nav->types.empty());
  EXPECT_TRUE(empty.file_idxs->imports.imports.empty());
  EXPECT_TRUE(empty.intfcs->names.empty());
}

}  // namespace
}  // namespace qelvish::go_proj
