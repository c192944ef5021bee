#include "go/code_mods/adapt_frag.hpp"

namespace qelvish::go_code_mods {

std::expected<AdaptedFrag, core::Error> adapt_frag(const go_proj::GoProjSnapshot&,
                                                   const go_lang::NodeCtx&, const go_lang::NodeCtx&,
                                                   const core::StModel&) {
  return std::unexpected(core::Error("adapt_frag: not available"));
}

std::vector<PackUse> frag_pack_uses(const go_ty::StubProvider&, const go_lang::GoPack&,
                                    const std::vector<core::RawNode>&) {
  return {};
}

std::vector<ImportCandidate> frag_import_candidates(const std::vector<PackUse>&, const GoPackId&,
                                                    const go_proj::GoProjSnapshot&) {
  return {};
}

std::optional<core::RawNode> top_level_decl_of(const core::RawNode& node) {
  std::optional<core::RawNode> out;
  for (std::optional<core::RawNode> n = node; n; n = n->parent())
    if (go_lang::Decl<core::RawNode>::can_cast(*n)) out = n;
  return out;
}

}  // namespace qelvish::go_code_mods
