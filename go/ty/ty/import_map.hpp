#pragma once
// ImportMap: package identity -> the qualifier by which a file names it ("": unqualified), the
// map that PackQualifier::imports reads in source form.

#include <string>

#include <absl/container/flat_hash_map.h>

#include "go/lang/module/go_pack_id.hpp"

namespace qelvish::go_ty {

using ImportMap = absl::flat_hash_map<go_lang::GoPackId, std::string>;

}  // namespace qelvish::go_ty
