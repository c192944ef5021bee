#include "go/code_mods/move_refs.hpp"

namespace qelvish::go_code_mods {

std::expected<ChangedPacks, core::Error> update_moved_refs(
    const go_proj::GoProjSnapshot&, const OwnPacks&, std::string_view, std::vector<MovedRef>&&,
    const absl::flat_hash_set<url::Url>&) {
  return ChangedPacks{};
}

std::expected<void, core::Error> update_moved_decl_refs(const go_proj::GoProjSnapshot&,
                                                        ChangedPacks&, std::vector<MovedRef>&&,
                                                        const GoPackId&) {
  return {};
}

}  // namespace qelvish::go_code_mods
