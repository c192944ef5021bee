#pragma once
// Method types by name, for comparisons of method sets inside the type relations.

#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "go/ty/rel/members.hpp"

namespace qelvish::go_ty {

// Method name to type, the first method of each name (as in method sets).
absl::flat_hash_map<std::string, TyId> method_tys_by_name(const std::vector<TyMember>& members);

}  // namespace qelvish::go_ty
