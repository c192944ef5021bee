/*
 * Runs the go tool for a module folder and turns what it prints into records or an error.
 * list_mods passes the output to parse_module_list, which maps each JSON value through map_module,
 * and then makes the module folders canonical. Mapping errors travel up as plain text until
 * list_mods wraps them in a GoToolError with the command and its output. download_mods drives a
 * Child itself, so that it can keep the partial output when the time limit passes.
 */
#include "go/tools/deps.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "core/core/base/fatal.hpp"
#include "core/core/base/log.hpp"
#include "core/url/file_path.hpp"
#include "core/url/percent.hpp"
#include "go/tools/json_read.hpp"

namespace qelvish::go_tools {

namespace {

// The logger is made on first use and kept in a static, whose initialisation is thread-safe.
const log::Logger& deps_log() {
  static const log::Logger lg = log::get("qelvish_go_tools::deps");
  return lg;
}

// Returns an empty string on success, otherwise the message. On failure rec may be partly filled,
// so the caller must drop it.
std::string map_module(const nlohmann::json& v, ModuleRec& rec) {
  if (!v.is_object()) return core::format("expected an object, found {}", json_kind(v));
  bool has_path = false;
  for (const auto& [key, value] : v.items()) {
    auto text = [&](std::optional<std::string>& field) -> std::string {
      if (value.is_null()) return {};
      if (!value.is_string())
        return core::format("key {}: expected a string, found {}", key, json_kind(value));
      field = value.get<std::string>();
      return {};
    };
    // Unlike the text fields, a null is an error here.
    auto flag = [&](bool& field) -> std::string {
      if (!value.is_boolean())
        return core::format("key {}: expected a boolean, found {}", key, json_kind(value));
      field = value.get<bool>();
      return {};
    };
    std::string err;
    if (key == "Path") {
      if (!value.is_string())
        return core::format("key Path: expected a string, found {}", json_kind(value));
      rec.path = value.get<std::string>();
      // A separate flag, because an empty rec.path can't tell a missing key from "Path": "".
      has_path = true;
    } else if (key == "Version") {
      err = text(rec.version);
    } else if (key == "GoVersion") {
      err = text(rec.go_version);
    } else if (key == "Dir") {
      err = text(rec.dir);
    } else if (key == "Main") {
      err = flag(rec.main);
    } else if (key == "Indirect") {
      err = flag(rec.indirect);
    } else if (key == "Error") {
      // Kept as JSON text whatever its type: an object {"Err":"x"} is stored as exactly that
      // string.
      if (!value.is_null()) rec.error = value.dump();
    } else if (key == "Replace") {
      // {"Dir":"/w/b"} sets replace_dir to "/w/b"; with "Version":"v1.2.0" beside it the field
      // stays none. A value of another shape is passed over without an error, unlike the keys
      // above.
      const auto dir = value.is_object() ? value.find("Dir") : value.end();
      const auto version = value.is_object() ? value.find("Version") : value.end();
      if (dir != value.end() && dir->is_string() && (version == value.end() || version->is_null()))
        rec.replace_dir = dir->get<std::string>();
    }
    if (!err.empty()) return err;
  }
  if (!has_path) return "missing key Path";
  return {};
}

}  // namespace

std::expected<std::vector<ModuleRec>, std::string> parse_module_list(std::string_view out) {
  std::vector<ModuleRec> recs;
  auto r = read_json_stream(out, [&](nlohmann::json&& v) {
    ModuleRec rec;
    std::string err = map_module(v, rec);
    // Only a fully mapped record is kept. The message goes back to read_json_stream, and when that
    // fails the records gathered so far are dropped.
    if (err.empty()) recs.push_back(std::move(rec));
    return err;
  });
  if (!r) return std::unexpected(r.error());
  return recs;
}

std::expected<std::vector<ModuleRec>, GoToolError> list_mods(const std::string& mod_dir,
                                                             std::chrono::milliseconds limit) {
  log::Span span(deps_log(), "list_mods");
  // Checks that the folder exists before go is started; the command still runs in mod_dir as
  // given. realpath with a null buffer allocates its result, which has to be released with free.
  std::unique_ptr<char, decltype(&::free)> canon(::realpath(mod_dir.c_str(), nullptr), &::free);
  if (!canon)
    return std::unexpected(
        GoToolError{"Can't canonicalize mod_dir " + std::string(std::strerror(errno)), {}, {}, {}});

  // With -e the tool reports a module's trouble in that module's Error key, which map_module
  // keeps, instead of failing the whole listing.
  Command cmd{.program = "go",
              .args = {"list", "-m", "-mod=readonly", "--json", "-e", "all"},
              .cwd = mod_dir,
              .env = {{"GOPROXY", "off"}}};
  auto run = run_go_cmd(cmd, limit);
  if (!run) return std::unexpected(std::move(run.error()));
  auto recs = parse_module_list(run->out);
  if (!recs)
    return std::unexpected(GoToolError{"Bad JSON item in the output " + recs.error(), cmd_line(cmd),
                                       run->out, run->err});
  // A module can come without a folder, for instance when it hasn't been downloaded, and then
  // stays without one.
  for (auto& rec : *recs)
    if (rec.dir) rec.dir = url::canonical_path(*rec.dir);
  return std::move(*recs);
}

// The result is inverted: success of the command gives none, and any error of run_go_cmd becomes
// the text. -e is left out on purpose of the check, since it would hide the refusal.
std::optional<std::string> mod_graph_refusal(const std::string& mod_dir,
                                             std::chrono::milliseconds limit) {
  log::Span span(deps_log(), "mod_graph_refusal");
  Command cmd{.program = "go",
              .args = {"list", "-m", "-mod=readonly", "all"},
              .cwd = mod_dir,
              .env = {{"GOPROXY", "off"}}};
  auto run = run_go_cmd(cmd, limit);
  if (run) return std::nullopt;
  return go_error_text(run.error());
}

std::expected<void, GoToolError> download_mods(const std::string& root,
                                               std::chrono::milliseconds limit) {
  log::Span span(deps_log(), "download_mods");
  deps_log()->info("Downloading deps for {}", root);
  // GOPROXY isn't overridden here, unlike in the listings, because this command has to fetch.
  Command cmd{.program = "go", .args = {"mod", "download"}, .cwd = root};
  // What the tool said goes with a failure: its error message is the user's best clue.
  auto fail = [&](std::string_view msg, std::string out = {}, std::string err = {}) {
    // The output may hold any bytes, so it is made valid UTF-8 before it goes into the error.
    // Failures that pass no output leave both texts empty.
    return std::unexpected(GoToolError{std::string(msg), cmd_line(cmd),
                                       url::to_utf8_lossy(std::move(out)),
                                       url::to_utf8_lossy(std::move(err))});
  };
  auto child = Child::spawn(cmd);
  if (!child) return fail("Failed to spawn the process");
  // One deadline covers both reading the output and waiting for the exit.
  auto got = child->collect(Clock::now() + limit);
  if (!got) return fail("Failed to wait until the process termination");
  if (!*got) {
    // On a timeout the child still runs and the text read so far is still in it, so it is copied
    // out for the error message.
    std::string out = child->partial_out(), err = child->partial_err();
    // Killing the group also ends helpers that go has started. A failure to do so is treated as
    // fatal, while the other failures go back to the caller.
    auto killed = child->kill_and_reap();
    if (!killed)
      core::fatalf("download_mods: can't kill the timed out process: {}", killed.error().text);
    return fail("Process timed out", std::move(out), std::move(err));
  }
  // A death by signal leaves no exit code and so ends up here too, with the same message.
  if (!(*got)->status.success())
    return fail("Finished with non zero exit code", std::move((*got)->out), std::move((*got)->err));
  return {};
}

}  // namespace qelvish::go_tools
