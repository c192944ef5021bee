#include "go/proj/idxs/method.hpp"

#include "go/proj/idxs/files.hpp"

namespace qelvish::go_proj {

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
