/*
 * Turns the result of a module synchronisation into what the editor sees: notifications, telemetry
 * and message boxes. send_mods_synced takes one ModSyncResult through all three, and the caller's
 * SyncFailureNotice decides whether a message box is due by comparing the result with the state
 * kept from earlier ones. OutsideModsNotice works apart from that path: on_mods stores the loaded
 * modules, and on_unknown_file answers from them, so it returns nothing until on_mods has run.
 * Both notices only return text, which leaves the sending to their callers.
 */
#include "go/lang_server/server/sync_notify.hpp"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "core/fs/fs.hpp"
#include "core/lsp/service.hpp"
#include "core/url/file_path.hpp"
#include "go/tools/module.hpp"

namespace qelvish::go_ls {
namespace {

constexpr std::string_view kSyncStatus = "qelvish.go/sync-status";
constexpr std::string_view kModsSynced = "qelvish.go/mods-synced";

void append_run(std::string& out, const go_tools::GoToolError& e) {
  out += "Output of '";
  out += e.cmd_line;
  out += "'\n";
  out += e.stderr;
  out += e.stdout;
  // A run that printed nothing (it timed out, it could not start) still says what went wrong.
  if (e.stderr.empty() && e.stdout.empty()) out += e.msg;
}

// The go command's own words about each run that failed, one per line.
std::string go_errors(const go_proj::ModSyncResult& r) {
  std::string out;
  for (const auto* e : {&r.download_error, &r.sync_error}) {
    if (!*e) continue;
    if (!out.empty()) out += '\n';
    out += go_tools::go_error_text(**e);
  }
  return out;
}

lsp::Json opt_ms(const std::optional<std::uint64_t>& ms) {
  return ms ? lsp::Json(*ms) : lsp::Json(nullptr);
}

// Nothing for a URL that has no file path. Root, module folders and file folders all pass through
// here, so on_unknown_file can compare them as plain strings.
std::optional<std::string> local_path(const url::Url& u) {
  auto p = fs::url_to_file_path(u);
  if (!p) return std::nullopt;
  return url::canonical_path(*p);
}

// Completes a sentence in two of the messages below, hence the lower-case start and the closing
// full stop.
constexpr std::string_view kOnlyFormatting =
    "so it gets formatting only: no diagnostics, navigation or completion.";

}  // namespace

std::string mods_failure_text(const go_proj::ModSyncResult& r) {
  std::string out;
  if (r.download_error) append_run(out, *r.download_error);
  if (r.sync_error) {
    if (!out.empty()) out += '\n';
    append_run(out, *r.sync_error);
  }
  return out;
}

lsp::Json mods_synced_params(const go_proj::ModSyncResult& r) {
  // nlohmann's object keeps its keys sorted, so members go out in ascending byte order.
  lsp::Json p = lsp::Json::object();
  p["hasMods"] = r.has_mods;
  p["downloadSuccess"] = !r.download_error.has_value();
  p["syncSuccess"] = !r.sync_error.has_value();
  p["text"] = mods_failure_text(r);
  // The download and list times go out as null when the result holds none; syncMs is a plain
  // number in every message.
  p["downloadMs"] = opt_ms(r.download_ms);
  p["listMs"] = opt_ms(r.list_ms);
  p["syncMs"] = r.sync_ms;
  return p;
}

void send_sync_status(const lsp::Client& client, bool done) {
  if (!client.editor_caps()->declares(kSyncStatus)) return;
  client.notify(std::string(kSyncStatus), lsp::Json{{"inProgress", !done}});
}

std::optional<std::string> SyncFailureNotice::on_result(const go_proj::ModSyncResult& r) {
  const bool failed = r.download_error || r.sync_error;
  const bool starts = failed && !failing_;
  // Updated before the early return, so that a success arms the notice again: fail, fail, success,
  // fail gives a message for the first and the last result only.
  failing_ = failed;
  if (!starts) return std::nullopt;
  // When both runs failed the title names the workspace, while go_errors still lists both errors,
  // the download's first.
  std::string what = r.sync_error ? "The Go workspace could not be loaded"
                                  : "The Go modules could not be downloaded";
  return what + ": " + go_errors(r);
}

std::optional<std::string> SyncFailureNotice::on_refusals(const go_proj::ModSyncResult& r) {
  if (r.refused == refused_) return std::nullopt;
  // Stored even when the new list is empty: that change shows nothing, but the same reasons coming
  // back later count as a change and are shown again.
  refused_ = r.refused;
  if (refused_.empty()) return std::nullopt;
  std::string out;
  for (const std::string& why : refused_) {
    if (!out.empty()) out += '\n';
    out += why;
  }
  return out;
}

void OutsideModsNotice::on_mods(const std::optional<url::Url>& root,
                                const go_proj::ModSyncResult& r,
                                const std::vector<url::Url>& mod_folders) {
  Mods now;
  if (root) now.root = local_path(*root);
  now.has_mods = r.has_mods;
  now.failed = r.download_error || r.sync_error;
  for (const url::Url& f : mod_folders)
    if (auto p = local_path(f)) now.folders.push_back(std::move(*p));
  // Sorted for two reasons: the comparison below must not see a mere change of order as new
  // modules, and on_unknown_file searches the list with binary_search.
  std::sort(now.folders.begin(), now.folders.end());
  if (mods_ && *mods_ == now) return;
  mods_ = std::move(now);
  // Forgetting the keys lets each situation be told once more under the new modules; an unchanged
  // result returned above and keeps them.
  told_.clear();
}

std::optional<std::string> OutsideModsNotice::on_unknown_file(const url::Url& file) {
  if (!mods_ || mods_->failed || !file.last_segment().ends_with(".go")) return std::nullopt;
  const std::optional<url::Url> parent = file.parent();
  const std::optional<std::string> dir = parent ? local_path(*parent) : std::nullopt;
  const std::optional<std::string> path = fs::url_to_file_path(file);
  if (!dir || !path) return std::nullopt;
  std::string key, msg;
  if (std::optional<std::string> mod = go_tools::nearest_mod_folder(*dir)) {
    if (std::binary_search(mods_->folders.begin(), mods_->folders.end(), *mod)) return std::nullopt;
    key = "module " + *mod;
    msg = fmt::format(
        "{} is outside the workspace's Go modules: its module in {} is not loaded, {} Open {} as "
        "the workspace folder to work on it.",
        *path, *mod, kOnlyFormatting, *mod);
  } else if (!mods_->has_mods && (!mods_->root || fs::path_within(*dir, *mods_->root))) {
    // No module was found from the file's folder upwards, and that folder lies within the root, so
    // one message for the root serves all such files. With root /w, files in /w/a and /w/b share
    // the key "init /w".
    const std::string& folder = mods_->root ? *mods_->root : *dir;
    key = "init " + folder;
    msg = fmt::format(
        "No Go module in {}: neither go.mod nor go.work is in it or in a folder above it, so its "
        "Go files get formatting only: no diagnostics, navigation or completion. Run `go mod init "
        "<module path>` in {} to make it a module.",
        folder, folder);
  } else {
    // Reached when the workspace has modules, or when the file lies outside its root. The key is
    // the file's own folder, so /tmp/x.go and /tmp/y.go give one message, for "init /tmp".
    key = "init " + *dir;
    msg = fmt::format(
        "{} is outside the workspace's Go modules and in no module of its own (no go.mod in {} or "
        "a folder above it), {} Run `go mod init <module path>` in {} and open it as the "
        "workspace folder to work on it.",
        *path, *dir, kOnlyFormatting, *dir);
  }
  // Tested last, so only a message about to be returned uses up its key.
  if (!told_.insert(std::move(key)).second) return std::nullopt;
  return msg;
}

void send_mods_synced(const lsp::Client& client, const go_proj::ModSyncResult& r,
                      SyncFailureNotice& notice) {
  if (client.editor_caps()->declares(kModsSynced))
    client.notify(std::string(kModsSynced), mods_synced_params(r));
  // A result without modules is logged as such even if a run failed too; the message boxes below
  // do not depend on this choice.
  if (!r.has_mods) {
    lsp::send_telemetry_event(client, {"log.no-mods", std::nullopt});
  } else if (r.download_error || r.sync_error) {
    lsp::send_telemetry_event(
        client, {"log.mod-sync-failed", lsp::Json{{"download", !r.download_error.has_value()},
                                                  {"sync", !r.sync_error.has_value()},
                                                  {"text", go_errors(r)}}});
  }
  // An editor that drops the notification above still shows this.
  if (auto msg = notice.on_result(r))
    client.notify("window/showMessage", lsp::Json{{"type", 1}, {"message", std::move(*msg)}});
  if (auto msg = notice.on_refusals(r))
    client.notify("window/showMessage", lsp::Json{{"type", 2}, {"message", std::move(*msg)}});
}

}  // namespace qelvish::go_ls
