#pragma once
// Running the go tool, and the Go environment it reports.
//
// run_go_cmd runs one prepared command to its end and captures both output streams as UTF-8
// text. Every way in which a run can go wrong (no go on PATH, a failed start, a run past its time
// limit, output that is not UTF-8, an exit code other than 0, a signal) becomes one GoToolError,
// which keeps the message, the command line and what the tool printed. get_go_env runs
// "go env --json" with the keys of GoEnvironment named (the C compiler's settings, which the
// go command works out by running the compiler, are never asked for) and maps the object it
// prints to GoEnvironment; output of any other shape is a GoToolError too. Nothing is cached:
// every call starts a new child.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "go/tools/child.hpp"
#include "go/tools/tool_error.hpp"

namespace qelvish::go_tools {

// The time a go command may take before it is killed (the download has its own limit).
inline constexpr std::chrono::milliseconds kGoCmdLimit{60'000};

// The program and each argument separated by single blanks; bytes that are not UTF-8 become
// U+FFFD. Neither the working folder nor the environment is part of it.
std::string cmd_line(const Command& cmd);

struct GoOutput {
  std::string out;
  std::string err;
};

// Runs `cmd` (its output is captured whatever cmd.output says) and kills it when `limit` passes.
std::expected<GoOutput, GoToolError> run_go_cmd(const Command& cmd,
                                                std::chrono::milliseconds limit = kGoCmdLimit);

// What "go env --json" reports; only goroot is used by the server.
struct GoEnvironment {
  std::string go111module;
  std::string gccgo;
  std::string goarch;
  std::string gobin;
  std::string gocache;
  std::string gomodcache;
  std::string goenv;
  std::string goflags;
  std::string goinsecure;
  std::string goos;
  std::string gopath;
  std::string goproxy;
  std::string goprivate;
  std::string gonoproxy;
  std::string gonosumdb;
  std::string goroot;
  std::string gosumdb;
  std::string gotmpdir;
  std::string govcs;
  std::string gowork;
  std::optional<std::string> godebug;
  bool operator==(const GoEnvironment&) const = default;
};

// Maps the output of "go env --json": one object with the twenty required keys as strings,
// GODEBUG a string, null or absent, other keys ignored, no key twice. The error text names the
// problem and, for a missing, repeated or mistyped key, the key.
std::expected<GoEnvironment, std::string> parse_go_env(std::string_view out);

std::expected<GoEnvironment, GoToolError> get_go_env(std::chrono::milliseconds limit = kGoCmdLimit);

}  // namespace qelvish::go_tools
