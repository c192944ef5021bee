/*
 * Answers code-lens requests by running a table of providers, in order, over one document.
 * provide_code_lens picks the branch by the path's ending, provide_go_code_lens turns away
 * documents that do not fit their package, and run_lens_steps takes the enabled steps through
 * run_overlay_timed, which watches cancellation, time and exceptions. The steps share one list of
 * lenses, and run_lens_steps cuts it back after a step that failed or ran over.
 */
#include "go/lang_server/lenses/code_lens.hpp"

#include <atomic>

#include <nlohmann/json.hpp>

#include "core/core/base/fatal.hpp"
#include "core/lang_server/editor_uris.hpp"
#include "go/lang_server/chooser/editor_change.hpp"
#include "go/lang_server/lenses/overlays/change_sign.hpp"
#include "go/lang_server/lenses/overlays/impl_intfc.hpp"
#include "go/lang_server/lenses/overlays/intfc_impls.hpp"
#include "go/lang_server/lenses/overlays/method_to_intfc.hpp"
#include "go/lang_server/lenses/overlays/move_decls.hpp"
#include "go/lang_server/lenses/overlays/pack_imports.hpp"
#include "go/lang_server/lenses/overlays/refs.hpp"
#include "go/lang_server/lenses/overlays/run.hpp"
#include "go/lang_server/lenses/overlays/ty_intfcs.hpp"
#include "go/lang_server/lenses/overlays/ty_methods.hpp"
#include "go/lang_server/lenses/overlays/unused.hpp"
#include "go/query/syntax_only.hpp"

namespace qelvish::go_ls::lenses {

namespace ov = overlays;
using Clock = std::chrono::steady_clock;

namespace {

// Whole milliseconds from a to b, rounded down: 1999.9 ms gives 1999. If b is not after a, which a
// clock put in by a test can bring about, the result is 0 and not a negative count turned into a
// huge unsigned one.
std::uint64_t whole_ms(Clock::time_point a, Clock::time_point b) {
  if (b <= a) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count());
}

}  // namespace

// The budget is cooperative. The provider is called directly and is not interrupted, so it ends
// early only by asking `stop` and returning; one that never asks holds the request until it is
// done, and is judged afterwards by its end time.
std::expected<WatchOutcome, lsp::LspError> run_overlay_timed(
    const lsp::Client& client, std::string_view label, const OverlayWatch& watch,
    const std::function<void(const std::function<bool()>& stop)>& provider) {
  if (client.is_cancelled()) return std::unexpected(handlers::cancelled_lsp_error());
  const Clock::time_point start = watch.now();
  // Set anew for each call, so the budget belongs to one provider and not to the request: a step
  // that uses up its 3000 ms leaves the next one its full 3000 ms.
  const Clock::time_point deadline = start + watch.budget;
  // Goes from false to true once and stays there, so later checks need not read the clock. The
  // relaxed load is enough because the flag announces no other data.
  std::atomic<bool> past = false;
  // Asked from the provider's thread and from the pool threads it fans out to.
  const std::function<bool()> stop = [&] {
    // Cancellation stops the provider without setting `past`: it is not a cut-off, and the check
    // after the run turns it into an error.
    if (client.is_cancelled()) return true;
    if (past.load(std::memory_order_relaxed)) return true;
    if (watch.now() <= deadline) return false;
    past = true;
    return true;
  };
  WatchOutcome out;
  std::string failure;
  {
    // The scope surrounds the provider call alone and has ended before the failure is logged and
    // reported below.
    core::ContainScope contained;
    try {
      provider(stop);
    } catch (const std::exception& e) {
      out.failed = true;
      failure = e.what();
    } catch (...) {
      out.failed = true;
      failure = "unknown exception";
    }
  }
  const Clock::time_point end = watch.now();
  if (out.failed) {
    handlers::handlers_log()->error("lens provider {} failed: {}", label, failure);
    lsp::send_telemetry_event(client, {"error.overlay." + std::string(label), std::nullopt});
  }
  const std::uint64_t ms = whole_ms(start, end);
  const auto slow_ms = static_cast<std::uint64_t>(watch.slow.count());
  // The comparison is strict and on whole milliseconds: with a threshold of 1000, a run of 1000.9
  // ms counts as 1000 and is not reported, one of 1001 ms is. Failed and cancelled runs are
  // reported too, since this comes before the last cancellation check.
  if (ms > slow_ms)
    lsp::send_telemetry_event(
        client, {"log.slow.overlay",
                 lsp::Json{{"cancelled", client.is_cancelled()}, {"ms", ms}, {"overlay", label}}});
  // Late either way: a stop check saw the deadline pass, or the provider ended after it without
  // having asked. A provider that failed is not also marked as cut off.
  if (!out.failed && (past.load() || end > deadline)) {
    out.cut_off = true;
    handlers::handlers_log()->warn("lens provider {} cut off after {} ms", label, ms);
  }
  // Cancellation during the run outweighs its outcome: even a provider that finished in time
  // yields the error here.
  if (client.is_cancelled()) return std::unexpected(handlers::cancelled_lsp_error());
  return out;
}

const std::vector<LensStep>& go_lens_steps() {
  // Built on the first call and shared by later requests; the language makes that initialisation
  // thread-safe. The lambdas capture nothing, so whatever belongs to a request must come in
  // through their arguments. The order of the entries is the order in which the providers run.
  static const std::vector<LensStep> steps = {
      {"run_debug", [](const go_config::GoLsConfig& c) { return c.code_lens_run_debug; },
       [](const ov::LensCtx& cx, ov::LensSink& s) {
         ov::provide_run_debug_main_overlays(cx, cx.config.full_lsp, s);
       }},
      {"run_test", [](const go_config::GoLsConfig&) { return true; },
       [](const ov::LensCtx& cx, ov::LensSink& s) {
         // This step is on in every configuration and passes full_lsp on to its provider, whereas
         // the table-test step below is skipped entirely when full_lsp is set.
         ov::provide_test_overlays(cx, cx.config.full_lsp, s);
       }},
      {"debug_table_test",
       [](const go_config::GoLsConfig& c) { return c.code_lens_debug_table_test && !c.full_lsp; },
       [](const ov::LensCtx& cx, ov::LensSink& s) {
         ov::provide_debug_table_test_overlays(cx, s);
       }},
      {"refs", [](const go_config::GoLsConfig& c) { return c.code_lens_refs && !c.inlay_refs; },
       [](const ov::LensCtx& cx, ov::LensSink& s) {
         ov::provide_refs_overlays(cx, cx.config.overlays_refs_fields, s);
       }},
      {"intfc_impls", [](const go_config::GoLsConfig& c) { return c.code_lens_impls; },
       [](const ov::LensCtx& cx, ov::LensSink& s) { ov::provide_intfc_impls_overlays(cx, s); }},
      {"method_intfcs", [](const go_config::GoLsConfig& c) { return c.code_lens_impls; },
       [](const ov::LensCtx& cx, ov::LensSink& s) {
         ov::provide_method_to_intfcs_overlays(cx, s);
       }},
      {"ty_intfcs", [](const go_config::GoLsConfig& c) { return c.code_lens_impls; },
       [](const ov::LensCtx& cx, ov::LensSink& s) { ov::provide_ty_intfcs_overlays(cx, s); }},
      {"ty_methods", [](const go_config::GoLsConfig& c) { return c.code_lens_methods; },
       [](const ov::LensCtx& cx, ov::LensSink& s) { ov::provide_ty_methods_overlays(cx, s); }},
      {"pack_imports", [](const go_config::GoLsConfig& c) { return c.code_lens_pack_imports; },
       [](const ov::LensCtx& cx, ov::LensSink& s) { ov::provide_pack_imps_overlays(cx, s); }},
      {"unused", [](const go_config::GoLsConfig& c) { return c.code_lens_show_unused; },
       [](const ov::LensCtx& cx, ov::LensSink& s) { ov::provide_show_unused_overlays(cx, s); }},
      {"impl_intfc", [](const go_config::GoLsConfig& c) { return c.code_lens_impl_intfc; },
       [](const ov::LensCtx& cx, ov::LensSink& s) { ov::provide_impl_intfc_overlays(cx, s); }},
      {"move_decl", [](const go_config::GoLsConfig& c) { return c.code_lens_move_decl; },
       [](const ov::LensCtx& cx, ov::LensSink& s) { ov::provide_move_decl_overlays(cx, s); }},
      {"change_sign", [](const go_config::GoLsConfig& c) { return c.code_lens_change_sign; },
       [](const ov::LensCtx& cx, ov::LensSink& s) { ov::provide_change_sign_overlays(cx, s); }},
  };
  return steps;
}

lang_server::HandlerResult<lsp::CodeLensResult> run_lens_steps(const lsp::Client& client,
                                                               const GoProjSnapshot& snap,
                                                               const handlers::DocCtx& doc,
                                                               const go_config::GoLsConfig& config,
                                                               const std::vector<LensStep>& steps,
                                                               const OverlayWatch& watch) {
  // The editor asks for the hints of the same text around each lens request: the line index
  // comes from the cache they share.
  const std::shared_ptr<const pos_conv::LineIndex> lines =
      pos_conv::cached_line_index(doc.file.text());
  std::vector<lsp::CodeLens> lenses;
  ov::LensSink sink{lenses, *lines};
  for (const LensStep& step : steps) {
    if (!step.enabled(config)) continue;
    // The length before the step marks where its lenses begin. This relies on providers adding at
    // the end: with 5 lenses before and 8 after a failed step, the resize below brings back the
    // first 5.
    const std::size_t before = lenses.size();
    auto r = run_overlay_timed(client, step.label, watch, [&](const std::function<bool()>& stop) {
      ov::LensCtx cx{client, snap, doc, config, stop};
      step.run(cx, sink);
    });
    // Cancellation gives up the whole answer, including the lenses of earlier steps, while a
    // failed or late step loses just its own.
    if (!r) return std::unexpected(std::move(r.error()));
    if (r->failed || r->cut_off) lenses.resize(before);
  }
  // A lens whose command cannot run for this editor (a dialogue whose edit it could not take or
  // whose lists it refused) is left out: it would only answer a refusal.
  const auto caps = client.editor_caps();
  // A lens without a command is kept, as there is no command to test.
  std::erase_if(lenses, [&](const lsp::CodeLens& l) {
    return l.command && !runs_for_editor(l.command->command, *caps);
  });
  return lsp::CodeLensResult(std::move(lenses));
}

lang_server::HandlerResult<lsp::CodeLensResult> provide_go_code_lens(
    const lsp::Client& client, const lsp::CodeLensParams& params, const GoProjSnapshot& snap,
    const lang_server::DocsSnapshot& docs, const go_config::GoLsConfig& config,
    const OverlayWatch& watch) {
  const std::string& uri = params.textDocument.uri;
  std::optional<handlers::DocCtx> doc = handlers::get_doc_ctx(snap, docs, uri);
  if (!doc) {
    handlers::handlers_log()->warn("Can't find file context for {}", uri);
    return lsp::CodeLensResult{};
  }
  if (go_query::syntax_only(doc->file)) return lsp::CodeLensResult{};
  // The package clause has to agree with the package the project puts the file in: a file that
  // says `package a` but is held under package b gets null and a log line, and no provider runs.
  if (doc->pack.pid().path == "builtin" || doc->pack.name() != doc->file.pack_name()) {
    handlers::handlers_log()->warn("No overlay file. No code lenses will be displayed {}", uri);
    return lsp::CodeLensResult{};
  }
  return run_lens_steps(client, snap, *doc, config, go_lens_steps(), watch);
}

lang_server::HandlerResult<lsp::CodeLensResult> provide_code_lens(
    const lsp::Client& client, const lsp::CodeLensParams& params, const GoProjSnapshot& snap,
    const lang_server::DocsSnapshot& docs, const go_config::GoLsConfig& config,
    const ProtoLensFn& proto_lens) {
  log::Span span(handlers::handlers_log(), "provide_code_lens");
  // A URI that cannot be read as a URL is answered with null, not with an error.
  auto url = lang_server::url_from_editor(params.textDocument.uri, "document");
  if (!url) return lsp::CodeLensResult{};
  const std::string_view path = url->path();
  // No watch is passed on, so requests that come this way run with the defaults, 1000 ms for slow
  // and 3000 ms for the budget. The endings are compared with case, so "x.GO" is not taken for Go.
  if (path.ends_with(".go")) return provide_go_code_lens(client, params, snap, docs, config);
  if (path.ends_with(".proto"))
    return proto_lens ? proto_lens(*url) : lsp::CodeLensResult(std::vector<lsp::CodeLens>{});
  return lsp::CodeLensResult{};
}

}  // namespace qelvish::go_ls::lenses
