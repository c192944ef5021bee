// The recording rules of the package-set synchronisation state: what cancels, what is kept, and
// which combinations are broken invariants.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/fs/tests/test_util.hpp"
#include "go/proj/pack_set/pack_set_sync.hpp"

using namespace qelvish;
using namespace qelvish::go_proj;
using fs::testing::fatal_msg;

namespace {

// The recording tests use only this one package and this one file, so state() can describe a whole
// outcome in a few letters.
const GoPackId P{"m/p", GoPackKind::Prod};
const Url F = Url::parse_own("file:///w/p/a.go");

// "added rmed | file added, rmed, changed" for P and F.
std::string state(const PackSetSync& s) {
  std::string out = std::string(s.added.contains(P) ? "A" : "-") + (s.rmed.contains(P) ? "R" : "-");
  // "none" means there is no entry for P at all. An entry whose three sets were all empty would
  // print "---" instead, so a cancelled change that leaves an empty entry behind fails the
  // comparison.
  auto it = s.changed.find(P);
  if (it == s.changed.end()) return out + " none";
  const FileChanges& fc = it->second;
  return out + " " + (fc.added.contains(F) ? "a" : "-") + (fc.rmed.contains(F) ? "r" : "-") +
         (fc.changed.contains(F) ? "c" : "-");
}

TEST(PackSetSync, RecordingCancelsOpposites) {
  struct Case {
    const char* ops;  // P+ P- f+ f- f~
    std::string want;
  };
  // Order matters for files. An add followed by a removal leaves nothing, but a removal followed
  // by an add leaves the file as changed. A change after an add keeps both marks, and a removal
  // after a change keeps only the removal.
  const Case cases[] = {
      {"P+ P-", "-- none"}, {"P- P+", "-- none"}, {"f+ f-", "-- none"}, {"f- f+", "-- --c"},
      {"f+ f~", "-- a-c"},  {"f~ f-", "-- -r-"},  {"P+ f+", "A- a--"},  {"f-", "-- -r-"},
  };
  for (const Case& c : cases) {
    PackSetSync s;
    std::string ops = c.ops;
    // Each operation is two characters plus a separating space, hence the step of 3. "P+ P-" gives
    // "P+" at 0 and "P-" at 3, and the last operation needs no trailing space.
    for (std::size_t i = 0; i < ops.size(); i += 3) {
      const std::string op = ops.substr(i, 2);
      if (op == "P+") s.add_pack(P);
      if (op == "P-") s.rm_pack(P);
      if (op == "f+") s.add_file(P, F);
      if (op == "f-") s.rm_file(P, F);
      if (op == "f~") s.change_file(P, F);
    }
    EXPECT_EQ(state(s), c.want) << c.ops;
  }
}

TEST(PackSetSync, BrokenInvariantsStop) {
  struct Case {
    std::function<void(PackSetSync&)> setup;
    std::function<void(PackSetSync&)> op;
    std::string msg;
  };
  // Each setup leaves a mark that the following operation must refuse to combine with. The third
  // case crosses levels: a file cannot be added to a package that is recorded as removed.
  const Case cases[] = {
      {[](PackSetSync& s) { s.add_pack(P); }, [](PackSetSync& s) { s.add_pack(P); },
       "assertion failed: !self.added.contains(p)"},
      {[](PackSetSync& s) { s.rm_pack(P); }, [](PackSetSync& s) { s.rm_pack(P); },
       "assertion failed: !self.rmed.contains(p)"},
      {[](PackSetSync& s) { s.rm_pack(P); }, [](PackSetSync& s) { s.add_file(P, F); },
       "assertion failed: !self.rmed.contains(p)"},
      {[](PackSetSync& s) { s.change_file(P, F); }, [](PackSetSync& s) { s.add_file(P, F); },
       "assertion failed: !self.changed.contains(&f)"},
      {[](PackSetSync& s) { s.rm_file(P, F); }, [](PackSetSync& s) { s.change_file(P, F); },
       "assertion failed: !self.rmed.contains(&f)"},
      {[](PackSetSync& s) { s.rm_file(P, F); }, [](PackSetSync& s) { s.rm_file(P, F); },
       "assertion failed: !self.rmed.contains(&f)"},
  };
  for (const Case& c : cases) {
    PackSetSync s;
    // Setup runs outside fatal_msg, so the captured message can come only from the operation under
    // test.
    c.setup(s);
    EXPECT_EQ(fatal_msg([&] { c.op(s); }), c.msg);
  }
  // After the package comes back, file changes are accepted again.
  PackSetSync s;
  // Adding the package back cancels its removal mark, which is the mark that made add_file stop in
  // the third case above.
  s.rm_pack(P);
  s.add_pack(P);
  EXPECT_EQ(fatal_msg([&] { s.add_file(P, F); }), "<no fatal>");
}

TEST(PackPathData, RegistrationsStayInverse) {
  PackPathData d;
  const Url g = Url::parse_own("file:///w/p/b.go");
  d.add_pack_file(GoPackKind::Prod, F);
  d.add_pack_file(GoPackKind::Prod, g);
  // A file holds one kind at a time, so F cannot also be registered as Test while it is Prod.
  EXPECT_EQ(fatal_msg([&] { d.add_pack_file(GoPackKind::Test, F); }),
            "add_pack_file: kind is already registered for file:///w/p/a.go");
  d.rm_pack_file(GoPackKind::Prod, F);
  // Prod survives the removal of F because g is still registered under it.
  EXPECT_TRUE(d.has_kind(GoPackKind::Prod));
  // The two failures differ: Test has no files at all, while Prod still has g but no longer F.
  // Both must leave g's registration intact, since the removal below relies on it.
  EXPECT_EQ(fatal_msg([&] { d.rm_pack_file(GoPackKind::Test, g); }), "rm_pack_file: no file");
  EXPECT_EQ(fatal_msg([&] { d.rm_pack_file(GoPackKind::Prod, F); }),
            "rm_pack_file: not inserted into files");
  d.rm_pack_file(GoPackKind::Prod, g);
  EXPECT_FALSE(d.has_kind(GoPackKind::Prod));
  EXPECT_TRUE(d.file_kinds.empty());
}

TEST(PackSetSync, FolderPathAndRoles) {
  PackSetSync s;
  auto mod = [&](std::string path, std::string folder, ModRole role) {
    // The main flag is derived from the role, so the two cannot disagree in these modules.
    ModData m{std::move(path), std::nullopt,          Url::parse_own(folder),
              false,           role == ModRole::Main, role};
    s.mods_trie.insert(m.folder.segments(), m.folder);
    s.mods.emplace(m.folder, m);
    return m.folder;
  };
  const Url std_root = mod("", "file:///go/src", ModRole::Std);
  const Url app = mod("mod/app", "file:///w/app", ModRole::Main);
  const Url dep = mod("mod/app/lib", "file:///cache/lib", ModRole::DirectDep);
  struct Case {
    const char* folder;
    std::optional<std::string> want;
  };
  // An empty path is a valid answer for the root of the module with the empty path, and differs
  // from nullopt, which means no module folder contains the given one. Below a root, the rest of
  // the folder is appended to the module path: /w/app/internal/util gives mod/app plus
  // internal/util.
  const Case cases[] = {
      {"file:///go/src/math/bits", "math/bits"},
      {"file:///go/src", ""},
      {"file:///w/app", "mod/app"},
      {"file:///w/app/internal/util", "mod/app/internal/util"},
      {"file:///w/other", std::nullopt},
      {"file:///cache/lib/x", "mod/app/lib/x"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(s.folder_path(Url::parse_own(c.folder)), c.want) << c.folder;

  // A package path served by a dependency folder and a main-module folder is Main.
  s.add_folder_data(Url::parse_own("file:///cache/lib"), {"mod/app/lib", dep});
  EXPECT_EQ(s.mod_role("mod/app/lib"), ModRole::DirectDep);
  s.add_folder_data(Url::parse_own("file:///w/app/lib"), {"mod/app/lib", app});
  EXPECT_EQ(s.mod_role("mod/app/lib"), ModRole::Main);
  // Once the last folder serving the path is gone, its path entry must go too, and asking for its
  // role becomes fatal.
  s.rm_folder_data(Url::parse_own("file:///w/app/lib"));
  s.rm_folder_data(Url::parse_own("file:///cache/lib"));
  EXPECT_FALSE(s.pack_path_data.contains("mod/app/lib"));
  EXPECT_EQ(fatal_msg([&] { s.mod_role("mod/app/lib"); }), "mod_role: no pack_path_data");
  (void)std_root;
}

TEST(GoFileRule, NamesAndModules) {
  ModData main_mod{"m", std::nullopt, Url::parse_own("file:///w"), false, true, ModRole::Main};
  ModData dep = main_mod;
  // Only this flag differs from main_mod; the copied role stays Main, so any difference in the
  // answers comes from the flag.
  dep.main = false;
  struct Case {
    const char* name;
    bool in_main, in_dep;
  };
  // Only a main module accepts _test.go files. A leading underscore excludes a file in both
  // modules, even with a test suffix, and .go must end the name, though nothing has to precede it.
  const Case cases[] = {{"a.go", true, true},        {".go", true, true},
                        {"go", false, false},        {"_a.go", false, false},
                        {"a_test.go", true, false},  {"a.go.txt", false, false},
                        {"_a_test.go", false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(is_go_file(c.name, main_mod), c.in_main) << c.name;
    EXPECT_EQ(is_go_file(c.name, dep), c.in_dep) << c.name;
  }
}

}  // namespace
