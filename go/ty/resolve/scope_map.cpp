// Scope tables over both tree layers. The table is a hash map keyed by scope kind and node.
#include "go/ty/resolve/scope_map.hpp"

#include <absl/container/flat_hash_map.h>

#include "go/ty/resolve/resolver.hpp"

namespace qelvish::go_ty {

template <typename L>
struct ScopeMap<L>::Impl {
  // Key carries only the node's id, so a lookup needs no owning node. The ScopeKey kept beside the
  // record holds the node itself, which root_keys() hands out.
  absl::flat_hash_map<Key, std::pair<ScopeKey<Node>, ScopeRec<L>>> scopes;
};

namespace {

template <typename L, typename N>
ScopeKey<typename L::Node> owned_key(const ScopeKey<N>& k) {
  return ScopeKey<typename L::Node>{k.kind, L::own(k.node), k.ty_def};
}

}  // namespace

// The special members are defined here because the unique_ptr member needs the complete Impl to
// destroy or replace it.
template <typename L>
ScopeMap<L>::ScopeMap() = default;
template <typename L>
ScopeMap<L>::ScopeMap(ScopeMap&&) noexcept = default;
template <typename L>
ScopeMap<L>& ScopeMap<L>::operator=(ScopeMap&&) noexcept = default;
template <typename L>
ScopeMap<L>::~ScopeMap() = default;

template <typename L>
std::expected<const ScopeRec<L>*, core::Error> ScopeMap<L>::find(const Key& k,
                                                                 ScopeKind kind) const {
  // Impl is made by the first build() call, so a table that saw no event answers each key with the
  // error.
  if (impl_) {
    auto it = impl_->scopes.find(k);
    if (it != impl_->scopes.end()) return &it->second.second;
  }
  return std::unexpected(core::Error("Can't find scope for " + std::string(scope_kind_name(kind))));
}

template <typename L>
std::vector<ScopeKey<typename L::Node>> ScopeMap<L>::root_keys() const {
  std::vector<ScopeKey<Node>> out;
  if (!impl_) return out;
  // The order is that of the hash map and may differ from run to run; sort the result where order
  // matters.
  for (const auto& [k, v] : impl_->scopes)
    if (!v.second.parent) out.push_back(v.first);
  return out;
}

template <typename L>
std::size_t ScopeMap<L>::size() const {
  return impl_ ? impl_->scopes.size() : 0;
}

template <typename L>
void ScopeMap<L>::fail(std::string_view msg, std::optional<ScopeKind> k) {
  // The first failure stays: a later one does not overwrite its message.
  if (!error_) error_ = core::Error(std::string(msg) + (k ? std::string(scope_kind_name(*k)) : ""));
}

template <typename L>
void ScopeMap<L>::build(const ResolveEvent<L>& ev, const Scope<L>& scope,
                        std::vector<OwnedDeclRef>& pending) {
  using E = ResolveEvent<L>;
  if (!impl_) impl_ = std::make_unique<Impl>();
  auto& scopes = impl_->scopes;
  if (auto* o = std::get_if<typename E::ScopeOpened>(&ev.v)) {
    const Key k = key_of(o->key);
    if (scopes.contains(k)) return fail("resolver: scope opened twice: ", o->key.kind);
    ScopeRec<L> rec;
    // Names already pending when a scope opens become the first declarations of that scope, not of
    // its parent.
    rec.decls = std::move(pending);
    const Scope<L>* parent = scope.parent();
    // A scope directly under a file scope keeps no parent, which is the mark root_keys() looks
    // for.
    if (parent && !parent->is_file()) {
      const auto& pk = *parent->key();
      auto it = scopes.find(key_of(pk));
      if (it == scopes.end()) return fail("Can't find scope for ", pk.kind);
      // The link to the parent must be written before the emplace below: an insertion may rehash
      // the flat map and invalidate `it`.
      it->second.second.children.push_back(owned_key<L>(o->key));
      rec.parent = owned_key<L>(pk);
    }
    scopes.emplace(k, std::pair(owned_key<L>(o->key), std::move(rec)));
  } else if (std::get_if<typename E::Declared>(&ev.v)) {
    if (scope.is_file()) return fail("resolver: declaration outside a local scope", std::nullopt);
    auto it = scopes.find(key_of(*scope.key()));
    if (it == scopes.end()) return fail("Can't find scope for ", scope.key()->kind);
    for (auto& d : pending) it->second.second.decls.push_back(std::move(d));
  } else if (auto* r = std::get_if<typename E::IdRef>(&ev.v)) {
    if (scope.is_file()) return;
    auto it = scopes.find(key_of(*scope.key()));
    if (it == scopes.end()) return fail("Can't find scope for ", scope.key()->kind);
    it->second.second.refs.emplace_back(L::own(r->node), r->decl);
  }
  // A moved-from vector has an unspecified content, so it is emptied explicitly before the next
  // event's names are gathered.
  pending.clear();
}

template class ScopeMap<core::SharedLayer>;
template class ScopeMap<core::StLayer>;

}  // namespace qelvish::go_ty
