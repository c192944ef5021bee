#pragma once
// The editor's view of the project synchronisation: "qelvish.go/sync-status" brackets every
// synchronisation that has work ({inProgress}), "qelvish.go/mods-synced" reports each module
// synchronisation with the output of the `go` runs that failed, and a failed module
// synchronisation, or one that found no modules, is also sent as telemetry ("log.no-mods",
// "log.mod-sync-failed"). Both only queue messages; they never wait for the editor.

#include <string>

#include "core/lsp/raw.hpp"
#include "go/proj/mod_sync.hpp"

namespace qelvish::go_ls {

// The failure text: "Output of '<cmd>'\n<stderr><stdout>" for the download, then, after a line
// feed, the same for the listing; empty when nothing failed.
std::string mods_failure_text(const go_proj::ModSyncResult& r);

// The params of "qelvish.go/mods-synced".
lsp::Json mods_synced_params(const go_proj::ModSyncResult& r);

void send_sync_status(const lsp::Client& client, bool done);
void send_mods_synced(const lsp::Client& client, const go_proj::ModSyncResult& r);

}  // namespace qelvish::go_ls
