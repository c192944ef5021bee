#include "go/code_mods/change_sign.hpp"

#include "go/proj/proj.hpp"

namespace qelvish::go_code_mods {

std::expected<ChangedPackList, core::Error> change_sign(const go_proj::GoProjSnapshot&,
                                                        const go_proj::find::ExtRefTarget&,
                                                        const std::vector<SignParam>&) {
  return std::unexpected(core::Error("change_sign: not built yet"));
}

}  // namespace qelvish::go_code_mods
