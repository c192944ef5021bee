#pragma once
// Over every top-level type definition that is not an interface and implements interfaces of
// the project: "impls 2 interfaces", a button ("zorvantic.show.ty.intfcs") that lists them
// ("Interfaces implemented by", reported as "feature.lens.intfcs").

#include "go/lang_server/handlers/cmds/refs.hpp"
#include "go/lang_server/handlers/overlays/common.hpp"

namespace qelvish::go_ls::handlers::overlays {

void provide_ty_intfcs_overlays(const LensCtx& cx, LensSink& sink);

cmds::CmdResult show_ty_intfcs_cmd(const lsp::Client& client, const GoProjSnapshot& snap,
                                   const DocCtx& doc, const GoLsConfig& config,
                                   const ExtRefTarget& target);

}  // namespace qelvish::go_ls::handlers::overlays
