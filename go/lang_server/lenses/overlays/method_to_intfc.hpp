#pragma once
// Over every method declaration that implements methods of project interfaces: "impls 2 intfc
// methods", a button ("zorvantic.show.method.intfcs") that lists those interface methods. The
// search is collect_method_intfcs (intfc_methods.hpp) over the file's declarations.

#include "go/lang_server/command_api/command_api.hpp"
#include "go/lang_server/lenses/cmds/refs.hpp"
#include "go/lang_server/lenses/overlays/common.hpp"

namespace qelvish::go_ls::lenses::overlays {

void provide_method_to_intfcs_overlays(const LensCtx& cx, LensSink& sink);

// Shows the interface methods that the target method implements ("Interface Method
// Implementations"), reported as "feature.lens.method-intfcs".
CmdAnswer show_method_intfcs_cmd(const lsp::Client& client, const GoProjSnapshot& snap,
                                 const handlers::DocCtx& doc, const go_config::GoLsConfig& config,
                                 const ExtRefTarget& target);

}  // namespace qelvish::go_ls::lenses::overlays
