#pragma once
// Module synchronisation: makes the modules registered in PackSetSync agree with the modules the
// go tool lists for the root folder (the first workspace folder). A root without "go.mod" or
// "go.work" that lies inside a module or workspace (and holds none below it) loads that one
// (go_tools::find_mod_root). Modules that are no longer
// listed, or whose record changed, are unregistered; new and changed ones are registered. The
// package changes this records stay pending for the project update. Never fails: failures of
// the go tool are reported in the result.
//
// A module is content of the workspace (a `replace` in a cloned go.mod names any folder), so a
// listed module whose folder the mirror must not walk is left out, with the reason in the
// result: a folder that is the file-system root or a system folder (fs::is_system_path), or one
// that holds the folder the modules were listed in (its walk would take in the workspace and
// everything beside it), or one the go command does not accept (ModData::go_refusal: a
// replacement folder without go.mod). The standard library, which the toolchain names, is never
// left out.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "go/proj/pack_set/pack_set_sync.hpp"

namespace qelvish::go_proj {

using go_tools::GoToolError;

struct ModSyncResult {
  std::optional<std::uint64_t> download_ms;
  std::optional<std::uint64_t> list_ms;
  std::optional<GoToolError> download_error;
  std::optional<GoToolError> sync_error;
  std::uint64_t sync_ms = 0;
  bool has_mods = false;
  // The folder the modules were listed in: the root, or the module or workspace around it.
  std::optional<std::string> mod_root;
  // Why listed modules were left out, one sentence each, for the user (see sync_mods).
  std::vector<std::string> refused;
};

// The go tool as module synchronisation uses it; tests replace it.
struct ModTool {
  std::function<std::expected<void, GoToolError>(const std::string& root)> download;
  std::function<std::expected<std::vector<ModData>, GoToolError>(const std::string& root)> list;
  // The real go tool.
  static ModTool go();
};

// Later records with the same folder replace earlier ones.
UrlMap<ModData> index_by_folder(const std::vector<ModData>& mods);

ModSyncResult sync_mods(const std::optional<std::string>& root, PackSetSync& sync,
                        fs::FsClientIntfc& fs, bool download, const ModTool& tool = ModTool::go());

}  // namespace qelvish::go_proj
