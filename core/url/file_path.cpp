/*
 * Translates between absolute disk paths and file URLs and gives a file reached through symbolic
 * links one name. canonical_file_url decodes the URL to a path, resolves its folders with
 * canonical_path, renames the result through the table of followed links, and encodes it again if
 * it changed. The table is shared by the whole process: changes take its mutex exclusively,
 * lookups take it shared, and an atomic count lets lookups skip the lock while the table is empty.
 */
#include "core/url/file_path.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "core/url/percent.hpp"

namespace qelvish::url {

namespace {

// "%" is in the set so that a literal percent survives the round trip: a file named "a%20b" is
// written "a%2520b" and decodes back to "a%20b".
constexpr ByteSet kElementSet = kC0ControlSet.add_all(" \"#%/<>?\\`{}");

bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::optional<std::string> real_path(const std::string& path) {
  char* r = ::realpath(path.c_str(), nullptr);
  if (!r) return std::nullopt;
  std::string out(r);
  std::free(r);
  return out;
}

std::string join(std::string dir, std::string_view name) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  dir += name;
  return dir;
}

struct FollowedLinks {
  struct Link {
    std::string real;
    std::string link_path;
    Url link;
  };
  // Guards links. count repeats links.size() and is stored while mu is held exclusively.
  std::shared_mutex mu;
  std::atomic<std::size_t> count{0};
  std::vector<Link> links;
};

FollowedLinks& followed_links() {
  static FollowedLinks* f = new FollowedLinks;  // never destroyed: read until exit
  return *f;
}

// The path below the link whose target holds `canon` (the innermost target); none when no
// followed link's target holds it.
std::optional<std::string> through_followed_link(const std::string& canon) {
  FollowedLinks& f = followed_links();
  if (f.count.load(std::memory_order_acquire) == 0) return std::nullopt;
  std::shared_lock lk(f.mu);
  const FollowedLinks::Link* best = nullptr;
  for (const FollowedLinks::Link& l : f.links) {
    // The match must end at an element boundary: "/src/lib" holds "/src/lib/a.go" but not
    // "/src/library".
    const bool within =
        canon.starts_with(l.real) && (canon.size() == l.real.size() || canon[l.real.size()] == '/');
    if (within && (!best || l.real.size() > best->real.size())) best = &l;
  }
  if (!best) return std::nullopt;
  // With real "/src/lib" and link_path "/ws/dep", "/src/lib/a.go" becomes "/ws/dep/a.go"; the
  // target itself becomes "/ws/dep".
  return best->link_path + canon.substr(best->real.size());
}

}  // namespace

// `real` is stored as given and must not end in "/", or the boundary test of the lookup fails for
// the paths below it. Trailing slashes of the link path are cut because the remainder appended to
// it brings its own.
void add_followed_link(const Url& link, const std::string& real) {
  std::optional<std::string> path = file_url_to_path(link);
  if (!path || real.empty() || real == "/") return;
  while (path->size() > 1 && path->back() == '/') path->pop_back();
  FollowedLinks& f = followed_links();
  std::unique_lock lk(f.mu);
  f.links.push_back({real, std::move(*path), link});
  f.count.store(f.links.size(), std::memory_order_release);
}

void remove_followed_link(const Url& link) {
  FollowedLinks& f = followed_links();
  std::unique_lock lk(f.mu);
  // Takes out one entry, so a link added twice needs two removes. An unknown link changes nothing.
  auto it = std::find_if(f.links.begin(), f.links.end(),
                         [&](const FollowedLinks::Link& l) { return l.link == link; });
  if (it == f.links.end()) return;
  f.links.erase(it);
  f.count.store(f.links.size(), std::memory_order_release);
}

std::optional<Url> file_path_to_url(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::string text = "file://";
  bool any = false;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view e = path.substr(0, slash);
    if (!e.empty() && e != ".") {
      text += '/';
      percent_encode_to(text, e, kElementSet);
      any = true;
    }
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  if (!any) text += '/';
  auto u = Url::parse(text);
  if (!u) return std::nullopt;
  return std::move(*u);
}

std::optional<std::string> file_url_to_path(const Url& u) {
  std::string_view host = u.parsed().host();
  if (!host.empty() && host != "localhost") return std::nullopt;
  std::string_view path = u.path();
  if (path.empty() || path[0] != '/') return std::nullopt;
  std::string out;
  out.reserve(path.size());
  std::string_view rest = path.substr(1);
  while (true) {
    std::size_t slash = rest.find('/');
    out.push_back('/');
    out += percent_decode(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  // A bare drive such as "/C:" becomes "/C:/".
  if (out.size() > 2 && (out.back() == ':' || out.back() == '|') &&
      is_ascii_alpha(out[out.size() - 2]))
    out.push_back('/');
  return out;
}

// Climbs from the full path to the nearest element that can be resolved, collecting the names it
// passes. If "/ws/dep" links to "/src/dep" and new.go does not exist, "/ws/dep/new.go" gives
// "/src/dep/new.go".
std::string canonical_path(const std::string& path) {
  if (path.empty() || path.front() != '/') return path;
  // The trailing elements that do not exist (or are links to files), nearest first.
  std::vector<std::string> tail;
  std::string head = path;
  while (head.size() > 1 && head.back() == '/') head.pop_back();
  for (int guard = 0; guard < 4096; ++guard) {
    struct stat st;
    // stat follows links, so a link to a folder counts as a folder, while a dangling link counts
    // as missing and keeps its name.
    const bool exists = ::stat(head.c_str(), &st) == 0;
    // A link to a file keeps its own name; so does anything else that is not a folder.
    if (exists && (S_ISDIR(st.st_mode) || !tail.empty() || head == "/")) {
      if (auto r = real_path(head)) {
        std::string out = std::move(*r);
        for (auto it = tail.rbegin(); it != tail.rend(); ++it) out = join(std::move(out), *it);
        return out;
      }
      return path;
    }
    const std::size_t slash = head.rfind('/');
    if (slash == std::string::npos) return path;
    tail.push_back(head.substr(slash + 1));
    head = slash == 0 ? "/" : head.substr(0, slash);
  }
  return path;
}

Url canonical_file_url(const Url& u) {
  if (u.scheme() != "file" || u.parsed().query() || u.parsed().fragment()) return u;
  std::optional<std::string> path = file_url_to_path(u);
  if (!path) return u;
  std::string canon = canonical_path(*path);
  if (std::optional<std::string> named = through_followed_link(canon)) canon = std::move(*named);
  // Compares decoded paths, so a URL that already names the canonical path keeps its own spelling.
  if (canon == *path) return u;
  std::optional<Url> out = file_path_to_url(canon);
  if (!out) return u;
  // Same text: share the caller's instance.
  return *out == u ? u : std::move(*out);
}

}  // namespace qelvish::url
