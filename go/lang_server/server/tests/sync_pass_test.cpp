// The state's synchronisation passes as an editor that declared "qelvish.go/sync-status" sees
// them: every pass with work is bracketed by one pair, a settings change alone is such a pass (the
// checker set is rebuilt between the two notifications, the project keeps its version), and
// nothing pending sends nothing.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/fs/tests/test_util.hpp"
#include "go/lang_server/chooser/tests/editor_stub.hpp"
#include "go/lang_server/server/state/state.hpp"

namespace qelvish::go_ls {
namespace sync_pass_tests {
namespace {

constexpr const char* kSyncStatus = "qelvish.go/sync-status";

// A state over a module of one file, initialised by an editor that declared the sync-status
// notification, with the first pass done.
struct Loaded {
  fs::testing::TempDir dir;
  testing::EditorStub ed;
  // The sync-status notifications the editor had when each rebuild of the checker set began.
  std::vector<std::size_t> rebuilds;
  // The state thread's channel: the ends of passes sent to it are left unread (the passes are
  // waited for by sync_proj).
  decltype(lsp::make_mt_channel<lang_server::ServerState>()) mt =
      lsp::make_mt_channel<lang_server::ServerState>();
  std::unique_ptr<lang_server::ServerState> st;

  Loaded() {
    dir.write("go.mod", "module example.com/m\n\ngo 1.21\n");
    dir.write("a.go", "package m\n");
    GoLsStateOptions opts;
    opts.make_checks = [this](const go_config::GoLsConfig&) -> FileChecksPtr {
      rebuilds.push_back(ed.notifications(kSyncStatus).size());
      return nullptr;
    };
    opts.workers = 2;
    st = make_go_ls_state(std::move(opts));
    st->attach_mt(mt.first);
    ed.client().set_editor_caps(lsp::EditorCaps::from_capabilities(
        lsp::Json{{"experimental", {{"qelvishMethods", {kSyncStatus}}}}}));
    lsp::WorkspaceFolder folder{std::string(dir.url().as_str()), "m"};
    st->apply_initialize(ed.client(), std::vector<lsp::WorkspaceFolder>{folder}, false);
    st->sync_proj();
  }

  // Forgets what the editor was sent so far.
  void clear() {
    ed.flush();
    ed.clear();
    rebuilds.clear();
  }
  // What the state thread's idle refresh does: starts what is pending; the pass it started is
  // waited for here.
  void idle() {
    (void)st->try_sync_proj();
    st->sync_proj();
  }
};

TEST(SyncPass, EveryPassWithWorkIsBracketedOnce) {
  const lsp::Json begin = {{"inProgress", true}}, end = {{"inProgress", false}};
  struct Step {
    const char* name;
    std::function<void(Loaded&)> act;
    std::vector<lsp::Json> status;
    std::vector<std::size_t> rebuilds;  // sync-status notifications sent when each began
    bool new_version;
  } const steps[] = {
      {"nothing pending", [](Loaded&) {}, {}, {}, false},
      {"the same settings pushed again",
       [](Loaded& l) {
         l.st->push_ls_config({{"zorvantic", lsp::Json::object()}});
       },
       {},
       {},
       false},
      {"a settings change",
       [](Loaded& l) {
         l.st->push_ls_config({{"zorvantic", {{"brokenRefsEnabled", true}}}});
       },
       {begin, end},
       {1},
       false},
      {"a file changed on disk",
       [](Loaded& l) {
         l.dir.write("a.go", "package m\n\nfunc F() {}\n");
         l.st->fs_changed(l.dir.url("a.go"));
       },
       {begin, end},
       {},
       true},
  };
  // One after the other on one state.
  Loaded l;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    l.clear();
    const std::uint64_t version = l.st->proj_data_version();
    s.act(l);
    l.idle();
    l.idle();  // nothing left: no second pair
    EXPECT_EQ(l.ed.notifications(kSyncStatus), s.status);
    EXPECT_EQ(l.rebuilds, s.rebuilds);
    EXPECT_EQ(l.st->proj_data_version() != version, s.new_version);
  }
}

}  // namespace
}  // namespace sync_pass_tests
}  // namespace qelvish::go_ls
