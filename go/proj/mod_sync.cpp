/*
 * Compares two maps keyed by module folder, one of the modules already registered and one of a
 * fresh listing, and turns their difference into rm_mod and add_mod calls. The listing first
 * passes a filter that drops modules with an unfit folder and keeps the reason for the result. The
 * download runs before the listing, and the removals before the additions, so that a changed
 * record is taken out under its folder before the new one goes in. A failed listing returns before
 * the comparison and leaves the registered modules as they were.
 */
#include "go/proj/mod_sync.hpp"

#include <sys/stat.h>
#include <chrono>

#include "core/core/base/log.hpp"
#include "core/url/file_path.hpp"
#include "go/tools/deps.hpp"
#include "go/tools/module.hpp"

namespace qelvish::go_proj {

namespace {

const log::Logger& mod_sync_log() {
  static const log::Logger lg = log::get("qelvish_go_proj::module");
  return lg;
}

using Clock = std::chrono::steady_clock;

// Whole milliseconds, cut off rather than rounded: 1.9 ms gives 1. The early return keeps a
// negative difference from becoming a huge unsigned number.
std::uint64_t ms_since(Clock::time_point start) {
  const auto now = Clock::now();
  if (now < start) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
}

// Any entry of that name counts, a directory too, since the file type is not looked at. Any stat
// failure, a denied permission included, counts as absent.
bool probe(const std::string& root, const char* name) {
  struct stat st;
  return ::stat((root + "/" + name).c_str(), &st) == 0;
}

// Why a listed module must not be loaded (see the header); none when it may.
std::optional<std::string> refusal(const ModData& m, const std::string& mod_root) {
  // Tested before the folder checks, because a toolchain may be installed in a folder that they
  // would refuse.
  if (m.role == ModRole::Std) return std::nullopt;
  const auto folder = fs::url_to_file_path(m.folder);
  if (!folder) return std::nullopt;  // not a local file: the caller leaves it out anyway
  if (*folder == "/" || folder->empty())
    return core::format("The module {} is not loaded: its folder is the root of the file system",
                        m.path);
  if (fs::is_system_path(*folder))
    return core::format("The module {} is not loaded: its folder {} is a system folder", m.path,
                        *folder);
  const std::string root = url::canonical_path(mod_root);
  const std::string dir = url::canonical_path(*folder);
  // With the workspace in /w/app, a module in /w is refused because it encloses the workspace,
  // while /w/app itself (the usual main module) and its neighbour /w/lib pass.
  if (dir != root && fs::path_within(root, dir))
    return core::format("The module {} is not loaded: its folder {} holds the workspace {}", m.path,
                        dir, root);
  if (m.go_refusal) return core::format("The module {} is not loaded: {}", m.path, *m.go_refusal);
  return std::nullopt;
}

}  // namespace

ModTool ModTool::go() {
  return ModTool{[](const std::string& root) { return go_tools::download_mods(root); },
                 [](const std::string& root) { return go_tools::list_mod_data(root); }};
}

UrlMap<ModData> index_by_folder(const std::vector<ModData>& mods) {
  UrlMap<ModData> out;
  for (const ModData& m : mods) out.insert_or_assign(m.folder, m);
  return out;
}

ModSyncResult sync_mods(const std::optional<std::string>& root, PackSetSync& sync,
                        fs::FsClientIntfc& fs, bool download, const ModTool& tool) {
  log::Span span(mod_sync_log(), "sync_mods");
  ModSyncResult res;
  const auto start = Clock::now();
  // Without a root nothing is listed or compared: each registered module is removed, and only
  // sync_ms is filled in.
  if (!root) {
    for (const ModData& m : sync.mod_list()) rm_mod(sync, fs, m.folder);
    res.sync_ms = ms_since(start);
    return res;
  }
  // A folder inside a module loads that module, found as the go command finds it.
  std::optional<std::string> mod_root = *root;
  if (!probe(*root, "go.mod") && !probe(*root, "go.work")) {
    mod_root = go_tools::find_mod_root(*root);
    if (mod_root)
      mod_sync_log()->info("The workspace folder {} lies inside the module at {}", *root,
                           *mod_root);
  }
  res.has_mods = mod_root.has_value();
  if (mod_root) res.mod_root = mod_root;
  const UrlMap<ModData> registered = index_by_folder(sync.mod_list());
  std::vector<ModData> listed_mods;
  if (res.has_mods && download) {
    const auto t = Clock::now();
    // A failed download is recorded but does not end the run, as the listing may still succeed
    // with what is already on disk.
    if (auto r = tool.download(*mod_root); !r) {
      mod_sync_log()->error("Error downloading: '{}' failed: {}", r.error().cmd_line,
                            go_tools::go_error_text(r.error()));
      res.download_error = r.error();
    }
    res.download_ms = ms_since(t);
  }
  if (res.has_mods) {
    const auto t = Clock::now();
    auto r = tool.list(*mod_root);
    res.list_ms = ms_since(t);
    if (!r) {
      mod_sync_log()->error("Failed to list mods: '{}' failed: {}", r.error().cmd_line,
                            go_tools::go_error_text(r.error()));
      // Going on with an empty listing would unregister every module because of one failed
      // command.
      res.sync_error = r.error();
      res.sync_ms = ms_since(start);
      return res;
    }
    listed_mods = std::move(*r);
    std::erase_if(listed_mods, [&](const ModData& m) {
      auto why = refusal(m, *mod_root);
      if (!why) return false;
      mod_sync_log()->warn("{}", *why);
      res.refused.push_back(std::move(*why));
      return true;
    });
  }
  // This also holds when no module root was found or when every listed module was refused. The
  // comparison still runs, and the empty listing then makes each registered module a removal.
  if (listed_mods.empty())
    mod_sync_log()->warn(
        "Can't find go modules. We are looking for either go.work or go.mod in the first root "
        "directory");
  const UrlMap<ModData> listed = index_by_folder(listed_mods);
  // With A, B and C registered and B, a changed C and D listed, to_rm becomes A and C, and to_add
  // becomes the new C and D. B is in neither list, so its registration is not touched.
  std::vector<Url> to_rm;
  std::vector<ModData> to_add;
  for (const auto& [folder, m] : registered)
    if (!listed.contains(folder)) {
      mod_sync_log()->debug("mod to remove: {}", folder.as_str());
      to_rm.push_back(folder);
    }
  for (const auto& [folder, m] : registered) {
    auto it = listed.find(folder);
    if (it != listed.end() && !(it->second == m)) {
      mod_sync_log()->debug("mod to update: {}", folder.as_str());
      to_rm.push_back(folder);
      to_add.push_back(it->second);
    }
  }
  for (const auto& [folder, m] : listed)
    if (!registered.contains(folder)) {
      mod_sync_log()->debug("mod to add: {}", folder.as_str());
      to_add.push_back(m);
    }
  for (const Url& u : to_rm) rm_mod(sync, fs, u);
  for (const ModData& m : to_add) {
    // A folder the mirror cannot watch (not a local file URL) is left out with a warning.
    if (!fs.fs_view()->is_valid(m.folder)) {
      mod_sync_log()->warn("module folder is not a file URL, left out: {}", m.folder.as_str());
      continue;
    }
    add_mod(sync, fs, m);
  }
  res.sync_ms = ms_since(start);
  return res;
}

}  // namespace qelvish::go_proj
