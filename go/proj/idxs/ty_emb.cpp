/*
 * Reduces each embedded type of a stub to the named type beneath it and files the embedding type's
 * name under that key.
 */
#include "go/proj/idxs/ty_emb.hpp"

namespace qelvish::go_proj {

namespace {
// Wrappers a well-formed table nests far less deeply; the bound only keeps a damaged table from
// looping.
constexpr int kMaxUnwrap = 10000;
}  // namespace

void TyEmbIdx::add_embedded(Map& m, const go_ty::TyTable& t, go_ty::TyId ty,
                            std::string_view embedding) {
  // Each pass strips one layer: *List[int] goes from pointer to instance to the named List, which
  // is filed on the third pass. Any other kind of type ends the loop with nothing added.
  for (int step = 0; step < kMaxUnwrap; ++step) {
    const go_ty::TyData d = t.data_of(ty);
    if (const auto* p = d.get_if<go_ty::TyData::Ptr>()) {
      ty = p->elem;
      continue;
    }
    if (const auto* i = d.get_if<go_ty::TyData::Inst>()) {
      ty = i->base;
      continue;
    }
    if (const auto* n = d.get_if<go_ty::TyData::Named>()) {
      TyKey key{GoPackId{std::string(n->path), n->kind}, std::string(n->name)};
      // Appends without looking for duplicates, so a type that embeds both T and *T is listed
      // twice under T.
      m[std::move(key)].emplace_back(embedding);
    }
    return;
  }
}

TyEmbIdx TyEmbIdx::from_entry(const go_ty::StubIndexEntry& e, const go_ty::TyTable& t) {
  TyEmbIdx idx;
  for (const auto& [ty, name] : e.embeddings) add_embedded(idx.embedders, t, ty, name);
  return idx;
}

TyEmbIdx TyEmbIdx::build(std::shared_ptr<const go_ty::Stub> stub) {
  // The stub is passed as a copy of the pointer because its table is still needed to resolve the
  // entry's type ids.
  const go_ty::StubIndexEntry e = go_ty::stub_index_entry(stub);
  return from_entry(e, stub->table());
}

const std::vector<std::string>* TyEmbIdx::find(const TyKey& key) const {
  auto it = embedders.find(key);
  return it == embedders.end() ? nullptr : &it->second;
}

}  // namespace qelvish::go_proj
