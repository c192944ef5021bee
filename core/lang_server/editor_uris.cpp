/*
 * Translates canonical URLs into the names the editor used, through one process-wide table. The
 * free functions at the end forward to that table. Writers change it under an exclusive lock and
 * then refresh an atomic flag; lookups test the flag first and take a shared lock only when
 * something is recorded. An exact document entry wins over a folder prefix, and a URL that matches
 * neither comes back unchanged.
 */
#include "core/lang_server/editor_uris.hpp"

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include <absl/container/flat_hash_map.h>

namespace qelvish::lang_server {
namespace {

struct Folder {
  url::Url canonical;
  url::Url editor;
};

class Table {
 public:
  std::string to_editor(const url::Url& u) const {
    if (!any_.load(std::memory_order_acquire)) return std::string(u.as_str());
    std::shared_lock lock(mu_);
    if (auto it = docs_.find(u); it != docs_.end()) return it->second;
    // The deepest match wins: with folders at /a and /a/b, /a/b/x is named through /a/b.
    const Folder* best = nullptr;
    for (const Folder& f : folders_)
      if ((f.canonical == u || f.canonical.is_parent_of(u)) &&
          (!best || f.canonical.path().size() > best->canonical.path().size()))
        best = &f;
    if (!best) return std::string(u.as_str());
    std::string out(best->editor.as_str());
    // Only the tail below the folder is appended: canonical /real/p, editor /link and u
    // /real/p/x.go give /link/x.go; the folder itself adds nothing.
    out += u.path().substr(best->canonical.path().size());
    return out;
  }

  // Every open document is kept, also one named in canonical form: its name wins over the name
  // a folder would give it.
  void set_doc(const url::Url& canonical, std::string_view uri) {
    std::unique_lock lock(mu_);
    docs_.insert_or_assign(canonical, std::string(uri));
    update();
  }
  void drop_doc(const url::Url& canonical) {
    std::unique_lock lock(mu_);
    docs_.erase(canonical);
    update();
  }
  void add_folder(const url::Url& canonical, const url::Url& editor) {
    std::unique_lock lock(mu_);
    // Erasing first makes a repeated add replace the old name, even when the new pair is not
    // stored below.
    std::erase_if(folders_, [&](const Folder& f) { return f.canonical == canonical; });
    if (!(canonical == editor) && canonical.scheme() == editor.scheme() &&
        canonical.authority() == editor.authority())
      folders_.push_back(Folder{canonical, editor});
    update();
  }
  void drop_folder(const url::Url& canonical) {
    std::unique_lock lock(mu_);
    std::erase_if(folders_, [&](const Folder& f) { return f.canonical == canonical; });
    update();
  }
  void clear() {
    std::unique_lock lock(mu_);
    docs_.clear();
    folders_.clear();
    update();
  }

 private:
  // Call with mu_ held exclusively, after the change, or lookups could skip recorded names.
  void update() { any_.store(!docs_.empty() || !folders_.empty(), std::memory_order_release); }

  mutable std::shared_mutex mu_;
  std::atomic<bool> any_{false};
  absl::flat_hash_map<url::Url, std::string> docs_;
  std::vector<Folder> folders_;
};

Table& table() {
  // Never destroyed, so threads still running at process exit can use it.
  static Table* t = new Table();
  return *t;
}

}  // namespace

std::string editor_uri(const url::Url& canonical) {
  return table().to_editor(canonical);
}
void note_doc_opened(const url::Url& canonical, std::string_view uri) {
  table().set_doc(canonical, uri);
}
void note_doc_closed(const url::Url& canonical) {
  table().drop_doc(canonical);
}
void note_folder_added(const url::Url& canonical, const url::Url& editor) {
  table().add_folder(canonical, editor);
}
void note_folder_removed(const url::Url& canonical) {
  table().drop_folder(canonical);
}
void clear_editor_uris() {
  table().clear();
}

}  // namespace qelvish::lang_server
