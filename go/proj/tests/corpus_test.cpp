// The file indexes of every package of the Go toolchain's sources (testdata included: broken and
// odd code must not trip the builders), checked against the trees they point into.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "go/proj/idxs/intfcs.hpp"
#include "go/ty/tests/resolve_diff_corpus.hpp"

namespace qelvish::go_proj {
namespace {

bool sorted_by_name(const std::vector<NavEntry>& v) {
  return std::is_sorted(v.begin(), v.end(),
                        [](const NavEntry& a, const NavEntry& b) { return *a.name < *b.name; });
}

// Every entry points at a live node of its file; an entry whose node is an identifier token is
// named by that token.
void check_entries(const go_lang::GoPack& pack, const std::vector<NavEntry>& v,
                   std::size_t& failures) {
  if (!sorted_by_name(v)) ++failures;
  for (const NavEntry& e : v) {
    auto n = pack.node_at(e.url, e.node);
    if (!n) {
      ++failures;
      continue;
    }
    if (n->is_token() && n->text().view() != *e.name) ++failures;
  }
}

void check(const go_lang::GoPack& pack, const PackIdxRecord& r, std::size_t& failures) {
  if (!r.file_idxs || !r.intfcs || !(r.id == pack.pid())) {
    ++failures;
    return;
  }
  const NavIdx& nav = *r.file_idxs->nav;
  for (const auto* list : {&nav.types, &nav.aliases, &nav.vars, &nav.funcs})
    check_entries(pack, *list, failures);
  for (const auto* groups : {&nav.methods, &nav.fields}) {
    for (std::size_t i = 0; i < groups->size(); ++i) {
      const NavGroup& g = (*groups)[i];
      if (g.entries.empty() || (i > 0 && !(*(*groups)[i - 1].ty_name < *g.ty_name))) ++failures;
      check_entries(pack, g.entries, failures);
    }
  }
  const auto& names = r.intfcs->names;
  if (std::adjacent_find(names.begin(), names.end(), std::greater_equal<>()) != names.end())
    ++failures;
  for (const auto& [path, count] : r.file_idxs->imports.imports)
    if (count == 0) ++failures;
  for (const std::string& id : r.file_idxs->idents.idents)
    if (id.empty() || starts_lower_or_underscore(id)) ++failures;
}

TEST(IdxsCorpus, GorootPackages) {
  const std::string src = test_support::goroot_src();
  if (src.empty()) GTEST_SKIP() << "no Go toolchain";
  std::vector<go_ty::testing::CorpusPack> corpus =
      go_ty::testing::corpus_packs(src, go_ty::testing::Testdata::Skip, false);
  auto odd = go_ty::testing::corpus_packs(src, go_ty::testing::Testdata::Only, true);
  for (auto& p : odd) corpus.push_back(std::move(p));
  ASSERT_FALSE(corpus.empty());

  std::vector<PackIdxJob> jobs;
  for (const auto& p : corpus) jobs.push_back({p.pack, true});
  const std::vector<PackIdxRecord> records = build_pack_idx_records(jobs);
  ASSERT_EQ(records.size(), jobs.size());
  std::size_t failures = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::size_t before = failures;
    check(jobs[i].pack, records[i], failures);
    EXPECT_EQ(failures, before) << jobs[i].pack.pid().to_string();
  }

  // One package known in detail: the io package's Reader is an interface with method Read.
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (jobs[i].pack.pid().path != "io" || jobs[i].pack.name() != "io") continue;
    const auto& names = records[i].intfcs->names;
    EXPECT_TRUE(std::binary_search(names.begin(), names.end(), std::string("Reader")));
    const NavGroup* reader = records[i].file_idxs->nav->methods_of("Reader");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(*reader->entries.at(0).name, "Read");
    EXPECT_NE(records[i].file_idxs->docs->find(ty_key(jobs[i].pack.pid(), "Reader")), nullptr);
  }
}

}  // namespace
}  // namespace qelvish::go_proj
