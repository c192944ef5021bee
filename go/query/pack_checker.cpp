#include "go/query/pack_checker.hpp"

#include <list>
#include <mutex>

#include <absl/container/flat_hash_map.h>

#include "core/core/model/raw/raw_ref.hpp"
#include "go/query/nodes_at.hpp"
#include "go/ty/stubbuild/stub_build.hpp"

namespace qelvish::go_query {

using go_lang::GoPack;
using go_proj::GoProjSnapshot;

PackChecker build_pack_checker(const GoProjSnapshot& snap, const GoPack& pack) {
  PackChecker out;
  out.provider = std::make_unique<go_proj::ProjStubProvider>(snap.stub_provider());
  // The snapshot's frozen stub of the package is what build_pack_stub would make again; a
  // copy of it is far cheaper. Build it only when the package has none.
  if (auto stub = out.provider->get_stub(pack.pid())) {
    out.cx = std::make_unique<HandlerChecker>(pack, go_ty::copy_stub(stub), *out.provider, false);
    return out;
  }
  out.cx =
      go_ty::build_pack_stub<core::SharedLayer, go_ty::StubBuildClient>(pack, *out.provider, false);
  return out;
}

namespace {

// The idle checkers of recent requests, process-wide. A request takes a checker out (no other
// request can use it meanwhile) and puts it back when done; at most kKept stay idle, the most
// recently returned first.
class CheckerPool {
 public:
  struct Key {
    const void* pack;  // the package record's identity: its file list
    const void* proj;  // the project's identity: its stubs map
    vdata::Version stubs;
    bool operator==(const Key&) const = default;
  };

  std::unique_ptr<PackChecker> take(const Key& k) {
    std::lock_guard lock(mu_);
    for (auto it = idle_.begin(); it != idle_.end(); ++it) {
      if (!(it->key == k)) continue;
      std::unique_ptr<PackChecker> pc = std::move(it->pc);
      idle_.erase(it);
      return pc;
    }
    return nullptr;
  }

  void put_back(const Key& k, std::unique_ptr<PackChecker> pc) {
    std::unique_ptr<PackChecker> dropped;
    {
      std::lock_guard lock(mu_);
      // A checker of a version older than the project's current one is never taken again.
      auto cur = current_.find(k.proj);
      if (cur != current_.end() && k.stubs < cur->second) {
        dropped = std::move(pc);
      } else {
        idle_.push_front(Idle{k, std::move(pc)});
        if (idle_.size() > kKept) {
          dropped = std::move(idle_.back().pc);
          idle_.pop_back();
        }
      }
    }
    // A checker is freed outside the lock.
  }

  void drop_older_than(const void* proj, vdata::Version current) {
    std::list<Idle> dropped;
    {
      std::lock_guard lock(mu_);
      current_[proj] = current;
      for (auto it = idle_.begin(); it != idle_.end();) {
        auto next = std::next(it);
        if (it->key.proj == proj && it->key.stubs < current)
          dropped.splice(dropped.end(), idle_, it);
        it = next;
      }
    }
  }

  std::size_t kept() {
    std::lock_guard lock(mu_);
    return idle_.size();
  }

 private:
  static constexpr std::size_t kKept = 3;
  struct Idle {
    Key key;
    std::unique_ptr<PackChecker> pc;
  };
  std::mutex mu_;
  std::list<Idle> idle_;
  // The current version of each project whose state announced it.
  absl::flat_hash_map<const void*, vdata::Version> current_;
};

CheckerPool& checker_pool() {
  static CheckerPool* p = new CheckerPool();
  return *p;
}

}  // namespace

std::shared_ptr<PackChecker> cached_pack_checker(const GoProjSnapshot& snap, const GoPack& pack) {
  const CheckerPool::Key key{&pack.files(), snap.stubs.contents_id(), snap.stubs.version()};
  std::unique_ptr<PackChecker> pc = checker_pool().take(key);
  if (!pc) pc = std::make_unique<PackChecker>(build_pack_checker(snap, pack));
  // The checker keeps the package record alive (it holds a copy), so the record's identity
  // cannot be taken by another package while the checker is pooled.
  return std::shared_ptr<PackChecker>(pc.release(), [key](PackChecker* p) {
    checker_pool().put_back(key, std::unique_ptr<PackChecker>(p));
  });
}

void drop_stale_checkers(const GoProjSnapshot& current) {
  checker_pool().drop_older_than(current.stubs.contents_id(), current.stubs.version());
}

std::size_t kept_checkers() {
  return checker_pool().kept();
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
