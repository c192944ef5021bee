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
// the skipped function bodies of a huge file spell (go/lang/module/skipped_bodies.hpp) counts as
// used: in file and path scope the count leaves such a candidate out, in workspace scope the
// bodies of the packages' own huge files are read as text.
//
// The workspace scope checks every package once in two parallel passes (collect the candidates,
// then find which of them the packages' files use), one type-check context per package. The
// result order carries no meaning (the references view sorts what it shows).

#include <string_view>
#include <vector>

#include "go/lang/ctx/node_ctx.hpp"
#include "go/lang_server/handlers/common.hpp"
#include "go/proj/find/top_level.hpp"

namespace qelvish::go_ls::lenses::overlays {

std::vector<go_lang::NodeCtx> find_unused_decls(const GoProjSnapshot& snap, const GoPack& pack,
                                                const go_proj::find::TopLevelTargets& targets);
std::vector<go_lang::NodeCtx> find_unused_in_path(const GoProjSnapshot& snap,
                                                  std::string_view path);
std::vector<go_lang::NodeCtx> find_unused_in_ws(const GoProjSnapshot& snap);

}  // namespace qelvish::go_ls::lenses::overlays
