#pragma once
// Location lists: found nodes as protocol locations, and the list shown in the editor through
// "qelvish/show-locations".
//
// refs_to_locations groups the nodes by package and converts each group on the data-parallel
// pool; every node is converted with the line index of its own file (built once per file of a
// group), so a list that spans files never mixes up their lines. The result keeps the input
// order within a package; groups follow each other in the order their packages first appear.
// Nothing is sorted or de-duplicated.

#include <expected>
#include <vector>

#include "core/lsp/raw.hpp"
#include "core/lsp/service.hpp"
#include "core/lsp/types.hpp"
#include "go/lang/ctx/node_ctx.hpp"
#include "go/lang_server/handlers/common.hpp"
#include "go/lang_server/handlers/locs/places.hpp"
#include "go/proj/find/ref_target.hpp"

namespace qelvish::go_ls::locs {

std::vector<lsp::Location> refs_to_locations(std::vector<go_lang::NodeCtx> refs);
// The same as places labelled with their lines (places.hpp).
std::vector<Place> refs_to_places(std::vector<go_lang::NodeCtx> refs);

// The params of "qelvish/show-locations": {"locations", "position", "uri"}.
lsp::Json show_locations_params(const std::string& uri, const lsp::Position& position,
                                const std::vector<lsp::Location>& locations);

// Shows the references as places under `title` (show_places in places.hpp), the declaration's
// name first when `include_target`: the editor's own list is its location list
// ("qelvish/show-locations"), anchored at the target's declaration (its position in its own
// file; the command's document is where lenses put it). Waits for the editor. A refusal when the
// target has no declaration in the snapshot (nothing is sent); an error when the editor answers
// the list with one.
NavAnswer show_locations(const lsp::Client& client, const go_proj::GoProjSnapshot& snap,
                         const handlers::DocCtx& doc, const go_proj::find::ExtRefTarget& target,
                         bool include_target, std::vector<go_lang::NodeCtx> refs,
                         const std::string& title);

}  // namespace qelvish::go_ls::locs
