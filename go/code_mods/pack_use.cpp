#include "go/code_mods/pack_use.hpp"

namespace qelvish::go_code_mods {

std::optional<ExtRefTarget> pack_member_of_def(const go_ty::RefTarget&) {
  return std::nullopt;
}

std::optional<StPackUse> pack_use_at_id(const core::StNode&, const ExtRefTarget&) {
  return std::nullopt;
}

std::optional<PackUse> pack_use_of_ref(const core::RawNode&, const go_ty::RefTarget&) {
  return std::nullopt;
}

std::vector<PackUse> collect_file_pack_uses(const go_ty::StubProvider&, const go_lang::GoPack&,
                                            const go_lang::GoFile&) {
  return {};
}

std::string import_name(const PackUse&) {
  return {};
}
std::string import_name(const StPackUse&) {
  return {};
}

void set_pack(StPackUse& use, std::string_view, const GoPackId& pid) {
  use.target.pid = pid;
}

void set_name(StPackUse& use, std::string_view name) {
  use.target.name = std::string(name);
}

StPackUse use_counterpart(const PackUse& use, const core::StModel& tree, core::NodeId id) {
  auto n = core::StNode::if_attached(tree, id);
  if (!n) core::fatal("pack_use: can't get counterpart");
  return StPackUse{use.form, *n, use.target};
}

}  // namespace qelvish::go_code_mods
