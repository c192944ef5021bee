#pragma once
// A batch of pending file-system changes: folders that appeared or disappeared and, per folder,
// the files added, removed or changed. Opposite changes cancel; contradictory ones are broken
// invariants of the producer.

#include "core/fs/url_ops.hpp"

namespace qelvish::fs {

struct FolderUpd {
  UrlSet added;
  UrlSet removed;
  UrlSet changed;

  bool is_empty() const { return added.empty() && removed.empty() && changed.empty(); }
};

class FsUpdSrc {
 public:
  void add_folder(const Url& folder);
  void rm_folder(const Url& folder);
  void add_file(const Url& folder, const Url& file);
  void rm_file(const Url& folder, const Url& file);
  void change_file(const Url& folder, const Url& file);

  bool is_empty() const {
    return added_folders_.empty() && removed_folders_.empty() && folder_updates_.empty();
  }

  const UrlSet& added_folders() const { return added_folders_; }
  const UrlSet& removed_folders() const { return removed_folders_; }
  const UrlMap<FolderUpd>& folder_updates() const { return folder_updates_; }

 private:
  UrlSet added_folders_;
  UrlSet removed_folders_;
  UrlMap<FolderUpd> folder_updates_;
};

}  // namespace qelvish::fs
