#pragma once
// Logging facade: one spdlog logger per target ("qelvish_lsp::raw", "qelvish_vdata::core", ...).
//
// The level filter comes from ZORVANTIC_LOG: comma-separated directives, each either a level
// ("info") or "target=level" ("qelvish_lsp::raw=debug"); a target directive applies to the
// target and to every target below it ("qelvish_lsp" covers "qelvish_lsp::raw"); the longest
// matching one wins, the bare level is the default (info when absent). Lines go to the file
// named by ZORVANTIC_LOG_FILE, else to standard error; never to standard output.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include <spdlog/spdlog.h>

namespace qelvish::log {

using Logger = std::shared_ptr<spdlog::logger>;

// The logger of a target, made on first use. Thread-safe; cache the result in a static.
Logger get(std::string_view target);

// Reads ZORVANTIC_LOG and ZORVANTIC_LOG_FILE and applies them to every logger, present and
// future. Called once by the program entry; tests may skip it (defaults: info, stderr).
void init_from_env();

// Writes out every logger's buffered lines (before the process ends without unwinding).
void flush_all();

// Applies a directive string as ZORVANTIC_LOG would.
void set_filter(std::string_view directives);

// Parses one level name ("trace", "debug", "info", "warn", "error", "off"); false when unknown.
bool parse_level(std::string_view text, spdlog::level::level_enum& out);

// The level a target gets under a directive string (exposed for tests).
spdlog::level::level_enum level_for(std::string_view directives, std::string_view target);

// Records an operation's name and duration at DEBUG when it ends.
class Span {
 public:
  Span(Logger lg, std::string_view name)
      : lg_(std::move(lg)), name_(name), start_(std::chrono::steady_clock::now()) {}
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;
  ~Span() {
    if (lg_ && lg_->should_log(spdlog::level::debug)) {
      auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::steady_clock::now() - start_)
                    .count();
      lg_->debug("{}: done in {} us", name_, us);
    }
  }

 private:
  Logger lg_;
  std::string name_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace qelvish::log
