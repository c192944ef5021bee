#pragma once
// The items of the file-system mirror: folders and files with their names, parents and, for
// folders, children by name. Items are addressed by slot keys that are reused after removal.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs/slot_vec.hpp"

namespace qelvish::fs {

struct FileId {
  std::size_t v = 0;
  bool operator==(const FileId&) const = default;
};

struct FolderId {
  std::size_t v = 0;
  bool operator==(const FolderId&) const = default;
};

// A mirrored item: a file (tag 0) or a folder (tag 1).
struct ItemId {
  enum class Kind : std::uint8_t { File = 0, Folder = 1 };
  Kind kind = Kind::File;
  std::size_t key = 0;

  static ItemId file(FileId f) { return {Kind::File, f.v}; }
  static ItemId folder(FolderId f) { return {Kind::Folder, f.v}; }
  bool is_file() const { return kind == Kind::File; }
  bool is_folder() const { return kind == Kind::Folder; }
  FileId file_id() const { return FileId{key}; }
  FolderId folder_id() const { return FolderId{key}; }
  bool operator==(const ItemId&) const = default;

  template <typename H>
  friend H AbslHashValue(H h, const ItemId& id) {
    return H::combine(std::move(h), static_cast<std::uint8_t>(id.kind), id.key);
  }
};

// Debug texts: "FileId(3)", "FolderId(0)", "File(FileId(3))", "Folder(FolderId(0))".
std::string to_string(FileId id);
std::string to_string(FolderId id);
std::string to_string(ItemId id);

struct FileItem {
  std::optional<FolderId> parent;
  std::string name;
};

struct FolderItem {
  std::optional<FolderId> parent;
  std::string name;
  // Ordered by byte-wise comparison of the names.
  std::map<std::string, ItemId, std::less<>> children;
};

class FsData {
 public:
  FileId new_file(std::string_view name);
  FolderId new_folder(std::string_view name);

  const FileItem& file(FileId id) const { return files_[id.v]; }
  FileItem& file_mut(FileId id) { return files_[id.v]; }
  const FolderItem& folder(FolderId id) const { return folders_[id.v]; }
  FolderItem& folder_mut(FolderId id) { return folders_[id.v]; }

  // The item's name and parent, whichever kind it is.
  const std::string& name_of(ItemId id) const;
  std::optional<FolderId> parent_of(ItemId id) const;

  std::optional<ItemId> child(FolderId parent, std::string_view name) const;
  // Attaches a parentless item under a folder.
  void add_child(FolderId parent, ItemId child);
  // Detaches an item from its parent; nothing happens for a parentless item.
  void rm_child(ItemId child);
  // Detaches an item and, for a folder, every item below it; all slots stay held.
  void rm_child_rec(ItemId item);
  // Detaches the item's subtree and frees the item's own slot.
  void rm_item(ItemId item);

  std::size_t file_count() const { return files_.size(); }
  std::size_t folder_count() const { return folders_.size(); }

 private:
  std::optional<FolderId>& parent_slot(ItemId id);

  SlotVec<FileItem> files_;
  SlotVec<FolderItem> folders_;
};

}  // namespace qelvish::fs
