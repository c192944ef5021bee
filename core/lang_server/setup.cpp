#include "core/lang_server/setup.hpp"

#include "core/core/base/log.hpp"
#include "core/lang_server/docs.hpp"

namespace qelvish::lang_server {
namespace {

const log::Logger& setup_log() {
  static const log::Logger lg = log::get("qelvish_lang_server::setup");
  return lg;
}

template <typename P>
lsp::NotificationTaskFactory<ServerState, P> doc_task() {
  return [](lsp::Client, P params) -> MtTask {
    return [params = std::move(params)](ServerState& st) mutable { st.docs().apply(st, DocEvent(std::move(params))); };
  };
}

std::vector<Url> folder_urls(const std::vector<lsp::WorkspaceFolder>& folders) {
  std::vector<Url> out;
  for (auto& f : folders)
    if (auto u = url_from_editor(f.uri, "workspace folder")) out.push_back(std::move(*u));
  return out;
}

std::string change_kind(std::int32_t t) {
  switch (t) {
    case lsp::file_change_type::Created: return "CREATED";
    case lsp::file_change_type::Changed: return "CHANGED";
    case lsp::file_change_type::Deleted: return "DELETED";
    default: return "FileChangeType(" + std::to_string(t) + ")";
  }
}

}  // namespace

std::string describe_file_events(const std::vector<lsp::FileEvent>& events) {
  std::string s = "changes: {\n";
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (i) s += '\n';
    s += "  kind=" + change_kind(events[i].type) + " url=" + events[i].uri;
  }
  s += "\n}";
  return s;
}

lsp::CoreTasks<ServerState> core_tasks() {
  lsp::CoreTasks<ServerState> t;
  t.workspace_folders = [](lsp::Client, lsp::DidChangeWorkspaceFoldersParams p) -> MtTask {
    return [p = std::move(p)](ServerState& st) mutable {
      setup_log()->info("changed ws folders");
      st.set_roots(folder_urls(p.event.added), folder_urls(p.event.removed));
      st.sync_proj();
    };
  };
  t.did_open = doc_task<lsp::DidOpenTextDocumentParams>();
  t.did_close = doc_task<lsp::DidCloseTextDocumentParams>();
  t.did_change = doc_task<lsp::DidChangeTextDocumentParams>();
  t.config_updated = [](lsp::Client client, lsp::Json) -> MtTask {
    return [client = std::move(client)](ServerState& st) mutable { st.request_ls_config(std::move(client)); };
  };
  t.watched_files = [](lsp::Client, lsp::DidChangeWatchedFilesParams p) -> MtTask {
    return [p = std::move(p)](ServerState& st) mutable {
      if (setup_log()->should_log(log::Level::info)) setup_log()->info("{}", describe_file_events(p.changes));
      for (auto& e : p.changes)
        if (auto u = url_from_editor(e.uri, "watched file")) st.fs_changed(*u);
    };
  };
  return t;
}

void register_second_doc_handlers(lsp::Service& svc, const MtHandle& mt) {
  MtHandle task_mt = mt;
  svc.on_notification("textDocument/didOpen",
                      lsp::forward_notification<ServerState, lsp::DidOpenTextDocumentParams>(
                          "textDocument/didOpen", mt, svc.initialized(),
                          [task_mt](lsp::Client client, lsp::DidOpenTextDocumentParams p) -> MtTask {
                            return [mt = task_mt, client = std::move(client), p = std::move(p)](ServerState& st) mutable {
                              st.on_did_open(mt, std::move(client), std::move(p));
                            };
                          }));
  svc.on_notification(
      "textDocument/didClose",
      lsp::forward_notification<ServerState, lsp::DidCloseTextDocumentParams>(
          "textDocument/didClose", mt, svc.initialized(),
          [](lsp::Client client, lsp::DidCloseTextDocumentParams p) -> MtTask {
            return [client = std::move(client), p = std::move(p)](ServerState& st) mutable {
              auto url = url_from_editor(p.textDocument.uri, "document");
              if (url) st.force_sync(*url);
              // The editor drops what it shows for the file; a URI that is not a URL is echoed.
              lsp::publish_diagnostics(client, url ? std::string(url->as_str()) : p.textDocument.uri, {},
                                       std::nullopt);
            };
          }));
}

MtTask diagnostics_task(lsp::Client client, std::vector<lsp::Diagnostic> diagnostics,
                        std::optional<std::int32_t> doc_version, ProjSnapshotPtr snapshot, Url url) {
  return [client = std::move(client), diagnostics = std::move(diagnostics), doc_version,
          snapshot = std::move(snapshot), url = std::move(url)](ServerState& st) mutable {
    if (snapshot->data_version() != st.proj_data_version()) return;  // stale: dropped silently
    lsp::publish_diagnostics(client, std::string(url.as_str()), std::move(diagnostics), doc_version);
  };
}

}  // namespace qelvish::lang_server
