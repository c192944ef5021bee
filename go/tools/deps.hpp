#pragma once
// The module list and the module download, through the go tool.
//
// list_mods runs "go list -m -mod=readonly --json -e all" in the module root with GOPROXY=off
// (nothing is fetched) and reads the stream of JSON objects it prints, one ModuleRec each. Module
// folders come back in canonical form (url::canonical_path: links resolved), as the server
// compares every path. download_mods runs "go mod download" in the root, keeps
// what it printed for a failure and kills it when its time limit passes.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "go/tools/env.hpp"

namespace qelvish::go_tools {

inline constexpr std::chrono::milliseconds kDownloadLimit{180'000};

// One object of the module list.
struct ModuleRec {
  std::string path;
  std::optional<std::string> version;
  std::optional<std::string> go_version;
  std::optional<std::string> dir;
  bool main = false;
  bool indirect = false;
  // The folder of a `replace` by a folder (Replace.Dir of a replacement without a version); none
  // for a module replaced by another module's version, or not replaced.
  std::optional<std::string> replace_dir;
  // The Error value as JSON text; none when absent or null.
  std::optional<std::string> error;
  bool operator==(const ModuleRec&) const = default;
};

// Reads the module list output: JSON objects one after another. Path is required; Version,
// GoVersion and Dir are strings (null counts as absent); Main and Indirect are booleans; Error is
// any value; Replace is read only when it is an object with a string Dir and no Version; other
// keys are ignored; a key twice fails. The first item that cannot be read or mapped fails the
// whole list.
std::expected<std::vector<ModuleRec>, std::string> parse_module_list(std::string_view out);

std::expected<std::vector<ModuleRec>, GoToolError> list_mods(
    const std::string& mod_dir, std::chrono::milliseconds limit = kGoCmdLimit);

// The go command's message when it refuses the module graph of `mod_dir`: "go list -m
// -mod=readonly all" with GOPROXY=off, which, unlike the listing above, fails on a module it
// cannot read (a replacement folder without go.mod). None when it succeeds.
std::optional<std::string> mod_graph_refusal(const std::string& mod_dir,
                                             std::chrono::milliseconds limit = kGoCmdLimit);

std::expected<void, GoToolError> download_mods(const std::string& root,
                                               std::chrono::milliseconds limit = kDownloadLimit);

}  // namespace qelvish::go_tools
