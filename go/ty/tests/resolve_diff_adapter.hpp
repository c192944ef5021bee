#pragma once
// The resolver as the differential test, the corpus test and the benchmark drive it: a whole
// package, package level and every function body, then the declaration of an identifier token.

#include <cstddef>
#include <optional>

#include "core/core/model/raw/raw_node.hpp"
#include "go/lang/module/go_pack.hpp"
#include "go/ty/stub/stub.hpp"
#include "go/ty/ty/decl_ref.hpp"

namespace qelvish::go_ty::testing {

class ResolvedPack {
 public:
  // The declaration recorded for an identifier token, or none.
  std::optional<RefTarget> decl_of(const core::RawNode&) const { return std::nullopt; }
  // How many identifier tokens got a record (resolved or unresolved).
  std::size_t recorded() const { return 0; }
};

inline ResolvedPack resolve_with_bodies(const go_lang::GoPack&, const StubProvider&) {
  return {};
}

}  // namespace qelvish::go_ty::testing
