#pragma once
// The top-level declarations that nothing references, in one file, in the packages of one
// import path, or in the workspace's own modules.
//
// The candidates are the top-level targets of the scope (types, aliases, named struct fields,
// interface methods, package-level variables and constants, functions, methods; entry points and
// embedded fields are never candidates). In file and path scope a candidate is unused when the
// reference count over the packages that can refer to it is 0; in workspace scope when no file of
// the workspace's own packages refers to it (uses from other modules do not count). A method that
// implements a method of a project interface is never reported, whatever its count. A name that
// the skipped function bodies of a searched huge file spell (go/lang/module/skipped_bodies.hpp)
// counts as used, since a use there cannot be ruled out.
//
// The search binds only what can refer to a candidate, the way the reference search does
// (refs.hpp): each declaring path's own packages first, for all its candidates (most uses of a
// declaration lie there), then the exported candidates left in the other packages that can see
// them, each package once for all the candidates it can see; in workspace scope the candidates
// of every package of the workspace's own modules are listed first, in parallel. Methods that
// implement an interface method are left out before anything is searched. The result keeps
// candidate order (the references view sorts what it shows).
//
// Each analysis reports how far it got (steps done of a total: its phases share the total
// equally, and each phase advances with the packages listed or searched) to `progress`, from pool
// threads, and asks `cancelled` between packages; a cancelled analysis fails with
// find::kCancelledMsg.

#include <cstddef>
#include <expected>
#include <functional>
#include <string_view>
#include <vector>

#include "go/lang/ctx/node_ctx.hpp"
#include "go/lang_server/handlers/common.hpp"
#include "go/proj/find/refs.hpp"
#include "go/proj/find/top_level.hpp"

namespace qelvish::go_ls::lenses::overlays {

struct UnusedWatch {
  go_proj::find::CancelCheck cancelled;
  std::function<void(std::size_t done, std::size_t total)> progress;
};
using UnusedResult = std::expected<std::vector<go_lang::NodeCtx>, core::Error>;

UnusedResult find_unused_decls(const GoProjSnapshot& snap, const GoPack& pack,
                               const go_proj::find::TopLevelTargets& targets,
                               const UnusedWatch& watch = {});
UnusedResult find_unused_in_path(const GoProjSnapshot& snap, std::string_view path,
                                 const UnusedWatch& watch = {});
UnusedResult find_unused_in_ws(const GoProjSnapshot& snap, const UnusedWatch& watch = {});

}  // namespace qelvish::go_ls::lenses::overlays
