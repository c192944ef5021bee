#include "core/vdata/core.hpp"

#include <sched.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "core/core/base/fatal.hpp"
#include "core/core/base/log.hpp"
#include "core/vdata/shard.hpp"

namespace qelvish::vdata {
namespace {

const log::Logger& logger() {
  static const log::Logger lg = log::get("qelvish_vdata::core");
  return lg;
}

std::shared_ptr<detail::VerToken> make_token(const void* origin) {
  auto t = std::make_shared<detail::VerToken>();
  t->origin = origin;
  return t;
}

}  // namespace

std::string version_debug(Version v) {
  return fmt::format("Version({})", v);
}

std::string versions_debug(const std::vector<Version>& vs) {
  std::string out = "[";
  for (size_t i = 0; i < vs.size(); ++i) {
    if (i) out += ", ";
    out += version_debug(vs[i]);
  }
  out += "]";
  return out;
}

VSnapshot VDataReader::snapshot() const {
  std::shared_ptr<detail::VerToken> tok;
  {
    std::shared_lock lk(st_->cur_mu);
    st_->cur->readers.fetch_add(1, std::memory_order_relaxed);
    tok = st_->cur;
  }
  // Read only after the release: new_version raises the counter before it swaps the token, so
  // this is the token's own version or a newer one, and gc keeps both while the token is held.
  Version v = st_->version.load(std::memory_order_acquire);
  return VSnapshot(std::move(tok), v);
}

void VDataReader::check_writing(const char* what) const {
  if (!writing()) [[unlikely]]
    core::fatalf("vdata: {} outside a write scope (open one with VData::begin_write)", what);
}

VData::VData() : st_(std::make_shared<detail::VState>()) {
  auto tok = make_token(st_.get());
  st_->cur = tok;
  vers_.emplace(0, std::move(tok));
}

void VData::new_version() {
  st_->version.fetch_add(1, std::memory_order_acq_rel);
  auto fresh = make_token(st_.get());
  {
    std::unique_lock lk(st_->cur_mu);
    st_->cur = fresh;
  }
  vers_.emplace(st_->version.load(std::memory_order_acquire), std::move(fresh));
}

VWriteScope VData::begin_write() {
  QELVISH_ASSERT(!st_->writing.load(std::memory_order_relaxed),
                 "vdata: a write scope is already open");
  new_version();
  st_->writing.store(true, std::memory_order_relaxed);
  return VWriteScope(st_, version());
}

std::optional<Version> VData::gc() {
  const Version current = version();
  std::vector<Version> removed;
  Version bound = current;
  for (auto& [v, tok] : vers_) {
    if (tok->readers.load(std::memory_order_acquire) != 0 || v == current) {
      bound = v;
      break;
    }
    removed.push_back(v);
  }
  if (removed.empty()) return std::nullopt;
  // The removed versions are the oldest run of `vers_`.
  vers_.erase(vers_.begin(), std::next(vers_.begin(), static_cast<long>(removed.size())));
  logger()->debug("GC: vers to remove: {}", versions_debug(removed));
  return bound;
}

std::vector<Version> VData::live_versions() const {
  std::vector<Version> out;
  out.reserve(vers_.size());
  for (auto& [v, _] : vers_) out.push_back(v);
  return out;
}

namespace {
size_t processors() {
  static const size_t n = [] {
    long procs = 0;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) procs = CPU_COUNT(&set);
    if (procs <= 0) procs = sysconf(_SC_NPROCESSORS_ONLN);
    if (procs <= 0) procs = 1;
    return static_cast<size_t>(procs);
  }();
  return n;
}

// Spins, then yields, then sleeps. The thread waited for may run at a lower priority (a
// background thread of the request pool) on the same processor: a waiter that only yields stays
// runnable and may keep it off the processor for as long as its lower share lasts.
void cpu_relax(unsigned& spins) {
  if (++spins < 64) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  } else if (spins < 128) {
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}
}  // namespace

size_t shard_count() {
  static const size_t n = std::bit_ceil(processors() * 4);
  return n;
}

size_t reader_slot_count() {
  static const size_t n = std::bit_ceil(processors());
  return n;
}

size_t this_thread_reader_slot() {
  static std::atomic<size_t> next{0};
  thread_local const size_t slot =
      next.fetch_add(1, std::memory_order_relaxed) & (reader_slot_count() - 1);
  return slot;
}

SlotShardLocks::SlotShardLocks(size_t shards)
    : slots_(reader_slot_count()),
      row_((shards + kPerLine - 1) / kPerLine),
      lines_(new Line[slots_ * row_]()),
      writers_(new Writer[shards]()) {}

void SlotShardLocks::lock(size_t shard) {
  unsigned spins = 0;
  bool expected = false;
  while (!writers_[shard].flag.compare_exchange_weak(expected, true, std::memory_order_seq_cst)) {
    expected = false;
    cpu_relax(spins);
  }
  for (size_t slot = 0; slot < slots_; ++slot) {
    spins = 0;
    while (counter(slot, shard).load(std::memory_order_seq_cst) != 0) cpu_relax(spins);
  }
}

void SlotShardLocks::wait_while_writing(size_t shard) const {
  unsigned spins = 0;
  while (writers_[shard].flag.load(std::memory_order_acquire)) cpu_relax(spins);
}

}  // namespace qelvish::vdata
