/*
 * Reports fatal errors as telemetry and ends the process when they pile up. Installing the hook
 * moves the client, known messages and options into one shared state, which the hook keeps alive.
 * On a fatal error the earlier hook runs first, then an event with a filtered message and a
 * backtrace is sent, and the counter decides whether to schedule an exit.
 */
#include "core/lsp/panic.hpp"
#include "core/core/base/fatal_hook.hpp"

#include <execinfo.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "core/core/base/fatal.hpp"
#include "core/core/base/log.hpp"
#include "core/lsp/service.hpp"

namespace qelvish::lsp {

namespace {

struct HookState {
  Client client;
  std::vector<std::string> known;
  std::chrono::steady_clock::time_point installed = std::chrono::steady_clock::now();
  core::FatalHook previous;
  PanicCounter counter;
  PanicHookOptions opts;

  uint64_t now_seconds() const {
    if (opts.now_seconds) return opts.now_seconds();
    auto d = std::chrono::steady_clock::now() - installed;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(d).count());
  }

  void run(std::string_view msg) {
    if (previous) previous(msg);
    Json data = Json::object();
    data["message"] = panic_message_member(msg, known);
    data["trace"] = capture_backtrace();
    send_telemetry_event(client, TelemetryData{"error.panic", std::move(data)});
    if (!counter.record(now_seconds())) return;
    static log::Logger lg = log::get("qelvish_lang_server::panic");
    lg->error("Too many panics have happened. Terminating the language server");
    send_telemetry_event(client, TelemetryData{"system.ls.exit.error", std::nullopt});
    auto exit_fn = opts.exit_fn;
    auto delay = opts.exit_delay;
    try {
      // The wait runs on its own thread, so the failing thread is not held up; both values are
      // captured by copy and do not depend on the hook state.
      std::thread([exit_fn, delay] {
        std::this_thread::sleep_for(delay);
        exit_fn(1);
      }).detach();
    } catch (const std::system_error&) {
      exit_fn(1);  // without a timer thread, end at once rather than not at all
    }
  }
};

}  // namespace

bool PanicCounter::record(uint64_t now) {
  uint64_t prev = last_.exchange(now);
  // Testing `now >= prev` first keeps the unsigned subtraction from wrapping. The gap is measured
  // from the previous panic, so panics 600 seconds apart still add up.
  if (now >= prev && now - prev >= 601) count_.store(0);
  // True only for the twentieth panic since the last reset; the twenty-first gives false, so the
  // exit is not scheduled again.
  return count_.fetch_add(1) == 19;
}

Json panic_message_member(std::string_view text, const std::vector<std::string>& known_messages) {
  for (const auto& k : known_messages) {
    // The first match wins, and only the known prefix is returned, not the rest of the text, which
    // may hold user data.
    if (text.starts_with(k)) return Json("Prefix: \"" + k + "\"");
  }
  return Json(nullptr);
}

std::string capture_backtrace() {
  const char* env = std::getenv("ZORVANTIC_BACKTRACE");
  if (!env || !*env || std::string_view(env) == "0") return "<disabled>";
  void* frames[64];
  int n = ::backtrace(frames, 64);
  if (n <= 0) return "<unsupported>";
  // The symbols come as one malloc'd block, so a single free releases them all; null on failure,
  // when each frame prints "?".
  std::unique_ptr<char*, decltype(&std::free)> syms(::backtrace_symbols(frames, n), &std::free);
  std::string out = "Backtrace [";
  for (int i = 0; i < n; ++i) {
    out += "\n    ";
    out += std::to_string(i);
    out += ": ";
    out += syms ? syms.get()[i] : "?";
    out += ",";
  }
  out += "\n]";
  return out;
}

void install_panic_hook(Client client, std::vector<std::string> known_messages,
                        PanicHookOptions opts) {
  auto st = std::make_shared<HookState>();
  st->client = std::move(client);
  st->known = std::move(known_messages);
  st->opts = std::move(opts);
  // Clearing the hook hands back the earlier one, which must be stored before the new hook can
  // run.
  st->previous = core::set_fatal_hook(nullptr);
  core::set_fatal_hook([st](std::string_view msg) { st->run(msg); });
}

}  // namespace qelvish::lsp
