/*
 * Answers which definitions are visible at a file or a node by handing the question to the
 * resolver in go/ty. Only the argument order changes, since the resolver takes the package before
 * the stubs.
 */
#include "go/code_mods/scope_names.hpp"

#include "go/proj/snapshot.hpp"
#include "go/ty/resolve/names_at.hpp"

namespace qelvish::go_code_mods {

std::vector<Def> collect_scope_names(const go_ty::StubProvider& stubs, const go_lang::GoPack& pack,
                                     const go_lang::GoFile& file) {
  return go_ty::resolve_at_part(pack, stubs, file);
}

std::vector<std::vector<Def>> collect_scope_names(const go_ty::StubProvider& stubs,
                                                  const go_lang::GoPack& pack,
                                                  std::span<const go_lang::GoFile> files) {
  return go_ty::resolve_at_parts(pack, stubs, files);
}

std::vector<Def> defs_at_node(const go_ty::StubProvider& stubs, const go_lang::NodeCtx& at) {
  return go_ty::resolve_at(at.pack, stubs, at.node, false);
}

std::vector<Def> visible_decls_at(const go_proj::GoProjSnapshot& snap, const go_lang::NodeCtx& at) {
  // The provider is a named local, so it outlives the defs_at_node call that takes it by
  // reference.
  const go_proj::ProjStubProvider stubs = snap.stub_provider();
  return defs_at_node(stubs, at);
}

}  // namespace qelvish::go_code_mods
