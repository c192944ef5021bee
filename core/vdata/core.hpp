#pragma once
// Versions and snapshots of versioned data.
//
// A VData numbers the states of a group of versioned maps. The state thread is the only writer:
// it opens a write scope (`VData::begin_write`), which starts a new version, and every map write
// is recorded at that version. Readers on any thread pin a version with a `VSnapshot` and read
// the maps at it. `VData::gc` gives up the oldest versions no snapshot pins and returns the bound
// the maps may be pruned to.
//
// Writes are accepted only inside a write scope, and every scope starts its own version, so a
// snapshot taken outside a scope never sees data written after it was taken. A snapshot taken
// while a scope is open (by the update's own parallel jobs) reads the writes made so far. Keep a
// scope to one task of the state thread: snapshots for requests are taken between tasks.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace qelvish::vdata {

// The number of a state. Versions of one VData start at 0 and rise by one per new version.
using Version = std::uint64_t;

// "Version(7)".
std::string version_debug(Version v);
// "[Version(3), Version(4)]".
std::string versions_debug(const std::vector<Version>& vs);

namespace detail {

// One record per version: the number of live snapshots that pin it.
struct VerToken {
  std::atomic<std::uint64_t> readers{0};
  const void* origin = nullptr;  // identity of the owning VData state, for misuse checks only
};

// The state shared by a VData, its readers, and every map made over it.
struct VState {
  std::atomic<Version> version{0};
  mutable std::shared_mutex cur_mu;
  std::shared_ptr<VerToken> cur;
  // True while a write scope is open (state thread only; atomic so checks are race-free).
  std::atomic<bool> writing{false};
};

}  // namespace detail

// A read snapshot pinning one version of one VData. Cheap to copy; may travel to any thread.
class VSnapshot {
 public:
  VSnapshot() = default;
  VSnapshot(const VSnapshot& o) : token_(o.token_), version_(o.version_) {
    if (token_) token_->readers.fetch_add(1, std::memory_order_relaxed);
  }
  VSnapshot(VSnapshot&& o) noexcept : token_(std::move(o.token_)), version_(o.version_) {}
  VSnapshot& operator=(const VSnapshot& o) {
    if (this != &o) {
      VSnapshot tmp(o);
      swap(tmp);
    }
    return *this;
  }
  VSnapshot& operator=(VSnapshot&& o) noexcept {
    if (this != &o) {
      release();
      token_ = std::move(o.token_);
      version_ = o.version_;
    }
    return *this;
  }
  ~VSnapshot() { release(); }

  // The version at which the holder reads.
  Version version() const { return version_; }
  // False for a default-constructed or moved-from snapshot.
  bool valid() const { return token_ != nullptr; }
  void swap(VSnapshot& o) noexcept {
    token_.swap(o.token_);
    std::swap(version_, o.version_);
  }

  // Identity of the VData this snapshot belongs to (for misuse checks).
  const void* origin() const { return token_ ? token_->origin : nullptr; }

 private:
  friend class VDataReader;
  VSnapshot(std::shared_ptr<detail::VerToken> t, Version v) : token_(std::move(t)), version_(v) {}
  void release() {
    if (token_) {
      token_->readers.fetch_sub(1, std::memory_order_release);
      token_.reset();
    }
  }

  std::shared_ptr<detail::VerToken> token_;
  Version version_ = 0;
};

// Shared handle to the state of one VData: every versioned map keeps one to stamp its writes
// and to take snapshots.
class VDataReader {
 public:
  // A snapshot of the current version.
  VSnapshot snapshot() const;
  // The current version.
  Version version() const { return st_->version.load(std::memory_order_acquire); }
  // True while the owning VData has a write scope open.
  bool writing() const { return st_->writing.load(std::memory_order_relaxed); }
  // Broken invariant unless a write scope is open; `what` names the writing operation.
  void check_writing(const char* what) const;
  // Identity of the VData (compare with VSnapshot::origin).
  const void* origin() const { return st_.get(); }

 private:
  friend class VData;
  explicit VDataReader(std::shared_ptr<detail::VState> st) : st_(std::move(st)) {}
  std::shared_ptr<detail::VState> st_;
};

class VData;

// An open write scope. While it lives, the maps over its VData accept writes, all recorded at
// the version the scope started. Ends when destroyed (or `end()`).
class [[nodiscard]] VWriteScope {
 public:
  VWriteScope(VWriteScope&& o) noexcept : st_(std::move(o.st_)), version_(o.version_) {}
  VWriteScope& operator=(VWriteScope&&) = delete;
  VWriteScope(const VWriteScope&) = delete;
  ~VWriteScope() { end(); }

  // The version this scope writes.
  Version version() const { return version_; }
  void end() {
    if (st_) {
      st_->writing.store(false, std::memory_order_relaxed);
      st_.reset();
    }
  }

 private:
  friend class VData;
  VWriteScope(std::shared_ptr<detail::VState> st, Version v) : st_(std::move(st)), version_(v) {}
  std::shared_ptr<detail::VState> st_;
  Version version_;
};

// Numbers the states of a group of versioned maps. Owned by one holder; its operations other
// than `reader`, `snapshot` and `version` run on the owning (state) thread.
class VData {
 public:
  VData();
  VData(VData&&) = default;
  VData& operator=(VData&&) = default;

  VDataReader reader() const { return VDataReader(st_); }
  VSnapshot snapshot() const { return reader().snapshot(); }
  Version version() const { return st_->version.load(std::memory_order_acquire); }

  // Starts a new version and opens a write scope on it. Scopes do not nest.
  VWriteScope begin_write();

  // Starts a new version without opening a write scope.
  void new_version();

  // Gives up the oldest versions no snapshot pins. Returns the new lower bound (the oldest
  // version still readable) when at least one version was given up, none otherwise.
  std::optional<Version> gc();

  // Versions not yet collected (the current one included), oldest first. For tests and logs.
  std::vector<Version> live_versions() const;
  // Their number.
  std::size_t live_count() const { return vers_.size(); }

 private:
  std::shared_ptr<detail::VState> st_;
  std::map<Version, std::shared_ptr<detail::VerToken>> vers_;
};

}  // namespace qelvish::vdata
