#pragma once
// The method index of one package, from its frozen stub: for every method shape (name, number of
// parameter types, number of result types) the package's defined types that declare a method of
// that shape (value or pointer receiver alike), and the package's interface types whose own
// method elements include one. Embedded interfaces and promoted methods are not followed. The
// index names candidates only: implementation search checks the types itself. Lists keep the
// stub's Types order (ascending type name), one entry per method met, never empty.

#include <memory>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "go/ty/stub/stub_idx.hpp"

namespace qelvish::go_proj {

using go_lang::GoPackId;

// A method shape; counts are cut to 16 bits.
using MethodKey = go_ty::MethodShape;

using MethodMap = absl::flat_hash_map<MethodKey, std::vector<std::string>>;

struct MethodIdx {
  std::shared_ptr<const GoPackId> pack;
  MethodMap methods;        // shapes declared by defined types
  MethodMap intfc_methods;  // shapes listed by interface types

  static MethodIdx build(std::shared_ptr<const go_ty::Stub> stub);
  // The same from the stub's index entry (go_ty::stub_index_entry).
  static MethodIdx from_entry(const go_ty::StubIndexEntry& e);
};

}  // namespace qelvish::go_proj
