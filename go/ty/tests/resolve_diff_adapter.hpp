#pragma once
// The resolver as the differential test, the corpus test and the benchmark drive it: a whole
// package, package level and every function body, then the declaration of an identifier token.

#include <cstddef>
#include <optional>
#include <utility>

#include "core/core/model/raw/raw_node.hpp"
#include "go/lang/module/go_pack.hpp"
#include "go/ty/resolve/resolve.hpp"
#include "go/ty/stub/stub.hpp"
#include "go/ty/ty/decl_ref.hpp"

namespace qelvish::go_ty::testing {

class ResolvedPack {
 public:
  explicit ResolvedPack(ResolveResult<core::SharedLayer> r) : r_(std::move(r)) {}

  // The declaration recorded for an identifier token, or none. Texts are borrowed from the
  // resolution's interner.
  std::optional<RefTarget> decl_of(const core::RawNode& tok) const {
    return r_.decl_ref_of_node(core::RawRef(tok));
  }
  // How many identifier tokens got a record (resolved or unresolved).
  std::size_t recorded() const { return r_.recorded_count(); }

 private:
  ResolveResult<core::SharedLayer> r_;
};

inline ResolvedPack resolve_with_bodies(const go_lang::GoPack& pack, const StubProvider& stubs) {
  ResolveResult<core::SharedLayer> r = resolve_pack(pack, stubs);
  resolve_all_fn_bodies(r);
  return ResolvedPack(std::move(r));
}

}  // namespace qelvish::go_ty::testing
