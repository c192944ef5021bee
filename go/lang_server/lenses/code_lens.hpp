#pragma once
// `textDocument/codeLens`: the lens providers of a document, each run under a watch.
//
// A ".go" document gets the Go providers in a fixed order, each switched on by its setting:
// run/debug main, tests, table tests, reference counts (unless they are inlay hints), interface
// implementations, interface methods of methods, interfaces of types, methods of types, package
// imports, unused declarations, implement interface, moving declarations, change signature. A
// lens whose command cannot run for the editor (a chooser dialogue for an editor that can show
// no chooser) is left out. A ".proto" document goes to the Protocol Buffers provider; anything
// else gets null.
//
// The watch around each provider: a cancelled request answers -32800 "cancelled" before or after
// any provider. A provider that fails (a broken invariant inside it) is contained: its lenses are
// left out, the failure is logged and sent as "error.overlay.<label>", and it counts as no fatal
// error of the process. A provider that runs past its time budget is cut off (it is told to stop
// and its lenses are left out) while the others still answer. One that takes longer than the
// slow threshold is reported as "log.slow.overlay" {"cancelled", "ms", "overlay"}.

#include <chrono>
#include <functional>
#include <string_view>
#include <vector>

#include "core/lang_server/common.hpp"
#include "core/lsp/types.hpp"
#include "go/lang_server/lenses/overlays/common.hpp"

namespace qelvish::go_ls::lenses {

struct OverlayWatch {
  // Longer than this is reported as slow.
  std::chrono::milliseconds slow{1000};
  // Longer than this is cut off.
  std::chrono::milliseconds budget{3000};
  // The monotonic clock (tests put their own).
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
};

// How one watched provider ended.
struct WatchOutcome {
  bool failed = false;
  bool cut_off = false;
};

// Runs `provider` (given its stop check) under the watch; the cancellation error when the request
// is cancelled before or after it. The caller drops what a failed or cut-off provider produced.
std::expected<WatchOutcome, lsp::LspError> run_overlay_timed(
    const lsp::Client& client, std::string_view label, const OverlayWatch& watch,
    const std::function<void(const std::function<bool()>& stop)>& provider);

// One provider of the Go branch.
struct LensStep {
  std::string_view label;
  std::function<bool(const go_config::GoLsConfig&)> enabled;
  std::function<void(const overlays::LensCtx&, overlays::LensSink&)> run;
};
// The Go providers in their order.
const std::vector<LensStep>& go_lens_steps();

// The Go branch over a known document: every enabled step under the watch.
lang_server::HandlerResult<lsp::CodeLensResult> run_lens_steps(const lsp::Client& client,
                                                               const GoProjSnapshot& snap,
                                                               const handlers::DocCtx& doc,
                                                               const go_config::GoLsConfig& config,
                                                               const std::vector<LensStep>& steps,
                                                               const OverlayWatch& watch = {});

lang_server::HandlerResult<lsp::CodeLensResult> provide_go_code_lens(
    const lsp::Client& client, const lsp::CodeLensParams& params, const GoProjSnapshot& snap,
    const lang_server::DocsSnapshot& docs, const go_config::GoLsConfig& config,
    const OverlayWatch& watch = {});

// The lenses of a `.proto` document, from the Protocol Buffers support.
using ProtoLensFn =
    std::function<lang_server::HandlerResult<lsp::CodeLensResult>(const url::Url& doc)>;

// The request: ".go" documents to the Go branch, ".proto" documents to `proto_lens` (an empty
// list without one), anything else null.
lang_server::HandlerResult<lsp::CodeLensResult> provide_code_lens(
    const lsp::Client& client, const lsp::CodeLensParams& params, const GoProjSnapshot& snap,
    const lang_server::DocsSnapshot& docs, const go_config::GoLsConfig& config,
    const ProtoLensFn& proto_lens = nullptr);

}  // namespace qelvish::go_ls::lenses
