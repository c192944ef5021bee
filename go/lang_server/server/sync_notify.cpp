#include "go/lang_server/server/sync_notify.hpp"

#include <string_view>

#include "core/lsp/service.hpp"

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
  failing_ = failed;
  if (!starts) return std::nullopt;
  std::string what = r.sync_error ? "The Go workspace could not be loaded"
                                  : "The Go modules could not be downloaded";
  return what + ": " + go_errors(r);
}

std::optional<std::string> SyncFailureNotice::on_refusals(const go_proj::ModSyncResult& r) {
  if (r.refused == refused_) return std::nullopt;
  refused_ = r.refused;
  if (refused_.empty()) return std::nullopt;
  std::string out;
  for (const std::string& why : refused_) {
    if (!out.empty()) out += '\n';
    out += why;
  }
  return out;
}

void send_mods_synced(const lsp::Client& client, const go_proj::ModSyncResult& r,
                      SyncFailureNotice& notice) {
  if (client.editor_caps()->declares(kModsSynced))
    client.notify(std::string(kModsSynced), mods_synced_params(r));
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
