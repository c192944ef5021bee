// The module-synchronisation report: its members, its failure text and its telemetry.

#include <gtest/gtest.h>

#include "go/lang_server/server/sync_notify.hpp"

namespace qelvish::go_ls {
namespace {

using go_proj::ModSyncResult;
using go_tools::GoToolError;

// Fixes the first member to "failed", a word absent from the expected texts below, so the cases
// also show that it stays out of the report.
GoToolError err(std::string cmd, std::string out, std::string errs) {
  return GoToolError{"failed", std::move(cmd), std::move(out), std::move(errs)};
}

TEST(ModsSynced, FailureTextAndMembers) {
  struct Case {
    const char* name;
    ModSyncResult r;
    std::string text;
  };
  // The other results are copies of this one with errors added, so a case differs from it only in
  // what it tests. An absent download_ms stands for a download that did not run.
  ModSyncResult ok{.download_ms = std::nullopt, .list_ms = 12, .sync_ms = 30, .has_mods = true};
  ModSyncResult dl = ok;
  dl.download_ms = 5;
  // Distinct stream contents make the order visible: "ERROUT" pins the error stream ahead of
  // standard output, with nothing put between them.
  dl.download_error = err("go mod download", "OUT", "ERR");
  ModSyncResult both = dl;
  both.sync_error = err("go list -m -json", "o2", "e2");
  ModSyncResult silent = ok;
  silent.sync_error = err("go env", "", "");
  // With two errors the download's part comes first and a newline parts them. A command that
  // printed nothing still keeps its heading and newline.
  const Case cases[] = {
      {"clean", ok, ""},
      {"download failed", dl, "Output of 'go mod download'\nERROUT"},
      {"both failed", both,
       "Output of 'go mod download'\nERROUT\nOutput of 'go list -m -json'\ne2o2"},
      {"no output", silent, "Output of 'go env'\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mods_failure_text(c.r), c.text) << c.name;
    const lsp::Json p = mods_synced_params(c.r);
    // Catches a member added or dropped; the dump below pins the exact names.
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

}  // namespace
}  // namespace qelvish::go_ls
