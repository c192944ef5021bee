#include "go/proj/proj_idxs.hpp"

namespace qelvish::go_proj {

namespace {

template <class M>
void remove_all(M& m) {
  for (const auto& k : M::keys_at(*m.contents(), m.reader().version())) m.remove(k);
}

template <class I>
void remove_owners(I& idx) {
  const auto& by_owner = idx.by_owner();
  using ByOwner = std::remove_cvref_t<decltype(by_owner)>;
  for (const auto& o : ByOwner::keys_at(*by_owner.contents(), by_owner.reader().version()))
    idx.remove_owner(o);
}

}  // namespace

ProjIdxs::ProjIdxs(const vdata::VDataReader& vd)
    : nav_idx(vd),
      doc_idx(vd),
      ident_idx(vd),
      method_idx(vd),
      intfc_method_idx(vd),
      import_idx(vd),
      intfc_names(vd),
      ty_emb_idx(vd) {}

ProjIdxs::View ProjIdxs::view(const vdata::VSnapshot& s) const {
  return View{nav_idx.view(s),     doc_idx.view(s),          ident_idx.view(s),
              method_idx.view(s),  intfc_method_idx.view(s), import_idx.view(s),
              intfc_names.view(s), ty_emb_idx.view(s)};
}

void ProjIdxs::clear() {
  remove_all(nav_idx);
  remove_all(doc_idx);
  remove_owners(ident_idx);
  remove_owners(method_idx);
  remove_owners(intfc_method_idx);
  remove_owners(import_idx);
  remove_all(intfc_names);
  remove_owners(ty_emb_idx);
}

void ProjIdxs::gc(vdata::Version b) {
  nav_idx.gc(b);
  doc_idx.gc(b);
  ident_idx.gc(b);
  method_idx.gc(b);
  intfc_method_idx.gc(b);
  import_idx.gc(b);
  intfc_names.gc(b);
  ty_emb_idx.gc(b);
}

}  // namespace qelvish::go_proj
