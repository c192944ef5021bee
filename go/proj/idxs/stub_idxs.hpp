#pragma once
// The indexes built from one package's frozen stub, and their build over many packages on the
// data-parallel pool. The project's method, interface-method and embedding multimaps store them.

#include <memory>
#include <span>
#include <vector>

#include "go/proj/idxs/method.hpp"
#include "go/proj/idxs/ty_emb.hpp"

namespace qelvish::go_proj {

struct PackStubIdxs {
  GoPackId id;
  std::shared_ptr<const TyEmbIdx> ty_emb;
  MethodIdx methods;
};

// Reads the stub once for both indexes.
PackStubIdxs build_stub_idxs(std::shared_ptr<const go_ty::Stub> stub);

// The indexes of every stub, in the order of `stubs`; a null stub is a broken invariant of the
// caller (every changed package has a stub).
std::vector<PackStubIdxs> build_stub_idx_records(
    std::span<const std::shared_ptr<const go_ty::Stub>> stubs);

}  // namespace qelvish::go_proj
