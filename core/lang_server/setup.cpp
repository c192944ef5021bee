#include "core/lang_server/setup.hpp"

#include "core/core/base/log.hpp"
#include "core/lang_server/activity.hpp"
#include "core/lang_server/docs.hpp"
#include "core/lang_server/editor_uris.hpp"

namespace qelvish::lang_server {
namespace {

const log::Logger& setup_log() {
  static const log::Logger lg = log::get("qelvish_lang_server::setup");
  return lg;
}

// The event is built once and read by both steps: a 1 MB document is decoded and held once.
MtTask open_task(MtHandle mt, lsp::Client client, lsp::DidOpenTextDocumentParams p) {
  return [mt = std::move(mt), client = std::move(client),
          ev = DocEvent(std::move(p))](ServerState& st) mutable {
    name_state_work("didOpen");
    st.docs().apply(st, ev);
    st.on_did_open(std::move(mt), std::move(client),
                   std::get<lsp::DidOpenTextDocumentParams>(std::move(ev)));
  };
}

MtTask close_task(lsp::Client client, lsp::DidCloseTextDocumentParams p) {
  return [client = std::move(client), ev = DocEvent(std::move(p))](ServerState& st) mutable {
    name_state_work("didClose");
    st.docs().apply(st, ev);
    const std::string& uri = std::get<lsp::DidCloseTextDocumentParams>(ev).textDocument.uri;
    auto url = url_from_editor(uri, "document");
    if (url) st.force_sync(*url);
    // The editor drops what it shows for the file, under the URI it closed.
    lsp::publish_diagnostics(client, uri, {}, std::nullopt);
  };
}

std::string change_kind(std::int32_t t) {
  switch (t) {
    case lsp::file_change_type::Created:
      return "CREATED";
    case lsp::file_change_type::Changed:
      return "CHANGED";
    case lsp::file_change_type::Deleted:
      return "DELETED";
    default:
      return "FileChangeType(" + std::to_string(t) + ")";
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

lsp::CoreTasks<ServerState> core_tasks(const MtHandle& mt,
                                       std::shared_ptr<DocEventsInFlight> in_flight) {
  lsp::CoreTasks<ServerState> t;
  t.workspace_folders = [](lsp::Client, lsp::DidChangeWorkspaceFoldersParams p) -> MtTask {
    return [p = std::move(p)](ServerState& st) mutable {
      name_state_work("didChangeWorkspaceFolders");
      setup_log()->info("changed ws folders");
      st.set_roots(folder_urls(p.event.added, true), folder_urls(p.event.removed, false));
      // Left to the idle refresh while a slow part of an earlier update runs.
      (void)st.try_sync_proj();
    };
  };
  // The token rides in the task and is released with it, after the task has run.
  auto counted = [in_flight](const std::string& uri, MtTask task) -> MtTask {
    if (!in_flight) return task;
    return [token = DocEventsInFlight::arrived(in_flight, uri),
            task = std::move(task)](ServerState& st) mutable { task(st); };
  };
  t.did_open = [mt, counted](lsp::Client client, lsp::DidOpenTextDocumentParams p) -> MtTask {
    std::string uri = p.textDocument.uri;
    return counted(uri, open_task(mt, std::move(client), std::move(p)));
  };
  t.did_close = [counted](lsp::Client client, lsp::DidCloseTextDocumentParams p) -> MtTask {
    std::string uri = p.textDocument.uri;
    return counted(uri, close_task(std::move(client), std::move(p)));
  };
  t.did_change = [mt, counted](lsp::Client client, lsp::DidChangeTextDocumentParams p) -> MtTask {
    std::string uri = p.textDocument.uri;
    return counted(
        uri, [mt, client = std::move(client), ev = DocEvent(std::move(p))](ServerState& st) {
          name_state_work("didChange");
          st.docs().apply(st, ev);
          const std::string& uri = std::get<lsp::DidChangeTextDocumentParams>(ev).textDocument.uri;
          if (auto url = url_from_editor(uri, "document")) st.on_did_change(mt, client, *url);
        });
  };
  t.config_updated = [](lsp::Client client, lsp::Json params) -> MtTask {
    return [client = std::move(client), params = std::move(params)](ServerState& st) mutable {
      name_state_work("didChangeConfiguration");
      // The settings sent along, then those the editor answers when asked, which win.
      if (params.is_object())
        if (auto s = params.find("settings"); s != params.end()) st.push_ls_config(*s);
      st.request_ls_config(std::move(client));
    };
  };
  t.watched_files = [](lsp::Client, lsp::DidChangeWatchedFilesParams p) -> MtTask {
    return [p = std::move(p)](ServerState& st) mutable {
      name_state_work("didChangeWatchedFiles");
      if (setup_log()->should_log(log::Level::info))
        setup_log()->info("{}", describe_file_events(p.changes));
      for (auto& e : p.changes)
        if (auto u = url_from_editor(e.uri, "watched file")) st.fs_changed(*u);
    };
  };
  return t;
}

MtTask diagnostics_task(lsp::Client client, std::vector<lsp::Diagnostic> diagnostics,
                        std::optional<DocStamp> doc, std::uint64_t check_gen, Url url) {
  return [client = std::move(client), diagnostics = std::move(diagnostics), doc, check_gen,
          url = std::move(url)](ServerState& st) mutable {
    // Judged once nothing writes the project: a synchronisation that runs may move the
    // generation.
    if (!st.proj_ready_for({.doc = std::nullopt, .sync = false})) {
      st.wait_for_proj(diagnostics_task(std::move(client), std::move(diagnostics), doc, check_gen,
                                        std::move(url)));
      return;
    }
    // Stale: dropped silently (what moved the generation schedules the check again).
    if (check_gen != st.check_gen()) return;
    // A document closed meanwhile never shows them, an open one never shows an older text's,
    // not even while the newer text is still on its way to the store; a list the editor has
    // for this text already is not sent again.
    if (!doc) return;
    lsp::PublishDiagnosticsParams p{editor_uri(url), std::move(diagnostics), doc->version};
    lsp::Json params = lsp::encode(p);
    if (!st.docs().take_publication(url, *doc, params["diagnostics"])) return;
    client.notify("textDocument/publishDiagnostics", std::move(params));
  };
}

}  // namespace qelvish::lang_server
