#pragma once
// "zorvantic.nav.to.ext.tgt": from a lens of a Protocol Buffers document to the Go declaration
// generated for it. The command finds the declaration in the snapshot and moves the editor there
// (its range, its name selected) by the route the editor declared (handlers/locs/places.hpp),
// after the telemetry event "feature.nav.ext.proto"; a target that no longer resolves goes
// nowhere, which a message says. The answer is null, or the place as [Location] for an editor
// that can be sent nowhere.

#include "go/lang_server/command_api/command_api.hpp"
#include "go/lang_server/lenses/cmds/refs.hpp"

namespace qelvish::go_ls::lenses::cmds {

// [target JSON, "Proto"].
lsp::Command mk_nav_to_ext_tgt_cmd(std::string title, const ExtRefTarget& target);

CmdAnswer nav_to_ext_tgt_cmd(const lsp::Client& client, const ExtRefTarget& target,
                             const GoProjSnapshot& snap);

}  // namespace qelvish::go_ls::lenses::cmds
