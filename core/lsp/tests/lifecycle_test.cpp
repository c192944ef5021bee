// The protocol life cycle and the core handlers, with a stand-in state thread.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/lsp/lsp.hpp"
#include "core/lsp/tests/pipe_editor.hpp"

namespace qelvish::lsp {
namespace {

using testing::PipeEditor;
using namespace std::chrono_literals;

// A state thread that records what reaches it.
struct FakeState {
  // Not owned: it points at the loop's own events_, and tasks write through it while the loop
  // holds mu_.
  std::vector<std::string>* events;
};

// Stands in for the state thread: one thread takes messages from the channel, holds tasks back
// until Start and logs what happens. It ends on Stop or when the channel closes, and tests watch
// it only through wait_for.
class FakeLoop {
 public:
  // Holds only the stopped flag, not a sender, so the channel closes with the service.
  explicit FakeLoop(Receiver<MtMsg<FakeState>> rx, Flag stopped) {
    // The receiver moves into the thread's lambda, which is mutable because recv changes it. The
    // thread is started in the constructor body, when the mutex, the condition variable and the
    // event list already exist.
    thread_ = std::thread([this, rx = std::move(rx), stopped = std::move(stopped)]() mutable {
      FakeState st{&events_};
      std::vector<MtTask<FakeState>> pending;  // tasks wait for Start, as on the real state thread
      bool started = false;
      // An empty result from recv means that the channel has closed, which ends the thread without
      // a "stop" event.
      while (auto m = rx.recv()) {
        // The lock is taken after recv, so a waiting test is not shut out while the channel is
        // idle. It covers the running of tasks because they append to events_.
        std::unique_lock lk(mu_);
        if (std::holds_alternative<MtStart>(*m)) {
          started = true;
          // Held tasks run in arrival order before "start" is logged, so in the event list "start"
          // comes after the tasks that were sent ahead of it. Tests rely on this, for example
          // "init ...", "open", "refs ...", "start".
          for (auto& t : pending) t(st);
          pending.clear();
          events_.push_back("start");
        } else if (!started && std::holds_alternative<MtTask<FakeState>>(*m)) {
          pending.push_back(std::move(std::get<MtTask<FakeState>>(*m)));
        } else if (std::holds_alternative<MtStop>(*m)) {
          // Tasks still pending are dropped, so a loop that never saw Start logs nothing but
          // "stop". The flag is set under the lock, before a waiter can see the event, so a test
          // that has seen "stop" can read the flag at once.
          events_.push_back("stop");
          stopped->store(true);
          cv_.notify_all();
          return;
        } else {
          std::get<MtTask<FakeState>> (*m)(st);
        }
        cv_.notify_all();
      }
    });
  }
  // The join blocks until the loop has left, so Stop must have arrived or the sending side must be
  // gone before this runs.
  ~FakeLoop() { thread_.join(); }

  // Waits until `n` events were recorded; returns them.
  std::vector<std::string> wait_for(size_t n, std::chrono::milliseconds d = 3000ms) {
    std::unique_lock lk(mu_);
    // The predicate form also handles events that came before the wait. On timeout the result is
    // simply what is there, which lets tests show that nothing arrived: wait_for(1, 100ms) must
    // then be empty.
    cv_.wait_for(lk, d, [&] { return events_.size() >= n; });
    return events_;
  }

 private:
  // Guards events_, which the loop thread writes and the test thread reads.
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
  std::thread thread_;
};

// The factory ignores the client and the params and makes a task that logs the name. An event
// therefore proves two things: the params decoded as P, and the task reached the state thread.
template <typename P>
NotificationTaskFactory<FakeState, P> record(std::string name) {
  return [name](Client, P) -> MtTask<FakeState> {
    return [name](FakeState& st) { st.events->push_back(name); };
  };
}

// A complete service wired to a FakeLoop and driven through a PipeEditor. Messages enter through
// `ed`, handlers turn them into tasks on the channel, and `loop` records them.
struct Server {
  std::unique_ptr<FakeLoop> loop;
  std::unique_ptr<PipeEditor> ed;
  // Shared with the exit callback, which lives inside the service. The value -1 means that exit
  // has not been taken, since the tests expect only 0 and 1 from a real exit.
  std::shared_ptr<std::atomic<int>> exit_code = std::make_shared<std::atomic<int>>(-1);
  Flag mt_stopped;

  explicit Server(bool full = false) {
    auto [mt, rx] = make_mt_channel<FakeState>();
    // A copy of the flag is kept so that tests can look at it after the channel's sender has gone
    // into the handlers.
    mt_stopped = mt.stopped_flag();
    Service svc;
    svc.on_request("initialize",
                   initialize_handler<FakeState>(
                       mt, full, svc.initialized(),
                       [](Client c, std::optional<std::vector<WorkspaceFolder>> folders,
                          bool full_lsp) -> MtTask<FakeState> {
                         // The event carries the folder count and the full flag, so the tests can
                         // see that both got from the initialize call to the task. A missing
                         // folder list counts as 0.
                         std::string e =
                             "init folders=" + std::to_string(folders ? folders->size() : 0) +
                             " full=" + (full_lsp ? "1" : "0");
                         return [e](FakeState& st) { st.events->push_back(e); };
                       }));
    svc.on_notification("initialized", initialized_handler<FakeState>(mt, svc.initialized()));
    CoreTasks<FakeState> tasks{record<DidChangeWorkspaceFoldersParams>("folders"),
                               record<DidOpenTextDocumentParams>("open"),
                               record<DidCloseTextDocumentParams>("close"),
                               record<DidChangeTextDocumentParams>("change"),
                               record<Json>("config"),
                               record<DidChangeWatchedFilesParams>("watched")};
    // A lambda cannot capture a member by itself, so a local copy of the shared pointer is
    // captured and keeps the counter alive as long as the callback.
    auto code = exit_code;
    register_core_handlers<FakeState>(svc, mt, std::move(tasks),
                                      CoreOptions{[code](int c) { code->store(c); }});
    svc.on_request("textDocument/references",
                   forward_request<FakeState, ReferenceParams>(
                       "textDocument/references", mt, svc.initialized(),
                       [](Client, Responder r, ReferenceParams p) -> MtTask<FakeState> {
                         // The responder is moved into shared storage because this lambda is not
                         // mutable: a responder captured directly would be const inside the call.
                         // The reply goes out from the state thread, so it waits for Start like
                         // the task itself.
                         return [r = std::make_shared<Responder>(std::move(r)), p](FakeState& st) {
                           st.events->push_back("refs " + p.textDocument.uri);
                           reply_json(*r, Json::array());
                         };
                       }));
    // The receiver goes to the loop first and the service to the editor last, when its handlers
    // are all registered. The destructor takes them down in the opposite order.
    loop = std::make_unique<FakeLoop>(std::move(rx), mt.stopped_flag());
    ed = std::make_unique<PipeEditor>(std::move(svc));
  }
  ~Server() {
    ed.reset();  // the service and its handles go first, so the loop sees its channel close
    loop.reset();
  }

  // Sends a request and takes the next message as its answer without comparing ids, so nothing
  // else may be on its way to the editor. With no message it records a failure and returns null,
  // and the caller's own checks go on.
  Json call(uint64_t id, const std::string& method, std::optional<Json> params = std::nullopt) {
    ed->request(id, method, std::move(params));
    auto r = ed->recv();
    EXPECT_TRUE(r) << method;
    return r ? *r : Json();
  }
};

Json init_params(bool dynamic_watch) {
  Json caps = Json::object();
  // Indexing a Json object creates the missing levels on the way, so this one line builds the
  // nested capability. Without it the server is told nothing about dynamic registration.
  if (dynamic_watch) caps["workspace"]["didChangeWatchedFiles"]["dynamicRegistration"] = true;
  return Json{{"processId", nullptr},
              {"rootUri", nullptr},
              {"capabilities", caps},
              {"workspaceFolders", {{{"uri", "file:///w"}, {"name", "w"}}}}};
}

// Complete params for a references request. Calls that use them get past decoding and meet the
// life cycle checks behind it.
const Json kRefs = Json::parse(
    R"({"textDocument":{"uri":"file:///a.go"},"position":{"line":0,"character":0},"context":{"includeDeclaration":false}})");

TEST(Lifecycle, RefusalsBeforeInitialize) {
  Server s;
  EXPECT_EQ(
      s.call(1, "initialize")["error"],
      Json::parse(R"({"code":-32602,"message":"service: invalid param for request initialize"})"));
  EXPECT_EQ(s.call(2, "shutdown")["error"],
            Json::parse(R"({"code":-32002,"message":"lsp: not initialized"})"));
  // Well-formed params are refused for the state of the session, while the two broken calls after
  // this one are refused for their params. Decoding therefore comes before the check for
  // initialize.
  EXPECT_EQ(s.call(3, "textDocument/references", kRefs)["error"]["code"], -32002);
  EXPECT_EQ(
      s.call(4, "textDocument/references", Json::object())["error"],
      Json::parse(
          R"({"code":-32602,"message":"service: invalid param for request textDocument/references"})"));
  EXPECT_EQ(s.call(5, "textDocument/references")["error"]["code"], -32602);
  s.ed->notify("initialized", Json::object());  // before initialize: no registration, no Start
  s.ed->notify(
      "textDocument/didOpen",
      Json::parse(R"({"textDocument":{"uri":"u","languageId":"go","version":1,"text":""}})"));
  EXPECT_EQ(s.call(6, "qelvish/ping")["error"]["code"], -32002);
  // A short wait that is expected to run out: neither Start nor the didOpen task may have reached
  // the loop.
  EXPECT_TRUE(s.loop->wait_for(1, 100ms).empty());
  s.ed->notify("exit");
  // The ping is a barrier. Messages are handled in the order sent, so once it is answered the exit
  // before it has been dealt with and the code can be read. Without a shutdown before it, exit
  // gives 1.
  s.call(7, "qelvish/ping");
  EXPECT_EQ(s.exit_code->load(), 1);
}

TEST(Lifecycle, InitializeRegistersWatchersThenStarts) {
  Server s(true);
  auto r = s.call(1, "initialize", init_params(true));
  EXPECT_EQ(r["result"]["serverInfo"]["name"], "zorvantic-ls");
  EXPECT_TRUE(r["result"]["capabilities"].contains("definitionProvider"));
  // Queued before Start: runs after it, in order, the initialisation task first.
  s.ed->notify(
      "textDocument/didOpen",
      Json::parse(R"({"textDocument":{"uri":"u","languageId":"go","version":1,"text":""}})"));
  // Sent without waiting for a reply: the task is held until Start, and the next message to arrive
  // is the server's own registration request.
  s.ed->request(2, "textDocument/references", kRefs);
  s.ed->notify("initialized", Json::object());
  auto reg = s.ed->recv();
  ASSERT_TRUE(reg);
  EXPECT_EQ((*reg)["method"], "client/registerCapability") << reg->dump();
  EXPECT_EQ((*reg)["params"]["registrations"][0]["id"], "file-watching-reg");
  EXPECT_EQ((*reg)["params"]["registrations"][0]["method"], "workspace/didChangeWatchedFiles");
  EXPECT_EQ((*reg)["params"]["registrations"][0]["registerOptions"],
            Json::parse(R"({"watchers":[{"globPattern":"**/*.go"},{"globPattern":"**/*.proto"},
              {"globPattern":"**/go.mod"},{"globPattern":"**/go.sum"},{"globPattern":"**/go.work"},
              {"globPattern":"**/modules.txt"},{"globPattern":"**/","kind":5}]})"));
  EXPECT_TRUE(s.loop->wait_for(1, 100ms).empty());  // nothing runs before the editor answered
  // The answer must carry the id the server chose, or it could not be matched with the request
  // that Start is waiting for.
  s.ed->send(Json{{"jsonrpc", "2.0"}, {"id", (*reg)["id"]}, {"result", nullptr}});
  auto ev = s.loop->wait_for(4);
  EXPECT_EQ(ev, (std::vector<std::string>{"init folders=1 full=1", "open", "refs file:///a.go",
                                          "start"}));
  // The references answer arrives only now, since its task ran when Start released the held ones.
  auto refs = s.ed->recv();
  ASSERT_TRUE(refs);
  EXPECT_EQ(*refs, Json::parse(R"({"jsonrpc":"2.0","id":2,"result":[]})"));
  s.ed->notify("initialized", Json::object());  // a repeat sends no second Start
  EXPECT_EQ(s.call(3, "initialize", init_params(true))["error"]["message"],
            "lsp: already initialized");
  // Waits for a fifth event that must not come, so the call uses up its 200 ms and the count stays
  // at 4.
  EXPECT_EQ(s.loop->wait_for(5, 200ms).size(), 4u);
}

TEST(Lifecycle, StartsEvenWhenRegistrationIsRefusedOrUnsupported) {
  {
    Server s;
    s.call(1, "initialize", init_params(true));
    s.ed->notify("initialized", Json::object());
    auto reg = s.ed->recv();
    ASSERT_TRUE(reg);
    // An editor that refuses the registration must not keep the server from starting, so an error
    // answer releases Start just as a result does.
    s.ed->send(Json{{"jsonrpc", "2.0"},
                    {"id", (*reg)["id"]},
                    {"error", {{"code", -32601}, {"message", "no"}}}});
    EXPECT_EQ(s.loop->wait_for(2).back(), "start");
  }
  {
    Server s;
    s.call(1, "initialize", init_params(false));
    s.ed->notify("initialized", Json::array());
    // Without the capability there is no request to wait for, and Start follows directly. An empty
    // array counts as params for initialized.
    EXPECT_EQ(s.loop->wait_for(2), (std::vector<std::string>{"init folders=1 full=0", "start"}));
    EXPECT_FALSE(s.ed->recv(100ms));  // no registration request was sent
  }
}

TEST(Lifecycle, NotificationsForwardAfterInitializeAndBadParamsAreDropped) {
  Server s;
  s.call(1, "initialize", init_params(false));
  s.ed->notify("initialized", Json::object());
  // Waiting for both events first means that the messages below reach a loop that is already
  // running and not its pending list.
  s.loop->wait_for(2);
  s.ed->notify("textDocument/didOpen");                    // no params: dropped
  s.ed->notify("textDocument/didChange", Json{{"x", 1}});  // wrong shape: dropped
  s.ed->notify(
      "textDocument/didChange",
      Json::parse(R"({"textDocument":{"uri":"u","version":2},"contentChanges":[{"text":"a"}]})"));
  // The config handler takes raw Json, so absent params and a bare number are both forwarded. That
  // accounts for the two "config" events below.
  s.ed->notify("qelvish/ls-config-updated");
  s.ed->notify("qelvish/ls-config-updated", Json(3));
  // The change type 4 lies outside the protocol's 1 to 3, yet the notification is still passed on.
  s.ed->notify("workspace/didChangeWatchedFiles",
               Json::parse(R"({"changes":[{"uri":"file:///x","type":4}]})"));
  s.ed->notify("workspace/didChangeWorkspaceFolders",
               Json::parse(R"({"event":{"added":[],"removed":[]}})"));
  s.ed->notify("textDocument/didClose", Json::parse(R"({"textDocument":{"uri":"u"}})"));
  // The trace and save notifications have no entry in the expected list, whether or not the trace
  // value is a known one.
  s.ed->notify("$/setTrace", Json{{"value", "verbose"}});
  s.ed->notify("$/setTrace", Json{{"value", "loud"}});
  s.ed->notify("textDocument/didSave", Json::parse(R"({"textDocument":{"uri":"u"}})"));
  auto ev = s.loop->wait_for(8);
  EXPECT_EQ(ev, (std::vector<std::string>{"init folders=1 full=0", "start", "change", "config",
                                          "config", "watched", "folders", "close"}));
}

TEST(Lifecycle, ShutdownThenExit) {
  Server s;
  s.call(1, "initialize", init_params(false));
  s.ed->notify("initialized", Json::object());
  s.loop->wait_for(2);
  // A string does not count as empty params: the call is refused and no Stop is sent, so the plain
  // shutdown after it still works.
  EXPECT_EQ(s.call(2, "shutdown", Json("now"))["error"]["code"], -32602);
  EXPECT_EQ(s.call(3, "shutdown")["result"], nullptr);
  EXPECT_EQ(s.loop->wait_for(3).back(), "stop");
  EXPECT_TRUE(s.mt_stopped->load());
  EXPECT_EQ(s.call(4, "shutdown", nullptr)["result"], nullptr);  // Stop can no longer be delivered
  // After Stop a request is answered with an internal error, so the editor is not left waiting for
  // a reply.
  EXPECT_EQ(s.call(5, "textDocument/references", kRefs)["error"],
            Json::parse(R"({"code":-32603,"message":"handlers: mt is shut down"})"));
  s.ed->notify(
      "textDocument/didOpen",
      Json::parse(R"({"textDocument":{"uri":"u","languageId":"go","version":1,"text":""}})"));
  s.ed->notify("exit", Json(5));  // params that do not decode: no exit
  s.call(6, "qelvish/ping");
  // The ping has been answered and the code is still -1, so the exit with a number as params was
  // not taken.
  EXPECT_EQ(s.exit_code->load(), -1);
  s.ed->notify("exit");
  s.call(7, "qelvish/ping");
  // The same exit gives 0 here and 1 in the first test; the shutdown before it makes the
  // difference.
  EXPECT_EQ(s.exit_code->load(), 0);
}

// The params of `shutdown` and `exit` are void, and of `initialized` an empty object: editors
// send them absent, null, {} or []. Those all count; anything else is refused (-32602 for
// shutdown, a dropped exit) and the session goes on, so a plain repeat still ends it.
TEST(Lifecycle, EmptyParamsInEveryForm) {
  // One form of params, with the outcome expected from each side. The two flags differ in one row
  // only: an object with a member is refused by shutdown and exit but taken by initialized.
  struct Row {
    const char* name;
    std::optional<Json> params;
    bool empty;    // taken by shutdown and exit
    bool started;  // taken by initialized
  };
  const Row rows[] = {
      {"absent", std::nullopt, true, true},
      {"null", Json(nullptr), true, true},
      {"an empty object", Json::object(), true, true},
      {"an empty array", Json::array(), true, true},
      {"an object with a member", Json{{"a", 1}}, false, true},
      {"an array with an element", Json::array({1}), false, false},
      {"a string", Json("x"), false, false},
      {"a number", Json(5), false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A new server for each row, because shutdown and exit end the session.
    Server s;
    s.call(1, "initialize", init_params(false));
    s.ed->notify("initialized", r.params);
    // Without Start the state thread holds every task back, the initialisation's too.
    const std::vector<std::string> started = {"init folders=1 full=0", "start"};
    // Rows that must not start are given 200 ms to prove it and expect no events at all; the
    // others return as soon as both events are there.
    EXPECT_EQ(s.loop->wait_for(2, r.started ? 3000ms : 200ms),
              r.started ? started : std::vector<std::string>{});
    Json down = s.call(2, "shutdown", r.params);
    if (r.empty) {
      EXPECT_EQ(down, Json::parse(R"({"jsonrpc":"2.0","id":2,"result":null})"));
    } else {
      EXPECT_EQ(down["error"],
                Json::parse(
                    R"({"code":-32602,"message":"service: invalid param for request shutdown"})"));
      EXPECT_FALSE(s.mt_stopped->load());
      // The refused call left the session as it was, so a shutdown without params succeeds.
      EXPECT_EQ(s.call(3, "shutdown")["result"], nullptr);
    }
    // Without Start the held initialisation task is thrown away at Stop, so "stop" is the only
    // event. With Start it is the third.
    EXPECT_EQ(s.loop->wait_for(r.started ? 3 : 1).back(), "stop");
    s.ed->notify("exit", r.params);
    s.call(4, "qelvish/ping");
    // The refused exit must leave the code at -1 first; only then is the plain exit sent, so both
    // rows end with 0.
    if (!r.empty) {
      EXPECT_EQ(s.exit_code->load(), -1);
      s.ed->notify("exit");
      s.call(5, "qelvish/ping");
    }
    EXPECT_EQ(s.exit_code->load(), 0);
  }
}

}  // namespace
}  // namespace qelvish::lsp
