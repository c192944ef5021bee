#pragma once
// Disk access of the file-system mirror: URL validity, item status, folder listing and whole
// file texts. Stateless; nothing is cached.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/fs/url_ops.hpp"
#include "core/url/file_path.hpp"

namespace qelvish::fs {

// An immutable shared text; readers on any thread may keep it. A null Text is "no text".
using Text = std::shared_ptr<const std::string>;

// One item as the disk or the mirror reports it. Everything that is not a regular file (a
// folder, a link to a folder, a device ...) has is_file false and counts as a folder.
struct FsEntry {
  std::string name;
  bool is_file = false;
  bool operator==(const FsEntry&) const = default;
};

// The absolute disk path of a file URL (url::file_url_to_path).
inline std::optional<std::string> url_to_file_path(const Url& u) {
  return url::file_url_to_path(u);
}

// True when the disk path a is b or lies below it (both absolute, without a trailing slash).
bool path_within(std::string_view a, std::string_view b);

// The file-system root and the kernel's own trees (/proc, /sys, /dev and everything below them)
// are never mirrored or walked: they hold no source, and walking them reads without end (the
// root holds every other tree, /proc grows with every process). `path` is an absolute disk path.
bool is_system_path(std::string_view path);

// Whether the mirror may watch or walk the URL: a valid local file URL (StdFs::is_valid) whose
// path is not a system path.
bool may_mirror(const Url& u);

// True when the bytes are valid UTF-8.
bool is_utf8(std::string_view bytes);

// Renders raw bytes as a quoted text with invalid UTF-8 as \x escapes (for log lines).
std::string quoted_bytes(std::string_view bytes);

struct StdFs {
  // Scheme "file", no query, no fragment, host empty or "localhost", path beginning with "/".
  bool is_valid(const Url& u) const;
  // The whole file as UTF-8 text; null when missing, unreadable or not UTF-8.
  Text read_text(const Url& u) const;
  // The folder's entries in the order the system lists them; none when it cannot be listed.
  std::optional<std::vector<FsEntry>> read_dir(const Url& u) const;
  // Status following links; the name comes from the URL.
  std::optional<FsEntry> stat(const Url& u) const;
  // True when the item itself is a symbolic link (false when missing).
  bool is_link(const Url& u) const;
  // The absolute path with every link resolved; none when it cannot be resolved.
  std::optional<std::string> real_path(const Url& u) const;
};

}  // namespace qelvish::fs
