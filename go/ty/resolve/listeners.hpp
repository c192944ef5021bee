#pragma once
// Listeners that read the resolver's scopes while it walks.
//
// VisibleNamesListener waits for one target event (a scope opening, a declaration site or an
// identifier record) and, each time the walks report it, captures every name visible from the
// current scope: completion, the code-command node context and fragments use it to know which
// names exist at a place. A later match replaces an earlier capture; a target never reported
// leaves the capture empty (none).
//
// ScopeTableListener builds a ScopeMap (scope_map.hpp) for source modifications and code
// commands, which read the table through scope_map.hpp alone.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/core/base/fatal.hpp"
#include "go/ty/resolve/names_at.hpp"
#include "go/ty/resolve/resolver.hpp"
#include "go/ty/resolve/scope_map.hpp"

namespace qelvish::go_ty {

// Every name visible from a scope, one binding per name: an inner binding hides an outer one,
// an import hides a package-level name.
template <typename L>
absl::flat_hash_map<std::uint32_t, const DeclRef*> visible_bindings(const Scope<L>& scope) {
  absl::flat_hash_map<std::uint32_t, const DeclRef*> out;
  for (const Scope<L>* s = &scope; s; s = s->parent()) {
    if (s->is_file()) {
      for (const auto& [k, d] : *s->file_names()) out.try_emplace(k, &d);
      for (const auto& [k, d] : *s->pack_names()) out.try_emplace(k, &d);
      break;
    }
    for (const auto& [k, b] : s->names()) out.try_emplace(k, &b.decl);
  }
  return out;
}

template <typename L>
std::vector<OwnedDeclRef> visible_decl_refs(const Scope<L>& scope, const intern::Interner& in) {
  std::vector<OwnedDeclRef> out;
  for (const auto& [k, d] : visible_bindings(scope))
    out.push_back(to_owned_decl_ref(view_decl_ref(*d, in)));
  return out;
}

template <typename L, typename Tag>
class VisibleNamesListener {
 public:
  static constexpr bool kListens = true;

  explicit VisibleNamesListener(TargetEvent<L> target) : target(std::move(target)) {}

  void notify(ResolveEvent<L>&& ev, const Scope<L>& scope, const ResolveResult<L>& state) {
    if (!target.matches(ev)) return;
    captured = visible_decl_refs(scope, state.interner);
  }

  TargetEvent<L> target;
  std::optional<std::vector<OwnedDeclRef>> captured;
};

template <typename L, typename Tag>
class ScopeTableListener {
 public:
  static constexpr bool kListens = true;

  void on_declared(const DeclRef& d, const ResolveResult<L>& state) {
    pending_.push_back(to_owned_decl_ref(view_decl_ref(d, state.interner)));
  }
  void notify(ResolveEvent<L>&& ev, const Scope<L>& scope, const ResolveResult<L>&) {
    map.build(ev, scope, pending_);
  }

  ScopeMap<L> map;

 private:
  std::vector<OwnedDeclRef> pending_;
};

// The clients that use these listeners, one instantiation each.
struct CompletionTag {};
struct CodeCmdTag {};
struct FragmentTag {};
struct CodeCmdRenameTag {};
struct RenamePassTag {};
struct RenameModTag {};

using CompletionListener = VisibleNamesListener<core::SharedLayer, CompletionTag>;
using NodeCtxListener = VisibleNamesListener<core::SharedLayer, CodeCmdTag>;
using FragmentListener = VisibleNamesListener<core::SharedLayer, FragmentTag>;
using CodeCmdScopeTable = ScopeTableListener<core::SharedLayer, CodeCmdRenameTag>;
using RenamePassScopeTable = ScopeTableListener<core::SharedLayer, RenamePassTag>;
using RenameModScopeTable = ScopeTableListener<core::StLayer, RenameModTag>;
// The code-command instance over editable trees hears nothing.
struct CodeCmdEditableClient : SilentClient {};

extern template class Resolver<core::SharedLayer, CompletionListener>;
extern template class Resolver<core::SharedLayer, NodeCtxListener>;
extern template class Resolver<core::SharedLayer, FragmentListener>;
extern template class Resolver<core::SharedLayer, CodeCmdScopeTable>;
extern template class Resolver<core::SharedLayer, RenamePassScopeTable>;
extern template class Resolver<core::StLayer, RenameModScopeTable>;
extern template class Resolver<core::StLayer, CodeCmdEditableClient>;

}  // namespace qelvish::go_ty
