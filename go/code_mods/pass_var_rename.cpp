#include "go/code_mods/pass_var_rename.hpp"

namespace qelvish::go_code_mods {

RenameMap collect_var_renames(const RenamePassInput&) {
  return {};
}

RenameMap collect_var_renames(const StRenamePassInput&) {
  return {};
}

RenameMap collect_var_renames_at(const go_ty::StubProvider&, const go_lang::NodeCtx&,
                                 const core::RawNode&, std::vector<Def>, std::vector<std::string>) {
  return {};
}

void apply_renames(const core::StModel& tree, const RenameMap& renames) {
  for (const auto& [id, text] : renames) {
    auto n = core::StNode::if_attached(tree, id);
    if (!n) core::fatal("pass_var_rename: can't find by id");
    n->set_token_text(text);
  }
}

std::vector<core::StNode> collect_file_decls(const std::optional<core::StModel>& tree,
                                             core::NodeId start) {
  std::vector<core::StNode> out;
  if (!tree) return out;
  for (auto n = core::StNode::if_attached(*tree, start); n; n = n->next_sibling())
    if (go_lang::Decl<core::StNode>::can_cast(*n)) out.push_back(*n);
  return out;
}

}  // namespace qelvish::go_code_mods
