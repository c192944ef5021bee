#pragma once
// The memo maps of a TyChecker, by node. Read by the checker's definitions (the *_impl.hpp files)
// and by tests; the checker's header only names them.

#include <cstdint>
#include <optional>
#include <utility>

#include <absl/container/flat_hash_map.h>

#include "go/ty/check/checker.hpp"
#include "go/ty/rel/stub_members.hpp"
#include "go/ty/resolve/node_map.hpp"

namespace qelvish::go_ty {

struct CheckMemos {
  NodeMap<TyId> node_tys;
  NodeMap<TyId> call_insts;
  NodeMap<std::optional<GenericId>> local_generic_decls;
  NodeMap<std::optional<GenericId>> local_alias_decls;
  NodeMap<std::optional<TyId>> local_decl_tys;
  NodeSet in_progress;
  // The member a selector names on a value of a type, with its interned reference, by the
  // operand's type and the interned name: a package's selectors name the same few members over
  // and over. Kept only while `members_fixed`: not while a stub build still inserts the
  // package's declarations, which could add a member that an earlier lookup missed.
  struct Member {
    std::optional<TyMember> m;
    std::optional<DeclRef> decl;
  };
  absl::flat_hash_map<std::pair<TyId, std::uint32_t>, Member> members;
  bool members_fixed = true;
  // The spec before each spec of a const or var group (null for the first), recorded for a
  // whole group by one walk forwards the first time one of them is asked for.
  NodeMap<core::NodeId> prev_specs;
  // Top-level declarations: false once resolved, true once checked.
  NodeMap<bool> checked;
  // The edit generation of each editable tree when the checker was made.
  absl::flat_hash_map<const core::RawTree*, std::uint64_t> edit_gens;
};

}  // namespace qelvish::go_ty
