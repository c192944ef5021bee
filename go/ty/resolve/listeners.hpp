#pragma once
// Listeners that read the resolver's scopes while it walks.
//
// VisibleNamesListener waits for one target event (a scope opening, a declaration site or an
// identifier record) and, each time the walks report it, captures every name visible from the
// current scope: completion, the code-command node context and fragments use it to know which
// names exist at a place. A later match replaces an earlier capture; a target never reported
// leaves the capture empty (none).
//
// ScopeTableListener builds a ScopeMap for source modifications: one record per local scope the
// walks open, with its parent, its children in opening order, the names it declares in
// declaring order and the identifiers resolved while it was current. A scope key reported twice
// or a record that is missing is an error value of the table (the command fails), never a crash.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/core/base/fatal.hpp"
#include "go/ty/resolve/names_at.hpp"
#include "go/ty/resolve/resolver.hpp"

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

// One local scope of a scope table.
template <typename L>
struct ScopeRec {
  using Node = typename L::Node;
  std::optional<ScopeKey<Node>> parent;
  std::vector<ScopeKey<Node>> children;
  std::vector<OwnedDeclRef> decls;
  std::vector<std::pair<Node, std::optional<OwnedDeclRef>>> refs;
};

template <typename L>
class ScopeMap {
 public:
  using Node = typename L::Node;

  struct Key {
    ScopeKind kind;
    bool ty_def;
    NodeKey node;
    friend bool operator==(const Key&, const Key&) = default;
    template <typename H>
    friend H AbslHashValue(H h, const Key& k) {
      return H::combine(std::move(h), static_cast<int>(k.kind), k.ty_def, k.node.id.raw);
    }
  };
  template <typename N>
  static Key key_of(const ScopeKey<N>& k) {
    return Key{k.kind, k.ty_def, node_key(k.node)};
  }

  // The record of a scope the walks opened; "Can't find scope for <kind>" otherwise.
  template <typename N>
  std::expected<const ScopeRec<L>*, core::Error> get(const ScopeKey<N>& k) const {
    auto it = scopes_.find(key_of(k));
    if (it == scopes_.end())
      return std::unexpected(
          core::Error("Can't find scope for " + std::string(scope_kind_name(k.kind))));
    return &it->second.second;
  }
  // The keys of the scopes without a parent (opened directly under a file scope).
  std::vector<ScopeKey<Node>> root_keys() const {
    std::vector<ScopeKey<Node>> out;
    for (const auto& [k, v] : scopes_)
      if (!v.second.parent) out.push_back(v.first);
    return out;
  }
  std::size_t size() const { return scopes_.size(); }
  // The first broken rule of the event stream, if any; a table with an error must not be used.
  const std::optional<core::Error>& error() const { return error_; }

  // Applies one event; `pending` holds the names declared since the previous event.
  void build(const ResolveEvent<L>& ev, const Scope<L>& scope, std::vector<OwnedDeclRef>& pending) {
    using E = ResolveEvent<L>;
    if (auto* o = std::get_if<typename E::ScopeOpened>(&ev.v)) {
      const Key k = key_of(o->key);
      if (scopes_.contains(k)) return fail("resolver: scope opened twice: ", o->key.kind);
      ScopeRec<L> rec;
      rec.decls = std::move(pending);
      const Scope<L>* parent = scope.parent();
      if (parent && !parent->is_file()) {
        const auto& pk = *parent->key();
        auto it = scopes_.find(key_of(pk));
        if (it == scopes_.end()) return fail("Can't find scope for ", pk.kind);
        it->second.second.children.push_back(owned(o->key));
        rec.parent = owned(pk);
      }
      scopes_.emplace(k, std::pair(owned(o->key), std::move(rec)));
    } else if (std::get_if<typename E::Declared>(&ev.v)) {
      if (scope.is_file()) return fail("resolver: declaration outside a local scope", std::nullopt);
      auto it = scopes_.find(key_of(*scope.key()));
      if (it == scopes_.end()) return fail("Can't find scope for ", scope.key()->kind);
      for (auto& d : pending) it->second.second.decls.push_back(std::move(d));
    } else if (auto* r = std::get_if<typename E::IdRef>(&ev.v)) {
      if (scope.is_file()) return;
      auto it = scopes_.find(key_of(*scope.key()));
      if (it == scopes_.end()) return fail("Can't find scope for ", scope.key()->kind);
      it->second.second.refs.emplace_back(L::own(r->node), r->decl);
    }
    pending.clear();
  }

 private:
  template <typename N>
  static ScopeKey<Node> owned(const ScopeKey<N>& k) {
    return ScopeKey<Node>{k.kind, L::own(k.node), k.ty_def};
  }
  void fail(std::string_view msg, std::optional<ScopeKind> k) {
    if (!error_)
      error_ = core::Error(std::string(msg) + (k ? std::string(scope_kind_name(*k)) : ""));
  }

  absl::flat_hash_map<Key, std::pair<ScopeKey<Node>, ScopeRec<L>>> scopes_;
  std::optional<core::Error> error_;
};

// Names recorded per local scope of a scope table, as a renaming collects the names that a new
// name must not collide with.
template <typename L>
using ScopeNameSets =
    absl::flat_hash_map<typename ScopeMap<L>::Key, absl::flat_hash_set<std::string>>;

// Adds `names` to the set of `start` and of every scope around it, up to but not including
// `stop`; without `stop`, up to the outermost local scope of the file. No start (the file scope)
// records nothing; a scope the table does not know ends the walk after its own set.
template <typename L, typename N>
void mark_scope_names(const ScopeMap<L>& scopes, ScopeNameSets<L>& sets,
                      const std::optional<ScopeKey<N>>& start,
                      const std::optional<ScopeKey<N>>& stop,
                      const std::vector<std::string>& names) {
  if (!start) return;
  using Key = typename ScopeMap<L>::Key;
  const std::optional<Key> stop_key =
      stop ? std::optional<Key>(ScopeMap<L>::key_of(*stop)) : std::nullopt;
  std::optional<ScopeKey<typename L::Node>> parent;
  Key k = ScopeMap<L>::key_of(*start);
  auto rec = scopes.get(*start);
  for (;;) {
    if (stop_key && k == *stop_key) return;
    auto& set = sets[k];
    for (const std::string& n : names) set.insert(n);
    if (!rec || !(*rec)->parent) return;
    parent = (*rec)->parent;
    k = ScopeMap<L>::key_of(*parent);
    rec = scopes.get(*parent);
  }
}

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

// The scope table of one file for the renaming pass: the package resolution, then the body of
// every function declaration in `fns` (one listed twice is walked once). An event stream that
// breaks the table's rules gives the error instead of a table.
std::expected<ScopeMap<core::SharedLayer>, core::Error> scope_map_of(
    const go_lang::GoPack& pack, const StubProvider& stubs, const std::vector<core::RawRef>& fns);
// The same over editable trees, for the rename modification.
std::expected<ScopeMap<core::StLayer>, core::Error> scope_map_of(
    const go_lang::StGoPack& pack, const StubProvider& stubs, const std::vector<core::StNode>& fns);

extern template class Resolver<core::SharedLayer, CompletionListener>;
extern template class Resolver<core::SharedLayer, NodeCtxListener>;
extern template class Resolver<core::SharedLayer, FragmentListener>;
extern template class Resolver<core::SharedLayer, CodeCmdScopeTable>;
extern template class Resolver<core::SharedLayer, RenamePassScopeTable>;
extern template class Resolver<core::StLayer, RenameModScopeTable>;
extern template class Resolver<core::StLayer, CodeCmdEditableClient>;

}  // namespace qelvish::go_ty
