/*
 * Answers each code-lens request for a Protocol Buffers document with a successful, empty list;
 * the unnamed parameters are not read.
 */
#include "go/lang_server/handlers/proto_lens.hpp"

namespace qelvish::go_ls::handlers {

lang_server::HandlerResult<lsp::CodeLensResult> provide_proto_code_lens(
    const lsp::Client&, const lsp::CodeLensParams&, const go_proj::GoProjSnapshot&,
    const lang_server::ProtoSnapshot*, const GoLsConfig&) {
  return lsp::CodeLensResult(std::vector<lsp::CodeLens>{});
}

}  // namespace qelvish::go_ls::handlers
