/*
 * Keeps the mirror's tree of files and folders in two slot stores, one for each kind, with an
 * ItemId choosing between them. A link is recorded twice, in the child's parent field and in the
 * folder's map of names, and the attach and detach methods change both together. Items start
 * without a parent, are attached by name, and must be detached before they can go under another
 * folder.
 */
#include "core/fs/fs_data.hpp"

#include <fmt/format.h>

namespace qelvish::fs {

std::string to_string(FileId id) {
  return fmt::format("FileId({})", id.v);
}
std::string to_string(FolderId id) {
  return fmt::format("FolderId({})", id.v);
}
std::string to_string(ItemId id) {
  return id.is_file() ? fmt::format("File({})", to_string(id.file_id()))
                      : fmt::format("Folder({})", to_string(id.folder_id()));
}

FileId FsData::new_file(std::string_view name) {
  return FileId{files_.insert(FileItem{std::nullopt, std::string(name)})};
}

FolderId FsData::new_folder(std::string_view name) {
  return FolderId{folders_.insert(FolderItem{std::nullopt, std::string(name), {}})};
}

const std::string& FsData::name_of(ItemId id) const {
  return id.is_file() ? files_[id.key].name : folders_[id.key].name;
}

std::optional<FolderId> FsData::parent_of(ItemId id) const {
  return id.is_file() ? files_[id.key].parent : folders_[id.key].parent;
}

std::optional<FolderId>& FsData::parent_slot(ItemId id) {
  return id.is_file() ? files_[id.key].parent : folders_[id.key].parent;
}

std::optional<ItemId> FsData::child(FolderId parent, std::string_view name) const {
  const auto& ch = folders_[parent.v].children;
  auto it = ch.find(name);
  if (it == ch.end()) return std::nullopt;
  return it->second;
}

void FsData::add_child(FolderId parent, ItemId child) {
  // A second parent, an empty name or a name already taken in the folder is fatal, so an existing
  // child is not replaced.
  std::optional<FolderId>& p = parent_slot(child);
  if (p) core::fatal("There should be no parent");
  const std::string& name = name_of(child);
  if (name.empty()) core::fatal("fs_data: added item name can't be empty");
  auto& ch = folders_[parent.v].children;
  auto [it, inserted] = ch.try_emplace(name, child);
  if (!inserted) core::fatal("fs_data: children already contain an item with the same name");
  // parent_slot() may point into the same vector we just read: take it again.
  parent_slot(child) = parent;
}

void FsData::rm_child(ItemId child) {
  std::optional<FolderId> p = parent_slot(child);
  if (!p) return;
  const std::string& name = name_of(child);
  auto& ch = folders_[p->v].children;
  auto it = ch.find(name);
  // The entry must hold this very item, not merely one of the same name.
  if (it == ch.end() || !(it->second == child)) core::fatal("c isn't a child");
  ch.erase(it);
  parent_slot(child).reset();
}

void FsData::rm_child_rec(ItemId item) {
  rm_child(item);
  if (item.is_folder()) {
    std::vector<ItemId> kids;
    // The children are copied first because each recursive call erases its entry from this same
    // map, which would invalidate the running iterator.
    for (const auto& [name, id] : folders_[item.key].children) kids.push_back(id);
    for (ItemId k : kids) rm_child_rec(k);
  }
}

void FsData::rm_item(ItemId item) {
  // Detaching comes before freeing because it reads the name and parent from the slot. Descendants
  // keep their slots but lose their links, so a caller that wants to free them must collect their
  // ids beforehand.
  rm_child_rec(item);
  if (item.is_file())
    files_.remove(item.key);
  else
    folders_.remove(item.key);
}

}  // namespace qelvish::fs
