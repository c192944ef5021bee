/*
 * Keeps the nine per-package indexes in step with the package set and the stubs. The file-index
 * update takes each affected package down one of three paths: a record the stub build left in
 * `idx_records`, a cheap patch of the stored indexes after body-only edits, or a full build. The
 * stub-index update derives the method and embedding indexes from stubs already stored, so it has
 * to follow the stub update. Both gather their results in local lists first and write the
 * versioned maps at the end, removals going in along with the new entries.
 */
#include "go/proj/proj_idxs.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/core/base/fatal.hpp"
#include "core/core/base/log.hpp"
#include "go/proj/body_edits.hpp"
#include "go/proj/idxs/stub_idxs.hpp"
#include "go/proj/proj.hpp"

namespace qelvish::go_proj {

namespace {

template <class M>
void remove_all(M& m) {
  for (const auto& k : M::keys_at(*m.contents(), m.reader().version())) m.remove(k);
}

// Owner-keyed indexes have no flat key list to walk, so the owners present at the reader's version
// are listed through `by_owner` and each is withdrawn with everything it contributed.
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
      depr_idx(vd),
      ident_idx(vd),
      method_idx(vd),
      intfc_method_idx(vd),
      import_idx(vd),
      intfc_names(vd),
      ty_emb_idx(vd) {}

ProjIdxs::View ProjIdxs::view(const vdata::VSnapshot& s) const {
  // The initialisers are positional and must follow the field order of ProjIdxsView. `method_idx`
  // and `intfc_method_idx` have the same view type, so swapping those two would still compile and
  // answer queries from the wrong index.
  return View{nav_idx.view(s),    doc_idx.view(s),     depr_idx.view(s),
              ident_idx.view(s),  method_idx.view(s),  intfc_method_idx.view(s),
              import_idx.view(s), intfc_names.view(s), ty_emb_idx.view(s)};
}

// Each index has to be listed here by hand: one left out would keep entries of packages the
// project has already forgotten.
void ProjIdxs::clear() {
  remove_all(nav_idx);
  remove_all(doc_idx);
  remove_all(depr_idx);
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
  depr_idx.gc(b);
  ident_idx.gc(b);
  method_idx.gc(b);
  intfc_method_idx.gc(b);
  import_idx.gc(b);
  intfc_names.gc(b);
  ty_emb_idx.gc(b);
}

// --- Updates ------------------------------------------------------------------------------------

namespace {

const log::Logger& proj_idxs_log() {
  static const log::Logger lg = log::get("qelvish_go_proj::proj_idxs");
  return lg;
}

// The entries of the removed packages that have one, then the new entries in list order.
template <class V>
void store_pack_idx(PackIdxMap<V>& m, const PackIdSet& removed,
                    std::vector<std::pair<GoPackId, std::shared_ptr<const V>>> updates) {
  // Removals come first, so an id that is in both lists ends up with its new record.
  for (const GoPackId& id : removed) m.remove(id);
  for (auto& [id, x] : updates) m.insert(std::move(id), std::move(x));
}

// The index update of an active package, loaded before, whose files changed inside function
// bodies only: a navigation index read again over the edited files, and the identifiers they
// add. False when the package needs a full build of its indexes.
bool update_body_edit_idxs(
    const GoProj& proj, const PackSetChanges& changes, const PackData& pd,
    std::vector<std::pair<GoPackId, std::shared_ptr<const NavIdx>>>& navs,
    std::vector<std::pair<PackRef, absl::flat_hash_set<std::string>>>& idents) {
  const GoPackId& id = pd.pack->pid();
  // The patch starts from indexes stored earlier, so a package loaded or activated in this same
  // update is sent to the full build even if it also counts as reloaded.
  if (!pd.active || !changes.reloaded.contains(id) || changes.loaded.contains(id) ||
      changes.activated.contains(id))
    return false;
  auto nav = proj.idxs.nav_idx.get_current(id);
  auto names = proj.idxs.ident_idx.by_owner().get_current(PackRef::make(id));
  // Both layers are tested: there may be no entry at all, or an entry holding a null pointer.
  if (!nav || !*nav || !names || !*names) return false;
  FnStarts fn_starts;
  std::optional<UrlSet> edited = body_edited_files(proj, id, &fn_starts);
  if (!edited) return false;
  std::optional<NavIdx> again = nav_idx_read_again(**nav, *pd.pack, *edited);
  if (!again) return false;
  // Nothing is appended before this point, so a false return leaves both output lists untouched
  // and the caller can queue a full build.
  navs.emplace_back(id, std::make_shared<const NavIdx>(std::move(*again)));
  // No result here means the stored identifier set stays as it is; only the navigation index is
  // replaced.
  if (auto more = idents_with_edits(**names, *pd.pack, fn_starts))
    idents.emplace_back(PackRef::make(id), std::move(*more));
  proj_idxs_log()->debug("Indexes of {} read again over {} files with edited bodies",
                         id.to_string(), edited->size());
  return true;
}

}  // namespace

void update_file_indexes(GoProj& proj, const PackSetChanges& changes) {
  log::Span span(proj_idxs_log(), "update_file_indexes");
  std::vector<GoPackId> ids;
  // A package can be in several of the sets, for instance loaded and activated at once; `seen`
  // gives it a single slot and a single build.
  PackIdSet seen;
  for (const PackIdSet* set : {&changes.loaded, &changes.activated, &changes.reloaded})
    for (const GoPackId& id : *set)
      if (seen.insert(id).second) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  // Records the stub build made from its trees are taken as they are; the rest are built here.
  std::vector<PackIdxJob> jobs;
  // Maps a job back to its slot. With ids [a, b, c] and a ready record for b, the jobs are [a, c]
  // and `job_pos` is [0, 2], so built[1] lands in slots[2]. This relies on the results coming back
  // in job order.
  std::vector<std::size_t> job_pos;
  std::vector<std::optional<PackIdxRecord>> slots(ids.size());
  // Packages whose function bodies alone changed keep their indexes but for node ids and names.
  std::vector<std::pair<GoPackId, std::shared_ptr<const NavIdx>>> read_again;
  std::vector<std::pair<PackRef, absl::flat_hash_set<std::string>>> gained;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const GoPackId& id = ids[i];
    if (auto it = proj.idx_records.find(id); it != proj.idx_records.end()) {
      slots[i] = std::move(it->second);
      continue;
    }
    auto pd = proj.pack_set.packs.get_current(id);
    if (!pd || !pd->pack) core::fatal("update_file_indexes: no loaded pack for " + id.to_string());
    // The slot stays empty for a patched package and is skipped when the records are collected;
    // its changes travel in `read_again` and `gained` instead.
    if (update_body_edit_idxs(proj, changes, *pd, read_again, gained)) continue;
    jobs.push_back(PackIdxJob{*pd->pack, pd->active});
    job_pos.push_back(i);
  }
  // What is left are moved-from records and those of packages outside this update; dropping them
  // keeps a later update from taking them as current.
  proj.idx_records.clear();
  std::vector<PackIdxRecord> built = build_pack_idx_records(jobs);
  jobs.clear();
  for (std::size_t j = 0; j < built.size(); ++j) slots[job_pos[j]] = std::move(built[j]);
  built.clear();
  std::vector<PackIdxRecord> records;
  records.reserve(slots.size());
  for (auto& r : slots)
    if (r) records.push_back(std::move(*r));
  slots.clear();

  std::vector<std::pair<GoPackId, std::shared_ptr<const NavIdx>>> navs;
  std::vector<std::pair<GoPackId, std::shared_ptr<const DocIdx>>> docs;
  std::vector<std::pair<GoPackId, std::shared_ptr<const DeprIdx>>> deprs;
  std::vector<std::pair<PackRef, absl::flat_hash_set<std::string>>> idents;
  std::vector<std::pair<PackRef, absl::flat_hash_map<std::string, std::uint64_t>>> imports;
  std::vector<std::pair<GoPackId, std::shared_ptr<const IntfcsIdx>>> intfcs;
  for (PackIdxRecord& r : records) {
    // A record may come without file indexes, but its interface names are stored either way.
    if (r.file_idxs) {
      FileIdxs& f = *r.file_idxs;
      navs.emplace_back(r.id, std::move(f.nav));
      docs.emplace_back(r.id, std::move(f.docs));
      deprs.emplace_back(r.id, std::move(f.deprs));
      idents.emplace_back(PackRef(std::move(f.idents.pack)), std::move(f.idents.idents));
      imports.emplace_back(PackRef(std::move(f.imports.pack)), std::move(f.imports.imports));
    }
    intfcs.emplace_back(r.id, std::move(r.intfcs));
  }
  records.clear();
  ProjIdxs& x = proj.idxs;
  store_pack_idx(x.nav_idx, changes.deactivated, std::move(navs));
  store_pack_idx(x.doc_idx, changes.deactivated, std::move(docs));
  store_pack_idx(x.depr_idx, changes.deactivated, std::move(deprs));
  x.ident_idx.apply(changes.deactivated, std::move(idents));
  x.import_idx.apply(changes.deactivated, std::move(imports));
  // Removal goes by `unloaded` here, unlike the indexes above: a package that is deactivated but
  // still loaded keeps its interface names.
  store_pack_idx(x.intfc_names, changes.unloaded, std::move(intfcs));
  // Patched packages get only these two writes, so their doc, deprecation, import and interface
  // entries stay as stored. Inactive packages never reach these lists, so no entry removed above
  // comes back.
  for (auto& [id, nav] : read_again) x.nav_idx.insert(std::move(id), std::move(nav));
  for (auto& [pack, idents] : gained) x.ident_idx.set_owner(std::move(pack), std::move(idents));
}

void update_stub_indexes(GoProj& proj, const PackIdSet& changed_stubs,
                         const PackIdSet& deactivated) {
  log::Span span(proj_idxs_log(), "update_stub_indexes");
  std::vector<GoPackId> ids(changed_stubs.begin(), changed_stubs.end());
  std::sort(ids.begin(), ids.end());
  std::vector<std::shared_ptr<const go_ty::Stub>> stubs;
  stubs.reserve(ids.size());
  for (const GoPackId& id : ids) {
    auto s = proj.stubs.get_current(id);
    // A package whose build failed passes too, since the stub update stores a fallback stub for
    // it; a missing stub means the steps ran out of order.
    if (!s || !*s) core::fatal("update_stub_indexes: no stub for " + id.to_string());
    stubs.push_back(std::move(*s));
  }
  std::vector<PackStubIdxs> records = build_stub_idx_records(stubs);
  stubs.clear();

  std::vector<std::pair<PackRef, TyEmbIdx::Map>> ty_embs;
  std::vector<std::pair<PackRef, MethodMap>> methods;
  std::vector<std::pair<PackRef, MethodMap>> intfc_methods;
  for (PackStubIdxs& r : records) {
    // A package without embeddings still hands over an empty map; skipping it would leave its
    // earlier embedding entries in place.
    ty_embs.emplace_back(PackRef::make(r.id), r.ty_emb ? r.ty_emb->embedders : TyEmbIdx::Map{});
    PackRef pack = r.methods.pack ? PackRef(r.methods.pack) : PackRef::make(r.id);
    // `pack` is copied here because the next line moves from it.
    methods.emplace_back(pack, std::move(r.methods.methods));
    intfc_methods.emplace_back(std::move(pack), std::move(r.methods.intfc_methods));
  }
  records.clear();
  ProjIdxs& x = proj.idxs;
  x.ty_emb_idx.apply(deactivated, std::move(ty_embs));
  x.method_idx.apply(deactivated, std::move(methods));
  x.intfc_method_idx.apply(deactivated, std::move(intfc_methods));
}

}  // namespace qelvish::go_proj
