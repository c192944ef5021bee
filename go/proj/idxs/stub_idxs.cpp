/*
 * Extracts a stub's index entry once, derives the embedding and method indexes from it, and does
 * so for many stubs in parallel.
 */
#include "go/proj/idxs/stub_idxs.hpp"

#include <optional>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "core/core/base/fatal.hpp"

namespace qelvish::go_proj {

PackStubIdxs build_stub_idxs(std::shared_ptr<const go_ty::Stub> stub) {
  if (!stub) core::fatal("build_stub_idxs: no stub");
  const go_ty::StubIndexEntry e = go_ty::stub_index_entry(stub);
  return PackStubIdxs{stub->pack_id(),
                      std::make_shared<const TyEmbIdx>(TyEmbIdx::from_entry(e, stub->table())),
                      MethodIdx::from_entry(e)};
}

std::vector<PackStubIdxs> build_stub_idx_records(
    std::span<const std::shared_ptr<const go_ty::Stub>> stubs) {
  // Each task writes only its own slot, so no lock is needed and the order of stubs survives.
  std::vector<std::optional<PackStubIdxs>> out(stubs.size());
  // Isolation keeps this thread, while it waits for the loop, from picking up unrelated outer
  // tasks.
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(std::size_t(0), stubs.size(), std::size_t(1),
                      [&](std::size_t i) { out[i] = build_stub_idxs(stubs[i]); });
  });
  std::vector<PackStubIdxs> records;
  records.reserve(out.size());
  for (auto& r : out) records.push_back(std::move(*r));
  return records;
}

}  // namespace qelvish::go_proj
