#include "go/proj/proj.hpp"

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <string>

#include <tbb/task_arena.h>

#include "core/core/base/fatal.hpp"
#include "core/core/base/log.hpp"
#include "core/core/base/memory.hpp"
#include "go/proj/body_edits.hpp"
#include "go/ty/stub/universe.hpp"
#include "go/ty/stubbuild/stub_build.hpp"

namespace qelvish::go_proj {

namespace {

const log::Logger& proj_log() {
  static const log::Logger lg = log::get("qelvish_go_proj::proj");
  return lg;
}

template <class M>
void remove_all(M& m) {
  for (const auto& k : M::keys_at(*m.contents(), m.reader().version())) m.remove(k);
}

// A large update frees most of what its jobs allocated (trees, type-check tables) on many
// threads; the allocator keeps those pages unless asked to give them back. Trimming a large heap
// takes a while: it runs on the pool, so that the update ends without it.
void release_freed_memory(const PackSetChanges& c, std::size_t stubs_built) {
  constexpr std::size_t kLargeUpdate = 32;
  if (c.loaded.size() + c.reloaded.size() + c.activated.size() + stubs_built >= kLargeUpdate)
    tbb::this_task_arena::enqueue([] { memory::release_free_memory(); });
}

// Whether the update (inside its write scope) changed function bodies and nothing else.
bool only_body_edits(const GoProj& proj, const PackSetChanges& c, const PackIdSet& stubs_written) {
  if (!c.loaded.empty() || !c.unloaded.empty() || !c.activated.empty() || !c.deactivated.empty() ||
      !stubs_written.empty())
    return false;
  return std::all_of(c.reloaded.begin(), c.reloaded.end(),
                     [&](const GoPackId& id) { return body_edited_files(proj, id).has_value(); });
}

// The steps of an update after its stubs are written: the file and stub indexes.
void update_indexes(GoProj& proj, const PackSetChanges& changes, const PackIdSet& changed_stubs,
                    const ProjUpdateSteps& steps) {
  if (steps.update_file_indexes) steps.update_file_indexes(proj, changes);
  proj.idx_records.clear();
  if (steps.update_stub_indexes)
    steps.update_stub_indexes(proj, changed_stubs, changes.deactivated);
  if (!only_body_edits(proj, changes, changed_stubs)) ++proj.decls_gen;
  release_freed_memory(changes, proj.stubs_built);
}

}  // namespace

std::shared_ptr<const go_ty::Stub> ProjStubProvider::get_stub(const GoPackId& id) const {
  if (id.kind == GoPackKind::Prod && id.path == go_ty::kBuiltinPath) return universe_;
  auto s = stubs_.get(id);
  return s ? *s : nullptr;
}

GoProj::GoProj(const vdata::VDataReader& vd)
    : pack_set(vd),
      stubs(vd),
      universe(go_ty::build_universe()),
      build_stub(go_ty::build_frozen_stub),
      idxs(vd) {}

GoProjSnapshot GoProj::snapshot() const {
  const vdata::VSnapshot s = pack_set.packs.reader().snapshot();
  return GoProjSnapshot{pack_set.packs.view(s),
                        pack_set.files.view(s),
                        universe,
                        stubs.view(s),
                        std::make_shared<const ProjIdxsView>(idxs.view(s)),
                        decls_gen};
}

std::optional<PackData> pack_at(const PacksMap::View& packs, const GoPackId& id) {
  return packs.get(id);
}

std::optional<PackData> snap_pack(const GoProjSnapshot& s, const GoPackId& id) {
  return s.packs.get(id);
}

std::optional<GoPackId> snap_file_pack(const GoProjSnapshot& s, const url::Url& url) {
  return s.files.get(url);
}

std::vector<GoPackId> snap_pack_ids(const GoProjSnapshot& s) {
  return s.packs.keys();
}

std::vector<GoPackId> snap_importers(const GoProjSnapshot& s, const std::string& path) {
  std::vector<GoPackId> out;
  for (const PackRef& r : s.idxs->import_idx.owners_with_key(path)) out.push_back(*r);
  return out;
}

std::shared_ptr<const go_ty::Stub> snap_stored_stub(const GoProjSnapshot& s, const GoPackId& id) {
  auto stub = s.stubs.get(id);
  return stub ? *stub : nullptr;
}

std::optional<PackData> get_pack_data(const PacksMap::Contents& packs, const GoPackId& id,
                                      vdata::Version v) {
  return PacksMap::get(packs, id, v);
}

void GoProj::forget_all(fs::FsClientIntfc& fs) {
  // A build still running reads the project: it ends before anything is dropped.
  pending_stubs.reset();
  pack_set.clear();
  remove_all(stubs);
  stub_deps.clear();
  cycle_breaks.clear();
  failed_stubs.clear();
  idxs.clear();
  idx_records.clear();
  activation_requests.clear();
  // A module whose registration was cut short may not be watched; the rest must still go.
  for (const ModData& m : sync.mod_list()) {
    try {
      fs.unwatch(m.folder);
    } catch (const core::FatalError& e) {
      proj_log()->warn("forget_all: {}", e.what());
    }
  }
  sync = PackSetSync{};
  (void)fs.take_updates();
  // Nothing the open files' checks read is left.
  ++decls_gen;
}

void GoProj::gc(vdata::Version b) {
  // A pending build reads the maps: they are pruned at a later collection.
  if (stubs_building(*this)) return;
  pack_set.packs.gc(b);
  pack_set.files.gc(b);
  stubs.gc(b);
  idxs.gc(b);
}

std::size_t drop_parsed_trees(GoProj& proj, vdata::VData& vd, const PackIdSet& keep) {
  // Nothing is written while a stub build reads the project.
  if (proj.pending_stubs) return 0;
  std::vector<std::pair<GoPackId, PackData>> parsed;
  for (const PackData& pd : proj.pack_set.packs.view().values()) {
    if (!pd.pack || keep.contains(pd.pack->pid())) continue;
    const auto& files = pd.pack->files();
    if (std::any_of(files.begin(), files.end(), [](const GoFile& f) { return f.parsed(); }))
      parsed.emplace_back(pd.pack->pid(), pd);
  }
  if (parsed.empty()) return 0;
  auto scope = vd.begin_write();
  for (auto& [id, pd] : parsed) {
    std::vector<GoFile> files;
    files.reserve(pd.pack->files().size());
    for (const GoFile& f : pd.pack->files()) files.push_back(f.unparsed());
    // The same package over unparsed files: name and language version stay.
    pd.pack = pd.pack->with_files(std::move(files));
    proj.pack_set.packs.insert(id, std::move(pd));
  }
  proj_log()->debug("Parsed trees dropped in {} packages", parsed.size());
  return parsed.size();
}

bool proj_has_work(GoProj& proj, fs::FsClientIntfc& fs) {
  return fs.has_updates() || !proj.activation_requests.empty() || proj.sync.has_pending() ||
         pending_stubs_due(proj);
}

void note_step(const GoProj& proj, std::string step) {
  if (proj.on_step) proj.on_step(std::move(step));
}

namespace {

// The changes of `c` that concern the packages in `in` (or, with `keep_out`, the others): loads,
// reloads and activations; unloads and deactivations go with the others.
PackSetChanges split_changes(const PackSetChanges& c, const PackIdSet& in, bool keep_out) {
  PackSetChanges out;
  auto pick = [&](const PackIdSet& from, PackIdSet& to) {
    for (const GoPackId& id : from)
      if (in.contains(id) != keep_out) to.insert(id);
  };
  pick(c.loaded, out.loaded);
  pick(c.reloaded, out.reloaded);
  pick(c.activated, out.activated);
  if (keep_out) {
    out.unloaded = c.unloaded;
    out.deactivated = c.deactivated;
  }
  return out;
}

// Whether any of `ids` is a package the pending build still makes.
bool touches_pending(const GoProj& proj, std::initializer_list<const PackIdSet*> ids) {
  const PackIdSet& building = proj.pending_stubs->packs;
  for (const PackIdSet* set : ids)
    for (const GoPackId& id : *set)
      if (building.contains(id)) return true;
  return false;
}

}  // namespace

PackSetChanges update_proj(GoProj& proj, fs::FsClientIntfc& fs, const ProjUpdateSteps& steps) {
  log::Span span(proj_log(), "update_proj");
  proj_log()->debug("update_proj");
  try {
    // The earlier update's build is finished: what follows builds on its stubs.
    auto finish_pending = [&] {
      std::unique_ptr<PendingStubs> pending = std::move(proj.pending_stubs);
      note_step(proj, "waiting for the stub build of " + pending->what());
      proj.stubs_built = 0;
      const PackIdSet changed_stubs = finish_pending_stubs(proj, *pending);
      note_step(proj, "indexing");
      update_indexes(proj, pending->changes, changed_stubs, steps);
    };
    // What the build finished meanwhile is written, so that later steps build on it.
    auto take_finished = [&] {
      note_step(proj, "writing finished stubs");
      PendingStubs& p = *proj.pending_stubs;
      const PackIdSet written = take_finished_stubs(proj, p);
      PackSetChanges done = split_changes(p.changes, p.packs, true);
      p.changes = split_changes(p.changes, p.packs, false);
      update_indexes(proj, done, written, steps);
    };
    if (pending_stubs_due(proj)) {
      if (!proj.stub_wait || proj.pending_stubs->done())
        finish_pending();
      else
        take_finished();
    }
    PackIdSet requests = std::move(proj.activation_requests);
    proj.activation_requests.clear();
    note_step(proj, "loading packages");
    process_upd(proj.sync, fs);
    PackIdSet added = std::move(proj.sync.added);
    PackIdSet rmed = std::move(proj.sync.rmed);
    auto changed = std::move(proj.sync.changed);
    proj.sync.added.clear();
    proj.sync.rmed.clear();
    proj.sync.changed.clear();
    PackIdSet changed_packs = added;
    for (const auto& [id, fc] : changed) changed_packs.insert(id);
    for (const GoPackId& id : rmed) changed_packs.erase(id);
    // A package the pending build makes must not change under it.
    if (proj.pending_stubs && touches_pending(proj, {&changed_packs, &rmed})) finish_pending();
    PackSetChanges changes = PackSet::update(PackSetUpdate{
        proj.pack_set, proj.sync, fs, std::move(requests), std::move(added), std::move(rmed),
        std::move(changed), std::move(changed_packs), PackSetChanges{}});
    if (PackIdSet needed = pending_stubs_read(proj, changes); !needed.empty()) {
      note_step(proj, "waiting for the stub build of " + proj.pending_stubs->what());
      proj.pending_stubs->wait_finished(needed);
      if (proj.pending_stubs->done())
        finish_pending();
      else
        take_finished();
    }
    PackIdSet changed_stubs;
    proj.stubs_built = 0;
    const bool was_pending = proj.pending_stubs != nullptr;
    note_step(proj, "building stubs");
    if (steps.update_stubs) changed_stubs = steps.update_stubs(proj, changes);
    note_step(proj, "indexing");
    if (!was_pending && proj.pending_stubs) {
      // The index steps read the stubs and the records the build makes: those of the packages
      // still building wait for it.
      PendingStubs& p = *proj.pending_stubs;
      p.changes = split_changes(changes, p.packs, false);
      update_indexes(proj, split_changes(changes, p.packs, true), changed_stubs, steps);
      return changes;
    }
    update_indexes(proj, changes, changed_stubs, steps);
    return changes;
  } catch (...) {
    std::string what = "unknown failure";
    try {
      throw;
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    proj_log()->error("update_proj abandoned, the project will be rebuilt: {}", what);
    proj.forget_all(fs);
    proj.needs_rebuild = true;
    throw;
  }
}

}  // namespace qelvish::go_proj
