#include "go/proj/proj_idxs.hpp"

namespace qelvish::go_proj {

ProjIdxs::ProjIdxs(const vdata::VDataReader& vd)
    : nav_idx(vd),
      doc_idx(vd),
      ident_idx(vd),
      ident_data(vd),
      method_idx(vd),
      method_data(vd),
      intfc_method_idx(vd),
      intfc_method_data(vd),
      import_idx(vd),
      import_data(vd),
      intfc_names(vd),
      ty_emb_idx(vd),
      ty_emb_data(vd) {}

ProjIdxs::View ProjIdxs::view(const vdata::VSnapshot& s) const {
  return View{nav_idx.view(s),          doc_idx.view(s),           ident_idx.view(s),
              ident_data.view(s),       method_idx.view(s),        method_data.view(s),
              intfc_method_idx.view(s), intfc_method_data.view(s), import_idx.view(s),
              import_data.view(s),      intfc_names.view(s),       ty_emb_idx.view(s),
              ty_emb_data.view(s)};
}

void ProjIdxs::gc(vdata::Version b) {
  nav_idx.gc(b);
  doc_idx.gc(b);
  ident_idx.gc(b);
  ident_data.gc(b);
  method_idx.gc(b);
  method_data.gc(b);
  intfc_method_idx.gc(b);
  intfc_method_data.gc(b);
  import_idx.gc(b);
  import_data.gc(b);
  intfc_names.gc(b);
  ty_emb_idx.gc(b);
  ty_emb_data.gc(b);
}

}  // namespace qelvish::go_proj
