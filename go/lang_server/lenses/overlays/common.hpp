#pragma once
// What every Go lens provider receives: the document's context, a way to know it should stop,
// and the sink that collects the document's lenses.
//
// A provider appends lenses (never removes or reorders what is there) and reports no errors: what
// it cannot handle yields fewer lenses. It asks `stop()` between units of work (declarations,
// interfaces, reference counts) and returns early once it answers true: the request was
// cancelled or the provider ran past its time budget. Providers run one after the other on the
// request's worker; they may fan out on the data-parallel pool but append only from the worker.

#include <functional>
#include <string>
#include <vector>

#include "core/lsp/raw.hpp"
#include "core/lsp/types.hpp"
#include "core/pos_conv/line_index.hpp"
#include "go/config/config.hpp"
#include "go/lang_server/handlers/common.hpp"
#include "go/proj/find/ref_target.hpp"

namespace qelvish::go_ls::lenses::overlays {

using go_proj::find::ExtRefTarget;

struct LensCtx {
  const lsp::Client& client;
  const GoProjSnapshot& snap;
  const handlers::DocCtx& doc;
  const go_config::GoLsConfig& config;
  // True once the provider should give up.
  std::function<bool()> stop;

  bool should_stop() const { return stop && stop(); }
};

struct LensSink {
  std::vector<lsp::CodeLens>& lenses;
  const pos_conv::LineIndex& lines;

  // The protocol range of a node of the document.
  lsp::Range range_of(const core::RawNode& n) const {
    return handlers::offsets_to_range(lines, n.offset(), n.offset() + n.len());
  }
  void add(const core::RawNode& over, lsp::Command cmd) {
    lenses.push_back(lsp::CodeLens{range_of(over), std::move(cmd), std::nullopt});
  }
};

// "zorvantic.<id>" with [document URL, target JSON].
lsp::Command mk_target_cmd(std::string title, std::string command, const url::Url& url,
                           const ExtRefTarget& target);

// The text of a node's first identifier child, empty when it has none.
std::string id_text(const core::RawNode& n);

// The type definitions of a file's top-level type declarations whose type is not an interface
// (a definition without a type passes), in source order; aliases never.
std::vector<core::RawNode> non_intfc_ty_defs(const core::RawNode& root);

}  // namespace qelvish::go_ls::lenses::overlays
