#pragma once
// Helpers shared by the type walks of this folder (not part of their interface).

#include <optional>
#include <string_view>

#include "go/ty/cx/ty_ctx.hpp"

namespace qelvish::go_ty {

inline bool is_cur_pack(const TyCtx& cx, std::string_view path, GoPackKind kind) {
  const GoPackId& cur = cx.pack_id();
  return cur.kind == kind && cur.path == path;
}

// The declaration of a Named type (`ty` is its id without constant wrapper), memoised for
// packages other than the current one.
std::optional<GenericId> lookup_named_decl(TyCtx& cx, TyId ty, const TyData::Named& n);
// The alias declaration of a Named type, memoised the same way.
std::optional<GenericId> lookup_named_alias(TyCtx& cx, TyId ty, const TyData::Named& n);

inline TyId mk_err(TyTable& t, std::string_view msg) {
  return t.mk_ty(TyData::Err{msg});
}

}  // namespace qelvish::go_ty
