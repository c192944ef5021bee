#pragma once
// The ids of the code-command inspections that quick fixes look for (checker.hpp describes the
// findings), apart from the checker, so a fix needs no checker header to name its finding.

#include <string_view>

namespace qelvish::go_code_cmds {

inline constexpr std::string_view kEmptyIntfcId = "inspection.empty.interface";

}  // namespace qelvish::go_code_cmds
