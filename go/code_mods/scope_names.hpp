#pragma once
// The definitions visible at a place, for code that will be inserted there: its names must not
// collide with them, and the import names chosen for it must not be hidden by them. Every
// visible name stands once, with the definition it denotes at the place (an inner binding hides
// an outer one; an import is a Var with a Pack target). Each call resolves the package afresh.

#include <span>
#include <vector>

#include "go/code_mods/import_defs.hpp"
#include "go/lang/ctx/node_ctx.hpp"

namespace qelvish::go_code_mods {

// The definitions visible at file level: the file's imports and the package-level names.
std::vector<Def> collect_scope_names(const go_ty::StubProvider& stubs, const go_lang::GoPack& pack,
                                     const go_lang::GoFile& file);
// The same for several files of the package, resolving it once (one list per file).
std::vector<std::vector<Def>> collect_scope_names(const go_ty::StubProvider& stubs,
                                                  const go_lang::GoPack& pack,
                                                  std::span<const go_lang::GoFile> files);
// The definitions visible at the node: inside a function also its receiver, type parameters,
// parameters, results, the locals declared before the node and the function's labels.
std::vector<Def> defs_at_node(const go_ty::StubProvider& stubs, const go_lang::NodeCtx& at);
// defs_at_node with the snapshot's stubs.
std::vector<Def> visible_decls_at(const go_proj::GoProjSnapshot& snap, const go_lang::NodeCtx& at);

}  // namespace qelvish::go_code_mods
