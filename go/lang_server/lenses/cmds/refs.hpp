#pragma once
// "zorvantic.show.refs": the references of a declaration, from a reference-count lens.
//
// The command finds the references with the project-wide search and presents them by the
// common rule of the references view (refs_view.hpp): the declaration itself when there are
// none, the one reference when there is one, else the view or the location list of the
// references, as many places as the lens counts (the declaration is not one of them; the
// location list is anchored at it). It reports "feature.lens.refs" (".proto" appended for lenses of
// Protocol Buffers documents) with the counts and times of the search.

#include <expected>
#include <string>

#include "core/lsp/raw.hpp"
#include "core/lsp/service.hpp"
#include "core/lsp/types.hpp"
#include "go/config/config.hpp"
#include "go/lang_server/command_api/command_api.hpp"
#include "go/lang_server/handlers/common.hpp"
#include "go/proj/find/ref_target.hpp"

namespace qelvish::go_ls::lenses::cmds {

using go_proj::find::ExtRefTarget;

// A command about a target of a lens in the document `url`: [URL, target JSON, "Go" or "Proto"].
lsp::Command mk_lang_cmd(std::string title, std::string command, const url::Url& url,
                         const ExtRefTarget& target, bool is_go);

// "zorvantic.show.refs" of a lens in the document `url`.
lsp::Command mk_show_refs_cmd(std::string title, const url::Url& url, const ExtRefTarget& target,
                              bool is_go);

CmdAnswer show_refs_for_cmd(const lsp::Client& client, const GoProjSnapshot& snap,
                            const handlers::DocCtx& doc, const go_config::GoLsConfig& config,
                            bool is_go, const ExtRefTarget& target);

}  // namespace qelvish::go_ls::lenses::cmds
