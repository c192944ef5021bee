#include "go/tools/module.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <absl/container/flat_hash_set.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include "core/core/base/log.hpp"
#include "core/core/input/utf8.hpp"
#include "core/url/file_path.hpp"
#include "go/tools/deps.hpp"

namespace qelvish::go_tools {

namespace {

const log::Logger& module_log() {
  static const log::Logger lg = log::get("qelvish_go_proj::module");
  return lg;
}

std::string join(std::string_view dir, std::string_view elem) {
  std::string out(dir);
  if (out.empty() || out.back() != '/') out += '/';
  out += elem;
  return out;
}

// The result list and the folders (by URL text) and paths it uses.
struct ModList {
  std::vector<ModData> mods;
  absl::flat_hash_set<std::string> folders;
  absl::flat_hash_set<std::string> paths;

  // The first record with a given folder or path wins.
  void add(ModData m) {
    std::string folder(m.folder.as_str());
    // The workspace is the standard library's own folder (GOROOT/src, module "std"): the std
    // record stands for the main module, so its packages are the workspace's; import paths
    // stay unprefixed.
    if (m.main && folders.contains(folder)) {
      for (ModData& e : mods) {
        if (e.role != ModRole::Std || e.folder.as_str() != folder) continue;
        module_log()->info("The standard library is the main module");
        e.main = true;
        e.role = ModRole::Main;
        paths.insert(m.path);
        return;
      }
    }
    if (folders.contains(folder)) {
      module_log()->error("The directory {} is used by two modules", folder);
      return;
    }
    if (paths.contains(m.path)) {
      module_log()->error("The path {} is used by two modules", m.path);
      return;
    }
    folders.insert(std::move(folder));
    paths.insert(m.path);
    mods.push_back(std::move(m));
  }
};

// The folder of a vendored module: `mod_dir`/vendor and the pieces of its path. A path with an
// empty, "." or ".." piece would name a folder outside its place in the vendor folder: none.
std::optional<url::Url> vendor_folder(const std::string& mod_dir, std::string_view path) {
  std::string dir = join(mod_dir, "vendor");
  while (true) {
    std::size_t slash = path.find('/');
    std::string_view piece = path.substr(0, slash);
    if (piece.empty() || piece == "." || piece == "..") return std::nullopt;
    dir = join(dir, piece);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return url::file_path_to_url(dir);
}

// The whole file; an error names the file and the system's reason.
std::expected<std::string, core::Error> read_file(const std::string& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return std::unexpected(core::make_error("can't read {}: {}", file, std::strerror(errno)));
  std::string text;
  char buf[65536];
  while (true) {
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got > 0) {
      text.append(buf, static_cast<std::size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      int err = errno;
      ::close(fd);
      return std::unexpected(core::make_error("can't read {}: {}", file, std::strerror(err)));
    }
  }
  ::close(fd);
  return text;
}

}  // namespace

std::string_view mod_role_name(ModRole r) {
  switch (r) {
    case ModRole::Main:
      return "Main";
    case ModRole::Std:
      return "Std";
    case ModRole::DirectDep:
      return "DirectDep";
    case ModRole::IndirectDep:
      return "IndirectDep";
  }
  return "Unknown";
}

bool go_ignores_dir(std::string_view name) {
  return !name.empty() && (name[0] == '.' || name[0] == '_' || name == "testdata");
}

std::optional<std::string> go_mod_go_line(std::string_view text) {
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (const std::size_t c = line.find("//"); c != std::string_view::npos)
      line = line.substr(0, c);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
      line.remove_suffix(1);
    if (!line.starts_with("go") || line.size() < 3 || (line[2] != ' ' && line[2] != '\t')) continue;
    line.remove_prefix(3);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.empty()) return std::string(line);
  }
  return std::nullopt;
}

namespace {

bool is_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool holds_mod_file(const std::string& dir) {
  struct stat st;
  return ::stat(join(dir, "go.mod").c_str(), &st) == 0 ||
         ::stat(join(dir, "go.work").c_str(), &st) == 0;
}

std::string parent_dir(const std::string& dir) {
  const std::size_t slash = dir.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : dir.substr(0, slash);
}

// Whether a folder below `root` holds a module or workspace file. Folders the go tool ignores
// (names starting with "." or "_", "testdata") and vendor folders are skipped; the walk gives up
// after kMaxDirs folders and then answers false.
bool mod_file_below(const std::string& root) {
  constexpr std::size_t kMaxDirs = 2000;
  std::vector<std::string> queue{root};
  for (std::size_t i = 0; i < queue.size() && i < kMaxDirs; ++i) {
    DIR* d = ::opendir(queue[i].c_str());
    if (!d) continue;
    while (const dirent* e = ::readdir(d)) {
      const std::string_view name = e->d_name;
      if (go_ignores_dir(name) || name == "vendor") continue;
      const std::string path = join(queue[i], name);
      struct stat st;
      if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
      if (holds_mod_file(path)) {
        ::closedir(d);
        return true;
      }
      queue.push_back(path);
    }
    ::closedir(d);
  }
  return false;
}

// The folder of the nearest `name` (a regular file) at or above `dir`.
std::optional<std::string> nearest_above(std::string dir, std::string_view name) {
  while (true) {
    if (is_file(join(dir, name))) return dir;
    if (dir == "/") return std::nullopt;
    dir = parent_dir(dir);
  }
}

}  // namespace

namespace {

// The folder of the go.work the go command would use in `folder`, else of the nearest go.mod
// above it.
std::optional<std::string> mod_root_above(const std::string& folder) {
  const char* gowork = std::getenv("GOWORK");
  const std::string_view work = gowork ? gowork : "";
  if (!work.empty() && work != "off") {
    if (is_file(std::string(work))) return url::canonical_path(parent_dir(std::string(work)));
  } else if (work.empty()) {
    if (auto dir = nearest_above(folder, "go.work")) return dir;
  }
  return nearest_above(folder, "go.mod");
}

}  // namespace

std::optional<std::string> find_mod_root(const std::string& folder) {
  if (holds_mod_file(folder)) return folder;
  // The folders below are looked at only when there is a module above to choose: a folder with
  // nothing above it (the file-system root, say) is never walked.
  auto above = mod_root_above(folder);
  if (!above || mod_file_below(folder)) return std::nullopt;
  return above;
}

std::optional<std::string> nearest_mod_folder(const std::string& folder) {
  return nearest_above(folder, "go.mod");
}

std::expected<std::vector<std::string>, core::Error> list_vendored(const std::string& mod_dir) {
  log::Span span(module_log(), "list_vendored");
  std::string file = join(join(mod_dir, "vendor"), "modules.txt");
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return std::vector<std::string>{};
  auto text = read_file(file);
  if (!text) return std::unexpected(text.error());
  if (!core::utf8::is_valid(*text))
    return std::unexpected(core::make_error("{} is not valid UTF-8", file));

  std::vector<std::string> paths;
  std::string_view rest = *text;
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.size() < 2 || line[0] != '#' || line[1] != ' ') continue;
    std::string_view second = line.substr(2);
    paths.emplace_back(second.substr(0, second.find(' ')));
  }
  return paths;
}

namespace {

// Why the go command refuses the folder `dir` of the module `path`: the line of its message
// that names the module ("go: example.com/x@v0.0.0 (replaced by /etc): reading /etc/go.mod: ..."),
// else, since it stops at the first module it cannot read, the reason in our words.
std::string refusal_of(std::string_view go_says, std::string_view path, std::string_view dir) {
  const std::string named = std::string(path) + "@";
  while (!go_says.empty()) {
    const std::size_t nl = go_says.find('\n');
    const std::string_view line = go_says.substr(0, nl);
    go_says = nl == std::string_view::npos ? std::string_view() : go_says.substr(nl + 1);
    if (line.find(named) != std::string_view::npos) return std::string(line);
  }
  return core::format("the go command does not accept its folder {}: it holds no go.mod", dir);
}

}  // namespace

std::expected<std::vector<ModData>, GoToolError> list_mod_data(const std::string& root) {
  log::Span span(module_log(), "list_mod_data");
  const std::chrono::milliseconds limit = kGoCmdLimit;
  const std::string mod_dir = url::canonical_path(root);
  std::set<std::string, std::less<>> vendored;
  if (auto v = list_vendored(mod_dir)) {
    vendored.insert(v->begin(), v->end());
  } else {
    module_log()->error("Failed to get vendored modules: {}", v.error().message);
  }

  ModList list;
  if (auto env = get_go_env(limit)) {
    std::string src = url::canonical_path(join(env->goroot, "src"));
    if (auto folder = url::file_path_to_url(src)) {
      module_log()->info("Using the go standard library from {}", folder->as_str());
      std::optional<std::string> go_version;
      if (auto gomod = read_file(join(src, "go.mod"))) go_version = go_mod_go_line(*gomod);
      list.add(
          ModData{.path = "", .folder = *folder, .role = ModRole::Std, .go_version = go_version});
    } else {
      module_log()->error("Error setting up std lib: GOROOT {:?} gives no file URL", env->goroot);
    }
  } else {
    module_log()->error("Error setting up std lib: {}", debug_form(env.error()));
  }

  auto recs = list_mods(mod_dir, limit);
  if (!recs) return std::unexpected(std::move(recs.error()));
  // What the go command says of the module graph when strictly asked; asked at most once.
  std::optional<std::optional<std::string>> strict;
  for (auto& rec : *recs) {
    std::optional<url::Url> folder;
    bool vendor_copy = false;
    if (vendored.contains(rec.path)) {
      folder = vendor_folder(mod_dir, rec.path);
      vendor_copy = folder.has_value();
    }
    if (!folder) {
      if (!rec.dir) continue;
      folder = url::file_path_to_url(*rec.dir);
      if (!folder) continue;
    }
    std::optional<std::string> go_refusal;
    if (!vendor_copy && rec.replace_dir && rec.dir && !is_file(join(*rec.dir, "go.mod"))) {
      if (!strict) strict = mod_graph_refusal(mod_dir, limit);
      if (*strict) go_refusal = refusal_of(**strict, rec.path, *rec.dir);
    }
    ModRole role = rec.main       ? ModRole::Main
                   : rec.indirect ? ModRole::IndirectDep
                                  : ModRole::DirectDep;
    list.add(ModData{.path = std::move(rec.path),
                     .version = std::move(rec.version),
                     .folder = std::move(*folder),
                     .vendor_copy = vendor_copy,
                     .main = rec.main,
                     .role = role,
                     .go_version = std::move(rec.go_version),
                     .go_refusal = std::move(go_refusal)});
  }
  return std::move(list.mods);
}

}  // namespace qelvish::go_tools
