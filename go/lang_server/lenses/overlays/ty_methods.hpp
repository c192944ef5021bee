#pragma once
// Over every top-level type definition that is not an interface and has methods: "3 methods"
// (the count from the package stub, every file of the package), a button
// ("zorvantic.show.ty.methods") that lists them ("Methods for type", reported as
// "feature.lens.methods").

#include <vector>

#include "go/lang_server/command_api/command_api.hpp"
#include "go/lang_server/lenses/cmds/refs.hpp"
#include "go/lang_server/lenses/overlays/common.hpp"

namespace qelvish::go_ls::lenses::overlays {

// The methods the package's stub records for the type, in the stub's order.
std::vector<ExtRefTarget> ty_method_targets(const GoProjSnapshot& snap,
                                            const go_lang::GoPackId& pid, std::string_view ty);

void provide_ty_methods_overlays(const LensCtx& cx, LensSink& sink);

CmdAnswer show_ty_methods_cmd(const lsp::Client& client, const GoProjSnapshot& snap,
                              const handlers::DocCtx& doc, const go_config::GoLsConfig& config,
                              const ExtRefTarget& target);

}  // namespace qelvish::go_ls::lenses::overlays
