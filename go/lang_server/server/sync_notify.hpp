#pragma once
// The editor's view of the project synchronisation: "qelvish.go/sync-status" brackets every
// synchronisation that has work ({inProgress}), "qelvish.go/mods-synced" reports each module
// synchronisation with the output of the `go` runs that failed, and a failed module
// synchronisation, or one that found no modules, is also sent as telemetry ("log.no-mods",
// "log.mod-sync-failed" with the go command's error text). The two notifications of our own go
// only to an editor that declares them in experimental.qelvishMethods, as our requests do. Since
// an editor without a plugin gets neither, a synchronisation that starts failing is also shown
// with window/showMessage (Error), once per change from working to failing. Modules left out
// because the mirror must not walk their folders are shown likewise (Warning), whenever that
// list changes. Everything only queues messages; nothing waits for the editor.

#include <optional>
#include <string>
#include <vector>

#include "core/lsp/raw.hpp"
#include "go/proj/mod_sync.hpp"

namespace qelvish::go_ls {

// The failure text: "Output of '<cmd>'\n<stderr><stdout>" (the failure's message when the run
// printed nothing) for the download, then, after a line feed, the same for the listing; empty
// when nothing failed.
std::string mods_failure_text(const go_proj::ModSyncResult& r);

// The params of "qelvish.go/mods-synced".
lsp::Json mods_synced_params(const go_proj::ModSyncResult& r);

// Whether the go command failed in the last module synchronisation: the message to show when a
// result turns a working synchronisation into a failing one, none otherwise. Starts working.
class SyncFailureNotice {
 public:
  std::optional<std::string> on_result(const go_proj::ModSyncResult& r);
  // The reasons modules were left out, one a line, when they differ from the last result's;
  // none otherwise.
  std::optional<std::string> on_refusals(const go_proj::ModSyncResult& r);

 private:
  bool failing_ = false;
  std::vector<std::string> refused_;
};

void send_sync_status(const lsp::Client& client, bool done);
void send_mods_synced(const lsp::Client& client, const go_proj::ModSyncResult& r,
                      SyncFailureNotice& notice);

}  // namespace qelvish::go_ls
