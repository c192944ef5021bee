#pragma once
// The Go project database: the package set, the package stubs, the builtin universe and the
// per-package indexes, all in versioned maps over the Go side's VData, plus the plain
// bookkeeping the state thread keeps between updates (pending activation requests and the
// package-set synchronisation state).
//
// One thread writes at a time (the state thread, or the thread it hands a synchronisation to
// while it reads nothing of the project), and only inside a write scope of the VData.
// Requests read a GoProjSnapshot, which pins one version of every map; a StubProvider made from
// it answers the resolver and the type checker, with "builtin" answered by the universe.
//
// update_proj brings the database up to date with the pending file-system updates, module
// changes and activation requests, in a fixed order of steps. A step that hits a broken
// invariant abandons the update: everything the project knows is dropped at the version being
// written (so no snapshot ever sees a half-written update) and the project asks for a full
// resynchronisation, which rebuilds it from the mirror.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/vdata/core.hpp"
#include "core/vdata/hash_map.hpp"
#include "go/proj/pack_set/pack_set.hpp"
#include "go/proj/proj_idxs.hpp"
#include "go/proj/snapshot.hpp"
#include "go/ty/stub/stub.hpp"

namespace qelvish::go_proj {

// The stub build of an update that outlived the update's wait (GoProj::stub_wait), still running
// on the data-parallel pool. The update wrote the stubs and indexes of the packages the build had
// finished by then and published the rest of its changes without the stubs and indexes of the
// packages still building (`packs`). The build reads nothing of the project any more (it took its
// inputs when it started), so later updates that neither change those packages nor build a stub
// that reads one of them go on without it; any other update waits for the build and writes it
// first. Destroying it waits for the build.
class PendingStubs {
 public:
  virtual ~PendingStubs() = default;
  // Whether the build has ended (done or failed).
  virtual bool done() const = 0;
  // Whether packages were finished since the update that last wrote what the build made.
  virtual bool has_news() const = 0;
  // Waits until the build has finished each of `ids` it makes (or ended).
  virtual void wait_finished(const PackIdSet& ids) = 0;
  // The packages being built, for the log: "example.com/a" or "example.com/a and 3 more".
  virtual std::string what() const = 0;
  // The packages whose stubs the build still makes.
  PackIdSet packs;
  // The changes of those packages in the update that started the build, finished with it.
  PackSetChanges changes;
};

class GoProj {
 public:
  // Package set.
  PackSet pack_set;
  // Stub store; written by the stub update.
  StubsMap stubs;
  std::shared_ptr<const go_ty::Stub> universe;
  absl::flat_hash_map<GoPackId, PackIdSet> stub_deps;
  PackIdSet cycle_breaks;
  PackIdSet failed_stubs;
  // Builds one package's frozen stub on a pool worker (the type checker's stub builder; tests
  // put a failing one here).
  std::function<std::shared_ptr<const go_ty::Stub>(const GoPack&, const go_ty::StubProvider&)>
      build_stub;
  ProjIdxs idxs;
  // File-index records that the stub build made from the trees it parsed anyway, for the
  // file-index update of the same project update (which builds only the missing ones). Empty
  // between updates.
  absl::flat_hash_map<GoPackId, PackIdxRecord> idx_records;
  // The number of stubs the last stub update built (changed or not).
  std::size_t stubs_built = 0;
  // Counts the updates that changed more than function bodies: a package loaded, unloaded,
  // activated or deactivated, a stub written, a package reloaded for any other change than
  // edits inside function bodies (body_edits.hpp), or the whole project forgotten. What a file's
  // checks find depends on its own text and on the declarations it sees, never on the bodies of
  // other files, so an open file whose text stayed needs no new check while this count stays.
  std::uint64_t decls_gen = 0;
  PackIdSet activation_requests;
  PackSetSync sync;
  // Set when an update was abandoned: the next synchronisation rebuilds the project from the
  // mirror (modules registered again from scratch).
  bool needs_rebuild = false;
  // How long an update waits for a stub build that holds a package of at least slow_stub_bytes of
  // source before it publishes without it (pending_stubs); none: until the build is done. Smaller
  // builds are always waited for, the calling thread working on them. With a wait, an update
  // leaves a pending build of other packages running (see PendingStubs); without one, it waits for
  // the build and writes it first.
  std::optional<std::chrono::milliseconds> stub_wait;
  std::size_t slow_stub_bytes = std::size_t{8} << 20;
  // The documents the editor has open, asked for by an update on the thread that runs it. With
  // GoProj::stub_wait set and no build pending, a build that leaves at least defer_stub_packs
  // packages besides the ones these documents' packages are or import (the first load of a
  // workspace) makes those first, on the calling thread, and leaves the others to go on after
  // the update (pending_stubs). Unset: every build of packages of ordinary size is waited for.
  std::function<std::vector<Url>()> open_docs;
  std::size_t defer_stub_packs = 64;
  // Told of each step of an update as it starts ("loading packages", "building stubs"), for the
  // log lines of requests that wait for it; called on the thread that runs the update.
  std::function<void(std::string step)> on_step;
  // Called on a pool thread when a stub build that may go on after its update ends.
  std::function<void()> on_stub_build_end;
  // The stub build that outlived its update; at most one at a time. Last, so that it is destroyed
  // (waiting for the build) first.
  std::unique_ptr<PendingStubs> pending_stubs;

  explicit GoProj(const vdata::VDataReader& vd);
  GoProj(GoProj&&) = default;
  ~GoProj();

  // State thread, outside a write scope.
  GoProjSnapshot snapshot() const;

  // Drops every package, file, stub, index and module registration at the current version
  // (inside a write scope) and unwatches the module folders. Pending mirror updates of the Go
  // slot are discarded: the rebuild reads the mirror's current state.
  void forget_all(fs::FsClientIntfc& fs);

  // Prunes every versioned map to what readers at `b` or later can see.
  void gc(vdata::Version b);
};

// The record of `id` at `v`, or none.
std::optional<PackData> get_pack_data(const PacksMap::Contents& packs, const GoPackId& id,
                                      vdata::Version v);

// The stub update: the packages that changed are marked Dirty and the active packages importing
// them (transitively) MaybeDirty; the marked packages are ordered along their imports into an
// acyclic graph (an import that closes a cycle is left out, the importer becomes a cycle break
// and the cycle is logged as a warning) and built on the data-parallel pool, each as soon as the
// packages it waits for are done. A MaybeDirty package is rebuilt only when a stub it was built
// against came out different; a rebuilt stub that prints like the stored one is not written, so
// a change stops spreading there. New or different stubs are written at the current version,
// the stubs of deactivated packages removed. A build that fails still finishes its package: it
// gets a fallback stub holding only its name and id, and stays in `failed_stubs` until a later
// build succeeds. State thread, inside a write scope; returns the packages whose stub was written.
// With GoProj::stub_wait set and no build pending, a build of a very large package
// (GoProj::slow_stub_bytes) that outlives the wait goes on without the update: the stubs of the
// packages finished by then are written (and returned), the build is left in
// GoProj::pending_stubs with the packages it still builds. A build of many packages makes the
// open documents' part first and leaves the rest pending in the same way (GoProj::open_docs).
PackIdSet update_stubs(GoProj& proj, const PackSetChanges& changes);

// Writes what the pending build finished since it was last looked at, as update_stubs writes it,
// and leaves the packages still building in PendingStubs::packs; returns the packages whose stub
// was written. Inside a write scope.
PackIdSet take_finished_stubs(GoProj& proj, PendingStubs& pending);

// Waits for the pending stub build and writes what update_stubs writes of the packages it still
// built (stubs, their dependencies, failures); returns the packages whose stub was written. A
// broken invariant in the build is raised here. State thread, inside a write scope.
PackIdSet finish_pending_stubs(GoProj& proj, PendingStubs& pending);

// The file indexes of every package loaded, reloaded or activated in this update, built on the
// pool and written at the current version; the entries of deactivated packages (interface names:
// of unloaded ones) are removed.
void update_file_indexes(GoProj& proj, const PackSetChanges& changes);

// The method, interface-method and embedding indexes of every package whose stub was written in
// this update, built on the pool from the stored stubs; deactivated packages are removed first.
void update_stub_indexes(GoProj& proj, const PackIdSet& changed_stubs,
                         const PackIdSet& deactivated);

// The steps of the project update after the package set has been updated, called on every
// update in this order. They default to the project's own; an empty one does nothing (tests
// replace a step to see what happens around it).
struct ProjUpdateSteps {
  // Rebuilds the stubs of the affected packages; returns the packages whose stub was written.
  std::function<PackIdSet(GoProj&, const PackSetChanges&)> update_stubs = go_proj::update_stubs;
  std::function<void(GoProj&, const PackSetChanges&)> update_file_indexes =
      go_proj::update_file_indexes;
  std::function<void(GoProj&, const PackIdSet& changed_stubs, const PackIdSet& deactivated)>
      update_stub_indexes = go_proj::update_stub_indexes;
};

// Syntax trees stay parsed in the stored packages that open documents belong to (`keep`), where
// every keystroke needs them; any other stored package that holds parsed trees gets a record of
// the same files with nothing parsed, written at a new version (opened here, only when there is
// such a package), so that its trees are freed once no snapshot pins the old record. Trees parse
// again into the same nodes, so stubs and indexes stay valid. State thread, outside a write
// scope; returns how many packages it replaced.
std::size_t drop_parsed_trees(GoProj& proj, vdata::VData& vd, const PackIdSet& keep);

// Whether update_proj has anything to do.
bool proj_has_work(GoProj& proj, fs::FsClientIntfc& fs);

// Tells GoProj::on_step that a step of an update starts.
void note_step(const GoProj& proj, std::string step);

// Whether the stub build of an earlier update is still running.
bool stubs_building(const GoProj& proj);

// Whether the next update writes (some of) the pending stub build: it has ended, or finished
// packages since it was last looked at, or the update waits for it (no GoProj::stub_wait).
bool pending_stubs_due(const GoProj& proj);
// The same, leaving out the packages it finished meanwhile: it has ended, or the update waits.
bool pending_stubs_ended(const GoProj& proj);

// The packages the pending build still makes whose stubs a stub build for `changes` (an update's
// package-set changes) would build again or read.
PackIdSet pending_stubs_read(const GoProj& proj, const PackSetChanges& changes);

// One project update; state thread, inside a write scope of the project's VData. Returns the
// changes of the package set. A pending stub build of an earlier update is finished first when it
// is due (pending_stubs_due) or when the update changes one of its packages; what it finished
// meanwhile is written first, and the update waits for the packages of it that its own stubs
// read or build again; otherwise it goes on. An update whose own stub build goes pending
// (update_stubs) writes the indexes of the packages the build finished and leaves the others to
// the update that finishes the build. A broken invariant inside abandons the update (see above)
// and is raised again to the caller.
PackSetChanges update_proj(GoProj& proj, fs::FsClientIntfc& fs, const ProjUpdateSteps& steps = {});

}  // namespace qelvish::go_proj
