/*
 * Answers questions about file URLs from the disk and decides which paths the mirror may touch.
 * The disk methods first turn the URL into a path through one checked step, where an invalid URL
 * is fatal; a missing or unreadable item instead gives an empty result. Nothing is kept between
 * calls, and descriptors and folder handles are closed by small guards on each way out.
 */
#include "core/fs/fs.hpp"

#include "core/core/input/utf8.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/core/base/fatal.hpp"
#include "core/core/base/log.hpp"

namespace qelvish::fs {

namespace {

const log::Logger& fs_log() {
  static const log::Logger lg = log::get("qelvish_fs::fs");
  return lg;
}

// Closes the folder handle on every path.
struct DirCloser {
  DIR* d;
  ~DirCloser() {
    if (d) ::closedir(d);
  }
};

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

bool is_utf8(std::string_view s) {
  return core::utf8::is_valid(s);
}

std::string quoted_bytes(std::string_view bytes) {
  std::string out;
  core::utf8::append_quoted(out, bytes, true);
  return out;
}

bool path_within(std::string_view a, std::string_view b) {
  if (b == "/") return !a.empty() && a[0] == '/';
  // The character after the prefix must be a slash, so "/a/bc" is not within "/a/b". The root is
  // handled above because it already ends in that slash.
  return a.starts_with(b) && (a.size() == b.size() || a[b.size()] == '/');
}

// Trailing slashes go first, so "/proc/" is caught like "/proc", while "/devices" passes. An empty
// path counts as a system path.
bool is_system_path(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty() || path == "/") return true;
  for (std::string_view top : {"/proc", "/sys", "/dev"})
    if (path_within(path, top)) return true;
  return false;
}

bool may_mirror(const Url& u) {
  if (!StdFs{}.is_valid(u)) return false;
  auto path = url_to_file_path(u);
  return path && !is_system_path(*path);
}

bool StdFs::is_valid(const Url& u) const {
  if (url_scheme(u) != "file") return false;
  if (url_has_query(u) || url_has_fragment(u)) return false;
  // A host other than localhost has no path on this system, and neither has an opaque path.
  std::string_view host = url_host(u);
  if (!host.empty() && host != "localhost") return false;
  std::string_view path = url_path(u);
  return !path.empty() && path[0] == '/';
}

namespace {

// Callers must have checked the URL with is_valid, since a bad one is treated as a programming
// error and not as a missing file.
std::string checked_path(const StdFs& fs, const Url& u) {
  if (!fs.is_valid(u)) core::fatal("assertion failed: self.is_valid(u)");
  auto p = url_to_file_path(u);
  if (!p) core::fatal("std_fs: no file path");
  return std::move(*p);
}

}  // namespace

Text StdFs::read_text(const Url& u) const {
  std::string path = checked_path(*this, u);
  FdCloser f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return nullptr;
  struct ::stat st;
  // Opening a folder for reading succeeds, so it has to be turned away here. The status comes from
  // the open descriptor, so it describes the very item being read.
  if (::fstat(f.fd, &st) != 0 || S_ISDIR(st.st_mode)) return nullptr;
  std::string buf;
  // The size is just a hint for the reservation; the loop reads until end of file, so a file that
  // grows or reports size 0 is still read whole.
  if (S_ISREG(st.st_mode) && st.st_size > 0) buf.reserve(static_cast<std::size_t>(st.st_size));
  char chunk[65536];
  while (true) {
    ssize_t n = ::read(f.fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return nullptr;
    }
    if (n == 0) break;
    buf.append(chunk, static_cast<std::size_t>(n));
  }
  // Checked on the whole text because a multi-byte character may be split between two chunks.
  if (!is_utf8(buf)) return nullptr;
  return std::make_shared<const std::string>(std::move(buf));
}

std::optional<std::vector<FsEntry>> StdFs::read_dir(const Url& u) const {
  std::string path = checked_path(*this, u);
  DirCloser dir{::opendir(path.c_str())};
  if (!dir.d) return std::nullopt;
  int dfd = ::dirfd(dir.d);
  std::vector<FsEntry> out;
  while (true) {
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // is cleared before each call. On an error the partial list is dropped.
    errno = 0;
    struct dirent* e = ::readdir(dir.d);
    if (!e) {
      if (errno != 0) return std::nullopt;
      break;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!is_utf8(name)) {
      fs_log()->warn("can't convert a name to utf-8: {}", quoted_bytes(name));
      continue;
    }
    unsigned char type = e->d_type;
    // Some file systems don't report a type. The link itself is examined here, so that it still
    // reaches the branch below that follows it.
    if (type == DT_UNKNOWN) {
      struct ::stat st;
      if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
      type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_DIR;
    }
    if (type == DT_LNK) {
      std::string joined = path;
      if (joined.empty() || joined.back() != '/') joined.push_back('/');
      joined.append(name);
      struct ::stat st;
      // A link takes the kind of its target; one whose target can't be reached is left out and the
      // listing goes on.
      if (::stat(joined.c_str(), &st) != 0) {
        fs_log()->warn("can't read metadata for: {}", quoted_bytes(joined));
        continue;
      }
      out.push_back(FsEntry{std::string(name), S_ISREG(st.st_mode)});
    } else {
      out.push_back(FsEntry{std::string(name), type == DT_REG});
    }
  }
  return out;
}

std::optional<FsEntry> StdFs::stat(const Url& u) const {
  std::string path = checked_path(*this, u);
  struct ::stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FsEntry{std::string(url_last_segment(u)), S_ISREG(st.st_mode)};
}

bool StdFs::is_link(const Url& u) const {
  std::string path = checked_path(*this, u);
  struct ::stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::optional<std::string> StdFs::real_path(const Url& u) const {
  std::string path = checked_path(*this, u);
  // With a null buffer realpath allocates the result, which must be released with free after
  // copying.
  char* r = ::realpath(path.c_str(), nullptr);
  if (!r) return std::nullopt;
  std::string out(r);
  std::free(r);
  return out;
}

}  // namespace qelvish::fs
