#pragma once
// A vector of slots with a free list: keys are slot indices, and the most recently vacated
// slot is reused first. Every access by key is checked ("invalid key").

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "core/core/base/fatal.hpp"

namespace qelvish::fs {

template <typename T>
class SlotVec {
 public:
  // Stores the value in the head of the free list, else in a new slot at the end.
  std::size_t insert(T value) {
    ++len_;
    if (free_head_ != kNone) {
      std::size_t k = free_head_;
      Slot& s = slots_[k];
      free_head_ = s.next_free;
      s.value.emplace(std::move(value));
      return k;
    }
    slots_.push_back(Slot{std::optional<T>(std::move(value)), kNone});
    return slots_.size() - 1;
  }

  // Takes the value out and makes its slot the head of the free list.
  T remove(std::size_t k) {
    Slot& s = slot(k);
    T v = std::move(*s.value);
    s.value.reset();
    s.next_free = free_head_;
    free_head_ = k;
    --len_;
    return v;
  }

  bool contains(std::size_t k) const { return k < slots_.size() && slots_[k].value.has_value(); }
  T* try_get(std::size_t k) { return contains(k) ? &*slots_[k].value : nullptr; }
  const T* try_get(std::size_t k) const { return contains(k) ? &*slots_[k].value : nullptr; }
  T& operator[](std::size_t k) { return *slot(k).value; }
  const T& operator[](std::size_t k) const { return *const_cast<SlotVec*>(this)->slot(k).value; }

  std::size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }

  // Calls f(key, value) for every held slot in key order.
  template <typename F>
  void for_each(F&& f) const {
    for (std::size_t k = 0; k < slots_.size(); ++k)
      if (slots_[k].value) f(k, *slots_[k].value);
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Slot {
    std::optional<T> value;
    std::size_t next_free;
  };

  Slot& slot(std::size_t k) {
    if (k >= slots_.size() || !slots_[k].value) [[unlikely]]
      core::fatal("invalid key");
    return slots_[k];
  }

  std::vector<Slot> slots_;
  std::size_t len_ = 0;
  std::size_t free_head_ = kNone;
};

}  // namespace qelvish::fs
