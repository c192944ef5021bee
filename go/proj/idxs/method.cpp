#include "go/proj/idxs/method.hpp"

#include <absl/hash/hash.h>

#include "go/proj/idxs/files.hpp"

namespace qelvish::go_proj {

std::size_t MethodKeyHash::operator()(const MethodKey& k) const {
  return absl::Hash<std::tuple<std::string_view, std::uint16_t, std::uint16_t>>{}(
      std::tuple<std::string_view, std::uint16_t, std::uint16_t>(k.name, k.params, k.results));
}

MethodIdx MethodIdx::from_entry(const go_ty::StubIndexEntry& e) {
  MethodIdx idx;
  idx.pack = share_pack_id(e.pid);
  // Equal shapes of a multimap keep their insertion order, which is the stub's Types order.
  for (const auto& [shape, ty] : e.ty_shapes) idx.methods[shape].push_back(ty);
  for (const auto& [shape, ty] : e.intfc_shapes) idx.intfc_methods[shape].push_back(ty);
  return idx;
}

MethodIdx MethodIdx::build(std::shared_ptr<const go_ty::Stub> stub) {
  return from_entry(go_ty::stub_index_entry(std::move(stub)));
}

}  // namespace qelvish::go_proj
