// Package loading (name vote, imports, reuse of unchanged files), load modes and the marking
// rules of one package-set update.

#include <gtest/gtest.h>

#include <algorithm>

#include <absl/container/flat_hash_map.h>

#include "core/fs/tests/test_util.hpp"
#include "go/proj/pack_set/pack_set.hpp"

using namespace qelvish;
using namespace qelvish::go_proj;
using fs::testing::fatal_msg;

namespace {

using Texts = absl::flat_hash_map<Url, core::SharedStr>;

Url u(const std::string& name) {
  return Url::parse_own("file:///w/p/" + name);
}

// Keys are URLs and the map has no order of its own, so the order of the pairs given here does not
// reach load_pack. A name given twice keeps its first text.
Texts texts(const std::vector<std::pair<std::string, std::string>>& files) {
  Texts out;
  for (const auto& [name, text] : files) out.emplace(u(name), core::make_shared_str(text));
  return out;
}

// Sorted so that the expected lists do not depend on the order of import_ids. The text of an id
// includes its kind, which keeps "m/p" and "m/p (test)" apart.
std::vector<std::string> import_list(const GoPack& p) {
  std::vector<std::string> out;
  for (const GoPackId& id : p.import_ids()) out.push_back(id.to_string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(LoadPack, PackageNameVote) {
  struct Case {
    const char* what;
    std::vector<std::string> clauses;  // one file per entry; "" for no package clause
    std::string want;
  };
  // Names ending in _test and the name main are set aside while another name is left, whatever
  // their count: three main files lose to two foo files. In the domain row the two names tie and
  // main sorts last, so domain wins only because main is set aside and domain is not mistaken for
  // it. A package without files takes p, the last element of its path, but one whose only file has
  // no clause gets the empty name.
  const Case cases[] = {
      {"main outvoted", {"foo", "foo", "main", "main", "main"}, "foo"},
      {"tests outvoted", {"foo_test", "foo_test", "foo_test", "foo"}, "foo"},
      {"only main", {"main", "main"}, "main"},
      {"domain is not main", {"domain", "main"}, "domain"},
      {"tie goes to the last name", {"a", "a", "b", "b"}, "b"},
      {"no files", {}, "p"},
      {"clause-less file ignored", {"", "foo"}, "foo"},
      {"only a clause-less file", {""}, ""},
      {"a single name left is kept", {"x_test", "main"}, "main"},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> files;
    for (std::size_t i = 0; i < c.clauses.size(); ++i)
      files.emplace_back("f" + std::to_string(i) + ".go",
                         c.clauses[i].empty() ? "// nothing\n" : "package " + c.clauses[i] + "\n");
    LoadedPack lp = load_pack({"example.com/m/p", GoPackKind::Prod}, texts(files), std::nullopt);
    ASSERT_TRUE(lp.pack) << c.what;
    EXPECT_EQ(lp.pack->name(), c.want) << c.what;
    // Losing the vote does not remove a file: outvoted and clause-less ones stay in the package.
    EXPECT_EQ(lp.pack->files().size(), c.clauses.size()) << c.what;
  }
}

TEST(LoadPack, ImportsComeFromFilesOfThePackageOnly) {
  struct Case {
    GoPackKind kind;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> want;
  };
  // In the first row p wins the vote two to one, so flag, imported by the file of package main, is
  // left out, and so is net, whose import follows a declaration. A Test package also imports the
  // package it tests, m/p, though its file names only testing; a TestPack gains "m/p (test)" in
  // the same way.
  const Case cases[] = {
      {GoPackKind::Prod,
       {{"a.go", "package p\nimport (\n\t\"fmt\"\n\tx \"os\"\n)\nimport _ \"embed\"\n"},
        {"gen.go", "//go:build ignore\n\npackage main\nimport \"flag\"\n"},
        {"late.go", "package p\nfunc f() {}\nimport \"net\"\n"}},
       {"embed", "fmt", "os"}},
      {GoPackKind::Test, {{"a_test.go", "package p\nimport \"testing\"\n"}}, {"m/p", "testing"}},
      {GoPackKind::TestPack,
       {{"b_test.go", "package p_test\nimport (. \"m/p\"; `testing`)\n"}},
       {"m/p", "m/p (test)", "testing"}},
  };
  for (const Case& c : cases) {
    LoadedPack lp = load_pack({"m/p", c.kind}, texts(c.files), std::nullopt);
    EXPECT_EQ(import_list(*lp.pack), c.want) << go_lang::pack_kind_name(c.kind);
  }
}

// With a build configuration every file is kept (parsed and searched) and marked built or left
// out; the left-out files take no part in the name vote or the imports, and the module's
// language version goes with the package.
TEST(LoadPack, BuildConfiguration) {
  const go_lang::BuildCtx linux = go_lang::BuildCtx::target("linux", "amd64", true);
  const Texts t = texts({{"a.go", "package p\nimport \"fmt\"\n"},
                         {"a_linux.go", "package p\nimport \"os\"\n"},
                         {"a_windows.go", "package p\nimport \"syscall\"\n"},
                         {"gen1.go", "//go:build ignore\n\npackage q\nimport \"flag\"\n"},
                         {"gen2.go", "//go:build ignore\n\npackage q\n"}});
  // The trailing {20} is the language version, read back below as lang().minor.
  GoPack p = *load_pack({"m/p", GoPackKind::Prod}, t, std::nullopt, &linux, {20}).pack;
  EXPECT_EQ(p.name(), "p");
  EXPECT_EQ(p.lang().minor, 20);
  EXPECT_EQ(import_list(p), (std::vector<std::string>{"fmt", "os"}));
  std::vector<std::string> built;
  for (const GoFile& f : p.files())
    if (p.counts(f)) built.push_back(f.url().last_segment());
  EXPECT_EQ(built, (std::vector<std::string>{"a.go", "a_linux.go"}));
  EXPECT_EQ(p.files().size(), 5u);
  // A package made from another by swapping its files has to carry the language version along.
  EXPECT_EQ(p.with_files({p.files()[0]}).lang().minor, 20);
  // Left-out files vote only when nothing is built: without a configuration they outvote.
  const Texts vote = texts({{"a.go", "package p\n"},
                            {"gen1.go", "//go:build ignore\n\npackage q\n"},
                            {"gen2.go", "//go:build ignore\n\npackage q\n"}});
  // The same three files give two answers: under the linux configuration only a.go is built and
  // votes, so p wins one to none; without a configuration all three vote and q wins two to one.
  EXPECT_EQ(load_pack({"m/p", GoPackKind::Prod}, vote, std::nullopt, &linux).pack->name(), "p");
  EXPECT_EQ(load_pack({"m/p", GoPackKind::Prod}, vote, std::nullopt).pack->name(), "q");

  // A file the configuration judges otherwise now is made again, not reused.
  const go_lang::BuildCtx windows = go_lang::BuildCtx::target("windows", "amd64", false);
  // The texts are the same objects as before and p is offered for reuse, so only the changed
  // configuration or a file's clause can cause a new record.
  GoPack w = *load_pack({"m/p", GoPackKind::Prod}, t, p, &windows).pack;
  for (std::size_t i = 0; i < w.files().size(); ++i) {
    const std::string name = w.files()[i].url().last_segment();
    const bool flips = name == "a_linux.go" || name == "a_windows.go";
    // Only a.go keeps its record: the two files with a system suffix change sides, and gen1.go and
    // gen2.go name package q, which is never reused. Comparing by index works because both
    // packages hold the same URLs in sorted order.
    EXPECT_EQ(w.files()[i].same_record(p.files()[i]), !flips && w.files()[i].pack_name() == "p")
        << name;
  }
  EXPECT_EQ(import_list(w), (std::vector<std::string>{"fmt", "syscall"}));
}

TEST(LoadPack, FilesSortedByUrl) {
  LoadedPack lp = load_pack(
      {"m/p", GoPackKind::Prod},
      texts({{"b.go", "package p"}, {"a.go", "package p"}, {"a_b.go", "package p"}}), std::nullopt);
  std::vector<std::string> names;
  for (const GoFile& f : lp.pack->files()) names.push_back(f.url().last_segment());
  // The dot (0x2e) sorts before the underscore (0x5f), which puts a.go ahead of a_b.go.
  EXPECT_EQ(names, (std::vector<std::string>{"a.go", "a_b.go", "b.go"}));
}

TEST(LoadPack, ReusesFilesWhoseTextIsUnchanged) {
  Texts t = texts({{"a.go", "package p\nvar A = 1\n"},
                   {"b.go", "package p\nvar B = 2\n"},
                   {"c.go", "package p\nvar C = 3\n"}});
  GoPack first = *load_pack({"m/p", GoPackKind::Prod}, t, std::nullopt).pack;
  (void)first.files()[1].ast();  // parsed once
  // b.go gets a new text object with the very same content (a document opened over the file):
  // its record and tree stay. c.go's text changed: a new record.
  t[u("b.go")] = core::make_shared_str("package p\nvar B = 2\n");
  t[u("c.go")] = core::make_shared_str("package p\nvar C = 4\n");
  GoPack second = *load_pack({"m/p", GoPackKind::Prod}, t, first).pack;
  ASSERT_EQ(second.files().size(), 3u);
  EXPECT_TRUE(second.files()[0].same_record(first.files()[0]));
  EXPECT_TRUE(second.files()[1].same_record(first.files()[1]));
  // Nothing has asked the second package for a tree, so this holds only because its record is the
  // one parsed through the first package.
  EXPECT_TRUE(second.files()[1].parsed());
  EXPECT_FALSE(second.files()[2].same_record(first.files()[2]));
  // A file whose clause names another package is never reused (it was not counted).
  Texts t2 = texts({{"a.go", "package p"}, {"x.go", "package other"}});
  // The two clauses tie, and p wins because it sorts after other; that makes x.go the file that
  // does not count. Loading the very same texts again then shows that its clause alone prevents
  // the reuse.
  GoPack third = *load_pack({"m/p", GoPackKind::Prod}, t2, std::nullopt).pack;
  GoPack fourth = *load_pack({"m/p", GoPackKind::Prod}, t2, third).pack;
  EXPECT_TRUE(fourth.files()[0].same_record(third.files()[0]));
  EXPECT_FALSE(fourth.files()[1].same_record(third.files()[1]));
}

TEST(LoadMode, ByRoleAndId) {
  struct Case {
    ModRole role;
    GoPackId id;
    LoadMode want;
  };
  // Being Active depends on role, path and kind together: math/cmplx is Active as a Prod package
  // of the standard library but only Loaded as its Test package, and the path strings under a
  // direct dependency is OnDemand.
  const Case cases[] = {
      {ModRole::Main, {"x/y", GoPackKind::Test}, LoadMode::Active},
      {ModRole::Std, {"strings", GoPackKind::Prod}, LoadMode::Active},
      {ModRole::Std, {"math/cmplx", GoPackKind::Prod}, LoadMode::Active},
      {ModRole::Std, {"math/cmplx", GoPackKind::Test}, LoadMode::Loaded},
      {ModRole::Std, {"fmt", GoPackKind::Prod}, LoadMode::Loaded},
      {ModRole::DirectDep, {"strings", GoPackKind::Prod}, LoadMode::OnDemand},
      {ModRole::IndirectDep, {"a/b", GoPackKind::Prod}, LoadMode::OnDemand},
  };
  for (const Case& c : cases)
    EXPECT_EQ(load_mode(c.role, c.id), c.want) << c.id.to_string() << " " << int(c.role);
}

// The five sets as one line: "l:a u: r: +: -:".
std::string sets(const PackSetChanges& c) {
  // Only paths are printed, sorted and without a separator, which stays readable because the ids
  // used here have one-letter paths.
  auto one = [](const char* tag, const PackIdSet& s) {
    std::vector<std::string> v;
    for (const auto& id : s) v.push_back(id.path);
    std::sort(v.begin(), v.end());
    std::string out = tag;
    for (const auto& x : v) out += x;
    return out;
  };
  return one("l:", c.loaded) + " " + one("u:", c.unloaded) + " " + one("r:", c.reloaded) + " " +
         one("+:", c.activated) + " " + one("-:", c.deactivated);
}

TEST(PackSetChanges, MarksCancelAndCombine) {
  const GoPackId a{"a", GoPackKind::Prod};
  struct Case {
    const char* ops;  // L U R A D
    std::string want;
  };
  // Unloading and then loading combine into one reload, while the opposite order cancels out, as
  // do activating and deactivating in either order. An unload replaces an earlier reload mark.
  // Loading and activating are independent, so LA leaves both marks.
  const Case cases[] = {
      {"UL", "l: u: r:a +: -:"},  {"LU", "l: u: r: +: -:"},  {"AD", "l: u: r: +: -:"},
      {"DA", "l: u: r: +: -:"},   {"RU", "l: u:a r: +: -:"}, {"L", "l:a u: r: +: -:"},
      {"LA", "l:a u: r: +:a -:"},
  };
  for (const Case& c : cases) {
    // Each row starts from empty sets, so its result comes from its own marks alone.
    PackSetChanges ch;
    for (const char* p = c.ops; *p; ++p) switch (*p) {
        case 'L':
          ch.mark_loaded(a);
          break;
        case 'U':
          ch.mark_unloaded(a);
          break;
        case 'R':
          ch.mark_reloaded(a);
          break;
        case 'A':
          ch.mark_activated(a);
          break;
        case 'D':
          ch.mark_deactivated(a);
          break;
      }
    EXPECT_EQ(sets(ch), c.want) << c.ops;
  }
  PackSetChanges ch;
  ch.mark_activated(a);
  // A package marked activated has to be deactivated before it can be unloaded, and cannot be
  // activated twice. The second check uses the same object, so it also shows that the failed
  // unload left the activation mark in place.
  EXPECT_EQ(fatal_msg([&] { ch.mark_unloaded(a); }),
            "assertion failed: !self.activated.contains(pack)");
  EXPECT_EQ(fatal_msg([&] { ch.mark_activated(a); }),
            "assertion failed: !self.activated.contains(pack)");
}

}  // namespace
