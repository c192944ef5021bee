#pragma once
// The index entry of one frozen stub: which declared types embed which types, and which method
// shapes the package's interfaces require and its types provide. The project-wide embedding and
// implementation indexes are built from these entries without type-checking packages.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "go/ty/stub/stub.hpp"

namespace qelvish::go_ty {

// A method as seen by implementation search: name and the numbers of parameters and results.
struct MethodShape {
  std::string name;
  std::uint16_t params = 0;
  std::uint16_t results = 0;
  friend auto operator<=>(const MethodShape&, const MethodShape&) = default;
  template <typename H>
  friend H AbslHashValue(H h, const MethodShape& s) {
    return H::combine(std::move(h), s.name, s.params, s.results);
  }
};

struct StubIndexEntry {
  GoPackId pid;
  // (embedded type in the stub's table, name of the embedding type), in Types order.
  std::vector<std::pair<TyId, std::string>> embeddings;
  std::multimap<MethodShape, std::string> intfc_shapes;
  std::multimap<MethodShape, std::string> ty_shapes;
};

MethodShape method_shape(const TyTable& t, std::string_view name, SignId sign);
StubIndexEntry stub_index_entry(std::shared_ptr<const Stub> stub);

}  // namespace qelvish::go_ty
