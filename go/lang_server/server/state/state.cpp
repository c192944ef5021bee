#include "go/lang_server/server/state/state.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include "core/core/base/fatal.hpp"
#include "core/core/base/guard.hpp"
#include "core/core/base/log.hpp"
#include "core/core/base/memory.hpp"
#include "core/fs/fs_sync_multi.hpp"
#include "core/lang_server/activity.hpp"
#include "core/lang_server/docs.hpp"
#include "core/lang_server/pool.hpp"
#include "core/lang_server/setup.hpp"
#include "core/lsp/lsp.hpp"
#include "core/lsp/service.hpp"
#include "go/code_mods/move_files.hpp"
#include "go/lang_server/command_api/command_api.hpp"
#include "go/lang_server/commands/commands.hpp"
#include "go/lang_server/handlers/common.hpp"
#include "go/lang_server/handlers/file_rename.hpp"
#include "go/lang_server/lenses/overlays/impl_intfc.hpp"
#include "go/lang_server/lenses/proto/proto_lens.hpp"
#include "go/lang_server/server/pool_handlers.hpp"
#include "go/lang_server/server/sync_notify.hpp"
#include "go/proj/find/search_trees.hpp"
#include "go/query/file_at.hpp"
#include "go/query/pack_checker.hpp"
#include "go/query/syntax_only.hpp"
#include "pb/proj/proj.hpp"

namespace qelvish::go_ls {
namespace {

using lang_server::MtHandle;
using lang_server::MtTask;
using lang_server::SharedText;
using url::Url;

const log::Logger& state_log() {
  static const log::Logger lg = log::get("qelvish_go_ls::state");
  return lg;
}
const log::Logger& server_log() {
  static const log::Logger lg = log::get("qelvish_go_ls::server");
  return lg;
}

// The CPU count of a cgroup (v2) quota, none without one.
std::optional<std::size_t> cgroup_cpus() {
  std::ifstream in("/sys/fs/cgroup/cpu.max");
  std::string quota;
  long long period = 0;
  if (!(in >> quota >> period) || quota == "max" || period <= 0) return std::nullopt;
  long long q = std::atoll(quota.c_str());
  if (q <= 0) return std::nullopt;
  return static_cast<std::size_t>(std::max<long long>(1, (q + period - 1) / period));
}

// Processors this process may use: the cgroup quota, else the affinity mask, else the online
// processors; at least 1.
std::size_t processor_count() {
  std::size_t n = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
  if (n == 0) n = std::thread::hardware_concurrency();
  if (auto q = cgroup_cpus()) n = n ? std::min(n, *q) : *q;
  return std::max<std::size_t>(1, n);
}

bool is_file_scheme(const Url& u) {
  return u.scheme() == "file";
}

class GoLsState final : public lang_server::ServerState, public lenses::overlays::ImplIntfcHost {
 public:
  explicit GoLsState(GoLsStateOptions opts)
      : go_slot_(fs_.add_client()),
        pb_slot_(fs_.add_client()),
        pool_(opts.workers ? opts.workers : processor_count()),
        proj_(proj_vd_.reader()),
        sync_{fs_, go_slot_, proj_vd_, proj_},
        make_checks_(opts.make_checks ? std::move(opts.make_checks) : ChecksFactory(no_checks)),
        handlers_(std::make_shared<GoPoolHandlers>()) {
    sync_.rebuild_registry = [this] { rebuild_registry(); };
    // The Protocol Buffers side of every synchronisation, on its own version authority.
    sync_.other_has_work = [this] {
      fs::FsClient c(fs_, pb_slot_);
      return pb_.has_work(c);
    };
    sync_.other_update = [this] {
      fs::FsClient c(fs_, pb_slot_);
      pb_.sync(c);
    };
    sync_.other_gc = [this] { pb_.collect(); };
    // What the open files outside the workspace's modules are told rests on its modules.
    sync_.mods_synced_listeners.push_back([this](const go_proj::ModSyncResult& r) {
      std::vector<Url> folders;
      for (const go_proj::ModData& m : proj_.sync.mod_list()) folders.push_back(m.folder);
      outside_mods_.on_mods(sync_.watched_root, r, folders);
    });
    // Steps of an update, for the log lines of the requests that wait for it; the update runs on
    // the synchronisation thread or on the state thread.
    proj_.on_step = [this](std::string step) { pass_steps_.begin(std::move(step)); };
    proj_.stub_wait = kStubWait;
    if (opts.build_stub) proj_.build_stub = std::move(opts.build_stub);
    proj_.open_docs = [this] {
      std::lock_guard lk(open_docs_.mu);
      return open_docs_.urls;
    };
    rebuild_registry();
  }

  void attach_mt(MtHandle mt) override {
    mt_ = mt;
    // The end of a stub build that went on after its update: the requests that wait for it go
    // on, and the next synchronisation writes it.
    proj_.on_stub_build_end = [mt = std::move(mt)] {
      mt.send_task([](lang_server::ServerState& st) { static_cast<GoLsState&>(st).build_ended(); });
    };
  }

  // ---- Life cycle and project ----

  void apply_initialize(lsp::Client client,
                        std::optional<std::vector<lsp::WorkspaceFolder>> folders,
                        bool full_lsp) override {
    if (settings_.full_lsp != full_lsp) {
      settings_.full_lsp = full_lsp;
      ++settings_version_;
    }
    sync_.sync_status_listeners.push_back([client](bool done) { send_sync_status(client, done); });
    sync_.mods_synced_listeners.push_back(
        [client, notice = std::make_shared<SyncFailureNotice>()](const go_proj::ModSyncResult& r) {
          send_mods_synced(client, r, *notice);
        });
    if (folders) set_roots(lang_server::folder_urls(*folders, true), {});
    // Settings sent at start, then those the editor answers when asked, which win.
    push_ls_config(client.editor_caps()->init_options);
    request_ls_config(client);
    (void)try_sync_proj();
  }

  // ---- Synchronisation ----
  // A synchronisation of the project ("pass") runs on a thread of its own, and the state thread
  // waits for it kPassWait at most: a long one (the first load of a workspace, a large change on
  // disk) goes on while the state thread serves what needs no project (syntax requests, document
  // events, cancellations), and the requests that need the project wait for it off the state
  // thread (wait_for_proj). While a pass runs, the state thread reads neither the project nor the
  // mirror: document texts, file events and folder changes are held and handed to the mirror when
  // the pass ends, in their order; requests that read only syntax get the project as it was when
  // the pass started. A stub build of a very large package may go on after its pass
  // (go_proj::PendingStubs): requests whose document's package neither is nor imports a package
  // it builds go on; the others wait for it.

  // Brings the project up to date, stub builds included, on the state thread; also activates the
  // packages of the documents opened since the last synchronisation that are still open: a
  // package found only by this synchronisation is activated and synchronised at once, so that the
  // next request sees it active. Kept for the work that runs on the state thread (commands,
  // dialogues) once the requests' own waiting is done.
  void sync_proj() override {
    lang_server::name_state_work("the project synchronisation");
    join_pass();
    const std::uint64_t before = proj_vd_.version();
    prepare_pass();
    {
      // Every stub build is waited for, also one left running by an earlier pass.
      struct WaitAll {
        go_proj::GoProj& p;
        ~WaitAll() { p.stub_wait = kStubWait; }
      } wait_all{proj_};
      proj_.stub_wait.reset();
      sync_proj_and_activate(take_opened());
    }
    after_sync(before);
  }

  // The same for work that must not hold the state thread (settling, idle refreshes, events):
  // starts a pass and waits for it a moment; false while a pass or a stub build still runs.
  bool try_sync_proj() override {
    if (pass_running_ && !finish_pass(std::chrono::milliseconds(0))) return false;
    if (go_proj::stubs_building(proj_)) return false;
    if (!run_pass(kPassWait)) return false;
    return !proj_.pending_stubs;
  }

  bool proj_ready_for(const ProjNeed& need) override {
    if (pass_running_ && !finish_pass(pass_wait_left())) return refuse(Wait::Pass);
    // Requests that waited go first.
    if (!resumed_.empty()) return refuse(Wait::Turn);
    if (!need.sync) return true;
    if (!run_pass(kPassWait)) return refuse(Wait::Pass);
    if (!resumed_.empty()) return refuse(Wait::Turn);
    if (go_proj::stubs_building(proj_) && (!need.doc || reads_pending(*need.doc)))
      return refuse(Wait::Build);
    return true;
  }

  void wait_for_proj(MtTask task) override {
    switch (wait_) {
      case Wait::Pass:
        waiting_pass_.push_back(std::move(task));
        return;
      case Wait::Build:
        waiting_build_.push_back(std::move(task));
        return;
      case Wait::Turn:
        resumed_.push_back(std::move(task));
        return;
    }
  }

  std::string proj_wait_text(std::chrono::steady_clock::time_point since) const override {
    std::string steps = pass_steps_.describe(since);
    // A build still running held back none of the requests that go on now.
    const std::string build = build_steps_.describe(since, std::chrono::steady_clock::now(), 1,
                                                    std::chrono::milliseconds(1), true);
    if (!build.empty()) steps += (steps.empty() ? "" : ", ") + build;
    return steps;
  }

  // A stub build that goes on is waited for apart (wait_for_proj), never by the synchronisation.
  std::string pending_proj_work() const override {
    return pass_running_ ? "the project synchronisation" : std::string();
  }

  // The end of the pass `seq`, told by the synchronisation thread.
  void pass_ended(std::uint64_t seq) {
    if (!pass_running_ || seq != pass_seq_) return;
    passes_.wait();
    end_pass();
  }

  // The end of a stub build that went on after its pass.
  void build_ended() {
    build_steps_.end();
    build_noted_ = false;
    for (MtTask& t : waiting_build_) resumed_.push_back(std::move(t));
    waiting_build_.clear();
  }

  // The documents opened since the last synchronisation that are still open.
  std::vector<Url> take_opened() {
    std::vector<Url> opened = std::move(opened_);
    opened_.clear();
    std::erase_if(opened, [&](const Url& u) { return !docs().get(u); });
    return opened;
  }

  void sync_proj_and_activate(std::vector<Url> opened) {
    request_activations(opened);
    sync_go_proj();
    activate_found(opened);
  }

  // Asks for the activation of the opened documents' packages; an opened document the project
  // does not know has its folder read again.
  void request_activations(const std::vector<Url>& opened) {
    if (opened.empty()) return;
    const go_proj::GoProjSnapshot snap = proj_.snapshot();
    for (const Url& u : opened)
      if (!request_activation(snap, u)) mark_unknown_doc_folder(u);
  }

  // After a synchronisation: activates (synchronising again) the packages of opened documents that
  // it found.
  void activate_found(const std::vector<Url>& opened) {
    if (opened.empty()) return;
    bool more = false;
    {
      const go_proj::GoProjSnapshot snap = proj_.snapshot();
      for (const Url& u : opened) more = activation_requested(snap, u) || more;
    }
    if (more) sync_go_proj();
  }

  // Document events leave a synchronisation, tree drops and the checks of their documents.
  // While a pass runs, nothing settles. While a stub build of an earlier update goes on, the
  // documents whose packages neither are nor import one it still makes are checked (and opened
  // ones activated); the others would read a project without those stubs and wait, with the
  // tree drops, for the idle refresh once the build ended.
  bool unsettled() const override {
    if (pass_running_) return false;
    if (!proj_.pending_stubs) return !to_check_.empty() || !opened_.empty() || drop_trees_;
    return !opened_.empty() || std::any_of(to_check_.begin(), to_check_.end(), [&](const Url& u) {
      return docs().get(u) && !reads_pending(u);
    });
  }

  void settle(const MtHandle& mt, const lsp::Client& client) override {
    log::Span span(server_log(), "settle");
    if (pass_running_) return;
    // Taken first: a settling that fails is not repeated until new events come.
    const bool drop = std::exchange(drop_trees_, false);
    absl::flat_hash_set<Url> check = std::exchange(to_check_, {});
    // While a build goes on, what it finished is written by the passes that need it: a pass
    // for each lot would hold these checks until it ends.
    if (!run_pass(kPassWait, !go_proj::stubs_building(proj_))) {
      drop_trees_ = drop_trees_ || drop;
      to_check_.merge(check);
      return;
    }
    if (drop && !proj_.pending_stubs)
      drop_unused_trees();
    else
      drop_trees_ = drop_trees_ || drop;
    // Only documents still open are checked: one opened and closed in a burst costs no check.
    for (const Url& u : check) {
      if (!docs().get(u)) continue;
      if (proj_.pending_stubs && reads_pending(u))
        to_check_.insert(u);
      else
        schedule_file_check(client, mt, u);
    }
  }

  void hold_check(const Url& url) override {
    Layouts& l = layouts_[url];
    if (l.count++ == 0) l.since = std::chrono::steady_clock::now();
  }

  void release_check(const Url& url) override {
    auto it = layouts_.find(url);
    if (it == layouts_.end() || --it->second.count > 0) return;
    layouts_.erase(it);
    // A check asked for meanwhile runs when the state settles, if the document is still open.
    if (held_checks_.erase(url) && docs().get(url)) to_check_.insert(url);
  }

  std::uint64_t proj_data_version() const override { return proj_vd_.version(); }
  std::uint64_t settings_gen() const override { return settings_version_; }
  // What an open file's check reads besides its text (CheckInputs): the declarations and the
  // checker set. A check that finishes after edits inside the function bodies of another file is
  // still current and published; a change of either count drops it, and check_open_files then
  // checks the file again. Both counts only grow, so their sum moves whenever either does.
  std::uint64_t check_gen() const override { return decls_gen() + checks_gen_; }

  void refresh_editors(MtHandle mt, lsp::Client client) override {
    log::Span span(server_log(), "refresh_editors");
    join_pass();
    check_open_files(mt, client);
    lang_server::refresh_editor_views(client);
  }

  void gc_proj_versions() override {
    if (pass_running_) return;
    // Trees parsed for requests about packages that no open document belongs to are kept a
    // while, then dropped.
    const auto now = std::chrono::steady_clock::now();
    if (now - last_tree_drop_ >= kTreeDropEvery) drop_unused_trees();
    if (release_old_versions()) {
      // What the dropped trees held goes back to the system rather than to idle heaps. Trimming
      // a large heap takes a while: a background job does it, so that requests queued behind
      // this refresh do not wait for it.
      if (trim_after_gc_) {
        trim_after_gc_ = false;
        (void)pool_.submit_background([] { memory::release_free_memory(); });
      }
    }
    pb_.collect();
  }

  // ---- The editor's texts reach the mirror ----

  void add_doc(const Url& url, SharedText text) override {
    trace_text(url, *text);
    {
      std::lock_guard lk(open_docs_.mu);
      if (std::find(open_docs_.urls.begin(), open_docs_.urls.end(), url) == open_docs_.urls.end())
        open_docs_.urls.push_back(url);
    }
    if (pass_running_) return hold([this, url, text] { docs_mirror_.add_doc(url, text); });
    docs_mirror_.add_doc(url, std::move(text));
  }
  void change_doc(const Url& url, SharedText text) override {
    trace_text(url, *text);
    if (pass_running_) return hold([this, url, text] { docs_mirror_.change_doc(url, text); });
    docs_mirror_.change_doc(url, std::move(text));
  }
  void rm_doc(const Url& url) override {
    {
      std::lock_guard lk(open_docs_.mu);
      std::erase(open_docs_.urls, url);
    }
    if (pass_running_)
      hold([this, url] { docs_mirror_.rm_doc(url); });
    else
      docs_mirror_.rm_doc(url);
    // A check of the closed document that has not started is dropped: a burst of opens and
    // closes leaves no queue of checks whose results nobody would see.
    drop_queued_check(url);
    checked_.erase(url);
  }
  void flush() override {
    if (pass_running_) return hold([this] { docs_mirror_.flush(); });
    docs_mirror_.flush();
  }

  // ---- Notifications ----

  // An opened document's package is activated at the next synchronisation (sync_proj) if the
  // document is still open then, and the document is checked when the state settles.
  void on_did_open(MtHandle, lsp::Client, lsp::DidOpenTextDocumentParams params) override {
    auto url = lang_server::url_from_editor(params.textDocument.uri, "document");
    if (!url) return;
    opened_.push_back(*url);
    to_check_.insert(std::move(*url));
  }

  // The edited file is checked when the state settles rather than at the next idle refresh, so
  // that its diagnostics follow the typing; edits queued behind each other share one
  // synchronisation and one check.
  void on_did_change(const MtHandle&, const lsp::Client&, const Url& url) override {
    to_check_.insert(url);
    // A check of the older text runs on for nothing: its list would never be shown. A change
    // that left the document as it was (refused, or carrying no edit) keeps the check, since no
    // newer one follows it.
    if (auto it = queued_.find(url); it != queued_.end()) {
      auto c = checked_.find(url);
      if (c == checked_.end() || !(c->second.doc == docs().stamp(url))) it->second->supersede();
    }
  }

  void force_sync(const Url& url) override {
    if (pass_running_) return hold([this, url] { force_sync(url); });
    log::Span span(server_log(), "force_sync");
    if (!mark_changed(url)) return;
    // The closed document's package keeps its trees only while another open document needs them.
    drop_trees_ = true;
  }

  void fs_changed(const Url& url) override {
    if (pass_running_) return hold([this, url] { fs_changed(url); });
    log::Span span(server_log(), "fs_changed");
    mark_changed(url);
  }

  void set_roots(std::vector<Url> added, std::vector<Url> removed) override {
    if (pass_running_) return hold([this, added, removed] { set_roots(added, removed); });
    if (state_log()->should_log(log::Level::info))
      state_log()->info("{}", describe_roots_change(added, removed));
    std::erase_if(roots_, [&](const Url& r) {
      return std::find(removed.begin(), removed.end(), r) != removed.end();
    });
    roots_.insert(roots_.end(), added.begin(), added.end());
    std::optional<Url> first;
    if (!roots_.empty() && is_file_scheme(roots_.front())) first = roots_.front();
    sync_.set_first_root(std::move(first));
    // The proto side watches every folder; its queue keeps only the net change.
    for (const Url& u : removed) pb_.folder_removed(u);
    for (const Url& u : added) pb_.folder_added(u);
  }

  void request_ls_config(lsp::Client client) override {
    auto section = lang_server::request_config_section(client);
    // No section to read (refused, no answer, not a list): the stored settings stay.
    if (!section) return;
    // An editor that answers null holds no section of ours: what it pushed stays.
    if (section->is_null() && settings_pushed_) return;
    store_ls_config(*section);
  }

  void push_ls_config(const lsp::Json& settings) override {
    // {"zorvantic": {...}}, as didChangeConfiguration's `settings` and initializationOptions
    // carry it; anything else holds no settings of ours.
    if (!settings.is_object()) return;
    auto section = settings.find("zorvantic");
    if (section == settings.end() || !section->is_object()) return;
    settings_pushed_ = true;
    store_ls_config(*section);
  }

  // Reads a settings section over the stored settings and keeps the result when it differs.
  void store_ls_config(const lsp::Json& section) {
    go_config::GoLsConfig next = go_config::read_ls_config(section, settings_);
    if (next == settings_) return;
    settings_ = next;
    ++settings_version_;
    registry_dirty_ = true;
  }

  // ---- Requests ----

  bool syntax_only(const lang_server::OpenText& t) const override {
    return t.text && go_query::syntax_only_size(t.text->size()) &&
           t.url.last_segment().ends_with(".go");
  }
  // While a pass runs (a request that reads only syntax), the project as the pass found it.
  lang_server::ProjSnapshotPtr proj_snapshot() override {
    if (pass_running_) return std::make_unique<GoProjSnapshotHolder>(*before_pass_);
    return std::make_unique<GoProjSnapshotHolder>(proj_.snapshot());
  }
  lang_server::ProtoSnapshotPtr proto_snapshot() override {
    join_pass();
    return std::make_unique<lenses::proto::PbProtoSnapshot>(pb_.snapshot());
  }
  lang_server::SettingsPtr settings_clone() override {
    return std::make_unique<GoSettings>(settings_, checks_, settings_version_);
  }
  std::shared_ptr<const lang_server::PoolHandlers> pool_handlers() override { return handlers_; }
  bool submit_job(std::move_only_function<void()> job) override {
    return pool_.submit(std::move(job));
  }

  // A command runs once the project is up to date; the code action's command, which runs over
  // the project as it stands, once nothing writes it.
  void execute_command(MtHandle mt, lsp::Client client, lsp::ExecuteCommandParams params,
                       lsp::Responder responder) override {
    if (!proj_ready_for({.doc = std::nullopt, .sync = params.command != kExecuteCodeCmd}))
      return wait_for_proj([mt, client, params = std::move(params),
                            responder = std::move(responder)](ServerState& st) mutable {
        st.execute_command(std::move(mt), std::move(client), std::move(params),
                           std::move(responder));
      });
    CmdEnv env{[this] { sync_proj(); },
               [this] { return proj_.snapshot(); },
               [this] { return docs().snapshot(); },
               settings_,
               [this](std::move_only_function<void()> job) { return pool_.submit(std::move(job)); },
               docs().live_versions(),
               std::move(mt),
               code_cmds_of(checks_)};
    go_ls::execute_command(env, std::move(client), std::move(params), std::move(responder));
  }

  // ---- Implement interface, on the state thread ----

  go_proj::GoProjSnapshot impl_snapshot() override {
    join_pass();
    return proj_.snapshot();
  }
  lang_server::DocsSnapshot impl_docs() override { return docs().snapshot(); }
  void activate_and_sync(const go_proj::GoPackId& pid) override {
    join_pass();
    proj_.activation_requests.insert(pid);
    sync_proj();
  }
  bool submit_impl_job(std::move_only_function<void()> job) override {
    return pool_.submit(std::move(job));
  }
  std::shared_ptr<const lang_server::LiveDocVersions> impl_live_versions() override {
    return docs().live_versions();
  }

  // Runs after the project caught up with the disk, so the edits address the current files.
  // Folder renames are answered here; a file move is decided here and computed by a
  // request-pool job over a snapshot, whose end answers the request.
  void will_rename_files(lsp::Client client, lsp::RenameFilesParams params,
                         lsp::Responder responder) override {
    using Result = lsp::WillRenameFilesResult;
    if (!proj_ready_for({}))
      return wait_for_proj([client, params = std::move(params),
                            responder = std::move(responder)](ServerState& st) mutable {
        st.will_rename_files(std::move(client), std::move(params), std::move(responder));
      });
    log::Span span(state_log(), "will_rename_files");
    sync_proj();
    go_proj::GoProjSnapshot snap = proj_.snapshot();
    const fs::FsSyncReader reader(fs_.fs());
    handlers::RenameEnv env{snap,
                            reader,
                            proj_.sync,
                            [this](const Url& u) { return docs().version(u); },
                            settings_,
                            go_code_mods::move_files_texts,
                            go_code_mods::pack_folder_texts};
    if (handlers::RenameEdits folder = handlers::package_folder_edits(client, params, env);
        !folder || *folder)
      return lsp::reply<Result>(responder, std::move(folder));
    std::optional<handlers::FileMovePlan> plan = handlers::file_move_plan(params, env);
    if (!plan) return lsp::reply<Result>(responder, lang_server::HandlerResult<Result>());
    auto shared = std::make_shared<lsp::Responder>(std::move(responder));
    const bool queued = pool_.submit([client, shared, snap = std::move(snap),
                                      plan = std::move(*plan), docs = docs().snapshot(),
                                      refs_on_move = settings_.update_refs_on_move]() mutable {
      lang_server::HandlerResult<Result> r;
      // A broken invariant of the move ends this request only, never the server.
      core::ContainScope contained;
      core::run_guarded(
          "will_rename_files",
          [&] {
            r = handlers::file_move_edits(
                client, plan, snap, [&](const Url& u) { return docs.get(u); }, refs_on_move,
                go_code_mods::move_files_texts);
          },
          [&](const core::Failure& f) {
            // The request has no error answer of its own: null, and the user is told.
            state_log()->warn("will_rename_files: {}", f.message);
            client.notify(
                "window/showMessage",
                lsp::Json{{"type", 2}, {"message", "The files were not moved: " + f.message}});
            r = lang_server::HandlerResult<Result>();
          });
      lsp::reply<Result>(*shared, std::move(r));
    });
    if (!queued)
      lsp::reply_json(*shared, std::unexpected(lsp::JsonRpcError{
                                   -32603, "handlers: the request pool is closed", std::nullopt}));
  }

 private:
  // Marks a plain file URL under a watch point for re-reading and hands the change on; false
  // for every other URL (ignored).
  // An opened Go or .proto document the project does not know: a file or a folder that appeared
  // after start-up, of which the editor may send no watched-file event. Its folder is read again
  // from disk at the next sync.
  void mark_unknown_doc_folder(const Url& url) {
    const std::string name = url.last_segment();
    if (!name.ends_with(".go") && !name.ends_with(".proto")) return;
    std::optional<Url> folder = url.parent();
    if (!folder) return;
    state_log()->info("{} is new to the project: its folder is read again", url.as_str());
    mark_changed(*folder);
  }

  bool mark_changed(const Url& url) {
    if (!lang_server::is_plain_file_url(url)) return false;
    if (!fs_.fs().watch_of(url)) return false;
    fs_.fs().sync(url);
    fs_.flush();
    return true;
  }

  // Lets go of the project versions that nothing reads any more, the kept checkers' first (they
  // pin the versions they were made at). Done after every synchronisation that wrote, not only
  // once the editor is idle: while the user types, each version holds the trees of the files it
  // replaced, and those of a very large file are hundreds of megabytes. True when versions went.
  bool release_old_versions() {
    {
      const go_proj::GoProjSnapshot now = proj_.snapshot();
      go_query::drop_stale_checkers(now);
      go_query::move_stale_checkers(now);
    }
    auto b = proj_vd_.gc();
    if (b) proj_.gc(*b);
    return b.has_value();
  }

  void sync_go_proj() { go_proj::sync_proj(sync_); }

  // What a synchronisation takes from the state, on the state thread before it starts. A
  // settings change is work of the pass: the registry is rebuilt inside it (on the state thread,
  // go_proj::sync_proj_mods), between the sync-status pair the editor is sent.
  void prepare_pass() {
    sync_.download_deps = settings_.download_deps;
    if (registry_dirty_) sync_.registry_dirty = true;
  }

  // What follows a synchronisation on the state thread.
  void after_sync(std::uint64_t version_before) {
    decls_gen_ = proj_.decls_gen;
    if (proj_vd_.version() != version_before) release_old_versions();
  }

  // Starts a pass when there is anything to synchronise and waits for it `limit` at most; true
  // when no pass runs any more. Without `pending_news`, the stubs a pending build finished
  // meanwhile start no pass by themselves.
  bool run_pass(std::chrono::steady_clock::duration limit, bool pending_news = true) {
    if (pass_running_ && !finish_pass(std::min(limit, pass_wait_left()))) return false;
    prepare_pass();
    std::vector<Url> opened = take_opened();
    request_activations(opened);
    if (!go_proj::sync_has_work(sync_, pending_news)) return true;
    start_pass(std::move(opened));
    return finish_pass(limit);
  }

  // The part of a pass that changes what the mirror watches, and so how the editor's URLs read
  // (go_proj::sync_proj_mods: the module list, the links followed below the modules), runs here;
  // the update goes on on the pass thread.
  void start_pass(std::vector<Url> opened) {
    go_proj::sync_proj_mods(sync_);
    before_pass_ = proj_.snapshot();
    decls_gen_ = proj_.decls_gen;
    version_before_pass_ = proj_vd_.version();
    pass_running_ = true;
    pass_started_ = std::chrono::steady_clock::now();
    pass_failed_ = false;
    const std::uint64_t seq = ++pass_seq_;
    passes_.start([this, seq, opened = std::move(opened)]() mutable {
      pass_steps_.begin("the project synchronisation");
      core::run_guarded(
          "the project synchronisation",
          [&] {
            go_proj::sync_proj_update(sync_);
            activate_found(opened);
          },
          [this](const core::Failure& f) {
            pass_failed_ = true;
            server_log()->error("the project synchronisation failed: {}", f.message);
          });
      pass_steps_.end();
      mt_.send_task(
          [seq](lang_server::ServerState& st) { static_cast<GoLsState&>(st).pass_ended(seq); });
    });
  }

  // Waits for the running pass `limit` at most and ends it; true when it ended.
  bool finish_pass(std::chrono::steady_clock::duration limit) {
    if (!passes_.wait_for(limit)) return false;
    end_pass();
    return true;
  }

  // Waits for the running pass, however long it takes: for the work on the state thread that
  // reads the project and cannot wait elsewhere.
  void join_pass() {
    if (!pass_running_) return;
    lang_server::name_state_work("waiting for the project synchronisation");
    passes_.wait();
    end_pass();
  }

  // On the state thread once the pass thread is done: the held events go to the mirror, the
  // requests that waited go on (after a failed pass they are dropped, each answering an error,
  // as a request whose synchronisation failed on the state thread did), and a stub build left
  // running is noted for the requests that will wait for it.
  void end_pass() {
    pass_running_ = false;
    before_pass_.reset();
    after_sync(version_before_pass_);
    std::vector<std::move_only_function<void()>> held = std::exchange(held_, {});
    for (auto& h : held) h();
    if (pass_failed_) {
      waiting_pass_.clear();
    } else {
      for (MtTask& t : waiting_pass_) resumed_.push_back(std::move(t));
      waiting_pass_.clear();
    }
    if (!build_noted_ && go_proj::stubs_building(proj_)) {
      build_steps_.begin("the stub build of " + proj_.pending_stubs->what());
      build_noted_ = true;
    }
  }

  // How much longer the state thread waits for the running pass: what is left of kPassWait since
  // it started, none once a request waits for it already (it waited then).
  std::chrono::steady_clock::duration pass_wait_left() const {
    if (!waiting_pass_.empty()) return std::chrono::steady_clock::duration::zero();
    return std::max(std::chrono::steady_clock::duration::zero(),
                    kPassWait - (std::chrono::steady_clock::now() - pass_started_));
  }

  // Keeps a change of the mirror's inputs until the running pass ends.
  void hold(std::move_only_function<void()> f) { held_.push_back(std::move(f)); }

  enum class Wait : std::uint8_t { Pass, Build, Turn };
  bool refuse(Wait w) {
    wait_ = w;
    return false;
  }

  std::uint64_t decls_gen() const { return pass_running_ ? decls_gen_ : proj_.decls_gen; }

  // Whether the package of the document `url`, or a package it imports (through any chain),
  // is one whose stub the pending build still makes.
  bool reads_pending(const Url& url) const {
    const go_proj::PackIdSet& building = proj_.pending_stubs->packs;
    const go_proj::GoProjSnapshot snap = proj_.snapshot();
    auto ref = go_query::get_go_file(snap, url);
    if (!ref) return false;
    std::vector<go_proj::GoPackId> todo{ref->pack.pid()};
    go_proj::PackIdSet seen{ref->pack.pid()};
    while (!todo.empty()) {
      const go_proj::GoPackId id = std::move(todo.back());
      todo.pop_back();
      if (building.contains(id)) return true;
      auto pd = snap.packs.get(id);
      if (!pd || !pd->pack) continue;
      for (const go_proj::GoPackId& d : pd->pack->import_ids())
        if (seen.insert(d).second) todo.push_back(d);
    }
    return false;
  }

  // Asks for the activation of the package of `url` when the project knows the file and its
  // package is not active; false when the project does not know the file.
  bool request_activation(const go_proj::GoProjSnapshot& snap, const Url& url) {
    auto ref = go_query::get_go_file(snap, url);
    if (!ref) return false;
    auto data = snap.packs.get(ref->pack.pid());
    if (!data || !data->active) {
      state_log()->info("File's package isn't active. Requesting its activation.");
      proj_.activation_requests.insert(ref->pack.pid());
    }
    return true;
  }
  // The same, true only when an activation was asked for.
  bool activation_requested(const go_proj::GoProjSnapshot& snap, const Url& url) {
    const std::size_t before = proj_.activation_requests.size();
    request_activation(snap, url);
    return proj_.activation_requests.size() > before;
  }

  // Drops the parsed trees of the stored packages that no open document belongs to, and the
  // trees that reference searches kept but have not used for a while.
  void drop_unused_trees() {
    last_tree_drop_ = std::chrono::steady_clock::now();
    go_proj::PackIdSet keep;
    for (const Url& u : docs().open_urls())
      if (auto pid = proj_.pack_set.files.get_current(u)) keep.insert(*pid);
    if (go_proj::drop_parsed_trees(proj_, proj_vd_, keep) > 0) trim_after_gc_ = true;
    if (go_proj::find::search_trees().drop_idle(kTreeDropEvery, kIdentsIdle) > 0)
      trim_after_gc_ = true;
  }

  void rebuild_registry() {
    checks_ = make_checks_(settings_);
    ++checks_gen_;
    registry_dirty_ = false;
  }

  // Checks every open file whose inputs changed since its last check: a file checked at once
  // after its own edit is not checked a second time for the same text, project and settings.
  void check_open_files(const MtHandle& mt, const lsp::Client& client) {
    log::Span span(server_log(), "check_open_files");
    const std::vector<Url> open = docs().open_urls();
    auto closed = [&](const auto& kv) {
      return !std::binary_search(open.begin(), open.end(), kv.first);
    };
    absl::erase_if(checked_, closed);
    absl::erase_if(queued_, [&](auto& kv) {
      if (!closed(kv)) return false;
      std::lock_guard lk(kv.second->mu);
      kv.second->next.reset();
      kv.second->supersede();
      return true;
    });
    for (const Url& u : open) {
      auto it = checked_.find(u);
      if (it != checked_.end() && it->second == check_inputs(u)) continue;
      schedule_file_check(client, mt, u);
    }
  }

  // What a check of an open file reads: the project's declarations, the checker set and the
  // document's text. Edits inside the function bodies of other files leave the declarations as
  // they were (go_proj::GoProj::decls_gen): typing in a very large file does not check every
  // other open file of its package again.
  struct CheckInputs {
    std::uint64_t decls = 0;
    std::uint64_t checks = 0;
    std::optional<lang_server::DocStamp> doc;
    bool operator==(const CheckInputs&) const = default;
  };
  CheckInputs check_inputs(const Url& url) const {
    return CheckInputs{decls_gen(), checks_gen_, docs().stamp(url)};
  }

  void schedule_file_check(const lsp::Client& client, const MtHandle& mt, const Url& url) {
    if (auto l = layouts_.find(url); l != layouts_.end()) {
      // A layout that takes longer than the limit no longer holds the check back.
      if (std::chrono::steady_clock::now() - l->second.since < kLayoutHoldLimit) {
        held_checks_.insert(url);
        return;
      }
    }
    FileChecksPtr checks = checks_;
    go_proj::GoProjSnapshot snap = proj_.snapshot();
    auto ref = go_query::get_go_file(snap, url);
    if (!ref) {
      // A file that left the project (its go.mod removed) keeps no findings of its last check.
      if (checked_.erase(url))
        mt.send_task(
            lang_server::diagnostics_task(client, {}, docs().stamp(url), check_gen(), url));
      // A Go file outside the workspace's modules: the user is told why it gets no checks.
      if (auto msg = outside_mods_.on_unknown_file(url))
        client.notify("window/showMessage", lsp::Json{{"type", 2}, {"message", std::move(*msg)}});
      return;
    }
    auto data = snap.packs.get(ref->pack.pid());
    if (!data) core::fatal("diags: the file's package has no data");
    if (data->role != go_tools::ModRole::Main) return;
    if (go_query::syntax_only(ref->file)) {
      // Said once per document and session.
      if (syntax_only_told_.insert(url).second)
        client.notify("window/showMessage",
                      lsp::Json{{"type", 3},
                                {"message", fmt::format("{} is larger than {} MB: it gets syntax "
                                                        "features only (formatting, selection, "
                                                        "symbols), no checks.",
                                                        url.last_segment(),
                                                        go_query::kSyntaxOnlyBytes >> 20)}});
      return;
    }
    const CheckInputs inputs = check_inputs(url);
    checked_[url] = inputs;
    std::shared_ptr<QueuedCheck>& slot = queued_[url];
    if (!slot) slot = std::make_shared<QueuedCheck>();
    {
      std::lock_guard lk(slot->mu);
      const bool waiting = slot->next.has_value();
      QueuedCheck::Inputs in{client,          mt,         std::move(checks), std::move(snap),
                             std::move(*ref), inputs.doc, check_gen()};
      // A check of this file that runs now is stopped: this one replaces it.
      in.seq = slot->supersede();
      slot->next = std::move(in);
      // A check of this file that has not started yet takes the newer inputs instead.
      if (waiting) return;
    }
    bool queued = pool_.submit_background([slot, url, &pool = pool_] {
      std::optional<QueuedCheck::Inputs> in;
      {
        std::lock_guard lk(slot->mu);
        in.swap(slot->next);
      }
      if (!in) return;
      const std::uint64_t seq = in->seq;
      // Where the check may stop, it also lets the editor's requests go first, a while at most:
      // on a busy machine they would otherwise share the processors with it.
      auto pause_left = kCheckPauseLimit;
      auto pause = [&pool, &pause_left] {
        if (pause_left <= decltype(pause_left)::zero()) return;
        const auto t0 = std::chrono::steady_clock::now();
        pool.yield_to_requests(pause_left);
        pause_left -= std::chrono::steady_clock::now() - t0;
      };
      run_file_check_job(
          in->client, in->mt, *in->checks, std::move(in->snap), in->ref.pack, in->ref.file, url,
          in->doc, in->gen, kSlowCheckMs, [&q = *slot, seq] { return q.superseded(seq); }, pause);
    });
    if (!queued) core::fatal("handlers: the request pool is closed");
  }

  void drop_queued_check(const Url& url) {
    auto it = queued_.find(url);
    if (it == queued_.end()) return;
    {
      std::lock_guard lk(it->second->mu);
      it->second->next.reset();
      it->second->supersede();
    }
    queued_.erase(it);
  }

  // The check of one open file while it waits in the pool. A newer schedule replaces its inputs,
  // so that the queue holds at most one check per file however fast the edits come, and the
  // check that runs reads the newest text and project. A running check is stopped as soon as its
  // list could not be published any more: the document changed, was closed, or a newer check
  // was scheduled (which then runs to its end unless something newer comes again).
  struct QueuedCheck {
    struct Inputs {
      lsp::Client client;
      MtHandle mt;
      FileChecksPtr checks;
      go_proj::GoProjSnapshot snap;
      go_query::GoFileAt ref;
      std::optional<lang_server::DocStamp> doc;
      std::uint64_t gen = 0;  // check_gen when scheduled
      std::uint64_t seq = 0;  // `latest` when scheduled
    };
    // Marks every check scheduled so far as replaced; the number of the next one.
    std::uint64_t supersede() { return latest.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Whether the check scheduled as `seq` was replaced (stays so: `latest` only grows).
    bool superseded(std::uint64_t seq) const {
      return latest.load(std::memory_order_relaxed) != seq;
    }
    std::mutex mu;
    std::optional<Inputs> next;  // set from scheduling until the job starts
    std::atomic<std::uint64_t> latest{0};
  };

  static void trace_text(const Url& url, const std::string& text) {
    if (state_log()->should_log(log::Level::trace))
      state_log()->trace("doc text {} {}", url, lsp::Json(text).dump());
  }

  fs::FsSyncMulti fs_;
  std::size_t go_slot_;
  std::size_t pb_slot_;
  lang_server::FsDocMirror docs_mirror_{fs_};
  lang_server::RequestPool pool_;
  std::vector<Url> roots_;
  // The open documents, for the synchronisation thread: a long stub build makes what they read
  // first (go_proj::GoProj::open_docs).
  struct OpenDocs {
    std::mutex mu;
    std::vector<Url> urls;
  } open_docs_;
  vdata::VData proj_vd_;
  go_proj::GoProj proj_;
  go_proj::ProjSync sync_;
  pb_proj::PbProj pb_;
  go_config::GoLsConfig settings_;
  ChecksFactory make_checks_;
  FileChecksPtr checks_;
  std::uint64_t checks_gen_ = 0;
  // The inputs of the last check scheduled for each open file.
  static constexpr std::chrono::seconds kTreeDropEvery{30};
  // The identifiers that reference searches lexed stay far longer than their trees (a fraction of
  // their size): a search after a pause of a few minutes lexes nothing again.
  static constexpr std::chrono::minutes kIdentsIdle{10};
  // Documents the editor waits on a layout of (with how many requests), and those of them whose
  // check was asked for meanwhile.
  struct Layouts {
    int count = 0;
    std::chrono::steady_clock::time_point since;
  };
  static constexpr std::chrono::seconds kLayoutHoldLimit{10};
  // How long in all an open-file check may pause for the requests that run meanwhile: a request
  // that waits for something else (a dialogue with the editor) delays the diagnostics no longer.
  static constexpr std::chrono::steady_clock::duration kCheckPauseLimit =
      std::chrono::milliseconds(150);
  // How long an update started by settling or an idle refresh waits for its stub build before
  // it publishes without it.
  static constexpr std::chrono::milliseconds kStubWait{200};
  // How long the state thread waits for a synchronisation before it goes on without it.
  static constexpr std::chrono::milliseconds kPassWait{50};
  absl::flat_hash_map<Url, Layouts> layouts_;
  absl::flat_hash_set<Url> held_checks_;
  std::chrono::steady_clock::time_point last_tree_drop_ = std::chrono::steady_clock::now();
  bool trim_after_gc_ = false;
  absl::flat_hash_map<Url, CheckInputs> checked_;
  absl::flat_hash_map<Url, std::shared_ptr<QueuedCheck>> queued_;
  // Work that document events left for the next synchronisation or settling: the documents
  // opened since the last synchronisation, those to check, whether a closing asks for a drop of
  // unused trees.
  std::vector<Url> opened_;
  absl::flat_hash_set<Url> to_check_;
  bool drop_trees_ = false;
  // The documents told that they get syntax features only.
  absl::flat_hash_set<Url> syntax_only_told_;
  // What the open files outside the workspace's modules were told; written by the module
  // synchronisation (on the pass thread while a pass runs), read when no pass runs.
  OutsideModsNotice outside_mods_;
  std::uint64_t settings_version_ = 0;
  // Whether the editor pushed settings (didChangeConfiguration, initializationOptions).
  bool settings_pushed_ = false;
  bool registry_dirty_ = true;
  std::shared_ptr<const lang_server::PoolHandlers> handlers_;
  // The synchronisation on its own thread (see sync_proj): whether one runs, its number, whether
  // it failed (written by the pass thread, read once it ended), the project as it found it, the
  // version it started from and the declaration count then, the events held meanwhile, the
  // requests that wait for the pass or for the stub build left running, and what each did.
  MtHandle mt_;
  bool pass_running_ = false;
  std::chrono::steady_clock::time_point pass_started_;
  std::uint64_t pass_seq_ = 0;
  bool pass_failed_ = false;
  std::optional<go_proj::GoProjSnapshot> before_pass_;
  std::uint64_t version_before_pass_ = 0;
  std::uint64_t decls_gen_ = 0;
  std::vector<std::move_only_function<void()>> held_;
  std::vector<MtTask> waiting_pass_;
  std::vector<MtTask> waiting_build_;
  Wait wait_ = Wait::Pass;
  lang_server::ActivityLog pass_steps_;
  lang_server::ActivityLog build_steps_;
  bool build_noted_ = false;
  // Last: destroyed first, waiting for a pass that still runs.
  lang_server::JobThread passes_;
};

}  // namespace

const go_proj::GoProjSnapshot& proj_of(const lang_server::ProjSnapshotPtr& p) {
  return static_cast<const GoProjSnapshotHolder&>(*p).snapshot();
}

const go_config::GoLsConfig& config_of(const lang_server::SettingsPtr& s) {
  return static_cast<const GoSettings&>(*s).config();
}

std::shared_ptr<const go_code_cmd::CodeCmdRegistry> code_cmds_of(const FileChecksPtr& checks) {
  static const auto none = std::make_shared<const go_code_cmd::CodeCmdRegistry>();
  return checks ? checks->code_cmds() : none;
}

std::shared_ptr<const go_code_cmd::CodeCmdRegistry> code_cmds_of(
    const lang_server::SettingsPtr& s) {
  return code_cmds_of(static_cast<const GoSettings&>(*s).checks());
}

std::string describe_roots_change(const std::vector<url::Url>& added,
                                  const std::vector<url::Url>& removed) {
  auto list = [](const std::vector<url::Url>& us) {
    std::string s = "[";
    for (std::size_t i = 0; i < us.size(); ++i) {
      if (i) s += ", ";
      s += '"';
      s += us[i].as_str();
      s += '"';
    }
    return s + "]";
  };
  return "Roots changed: added = " + list(added) + ", removed = " + list(removed);
}

std::unique_ptr<lang_server::ServerState> make_go_ls_state(GoLsStateOptions opts) {
  return std::make_unique<GoLsState>(std::move(opts));
}

}  // namespace qelvish::go_ls
