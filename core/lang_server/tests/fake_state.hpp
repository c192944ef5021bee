#pragma once
// A recording server state for the request-loop tests, and an in-process server on pipes driven
// by the end-to-end test client.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/core/base/fatal.hpp"
#include "core/lang_server/docs.hpp"
#include "core/lang_server/mt_loop.hpp"
#include "core/lang_server/pool.hpp"
#include "core/lang_server/stand_in.hpp"
#include "tests/support/lsp_client.hpp"

namespace qelvish::lang_server::testing {

// Events in the order the state saw them; shared with the test, which outlives the state.
struct Record {
  mutable std::mutex mu;
  std::vector<std::string> events;
  void add(std::string e) {
    std::lock_guard lk(mu);
    events.push_back(std::move(e));
  }
  std::vector<std::string> all() const {
    std::lock_guard lk(mu);
    return events;
  }
  int count(const std::string& e) const {
    std::lock_guard lk(mu);
    int n = 0;
    for (auto& x : events) n += x == e;
    return n;
  }
};

struct FakeControls {
  Record rec;
  std::atomic<std::uint64_t> proj_version{0};
  std::atomic<std::uint64_t> settings_gen{0};
  // Runs inside sync_proj (on the state thread).
  std::function<void()> on_sync;
  // Project snapshots taken with no sync_proj since the one before.
  std::atomic<int> unsynced_snapshots{0};
  // Whether every open document gets syntax features only.
  std::atomic<bool> syntax_only{false};
  // While set, requests that need the project synchronised wait for it (proj_ready_for); once
  // cleared they go on after the next unit of work on the state thread.
  std::atomic<bool> proj_busy{false};
};

class FakeSnapshot final : public ProjSnapshot {
 public:
  explicit FakeSnapshot(std::uint64_t v) : v_(v) {}
  std::uint64_t data_version() const override { return v_; }

 private:
  std::uint64_t v_;
};

// Fails the way a name says: "fatal" hits a fatal error, "throw" throws a std::exception and
// "throw-other" throws something that is not one.
inline void fail_as(std::string_view name) {
  if (name == "fatal") core::fatal("fake: broken invariant");
  if (name == "throw") throw std::runtime_error("fake: thrown");
  if (name == "throw-other") throw 7;
}

class FakeHandlers final : public EmptyHandlers {
 public:
  // The pool job of a document named as in fail_as fails that way.
  // Records the open document's text it was given: "selection <text>", or "selection none".
  explicit FakeHandlers(Record& rec) : rec_(rec) {}
  HandlerResult<lsp::SelectionRangeResult> provide_selection_range(C, lsp::SelectionRangeParams p,
                                                                   PS, DS, OT text) const override {
    fail_as(p.textDocument.uri);
    rec_.add("selection " + (text ? *text->text : std::string("none")));
    return std::nullopt;
  }
  // Records "format <text>"; a document whose text names a failure fails that way.
  HandlerResult<lsp::FormattingResult> format_doc(lsp::DocumentFormattingParams, PS, DS,
                                                  OT text) const override {
    if (text) fail_as(*text->text);
    rec_.add("format " + (text ? *text->text : std::string("none")));
    return std::nullopt;
  }
  HandlerResult<lsp::InlayHintResult> provide_inlay_hints(C, lsp::InlayHintParams, PS, DS,
                                                          SP) const override {
    return std::vector<lsp::InlayHint>{};
  }
  HandlerResult<lsp::CodeLensResult> provide_code_lens(C, lsp::CodeLensParams, PS,
                                                       ProtoSnapshotPtr proto, DS,
                                                       SP) const override {
    if (!proto)
      return std::unexpected(lsp::LspError("no proto snapshot", lsp::ErrorKind::InternalError));
    return std::nullopt;
  }
  // Fails with ParseError and data.
  HandlerResult<lsp::DefinitionResult> goto_def(C, lsp::GotoDefinitionParams, PS,
                                                DS) const override {
    return std::unexpected(
        lsp::LspError("bad def", lsp::ErrorKind::ParseError, lsp::Json({{"k", 1}})));
  }
  // Fails with a server error of its own number.
  HandlerResult<lsp::ReferencesResult> provide_refs(C, lsp::ReferenceParams, PS,
                                                    DS docs) const override {
    return std::unexpected(lsp::LspError("no refs", lsp::ErrorCode::server(1234)));
  }

 private:
  Record& rec_;
};

class FakeState final : public ServerState {
 public:
  explicit FakeState(FakeControls& c) : c_(c), pool_(2) {}
  ~FakeState() override { c_.rec.add("state released"); }

  void apply_initialize(lsp::Client, std::optional<std::vector<lsp::WorkspaceFolder>> folders,
                        bool full) override {
    c_.rec.add(std::string("apply_initialize full=") + (full ? "1" : "0") +
               " folders=" + std::to_string(folders ? folders->size() : 0));
  }
  void sync_proj() override {
    c_.rec.add("sync_proj");
    synced_ = true;
    if (c_.on_sync) c_.on_sync();
  }
  bool proj_ready_for(const ProjNeed& need) override {
    if (need.sync && c_.proj_busy) {
      c_.rec.add("waits for the project");
      return false;
    }
    return ServerState::proj_ready_for(need);
  }
  void wait_for_proj(MtTask t) override { waiting_.push_back(std::move(t)); }
  std::vector<MtTask> take_resumed() override {
    if (!c_.proj_busy) {
      for (MtTask& t : waiting_) resumed_.push_back(std::move(t));
      waiting_.clear();
    }
    return ServerState::take_resumed();
  }
  std::string proj_wait_text(std::chrono::steady_clock::time_point) const override {
    return "the fake load";
  }
  // A changed document leaves the state unsettled until the loop settles it.
  bool unsettled() const override { return changed_; }
  void settle(const MtHandle&, const lsp::Client&) override {
    c_.rec.add("settle");
    changed_ = false;
  }
  void on_did_change(const MtHandle&, const lsp::Client&, const Url& u) override {
    c_.rec.add("on_did_change " + std::string(u.as_str()));
    changed_ = true;
  }
  std::uint64_t proj_data_version() const override { return c_.proj_version.load(); }
  bool syntax_only(const OpenText&) const override { return c_.syntax_only.load(); }
  std::uint64_t settings_gen() const override { return c_.settings_gen.load(); }
  void refresh_editors(MtHandle, lsp::Client) override { c_.rec.add("refresh_editors"); }
  void gc_proj_versions() override { c_.rec.add("gc"); }

  void add_doc(const Url& u, SharedText t) override {
    c_.rec.add("add_doc " + std::string(u.as_str()) + " " + *t);
  }
  void change_doc(const Url& u, SharedText t) override {
    c_.rec.add("change_doc " + std::string(u.as_str()) + " " + *t);
  }
  void rm_doc(const Url& u) override { c_.rec.add("rm_doc " + std::string(u.as_str())); }
  void flush() override { c_.rec.add("flush"); }

  void on_did_open(MtHandle, lsp::Client, lsp::DidOpenTextDocumentParams p) override {
    auto u = Url::parse(p.textDocument.uri);
    c_.rec.add(std::string("on_did_open ") +
               (u && docs().get(*u) ? "after store" : "before store"));
  }
  void force_sync(const Url& u) override {
    c_.rec.add("force_sync " + std::string(u.as_str()) + (docs().get(u) ? " open" : " closed"));
  }
  void fs_changed(const Url& u) override { c_.rec.add("fs_changed " + std::string(u.as_str())); }
  void hold_check(const Url& u) override { c_.rec.add("hold_check " + std::string(u.as_str())); }
  void release_check(const Url& u) override {
    c_.rec.add("release_check " + std::string(u.as_str()));
  }
  void set_roots(std::vector<Url> added, std::vector<Url> removed) override {
    c_.rec.add("set_roots +" + std::to_string(added.size()) + " -" +
               std::to_string(removed.size()));
  }
  void request_ls_config(lsp::Client) override {
    c_.rec.add("request_ls_config");
    ++c_.settings_gen;
  }

  ProjSnapshotPtr proj_snapshot() override {
    if (!std::exchange(synced_, false)) ++c_.unsynced_snapshots;
    return std::make_unique<FakeSnapshot>(c_.proj_version.load());
  }
  ProtoSnapshotPtr proto_snapshot() override { return std::make_unique<ProtoSnapshot>(); }
  SettingsPtr settings_clone() override { return std::make_unique<SettingsClone>(); }
  std::shared_ptr<const PoolHandlers> pool_handlers() override { return handlers_; }
  bool submit_job(std::move_only_function<void()> job) override {
    return pool_.submit(std::move(job));
  }

  void execute_command(MtHandle, lsp::Client, lsp::ExecuteCommandParams p,
                       lsp::Responder r) override {
    lsp::reply_json(r, lsp::Json(p.command));
  }
  // A file named "fatal", "throw" or "throw-other" makes the task fail (see fail_as).
  void will_rename_files(lsp::Client, lsp::RenameFilesParams p, lsp::Responder r) override {
    c_.rec.add("will_rename_files");
    if (!p.files.empty()) fail_as(p.files[0].oldUri);
    lsp::reply<lsp::WillRenameFilesResult>(r, HandlerResult<lsp::WillRenameFilesResult>());
  }

 private:
  FakeControls& c_;
  std::shared_ptr<const PoolHandlers> handlers_ = std::make_shared<FakeHandlers>(c_.rec);
  bool changed_ = false;
  bool synced_ = false;
  std::vector<MtTask> waiting_;
  RequestPool pool_;
};

// The whole service over pipes in this process, with FakeState.
class InProcServer {
 public:
  explicit InProcServer(FakeControls& c, bool full_lsp = false, test::LspClientOptions opts = {})
      : c_(c) {
    int to[2], from[2];
    if (::pipe2(to, O_CLOEXEC) != 0 || ::pipe2(from, O_CLOEXEC) != 0) std::abort();
    server_out_ = from[1];
    ServerCore core;
    core.make_state = [&c] { return std::make_unique<FakeState>(c); };
    core.install_panic_hook = false;
    core.exit_fn = [this](int status) { exit_status = status; };
    lsp::Service svc = build_mt_handlers(full_lsp, std::move(core));
    int in_fd = to[0];
    server_ = std::thread([svc = std::move(svc), in_fd, out_fd = from[1]]() mutable {
      lsp::run_lsp(std::move(svc).into_dispatch_state(),
                   std::make_unique<lsp::FdInput>(in_fd, true),
                   std::make_unique<lsp::FdOutput>(out_fd, false));
    });
    client = std::make_unique<test::LspClient>(to[1], from[0], std::move(opts));
  }
  ~InProcServer() {
    // The state thread is detached and uses the test's controls: stop it before they go.
    client->call("initialize", test::LspClient::initialize_params());  // refused when done already
    client->call("shutdown");
    for (int i = 0; i < 1000 && c_.rec.count("state released") == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    client->close_input();
    server_.join();
    ::close(server_out_);
    client.reset();
  }

  std::unique_ptr<test::LspClient> client;
  std::atomic<int> exit_status{-1};

 private:
  FakeControls& c_;
  std::thread server_;
  int server_out_ = -1;
};

}  // namespace qelvish::lang_server::testing
