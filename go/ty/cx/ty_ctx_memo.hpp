#pragma once
// The memos of a TyCtx, for the type context itself and the type walks (go/ty/rel) that fill
// them.

#include <cstdint>
#include <optional>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "go/ty/cx/ty_ctx.hpp"

namespace qelvish::go_ty {

struct TyCtx::Memo {
  // Frozen stubs never change during a job, so what they declare is looked up once per Named
  // type of another package; the current package's builder may still grow and is asked every
  // time.
  absl::flat_hash_map<TyId, std::optional<GenericId>> foreign_ty_decls;
  absl::flat_hash_map<TyId, std::optional<GenericId>> foreign_alias_decls;
  // Types known to hold no alias reference and nothing of the current package.
  absl::flat_hash_set<TyId> alias_free;
  // Declarations of the current package's builder already copied into the table.
  absl::flat_hash_map<std::uint32_t, GenericId> own_decl_copies;
};

}  // namespace qelvish::go_ty
