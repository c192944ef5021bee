/*
 * A language-server state that runs with no project behind it. Document events go through a mirror
 * into the state's own file-system sync, while pool jobs get the empty handlers and snapshots that
 * hold nothing. What does change over its life is the documents, the workspace roots and the
 * editor's configuration, whose generation counter moves when a new value arrives. The class stays
 * private to the unit, so callers get it through the factory at the end as a plain ServerState.
 */
#include "core/lang_server/stand_in.hpp"

#include "core/core/base/log.hpp"
#include "core/fs/fs_sync_multi.hpp"
#include "core/lang_server/docs.hpp"
#include "core/lang_server/pool.hpp"

namespace qelvish::lang_server {
namespace {

const log::Logger& stand_in_log() {
  static const log::Logger lg = log::get("qelvish_lang_server::stand_in");
  return lg;
}

class NoProject final : public ProjSnapshot {
 public:
  // Matches proj_data_version below: both stay at 0, so a snapshot's version equals the state's at
  // any time.
  std::uint64_t data_version() const override { return 0; }
};

class NoProto final : public ProtoSnapshot {};
class NoSettings final : public SettingsClone {};

class StandInState final : public ServerState {
 public:
  StandInState() : handlers_(std::make_shared<EmptyHandlers>()) {}

  void apply_initialize(lsp::Client client,
                        std::optional<std::vector<lsp::WorkspaceFolder>> folders,
                        bool full_lsp) override {
    // No folder list leaves the roots empty, and a folder whose URI gives no URL is skipped while
    // the others are still taken.
    if (folders)
      for (auto& f : *folders)
        if (auto u = url_from_editor(f.uri, "workspace folder")) roots_.push_back(*u);
    full_lsp_ = full_lsp;
    request_ls_config(std::move(client));
  }
  void sync_proj() override {}
  std::uint64_t proj_data_version() const override { return 0; }
  std::uint64_t settings_gen() const override { return settings_gen_; }
  void refresh_editors(MtHandle, lsp::Client client) override { refresh_editor_views(client); }
  void gc_proj_versions() override {}

  void add_doc(const Url& url, SharedText text) override {
    // Traced before the mirror call, because that call moves the text pointer away.
    trace_text(url, *text);
    docs_mirror_.add_doc(url, std::move(text));
  }
  void change_doc(const Url& url, SharedText text) override {
    trace_text(url, *text);
    docs_mirror_.change_doc(url, std::move(text));
  }
  void rm_doc(const Url& url) override {
    stand_in_log()->trace("doc closed {}", url);
    docs_mirror_.rm_doc(url);
  }
  void flush() override { docs_mirror_.flush(); }

  void on_did_open(MtHandle, lsp::Client, lsp::DidOpenTextDocumentParams) override {}
  // Without a project nothing is watched; a URL under a watch point is read again.
  void force_sync(const Url& url) override { fs_changed(url); }
  void fs_changed(const Url& url) override {
    // Anything but a plain file URL under a watch point is dropped here, before the sync and its
    // flush.
    if (!is_plain_file_url(url) || !fs_.fs().watch_of(url)) return;
    fs_.fs().sync(url);
    fs_.flush();
  }
  void set_roots(std::vector<Url> added, std::vector<Url> removed) override {
    // Removal runs before insertion, so a URL in both lists stays: roots A, B with A removed and
    // A, C added become B, A, C. Added URLs are not checked for duplicates.
    std::erase_if(roots_, [&](const Url& r) {
      return std::find(removed.begin(), removed.end(), r) != removed.end();
    });
    roots_.insert(roots_.end(), added.begin(), added.end());
  }
  void request_ls_config(lsp::Client client) override {
    auto cfg = request_config_section(client);
    // No answer, or one equal to the stored value, keeps both the configuration and its
    // generation.
    if (cfg && *cfg != config_) {
      config_ = std::move(*cfg);
      ++settings_gen_;
    }
  }

  ProjSnapshotPtr proj_snapshot() override { return std::make_unique<NoProject>(); }
  ProtoSnapshotPtr proto_snapshot() override { return std::make_unique<NoProto>(); }
  SettingsPtr settings_clone() override { return std::make_unique<NoSettings>(); }
  std::shared_ptr<const PoolHandlers> pool_handlers() override { return handlers_; }
  bool submit_job(std::move_only_function<void()> job) override {
    return pool_.submit(std::move(job));
  }

  void execute_command(MtHandle, lsp::Client, lsp::ExecuteCommandParams,
                       lsp::Responder responder) override {
    lsp::reply_json(responder, lsp::Json(nullptr));
  }
  HandlerResult<lsp::WillRenameFilesResult> will_rename_files(lsp::Client,
                                                              lsp::RenameFilesParams) override {
    return std::nullopt;
  }

 private:
  static void trace_text(const Url& url, const std::string& text) {
    // The level is checked first because dump builds an escaped copy of the whole text; the
    // escaping also keeps line breaks out of the log entry.
    if (stand_in_log()->should_log(spdlog::level::trace))
      stand_in_log()->trace("doc text {} {}", url, lsp::Json(text).dump());
  }

  std::shared_ptr<const PoolHandlers> handlers_;
  fs::FsSyncMulti fs_;
  // Bound to fs_, so it must be declared after it: members are built in this order and destroyed
  // in reverse.
  FsDocMirror docs_mirror_{fs_};
  RequestPool pool_;
  std::vector<Url> roots_;
  lsp::Json config_;
  std::uint64_t settings_gen_ = 0;
  bool full_lsp_ = false;
};

}  // namespace

std::unique_ptr<ServerState> make_stand_in_state() {
  return std::make_unique<StandInState>();
}

}  // namespace qelvish::lang_server
