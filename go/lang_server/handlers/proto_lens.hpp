#pragma once
// The code lenses of a Protocol Buffers document: the one place where the Protocol Buffers
// support plugs its provider into the code-lens request. Until it does, a ".proto" document has
// no lenses (an empty list).

#include "core/lang_server/common.hpp"
#include "core/lsp/types.hpp"
#include "go/lang_server/config/config.hpp"
#include "go/proj/proj.hpp"

namespace qelvish::go_ls::handlers {

lang_server::HandlerResult<lsp::CodeLensResult> provide_proto_code_lens(
    const lsp::Client& client, const lsp::CodeLensParams& params,
    const go_proj::GoProjSnapshot& snap, const lang_server::ProtoSnapshot* proto,
    const GoLsConfig& config);

}  // namespace qelvish::go_ls::handlers
