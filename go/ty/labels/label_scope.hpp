#pragma once
// LabelScope: the labels of one function body, by interned name, as declare_fn_labels fills it.

#include <cstdint>

#include <absl/container/flat_hash_map.h>

#include "go/ty/labels/labels.hpp"

namespace qelvish::go_ty {

struct LabelScope : absl::flat_hash_map<std::uint32_t, DeclRef> {
  using flat_hash_map::flat_hash_map;
};

}  // namespace qelvish::go_ty
