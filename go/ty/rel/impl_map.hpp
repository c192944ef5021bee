#pragma once
// ImplMap: interface method name -> the member of the type that implements it, as the
// implementation checks of implements.hpp return it.

#include <string>

#include <absl/container/flat_hash_map.h>

#include "go/ty/rel/implements.hpp"

namespace qelvish::go_ty {

struct ImplMap : absl::flat_hash_map<std::string, TyMember> {
  using flat_hash_map::flat_hash_map;
};

}  // namespace qelvish::go_ty
