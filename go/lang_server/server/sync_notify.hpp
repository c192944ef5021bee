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
//
// An open Go file that lies in no module the workspace loads gets nothing of the project (no
// diagnostics, navigation or completion; formatting reads its text alone): OutsideModsNotice says
// why, and what to do, once per situation.

#include <optional>
#include <set>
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

// Why an open Go file the project does not know gets nothing of it, for window/showMessage
// (Warning): its folder holds no module (then `go mod init`, in the workspace folder when the
// file lies in it and the workspace has no module), or its module is not one the workspace
// loads. Said once per folder to make a module, or per module not loaded, however many files
// and edits meet it; said again only once the workspace's modules changed (a go.mod created or
// removed, another first folder). Nothing is said before the first module synchronisation, nor
// while it fails (that is shown already), nor for a file in the folder of a loaded module (one
// the go command leaves out, in testdata say).
class OutsideModsNotice {
 public:
  // The workspace's modules after a module synchronisation: its first folder (none without
  // one), the result, and the folders of the modules the project registered.
  void on_mods(const std::optional<url::Url>& root, const go_proj::ModSyncResult& r,
               const std::vector<url::Url>& mod_folders);
  // The message for the open document `file` that the project does not know, when it is to be
  // said now.
  std::optional<std::string> on_unknown_file(const url::Url& file);

 private:
  // Local paths in canonical form; folders sorted.
  struct Mods {
    std::optional<std::string> root;
    bool has_mods = false;
    bool failed = false;
    std::vector<std::string> folders;
    bool operator==(const Mods&) const = default;
  };
  std::optional<Mods> mods_;
  std::set<std::string> told_;
};

void send_sync_status(const lsp::Client& client, bool done);
void send_mods_synced(const lsp::Client& client, const go_proj::ModSyncResult& r,
                      SyncFailureNotice& notice);

}  // namespace qelvish::go_ls
