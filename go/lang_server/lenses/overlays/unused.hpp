#pragma once
// Three lenses at the top of every Go document that ask which top-level declarations nothing
// references: in the package path, in the file, in the workspace. Each command runs the
// analysis of unused_decls.hpp and shows the result in the references view under the header
// "Top Level Symbols With No References:", then reports "feature.unused.<scope>" {"count"}.
// An editor that declared window.workDoneProgress sees the analysis advance ($/progress) and may
// cancel it there; a cancelled analysis (there or with $/cancelRequest) answers -32800 "unused:
// the analysis was cancelled" and shows nothing.

#include <string_view>

#include "go/lang_server/command_api/command_api.hpp"
#include "go/lang_server/lenses/cmds/refs.hpp"
#include "go/lang_server/lenses/overlays/common.hpp"

namespace qelvish::go_ls::lenses::overlays {

void provide_show_unused_overlays(const LensCtx& cx, LensSink& sink);

CmdAnswer show_unused_in_file_cmd(const lsp::Client& client, const GoProjSnapshot& snap,
                                  const handlers::DocCtx& doc);
CmdAnswer show_unused_in_path_cmd(const lsp::Client& client, const GoProjSnapshot& snap,
                                  std::string_view path);
CmdAnswer show_unused_in_ws_cmd(const lsp::Client& client, const GoProjSnapshot& snap);

}  // namespace qelvish::go_ls::lenses::overlays
