#pragma once
// Over every top-level type definition that is not an interface and implements interfaces of
// the project: "impls 2 interfaces", a button ("zorvantic.show.ty.intfcs") that lists them
// ("Interfaces implemented by", reported as "feature.lens.intfcs").

#include "go/lang_server/command_api/command_api.hpp"
#include "go/lang_server/lenses/cmds/refs.hpp"
#include "go/lang_server/lenses/overlays/common.hpp"

namespace qelvish::go_ls::lenses::overlays {

void provide_ty_intfcs_overlays(const LensCtx& cx, LensSink& sink);

CmdAnswer show_ty_intfcs_cmd(const lsp::Client& client, const GoProjSnapshot& snap,
                             const handlers::DocCtx& doc, const go_config::GoLsConfig& config,
                             const ExtRefTarget& target);

}  // namespace qelvish::go_ls::lenses::overlays
