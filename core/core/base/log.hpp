#pragma once
// Logging facade: one logger per target ("qelvish_lsp::raw", "qelvish_vdata::core", ...).
//
// The level filter comes from ZORVANTIC_LOG: comma-separated directives, each either a level
// ("info") or "target=level" ("qelvish_lsp::raw=debug"); a target directive applies to the
// target and to every target below it ("qelvish_lsp" covers "qelvish_lsp::raw"); the longest
// matching one wins, the bare level is the default (info when absent). Lines go to the file
// named by ZORVANTIC_LOG_FILE, else to standard error; never to standard output.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/core/base/text_format.hpp"

// The backend stays out of this header: only the translation units that configure sinks include
// spdlog themselves.
namespace spdlog {
class logger;
namespace sinks {
class sink;
}  // namespace sinks
}  // namespace spdlog

namespace qelvish::log {

// A message longer than this is cut (see clip) before it is written, so that no log line grows
// past about a thousand characters whatever it quotes.
inline constexpr std::size_t kMaxMessage = 900;
// What a message quotes of a payload (a request body, a parse error that repeats its input).
inline constexpr std::size_t kMaxQuote = 300;

// The text itself when it has at most `limit` bytes; else its head, cut at a character
// boundary, followed by " ... (N bytes in all)".
std::string clip(std::string_view text, std::size_t limit = kMaxQuote);

// Severity, lowest first (the backend's own numbering).
enum class Level : int { trace, debug, info, warn, err, critical, off };

// One target's logger. Messages are built with core::format (text_format.hpp), and only when the
// level lets them through; a message without arguments is written as it stands.
class Target {
 public:
  explicit Target(std::shared_ptr<spdlog::logger> backend);

  bool should_log(Level lv) const;
  Level level() const;
  void set_level(Level lv);
  void flush();
  // The backend's sinks (tests add capturing sinks here).
  std::vector<std::shared_ptr<spdlog::sinks::sink>>& sinks();
  spdlog::logger& backend() const { return *backend_; }

  // Writes a finished message, cut to kMaxMessage bytes.
  void write(Level lv, std::string_view msg);

  template <typename... Args>
  void log(Level lv, std::string_view f, const Args&... args) {
    if (!should_log(lv)) return;
    if constexpr (sizeof...(Args) == 0) {
      write(lv, f);
    } else {
      write(lv, core::format(f, args...));
    }
  }
  template <typename... Args>
  void trace(std::string_view f, const Args&... args) {
    log(Level::trace, f, args...);
  }
  template <typename... Args>
  void debug(std::string_view f, const Args&... args) {
    log(Level::debug, f, args...);
  }
  template <typename... Args>
  void info(std::string_view f, const Args&... args) {
    log(Level::info, f, args...);
  }
  template <typename... Args>
  void warn(std::string_view f, const Args&... args) {
    log(Level::warn, f, args...);
  }
  template <typename... Args>
  void error(std::string_view f, const Args&... args) {
    log(Level::err, f, args...);
  }

 private:
  std::shared_ptr<spdlog::logger> backend_;
};

using Logger = std::shared_ptr<Target>;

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
bool parse_level(std::string_view text, Level& out);

// The level a target gets under a directive string (exposed for tests).
Level level_for(std::string_view directives, std::string_view target);

// Records an operation's name and duration at DEBUG when it ends. The clock is read in log.cpp,
// so that this header needs no <chrono>.
class Span {
 public:
  Span(Logger lg, std::string_view name);
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;
  ~Span();

 private:
  Logger lg_;
  std::string name_;
  std::int64_t start_ns_;  // steady clock
};

}  // namespace qelvish::log
