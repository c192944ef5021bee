/*
 * Offers the three analyses as lenses and runs them as commands. Each command wraps its own search
 * in a callback and hands it to run_analysis, which supplies the cancel check and the progress
 * report. A finished search goes on to show_unused_view, which builds the view, shows it and then
 * sends the telemetry event. The commands thus differ only in the search and in the scope word
 * used for the progress title and the event.
 */
#include "go/lang_server/lenses/overlays/unused.hpp"

#include "core/lang_server/editor_uris.hpp"
#include "core/lsp/progress.hpp"
#include "go/lang_server/command_api/command_api.hpp"
#include "go/lang_server/handlers/locs/places.hpp"
#include "go/lang_server/lenses/overlays/unused_decls.hpp"
#include "go/lang_server/lenses/refs_view/refs_view.hpp"

namespace qelvish::go_ls::lenses::overlays {

namespace {

constexpr std::string_view kTooltip =
    "There still might be references via reflection (e.g. in templates), or external "
    "modules.Also, references to embedded fields and interface implementations aren't counted, "
    "so they are excluded from this view";

// An error from building or showing the view returns early, so the event is sent only for a view
// that was shown. An empty list is no error: it is shown and reported with count 0.
CmdAnswer show_unused_view(const lsp::Client& client, const GoProjSnapshot& snap,
                           const std::vector<go_lang::NodeCtx>& list, std::string_view scope) {
  const refs_view::RefsViewHeaderSpec header{
      "Top Level Symbols With No References:", std::string("see the tooltip"),
      std::string(kTooltip), std::nullopt};
  auto view = refs_view::build_refs_view(snap, header, list);
  if (!view) return std::unexpected(std::move(view.error()));
  CmdAnswer shown = locs::show_refs_view_or_places(client, header.title, ref_data::to_json(*view));
  if (!shown) return shown;
  lsp::send_telemetry_event(
      client, {"feature.unused." + std::string(scope), lsp::Json{{"count", list.size()}}});
  return shown;
}

// Runs an analysis with its work shown in the editor ($/progress, when declared) and
// cancellable there, then shows what it found.
CmdAnswer run_analysis(const lsp::Client& client, const GoProjSnapshot& snap,
                       std::string_view scope,
                       const std::function<UnusedResult(const UnusedWatch&)>& analyze) {
  lsp::WorkDone work(client, "Analyzing unused declarations (" + std::string(scope) + ")");
  // Both callbacks refer to `work`, so the watch must not be used after this function returns.
  const UnusedWatch watch{[&] { return work.cancelled(); },
                          [&](std::size_t done, std::size_t total) { work.report(done, total); }};
  UnusedResult found = analyze(watch);
  // This tests for a failed analysis, not for an empty result. Any failure is answered as a
  // cancellation, whatever error the search returned.
  if (!found) {
    work.end("Cancelled");
    return std::unexpected(
        lsp::LspError("unused: the analysis was cancelled", lsp::ErrorKind::Cancelled));
  }
  // The progress is closed before the view is built, so it covers the search alone.
  work.end();
  return show_unused_view(client, snap, *found, scope);
}

}  // namespace

void provide_show_unused_overlays(const LensCtx& cx, LensSink& sink) {
  log::Span span(handlers::handlers_log(), "provide_show_unused_overlays");
  // These lenses belong to the document and not to a declaration, so they are pushed straight into
  // the sink with an empty range at its very start.
  const lsp::Range at{{0, 0}, {0, 0}};
  auto add = [&](std::string title, std::string cmd, std::optional<std::vector<lsp::Json>> args) {
    sink.lenses.push_back(
        lsp::CodeLens{at, lsp::Command{std::move(title), std::move(cmd), std::move(args)}, {}});
  };
  add("analyze unused (path)", kAnalyzeUnusedInPath,
      std::vector<lsp::Json>{lsp::Json(cx.doc.pack.pid().path)});
  add("analyze unused (file)", kAnalyzeUnusedInFile,
      std::vector<lsp::Json>{lsp::Json(lang_server::editor_uri(cx.doc.url))});
  // The workspace command needs no argument, while the other two name their import path or their
  // file.
  add("analyze unused (workspace)", kAnalyzeUnusedInWs, std::nullopt);
}

CmdAnswer show_unused_in_file_cmd(const lsp::Client& client, const GoProjSnapshot& snap,
                                  const handlers::DocCtx& doc) {
  log::Span span(handlers::handlers_log(), "show_unused_in_file_cmd");
  // Capturing by reference works because run_analysis calls the callback before it returns. The
  // file's targets are collected inside the callback, after the progress has started.
  return run_analysis(client, snap, "file", [&](const UnusedWatch& watch) {
    return find_unused_decls(
        snap, doc.pack, go_proj::find::get_file_top_level_targets(snap, doc.pack, doc.file), watch);
  });
}

CmdAnswer show_unused_in_path_cmd(const lsp::Client& client, const GoProjSnapshot& snap,
                                  std::string_view path) {
  log::Span span(handlers::handlers_log(), "show_unused_in_path_cmd");
  return run_analysis(client, snap, "path", [&](const UnusedWatch& watch) {
    return find_unused_in_path(snap, path, watch);
  });
}

CmdAnswer show_unused_in_ws_cmd(const lsp::Client& client, const GoProjSnapshot& snap) {
  log::Span span(handlers::handlers_log(), "show_unused_in_ws_cmd");
  return run_analysis(client, snap, "workspace",
                      [&](const UnusedWatch& watch) { return find_unused_in_ws(snap, watch); });
}

}  // namespace qelvish::go_ls::lenses::overlays
