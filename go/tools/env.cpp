/*
 * Runs the go tool as a child process under a time limit, checks what it printed, and maps the
 * environment it reports to a GoEnvironment. get_go_env builds its command from the kRequired
 * table and hands it to run_go_cmd; parse_go_env then walks the same table to fill the fields, so
 * the keys asked for and the keys demanded stay in step. parse_go_env fails with a plain text,
 * which get_go_env wraps in a GoToolError together with the command line and the output.
 */
#include "go/tools/env.hpp"

#include <array>

#include "core/core/base/log.hpp"
#include "core/core/input/utf8.hpp"
#include "core/url/percent.hpp"
#include "go/tools/json_read.hpp"

namespace qelvish::go_tools {

namespace {

const log::Logger& env_log() {
  static const log::Logger lg = log::get("qelvish_go_tools::env");
  return lg;
}

// Empty when the bytes are valid UTF-8, else where the first bad sequence starts.
std::string utf8_problem(std::string_view bytes, std::string_view stream) {
  // The index moves by whole sequences, so the offset reported is where the bad one starts: "ab"
  // followed by 0xFF gives byte 2 (0xFF).
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = core::utf8::valid_seq_len(bytes, i);
    if (n == 0)
      return core::format("invalid UTF-8 sequence at byte {} (0x{:02X}) of {}", i,
                          static_cast<unsigned>(static_cast<unsigned char>(bytes[i])), stream);
    i += n;
  }
  return {};
}

struct EnvKey {
  std::string_view key;
  // A pointer to member ties the row to a field, not to an object; parse_go_env applies it to the
  // GoEnvironment it is filling.
  std::string GoEnvironment::*field;
};

// GODEBUG is left out because, unlike these keys, it may be null or absent. A new row needs the
// array size raised too: more rows than the size do not compile, and a size without its row leaves
// an empty key that parse_go_env reports as missing.
constexpr std::array<EnvKey, 20> kRequired{{
    {"GO111MODULE", &GoEnvironment::go111module},
    {"GCCGO", &GoEnvironment::gccgo},
    {"GOARCH", &GoEnvironment::goarch},
    {"GOBIN", &GoEnvironment::gobin},
    {"GOCACHE", &GoEnvironment::gocache},
    {"GOMODCACHE", &GoEnvironment::gomodcache},
    {"GOENV", &GoEnvironment::goenv},
    {"GOFLAGS", &GoEnvironment::goflags},
    {"GOINSECURE", &GoEnvironment::goinsecure},
    {"GOOS", &GoEnvironment::goos},
    {"GOPATH", &GoEnvironment::gopath},
    {"GOPROXY", &GoEnvironment::goproxy},
    {"GOPRIVATE", &GoEnvironment::goprivate},
    {"GONOPROXY", &GoEnvironment::gonoproxy},
    {"GONOSUMDB", &GoEnvironment::gonosumdb},
    {"GOROOT", &GoEnvironment::goroot},
    {"GOSUMDB", &GoEnvironment::gosumdb},
    {"GOTMPDIR", &GoEnvironment::gotmpdir},
    {"GOVCS", &GoEnvironment::govcs},
    {"GOWORK", &GoEnvironment::gowork},
}};

}  // namespace

std::string debug_form(const GoToolError& e) {
  std::string out = "GoToolError { msg: ";
  core::utf8::append_quoted(out, e.msg, true);
  out += ", cmd_line: ";
  core::utf8::append_quoted(out, e.cmd_line, true);
  out += ", stdout: ";
  core::utf8::append_quoted(out, e.stdout, true);
  out += ", stderr: ";
  core::utf8::append_quoted(out, e.stderr, true);
  out += " }";
  return out;
}

std::string go_error_text(const GoToolError& e) {
  // Output made only of blanks and line ends trims to nothing and so counts as no output.
  auto trimmed = [](std::string_view s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
      s.remove_suffix(1);
    while (!s.empty() && (s.front() == '\n' || s.front() == '\r' || s.front() == ' '))
      s.remove_prefix(1);
    return std::string(s);
  };
  if (std::string err = trimmed(e.stderr); !err.empty()) return err;
  // Stdout is used only for a failed run, recognised by the start of the message run_go_cmd
  // writes, so the two texts must change together. A bad JSON error carries stdout as well, but
  // there the message is the better answer.
  if (std::string out = trimmed(e.stdout); !out.empty() && e.msg.starts_with("Process terminated"))
    return out;
  return e.msg;
}

std::string cmd_line(const Command& cmd) {
  // Arguments are not quoted, so the text is for people to read: the one argument "a b" looks like
  // two.
  std::string line = url::to_utf8_lossy(cmd.program);
  for (const auto& a : cmd.args) {
    line += ' ';
    line += url::to_utf8_lossy(a);
  }
  return line;
}

std::expected<GoOutput, GoToolError> run_go_cmd(const Command& cmd,
                                                std::chrono::milliseconds limit) {
  std::string line = cmd_line(cmd);
  auto fail = [&](std::string msg, std::string out = {}, std::string err = {}) {
    return std::unexpected(GoToolError{std::move(msg), line, std::move(out), std::move(err)});
  };
  Command captured = cmd;
  captured.output = Output::Capture;
  // The deadline is fixed before the spawn, so the time taken to start counts against the limit.
  Deadline deadline = Clock::now() + limit;
  auto child = Child::spawn(captured);
  if (!child) return fail("Failed to run the process: " + child.error().text);
  auto got = child->collect(deadline);
  // Two levels are tested: got itself fails when collecting failed, and an empty optional inside
  // it means the deadline passed first.
  if (!got || !*got) {
    // The child is killed and reaped before we answer, whatever went wrong.
    auto killed = child->kill_and_reap();
    // The collect error comes first as the root cause; a time-out is reported only when the kill
    // worked.
    if (!got) return fail("Failed to run the process: " + got.error().text);
    if (!killed) return fail("Failed to run the process: " + killed.error().text);
    return fail("Process timed out");
  }
  Captured& c = **got;
  // Both streams are checked before the exit status, so a failed run that printed bad bytes is
  // reported as non-UTF-8, and its output is not put in the error.
  if (auto p = utf8_problem(c.out, "standard output"); !p.empty())
    return fail("Non utf8 output: " + p);
  if (auto p = utf8_problem(c.err, "standard error"); !p.empty())
    return fail("Non utf8 output: " + p);
  if (!c.status.success()) {
    // Exit code 1 reads "Some(1)"; a child that ended without a code, as after a signal, reads
    // "None".
    std::string code = c.status.code ? core::format("Some({})", *c.status.code) : "None";
    return fail("Process terminated with error. Error code = " + code, std::move(c.out),
                std::move(c.err));
  }
  return GoOutput{std::move(c.out), std::move(c.err)};
}

std::expected<GoEnvironment, std::string> parse_go_env(std::string_view out) {
  auto v = read_json_value(out);
  if (!v) return std::unexpected(v.error());
  if (!v->is_object())
    return std::unexpected(core::format("expected an object, found {}", json_kind(*v)));
  GoEnvironment env;
  // Kept apart from the fields because an empty string is a valid value and can't tell a missing
  // key.
  std::array<bool, kRequired.size()> seen{};
  for (const auto& [key, value] : v->items()) {
    if (key == "GODEBUG") {
      if (value.is_string()) {
        // A null passes both tests and leaves godebug unset, the same as an absent key.
        env.godebug = value.get<std::string>();
      } else if (!value.is_null()) {
        return std::unexpected(
            core::format("key GODEBUG: expected a string or null, found {}", json_kind(value)));
      }
      continue;
    }
    // A key that matches no row falls through and is ignored. A key can't fill its field twice,
    // since read_json_value has already refused repeats.
    for (std::size_t i = 0; i < kRequired.size(); ++i) {
      if (kRequired[i].key != key) continue;
      if (!value.is_string())
        return std::unexpected(
            core::format("key {}: expected a string, found {}", key, json_kind(value)));
      env.*kRequired[i].field = value.get<std::string>();
      seen[i] = true;
    }
  }
  // Keys are checked in table order, so the first missing row is the one named.
  for (std::size_t i = 0; i < kRequired.size(); ++i)
    if (!seen[i]) return std::unexpected(core::format("missing key {}", kRequired[i].key));
  return env;
}

std::expected<GoEnvironment, GoToolError> get_go_env(std::chrono::milliseconds limit) {
  log::Span span(env_log(), "get_go_env");
  // The keys are named: asked for all, the go command also works out the C compiler's flags,
  // running the compiler several times, which takes it ten times as long.
  Command cmd{.program = "go", .args = {"env", "--json"}};
  for (const EnvKey& k : kRequired) cmd.args.emplace_back(k.key);
  cmd.args.emplace_back("GODEBUG");
  auto run = run_go_cmd(cmd, limit);
  if (!run) return std::unexpected(std::move(run.error()));
  auto env = parse_go_env(run->out);
  if (!env)
    return std::unexpected(GoToolError{"Bad JSON output " + env.error(), cmd_line(cmd),
                                       std::move(run->out), std::move(run->err)});
  return std::move(*env);
}

}  // namespace qelvish::go_tools
