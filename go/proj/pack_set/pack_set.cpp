/*
 * Applies a batch of changes to the package set in three steps: structure, loads of packages that
 * stay inactive, then loads and activations that spread along imports. Load jobs work on a LoadJob
 * that carries its own inputs and hand back a LoadedPack; the calling thread alone applies it to
 * the set. The active flag in `packs` and the reverse edges in `importers` describe the same state
 * and have to change together. The steps record what they did in PackSetChanges, whose mark
 * functions cancel opposite events, so the order of the marks matters. A broken invariant ends in
 * core::fatal.
 */
#include "go/proj/pack_set/pack_set.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <absl/container/flat_hash_map.h>

#include "core/core/base/fatal.hpp"
#include "core/core/base/log.hpp"

namespace qelvish::go_proj {

namespace {

const log::Logger& logger() {
  static const log::Logger lg = log::get("qelvish_go_proj::pack_set");
  return lg;
}

// A depth rather than a flag: a thread that waits inside a job can pick up another one, and the
// end of the inner job must not clear the mark of the outer.
thread_local int pool_job_depth = 0;

// Marks the running thread as inside a pool job of this component for its lifetime.
struct PoolJobMark {
  PoolJobMark() { ++pool_job_depth; }
  ~PoolJobMark() { --pool_job_depth; }
};

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string some_text(const GoPackId& id) {
  return "Some(" + id.to_string() + ")";
}

}  // namespace

bool in_pool_job() {
  return pool_job_depth > 0;
}

// --- Changes -----------------------------------------------------------------------------------

void PackSetChanges::mark_loaded(const GoPackId& p) {
  if (loaded.contains(p)) core::fatal("assertion failed: !self.loaded.contains(pack)");
  // A load is marked before the activation that follows it, so an id already in `activated` means
  // that the calls came in the wrong order.
  if (activated.contains(p)) core::fatal("assertion failed: !self.activated.contains(pack)");
  // An unload earlier in the batch and this load add up to a reload, so the id moves from one set
  // to the other.
  if (unloaded.erase(p) != 0)
    reloaded.insert(p);
  else
    loaded.insert(p);
}

void PackSetChanges::mark_unloaded(const GoPackId& p) {
  if (unloaded.contains(p)) core::fatal("assertion failed: !self.unloaded.contains(pack)");
  // An activation from this batch has to be cancelled by mark_deactivated before the unload is
  // marked.
  if (activated.contains(p)) core::fatal("assertion failed: !self.activated.contains(pack)");
  // A package loaded and unloaded within one batch leaves no trace. One that was only reloaded had
  // existed before the batch, so it ends up as unloaded.
  reloaded.erase(p);
  if (loaded.erase(p) == 0) unloaded.insert(p);
}

void PackSetChanges::mark_reloaded(const GoPackId& p) {
  if (unloaded.contains(p)) core::fatal("assertion failed: !self.unloaded.contains(pack)");
  reloaded.insert(p);
}

void PackSetChanges::mark_activated(const GoPackId& p) {
  if (activated.contains(p)) core::fatal("assertion failed: !self.activated.contains(pack)");
  // Activation and deactivation cancel each other, so these two functions never leave an id in
  // both sets.
  if (deactivated.erase(p) == 0) activated.insert(p);
}

void PackSetChanges::mark_deactivated(const GoPackId& p) {
  if (deactivated.contains(p)) core::fatal("assertion failed: !self.deactivated.contains(pack)");
  if (activated.erase(p) == 0) deactivated.insert(p);
}

LoadMode load_mode(ModRole role, const GoPackId& id) {
  switch (role) {
    case ModRole::Main:
      return LoadMode::Active;
    case ModRole::Std: {
      static constexpr std::string_view kCore[] = {"math",    "bytes",   "strings",   "strconv",
                                                   "unicode", "builtin", "math/cmplx"};
      // Only the production package qualifies: "strings" of kind Prod is Active, while "strings"
      // of another kind, or "fmt", is just Loaded.
      if (id.kind == GoPackKind::Prod)
        for (std::string_view p : kCore)
          if (id.path == p) return LoadMode::Active;
      return LoadMode::Loaded;
    }
    case ModRole::DirectDep:
    case ModRole::IndirectDep:
      break;
  }
  // Dependencies wait until an active package imports them or a request names them.
  return LoadMode::OnDemand;
}

// --- Loading -----------------------------------------------------------------------------------

std::string choose_pack_name(const GoPackId& id, const std::vector<GoFile>& files) {
  std::map<std::string, std::size_t> counts;
  // The files the build leaves out vote only when no file is built.
  const bool any_built =
      std::any_of(files.begin(), files.end(), [](const GoFile& f) { return f.in_build(); });
  for (const GoFile& f : files)
    if (f.in_build() || !any_built) ++counts[f.pack_name()];
  auto filter = [&](auto&& reject) {
    // A name that stands alone is never rejected, so a package whose files all say "main" keeps
    // that name. Several names can all go in one pass, such as "a_test" and "b_test", and then the
    // import path decides.
    if (counts.size() == 1) return;
    std::erase_if(counts, [&](const auto& kv) { return reject(kv.first); });
  };
  filter([](const std::string& n) { return n.empty(); });
  filter([](const std::string& n) { return ends_with(n, "_test"); });
  // Only a package clause naming "main" itself is outvoted (a package "domain" keeps its name).
  filter([](const std::string& n) { return n == "main"; });
  if (!counts.empty()) {
    auto best = counts.begin();
    // The map is walked in name order and `>=` lets a later name win a tie: with one vote each for
    // "a" and "b" the result is "b".
    for (auto it = counts.begin(); it != counts.end(); ++it)
      if (it->second >= best->second) best = it;
    return best->first;
  }
  // The last path element stands in for the name: "a/b/util" gives "util", and a path without a
  // slash is used whole.
  const std::size_t slash = id.path.rfind('/');
  return slash == std::string::npos ? id.path : id.path.substr(slash + 1);
}

LoadedPack load_pack(GoPackId id, const absl::flat_hash_map<Url, core::SharedStr>& texts,
                     std::optional<GoPack> old, const go_lang::BuildCtx* build,
                     go_lang::GoVersion lang) {
  UrlMap<GoFile> reuse;
  if (old) {
    for (const GoFile& f : old->files()) {
      // A file whose package clause disagrees with the old package name is not reused; it is made
      // again from its text.
      if (f.pack_name() != old->name()) continue;
      auto it = texts.find(f.url());
      if (it == texts.end()) continue;
      // The same text in a new object (a document opened over its file on disk, a file written
      // again unchanged) keeps the record and its parsed tree too.
      const core::SharedStr& now = it->second;
      const core::SharedStr& was = f.source_text();
      // The pointers are compared first, which spares the byte comparison for an unchanged object.
      // If just one side is null, the texts count as different.
      if (was != now && (!was || !now || *was != *now)) continue;
      // A file is made again when the configuration judges it otherwise now.
      const bool built =
          !build || go_lang::builds_file(*build, f.url().last_segment(), *f.source_text(),
                                         f.pack_name(), f.imports());
      if (built == f.in_build()) reuse.emplace(f.url(), f);
    }
  }
  std::vector<GoFile> files;
  files.reserve(texts.size());
  for (const auto& [u, f] : reuse) files.push_back(f);
  for (const auto& [u, text] : texts)
    if (!reuse.contains(u)) files.push_back(GoFile::make(u, text, build));
  std::string name = choose_pack_name(id, files);
  GoPack pack = GoPack::make(id, std::move(name), std::move(files), lang);
  old.reset();
  return LoadedPack{std::move(id), std::move(pack), true, nullptr};
}

LoadedPack load_pack(const LoadJob& job) {
  return load_pack(job.id, job.texts, job.old, &job.build, job.lang);
}

// --- Package set operations --------------------------------------------------------------------

bool PackSet::is_loaded(const GoPackId& id) const {
  auto pd = packs.get_current(id);
  return pd && pd->pack;
}

void PackSet::add(const GoPack& pack) {
  // The package must be registered and not loaded. It keeps the role from its registration and
  // enters inactive; its import edges come with activate.
  auto pd = packs.get_current(pack.pid());
  if (!pd) core::fatalf("pack_set: add: no pack data for {}", pack.pid().to_string());
  if (pd->pack) core::fatal("assertion failed: pd.pack.is_none()");
  packs.insert(pack.pid(), PackData{pack, pd->role, false});
}

void PackSet::unload(const GoPackId& id) {
  if (!is_loaded(id)) core::fatal("assertion failed: self.is_loaded(id)");
  // Copied before the record is replaced, because the old pack's imports are still needed to find
  // the edges to take out.
  PackData pd = *packs.get_current(id);
  packs.insert(id, PackData{std::nullopt, pd.role, false});
  // A loaded package has its pack; testing it keeps g++ 12 from taking the pack for
  // uninitialised (-Wmaybe-uninitialized) in the loop.
  if (!pd.active || !pd.pack) return;
  // Undoes the edges that activate entered. An entry without importers has to be erased, not left
  // empty, because needs_activation takes the mere presence of the key to mean that an active
  // package imports it.
  for (const GoPackId& imp : pd.pack->import_ids()) {
    auto it = importers.find(imp);
    if (it == importers.end())
      core::fatalf("pack_set: unload: no importers entry for {}", imp.to_string());
    it->second.erase(id);
    if (it->second.empty()) importers.erase(it);
  }
}

void PackSet::reload(const GoPack& pack) {
  auto pd = packs.get_current(pack.pid());
  // Read before unload, which clears the flag. Going through unload and activate, rather than
  // swapping the pack in place, takes the old imports out of `importers` and enters the new ones.
  const bool was_active = pd && pd->active;
  unload(pack.pid());
  add(pack);
  if (was_active) activate(pack.pid());
}

void PackSet::activate(const GoPackId& id) {
  auto pd = packs.get_current(id);
  if (!pd) core::fatalf("pack_set: activate: no pack data for {}", id.to_string());
  if (pd->active) core::fatal("assertion failed: !pd.active");
  if (!pd->pack) core::fatal("pack_set: activate: no pack found");
  // An import that is not registered gets an entry too. Should it be registered later,
  // needs_activation finds the entry and has it loaded.
  for (const GoPackId& imp : pd->pack->import_ids()) importers[imp].insert(id);
  pd->active = true;
  packs.insert(id, std::move(*pd));
}

void PackSet::clear() {
  // The versioned maps are emptied key by key, since request workers may still read them at the
  // version of an older snapshot.
  for (const GoPackId& id : PacksMap::keys_at(*packs.contents(), packs.reader().version()))
    packs.remove(id);
  for (const Url& u : FilesMap::keys_at(*files.contents(), files.reader().version()))
    files.remove(u);
  pack_files.clear();
  importers.clear();
}

// --- Structure ---------------------------------------------------------------------------------

void update_struct(PackSetUpdate& u) {
  log::Span span(logger(), "update_struct");
  PackSet& s = u.set;
  // New packages come first, so that the file additions below find a file set for their package.
  for (const GoPackId& id : u.added) {
    s.packs.insert(id, PackData{std::nullopt, u.sync.mod_role(id.path), false});
    s.pack_files[id].clear();
  }
  // All removals run before any addition, across all packages. A file that moves from package p to
  // package q is in both lists, and adding it to q while `files` still maps it to p would be
  // fatal.
  for (const auto& [key, fc] : u.changed) {
    for (const Url& f : fc.rmed) {
      // The owner is taken from `files`, not from the key of the change, so the file leaves the
      // set of the package that really holds it.
      auto p = s.files.get_current(f);
      if (!p) core::fatalf("pack_set: removed file without package: {}", f.as_str());
      auto it = s.pack_files.find(*p);
      if (it == s.pack_files.end()) core::fatalf("pack_set: no file set for {}", p->to_string());
      if (it->second.erase(f) == 0) core::fatalf("Url isn't registered: {}", f.as_str());
      s.files.remove(f);
    }
  }
  for (const auto& [key, fc] : u.changed) {
    for (const Url& f : fc.added) {
      auto it = s.pack_files.find(key);
      if (it == s.pack_files.end()) core::fatalf("pack_set: no file set for {}", key.to_string());
      if (!it->second.insert(f).second) core::fatal("File is already added");
      if (auto p = s.files.get_current(f))
        core::fatalf("Pack for url is already set. pack = {}. url = {}", some_text(*p), f.as_str());
      s.files.insert(f, key);
    }
  }
  // Packages go last, because their file sets must have been emptied by the removals above.
  for (const GoPackId& id : u.rmed) {
    if (s.is_loaded(id)) {
      // The flag is read and the deactivation marked before the unload: unload resets the flag,
      // and mark_unloaded does not accept an id that still counts as activated.
      if (s.packs.get_current(id)->active) u.changes.mark_deactivated(id);
      s.unload(id);
      u.changes.mark_unloaded(id);
    }
    auto it = s.pack_files.find(id);
    if (it == s.pack_files.end()) core::fatalf("pack_set: no file set for {}", id.to_string());
    if (!it->second.empty()) core::fatal("assertion failed: files.is_empty()");
    s.pack_files.erase(it);
    if (!s.packs.contains(id)) core::fatalf("pack_set: no pack data for {}", id.to_string());
    s.packs.remove(id);
  }
}

// --- Loads and activation ----------------------------------------------------------------------

bool needs_activation(const PackSet& set, const PackSetSync& sync, const GoPackId& id) {
  auto pd = set.packs.get_current(id);
  // A package not registered (any more) has no module role to ask for.
  if (pd && load_mode(pd->role, id) == LoadMode::Active) return true;
  // For a package that the set does not hold but the sync does, the role comes from the sync.
  if (!pd && sync.pack_path_data.contains(id.path) &&
      load_mode(sync.mod_role(id.path), id) == LoadMode::Active)
    return true;
  // An active package that changed has to be loaded again and stay active.
  if (pd && pd->active) return true;
  // A change to its own files does not activate a package that is loaded but inactive.
  if (pd && pd->pack) return false;
  // What remains is not loaded, and it is needed exactly when an active package imports it.
  return set.importers.contains(id);
}

LoadJob load_job(const PackSet& set, const PackSetSync& sync, fs::FsClientIntfc& fs,
                 const GoPackId& id) {
  auto it = set.pack_files.find(id);
  if (it == set.pack_files.end()) core::fatalf("pack_set: no file set for {}", id.to_string());
  // Everything the load needs is gathered here, on the calling thread, so that the job itself
  // never reads the set or the mirror.
  LoadJob job{id, {}, std::nullopt, sync.build, sync.mod_lang(id.path)};
  for (const Url& u : it->second) {
    fs::Text t = mirror_text(fs, u);
    // A file without text in the mirror enters as an empty text, so it still counts as a file of
    // the package and the pointer is not null.
    job.texts.emplace(u, t ? t : std::make_shared<const std::string>());
  }
  if (auto pd = set.packs.get_current(id)) job.old = pd->pack;
  return job;
}

void update_inact_loaded(PackSetUpdate& u) {
  log::Span span(logger(), "update_inact_loaded");
  std::vector<GoPackId> ids;
  for (const GoPackId& id : u.changed_packs) {
    auto pd = u.set.packs.get_current(id);
    // A changed package may have been removed by update_struct just before.
    if (!pd) continue;
    // Packages that need activation are left to update_packs, which loads them itself; taking them
    // here as well would load them twice.
    if (load_mode(pd->role, id) == LoadMode::Loaded && !needs_activation(u.set, u.sync, id))
      ids.push_back(id);
  }
  if (ids.empty()) return;
  // A hash set has no fixed order; sorting makes the results go into the set in the same order on
  // every run.
  std::sort(ids.begin(), ids.end());
  std::vector<LoadJob> jobs;
  jobs.reserve(ids.size());
  for (const GoPackId& id : ids) jobs.push_back(load_job(u.set, u.sync, u.fs, id));
  // One slot per job: each task writes only its own element, so no lock is needed. If a load
  // throws, parallel_for rethrows here before any result is applied.
  std::vector<LoadedPack> results(jobs.size());
  // Isolated: the state thread waits for these loads only, not for a request's work.
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(std::size_t(0), jobs.size(), std::size_t(1), [&](std::size_t i) {
      PoolJobMark mark;
      results[i] = load_pack(jobs[i]);
    });
  });
  for (LoadedPack& r : results) {
    if (u.set.is_loaded(r.id)) {
      u.set.reload(*r.pack);
      u.changes.mark_reloaded(r.id);
    } else {
      u.set.add(*r.pack);
      u.changes.mark_loaded(r.id);
    }
  }
}

namespace {

// The activation channel: an unbounded queue that every load job reports to exactly once.
class LoadChannel {
 public:
  void send(LoadedPack m) {
    {
      std::lock_guard lk(mu_);
      q_.push_back(std::move(m));
    }
    cv_.notify_one();
  }
  LoadedPack recv() {
    std::unique_lock lk(mu_);
    // The condition is tested under the lock before waiting, so neither a message sent earlier nor
    // a spurious wake-up does harm.
    cv_.wait(lk, [&] { return !q_.empty(); });
    LoadedPack m = std::move(q_.front());
    q_.pop_front();
    return m;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<LoadedPack> q_;
};

// Works through the import graph from a set of starting packages. `in_flight` holds the ids whose
// message has not been received yet, and the run ends when it is empty. `chan` is declared after
// `jobs` and so is destroyed first, which means that no job may still be running by then.
struct Activation {
  PackSetUpdate& u;
  tbb::task_group jobs;
  LoadChannel chan;
  PackIdSet in_flight;
  std::exception_ptr first_error;

  void spawn_load(const GoPackId& id) {
    in_flight.insert(id);
    // Built before the task starts, because load_job reads the set and the mirror. The shared
    // pointer keeps the job alive until the task is done with it.
    auto job = std::make_shared<LoadJob>(load_job(u.set, u.sync, u.fs, id));
    jobs.run([this, job] {
      PoolJobMark mark;
      LoadedPack m;
      try {
        m = load_pack(*job);
        job->old.reset();
      } catch (...) {
        // A failure has to travel as a message too: without one the id would stay in `in_flight`
        // and the receiver would wait for ever.
        m = LoadedPack{job->id, std::nullopt, true, std::current_exception()};
      }
      chan.send(std::move(m));
    });
  }

  // Activates a loaded, inactive package without a load; its imports are walked when its
  // message comes back.
  void activate_loaded(const GoPackId& id) {
    u.set.activate(id);
    u.changes.mark_activated(id);
    in_flight.insert(id);
    chan.send(LoadedPack{id, u.set.packs.get_current(id)->pack, false, nullptr});
  }

  void run(PackIdSet requests, const PackIdSet& needed) {
    for (const GoPackId& id : requests) {
      // Needed packages are loaded afresh below, whatever their state; a request for one must not
      // activate its old pack first.
      if (needed.contains(id)) continue;
      auto pd = u.set.packs.get_current(id);
      // The package may have gone (or been unloaded) by the changes of this same update.
      if (!pd) {
        logger()->info("activation request for an unknown package dropped: {}", id.to_string());
      } else if (pd->active || in_flight.contains(id)) {
        continue;
      } else if (pd->pack) {
        activate_loaded(id);
      } else {
        spawn_load(id);
      }
    }
    for (const GoPackId& id : needed)
      if (!in_flight.contains(id)) spawn_load(id);

    while (!in_flight.empty()) {
      // The calling thread works on the loads while it waits: blocked on the channel instead,
      // it left the loads it had queued to workers that could be asleep, and waited for ever.
      // Every load queued so far has reported once the wait returns.
      jobs.wait();
      LoadedPack m = chan.recv();
      in_flight.erase(m.id);
      if (m.error) {
        // The first error is kept and the remaining loads are still applied; update_packs rethrows
        // it at the end.
        if (!first_error) first_error = m.error;
        continue;
      }
      if (!(m.pack->pid() == m.id))
        core::fatalf("pack_set: loaded pack {} arrived as {}", m.pack->pid().to_string(),
                     m.id.to_string());
      if (m.fresh) {
        auto pd = u.set.packs.get_current(m.id);
        if (!pd) continue;  // unregistered meanwhile; nothing to attach the load to
        // A fresh pack for an active package replaces the old one and stays active. Otherwise the
        // package must be unloaded, and it is added first and activated second, the order that
        // mark_loaded insists on.
        if (pd->active) {
          u.set.reload(*m.pack);
          u.changes.mark_reloaded(m.id);
        } else {
          if (pd->pack) core::fatalf("Package is already loaded: {}", m.id.to_string());
          u.set.add(*m.pack);
          u.changes.mark_loaded(m.id);
          u.set.activate(m.id);
          u.changes.mark_activated(m.id);
        }
      }
      std::vector<GoPackId> deps(m.pack->import_ids().begin(), m.pack->import_ids().end());
      // Sorted so that the loads start in the same order for the same imports.
      std::sort(deps.begin(), deps.end());
      for (const GoPackId& d : deps) {
        auto pd = u.set.packs.get_current(d);
        // This ends import cycles and keeps shared imports single: if b and c both import d, b
        // starts d, and c finds it in flight or already active. Imports that are not registered
        // are passed over.
        if (!pd || pd->active || in_flight.contains(d)) continue;
        if (pd->pack)
          activate_loaded(d);
        else
          spawn_load(d);
      }
    }
  }
};

}  // namespace

void update_packs(PackSetUpdate& u) {
  log::Span span(logger(), "update_packs");
  // The update waits for pool jobs itself, so it may not run inside one.
  if (in_pool_job()) core::fatal("pack_set: activate_packs is not allowed from the pool's context");
  PackIdSet needed;
  // Removed packages can still be in changed_packs. They have no file set any more, and load_job
  // would be fatal for them.
  for (const GoPackId& id : u.changed_packs)
    if (u.set.packs.contains(id) && needs_activation(u.set, u.sync, id)) needed.insert(id);
  Activation act{u, {}, {}, {}, nullptr};
  try {
    act.run(std::move(u.activation_requests), needed);
  } catch (...) {
    // Every spawned job reports exactly once; none may outlive the update.
    act.jobs.wait();
    throw;
  }
  // A task group has to be waited for before it is destroyed, even when nothing is left to run.
  act.jobs.wait();
  if (act.first_error) std::rethrow_exception(act.first_error);
}

PackSetChanges PackSet::update(PackSetUpdate u) {
  log::Span span(logger(), "update");
  // The structure comes first, because the loads read their files from `pack_files` and their
  // roles from `packs`.
  update_struct(u);
  update_inact_loaded(u);
  update_packs(u);
  return std::move(u.changes);
}

// --- Read side ---------------------------------------------------------------------------------

ModRole pack_role(const PacksMap::View& packs, const GoPack& pack) {
  auto pd = packs.get(pack.pid());
  // The pack and the view have to belong together: a pack that is not registered at the view's
  // version is fatal.
  if (!pd) core::fatalf("pack_role: no pack data for {}", pack.pid().to_string());
  return pd->role;
}

std::optional<GoPack> workspace_packs(const PacksMap::View& packs,
                                      std::span<const std::optional<GoPack>> seq,
                                      std::size_t& pos) {
  // `pos` is the caller's cursor and moves past each entry looked at. For none, a dependency, main
  // x and main y, the first call from 0 returns x and leaves 3, the second returns y and leaves 4,
  // and the third returns none.
  while (pos < seq.size()) {
    const std::optional<GoPack>& p = seq[pos++];
    if (!p) continue;
    auto pd = packs.get(p->pid());
    if (!pd) core::fatalf("workspace_packs: no pack data for {}", p->pid().to_string());
    if (pd->role == ModRole::Main) return p;
  }
  return std::nullopt;
}

}  // namespace qelvish::go_proj
