#pragma once
// Over the package clause: how often the project imports the document's package ("5 imports",
// from the import index alone), a button ("zorvantic.show.pack.imports") that shows the
// importing specs in the references view (always the view), reported as
// "feature.lens.pack.imports" {"count", "packRole"}. External test packages get no lens.

#include "go/lang_server/command_api/command_api.hpp"
#include "go/lang_server/lenses/cmds/refs.hpp"
#include "go/lang_server/lenses/overlays/common.hpp"

namespace qelvish::go_ls::lenses::overlays {

void provide_pack_imps_overlays(const LensCtx& cx, LensSink& sink);

CmdAnswer show_pack_imports_cmd(const lsp::Client& client, const GoProjSnapshot& snap,
                                const go_lang::GoPackId& pid);

}  // namespace qelvish::go_ls::lenses::overlays
