/*
 * Keeps a process-wide registry of loggers, one per target name, with the directive string and the
 * optional file sink they share. get() builds a logger from that state on first use, while
 * set_filter() and init_from_env() change the state and then update the loggers already made,
 * under the registry's mutex. Messages go through Target, which cuts long ones before handing them
 * to spdlog.
 */
#include "core/core/base/log.hpp"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace qelvish::log {
namespace {

struct Registry {
  std::mutex mu;
  std::string directives = "info";
  // Null until init_from_env() opens a log file; while it is null, get() uses standard error.
  spdlog::sink_ptr sink;
  std::unordered_map<std::string, Logger> loggers;
};

Registry& reg() {
  static Registry* r = new Registry();  // never destroyed: loggers outlive static destructors
  return *r;
}

spdlog::sink_ptr default_sink() {
  static spdlog::sink_ptr s = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  return s;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The two enums are cast into each other by number, so their order must agree.
static_assert(static_cast<int>(Level::trace) == spdlog::level::trace &&
              static_cast<int>(Level::err) == spdlog::level::err &&
              static_cast<int>(Level::off) == spdlog::level::off);

spdlog::level::level_enum to_backend(Level lv) {
  return static_cast<spdlog::level::level_enum>(static_cast<int>(lv));
}

}  // namespace

Target::Target(std::shared_ptr<spdlog::logger> backend) : backend_(std::move(backend)) {}

bool Target::should_log(Level lv) const {
  return backend_->should_log(to_backend(lv));
}
Level Target::level() const {
  return static_cast<Level>(static_cast<int>(backend_->level()));
}
void Target::set_level(Level lv) {
  backend_->set_level(to_backend(lv));
}
void Target::flush() {
  backend_->flush();
}
std::vector<spdlog::sink_ptr>& Target::sinks() {
  return backend_->sinks();
}
void Target::write(Level lv, std::string_view msg) {
  if (msg.size() > kMaxMessage) {
    const std::string cut = clip(msg, kMaxMessage);
    backend_->log(to_backend(lv), spdlog::string_view_t(cut.data(), cut.size()));
    return;
  }
  backend_->log(to_backend(lv), spdlog::string_view_t(msg.data(), msg.size()));
}

// With limit 4 and a two-byte character at bytes 3 and 4, text[4] is a continuation byte, so the
// cut moves back to 3. The appended note comes on top of the limit.
std::string clip(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::size_t cut = limit;
  // Back to the first byte of a character (continuation bytes are 10xxxxxx).
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  std::string out(text.substr(0, cut));
  out += " ... (";
  out += std::to_string(text.size());
  out += " bytes in all)";
  return out;
}

// Case is ignored, and `out` keeps its value when the name is unknown.
bool parse_level(std::string_view t, Level& out) {
  std::string s(t);
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (s == "trace")
    out = Level::trace;
  else if (s == "debug")
    out = Level::debug;
  else if (s == "info")
    out = Level::info;
  else if (s == "warn" || s == "warning")
    out = Level::warn;
  else if (s == "error")
    out = Level::err;
  else if (s == "off")
    out = Level::off;
  else
    return false;
  return true;
}

// Under "warn,a=info,a::b=debug" the target a::b::c matches both a and a::b, and the longer one
// gives debug. The target ab matches neither, because "::" must follow the prefix, and gets warn.
Level level_for(std::string_view directives, std::string_view target) {
  Level def = Level::info;
  size_t best_len = 0;
  bool have_best = false;
  Level best = def;
  size_t pos = 0;
  // With <= an empty string or a trailing comma yields one empty directive, which is skipped; pos
  // then passes the end and the loop stops.
  while (pos <= directives.size()) {
    size_t comma = directives.find(',', pos);
    if (comma == std::string_view::npos) comma = directives.size();
    std::string_view d = trim(directives.substr(pos, comma - pos));
    pos = comma + 1;
    if (d.empty()) continue;
    size_t eq = d.find('=');
    Level lv;
    if (eq == std::string_view::npos) {
      if (parse_level(d, lv)) def = lv;
      continue;
    }
    std::string_view tgt = trim(d.substr(0, eq));
    if (!parse_level(trim(d.substr(eq + 1)), lv)) continue;
    bool matches =
        target == tgt || (target.size() > tgt.size() && target.substr(0, tgt.size()) == tgt &&
                          target.substr(tgt.size(), 2) == "::");
    // The >= lets a later directive for the same target replace an earlier one.
    if (matches && (!have_best || tgt.size() >= best_len)) {
      have_best = true;
      best_len = tgt.size();
      best = lv;
    }
  }
  return have_best ? best : def;
}

Logger get(std::string_view target) {
  auto& r = reg();
  // Held from the lookup to the insertion, so two threads asking for the same new target get one
  // logger.
  std::lock_guard lk(r.mu);
  auto it = r.loggers.find(std::string(target));
  if (it != r.loggers.end()) return it->second;
  auto backend =
      std::make_shared<spdlog::logger>(std::string(target), r.sink ? r.sink : default_sink());
  backend->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%l%$ %n: %v", spdlog::pattern_time_type::utc);
  backend->flush_on(spdlog::level::info);  // DEBUG and TRACE lines are buffered
  auto lg = std::make_shared<Target>(std::move(backend));
  lg->set_level(level_for(r.directives, target));
  r.loggers.emplace(std::string(target), lg);
  return lg;
}

void flush_all() {
  auto& r = reg();
  std::lock_guard lk(r.mu);
  for (auto& [name, lg] : r.loggers) lg->flush();
}

void set_filter(std::string_view directives) {
  auto& r = reg();
  std::lock_guard lk(r.mu);
  r.directives = std::string(directives);
  for (auto& [name, lg] : r.loggers) lg->set_level(level_for(r.directives, name));
}

// Writers do not take the registry's lock, so the sink lists must be swapped before other threads
// log.
void init_from_env() {
  const char* file = std::getenv("ZORVANTIC_LOG_FILE");
  if (file && *file) {
    auto& r = reg();
    std::lock_guard lk(r.mu);
    try {
      // Opened before the loggers are touched: if this throws, they keep the sinks they had.
      r.sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file, false);
      for (auto& [name, lg] : r.loggers) {
        lg->sinks().clear();
        lg->sinks().push_back(r.sink);
      }
    } catch (const spdlog::spdlog_ex&) {
      // An unwritable log file leaves logging on standard error.
    }
  }
  // set_filter() takes the registry's lock itself, so it must run after the block above has
  // released it.
  const char* f = std::getenv("ZORVANTIC_LOG");
  set_filter(f ? std::string_view(f) : std::string_view("info"));
}

namespace {

std::int64_t steady_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Span::Span(Logger lg, std::string_view name)
    : lg_(std::move(lg)), name_(name), start_ns_(steady_now_ns()) {}

Span::~Span() {
  // The level is tested here so that the clock is read only for a line that will be written. The
  // division truncates: 1999 ns is logged as 1 us.
  if (lg_ && lg_->should_log(Level::debug))
    lg_->debug("{}: done in {} us", name_, (steady_now_ns() - start_ns_) / 1000);
}

}  // namespace qelvish::log
