#include "go/query/pack_checker.hpp"
#include "go/proj/pack_data.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/core/base/guard.hpp"
#include "core/core/model/raw/raw_ref.hpp"
#include "go/query/nodes_at.hpp"
#include "go/ty/stubbuild/stub_build.hpp"

namespace qelvish::go_query {

using go_lang::GoPack;
using go_proj::GoProjSnapshot;

struct CheckerStubs::Seen {
  absl::flat_hash_map<go_lang::GoPackId, std::shared_ptr<const go_ty::Stub>> map;
};

CheckerStubs::CheckerStubs(go_proj::ProjStubProvider stubs)
    : stubs_(std::move(stubs)), seen_(std::make_unique<Seen>()) {}

CheckerStubs::~CheckerStubs() = default;

std::shared_ptr<const go_ty::Stub> CheckerStubs::get_stub(const go_lang::GoPackId& id) const {
  if (!stubs_) core::fatal("pack_checker: stubs read while the checker is idle");
  std::shared_ptr<const go_ty::Stub> s = stubs_->get_stub(id);
  std::lock_guard lock(mu_);
  seen_->map.try_emplace(id, s);
  return s;
}

bool CheckerStubs::same_in(const go_proj::ProjStubProvider& now) const {
  std::lock_guard lock(mu_);
  for (const auto& [id, s] : seen_->map)
    if (now.get_stub(id) != s) return false;
  return true;
}

PackChecker build_pack_checker(const GoProjSnapshot& snap, const GoPack& pack) {
  PackChecker out;
  out.provider = std::make_unique<CheckerStubs>(snap.stub_provider());
  // The snapshot's frozen stub of the package is what build_pack_stub would make again; a
  // copy of it is far cheaper. Build it only when the package has none. Detailed messages, so
  // that the open-file check can use the checker too.
  if (auto stub = out.provider->get_stub(pack.pid())) {
    out.cx = std::make_unique<HandlerChecker>(pack, go_ty::copy_stub(stub), *out.provider, true);
    return out;
  }
  out.cx =
      go_ty::build_pack_stub<core::SharedLayer, go_ty::StubBuildClient>(pack, *out.provider, true);
  return out;
}

namespace {

// Runs a function when the scope ends, however it ends.
template <typename F>
class AtExit {
 public:
  explicit AtExit(F f) : f_(std::move(f)) {}
  AtExit(const AtExit&) = delete;
  AtExit& operator=(const AtExit&) = delete;
  ~AtExit() { f_(); }

 private:
  F f_;
};

// The idle checkers of recent requests, process-wide. A request takes a checker out (no other
// request can use it meanwhile) and puts it back when done; at most kKept stay idle, the most
// recently returned first, and at most one of each package. A checker idle at a version older than
// its project's current one lets go of its snapshot and waits only to be moved over to a new record
// of its package.
//
// Every checker handed out (or being built to be handed out) is noted with the thread that took
// it. A caller that finds no idle checker of a large package while another thread has one of the
// same key out waits for it to come back instead of building a second: such a checker takes
// seconds and hundreds of megabytes to build, and the open-file check and a request that follows
// the opening of the file ask for the same one at once.
class CheckerPool {
 public:
  struct Key {
    const void* pack;  // the package record's identity: its file list
    const void* proj;  // the project's identity: its stubs map
    vdata::Version stubs;
    bool operator==(const Key&) const = default;
  };

  // The idle checker of `k`, if any; with `wait`, first waits (see above) while another thread
  // has one of `k` out and this thread holds none (it could be the one the other waits for).
  // The caller's claim on the checker it gets or builds is noted under `*ticket`.
  std::unique_ptr<PackChecker> take(const Key& k, bool wait, std::uint64_t* ticket) {
    std::unique_lock lock(mu_);
    const std::thread::id self = std::this_thread::get_id();
    const auto deadline = std::chrono::steady_clock::now() + kMaxWait;
    for (;;) {
      for (auto it = idle_.begin(); it != idle_.end(); ++it) {
        if (!(it->key == k) || it->stale) continue;
        *ticket = note_out(k, self);
        return take_out(it);
      }
      if (!wait || !out_elsewhere(k, self)) break;
      if (returned_.wait_until(lock, deadline) == std::cv_status::timeout) break;
    }
    *ticket = note_out(k, self);
    return nullptr;
  }

  // Ends the claim `ticket` of a caller that got no checker after all.
  void release(std::uint64_t ticket) {
    {
      std::lock_guard lock(mu_);
      std::erase_if(out_, [&](const Out& o) { return o.ticket == ticket; });
    }
    returned_.notify_all();
  }

  // The most recently returned checker of another record of the package, at any version.
  std::unique_ptr<PackChecker> take_earlier(const void* proj, const go_lang::GoPackId& pid) {
    std::lock_guard lock(mu_);
    for (auto it = idle_.begin(); it != idle_.end(); ++it)
      if (it->key.proj == proj && it->pid == pid) return take_out(it);
    return nullptr;
  }

  void put_back(const Key& k, std::unique_ptr<PackChecker> pc, std::uint64_t ticket) {
    std::list<Idle> dropped;
    // Waiters look again once the checker is idle (or dropped).
    const AtExit wake([this] { returned_.notify_all(); });
    {
      std::lock_guard lock(mu_);
      std::erase_if(out_, [&](const Out& o) { return o.ticket == ticket; });
      const go_lang::GoPackId pid = pc->cx->pack.pid();
      // At most one idle checker per package, the one of the newest version (on a tie the one
      // handed back now, whose memo is the latest): each holds the package's trees and scope
      // tables, hundreds of megabytes for a very large package, and requests reuse one only.
      for (auto it = idle_.begin(); it != idle_.end(); ++it)
        if (it->key.proj == k.proj && it->pid == pid && k.stubs < it->key.stubs) {
          dropped.push_back(Idle{k, pid, std::move(pc), false});
          return;
        }
      for (auto it = idle_.begin(); it != idle_.end();) {
        auto next = std::next(it);
        if (it->key.proj == k.proj && it->pid == pid) dropped.splice(dropped.end(), idle_, it);
        it = next;
      }
      idle_.push_front(Idle{k, pid, std::move(pc), false});
      auto cur = current_.find(k.proj);
      if (cur != current_.end() && k.stubs < cur->second) make_stale(idle_.front());
      if (idle_.size() > kKept) dropped.splice(dropped.end(), idle_, std::prev(idle_.end()));
    }
    // A checker is freed outside the lock.
  }

  void drop_older_than(const void* proj, vdata::Version current) {
    std::list<Idle> dropped;
    {
      std::lock_guard lock(mu_);
      current_[proj] = current;
      absl::flat_hash_set<go_lang::GoPackId> kept;
      for (auto it = idle_.begin(); it != idle_.end();) {
        auto next = std::next(it);
        if (it->key.proj == proj && it->key.stubs < current) {
          // The most recent one of each package stays, for a record after body edits.
          if (kept.insert(it->pid).second)
            make_stale(*it);
          else
            dropped.splice(dropped.end(), idle_, it);
        }
        it = next;
      }
    }
  }

  // Takes out every stale checker of the project, the most recently returned first.
  std::vector<std::unique_ptr<PackChecker>> take_stale(const void* proj) {
    std::vector<std::unique_ptr<PackChecker>> out;
    std::lock_guard lock(mu_);
    for (auto it = idle_.begin(); it != idle_.end();) {
      auto next = std::next(it);
      if (it->stale && it->key.proj == proj) out.push_back(take_out(it));
      it = next;
    }
    return out;
  }

  std::size_t kept() {
    std::lock_guard lock(mu_);
    return idle_.size();
  }

 private:
  static constexpr std::size_t kKept = 3;
  // The longest wait for another thread's checker, after which the caller builds its own.
  static constexpr std::chrono::seconds kMaxWait{20};
  struct Out {
    Key key;
    std::thread::id taker;
    std::uint64_t ticket;
  };
  std::uint64_t note_out(const Key& k, std::thread::id taker) {
    out_.push_back(Out{k, taker, ++last_ticket_});
    return last_ticket_;
  }
  // Whether another thread has a checker of `k` out while `self` holds none.
  bool out_elsewhere(const Key& k, std::thread::id self) const {
    bool other = false;
    for (const Out& o : out_) {
      if (o.taker == self) return false;
      if (o.key == k) other = true;
    }
    return other;
  }
  struct Idle {
    Key key;
    go_lang::GoPackId pid;
    std::unique_ptr<PackChecker> pc;
    bool stale = false;
  };
  std::unique_ptr<PackChecker> take_out(std::list<Idle>::iterator it) {
    std::unique_ptr<PackChecker> pc = std::move(it->pc);
    idle_.erase(it);
    return pc;
  }
  static void make_stale(Idle& i) {
    i.stale = true;
    i.pc->provider->let_go();
  }
  std::mutex mu_;
  std::condition_variable returned_;
  std::list<Idle> idle_;
  std::vector<Out> out_;
  std::uint64_t last_ticket_ = 0;
  // The current version of each project whose state announced it.
  absl::flat_hash_map<const void*, vdata::Version> current_;
};

CheckerPool& checker_pool() {
  static CheckerPool* p = new CheckerPool();
  return *p;
}

}  // namespace

namespace {

// The checker of an earlier record of the package, moved over to `pack` when that differs only
// inside function bodies and the snapshot gives every stub the checker read unchanged; else
// none (and the earlier checker is dropped).
std::unique_ptr<PackChecker> moved_to_body_edits(const GoProjSnapshot& snap, const GoPack& pack,
                                                 std::unique_ptr<PackChecker> earlier) {
  if (!earlier) return nullptr;
  go_proj::ProjStubProvider now = snap.stub_provider();
  if (!earlier->provider->same_in(now)) return nullptr;
  // Walking the edited files' declarations again reads stubs of the new snapshot.
  earlier->provider->repoint(std::move(now));
  if (!earlier->cx->take_body_edits(pack)) return nullptr;
  return earlier;
}

}  // namespace

namespace {

// Whether building a checker of the package costs enough (seconds, hundreds of megabytes) that
// waiting for one another caller has out is better: its sources are this large.
std::atomic<std::size_t> costly_bytes{16u << 20};

bool costly_checker(const GoPack& pack) {
  const std::size_t costly = costly_bytes.load(std::memory_order_relaxed);
  std::size_t bytes = 0;
  for (const go_lang::GoFile& f : pack.files())
    if ((bytes += f.source_text()->size()) >= costly) return true;
  return false;
}

std::shared_ptr<PackChecker> pooled_checker(const GoProjSnapshot& snap, const GoPack& pack,
                                            bool build) {
  const CheckerPool::Key key{&pack.files(), snap.stubs.contents_id(), snap.stubs.version()};
  std::uint64_t ticket = 0;
  std::unique_ptr<PackChecker> pc =
      checker_pool().take(key, build && costly_checker(pack), &ticket);
  // The claim ends with the checker's hand-back, or here when none comes of this call (nothing
  // to hand out, or a build that failed).
  bool handed_out = false;
  const AtExit unclaimed([&] {
    if (!handed_out) checker_pool().release(ticket);
  });
  if (!pc) pc = moved_to_body_edits(snap, pack, checker_pool().take_earlier(key.proj, pack.pid()));
  if (!pc && build) pc = std::make_unique<PackChecker>(build_pack_checker(snap, pack));
  if (!pc) return nullptr;
  handed_out = true;
  // The checker keeps the package record alive (it holds a copy), so the record's identity
  // cannot be taken by another package while the checker is pooled.
  return std::shared_ptr<PackChecker>(pc.release(), [key, ticket](PackChecker* p) {
    checker_pool().put_back(key, std::unique_ptr<PackChecker>(p), ticket);
  });
}

}  // namespace

std::shared_ptr<PackChecker> cached_pack_checker(const GoProjSnapshot& snap, const GoPack& pack) {
  return pooled_checker(snap, pack, true);
}

std::shared_ptr<PackChecker> costly_pack_checker(const GoProjSnapshot& snap, const GoPack& pack) {
  if (!costly_checker(pack)) return nullptr;
  return pooled_checker(snap, pack, true);
}

std::shared_ptr<PackChecker> kept_pack_checker(const GoProjSnapshot& snap, const GoPack& pack) {
  return pooled_checker(snap, pack, false);
}

void drop_stale_checkers(const GoProjSnapshot& current) {
  checker_pool().drop_older_than(current.stubs.contents_id(), current.stubs.version());
}

void move_stale_checkers(const GoProjSnapshot& current) {
  std::vector<std::unique_ptr<PackChecker>> stale =
      checker_pool().take_stale(current.stubs.contents_id());
  // Put back oldest first, so that the pool keeps its order of recency.
  for (auto it = stale.rbegin(); it != stale.rend(); ++it) {
    std::optional<go_proj::PackData> pd = go_proj::snap_pack(current, (*it)->cx->pack.pid());
    if (!pd || !pd->pack) continue;
    const GoPack& pack = *pd->pack;
    const CheckerPool::Key key{&pack.files(), current.stubs.contents_id(), current.stubs.version()};
    // A move that fails is reported by the guard and the checker dropped; the state thread's
    // collection of old versions goes on.
    core::run_guarded(
        "move_stale_checkers",
        [&] {
          if (std::unique_ptr<PackChecker> moved =
                  moved_to_body_edits(current, pack, std::move(*it)))
            checker_pool().put_back(key, std::move(moved), 0);
        },
        [](const core::Failure&) {});
  }
}

std::size_t kept_checkers() {
  return checker_pool().kept();
}

void set_costly_checker_bytes(std::size_t bytes) {
  costly_bytes.store(bytes, std::memory_order_relaxed);
}

void check_enclosing_top_decl(HandlerChecker& cx, const core::RawNode& node) {
  if (std::optional<core::RawNode> decl = enclosing_top_decl(node))
    cx.check_decl_on_demand(core::RawRef(*decl));
}

void check_file_on_demand(HandlerChecker& cx, const go_lang::GoFile& file) {
  const core::RawNode root = file.ast();
  for (auto d = root.first_child(); d; d = d->next_sibling())
    if (is_top_decl(*d)) cx.check_decl_on_demand(core::RawRef(*d));
}

}  // namespace qelvish::go_query
