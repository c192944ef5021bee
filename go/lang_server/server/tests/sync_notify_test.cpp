// The module-synchronisation report: its members, its failure text and its telemetry, and who
// gets the server's own notifications; what an open file outside the workspace's modules is told.

#include <gtest/gtest.h>

#include "core/fs/tests/test_util.hpp"
#include "go/lang_server/chooser/tests/editor_stub.hpp"
#include "go/lang_server/server/sync_notify.hpp"

namespace qelvish::go_ls {
namespace {

using go_proj::ModSyncResult;
using go_tools::GoToolError;

GoToolError err(std::string cmd, std::string out, std::string errs) {
  return GoToolError{"failed", std::move(cmd), std::move(out), std::move(errs)};
}

TEST(ModsSynced, FailureTextAndMembers) {
  struct Case {
    const char* name;
    ModSyncResult r;
    std::string text;
  };
  ModSyncResult ok{.download_ms = std::nullopt, .list_ms = 12, .sync_ms = 30, .has_mods = true};
  ModSyncResult dl = ok;
  dl.download_ms = 5;
  dl.download_error = err("go mod download", "OUT", "ERR");
  ModSyncResult both = dl;
  both.sync_error = err("go list -m -json", "o2", "e2");
  ModSyncResult silent = ok;
  silent.sync_error = err("go env", "", "");
  const Case cases[] = {
      {"clean", ok, ""},
      {"download failed", dl, "Output of 'go mod download'\nERROUT"},
      {"both failed", both,
       "Output of 'go mod download'\nERROUT\nOutput of 'go list -m -json'\ne2o2"},
      {"no output", silent, "Output of 'go env'\nfailed"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mods_failure_text(c.r), c.text) << c.name;
    const lsp::Json p = mods_synced_params(c.r);
    EXPECT_EQ(p.size(), 7u) << c.name;
    EXPECT_EQ(p["text"], c.text) << c.name;
    EXPECT_EQ(p["downloadSuccess"], !c.r.download_error.has_value()) << c.name;
    EXPECT_EQ(p["syncSuccess"], !c.r.sync_error.has_value()) << c.name;
    EXPECT_EQ(p["syncMs"], c.r.sync_ms) << c.name;
    EXPECT_EQ(p["hasMods"], true) << c.name;
  }
  // A skipped download is null, not 0.
  EXPECT_TRUE(mods_synced_params(ok)["downloadMs"].is_null());
  EXPECT_EQ(mods_synced_params(ok)["listMs"], 12);
  EXPECT_EQ(mods_synced_params(dl)["downloadMs"], 5);
  // Members go out in ascending byte order of their keys.
  EXPECT_EQ(mods_synced_params(ok).dump(),
            R"({"downloadMs":null,"downloadSuccess":true,"hasMods":true,"listMs":12,)"
            R"("syncMs":30,"syncSuccess":true,"text":""})");
}

TEST(ModsSynced, FailureIsShownOncePerTurnToFailing) {
  ModSyncResult ok{.has_mods = true};
  ModSyncResult list_failed = ok;
  list_failed.sync_error =
      GoToolError{"Process terminated with error. Error code = Some(1)", "go list -m", "",
                  "go: errors parsing go.mod:\n/w/go.mod:3: invalid go version '1.23.0'\n"};
  ModSyncResult download_failed = ok;
  download_failed.download_error = GoToolError{"Process timed out", "go mod download", "", ""};
  const std::string shown =
      "The Go workspace could not be loaded: go: errors parsing go.mod:\n/w/go.mod:3: invalid go "
      "version '1.23.0'";
  struct Step {
    const ModSyncResult* r;
    std::optional<std::string> shown;
  } const steps[] = {
      {&ok, std::nullopt},
      {&list_failed, shown},
      {&list_failed, std::nullopt},  // still failing: said already
      {&download_failed, std::nullopt},
      {&ok, std::nullopt},
      {&download_failed, "The Go modules could not be downloaded: Process timed out"},
      {&ok, std::nullopt},
      {&list_failed, shown},
  };
  SyncFailureNotice notice;
  int i = 0;
  for (const Step& s : steps) EXPECT_EQ(notice.on_result(*s.r), s.shown) << "step " << i++;
}

// The notifications of the server's own go only to an editor that declared them; the failure is
// shown to every editor, and the telemetry goes to every editor.
TEST(ModsSynced, OwnNotificationsOnlyWhereDeclared) {
  ModSyncResult failed{.has_mods = true};
  failed.sync_error = GoToolError{"failed", "go list -m", "", "go: broken go.mod"};
  struct Row {
    const char* name;
    std::vector<std::string> methods;
    bool status, synced;
  };
  const Row rows[] = {
      {"a plain editor", {}, false, false},
      {"other methods only", {"qelvish/show-chooser", "qelvish/navigate"}, false, false},
      {"both", {"qelvish.go/sync-status", "qelvish.go/mods-synced"}, true, true},
      {"the report only", {"qelvish.go/mods-synced"}, false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    testing::EditorStub ed;
    ed.client().set_editor_caps(lsp::EditorCaps::from_capabilities(
        lsp::Json{{"experimental", {{"qelvishMethods", r.methods}}}}));
    SyncFailureNotice notice;
    send_sync_status(ed.client(), false);
    send_mods_synced(ed.client(), failed, notice);
    send_sync_status(ed.client(), true);
    EXPECT_EQ(ed.notifications("qelvish.go/sync-status").size(), r.status ? 2u : 0u);
    EXPECT_EQ(ed.notifications("qelvish.go/mods-synced").size(), r.synced ? 1u : 0u);
    EXPECT_EQ(ed.notifications("window/showMessage").size(), 1u);
    EXPECT_EQ(ed.telemetry().size(), 1u);
  }
}

// Folders on disk: `ws` holds no module but has one below it (`ws/sub`), `app` is a module with
// a testdata folder, `loose` is in no module.
struct ModTree {
  fs::testing::TempDir t;
  ModTree() {
    t.write("ws/main.go", "package main\n");
    t.write("ws/cmd/x/x.go", "package main\n");
    t.write("ws/sub/go.mod", "module example.com/sub\n");
    t.write("app/go.mod", "module example.com/app\n");
    t.write("app/testdata/t.go", "package t\n");
    t.write("loose/l.go", "package l\n");
  }
  ModSyncResult mods(bool has) const { return ModSyncResult{.has_mods = has}; }
};

// Who is told what, in the order the files are opened: the folder to make a module (the workspace
// folder when the file lies in a workspace without one), or the module the workspace does not
// load; each once.
TEST(OutsideModsNotice, TellsWhyAFileGetsNothingOncePerSituation) {
  ModTree m;
  auto no_module_in = [&](const std::string& dir) {
    return "No Go module in " + m.t.path(dir) + ": ";
  };
  auto no_own_module = [&](const std::string& file) {
    return m.t.path(file) + " is outside the workspace's Go modules and in no module of its own";
  };
  auto not_loaded = [&](const std::string& file, const std::string& mod) {
    return m.t.path(file) + " is outside the workspace's Go modules: its module in " +
           m.t.path(mod) + " is not loaded";
  };
  struct Open {
    const char* file;
    std::string told;  // the start of the message; empty: nothing
  };
  struct Case {
    const char* name;
    std::optional<std::string> root;  // the first workspace folder
    bool has_mods;
    std::vector<std::string> mods;  // loaded module folders
    std::vector<Open> opens;
  };
  const Case cases[] = {
      {"a workspace folder without a module",
       "ws",
       false,
       {},
       {{"ws/main.go", no_module_in("ws")},
        {"ws/main.go", ""},
        {"ws/cmd/x/x.go", ""},  // the same folder to make a module
        {"ws/sub/a.go", not_loaded("ws/sub/a.go", "ws/sub")},
        {"ws/sub/b.go", ""},
        {"loose/l.go", no_own_module("loose/l.go")},
        {"ws/notes.txt", ""}}},
      {"no workspace folder", std::nullopt, false, {}, {{"loose/l.go", no_module_in("loose")}}},
      {"a workspace with a module",
       "app",
       true,
       {"app"},
       {{"app/testdata/t.go", ""},  // in the module's folder: the go command leaves it out
        {"loose/l.go", no_own_module("loose/l.go")},
        {"ws/main.go", no_own_module("ws/main.go")},
        {"ws/sub/a.go", not_loaded("ws/sub/a.go", "ws/sub")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutsideModsNotice notice;
    std::vector<url::Url> folders;
    for (const std::string& f : c.mods) folders.push_back(m.t.url(f));
    std::optional<url::Url> r;
    if (c.root) r = m.t.url(*c.root);
    // Nothing is said before the first module synchronisation.
    EXPECT_EQ(notice.on_unknown_file(m.t.url(c.opens.front().file)), std::nullopt);
    notice.on_mods(r, m.mods(c.has_mods), folders);
    for (const Open& o : c.opens) {
      SCOPED_TRACE(o.file);
      const std::optional<std::string> told = notice.on_unknown_file(m.t.url(o.file));
      if (o.told.empty()) {
        EXPECT_EQ(told, std::nullopt);
        continue;
      }
      ASSERT_TRUE(told);
      EXPECT_EQ(told->substr(0, o.told.size()), o.told) << *told;
    }
  }
}

// Said again only after the workspace's modules changed and came back; never while the module
// synchronisation fails.
TEST(OutsideModsNotice, SaidAgainOnlyWhenTheModulesChanged) {
  ModTree m;
  const url::Url ws = m.t.url("ws");
  const url::Url file = m.t.url("ws/main.go");
  ModSyncResult failed = m.mods(true);
  failed.sync_error = GoToolError{"failed", "go list -m", "", "go: bad go.mod"};
  struct Step {
    const char* name;
    const char* go_mod;  // ws/go.mod's text; null: none
    std::optional<url::Url> root;
    ModSyncResult r;
    std::vector<url::Url> mods;
    bool told;
  } const steps[] = {
      {"no module", nullptr, ws, m.mods(false), {}, true},
      {"the same result again", nullptr, ws, m.mods(false), {}, false},
      // The project may not know the file yet: it lies in a loaded module.
      {"a go.mod created", "module example.com/ws\n", ws, m.mods(true), {ws}, false},
      {"removed again", nullptr, ws, m.mods(false), {}, true},
      {"the module list fails", nullptr, ws, failed, {}, false},
      {"no module once more", nullptr, ws, m.mods(false), {}, true},
      {"another workspace folder", nullptr, m.t.url("ws/cmd"), m.mods(false), {}, true},
  };
  OutsideModsNotice notice;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    if (s.go_mod)
      m.t.write("ws/go.mod", s.go_mod);
    else
      m.t.remove("ws/go.mod");
    notice.on_mods(s.root, s.r, s.mods);
    EXPECT_EQ(notice.on_unknown_file(file).has_value(), s.told);
    EXPECT_EQ(notice.on_unknown_file(file), std::nullopt);
  }
}

}  // namespace
}  // namespace qelvish::go_ls
