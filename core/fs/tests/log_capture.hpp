/*
 * Attaches a string sink to a named logger for one object's lifetime, so that a test can read what
 * was logged meanwhile.
 */
#pragma once
// Captures what a logger writes while the capture lives.

#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "core/core/base/log.hpp"

namespace qelvish::fs::testing {

class LogCapture {
 public:
  explicit LogCapture(std::string_view target) : lg_(log::get(target)) {
    sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
    sink_->set_pattern("%l %v");
    lg_->sinks().push_back(sink_);
  }
  // Detaches the sink before out_ dies, since the sink writes to it by reference.
  ~LogCapture() { std::erase(lg_->sinks(), sink_); }
  std::string text() const { return out_.str(); }

 private:
  log::Logger lg_;
  std::ostringstream out_;
  spdlog::sink_ptr sink_;
};

}  // namespace qelvish::fs::testing
