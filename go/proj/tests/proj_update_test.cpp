// The project update over a small workspace on disk: a main module with a vendored dependency,
// test packages, an import cycle, an excluded folder, a nested module, and a small stand-in for
// the standard library. Modules are listed by the real go tool (GOPROXY=off, nothing fetched).

#include <gtest/gtest.h>

#include <algorithm>

#include "core/fs/fs_sync_multi.hpp"
#include "core/fs/tests/test_util.hpp"
#include "go/proj/mod_proj.hpp"
#include "go/proj/mod_sync.hpp"
#include "go/proj/proj.hpp"

using namespace qelvish;
using namespace qelvish::go_proj;
using fs::testing::fatal_msg;
using fs::testing::TempDir;
using Lines = std::vector<std::string>;

namespace {

class Proj : public ::testing::Test {
 protected:
  Proj() : slot(m.add_client()), fsc(m, slot), proj(vd.reader()) {}

  void SetUp() override {
    t.write("app/go.mod", "module example.com/app\n\ngo 1.19\n\nrequire example.com/dep v1.0.0\n");
    t.write("app/main.go",
            "package main\n\nimport (\n\t\"example.com/app/util\"\n\t\"fmt\"\n\t\"strings\"\n)\n");
    t.write("app/util/util.go", "package util\n\nimport \"example.com/app/cyc/a\"\n");
    t.write("app/util/util_test.go", "package util\n\nimport \"testing\"\n");
    t.write("app/util/ext_test.go", "package util_test\n\nimport \"example.com/app/util\"\n");
    t.write("app/cyc/a/a.go", "package a\n\nimport \"example.com/app/cyc/b\"\n");
    t.write("app/cyc/b/b.go", "package b\n\nimport \"example.com/app/cyc/a\"\n");
    t.write("app/tools/d.go", "package domain\n");
    t.write("app/tools/m.go", "//go:build ignore\n\npackage main\n\nimport \"os\"\n");
    t.write("app/_hidden/h.go", "package hidden\n");
    t.write("app/testdata/td.go", "package td\n");
    t.write("app/util/testdata/deep/x.go", "package x\n");
    t.write("app/nested/go.mod", "module example.com/nested\n");
    t.write("app/nested/n.go", "package nested\n");
    t.write("app/vendor/modules.txt", "# example.com/dep v1.0.0\n## explicit\nexample.com/dep\n");
    t.write("app/vendor/example.com/dep/dep.go", "package dep\n");
    t.write("std/strings/strings.go", "package strings\n");
    t.write("std/fmt/print.go", "package fmt\n\nimport \"strings\"\n");
    t.write("std/os/os.go", "package os\n");
    t.write("std/os/os_test.go", "package os\n");
  }

  // The real module list of the fixture, with the toolchain's standard library replaced by the
  // small stand-in (loading the whole of GOROOT would dominate every test).
  ModTool tool() {
    return ModTool{
        [](const std::string&) -> std::expected<void, GoToolError> {
          ADD_FAILURE() << "no download in tests";
          return {};
        },
        [this](const std::string& root) -> std::expected<std::vector<ModData>, GoToolError> {
          auto r = go_tools::list_mod_data(root);
          if (!r) return r;
          std::erase_if(*r, [](const ModData& md) { return md.role == ModRole::Std; });
          r->insert(r->begin(), ModData{.path = "", .folder = t.url("std"), .role = ModRole::Std});
          for (ModData& md : *r)
            if (md.version) md.version = version_override.value_or(*md.version);
          return r;
        }};
  }

  ModSyncResult sync(std::optional<std::string> root) {
    return sync_mods(root, proj.sync, fsc, false, tool());
  }

  PackSetChanges update(const ProjUpdateSteps& steps = {}) {
    m.flush();
    auto w = vd.begin_write();
    return update_proj(proj, fsc, steps);
  }

  // Watches the root and registers its modules, as the first synchronisation does.
  void start() {
    fsc.watch(t.url("app"));
    ModSyncResult r = sync(t.root() + "/app");
    ASSERT_FALSE(r.sync_error) << r.sync_error->msg << r.sync_error->stderr;
    update();
  }

  // Re-reads a path from disk into the mirror.
  void resync(const std::string& rel) { m.fs().sync(t.url(rel)); }

  std::string rel(const Url& u) const {
    std::string s(u.as_str());
    const std::string pre(t.url().as_str());
    return s.substr(0, pre.size()) == pre ? s.substr(pre.size() + 1) : s;
  }

  // Every package at the snapshot: "path|kind|role|name|A" (name "-" when not loaded, A when
  // active).
  static Lines packs(const GoProjSnapshot& s) {
    Lines out;
    for (const GoPackId& id : s.packs.keys()) {
      PackData pd = *s.packs.get(id);
      out.push_back(id.path + "|" + std::string(go_lang::pack_kind_name(id.kind)) + "|" +
                    std::string(go_tools::mod_role_name(pd.role)) + "|" +
                    (pd.pack ? pd.pack->name() : "-") + "|" + (pd.active ? "A" : "-"));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  static Lines ids(const PackIdSet& s) {
    Lines out;
    for (const GoPackId& id : s) out.push_back(id.to_string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // "l:... u:... r:... +:... -:..." with the ids of each set.
  static std::string changes(const PackSetChanges& c) {
    auto one = [](const char* tag, const PackIdSet& s) {
      std::string out = tag;
      for (const auto& x : ids(s)) out += " " + x;
      return out;
    };
    return one("l:", c.loaded) + " |" + one("u:", c.unloaded) + " |" + one("r:", c.reloaded) +
           " |" + one("+:", c.activated) + " |" + one("-:", c.deactivated);
  }

  TempDir t;
  fs::FsSyncMulti m;
  std::size_t slot;
  fs::FsClient fsc;
  vdata::VData vd;
  GoProj proj;
  std::optional<std::string> version_override;
};

const Lines kStart = {
    "example.com/app/cyc/a|Prod|Main|a|A",
    "example.com/app/cyc/b|Prod|Main|b|A",
    "example.com/app/tools|Prod|Main|domain|A",
    "example.com/app/util|Prod|Main|util|A",
    "example.com/app/util|TestPack|Main|util_test|A",
    "example.com/app/util|Test|Main|util|A",
    "example.com/app|Prod|Main|main|A",
    "example.com/dep|Prod|DirectDep|-|-",
    "fmt|Prod|Std|fmt|A",
    "os|Prod|Std|os|-",
    "strings|Prod|Std|strings|A",
};

TEST_F(Proj, FirstSyncRegistersLoadsAndActivates) {
  start();
  const GoProjSnapshot s = proj.snapshot();
  EXPECT_EQ(packs(s), kStart);

  struct FileCase {
    const char* file;
    std::optional<std::string> pack;
  };
  const FileCase files[] = {
      {"app/util/ext_test.go", "example.com/app/util (test-pack)"},
      {"app/util/util_test.go", "example.com/app/util (test)"},
      {"app/tools/m.go", "example.com/app/tools"},
      {"app/vendor/example.com/dep/dep.go", "example.com/dep"},
      {"app/_hidden/h.go", std::nullopt},
      {"app/testdata/td.go", std::nullopt},  // the go command's packages only
      {"app/util/testdata/deep/x.go", std::nullopt},
      {"app/nested/n.go", std::nullopt},
      {"app/go.mod", std::nullopt},
      {"std/os/os_test.go", std::nullopt},  // test files of a module that is not main
  };
  for (const FileCase& c : files) {
    auto id = s.files.get(t.url(c.file));
    EXPECT_EQ(id ? std::optional<std::string>(id->to_string()) : std::nullopt, c.pack) << c.file;
  }
  // The cycle and the test packages feed the importers of the active set.
  EXPECT_TRUE(proj.pack_set.importers.at({"example.com/app/cyc/a", GoPackKind::Prod})
                  .contains({"example.com/app/cyc/b", GoPackKind::Prod}));
  EXPECT_TRUE(proj.pack_set.importers.at({"example.com/app/util", GoPackKind::Prod})
                  .contains({"example.com/app/util", GoPackKind::Test}));
  EXPECT_EQ(proj.sync.folder_path(t.url("app/util")), "example.com/app/util");
  EXPECT_EQ(proj.sync.folder_path(t.url("std/fmt")), "fmt");
  EXPECT_FALSE(proj.sync.has_pending());
  // The universe answers "builtin"; active packages have stubs, inactive ones none.
  ProjStubProvider stubs = s.stub_provider();
  EXPECT_NE(stubs.get_stub({"builtin", GoPackKind::Prod}), nullptr);
  EXPECT_EQ(stubs.get_stub({"builtin", GoPackKind::Test}), nullptr);
  EXPECT_NE(stubs.get_stub({"fmt", GoPackKind::Prod}), nullptr);
  EXPECT_EQ(stubs.get_stub({"os", GoPackKind::Prod}), nullptr);
}

// Folders the go command leaves out hold no package, also when they appear later.
TEST_F(Proj, IgnoredFoldersHoldNoPackages) {
  start();
  for (const char* f : {"app/testdata/more/m.go", "app/cyc/_old/o.go", "app/util/testdata/t.go"})
    t.write(f, "package p\n");
  for (const char* f : {"app/testdata/more", "app/cyc/_old", "app/util/testdata"}) resync(f);
  EXPECT_EQ(changes(update()), "l: |u: |r: |+: |-:");
  const GoProjSnapshot s = proj.snapshot();
  EXPECT_EQ(packs(s), kStart);
  for (const char* f : {"app/testdata", "app/testdata/more", "app/cyc/_old", "app/util/testdata"}) {
    EXPECT_FALSE(proj.sync.folder_data.contains(t.url(f))) << f;
    EXPECT_TRUE(m.fs().exists(t.url(f))) << f << ": mirrored all the same";
  }
}

TEST_F(Proj, ChangesReachOnlyTheAffectedPackagesAtANewVersion) {
  start();
  const GoProjSnapshot before = proj.snapshot();
  const GoPack old_main = *before.packs.get(GoPackId{"example.com/app", GoPackKind::Prod})->pack;
  const GoPack old_util =
      *before.packs.get(GoPackId{"example.com/app/util", GoPackKind::Prod})->pack;

  struct Step {
    const char* what;
    std::function<void()> edit;
    std::string want;
  };
  const Step steps[] = {
      {"import of the dependency added",
       [&] {
         t.write("app/main.go", "package main\n\nimport (\n\t\"example.com/dep\"\n\t\"fmt\"\n)\n");
         resync("app/main.go");
       },
       "l: example.com/dep |u: |r: example.com/app |+: example.com/dep |-:"},
      {"new folder with a package",
       [&] {
         t.write("app/newpkg/n.go", "package newpkg\n\nimport \"os\"\n");
         resync("app/newpkg");
       },
       "l: example.com/app/newpkg |u: |r: |+: example.com/app/newpkg os |-:"},
      {"test file moved to the external test package",
       [&] {
         t.write("app/util/util_test.go", "package util_test\n");
         resync("app/util/util_test.go");
       },
       "l: |u: example.com/app/util (test) |r: example.com/app/util (test-pack) |+: |-: "
       "example.com/app/util (test)"},
      {"go.mod added inside the module takes the cycle out",
       [&] {
         t.write("app/cyc/go.mod", "module example.com/cyc\n");
         resync("app/cyc/go.mod");
       },
       "l: |u: example.com/app/cyc/a example.com/app/cyc/b |r: |+: |-: example.com/app/cyc/a "
       "example.com/app/cyc/b"},
      {"folder removed",
       [&] {
         t.remove("app/tools");
         resync("app/tools");
       },
       "l: |u: example.com/app/tools |r: |+: |-: example.com/app/tools"},
      {"a change outside every package",
       [&] {
         t.write("app/nested/n.go", "package nested // edited\n");
         resync("app/nested/n.go");
       },
       "l: |u: |r: |+: |-:"},
  };
  for (const Step& st : steps) {
    st.edit();
    EXPECT_EQ(changes(update()), st.want) << st.what;
  }

  const GoProjSnapshot after = proj.snapshot();
  EXPECT_GT(after.version(), before.version());
  EXPECT_EQ(packs(after), (Lines{
                              "example.com/app/newpkg|Prod|Main|newpkg|A",
                              "example.com/app/util|Prod|Main|util|A",
                              "example.com/app/util|TestPack|Main|util_test|A",
                              "example.com/app|Prod|Main|main|A",
                              "example.com/dep|Prod|DirectDep|dep|A",
                              "fmt|Prod|Std|fmt|A",
                              "os|Prod|Std|os|A",
                              "strings|Prod|Std|strings|A",
                          }));
  // The old snapshot still reads the old state, the old GoPacks included.
  EXPECT_EQ(packs(before), kStart);
  EXPECT_TRUE(before.packs.get(GoPackId{"example.com/app", GoPackKind::Prod})
                  ->pack->files()[0]
                  .same_record(old_main.files()[0]));
  EXPECT_EQ(before.files.get(t.url("app/tools/d.go"))->path, "example.com/app/tools");
  EXPECT_FALSE(after.files.get(t.url("app/tools/d.go")));
  EXPECT_EQ(after.files.get(t.url("app/util/util_test.go"))->kind, GoPackKind::TestPack);
  // util itself was never reloaded: the same GoPack, the same file records.
  EXPECT_TRUE(after.packs.get(GoPackId{"example.com/app/util", GoPackKind::Prod})
                  ->pack->files()[0]
                  .same_record(old_util.files()[0]));
  // Its import of the cycle no longer names a registered package.
  EXPECT_FALSE(after.packs.get(GoPackId{"example.com/app/cyc/a", GoPackKind::Prod}));
  // Removing the go.mod again brings the cycle back.
  t.remove("app/cyc/go.mod");
  resync("app/cyc/go.mod");
  EXPECT_EQ(changes(update()),
            "l: example.com/app/cyc/a example.com/app/cyc/b |u: |r: |+: example.com/app/cyc/a "
            "example.com/app/cyc/b |-:");
}

TEST_F(Proj, UnloadedFileReplacedInOneBatchKeepsThePackage) {
  start();
  t.remove("app/cyc/b/b.go");
  t.write("app/cyc/b/b2.go", "package b\n");
  resync("app/cyc/b");
  m.flush();
  // The package neither goes nor comes: both files are in its changes.
  process_upd(proj.sync, fsc);
  EXPECT_TRUE(proj.sync.added.empty());
  EXPECT_TRUE(proj.sync.rmed.empty());
  const FileChanges& fc = proj.sync.changed.at({"example.com/app/cyc/b", GoPackKind::Prod});
  EXPECT_TRUE(fc.rmed.contains(t.url("app/cyc/b/b.go")));
  EXPECT_TRUE(fc.added.contains(t.url("app/cyc/b/b2.go")));
  EXPECT_EQ(changes(update()), "l: |u: |r: example.com/app/cyc/b |+: |-:");
}

TEST_F(Proj, FileAddedAndChangedInOneBatchIsAdded) {
  start();
  t.write("app/util/new_test.go", "package util\n");
  resync("app/util/new_test.go");
  (void)m.fs().load_text(t.url("app/util/new_test.go"), false);
  t.write("app/util/new_test.go", "package util_test\n");
  resync("app/util/new_test.go");
  m.flush();
  const fs::FolderUpd& fu = m.updates(slot).folder_updates().at(t.url("app/util"));
  ASSERT_TRUE(fu.added.contains(t.url("app/util/new_test.go")));
  ASSERT_TRUE(fu.changed.contains(t.url("app/util/new_test.go")));
  EXPECT_EQ(changes(update()), "l: |u: |r: example.com/app/util (test-pack) |+: |-:");
  EXPECT_EQ(proj.snapshot().files.get(t.url("app/util/new_test.go"))->kind, GoPackKind::TestPack);
}

TEST_F(Proj, WorkspacePacksAreThoseOfTheMainModule) {
  start();
  const GoProjSnapshot s = proj.snapshot();
  auto pack = [&](std::string path) { return s.packs.get(GoPackId{path, GoPackKind::Prod})->pack; };
  const std::vector<std::optional<GoPack>> seq = {pack("fmt"), std::nullopt,
                                                  pack("example.com/app"), pack("strings"),
                                                  pack("example.com/app/util")};
  Lines found;
  std::size_t pos = 0;
  while (auto p = workspace_packs(s.packs, seq, pos)) found.push_back(p->pid().path);
  EXPECT_EQ(found, (Lines{"example.com/app", "example.com/app/util"}));
}

TEST_F(Proj, ModuleSynchronisationOutcomes) {
  start();
  // Same modules again: nothing to do.
  ModSyncResult same = sync(t.root() + "/app");
  EXPECT_TRUE(same.has_mods);
  EXPECT_TRUE(same.list_ms.has_value());
  EXPECT_FALSE(proj.sync.has_pending());

  // A changed version re-registers the module: its packages neither go nor come, their files
  // are recorded as changed.
  version_override = "v1.0.1";
  sync(t.root() + "/app");
  EXPECT_TRUE(proj.sync.added.empty());
  EXPECT_TRUE(proj.sync.rmed.empty());
  EXPECT_TRUE(proj.sync.changed.at({"example.com/dep", GoPackKind::Prod})
                  .changed.contains(t.url("app/vendor/example.com/dep/dep.go")));
  update();

  // A failed listing leaves the modules alone.
  ModTool failing = tool();
  failing.list = [](const std::string&) -> std::expected<std::vector<ModData>, GoToolError> {
    return std::unexpected(GoToolError{"Finished with non zero exit code", "go list", "", "x"});
  };
  ModSyncResult bad = sync_mods(t.root() + "/app", proj.sync, fsc, false, failing);
  ASSERT_TRUE(bad.sync_error);
  EXPECT_EQ(bad.sync_error->msg, "Finished with non zero exit code");
  EXPECT_EQ(proj.sync.mods.size(), 3u);

  // A root without go.mod or go.work: every module goes.
  t.mkdir("empty");
  ModSyncResult none = sync(t.root() + "/empty");
  EXPECT_FALSE(none.has_mods);
  EXPECT_FALSE(none.list_ms);
  EXPECT_TRUE(proj.sync.mods.empty());
  EXPECT_EQ(changes(update()),
            "l: |u: example.com/app example.com/app/cyc/a example.com/app/cyc/b "
            "example.com/app/tools example.com/app/util example.com/app/util (test) "
            "example.com/app/util (test-pack) fmt os strings |r: |+: |-: example.com/app "
            "example.com/app/cyc/a example.com/app/cyc/b example.com/app/tools "
            "example.com/app/util example.com/app/util (test) example.com/app/util (test-pack) "
            "fmt strings");
  EXPECT_TRUE(packs(proj.snapshot()).empty());
  EXPECT_TRUE(proj.pack_set.importers.empty());
  EXPECT_TRUE(proj.sync.folder_data.empty());

  // No root at all: nothing registered, no listing.
  start();
  ModSyncResult no_root = sync(std::nullopt);
  EXPECT_FALSE(no_root.has_mods);
  EXPECT_FALSE(no_root.list_ms);
  EXPECT_TRUE(proj.sync.mods.empty());
}

TEST_F(Proj, AFolderInsideTheModuleLoadsTheModule) {
  // As an editor without a project notion opens a package folder.
  fsc.watch(t.url("app/util"));
  ModSyncResult r = sync(t.root() + "/app/util");
  EXPECT_TRUE(r.has_mods);
  EXPECT_FALSE(r.sync_error);
  EXPECT_EQ(r.mod_root, t.root() + "/app");
  update();
  EXPECT_EQ(packs(proj.snapshot()), kStart);
}

// A module whose folder the mirror must not walk is left out, with a reason for the user; the
// others are registered as usual.
TEST_F(Proj, ModulesAtTheRootOrAroundTheWorkspaceAreLeftOut) {
  ModTool fake;
  fake.list = [&](const std::string&) -> std::expected<std::vector<ModData>, GoToolError> {
    return std::vector<ModData>{
        {.path = "", .folder = t.url("std"), .role = ModRole::Std},
        {.path = "example.com/app", .folder = t.url("app"), .main = true, .role = ModRole::Main},
        {.path = "example.com/root", .folder = Url::parse_own("file:///")},
        {.path = "example.com/proc", .folder = Url::parse_own("file:///proc/1")},
        {.path = "example.com/around", .folder = t.url()},
        {.path = "example.com/nested", .folder = t.url("app/nested")},
    };
  };
  fsc.watch(t.url("app"));
  ModSyncResult r = sync_mods(t.root() + "/app", proj.sync, fsc, false, fake);
  EXPECT_FALSE(r.sync_error);
  EXPECT_EQ(r.refused,
            (Lines{"The module example.com/root is not loaded: its folder is the root of the file "
                   "system",
                   "The module example.com/proc is not loaded: its folder /proc/1 is a system "
                   "folder",
                   "The module example.com/around is not loaded: its folder " + t.root() +
                       " holds the workspace " + t.root() + "/app"}));
  Lines registered;
  for (const ModData& md : proj.sync.mod_list()) registered.push_back(md.path);
  EXPECT_EQ(registered, (Lines{"example.com/app", "example.com/nested", ""}));
  EXPECT_FALSE(m.fs().exists(t.url()));  // the folder around the workspace is not mirrored
}

TEST_F(Proj, FailedDownloadDoesNotStopTheListing) {
  t.write("work/go.work", "go 1.19\n");
  ModTool fake;
  int downloads = 0;
  fake.download = [&](const std::string&) -> std::expected<void, GoToolError> {
    ++downloads;
    return std::unexpected(GoToolError{"Process timed out", "go mod download", "", ""});
  };
  fake.list = [&](const std::string&) -> std::expected<std::vector<ModData>, GoToolError> {
    return std::vector<ModData>{ModData{.path = "", .folder = t.url("std"), .role = ModRole::Std}};
  };
  ModSyncResult r = sync_mods(t.root() + "/work", proj.sync, fsc, true, fake);
  EXPECT_TRUE(r.has_mods);  // go.work alone is enough
  EXPECT_EQ(downloads, 1);
  ASSERT_TRUE(r.download_error);
  EXPECT_EQ(r.download_error->msg, "Process timed out");
  EXPECT_TRUE(r.download_ms.has_value());
  EXPECT_TRUE(r.list_ms.has_value());
  EXPECT_FALSE(r.sync_error);
  EXPECT_EQ(proj.sync.mods.size(), 1u);
  // Without go.mod or go.work nothing is downloaded or listed.
  t.mkdir("bare");
  ModSyncResult bare = sync_mods(t.root() + "/bare", proj.sync, fsc, true, fake);
  EXPECT_EQ(downloads, 1);
  EXPECT_FALSE(bare.download_ms);
  EXPECT_TRUE(proj.sync.mods.empty());
}

TEST_F(Proj, ActivationRequests) {
  start();
  // A requested dependency is loaded and activated with its imports; a request for a package
  // that does not exist (or went away in the same update) is dropped.
  proj.activation_requests.insert({"example.com/dep", GoPackKind::Prod});
  proj.activation_requests.insert({"example.com/gone", GoPackKind::Prod});
  proj.activation_requests.insert({"os", GoPackKind::Prod});
  proj.activation_requests.insert({"example.com/app/tools", GoPackKind::Prod});
  t.remove("app/tools");
  resync("app/tools");
  EXPECT_EQ(changes(update()),
            "l: example.com/dep |u: example.com/app/tools |r: |+: example.com/dep os |-: "
            "example.com/app/tools");
  EXPECT_TRUE(proj.activation_requests.empty());
}

TEST_F(Proj, FailedUpdateIsAbandonedAndRebuiltFromTheMirror) {
  // The file-index step files every package it is told about under the key "X".
  ProjUpdateSteps idx_steps;
  idx_steps.update_file_indexes = [](GoProj& p, const PackSetChanges& c) {
    for (const GoPackId& id : c.activated) {
      p.idxs.ident_idx.set_owner(PackRef::make(id), {"X"});
      p.idxs.intfc_names.insert(id, std::make_shared<const IntfcsIdx>());
    }
  };
  fsc.watch(t.url("app"));
  sync(t.root() + "/app");
  update(idx_steps);
  const GoProjSnapshot before = proj.snapshot();
  EXPECT_EQ(before.idxs->ident_idx.owners_with_key("X").size(), 9u);
  t.write("app/util/more.go", "package util\n");
  resync("app/util/more.go");
  ProjUpdateSteps failing;
  failing.update_stubs = [](GoProj&, const PackSetChanges&) -> PackIdSet {
    core::fatal("stub step failed");
  };
  EXPECT_EQ(fatal_msg([&] { update(failing); }), "stub step failed");
  EXPECT_TRUE(proj.needs_rebuild);
  // Readers of the abandoned version see an empty project, never half of the update; older
  // snapshots keep their data.
  const GoProjSnapshot failed = proj.snapshot();
  EXPECT_TRUE(packs(failed).empty());
  EXPECT_TRUE(failed.files.keys().empty());
  EXPECT_TRUE(failed.idxs->ident_idx.owners_with_key("X").empty());
  EXPECT_TRUE(failed.idxs->intfc_names.keys().empty());
  EXPECT_EQ(packs(before), kStart);
  EXPECT_EQ(before.idxs->ident_idx.owners_with_key("X").size(), 9u);
  EXPECT_TRUE(proj.sync.mods.empty());
  // The rebuild registers the modules from scratch and reads the mirror as it is now.
  ModSyncResult r = sync(t.root() + "/app");
  EXPECT_FALSE(r.sync_error);
  update();
  EXPECT_EQ(packs(proj.snapshot()), kStart);
  EXPECT_EQ(proj.snapshot().files.get(t.url("app/util/more.go"))->path, "example.com/app/util");
}

TEST_F(Proj, GetPackDataAtPinnedVersions) {
  start();
  const GoPackId tools{"example.com/app/tools", GoPackKind::Prod};
  const GoPackId dep{"example.com/dep", GoPackKind::Prod};
  const GoProjSnapshot s1 = proj.snapshot();
  t.remove("app/tools");
  resync("app/tools");
  update();
  const GoProjSnapshot s2 = proj.snapshot();
  auto contents = proj.pack_set.packs.contents();
  EXPECT_TRUE(get_pack_data(*contents, tools, s1.version()));
  EXPECT_FALSE(get_pack_data(*contents, tools, s2.version()));
  // Registered but not loaded: a record without a pack.
  auto d = get_pack_data(*contents, dep, s2.version());
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->pack);
  // Collection keeps what live snapshots pin.
  if (auto b = vd.gc()) proj.gc(*b);
  EXPECT_TRUE(s1.packs.get(tools));
  EXPECT_EQ(pack_role(s2.packs, *s2.packs.get(GoPackId{"fmt", GoPackKind::Prod})->pack),
            ModRole::Std);
}

TEST_F(Proj, CollectionDropsWhatNoSnapshotNeeds) {
  start();
  const GoPackId tools{"example.com/app/tools", GoPackKind::Prod};
  std::optional<GoProjSnapshot> old = proj.snapshot();
  t.remove("app/tools");
  resync("app/tools");
  update();
  auto b = vd.gc();
  if (b) proj.gc(*b);
  // The old snapshot still pins the package.
  EXPECT_TRUE(old->packs.get(tools));
  old.reset();
  b = vd.gc();
  ASSERT_TRUE(b);
  proj.gc(*b);
  EXPECT_TRUE(proj.pack_set.packs.with_history(tools, [](const auto* h) { return h == nullptr; }));
  EXPECT_TRUE(proj.pack_set.files.with_history(t.url("app/tools/d.go"),
                                               [](const auto* h) { return h == nullptr; }));
  for (const auto& [k, v] : proj.pack_set.packs.gc_queue()) EXPECT_GT(v, *b);
  EXPECT_EQ(packs(proj.snapshot()).size(), kStart.size() - 1);
}

// Trees parsed into stored packages stay only in the packages kept; the others get unparsed
// records at one new version, which parse again into the same nodes.
TEST_F(Proj, ParsedTreesStayOnlyInKeptPackages) {
  start();
  const GoPackId util{"example.com/app/util", GoPackKind::Prod};
  const GoPackId a{"example.com/app/cyc/a", GoPackKind::Prod};
  auto parsed = [](const GoProjSnapshot& s, const GoPackId& id) {
    const auto files = s.packs.get(id)->pack->files();
    return std::any_of(files.begin(), files.end(), [](const GoFile& f) { return f.parsed(); });
  };
  const GoProjSnapshot before = proj.snapshot();
  for (const GoPackId& id : {util, a})
    for (const GoFile& f : before.packs.get(id)->pack->files()) (void)f.ast();
  const core::RawNode old_root = before.packs.get(a)->pack->files().front().ast();
  const vdata::Version v = vd.version();

  EXPECT_EQ(drop_parsed_trees(proj, vd, {util}), 1u);
  EXPECT_EQ(vd.version(), v + 1);
  const GoProjSnapshot after = proj.snapshot();
  EXPECT_TRUE(parsed(after, util));
  EXPECT_FALSE(parsed(after, a));
  EXPECT_TRUE(parsed(before, a)) << "a pinned snapshot keeps what it read";
  EXPECT_EQ(packs(after), packs(before));
  const core::RawNode new_root = after.packs.get(a)->pack->files().front().ast();
  EXPECT_NE(&new_root.tree(), &old_root.tree());
  EXPECT_EQ(new_root.tree().node_count(), old_root.tree().node_count());
  EXPECT_EQ(new_root.id(), old_root.id());
  EXPECT_EQ(new_root.text_string(), old_root.text_string());
  // The package keeps its module's language version (go 1.19), which decides the predeclared
  // names its checks see.
  EXPECT_EQ(before.packs.get(a)->pack->lang().minor, 19);
  EXPECT_EQ(after.packs.get(a)->pack->lang(), before.packs.get(a)->pack->lang());

  // Nothing left to drop: no new version.
  EXPECT_EQ(drop_parsed_trees(proj, vd, {util, a}), 0u);
  EXPECT_EQ(vd.version(), v + 1);
}

// The whole synchronisation pass: when it works, when it synchronises the modules, and how it
// recovers from an abandoned pass.
class Sync : public Proj {
 protected:
  Sync() : ps{m, slot, vd, proj} {
    ps.tool = tool();
    ps.sync_status_listeners.push_back(
        [this](bool done) { events.push_back(done ? "done" : "start"); });
    ps.mods_synced_listeners.push_back(
        [this](const ModSyncResult& r) { events.push_back(r.has_mods ? "mods" : "no-mods"); });
  }

  // The events of one call.
  Lines pass() {
    events.clear();
    sync_proj(ps);
    return events;
  }

  // The root's go.mod is edited on disk during the very first module run, at one of two moments:
  // while the go command runs, or when the result is announced (an editor acting on it). The
  // watcher's event is handled after the pass. The edit must bring another module run.
  void edited_during_first_run(bool in_answer) {
    const ModTool real = ps.tool;
    int runs = 0;
    std::function<void()> edit = [&] {
      t.write("app/go.mod", "module example.com/app\n\ngo 1.19\n// edited\n");
    };
    ps.tool.list =
        [&](const std::string& root) -> std::expected<std::vector<ModData>, GoToolError> {
      ++runs;
      if (!in_answer && edit) std::exchange(edit, nullptr)();
      return real.list(root);
    };
    ps.mods_synced_listeners.push_back([&](const ModSyncResult&) {
      if (in_answer && edit) std::exchange(edit, nullptr)();
    });
    ps.set_first_root(t.url("app"));
    sync_proj(ps);
    EXPECT_EQ(runs, 1);
    resync("app/go.mod");
    sync_proj(ps);
    EXPECT_EQ(runs, 2);
    sync_proj(ps);
    EXPECT_EQ(runs, 2);
  }

  ProjSync ps;
  Lines events;
};

TEST_F(Sync, PassesRunOnlyWhatIsPending) {
  ps.set_first_root(t.url("app"));
  EXPECT_EQ(pass(), (Lines{"start", "mods", "done"}));
  EXPECT_EQ(packs(proj.snapshot()), kStart);
  EXPECT_TRUE(ps.mod_files.contains(t.url("app/go.mod")));
  EXPECT_TRUE(ps.mod_files.contains(t.url("app/go.work")));
  EXPECT_TRUE(ps.mod_files.contains(t.url("std/vendor/modules.txt")));
  EXPECT_NE(ps.mod_files.at(t.url("app/go.mod")), nullptr);
  EXPECT_EQ(ps.mod_files.at(t.url("app/go.work")), nullptr);

  EXPECT_EQ(pass(), Lines{});  // nothing pending

  const vdata::Version v = vd.version();
  t.write("app/main.go", "package main\n");
  resync("app/main.go");
  EXPECT_EQ(pass(), (Lines{"start", "done"}));  // no module synchronisation
  EXPECT_EQ(vd.version(), v + 1);
  EXPECT_TRUE(proj.pack_set.importers.find({"fmt", GoPackKind::Prod}) ==
              proj.pack_set.importers.end());

  t.write("app/go.mod", "module example.com/app\n\ngo 1.19\n\nrequire example.com/dep v1.0.0\n\n");
  resync("app/go.mod");
  EXPECT_EQ(pass(), (Lines{"start", "mods", "done"}));

  proj.activation_requests.insert({"example.com/dep", GoPackKind::Prod});
  EXPECT_EQ(pass(), (Lines{"start", "done"}));
  EXPECT_TRUE(proj.snapshot().packs.get(GoPackId{"example.com/dep", GoPackKind::Prod})->active);

  ps.registry_dirty = true;
  int rebuilt = 0;
  ps.rebuild_registry = [&] { ++rebuilt; };
  const vdata::Version v2 = vd.version();
  EXPECT_EQ(pass(), (Lines{"start", "done"}));
  EXPECT_EQ(rebuilt, 1);
  EXPECT_EQ(vd.version(), v2);  // no Go pass, no new version
}

TEST_F(Sync, AFailedModuleListIsRetriedWhenTheRootsGoModChanges) {
  // Nothing is registered after a failed list, yet fixing the root's go.mod must be noticed.
  bool fail = true;
  const ModTool real = ps.tool;
  ps.tool.list = [&](const std::string& root) -> std::expected<std::vector<ModData>, GoToolError> {
    if (fail) return std::unexpected(GoToolError{"failed", "go list", "", "go: bad go.mod"});
    return real.list(root);
  };
  ps.set_first_root(t.url("app"));
  EXPECT_EQ(pass(), (Lines{"start", "mods", "done"}));
  EXPECT_TRUE(packs(proj.snapshot()).empty());
  EXPECT_EQ(pass(), Lines{});
  fail = false;
  t.write("app/go.mod", "module example.com/app\n\ngo 1.19\n\nrequire example.com/dep v1.0.0\n\n");
  resync("app/go.mod");
  EXPECT_EQ(pass(), (Lines{"start", "mods", "done"}));
  EXPECT_EQ(packs(proj.snapshot()), kStart);
}

TEST_F(Sync, TheRootsGoModEditedWhileTheGoCommandRunsIsAChange) {
  edited_during_first_run(false);
}

TEST_F(Sync, TheRootsGoModEditedWhenTheResultIsAnnouncedIsAChange) {
  edited_during_first_run(true);
}

TEST_F(Sync, ARootOnAnotherHostCountsAsNone) {
  ps.set_first_root(t.url("app"));
  pass();
  ps.set_first_root(Url::parse_own("file://elsewhere/app"));
  EXPECT_FALSE(ps.first_root);
  EXPECT_EQ(pass(), (Lines{"start", "no-mods", "done"}));
  EXPECT_TRUE(proj.sync.mods.empty());
  EXPECT_TRUE(ps.mod_files.empty());
  EXPECT_FALSE(ps.watched_root);
  EXPECT_TRUE(packs(proj.snapshot()).empty());
  EXPECT_EQ(pass(), Lines{});
}

// A root with no module or workspace at or above it is not walked: nothing of it reaches the
// project, its module files are probed on the disk at every pass, and a go.mod created there
// loads it. So also when another client of the mirror (the .proto side) watches the folder:
// nothing reports the go.mod there either, and the mirror reads the folder again once the Go side
// follows it.
TEST_F(Sync, ARootWithoutAModuleIsNotWalked) {
  for (const bool watched_by_other : {false, true}) {
    SCOPED_TRACE(watched_by_other ? "watched by another client" : "watched by none");
    const std::string root = watched_by_other ? "other" : "plain";
    t.write(root + "/a.go", "package plain\n");
    t.write(root + "/sub/b.go", "package sub\n");
    std::optional<std::size_t> other;
    if (watched_by_other) {
      other = m.add_client();
      m.watch(*other, t.url(root));
    }
    ps.set_first_root(t.url(root));
    EXPECT_EQ(pass(), (Lines{"start", "no-mods", "done"}));
    EXPECT_EQ(m.fs().exists(t.url(root)), watched_by_other);
    EXPECT_FALSE(ps.followed_root);
    EXPECT_TRUE(packs(proj.snapshot()).empty());
    EXPECT_EQ(ps.mod_files.at(t.url(root + "/go.mod")), nullptr);
    EXPECT_EQ(pass(), Lines{});

    // No watcher reports it: the next pass finds it on the disk.
    t.write(root + "/go.mod", "module example.com/plain\n\ngo 1.19\n");
    EXPECT_EQ(pass(), (Lines{"start", "mods", "done"}));
    EXPECT_TRUE(m.fs().exists(t.url(root + "/sub/b.go")));
    EXPECT_TRUE(m.fs().exists(t.url(root + "/go.mod")));
    EXPECT_EQ(ps.followed_root, t.url(root));
    EXPECT_TRUE(proj.snapshot().packs.get(GoPackId{"example.com/plain/sub", GoPackKind::Prod}));
    EXPECT_EQ(pass(), Lines{});

    // Gone again (as the watcher reports it): the folder leaves the Go side.
    t.remove(root + "/go.mod");
    resync(root + "/go.mod");
    EXPECT_EQ(pass(), (Lines{"start", "no-mods", "done"}));
    EXPECT_EQ(m.fs().exists(t.url(root)), watched_by_other);
    EXPECT_FALSE(ps.followed_root);
    EXPECT_TRUE(packs(proj.snapshot()).empty());
    if (other) m.unwatch(*other, t.url(root));
  }
}

TEST_F(Sync, AnAbandonedPassIsRebuiltByTheNext) {
  ps.set_first_root(t.url("app"));
  pass();
  bool fail = true;
  ps.steps.update_stubs = [&](GoProj&, const PackSetChanges&) -> PackIdSet {
    if (fail) core::fatal("stub step failed");
    return {};
  };
  t.write("app/util/more.go", "package util\n");
  resync("app/util/more.go");
  EXPECT_EQ(fatal_msg([&] { pass(); }), "stub step failed");
  EXPECT_TRUE(packs(proj.snapshot()).empty());
  fail = false;
  EXPECT_EQ(pass(), (Lines{"start", "mods", "done"}));
  EXPECT_EQ(packs(proj.snapshot()), kStart);
  EXPECT_EQ(proj.snapshot().files.get(t.url("app/util/more.go"))->path, "example.com/app/util");
  EXPECT_EQ(pass(), Lines{});
}

}  // namespace
