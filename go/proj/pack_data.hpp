#pragma once
// A package's record in the project's package map: its loaded GoPack (none while it is only
// registered), the role of its module and whether it is active.

#include <optional>

#include "go/lang/module/go_pack.hpp"
#include "go/tools/module.hpp"

namespace qelvish::go_proj {

struct PackData {
  std::optional<go_lang::GoPack> pack;
  go_tools::ModRole role = go_tools::ModRole::IndirectDep;
  bool active = false;
};

}  // namespace qelvish::go_proj
