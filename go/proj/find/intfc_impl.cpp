// Interface implementations through the method and embedding indexes.

#include "go/proj/find/intfc_impl.hpp"

#include <algorithm>
#include <deque>

#include <absl/container/flat_hash_set.h>

#include "go/proj/find/refs_batch.hpp"
#include "go/proj/find/target_finder.hpp"
#include "go/proj/proj.hpp"
#include "go/ty/rel/impl_map.hpp"
#include "go/ty/rel/implements.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_proj::find {

namespace {

using go_ty::TyData;
using go_ty::TyId;
using K = ExtRefTarget::Kind;
using TyKeySet = absl::flat_hash_set<TyKey>;

// How `ty` or *ty implements the interface: the pointer first (its method set holds the
// type's), then the type itself, the only one that a type set of non-pointer terms
// (`interface{ ~int | ~float64; M() }`) can hold.
auto ty_or_ptr_impl(go_ty::TyCtx& cx, TyId ty, TyId intfc) {
  auto impl = go_ty::ty_or_ptr_implements_intfc(cx, ty, intfc);
  if (!impl) impl = go_ty::ty_implements_intfc(cx, ty, intfc);
  return impl;
}

std::shared_ptr<const go_ty::Stub> stub_of(const GoProjSnapshot& s, const GoPackId& id) {
  return s.stub_provider().get_stub(id);
}

// Builds the index key from name and counts alone: `Read(p []byte) (n int, err error)` gives Read,
// 1, 2. Parameter types are not part of it, so a match only makes a candidate. A member whose type
// is not a function has no key.
std::optional<MethodKey> method_key(const go_ty::TyTable& t, const go_ty::TyMember& m) {
  const TyData d = t.data_of(m.ty);
  const auto* fn = d.get_if<TyData::Func>();
  if (!fn) return std::nullopt;
  const go_ty::Sign& sg = t.sign(fn->sign);
  return MethodKey{std::string(m.name()), static_cast<std::uint16_t>(sg.params.size()),
                   static_cast<std::uint16_t>(sg.results.size())};
}

// The same type may be queued more than once; the caller drops repeats when it takes them out.
void add_seeds(const MethodOwnerIdx::View& idx, const MethodKey& key, std::deque<TyKey>& queue) {
  for (auto& [owner, names] : idx.owner_entries(key))
    for (const std::string& n : names) queue.push_back(TyKey{*owner, n});
}

std::vector<go_ty::TyMember> methods_only(go_ty::TyCtx& cx, TyId ty) {
  std::vector<go_ty::TyMember> out = go_ty::method_set_of(cx, ty);
  std::erase_if(out, [](const go_ty::TyMember& m) { return !m.is_method(); });
  return out;
}

TyId named(go_ty::TyCtx& cx, const GoPackId& id, std::string_view name) {
  return cx.table.mk_ty(TyData::Named{id.path, id.kind, name});
}

}  // namespace

// All three kinds are tried because each has its own stub, and a declaration that is not an
// interface in one does not end the search.
bool is_intfc_ty(const GoProjSnapshot& s, std::string_view path, std::string_view name) {
  for (GoPackKind k : {GoPackKind::Prod, GoPackKind::Test, GoPackKind::TestPack}) {
    auto stub = stub_of(s, GoPackId{std::string(path), k});
    if (!stub) continue;
    auto e = stub->lookup_ty(name);
    if (!e) continue;
    const go_ty::TyTable& t = stub->table();
    if (t.data_of(t.generic(e->decl).body).is<TyData::Intfc>()) return true;
  }
  return false;
}

std::optional<IntfcImpls> find_intfc_impls(const GoProjSnapshot& s, go_ty::TyCtx& cx,
                                           std::string_view name) {
  const GoPackId pid = cx.pack_id();
  auto found = find_target(s, RefTargetView::Ty{name, go_ty::TyTarget::QName{view(pid), name}});
  if (!found || found->ty_kind != FoundTarget::TyKind::Def) return std::nullopt;
  auto lit = go_ty::syn::type_child(found->decl.node);
  if (!lit || !go_ty::syn::is(*lit, go_lang::GoNodeKind::IntfcType)) return std::nullopt;
  auto id = go_ty::syn::id_token(found->decl.node);
  const std::string decl_name = id ? id->text_string() : std::string();
  const TyId intfc = named(cx, pid, decl_name);

  IntfcImpls out;
  const std::vector<go_ty::TyMember> ms = methods_only(cx, intfc);
  // An interface without methods gives an empty result rather than every type, as there is no
  // method shape to look up.
  if (ms.empty()) return out;
  // Each method name gets its entry up front, so a method that nothing implements still appears
  // with an empty set.
  for (const auto& m : ms) out.methods.emplace(std::string(m.name()), ExtRefTargetSet{});

  std::vector<TyKeySet> per_method;
  for (const auto& m : ms) {
    auto key = method_key(cx.table, m);
    if (!key) continue;
    std::deque<TyKey> queue;
    // Interfaces are seeds as well, because a struct that embeds one gets the method by promotion.
    // They are dropped only after the embedding walk has passed through them.
    add_seeds(s.idxs->intfc_method_idx, *key, queue);
    add_seeds(s.idxs->method_idx, *key, queue);
    TyKeySet visited;
    while (!queue.empty()) {
      TyKey k = std::move(queue.front());
      queue.pop_front();
      // Tested on removal, since a type can be queued by several embedded types before its turn.
      // This also ends the walk when embeddings form a cycle.
      if (visited.contains(k)) continue;
      TyKeySet embedders;
      for (auto& [owner, names] : s.idxs->ty_emb_idx.owner_entries(k))
        for (const std::string& n : names) embedders.insert(TyKey{*owner, n});
      for (const TyKey& e : embedders) queue.push_back(e);
      visited.insert(std::move(k));
    }
    // Entries whose type the package's stub no longer declares are stale.
    absl::erase_if(visited, [&](const TyKey& k) {
      // A missing type only drops its entry, while a missing stub is fatal.
      auto stub = stub_of(s, k.pack);
      if (!stub) core::fatal("intfc_impls: no stub");
      return !stub->lookup_ty(k.name);
    });
    per_method.push_back(std::move(visited));
  }
  // With no usable key there is no set to start from, and front() below needs at least one.
  if (per_method.empty()) return out;
  // Starting from the smallest set keeps the intersection cheap without changing its result: with
  // sets of 3, 500 and 2000 types, only 3 are copied and looked up in the others.
  std::stable_sort(per_method.begin(), per_method.end(),
                   [](const TyKeySet& a, const TyKeySet& b) { return a.size() < b.size(); });
  TyKeySet survivors = per_method.front();
  for (std::size_t i = 1; i < per_method.size(); ++i)
    absl::erase_if(survivors, [&](const TyKey& k) { return !per_method[i].contains(k); });

  for (const TyKey& t : survivors) {
    if (is_intfc_ty(s, t.pack.path, t.name)) continue;
    // The indexes matched names and counts only, so this test settles whether the parameter and
    // result types fit as well.
    auto impl = ty_or_ptr_impl(cx, named(cx, t.pack, t.name), intfc);
    if (!impl) continue;
    out.types.insert(ExtRefTarget{K::Ty, t.pack, t.name, "", false});
    for (const auto& [mname, member] : *impl) {
      const auto* m = member.decl.get_if<go_ty::OwnedDeclRef::Method>();
      if (!m) continue;
      const auto* owner = std::get_if<go_ty::BasicTyTarget<std::string>::QName>(&m->recv_ty.v);
      // A promoted method is credited to the type that declares it: if S embeds Base and Base has
      // Close, S goes into `types` but Close is listed under Base. A method promoted from an
      // embedded interface has no body to point at and is left out.
      if (!owner || is_intfc_ty(s, owner->pid.path, owner->name)) continue;
      out.methods[mname].insert(ExtRefTarget{K::Method, GoPackId{owner->pid.path, owner->pid.kind},
                                             m->name, owner->name, m->ptr});
    }
  }
  return out;
}

// Candidates are a union here, not an intersection: sharing one method shape is enough to be
// tested, and the final check demands the rest. An interface that shares no shape, such as an
// empty one, is not reported.
ExtRefTargetSet find_ty_intfcs(const GoProjSnapshot& s, go_ty::TyCtx& cx, std::string_view name) {
  const GoPackId pid = cx.pack_id();
  const TyId ty = named(cx, pid, name);
  TyKeySet cands;
  // The methods of *T: those of T and those with pointer receivers.
  for (const auto& m : methods_only(cx, cx.table.mk_ty(TyData::Ptr{ty}))) {
    auto key = method_key(cx.table, m);
    if (!key) continue;
    for (auto& [owner, names] : s.idxs->intfc_method_idx.owner_entries(*key))
      for (const std::string& n : names) cands.insert(TyKey{*owner, n});
  }
  // Interfaces that only embed a candidate declare none of its methods themselves: follow the
  // embedding index from every candidate to the interfaces that embed it.
  std::deque<TyKey> queue(cands.begin(), cands.end());
  while (!queue.empty()) {
    const TyKey k = std::move(queue.front());
    queue.pop_front();
    for (auto& [owner, names] : s.idxs->ty_emb_idx.owner_entries(k))
      for (const std::string& n : names) {
        TyKey e{*owner, n};
        // `cands` doubles as the visited set, so embedding cycles end. Structs that embed a
        // candidate are cut off here, as only interfaces can be answers.
        if (cands.contains(e) || !is_intfc_ty(s, e.pack.path, e.name)) continue;
        cands.insert(e);
        queue.push_back(std::move(e));
      }
  }
  // The queried type is not among its own interfaces.
  cands.erase(TyKey{pid, std::string(name)});
  // The queried type was removed only after the walk, so when it is an interface itself, those
  // that embed it have already been reached through it.
  ExtRefTargetSet out;
  for (const TyKey& c : cands)
    if (ty_or_ptr_impl(cx, ty, named(cx, c.pack, c.name)))
      out.insert(ExtRefTarget{K::Ty, c.pack, c.name, "", false});
  return out;
}

}  // namespace qelvish::go_proj::find
