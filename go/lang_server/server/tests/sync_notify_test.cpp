// The module-synchronisation report: its members, its failure text and its telemetry, and who
// gets the server's own notifications.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qelvish::go_ls
