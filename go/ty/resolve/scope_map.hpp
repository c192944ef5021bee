#pragma once
// Scope tables: one record per local scope the resolver's walks open, with its parent, its
// children in opening order, the names it declares in declaring order and the identifiers
// resolved while it was current. ScopeTableListener (listeners.hpp) fills a table from the
// event stream; source modifications and code commands read it through this header, which
// keeps the resolver's scopes and the hash-map library out of their translation units (the
// table itself is defined in scope_map.cpp, one instantiation per tree layer).
//
// A scope key reported twice or a record that is missing is an error value of the table (the
// command fails), never a crash.

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/core/base/fatal.hpp"
#include "go/lang/module/go_pack.hpp"
#include "go/ty/resolve/resolve.hpp"

namespace qelvish::go_ty {

template <typename L>
class Scope;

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
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
      return NodeKeyHash{}(k.node) * 31 + static_cast<std::size_t>(k.kind) * 2 + k.ty_def;
    }
  };
  template <typename N>
  static Key key_of(const ScopeKey<N>& k) {
    return Key{k.kind, k.ty_def, node_key(k.node)};
  }

  ScopeMap();
  ScopeMap(ScopeMap&&) noexcept;
  ScopeMap& operator=(ScopeMap&&) noexcept;
  ~ScopeMap();

  // The record of a scope the walks opened; "Can't find scope for <kind>" otherwise.
  template <typename N>
  std::expected<const ScopeRec<L>*, core::Error> get(const ScopeKey<N>& k) const {
    return find(key_of(k), k.kind);
  }
  std::expected<const ScopeRec<L>*, core::Error> find(const Key& k, ScopeKind kind) const;
  // The keys of the scopes without a parent (opened directly under a file scope).
  std::vector<ScopeKey<Node>> root_keys() const;
  std::size_t size() const;
  // The first broken rule of the event stream, if any; a table with an error must not be used.
  const std::optional<core::Error>& error() const { return error_; }

  // Applies one event; `pending` holds the names declared since the previous event.
  void build(const ResolveEvent<L>& ev, const Scope<L>& scope, std::vector<OwnedDeclRef>& pending);

 private:
  struct Impl;
  void fail(std::string_view msg, std::optional<ScopeKind> k);

  std::unique_ptr<Impl> impl_;
  std::optional<core::Error> error_;
};

extern template class ScopeMap<core::SharedLayer>;
extern template class ScopeMap<core::StLayer>;

// Names recorded per local scope of a scope table, as a renaming collects the names that a new
// name must not collide with.
template <typename L>
using ScopeNameSets = std::unordered_map<typename ScopeMap<L>::Key, std::unordered_set<std::string>,
                                         typename ScopeMap<L>::KeyHash>;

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
  // A plain key, not an optional one: g++ 12 takes the optional's value for uninitialised
  // (-Wmaybe-uninitialized) in the comparison below.
  const Key stop_key = stop ? ScopeMap<L>::key_of(*stop) : Key{};
  std::optional<ScopeKey<typename L::Node>> parent;
  Key k = ScopeMap<L>::key_of(*start);
  auto rec = scopes.get(*start);
  for (;;) {
    if (stop && k == stop_key) return;
    auto& set = sets[k];
    for (const std::string& n : names) set.insert(n);
    if (!rec || !(*rec)->parent) return;
    parent = (*rec)->parent;
    k = ScopeMap<L>::key_of(*parent);
    rec = scopes.get(*parent);
  }
}

// The scope table of one file for the renaming pass: the package resolution, then the body of
// every function declaration in `fns` (one listed twice is walked once). An event stream that
// breaks the table's rules gives the error instead of a table.
std::expected<ScopeMap<core::SharedLayer>, core::Error> scope_map_of(
    const go_lang::GoPack& pack, const StubProvider& stubs, const std::vector<core::RawRef>& fns);
// The same over editable trees, for the rename modification.
std::expected<ScopeMap<core::StLayer>, core::Error> scope_map_of(
    const go_lang::StGoPack& pack, const StubProvider& stubs, const std::vector<core::StNode>& fns);

}  // namespace qelvish::go_ty
