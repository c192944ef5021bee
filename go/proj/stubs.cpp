#include "go/proj/proj.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/core/base/fatal.hpp"
#include "core/core/base/log.hpp"
#include "go/proj/body_edits.hpp"
#include "go/ty/stub/universe.hpp"
#include "go/ty/stubbuild/stub_build.hpp"

namespace qelvish::go_proj {

namespace {

const log::Logger& stubs_log() {
  static const log::Logger lg = log::get("qelvish_go_proj::stubs");
  return lg;
}

// One byte per package during one stub update: invalidation writes Dirty (changed itself, rebuilt
// in full) and MaybeDirty (an import is affected), the build writes Unchanged and Recomputed
// (a new stub that differs from the stored one). No entry: not affected.
enum class StubStatus : std::uint8_t { Unchanged = 0, Dirty = 1, MaybeDirty = 2, Recomputed = 3 };

using StatusMap = absl::flat_hash_map<GoPackId, StubStatus>;
using BuildGraph = absl::flat_hash_map<GoPackId, PackIdSet>;
using StubPtr = std::shared_ptr<const go_ty::Stub>;

thread_local int stub_job_depth = 0;

struct StubJobMark {
  StubJobMark() { ++stub_job_depth; }
  ~StubJobMark() { --stub_job_depth; }
};

// "{a, b}" with the members' display forms, sorted so that log lines are stable.
std::string set_text(const PackIdSet& s) {
  std::vector<std::string> names;
  names.reserve(s.size());
  for (const GoPackId& id : s) names.push_back(id.to_string());
  std::sort(names.begin(), names.end());
  std::string out = "{";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += names[i];
  }
  return out + "}";
}

std::string print_stub(const go_ty::PackStub& s) {
  std::string out;
  s.fmt(out);
  return out;
}

// The lines of a printed stub, each with what it is: a section heading ("Types:", "Funcs:"), the
// head line of a variable, constant or function ("  Name ..."), or any other line (entries of other
// sections, and the deeper-indented lines under a head).
enum class StubLine : std::uint8_t { Section, ValueHead, Other };

template <typename Fn>
void for_each_stub_line(std::string_view full, Fn&& fn) {
  bool in_values = false;
  while (!full.empty()) {
    const std::size_t nl = full.find('\n');
    const std::string_view line =
        full.substr(0, nl == std::string_view::npos ? full.size() : nl + 1);
    full.remove_prefix(line.size());
    if (!line.starts_with(' ')) {
      in_values = line.starts_with("Vars/Consts:") || line.starts_with("Funcs:");
      fn(line, StubLine::Section);
    } else if (in_values && line.size() > 2 && line[2] != ' ') {
      fn(line, StubLine::ValueHead);
    } else {
      fn(line, StubLine::Other);
    }
  }
}

// What an importer of another path can reach of a printed stub: the text without the unexported
// variables, constants and functions. Types stay whole, since exported declarations may name
// unexported types, and their methods decide which interfaces they implement. A name that starts
// with a byte outside ASCII counts as exported, which only ever keeps a line.
std::string reachable_text(std::string_view full) {
  std::string out;
  out.reserve(full.size());
  bool dropping = false;
  for_each_stub_line(full, [&](std::string_view line, StubLine kind) {
    if (kind == StubLine::Section) dropping = false;
    if (kind == StubLine::ValueHead) {
      const unsigned char c = static_cast<unsigned char>(line[2]);
      dropping = c < 0x80 && !(c >= 'A' && c <= 'Z');
    }
    if (!dropping) out += line;
  });
  return out;
}

// The names whose entries differ between two reachable texts, when only variables, constants
// and functions differ: an importer of another path that never mentions one of them builds the
// same stub as before. None when anything else differs (types, aliases, methods, the package's
// name), which every importer may reach without naming it. An entry is its head line with the
// deeper-indented lines under it.
std::optional<absl::flat_hash_set<std::string>> changed_value_names(std::string_view before,
                                                                    std::string_view after) {
  struct Split {
    std::string rest;
    absl::flat_hash_set<std::string> entries;
  };
  auto split = [](std::string_view full) {
    Split out;
    std::optional<std::string> entry;
    auto flush = [&] {
      if (entry) out.entries.insert(std::move(*entry));
      entry.reset();
    };
    for_each_stub_line(full, [&](std::string_view line, StubLine kind) {
      if (kind != StubLine::Other) flush();
      if (kind == StubLine::ValueHead)
        entry.emplace(line);
      else if (entry)
        *entry += line;
      else
        out.rest += line;
    });
    flush();
    return out;
  };
  const Split b = split(before), a = split(after);
  if (b.rest != a.rest) return std::nullopt;
  absl::flat_hash_set<std::string> names;
  auto name_of = [](std::string_view e) {
    e.remove_prefix(2);
    return std::string(e.substr(0, e.find_first_of(" :[\n")));
  };
  for (const std::string& e : b.entries)
    if (!a.entries.contains(e)) names.insert(name_of(e));
  for (const std::string& e : a.entries)
    if (!b.entries.contains(e)) names.insert(name_of(e));
  return names;
}

std::optional<GoPack> loaded_pack(const GoProj& proj, const GoPackId& id) {
  auto pd = proj.pack_set.packs.get_current(id);
  if (!pd || !pd->pack) return std::nullopt;
  return pd->pack;
}

// The size of a package's source, as far as its texts are read.
std::size_t source_bytes(const GoPack& pack) {
  std::size_t bytes = 0;
  for (const GoFile& f : pack.files())
    if (const auto& t = f.source_text()) bytes += t->size();
  return bytes;
}

// --- Invalidation and ordering ----------------------------------------------------------------

struct StubUpdateCtx {
  const GoProj& proj;
  StatusMap statuses;
};

void invalidate_stub(StubUpdateCtx& cx, const GoPackId& id, std::uint64_t depth) {
  if (auto it = cx.statuses.find(id); it != cx.statuses.end()) {
    switch (it->second) {
      case StubStatus::Dirty:
        return;
      case StubStatus::MaybeDirty:
        if (depth == 0) it->second = StubStatus::Dirty;
        return;
      case StubStatus::Recomputed:
        core::fatal("It's impossible to have recomputed status during invalidation");
      case StubStatus::Unchanged:
        break;
    }
  }
  cx.statuses[id] = depth == 0 ? StubStatus::Dirty : StubStatus::MaybeDirty;
  auto imp = cx.proj.pack_set.importers.find(id);
  if (imp == cx.proj.pack_set.importers.end()) return;
  for (const GoPackId& p : imp->second) invalidate_stub(cx, p, depth + 1);
}

// The depth-first ordering of the marked packages along their imports.
struct StubOrder {
  StubUpdateCtx& cx;
  BuildGraph& graph;
  PackIdSet& breaks;
  absl::flat_hash_map<GoPackId, std::uint64_t> on_stack;
  std::vector<GoPackId> path;

  void visit(const GoPack& p) {
    const GoPackId& pid = p.pid();
    if (on_stack.contains(pid)) core::fatal("assertion failed: !on_stack.contains_key(p.pid())");
    if (graph.contains(pid)) return;
    on_stack.emplace(pid, path.size());
    path.push_back(pid);
    graph[pid];
    PackIdSet deps;
    for (const GoPackId& d : p.import_ids()) {
      if (auto s = on_stack.find(d); s != on_stack.end()) {
        if (breaks.empty()) {
          std::string text;
          for (std::size_t i = s->second; i < path.size(); ++i) {
            if (i != s->second) text += " -> ";
            text += path[i].to_string();
          }
          stubs_log()->warn("Detected a cycle with the following packs: {}", text);
        } else {
          stubs_log()->warn("One more cycle with {} in it was detected", pid.to_string());
        }
        breaks.insert(pid);
        continue;
      }
      if (!cx.statuses.contains(d)) continue;
      auto dp = loaded_pack(cx.proj, d);
      if (!dp) continue;
      visit(*dp);
      deps.insert(d);
    }
    graph[pid] = std::move(deps);
    on_stack.erase(pid);
    path.pop_back();
  }
};

// --- The parallel build -------------------------------------------------------------------------

// Builds every package of an acyclic graph once, each as soon as the packages it waits for are
// finished. Each job handles its own report under the lock and starts the packages that became
// ready, so the calling thread only waits for the pool to run dry: no report can be awaited
// that will never come.
class StubBuild {
 public:
  // What the build made, written together.
  struct Results {
    // The stubs that are new or differ from the stored ones.
    absl::flat_hash_map<GoPackId, StubPtr> new_stubs;
    // The packages each finished build asked for (also for builds that came out unchanged).
    absl::flat_hash_map<GoPackId, PackIdSet> new_stub_deps;
    PackIdSet new_failed;
    PackIdSet built_ok;
    // File-index records of the packages to index, made from the trees parsed for their stubs.
    absl::flat_hash_map<GoPackId, PackIdxRecord> idx_records;
  };

  // Everything the build reads of the project is taken here: the packages it builds, what their
  // stubs were built against, the stored stubs and identifier indexes at this version. Later
  // writes of the project do not reach a build that goes on after its update.
  StubBuild(const GoProj& proj, StatusMap statuses, PackIdSet removed, const BuildGraph& graph,
            PackIdSet to_index)
      : statuses_(std::move(statuses)),
        removed_(std::move(removed)),
        to_index_(std::move(to_index)),
        stored_(proj.stubs.view()),
        idents_(proj.idxs.ident_idx.view()),
        universe_(proj.universe),
        build_stub_(proj.build_stub) {
    for (const auto& [p, deps] : graph) {
      to_build_.insert(p);
      pending_[p] = deps.size();
      for (const GoPackId& d : deps) dependents_[d].insert(p);
      auto pd = proj.pack_set.packs.get_current(p);
      if (!pd || !pd->pack) core::fatal("build_stubs: no loaded pack for " + p.to_string());
      packs_.emplace(p, Input{*pd->pack, pd->active, source_bytes(*pd->pack)});
      if (auto it = proj.stub_deps.find(p); it != proj.stub_deps.end())
        stub_deps_.emplace(p, it->second);
    }
  }

  // Runs every job and waits for them. The calling thread works on the jobs while it waits (the
  // state thread's stack is sized like the workers'): blocked outside the pool instead, it left
  // the jobs it had queued to workers that were asleep, and waited for ever. Isolated, it works
  // on these jobs only, never on a request's search that would hold the state thread.
  // With `only` (a set of the graph's packages that holds every package they wait for), only
  // those are built and waited for; the others wait for the next call, which builds them all.
  void run_jobs(const PackIdSet* only = nullptr) {
    tbb::this_task_arena::isolate([&] {
      {
        std::unique_lock lk(mu_);
        only_ = only;
        std::vector<GoPackId> ready = std::exchange(deferred_, {});
        if (!begun_) {
          begun_ = true;
          for (const auto& [p, n] : pending_)
            if (n == 0) ready.push_back(p);
        }
        start_all(ready);
      }
      tasks_.wait();
      std::unique_lock lk(mu_);
      only_ = nullptr;
    });
  }

  // After run_jobs: raises what a job raised, or a package that was never finished.
  void check_finished() const {
    if (error_) std::rethrow_exception(error_);
    if (finished_ != pending_.size())
      core::fatal("build_stubs: " + std::to_string(pending_.size() - finished_) +
                  " packages were never finished");
  }

  void run() {
    run_jobs();
    check_finished();
  }

  // The packages being built (started, not finished), for the log.
  std::string what() const {
    std::vector<std::string> names;
    {
      std::shared_lock lk(mu_);
      for (const GoPackId& id : started_)
        if (!finished_ids_.contains(id)) names.push_back(id.to_string());
    }
    std::sort(names.begin(), names.end());
    if (names.empty()) return "no package";
    if (names.size() == 1) return names[0];
    return names[0] + " and " + std::to_string(names.size() - 1) + " more";
  }

  const PackIdSet& removed() const { return removed_; }

  // The results not taken yet: all of them, or (`finished_only`, while the build may run) those
  // of the packages finished so far, with the packages not finished yet in `unfinished`. A stub
  // taken stays where the jobs still building read it.
  Results take(bool finished_only, PackIdSet* unfinished = nullptr) {
    std::unique_lock lk(mu_);
    Results out;
    for (const auto& [id, stub] : res_.new_stubs)
      if (taken_.insert(id).second) out.new_stubs.emplace(id, stub);
    if (!finished_only) res_.new_stubs.clear();
    out.new_stub_deps = std::exchange(res_.new_stub_deps, {});
    out.new_failed = std::exchange(res_.new_failed, {});
    out.built_ok = std::exchange(res_.built_ok, {});
    out.idx_records = std::exchange(res_.idx_records, {});
    if (unfinished)
      for (const auto& [id, n] : pending_)
        if (!finished_ids_.contains(id)) unfinished->insert(id);
    finished_at_take_ = finished_ids_.size();
    return out;
  }

  // Waits until every package of `ids` that the build makes is finished, or the build's jobs all
  // ended (a failure may leave packages unfinished).
  void wait_finished(const PackIdSet& ids) {
    std::unique_lock lk(mu_);
    finished_cv_.wait(lk, [&] {
      return jobs_ended_ || std::all_of(ids.begin(), ids.end(), [&](const GoPackId& id) {
               return !pending_.contains(id) || finished_ids_.contains(id);
             });
    });
  }

  // Tells the waiters of wait_finished that no job runs any more.
  void jobs_ended() {
    {
      std::unique_lock lk(mu_);
      jobs_ended_ = true;
    }
    finished_cv_.notify_all();
  }

  // Whether packages finished since the last take.
  bool has_news() const {
    std::shared_lock lk(mu_);
    return finished_ids_.size() > finished_at_take_;
  }

 private:
  enum class Kind : std::uint8_t { Built, Kept, Failed };
  struct Report {
    GoPackId id;
    Kind kind = Kind::Kept;
    StubPtr stub;
    PackIdSet deps;
    bool same = false;  // the stub prints like the stored one
    // It differs from the stored one only in names other packages cannot reach.
    bool reachable_same = false;
    // When it differs there only in exported variables, constants and functions: their names.
    std::optional<absl::flat_hash_set<std::string>> changed_values;
    std::string error;
    std::optional<PackIdxRecord> idx_record;
  };

  // The stub service of one job: packages still being built answer from this build, removed
  // packages answer nothing, the rest answer from the stubs at the pinned version.
  class Provider final : public go_ty::StubProvider {
   public:
    explicit Provider(StubBuild& b) : b_(b) {}
    StubPtr get_stub(const GoPackId& id) const override {
      if (id.kind == GoPackKind::Prod && id.path == go_ty::kBuiltinPath) return b_.universe_;
      requested.insert(id);
      {
        std::shared_lock lk(b_.mu_);
        if (b_.to_build_.contains(id)) {
          auto it = b_.res_.new_stubs.find(id);
          return it == b_.res_.new_stubs.end() ? nullptr : it->second;
        }
      }
      if (b_.removed_.contains(id)) return nullptr;
      auto s = b_.stored_.get(id);
      return s ? *s : nullptr;
    }
    mutable PackIdSet requested;

   private:
    StubBuild& b_;
  };

  const auto& input(const GoPackId& id) const {
    auto in = packs_.find(id);
    if (in == packs_.end()) core::fatal("build_stubs: no loaded pack for " + id.to_string());
    return in->second;
  }

  // Under the lock: starts the packages `ready`, the largest first. The thread that starts jobs
  // takes the last one it started first and idle workers take the first, so on a pool of one or
  // two threads the small packages are not held behind one of hundreds of thousands of
  // declarations, and on a larger pool that one starts at once.
  void start_all(std::vector<GoPackId>& ready) {
    std::stable_sort(ready.begin(), ready.end(), [&](const GoPackId& a, const GoPackId& b) {
      return input(a).bytes > input(b).bytes;
    });
    for (const GoPackId& id : ready) start(id);
  }

  // Under the lock.
  void start(const GoPackId& id) {
    if (only_ && !only_->contains(id)) {
      deferred_.push_back(id);
      return;
    }
    started_.insert(id);
    const Input& in = input(id);
    std::optional<bool> index;
    if (to_index_.contains(id)) index = in.active;
    tasks_.run([this, pack = in.pack, index] { job(pack, index); });
  }

  // Isolated: while it waits for its own parallel parts, the thread takes no other package's job
  // or part, so that a small package is never held until a large one it picked up is built.
  void job(const GoPack& pack, std::optional<bool> index) {
    StubJobMark mark;
    Report r;
    tbb::this_task_arena::isolate([&] { r = build(pack, index); });
    {
      std::unique_lock lk(mu_);
      try {
        handle(std::move(r));
      } catch (...) {
        if (!error_) error_ = std::current_exception();
      }
    }
    finished_cv_.notify_all();
  }

  // Builds one stub on a copy of the package (trees parsed here go with the copy) and compares
  // it with the stored one. Never throws: a failure is reported with a fallback stub.
  // With `index` (the package's active flag) it also makes the package's file-index record from
  // the same trees; a failure there only leaves the record to the file-index update.
  Report build(const GoPack& pack, std::optional<bool> index) {
    Report r{.id = pack.pid()};
    try {
      Provider provider(*this);
      const GoPack copy = pack.convert_to_shared();
      // Parsing does not wait for anything: the files of a large package are parsed side by
      // side, which shortens the chains of packages that wait for it.
      const auto& files = copy.files();
      if (files.size() > 1)
        tbb::parallel_for(std::size_t(0), files.size(), std::size_t(1),
                          [&](std::size_t i) { (void)files[i].ast(); });
      // The index record reads the same immutable trees and waits for nothing: it is built
      // beside the stub, not after it, so that a package of hundreds of thousands of
      // declarations keeps the update waiting for the longer of the two only.
      std::optional<PackIdxRecord> idx_record;
      tbb::parallel_invoke([&] { r.stub = build_stub_(copy, provider); },
                           [&] {
                             if (!index) return;
                             try {
                               idx_record = build_pack_idxs(copy, *index);
                             } catch (...) {
                             }
                           });
      if (!r.stub) throw std::runtime_error("the stub builder gave no stub");
      r.deps = std::move(provider.requested);
      r.kind = Kind::Built;
      r.idx_record = std::move(idx_record);
    } catch (...) {
      r.kind = Kind::Failed;
      r.error = "unknown failure";
      try {
        throw;
      } catch (const std::exception& e) {
        r.error = e.what();
      } catch (...) {
      }
      try {
        r.stub = go_ty::freeze(go_ty::StubBuilder(pack.name(), pack.pid()));
        r.deps.clear();
        for (const GoPackId& d : pack.import_ids()) r.deps.insert(d);
      } catch (...) {
        r.stub = nullptr;
      }
    }
    if (r.stub) {
      auto old = stored_.get(r.id);
      if (old && *old && !removed_.contains(r.id)) {
        const std::string before = print_stub(**old), after = print_stub(*r.stub);
        r.same = before == after;
        if (!r.same) {
          const std::string reach_before = reachable_text(before),
                            reach_after = reachable_text(after);
          r.reachable_same = reach_before == reach_after;
          if (!r.reachable_same) r.changed_values = changed_value_names(reach_before, reach_after);
        }
      }
    }
    return r;
  }

  // Under the lock.
  void handle(Report r) {
    std::vector<Report> queue;
    std::vector<GoPackId> ready;
    queue.push_back(std::move(r));
    while (!queue.empty()) {
      Report cur = std::move(queue.back());
      queue.pop_back();
      finish(cur);
      auto deps = dependents_.find(cur.id);
      if (deps == dependents_.end()) continue;
      for (const GoPackId& d : deps->second) {
        auto n = pending_.find(d);
        if (n == pending_.end() || n->second == 0)
          core::fatal("build_stubs: counted down a package that waits for nothing: " +
                      d.to_string());
        if (--n->second != 0) continue;
        if (needs_build(d)) {
          ready.push_back(d);
        } else {
          queue.push_back(Report{.id = d, .kind = Kind::Kept});
        }
      }
    }
    start_all(ready);
  }

  // Under the lock: whether a package whose awaited packages are finished must be rebuilt. A
  // stub that changed only in unexported names rebuilds the packages of its own path alone (a
  // test package sees them); a new file with an unexported helper leaves the importers be.
  bool needs_build(const GoPackId& d) const {
    auto st = statuses_.find(d);
    if (st == statuses_.end()) core::fatal("build_stubs: ready package without a status");
    if (st->second == StubStatus::Dirty) return true;
    auto deps = stub_deps_.find(d);
    // Nothing is known of what its stub was built against: rebuilding is the safe answer.
    if (deps == stub_deps_.end()) return true;
    for (const GoPackId& e : deps->second) {
      auto es = statuses_.find(e);
      if (es == statuses_.end() || es->second != StubStatus::Recomputed) continue;
      if (e.path == d.path || reach_changed_.contains(e)) return true;
      auto vals = value_changed_.find(e);
      if (vals != value_changed_.end() && mentions_any(d, vals->second)) return true;
    }
    return false;
  }

  // Under the lock: whether the files of package `d` name any of `names`, read from its
  // identifier index (which holds every identifier that may be exported). Without an index the
  // answer is yes.
  bool mentions_any(const GoPackId& d, const absl::flat_hash_set<std::string>& names) const {
    auto idents = idents_.container(d);
    if (!idents) return true;
    for (const std::string& n : names)
      if (idents->contains(n)) return true;
    return false;
  }

  // Under the lock.
  void finish(Report& r) {
    ++finished_;
    finished_ids_.insert(r.id);
    if (r.idx_record) res_.idx_records.insert_or_assign(r.id, std::move(*r.idx_record));
    StubStatus& st = statuses_[r.id];
    if (r.kind == Kind::Kept) {
      stubs_log()->debug("Stub kept: {}", r.id.to_string());
      st = StubStatus::Unchanged;
      to_build_.erase(r.id);
      return;
    }
    if (r.kind == Kind::Failed) {
      stubs_log()->error("Stub build failed for {}: {}", r.id.to_string(), r.error);
      res_.new_failed.insert(r.id);
      if (!r.stub) core::fatal("build_stubs: no fallback stub for " + r.id.to_string());
    } else {
      res_.built_ok.insert(r.id);
    }
    res_.new_stub_deps[r.id] = std::move(r.deps);
    if (r.same) {
      stubs_log()->debug("Stub rebuilt without change: {}", r.id.to_string());
      st = StubStatus::Unchanged;
      to_build_.erase(r.id);
      return;
    }
    auto old = stored_.get(r.id);
    if (old && *old && !removed_.contains(r.id))
      stubs_log()->debug("Stub changed: {}", r.id.to_string());
    else
      stubs_log()->debug("Added stub {}", r.id.to_string());
    res_.new_stubs[r.id] = std::move(r.stub);
    st = StubStatus::Recomputed;
    if (!r.reachable_same) {
      if (r.changed_values)
        value_changed_.insert_or_assign(r.id, std::move(*r.changed_values));
      else
        reach_changed_.insert(r.id);
    }
  }

  // A package to build as the project held it when the build started, with its active flag.
  struct Input {
    GoPack pack;
    bool active = false;
    std::size_t bytes = 0;  // of source, to order the jobs
  };

  StatusMap statuses_;
  const PackIdSet removed_;
  const PackIdSet to_index_;
  const StubsMap::View stored_;
  const IdentOwnerIdx::View idents_;
  const StubPtr universe_;
  const std::function<StubPtr(const GoPack&, const go_ty::StubProvider&)> build_stub_;
  absl::flat_hash_map<GoPackId, Input> packs_;
  absl::flat_hash_map<GoPackId, PackIdSet> stub_deps_;
  Results res_;
  // The packages whose stubs `take` handed out, and how many packages were finished then.
  PackIdSet taken_;
  std::size_t finished_at_take_ = 0;
  PackIdSet to_build_;
  // The recomputed packages whose stub changed in what importers of another path reach.
  PackIdSet reach_changed_;
  // The recomputed packages whose stub changed, for importers of another path, only in exported
  // values: the names of those values.
  absl::flat_hash_map<GoPackId, absl::flat_hash_set<std::string>> value_changed_;
  absl::flat_hash_map<GoPackId, std::uint64_t> pending_;
  BuildGraph dependents_;
  std::size_t finished_ = 0;
  PackIdSet started_, finished_ids_;
  // While run_jobs builds a part of the graph: that part; the ready packages outside it wait in
  // deferred_ for the next run_jobs.
  const PackIdSet* only_ = nullptr;
  std::vector<GoPackId> deferred_;
  bool begun_ = false;
  std::exception_ptr error_;
  bool jobs_ended_ = false;
  mutable std::shared_mutex mu_;
  std::condition_variable_any finished_cv_;
  // Last: destroyed (waiting for any job still running) before everything the jobs use.
  tbb::task_group tasks_;
};

// A package whose files changed inside function bodies only keeps the stub it has: no
// declaration changed. A package whose last build failed, or that has no stub, is built anyway.
bool keeps_stub(const GoProj& proj, const PackSetChanges& changes, const GoPackId& id) {
  if (changes.activated.contains(id) || proj.failed_stubs.contains(id)) return false;
  auto s = proj.stubs.get_current(id);
  if (!s || !*s || !body_edited_files(proj, id)) return false;
  stubs_log()->debug("Stub kept, only function bodies changed: {}", id.to_string());
  return true;
}

// A stub build and its end, shared by the pool job that runs it and the update that waits.
struct BuildRun {
  BuildRun(const GoProj& proj, StatusMap statuses, PackIdSet removed, const BuildGraph& graph,
           PackIdSet to_index)
      : build(proj, std::move(statuses), std::move(removed), graph, std::move(to_index)),
        on_end(proj.on_stub_build_end) {}

  // On the pool. The jobs' failures are kept in the build and raised by the waiting update.
  void run_and_signal() {
    try {
      build.run_jobs();
    } catch (...) {
      // run_jobs keeps its jobs' failures: only the pool itself fails here, and the
      // unfinished packages are reported by check_finished.
    }
    build.jobs_ended();
    {
      std::lock_guard lk(mu);
      ended = true;
    }
    cv.notify_all();
    if (on_end) on_end();
  }
  bool wait_for(std::chrono::milliseconds d) {
    std::unique_lock lk(mu);
    return cv.wait_for(lk, d, [&] { return ended; });
  }
  void wait() {
    std::unique_lock lk(mu);
    cv.wait(lk, [&] { return ended; });
  }
  bool has_ended() const {
    std::lock_guard lk(mu);
    return ended;
  }

  StubBuild build;
  const std::function<void()> on_end;
  mutable std::mutex mu;
  std::condition_variable cv;
  bool ended = false;
};

class PendingBuild final : public PendingStubs {
 public:
  explicit PendingBuild(std::shared_ptr<BuildRun> r) : run(std::move(r)) {}
  // Its jobs use the build: they end before it goes.
  ~PendingBuild() override { run->wait(); }
  bool done() const override { return run->has_ended(); }
  bool has_news() const override { return run->build.has_news(); }
  void wait_finished(const PackIdSet& ids) override { run->build.wait_finished(ids); }
  std::string what() const override { return run->build.what(); }

  std::shared_ptr<BuildRun> run;
};

// Whether the build holds a package of at least GoProj::slow_stub_bytes of source.
bool holds_slow_pack(const GoProj& proj, const BuildGraph& graph) {
  for (const auto& [id, deps] : graph) {
    auto p = loaded_pack(proj, id);
    if (p && source_bytes(*p) >= proj.slow_stub_bytes) return true;
  }
  return false;
}

// Writes what a build made (none: nothing was built; `all`: everything, the build having ended,
// else what it finished so far, with the packages it still builds in `unfinished`), the cycle
// breaks it was ordered with (none: those stored stay), and removes the stubs of the deactivated
// packages; returns the packages whose stub was written.
PackIdSet store_stubs(GoProj& proj, StubBuild* b, bool all, std::optional<PackIdSet> breaks,
                      const PackIdSet& deactivated, PackIdSet* unfinished = nullptr) {
  if (b && all) b->check_finished();
  StubBuild::Results r = b ? b->take(!all, unfinished) : StubBuild::Results{};
  proj.idx_records = std::move(r.idx_records);
  proj.stubs_built = r.built_ok.size() + r.new_failed.size();
  if (breaks) proj.cycle_breaks = std::move(*breaks);

  for (const auto& [id, stub] : r.new_stubs) proj.stubs.insert(id, stub);
  for (auto& [id, deps] : r.new_stub_deps) proj.stub_deps[id] = std::move(deps);
  for (const GoPackId& id : r.built_ok) proj.failed_stubs.erase(id);
  for (const GoPackId& id : r.new_failed) proj.failed_stubs.insert(id);
  for (const GoPackId& id : deactivated) {
    proj.stubs.remove(id);
    proj.stub_deps.erase(id);
    proj.failed_stubs.erase(id);
  }
  stubs_log()->debug("Stubs updated. Changed: {}. Removed: {}. Failed: {}", r.new_stubs.size(),
                     deactivated.size(), r.new_failed.size());
  PackIdSet changed;
  for (const auto& [id, stub] : r.new_stubs) changed.insert(id);
  return changed;
}

// Marks the packages a stub update of `changes` builds, as update_stubs does: the changed active
// packages Dirty, their active importers MaybeDirty.
StubUpdateCtx mark_changed(const GoProj& proj, const PackSetChanges& changes) {
  StubUpdateCtx cx{proj, {}};
  for (const PackIdSet* set : {&changes.activated, &changes.reloaded})
    for (const GoPackId& id : *set) {
      if (set == &changes.reloaded && keeps_stub(proj, changes, id)) continue;
      auto pd = proj.pack_set.packs.get_current(id);
      if (pd && pd->pack && pd->active) invalidate_stub(cx, id, 0);
    }
  return cx;
}

// The packages of `graph` that the open documents' packages are or wait for in it.
PackIdSet open_docs_part(const GoProj& proj, const BuildGraph& graph) {
  PackIdSet out;
  if (!proj.open_docs) return out;
  std::vector<GoPackId> todo;
  for (const Url& u : proj.open_docs()) {
    auto pid = proj.pack_set.files.get_current(u);
    if (pid && graph.contains(*pid) && out.insert(*pid).second) todo.push_back(*pid);
  }
  while (!todo.empty()) {
    const GoPackId id = std::move(todo.back());
    todo.pop_back();
    for (const GoPackId& d : graph.at(id))
      if (graph.contains(d) && out.insert(d).second) todo.push_back(d);
  }
  return out;
}

// Writes what the running build finished and leaves the build to go on after the update.
PackIdSet leave_pending(GoProj& proj, const std::shared_ptr<BuildRun>& run, PackIdSet breaks,
                        const PackIdSet& deactivated) {
  auto pending = std::make_unique<PendingBuild>(run);
  PackIdSet written =
      store_stubs(proj, &run->build, false, std::move(breaks), deactivated, &pending->packs);
  stubs_log()->info(
      "The stub build of {} goes on after this update: requests that need it wait "
      "for it",
      pending->what());
  proj.pending_stubs = std::move(pending);
  return written;
}

}  // namespace

PackIdSet update_stubs(GoProj& proj, const PackSetChanges& changes) {
  log::Span span(stubs_log(), "update_stubs");
  if (in_pool_job() || stub_job_depth > 0)
    core::fatal("You can't update stubs from the worker thread due to the dependency structure");
  PackIdSet breaks = std::move(proj.cycle_breaks);
  proj.cycle_breaks.clear();
  // Said on every update: worth a line at INFO only when there is a cycle.
  stubs_log()->log(breaks.empty() ? log::Level::debug : log::Level::info, "Cycle breaks = {}",
                   set_text(breaks));

  StubUpdateCtx cx = mark_changed(proj, changes);
  for (const GoPackId& id : changes.deactivated) {
    stubs_log()->debug("Stub Removed: {}", id.to_string());
    cx.statuses.erase(id);
    breaks.erase(id);
  }
  if (!cx.statuses.empty()) {
    std::vector<GoPackId> marked;
    for (const GoPackId& id : breaks)
      if (cx.statuses.contains(id)) marked.push_back(id);
    for (const GoPackId& id : marked) {
      invalidate_stub(cx, id, 0);
      breaks.erase(id);
    }
  }

  BuildGraph graph;
  {
    StubOrder order{cx, graph, breaks, {}, {}};
    std::vector<GoPackId> starts;
    starts.reserve(cx.statuses.size());
    for (const auto& [id, st] : cx.statuses) starts.push_back(id);
    for (const GoPackId& id : starts) {
      if (graph.contains(id)) continue;
      auto p = loaded_pack(proj, id);
      if (!p) continue;
      order.on_stack.clear();
      order.path.clear();
      order.visit(*p);
    }
  }

  if (graph.empty()) {
    breaks.clear();
    return store_stubs(proj, nullptr, true, std::move(breaks), changes.deactivated);
  }
  PackIdSet to_index = changes.loaded;
  to_index.insert(changes.activated.begin(), changes.activated.end());
  to_index.insert(changes.reloaded.begin(), changes.reloaded.end());
  auto run = std::make_shared<BuildRun>(proj, std::move(cx.statuses), changes.deactivated, graph,
                                        std::move(to_index));
  // One build at a time goes on after its update.
  const bool may_go_on = proj.stub_wait && !proj.pending_stubs;
  const bool slow = may_go_on && holds_slow_pack(proj, graph);
  if (may_go_on && !slow) {
    // A build of many packages (the first load of a workspace) makes the stubs the open
    // documents read first, here, and goes on with the rest after the update, so that their
    // checks need not wait for the whole workspace.
    const PackIdSet first = open_docs_part(proj, graph);
    if (!first.empty() && graph.size() - first.size() >= proj.defer_stub_packs) {
      run->build.run_jobs(&first);
      tbb::this_task_arena::enqueue([run] { run->run_and_signal(); });
      return leave_pending(proj, run, std::move(breaks), changes.deactivated);
    }
  }
  if (!slow) {
    run->build.run();
    return store_stubs(proj, &run->build, true, std::move(breaks), changes.deactivated);
  }
  // A build of a very large package runs on the pool; the update waits for it a while only.
  tbb::this_task_arena::enqueue([run] { run->run_and_signal(); });
  if (run->wait_for(*proj.stub_wait))
    return store_stubs(proj, &run->build, true, std::move(breaks), changes.deactivated);
  return leave_pending(proj, run, std::move(breaks), changes.deactivated);
}

PackIdSet finish_pending_stubs(GoProj& proj, PendingStubs& pending) {
  auto& p = static_cast<PendingBuild&>(pending);
  {
    log::Span span(stubs_log(), "waiting for the pending stub build");
    p.run->wait();
  }
  return store_stubs(proj, &p.run->build, true, std::nullopt, {});
}

PackIdSet take_finished_stubs(GoProj& proj, PendingStubs& pending) {
  auto& p = static_cast<PendingBuild&>(pending);
  PackIdSet unfinished;
  PackIdSet written = store_stubs(proj, &p.run->build, false, std::nullopt, {}, &unfinished);
  pending.packs = std::move(unfinished);
  return written;
}

bool stubs_building(const GoProj& proj) {
  return proj.pending_stubs && !proj.pending_stubs->done();
}

bool pending_stubs_due(const GoProj& proj) {
  return proj.pending_stubs &&
         (!proj.stub_wait || proj.pending_stubs->done() || proj.pending_stubs->has_news());
}

bool pending_stubs_ended(const GoProj& proj) {
  return proj.pending_stubs && (!proj.stub_wait || proj.pending_stubs->done());
}

PackIdSet pending_stubs_read(const GoProj& proj, const PackSetChanges& changes) {
  PackIdSet out;
  if (!proj.pending_stubs) return out;
  const PackIdSet& building = proj.pending_stubs->packs;
  const StubUpdateCtx cx = mark_changed(proj, changes);
  for (const auto& [id, st] : cx.statuses) {
    if (building.contains(id)) out.insert(id);
    auto p = loaded_pack(proj, id);
    if (!p) continue;
    for (const GoPackId& d : p->import_ids())
      if (building.contains(d)) out.insert(d);
  }
  return out;
}

GoProj::~GoProj() = default;

}  // namespace qelvish::go_proj
