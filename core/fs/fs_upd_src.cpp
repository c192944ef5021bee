/*
 * Keeps a batch of changes reduced to its net effect. Adding and removing the same folder or file
 * cancel out, while repeating either one aborts, so a producer has to report changes in a
 * consistent order. File calls also abort while their folder is marked removed, which makes files
 * go before their folder on removal.
 */
#include "core/fs/fs_upd_src.hpp"

#include "core/core/base/fatal.hpp"

namespace qelvish::fs {

void FsUpdSrc::add_folder(const Url& folder) {
  if (added_folders_.contains(folder))
    core::fatalf("add_folder: already added (fodler = {})", url_text(folder));
  // A folder removed and then added again within one batch leaves no trace.
  if (removed_folders_.erase(folder)) return;
  added_folders_.insert(folder);
}

void FsUpdSrc::rm_folder(const Url& folder) {
  if (removed_folders_.contains(folder))
    core::fatalf("rm_folder: already removed (folder = {})", url_text(folder));
  // Entries in folder_updates_ are left alone here, so the folder's files have to be removed by
  // their own calls.
  if (added_folders_.erase(folder)) return;
  removed_folders_.insert(folder);
}

void FsUpdSrc::add_file(const Url& folder, const Url& file) {
  if (!url_is_parent_of(folder, file)) core::fatal("add_file: folder isn't parent");
  if (removed_folders_.contains(folder))
    core::fatalf("add_file: containing folder is removed (folder = {}, file = {})",
                 url_text(folder), url_text(file));
  auto it = folder_updates_.try_emplace(folder).first;
  FolderUpd& fu = it->second;
  if (fu.added.contains(file)) core::fatalf("add_file: file is already added {}", url_text(file));
  if (!fu.removed.erase(file)) fu.added.insert(file);
  // An entry emptied by cancelling must go, or is_empty() would report a batch with no changes as
  // pending.
  if (fu.is_empty()) folder_updates_.erase(it);
}

void FsUpdSrc::rm_file(const Url& folder, const Url& file) {
  if (!url_is_parent_of(folder, file)) core::fatal("rm_file: folder isn't parent");
  if (removed_folders_.contains(folder))
    core::fatalf("rm_file: containing folder is removed (folder = {}. file = {})", url_text(folder),
                 url_text(file));
  auto it = folder_updates_.try_emplace(folder).first;
  FolderUpd& fu = it->second;
  if (fu.removed.contains(file))
    core::fatalf("rm_file: file is already removed {}", url_text(file));
  // A removed file may not stay marked changed. If it is added back, the change is not restored;
  // FsSyncMulti::flush records it anew.
  fu.changed.erase(file);
  if (!fu.added.erase(file)) fu.removed.insert(file);
  if (fu.is_empty()) folder_updates_.erase(it);
}

void FsUpdSrc::change_file(const Url& folder, const Url& file) {
  if (!url_is_parent_of(folder, file)) core::fatal("change_file: folder isn't parent");
  if (removed_folders_.contains(folder))
    core::fatalf("change_file: containing folder is removed (folder = {}, file = {})",
                 url_text(folder), url_text(file));
  auto it = folder_updates_.try_emplace(folder).first;
  FolderUpd& fu = it->second;
  if (fu.removed.contains(file)) core::fatalf("change_file: file is removed {}", url_text(file));
  // Repeated changes collapse into one, and a file may be in both added and changed.
  fu.changed.insert(file);
}

}  // namespace qelvish::fs
