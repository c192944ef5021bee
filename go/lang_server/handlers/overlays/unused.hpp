#pragma once
// Three lenses at the top of every Go document that ask which top-level declarations nothing
// references: in the package path, in the file, in the workspace. Each command runs the
// analysis of unused_decls.hpp and shows the result in the references view under the header
// "Top Level Symbols With No References:", then reports "feature.unused.<scope>" {"count"}.

#include <string_view>

#include "go/lang_server/handlers/cmds/refs.hpp"
#include "go/lang_server/handlers/overlays/common.hpp"

namespace qelvish::go_ls::handlers::overlays {

void provide_show_unused_overlays(const LensCtx& cx, LensSink& sink);

cmds::CmdResult show_unused_in_file_cmd(const lsp::Client& client, const GoProjSnapshot& snap,
                                        const DocCtx& doc);
cmds::CmdResult show_unused_in_path_cmd(const lsp::Client& client, const GoProjSnapshot& snap,
                                        std::string_view path);
cmds::CmdResult show_unused_in_ws_cmd(const lsp::Client& client, const GoProjSnapshot& snap);

}  // namespace qelvish::go_ls::handlers::overlays
