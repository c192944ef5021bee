#pragma once
// The request loop's view of the server state.
//
// The state thread owns one `ServerState` for the whole run and is the only thread that touches
// it. The request loop (state thread, shims, tasks, pool jobs, open-document store) is written
// against this interface only: the language server core implements it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/lsp/common.hpp"
#include "core/lsp/raw.hpp"
#include "core/lsp/service.hpp"
#include "core/lsp/types.hpp"
#include "core/url/url.hpp"
#include "core/vdata/hash_map.hpp"

namespace qelvish::lang_server {

class ServerState;
class DocStore;
class DocEventsInFlight;

using Url = url::Url;
using MtTask = lsp::MtTask<ServerState>;
using MtMsg = lsp::MtMsg<ServerState>;
using MtHandle = lsp::MtHandle<ServerState>;
using MtReceiver = lsp::Receiver<MtMsg>;

// An immutable text shared between the document store and the file-system mirror.
using SharedText = std::shared_ptr<const std::string>;

// Versions of the open documents, keyed by URL, recorded per data version of the store.
using DocVersions = vdata::VHashMap<Url, int32_t>;
// A request's pinned view of the document versions.
using DocsSnapshot = DocVersions::View;

// A read view of the project pinned at the versions current when it was taken. Exclusively
// owned; moved into the pool job and on into the handler.
class ProjSnapshot {
 public:
  virtual ~ProjSnapshot() = default;
  // The project data version it pins (compared with ServerState::proj_data_version).
  virtual std::uint64_t data_version() const = 0;
};
using ProjSnapshotPtr = std::unique_ptr<ProjSnapshot>;

// The Protocol Buffers project pinned for code lenses.
class ProtoSnapshot {
 public:
  virtual ~ProtoSnapshot() = default;
};
using ProtoSnapshotPtr = std::unique_ptr<ProtoSnapshot>;

// A clone of the settings and the registries built from them.
class SettingsClone {
 public:
  virtual ~SettingsClone() = default;
};
using SettingsPtr = std::unique_ptr<SettingsClone>;

template <typename T>
using HandlerResult = std::expected<T, lsp::LspError>;

// The editor's text of an open document as the store held it when a request reached the state
// thread. Requests that read only syntax (formatting, selection ranges) take it instead of
// waiting for a project synchronisation; none when the document is not open.
struct OpenText {
  Url url;
  SharedText text;
  std::int32_t version = 0;
};

// The handlers that run on request-pool workers over snapshots. Every input is taken by value
// and owned by the call. Shared by all workers: implementations keep no mutable state.
class PoolHandlers {
 public:
  virtual ~PoolHandlers() = default;
  virtual HandlerResult<lsp::InlayHintResult> provide_inlay_hints(lsp::Client, lsp::InlayHintParams,
                                                                  ProjSnapshotPtr, DocsSnapshot,
                                                                  SettingsPtr) const = 0;
  // The three syntax requests get the open document's text when it is open; their project is
  // then not synchronised for them and may be older than the text.
  virtual HandlerResult<lsp::FormattingResult> format_doc(lsp::DocumentFormattingParams,
                                                          ProjSnapshotPtr, DocsSnapshot,
                                                          std::optional<OpenText>) const = 0;
  virtual HandlerResult<lsp::CompletionResult> provide_completion(lsp::Client,
                                                                  lsp::CompletionParams,
                                                                  ProjSnapshotPtr, DocsSnapshot,
                                                                  SettingsPtr) const = 0;
  virtual HandlerResult<lsp::CodeActionResult> provide_available_code_actions(
      lsp::Client, lsp::CodeActionParams, ProjSnapshotPtr, DocsSnapshot, SettingsPtr) const = 0;
  virtual HandlerResult<lsp::CodeActionResolveResult> resolve_code_action(
      lsp::Client, lsp::CodeAction, ProjSnapshotPtr, DocsSnapshot, SettingsPtr) const = 0;
  virtual HandlerResult<lsp::CodeLensResult> provide_code_lens(lsp::Client, lsp::CodeLensParams,
                                                               ProjSnapshotPtr, ProtoSnapshotPtr,
                                                               DocsSnapshot, SettingsPtr) const = 0;
  virtual HandlerResult<lsp::WorkspaceSymbolResolveResult> resolve_ws_symbol(
      lsp::WorkspaceSymbol, ProjSnapshotPtr) const = 0;
  virtual HandlerResult<lsp::SelectionRangeResult> provide_selection_range(
      lsp::Client, lsp::SelectionRangeParams, ProjSnapshotPtr, DocsSnapshot,
      std::optional<OpenText>) const = 0;
  virtual HandlerResult<lsp::InlineValueResult> provide_inline_vals(lsp::InlineValueParams,
                                                                    ProjSnapshotPtr, DocsSnapshot,
                                                                    SettingsPtr) const = 0;
  virtual HandlerResult<lsp::FormattingResult> format_doc_fragment(
      lsp::DocumentRangeFormattingParams, ProjSnapshotPtr, DocsSnapshot,
      std::optional<OpenText>) const = 0;
  virtual HandlerResult<lsp::SignatureHelpResult> provide_sign_help(lsp::Client,
                                                                    lsp::SignatureHelpParams,
                                                                    ProjSnapshotPtr,
                                                                    DocsSnapshot) const = 0;
  virtual HandlerResult<lsp::DefinitionResult> goto_def(lsp::Client, lsp::GotoDefinitionParams,
                                                        ProjSnapshotPtr, DocsSnapshot) const = 0;
  virtual HandlerResult<lsp::ReferencesResult> provide_refs(lsp::Client, lsp::ReferenceParams,
                                                            ProjSnapshotPtr,
                                                            DocsSnapshot) const = 0;
  virtual HandlerResult<lsp::WorkspaceSymbolResult> provide_ws_symbols(lsp::Client,
                                                                       lsp::WorkspaceSymbolParams,
                                                                       ProjSnapshotPtr) const = 0;
};

// Where the editor's text of an open file replaces the text on disk. Only plain file URLs
// (is_plain_file_url) reach it.
class DocMirror {
 public:
  virtual ~DocMirror() = default;
  // A document opened: its text overrides the disk.
  virtual void add_doc(const Url& url, SharedText text) = 0;
  // An open document's new text.
  virtual void change_doc(const Url& url, SharedText text) = 0;
  // A document closed: the disk text counts again.
  virtual void rm_doc(const Url& url) = 0;
  // Hands the pending changes to the next project update.
  virtual void flush() = 0;
};

// The server state, owned by the state thread. The open-document store is part of it; the rest
// is the core's.
class ServerState : public DocMirror {
 public:
  ServerState();
  ~ServerState() override;
  ServerState(const ServerState&) = delete;
  ServerState& operator=(const ServerState&) = delete;

  DocStore& docs() { return *docs_; }
  const DocStore& docs() const { return *docs_; }

  // ---- Life cycle and project ----
  // The initialisation task: the `initialize` request's Client (which carries the editor's
  // capabilities), the params' workspace folders and the full-mode flag.
  virtual void apply_initialize(lsp::Client client,
                                std::optional<std::vector<lsp::WorkspaceFolder>> folders,
                                bool full_lsp) = 0;
  // Brings the project up to date; returns at once when nothing is pending. Waits for whatever
  // part of an earlier update still runs: for the work on the state thread that reads the project
  // and cannot wait elsewhere (requests wait through proj_ready_for).
  virtual void sync_proj() = 0;
  // The same for work that must not hold the state thread (settling, idle refreshes, events):
  // starts what is pending and returns false while it, or a slow part of an earlier update, still
  // runs.
  virtual bool try_sync_proj() {
    sync_proj();
    return true;
  }
  // What a synchronisation started now would wait for first, for the log ("the project
  // synchronisation"); empty when nothing.
  virtual std::string pending_proj_work() const { return {}; }
  // The current data version of the project, and the settings change counter.
  virtual std::uint64_t proj_data_version() const = 0;
  virtual std::uint64_t settings_gen() const = 0;
  // The generation of what a file check reads besides its document's text. A finished check is
  // published only while it stays the same; whatever moves it also schedules the open files'
  // checks again. By default the project data version; a state whose checks do not read every
  // project change (edits inside the function bodies of other files) moves it less often.
  virtual std::uint64_t check_gen() const { return proj_data_version(); }
  // Starts the open-file checks and asks the editor to refresh lenses, inline values and hints.
  virtual void refresh_editors(MtHandle mt, lsp::Client client) = 0;
  // Collects the project versions (project data and Protocol Buffers project) no reader uses.
  virtual void gc_proj_versions() = 0;
  // Document events leave their project work (the synchronisation, the checks of the documents
  // they touched) pending, so that a run of events queued behind each other costs one
  // synchronisation. `unsettled` says whether such work waits; `settle` does it. The loop settles
  // once no message has come for a moment (mt_loop.hpp); a request synchronises first anyway.
  virtual bool unsettled() const { return false; }
  virtual void settle(const MtHandle&, const lsp::Client&) {}

  // ---- Notifications ----
  // The core's own work for an opened document, run right after the store applied the opening.
  virtual void on_did_open(MtHandle mt, lsp::Client client,
                           lsp::DidOpenTextDocumentParams params) = 0;
  // The core's own work for a changed document, run right after the store applied the change.
  virtual void on_did_change(const MtHandle&, const lsp::Client&, const Url&) {}
  // Re-reads a plain file URL from disk for the next project synchronisation (after the store
  // applied a closing).
  virtual void force_sync(const Url& url) = 0;
  // Marks a plain file URL for re-reading from disk.
  virtual void fs_changed(const Url& url) = 0;
  virtual void set_roots(std::vector<Url> added, std::vector<Url> removed) = 0;
  // Asks the editor for the configuration and stores it when it differs.
  virtual void request_ls_config(lsp::Client client) = 0;
  // Stores the settings an editor pushed ({"zorvantic": {...}}: didChangeConfiguration's
  // `settings`, or initializationOptions) when they differ; anything else is ignored.
  virtual void push_ls_config(const lsp::Json&) {}

  // ---- Requests that wait for the project ----
  // The state's own way into the state thread, given once before the loop starts (for work that
  // ends on another thread and continues on the state thread).
  virtual void attach_mt(MtHandle) {}
  // What a request reads of the project: all of it, or (`doc`) only its document's package and
  // the packages that one imports (a definition, a completion), so that work on other packages
  // does not hold it back. Without `sync` it reads the project as it stands: it only waits until
  // nothing writes it.
  struct ProjNeed {
    std::optional<Url> doc;
    bool sync = true;
  };
  // Brings the project up to date for a request, as sync_proj does, without holding the state
  // thread for long: true when the request takes its snapshot now. False when what it needs is
  // still being made off the state thread (a long synchronisation, a stub build of a package it
  // reads): the request then hands its task to wait_for_proj and the loop goes on.
  virtual bool proj_ready_for(const ProjNeed& need) {
    if (need.sync) sync_proj();
    return true;
  }
  // Keeps the task of a request that proj_ready_for refused until what it waits for is done; it
  // then comes back through take_resumed, in the order the requests came.
  virtual void wait_for_proj(MtTask task) { resumed_.push_back(std::move(task)); }
  // The tasks that may go on now; the loop runs them before it takes the next message.
  virtual std::vector<MtTask> take_resumed() { return std::exchange(resumed_, {}); }
  // What a request that waited for the project from `since` until now waited for, for its log
  // line ("the project synchronisation: loading packages 900 ms, building stubs 700 ms"); empty
  // when nothing.
  virtual std::string proj_wait_text(std::chrono::steady_clock::time_point since) const {
    (void)since;
    return {};
  }

  // ---- Requests ----
  // Whether an open document gets syntax features only (too large to check). Requests that read
  // more than its syntax answer nothing for it, at once, without the project synchronisation
  // they would otherwise wait for.
  virtual bool syntax_only(const OpenText&) const { return false; }
  // While the editor waits for a layout of a document (formatting), the document's check waits:
  // the edits of the answer change the text that check would read, and a burst of open, format
  // and close then checks nothing. Holds nest; the last release lets the check run.
  virtual void hold_check(const Url&) {}
  virtual void release_check(const Url&) {}
  virtual ProjSnapshotPtr proj_snapshot() = 0;
  virtual ProtoSnapshotPtr proto_snapshot() = 0;
  virtual SettingsPtr settings_clone() = 0;
  virtual std::shared_ptr<const PoolHandlers> pool_handlers() = 0;
  // Queues a job on the request pool; false when the pool no longer takes jobs.
  virtual bool submit_job(std::move_only_function<void()> job) = 0;
  // The two handlers that start on the state thread itself; each answers through the
  // Responder it is given (at once, or from a request-pool job it queues).
  virtual void execute_command(MtHandle mt, lsp::Client client, lsp::ExecuteCommandParams params,
                               lsp::Responder responder) = 0;
  virtual void will_rename_files(lsp::Client client, lsp::RenameFilesParams params,
                                 lsp::Responder responder) = 0;

 protected:
  // Tasks ready to go on (the default wait_for_proj keeps them here).
  std::vector<MtTask> resumed_;

 private:
  std::unique_ptr<DocStore> docs_;
};

// Builds the state; called once, on the state thread, before its loop starts.
using StateFactory = std::function<std::unique_ptr<ServerState>()>;

// True for URLs the file-system mirror takes: scheme `file`, no query, no fragment, no host
// other than "localhost", an absolute path.
bool is_plain_file_url(const Url& url);

// Parses a URI from the editor into its normalised Url, canonical when it names a local file
// (links on the way resolved, url::canonical_file_url); a WARN and none when it is not a URL.
// Answers name the file as the editor does (editor_uris.hpp).
std::optional<Url> url_from_editor(std::string_view uri, std::string_view what);

// The canonical URLs of workspace folders the editor added (or removed); the editor's names of
// the folders are noted for answers (editor_uris.hpp). URIs that are not URLs are left out.
std::vector<Url> folder_urls(const std::vector<lsp::WorkspaceFolder>& folders, bool added);

// Server-to-client calls made on the state thread: sent only when the editor announced the
// capability, and given up after lsp::kClientCallLimit.
// Asks the editor to refresh code lenses, inline values and inlay hints, in that order.
void refresh_editor_views(const lsp::Client& client);
// Asks the editor for the configuration section "zorvantic"; none when the editor lacks the
// capability, refuses or does not answer in time.
std::optional<lsp::Json> request_config_section(const lsp::Client& client);

}  // namespace qelvish::lang_server
