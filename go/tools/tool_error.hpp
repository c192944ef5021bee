#pragma once
// How a run of the go tool failed. Apart from env.hpp, which runs the tool, so that headers whose
// calls fail this way need not include the process interface (<chrono> and the child process).

#include <string>

namespace qelvish::go_tools {

// The error value of a run of the go tool.
struct GoToolError {
  std::string msg;
  std::string cmd_line;
  std::string stdout;
  std::string stderr;
  bool operator==(const GoToolError&) const = default;
};

// GoToolError { msg: "...", cmd_line: "...", stdout: "...", stderr: "..." }: each value quoted,
// with quotes, backslashes and control characters escaped.
std::string debug_form(const GoToolError& e);
// The go command's own account of a failure: what it wrote on standard error, trimmed; else,
// when it exited with an error, what it wrote on standard output; else the failure's message
// ("Process timed out", ...).
std::string go_error_text(const GoToolError& e);
// The form log lines use.
inline std::string format_as(const GoToolError& e) {
  return debug_form(e);
}

}  // namespace qelvish::go_tools
