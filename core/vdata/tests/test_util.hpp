/*
 * Gives the tests a way to open a write scope at a chosen version, a sorting helper for results
 * without a fixed order, and a scoped capture of log lines. The capture adds its own sink to a
 * shared logger and undoes that on destruction.
 */
#pragma once
// Helpers shared by the versioned-data tests.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "core/core/base/fatal.hpp"
#include "core/core/base/log.hpp"
#include "core/core/tests/fatal_matchers.hpp"
#include "core/vdata/core.hpp"

namespace qelvish::vdata::testing {

// Advances vd so that the next write scope is at version v, and opens it.
inline VWriteScope write_at(VData& vd, Version v) {
  // From version 0 with `v` = 3, two calls of `new_version` reach 2 and `begin_write` opens 3. A
  // `v` not above the current version fails the test, but a scope is still opened.
  EXPECT_LT(vd.version(), v);
  while (vd.version() + 1 < v) vd.new_version();
  return vd.begin_write();
}

template <class T>
std::vector<T> sorted(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Captures the lines of the versioned-data logger while alive.
class LogCapture {
 public:
  LogCapture()
      : lg_(log::get("qelvish_vdata::core")),
        sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64)) {
    sink_->set_pattern("%l %v");
    lg_->sinks().push_back(sink_);
    // The old level is saved before debug is switched on, so the destructor can put it back.
    level_ = lg_->level();
    lg_->set_level(log::Level::debug);
  }
  ~LogCapture() {
    auto& s = lg_->sinks();
    s.erase(std::remove(s.begin(), s.end(), sink_), s.end());
    lg_->set_level(level_);
  }
  std::vector<std::string> lines() const {
    auto out = sink_->last_formatted();
    // The sink's formatted lines carry their line ending, which would spoil comparisons with plain
    // strings.
    for (auto& l : out)
      while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    return out;
  }
  void clear() { sink_ = replace(); }

 private:
  // Empties the capture by swapping in a fresh sink. The caller must store the result in `sink_`,
  // which is how the destructor finds the sink to remove.
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> replace() {
    auto& s = lg_->sinks();
    s.erase(std::remove(s.begin(), s.end(), sink_), s.end());
    auto n = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
    n->set_pattern("%l %v");
    s.push_back(n);
    return n;
  }
  log::Logger lg_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
  log::Level level_ = log::Level::info;
};

}  // namespace qelvish::vdata::testing
