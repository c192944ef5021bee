#pragma once
// Over the package clause: how often the project imports the document's package ("5 imports",
// from the import index alone), a button ("zorvantic.show.pack.imports") that shows the
// importing specs in the references view (always the view), reported as
// "feature.lens.pack.imports" {"count", "packRole"}. External test packages get no lens.

#include "go/lang_server/handlers/cmds/refs.hpp"
#include "go/lang_server/handlers/overlays/common.hpp"

namespace qelvish::go_ls::handlers::overlays {

void provide_pack_imps_overlays(const LensCtx& cx, LensSink& sink);

cmds::CmdResult show_pack_imports_cmd(const lsp::Client& client, const GoProjSnapshot& snap,
                                      const go_lang::GoPackId& pid);

}  // namespace qelvish::go_ls::handlers::overlays
