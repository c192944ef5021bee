/*
 * Walks the output line by line, unwraps the text of JSON events and keeps only the latest line
 * with text, so the final test looks at the summary alone. Plain and JSON lines may be mixed,
 * since each line is judged by its own first character.
 */
#include "go/tools/test_run.hpp"

#include <string>

#include <nlohmann/json.hpp>

namespace qelvish::go_tools {

namespace {

// The text of a -json run's "output" event, without its line end; none for any other line.
std::optional<std::string> event_output(std::string_view line) {
  if (!line.starts_with('{')) return std::nullopt;
  // With exceptions turned off, a broken line parses to a discarded value, which the is_object
  // test then rejects.
  const nlohmann::json ev = nlohmann::json::parse(line, nullptr, false);
  if (!ev.is_object()) return std::nullopt;
  auto action = ev.find("Action");
  auto output = ev.find("Output");
  if (action == ev.end() || *action != "output" || output == ev.end() || !output->is_string())
    return std::nullopt;
  std::string text = output->get<std::string>();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

std::optional<NoTestRan> no_test_ran(std::string_view out) {
  std::string last;
  while (!out.empty()) {
    const std::size_t nl = out.find('\n');
    std::string_view line = out.substr(0, nl);
    out.remove_prefix(nl == std::string_view::npos ? out.size() : nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    // A JSON line that is no output event, such as a closing "pass" event, matches neither branch
    // and leaves `last` as it was.
    if (std::optional<std::string> text = event_output(line)) {
      if (!text->empty()) last = std::move(*text);
    } else if (!line.starts_with('{')) {
      last = line;
    }
  }
  if (last.starts_with("ok ") && last.ends_with("[no tests to run]"))
    return NoTestRan::NoTestsToRun;
  if (last.starts_with("? ") && last.ends_with("[no test files]")) return NoTestRan::NoTestFiles;
  return std::nullopt;
}

}  // namespace qelvish::go_tools
