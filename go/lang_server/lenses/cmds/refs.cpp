/*
 * Turns a reference-count lens into a search and shows what it finds. The builders pack URL,
 * target and language into the command; show_refs_for_cmd converts the target to its search form,
 * searches the project, takes the declaration out of the hits and hands the rest to the references
 * view. Telemetry goes out last, so a failed search or presentation sends none.
 */
#include "go/lang_server/lenses/cmds/refs.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "core/lang_server/editor_uris.hpp"
#include "go/lang_server/command_api/command_api.hpp"
#include "go/lang_server/handlers/refs/refs.hpp"
#include "go/lang_server/lenses/refs_view/refs_view.hpp"
#include "go/proj/find/ext_ref_target_json.hpp"
#include "go/proj/find/refs.hpp"
#include "go/proj/find/target_finder.hpp"

namespace qelvish::go_ls::lenses::cmds {

namespace find = go_proj::find;

lsp::Command mk_lang_cmd(std::string title, std::string command, const url::Url& url,
                         const ExtRefTarget& target, bool is_go) {
  return lsp::Command{std::move(title), std::move(command),
                      std::vector<lsp::Json>{lsp::Json(lang_server::editor_uri(url)),
                                             find::ext_ref_target_to_json(target),
                                             lsp::Json(is_go ? "Go" : "Proto")}};
}

lsp::Command mk_show_refs_cmd(std::string title, const url::Url& url, const ExtRefTarget& target,
                              bool is_go) {
  return mk_lang_cmd(std::move(title), kShowRefs, url, target, is_go);
}

CmdAnswer show_refs_for_cmd(const lsp::Client& client, const GoProjSnapshot& snap,
                            const handlers::DocCtx& doc, const go_config::GoLsConfig& config,
                            bool is_go, const ExtRefTarget& target) {
  log::Span span(handlers::handlers_log(), "show_refs_for_cmd");
  // Both times count from here: search_ms up to the end of the filtering, ms up to the end of the
  // presentation. The view gets the same start through its options.
  const auto start = std::chrono::steady_clock::now();
  const find::RefTarget t = find::to_ref_target(target, snap);
  auto found = find::find_refs(snap, doc.pack, find::view(t));
  if (!found) return std::unexpected(handlers::search_failed_error(found.error()));
  // The declaration's own name is the target, not a reference to it.
  if (std::optional<find::FoundTarget> f = find::find_ext_ref_target(snap, target)) {
    const core::RawNode decl = refs::decl_site_node(*f);
    // File and offset must both match, since the same offset occurs in many files. The URLs are
    // compared by value through their pointers; a hit without a URL is kept. When the declaration
    // is not found, the hits stay as they are.
    std::erase_if(*found, [&](const go_lang::NodeCtx& s) {
      const core::UrlRef &a = s.node.url(), &b = decl.url();
      return s.node.offset() == decl.offset() && a && b && *a == *b;
    });
  }
  refs_view::RefsTelemetryData tel;
  tel.search_ms = handlers::elapsed_ms(start);
  // Read after the erase and before the list is moved into the view: four hits, one of them the
  // declaration, give 3.
  tel.count = found->size();
  tel.target_kind = std::string(refs_view::target_kind_name(target.kind));
  // The list holds the references only, as many as the lens counts.
  const refs_view::ShowRefsOptions opts{"", start, config.use_refs_view, false};
  auto shown = refs_view::present(client, snap, doc, refs_view::found_refs(std::move(*found)),
                                  std::string("References to"), target, opts);
  if (!shown) return std::unexpected(std::move(shown.error()));
  tel.role = refs_view::doc_role(snap, doc);
  tel.ms = handlers::elapsed_ms(start);
  lsp::send_telemetry_event(client, {std::string("feature.lens.refs") + (is_go ? "" : ".proto"),
                                     refs_view::to_json(tel)});
  return shown;
}

}  // namespace qelvish::go_ls::lenses::cmds
