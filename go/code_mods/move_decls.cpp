#include "go/code_mods/move_decls.hpp"

namespace qelvish::go_code_mods {

std::expected<MoveDeclsResult, core::Error> move_decls(const go_proj::GoProjSnapshot&,
                                                       const std::vector<ExtRefTarget>&,
                                                       const url::Url&) {
  return std::unexpected(core::Error("move_decl: not available yet"));
}

std::vector<ExtRefTarget> with_methods(const go_proj::GoProjSnapshot&,
                                       const std::vector<ExtRefTarget>& decls) {
  return decls;
}

}  // namespace qelvish::go_code_mods
