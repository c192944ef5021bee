#pragma once
// "zorvantic.nav.to.ext.tgt": from a lens of a Protocol Buffers document to the Go declaration
// generated for it. The command finds the declaration in the snapshot and moves the editor there
// (its range, its name selected), after the telemetry event "feature.nav.ext.proto"; a target
// that no longer resolves does nothing. The command's answer is null either way.

#include "go/lang_server/handlers/cmds/refs.hpp"

namespace qelvish::go_ls::handlers::cmds {

// [target JSON, "Proto"].
lsp::Command mk_nav_to_ext_tgt_cmd(std::string title, const ExtRefTarget& target);

CmdResult nav_to_ext_tgt_cmd(const lsp::Client& client, const ExtRefTarget& target,
                             const GoProjSnapshot& snap);

}  // namespace qelvish::go_ls::handlers::cmds
