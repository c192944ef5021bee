// The transport over real pipes: dispatch, replies, cancellation, calls to the editor,
// malformed input, and the end of input.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <atomic>
#include <future>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/core/base/fatal.hpp"
#include "core/core/base/fatal_hook.hpp"
#include "core/lsp/lsp.hpp"
#include "core/lsp/tests/pipe_editor.hpp"

namespace qelvish::lsp {
namespace {

using testing::PipeEditor;
using namespace std::chrono_literals;

// Drives a service as an editor would, over real pipes, and checks what comes back on the wire.
// PipeEditor runs the message loop on its own thread while the test writes frames and reads
// answers. Since messages are dispatched in order, many tests send a ping last: its answer shows
// that the earlier messages were handled and that no stray output went ahead of it. The tests from
// Probe on mostly need no loop: they give a Responder or Client one end of a channel and read the
// queued events from the other.
Json err_of(const Json& m) {
  return m.at("error");
}

// A service that answers pings and has been initialized.
Service ping_service() {
  Service svc;
  // Without the flag the ping handler answers -32002, "not initialized", instead of echoing its
  // params.
  svc.initialized()->store(true);
  svc.on_request("qelvish/ping", ping_handler(svc.initialized()));
  return svc;
}

// Captures what the transport's logger writes while it lives, in the given pattern, at every
// level.
class RawLogCapture {
 public:
  explicit RawLogCapture(const char* pattern)
      : lg_(log::get("qelvish_lsp::raw")),
        sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)),
        before_(lg_->level()) {
    sink_->set_pattern(pattern);
    lg_->sinks().push_back(sink_);
    lg_->set_level(log::Level::trace);
  }
  // The sink writes into out_, which dies with this object, so it must leave the shared logger
  // first. Changing the sink list is not synchronized in spdlog, so a capture has to outlive any
  // service thread that logs: declare it before the PipeEditor, whose destructor joins the thread.
  ~RawLogCapture() {
    lg_->set_level(before_);
    std::erase(lg_->sinks(), sink_);
  }
  std::string text() const { return out_.str(); }
  void clear() { out_.str(""); }

 private:
  // The order of the fields matters because they are initialized in it: before_ reads the level
  // through lg_, and sink_ holds a reference to out_.
  log::Logger lg_;
  std::ostringstream out_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
  log::Level before_;
};

TEST(Transport, PingRoundTrips) {
  Service svc;
  Flag init = svc.initialized();
  svc.on_request("qelvish/ping", ping_handler(init));
  PipeEditor ed(std::move(svc));
  // The flag is still false, so the same request that succeeds further down is refused here, with
  // its own id in the answer.
  ed.request(1, "qelvish/ping", Json{{"a", {1, 2}}});
  auto r = ed.recv();
  ASSERT_TRUE(r);
  EXPECT_EQ(
      *r,
      Json::parse(
          R"({"jsonrpc":"2.0","id":1,"error":{"code":-32002,"message":"lsp: not initialized"}})"));
  init->store(true);  // only the dispatch thread reads it, and it is idle now
  ed.request(2, "qelvish/ping", Json{{"a", {1, 2}}});
  EXPECT_EQ(*ed.recv(), Json::parse(R"({"jsonrpc":"2.0","id":2,"result":{"a":[1,2]}})"));
  // A ping without params still gets a result member, with null in it, because an answer needs
  // either a result or an error.
  ed.request(3, "qelvish/ping");
  EXPECT_EQ(*ed.recv(), Json::parse(R"({"jsonrpc":"2.0","id":3,"result":null})"));
}

TEST(Transport, UnknownMethods) {
  PipeEditor ed(ping_service());
  ed.request(1, "no/such");
  auto r = ed.recv();
  ASSERT_TRUE(r);
  EXPECT_EQ(err_of(*r)["code"], -32601);
  EXPECT_EQ((*r)["id"], 1);
  ed.notify("no/such/notification");
  ed.request(2, "qelvish/ping");
  EXPECT_EQ((*ed.recv())["id"], 2);  // the notification produced no output
}

TEST(Transport, MalformedBodiesDoNotDeafenTheServer) {
  PipeEditor ed(ping_service());
  struct Case {
    std::string body;
    std::optional<int> code;  // nullopt: dropped without an answer
    Json id = nullptr;        // the id of the answer
  };
  // Where the id can be read and is a number or a string, the answer carries it, as with 1, 8 and
  // "s". Otherwise the id is null: for text that does not parse, for a batch array, and for ids
  // such as 1.5 or [1].
  const Case cases[] = {
      {"{not json", -32700},
      {"{}", -32600},
      {R"([{"jsonrpc":"2.0","id":1,"method":"qelvish/ping"}])", -32600},
      {R"({"id":1,"method":"qelvish/ping"})", -32600, 1},
      {R"({"jsonrpc":"2.0","id":null,"result":1})", std::nullopt},
      {"", -32700},
      // Broken requests are answered, never taken for answers or notifications.
      {R"({"jsonrpc":"2.0","id":1.5,"method":"qelvish/ping"})", -32600},
      {R"({"jsonrpc":"2.0","id":[1],"method":"qelvish/ping"})", -32600},
      {R"({"jsonrpc":"2.0","id":8,"method":7})", -32600, 8},
      {R"({"jsonrpc":"2.0","id":"s","method":null,"result":1})", -32600, "s"},
  };
  // The pings count from 101, well away from the ids 1 and 8 used in the cases, so an answer
  // cannot be matched to the wrong request.
  uint64_t id = 100;
  for (const auto& c : cases) {
    ed.send_raw(frame_message(c.body));
    if (c.code) {
      auto r = ed.recv();
      ASSERT_TRUE(r) << c.body;
      EXPECT_EQ((*r)["id"], c.id) << c.body;
      EXPECT_EQ(err_of(*r)["code"], *c.code) << c.body;
    }
    // The ping follows every case. For the dropped message it is the only check: if the server had
    // answered that one, the answer would be read here with another id.
    ed.request(++id, "qelvish/ping", Json(c.body));
    auto r = ed.recv();
    ASSERT_TRUE(r) << c.body;
    EXPECT_EQ((*r)["id"], id) << c.body;
  }
  // Broken framing: the message is lost, the next one is read.
  ed.send_raw("Content-Length: nope\r\n\r\n{}");
  ed.request(7, "qelvish/ping");
  EXPECT_EQ((*ed.recv())["id"], 7);
}

TEST(Transport, NegativeIdsAndHeaderCase) {
  PipeEditor ed(ping_service());
  ed.send(Json{{"jsonrpc", "2.0"}, {"id", -5}, {"method", "qelvish/ping"}, {"params", 1}});
  EXPECT_EQ(*ed.recv(), Json::parse(R"({"jsonrpc":"2.0","id":-5,"result":1})"));
  std::string body = R"({"jsonrpc":"2.0","id":6,"method":"qelvish/ping"})";
  // Header names are matched without regard to case, so a frame written by hand in lower case is
  // read like the others.
  ed.send_raw("content-length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_EQ((*ed.recv())["id"], 6);
  // A length above the limit loses only its own message.
  ed.send_raw("Content-Length: 999999999999\r\n\r\n{\"x\":1}");
  ed.request(7, "qelvish/ping");
  EXPECT_EQ((*ed.recv())["id"], 7);
}

TEST(Transport, RequestHandlerFailureAnswersOnce) {
  Service svc = ping_service();
  // The handler never touches its Responder. The error answer comes from the Responder being
  // destroyed unanswered, which is why its text speaks of a dropped callback.
  svc.on_request("boom", [](Client, std::optional<Json>, Responder) { core::fatal("boom"); });
  svc.on_request("throws",
                 [](Client, std::optional<Json>, Responder) { throw std::runtime_error("x"); });
  // After the move there are two Responder objects for one request. Only the one that holds the
  // request may answer when destroyed, otherwise the editor would get two errors.
  svc.on_request("dropped",
                 [](Client, std::optional<Json>, Responder r) { Responder moved(std::move(r)); });
  PipeEditor ed(std::move(svc));
  ed.request(5, "boom");
  auto r = ed.recv();
  ASSERT_TRUE(r);
  EXPECT_EQ(
      *r,
      Json::parse(
          R"({"jsonrpc":"2.0","id":5,"error":{"code":-32603,"message":"raw: request wasn't handled. callback dropped 5"}})"));
  ed.send(Json{{"jsonrpc", "2.0"}, {"id", "a"}, {"method", "throws"}});
  // The id is printed as JSON, so a string id shows its quotes while the number 5 above stands
  // bare.
  EXPECT_EQ(err_of(*ed.recv())["message"], "raw: request wasn't handled. callback dropped \"a\"");
  ed.request(6, "dropped");
  EXPECT_EQ(err_of(*ed.recv())["code"], -32603);
  // A second answer to any of the three requests would be read here in place of the ping's.
  ed.request(7, "qelvish/ping");
  EXPECT_EQ((*ed.recv())["id"], 7);  // exactly one answer each
}

TEST(Transport, NotificationHandlersRunInOrderDespiteFailures) {
  Service svc = ping_service();
  auto seen = std::make_shared<std::vector<std::string>>();
  svc.on_notification("n", [seen](Client c, std::optional<Json> p) {
    seen->push_back("first " + p->dump());
    (*p)["mutated"] = true;  // each handler owns its copy
    core::fatal("first fails");
  });
  svc.on_notification("n", [seen](Client c, std::optional<Json> p) {
    // The client given to a notification handler knows the method but has no request id, so " id"
    // must not appear in the text.
    seen->push_back("second " + p->dump() + " " + c.method().value_or("") +
                    (c.request_id() ? " id" : ""));
  });
  PipeEditor ed(std::move(svc));
  ed.notify("n", Json{{"x", 1}});
  ed.request(1, "qelvish/ping");
  // The ping was queued behind the notification, so once it is answered both handlers have
  // finished and the list can be read from this thread.
  ASSERT_TRUE(ed.recv());
  EXPECT_EQ(*seen, (std::vector<std::string>{"first {\"x\":1}", "second {\"x\":1} n"}));
}

// Throws the way a name says: "fatal", "throw" (a std::exception) or "throw-other".
void fail_as(const std::string& how) {
  if (how == "fatal") core::fatal("x: broken invariant");
  if (how == "throw") throw std::runtime_error("x: thrown");
  // An int is not a std::exception, so only a catch-all handler can take it, and there is no text
  // to report.
  throw 7;
}

// Whatever a handler throws, the failure is reported once through the fatal-error hook; a request
// answers -32603 and a notification is dropped; the next message is served.
TEST(Transport, EveryFailureOfAHandlerIsReportedOnce) {
  // The hook runs on the service's thread while the test reads the reports on its own, so both go
  // through this mutex.
  std::mutex mu;
  std::vector<std::string> reports;
  auto old = core::set_fatal_hook([&](std::string_view m) {
    std::lock_guard lk(mu);
    reports.emplace_back(m);
  });
  // Hands over the reports and leaves the list empty, so each check sees only what came in since
  // the previous one.
  auto take = [&] {
    std::lock_guard lk(mu);
    return std::exchange(reports, {});
  };
  Service svc = ping_service();
  svc.on_request("req",
                 [](Client, std::optional<Json> p, Responder) { fail_as(p->get<std::string>()); });
  auto after = std::make_shared<std::atomic<int>>(0);
  svc.on_notification("note",
                      [](Client, std::optional<Json> p) { fail_as(p->get<std::string>()); });
  svc.on_notification("note", [after](Client, std::optional<Json>) { ++*after; });
  {
    // The inner block ends the service, and joins its thread, before the old hook is put back. The
    // hook refers to locals of this test and must not be called once they are gone.
    PipeEditor ed(std::move(svc));
    struct Case {
      std::string how, request_report, note_report;
    };
    // A fatal error is reported in its own words. An exception gets the method name in front,
    // since its text alone would not say which handler failed.
    const Case cases[] = {
        {"fatal", "x: broken invariant", "x: broken invariant"},
        {"throw", "req failed: x: thrown", "note failed: x: thrown"},
        {"throw-other", "req failed: unknown exception", "note failed: unknown exception"},
    };
    int id = 0;
    for (const Case& c : cases) {
      ed.request(++id, "req", Json(c.how));
      auto r = ed.recv();
      ASSERT_TRUE(r) << c.how;
      EXPECT_EQ((*r)["id"], id);
      EXPECT_EQ(err_of(*r)["code"], -32603) << c.how;
      // Comparing with a list of one element catches a missing report as well as a doubled one.
      EXPECT_EQ(take(), std::vector<std::string>{c.request_report});

      const int before = after->load();
      ed.notify("note", Json(c.how));
      // A notification has no answer to wait for. The ping behind it marks the point where both
      // "note" handlers have run.
      ed.request(++id, "qelvish/ping");
      EXPECT_EQ((*ed.recv())["id"], id) << "the notification got no answer";
      EXPECT_EQ(after->load(), before + 1) << "the next handler still ran";
      EXPECT_EQ(take(), std::vector<std::string>{c.note_report});
    }
  }
  core::set_fatal_hook(std::move(old));
}

TEST(Transport, CancellationSetsTheFlagOfTheRequestInFlight) {
  Service svc = ping_service();
  auto held_p = std::make_shared<std::promise<std::pair<Client, Responder>>>();
  auto fut = held_p->get_future();
  // The handler passes its Client and Responder out and returns without answering. Request 9
  // therefore stays in flight while the loop goes on serving other messages.
  svc.on_request("slow", [held_p](Client c, std::optional<Json>, Responder r) {
    held_p->set_value({std::move(c), std::move(r)});
  });
  // The two handlers add different amounts so that one number tells them apart. A final 1 means
  // that the differently spelled method reached its handler once, and that the real cancel
  // notification was consumed by the transport and never reached the handler adding 100.
  auto plain = std::make_shared<std::atomic<int>>(0);
  svc.on_notification("$/CancelRequest", [plain](Client, std::optional<Json>) { ++*plain; });
  svc.on_notification("$/cancelRequest", [plain](Client, std::optional<Json>) { *plain += 100; });
  PipeEditor ed(std::move(svc));
  ed.request(9, "slow");
  auto [client, responder] = fut.get();
  EXPECT_FALSE(client.is_cancelled());
  ed.notify("$/cancelRequest", Json{{"id", 8}});    // not in flight
  ed.notify("$/cancelRequest", Json{{"id", "9"}});  // a string differs from the number
  ed.notify("$/cancelRequest", Json::object());     // no id: ignored
  ed.notify("$/cancelRequest");
  ed.notify("$/CancelRequest", Json{{"id", 9}});  // another method
  // Once this ping is answered, all five notifications have been processed, so a flag that is
  // still false was really left alone.
  ed.request(1, "qelvish/ping");
  ASSERT_TRUE(ed.recv());
  EXPECT_FALSE(client.is_cancelled());
  EXPECT_EQ(plain->load(), 1);
  ed.notify("$/cancelRequest", Json{{"id", 9}});
  ed.request(2, "qelvish/ping");
  ASSERT_TRUE(ed.recv());
  EXPECT_TRUE(client.is_cancelled());
  // Cancelling only sets the flag. The request stays open until its holder answers, here with the
  // error made for that purpose, and the Responder works from a thread other than the dispatch
  // thread.
  reply_json(responder, std::unexpected(cancelled_error()));
  EXPECT_EQ(
      *ed.recv(),
      Json::parse(R"({"jsonrpc":"2.0","id":9,"error":{"code":-32800,"message":"cancelled"}})"));
}

// An answer that goes out five seconds or more after its request arrived is logged with the
// request's method, whatever handled it; a prompt answer is not.
TEST(Transport, SlowAnswersAreLogged) {
  // Made before the editor, so it is destroyed after the service thread has been joined.
  RawLogCapture capture("%v");
  Service svc = ping_service();
  auto held_p = std::make_shared<std::promise<Responder>>();
  auto fut = held_p->get_future();
  svc.on_request("held", [held_p](Client, std::optional<Json>, Responder r) {
    held_p->set_value(std::move(r));
  });
  PipeEditor ed(std::move(svc));
  ed.request(4, "held");
  Responder held = fut.get();
  // This ping is answered while request 4 is still open: an unanswered request does not block the
  // loop, and the log gets a prompt answer to compare with.
  ed.request(5, "qelvish/ping");
  EXPECT_EQ((*ed.recv())["id"], 5);
  // The limit is five seconds, and the extra 100 ms keep the wait clearly above it. The time
  // counts from the arrival of the request, not from when the handler returned.
  std::this_thread::sleep_for(5100ms);
  reply_json(held, Json(nullptr));
  EXPECT_EQ((*ed.recv())["id"], 4);
  ed.request(6, "qelvish/ping");  // dispatched after the held request's end
  EXPECT_EQ((*ed.recv())["id"], 6);
  const std::string log = capture.text();
  EXPECT_NE(log.find("slow answer: request held id = 4 answered after"), std::string::npos) << log;
  EXPECT_EQ(log.find("slow answer: request qelvish/ping"), std::string::npos) << log;
}

TEST(Transport, CallsToTheEditor) {
  Service svc = ping_service();
  // The results are shared by pointer because the detached thread works on them independently of
  // the handler call that started it.
  auto results = std::make_shared<std::vector<CallResult>>();
  auto refused = std::make_shared<std::vector<std::string>>();
  auto done = std::make_shared<std::promise<void>>();
  svc.on_request("go", [results, refused, done](Client c, std::optional<Json>, Responder r) {
    // A call blocks until the editor answers, so it needs a thread of its own. The dispatch thread
    // must stay free to take in that answer.
    std::thread([c, r = std::move(r), results, refused, done]() mutable {
      results->push_back(c.call("a/first", Json{{"n", 1}}));
      results->push_back(c.call("a/second", Json::array()));
      results->push_back(c.call("a/third", Json(nullptr)));
      *refused = c.editor_caps()->refused;
      reply_json(r, Json("done"));
      done->set_value();
    }).detach();
  });
  svc.on_request("on-dispatch",
                 [](Client c, std::optional<Json>, Responder) { c.call("x", Json()); });
  PipeEditor ed(std::move(svc));
  ed.request(1, "go");
  auto c0 = ed.recv();
  ASSERT_TRUE(c0);
  // The service numbers its own calls from 0, apart from the editor's ids. The call with id 1
  // below therefore does not clash with the editor's request 1, which is still open.
  EXPECT_EQ(*c0, Json::parse(R"({"jsonrpc":"2.0","id":0,"method":"a/first","params":{"n":1}})"));
  ed.send(Json{{"jsonrpc", "2.0"}, {"id", 0}, {"result", {1, 2}}});
  auto c1 = ed.recv();
  ASSERT_TRUE(c1);
  EXPECT_EQ((*c1)["id"], 1);
  ed.send(
      Json::parse(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"nope","data":5}})"));
  auto c2 = ed.recv();
  ASSERT_TRUE(c2);
  // A call without params (the refreshes) leaves the member out: JSON-RPC takes an object or an
  // array there, never null.
  EXPECT_EQ(*c2, Json::parse(R"({"jsonrpc":"2.0","id":2,"method":"a/third"})"));
  // Ids are compared with their type. If "2" were taken for 2, the third call would end here
  // already.
  ed.send(Json::parse(R"({"jsonrpc":"2.0","id":"2"})"));  // a string id answers nothing
  ed.send(Json::parse(R"({"jsonrpc":"2.0","id":2})"));    // a void answer without a result
  auto fin = ed.recv();
  ASSERT_TRUE(fin);
  EXPECT_EQ((*fin)["result"], "done");
  // The thread fulfils this promise last, after all its writes, so the vectors may be read from
  // here on.
  done->get_future().wait();
  ASSERT_EQ(results->size(), 3u);
  EXPECT_EQ(*(*results)[0], Json::array({1, 2}));
  // An error from the editor reaches the caller as -32603 whatever its code was, and its data is
  // left out. Only the message is kept: -32601 with "nope" and 5 becomes -32603 with "nope".
  EXPECT_EQ((*results)[1].error(), (JsonRpcError{-32603, "nope", std::nullopt}));
  // Method not found: the editor refused a/second for the rest of the session.
  EXPECT_EQ(*refused, std::vector<std::string>{"a/second"});
  // An answer without a result counts as success with nothing in it, so the outer value is present
  // and the inner one is empty.
  ASSERT_TRUE((*results)[2]);
  EXPECT_FALSE((*results)[2]->has_value());

  ed.request(2, "on-dispatch");  // refused on the dispatch thread
  // The call fails instead of waiting, the handler ends without answering, and its dropped
  // Responder produces this error.
  EXPECT_EQ(err_of(*ed.recv())["message"], "raw: request wasn't handled. callback dropped 2");
}

TEST(Transport, CallWithinGivesUp) {
  Service svc = ping_service();
  auto result = std::make_shared<std::promise<CallResult>>();
  svc.on_request("go", [result](Client c, std::optional<Json>, Responder r) {
    std::thread([c, r = std::move(r), result]() mutable {
      // The editor side reads this call but leaves it unanswered, so the wait runs out after 100
      // ms and the caller gets an error naming the method.
      result->set_value(c.call_within("a/slow", Json(nullptr), 100ms));
    }).detach();
  });
  PipeEditor ed(std::move(svc));
  ed.request(1, "go");
  auto call = ed.recv();
  ASSERT_TRUE(call);
  auto r = result->get_future().get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, -32603);
  EXPECT_NE(r.error().message.find("a/slow"), std::string::npos);
  ed.send(Json{{"jsonrpc", "2.0"}, {"id", (*call)["id"]}, {"result", 1}});  // too late: dropped
  auto rest = ed.recv();  // the request's Responder went with the thread: one error answer
  ASSERT_TRUE(rest);
  EXPECT_EQ((*rest)["id"], 1);
  // If the late answer had upset the loop or caused output, this ping would not be the next thing
  // read.
  ed.request(2, "qelvish/ping");
  EXPECT_EQ((*ed.recv())["id"], 2);
}

TEST(Transport, EndOfInputDrainsAnswersAndReturns) {
  PipeEditor ed(ping_service());
  for (uint64_t i = 1; i <= 50; ++i) ed.request(i, "qelvish/ping", Json(i));
  // The input is closed before a single answer has been read. Requests already written must still
  // be served, and their answers written out in order, before the loop ends.
  ed.close_input();
  for (uint64_t i = 1; i <= 50; ++i) {
    auto r = ed.recv();
    ASSERT_TRUE(r) << i;
    EXPECT_EQ((*r)["result"], i);
  }
  EXPECT_EQ(ed.join(), RunEnd::InputClosed);
  EXPECT_FALSE(ed.recv(100ms));  // output closed
}

TEST(Transport, InitHooksRunFirstWithABareClient) {
  Service svc = ping_service();
  auto seen = std::make_shared<std::vector<std::string>>();
  svc.add_init_hook([seen](Client c) {
    // Each dash stands for something the client lacks: a method, a request id, a cancellation. The
    // expected "---" means none of the three, and the suffix shows that the hook runs on the
    // dispatch thread.
    seen->push_back(std::string("hook1 ") + (c.method() ? "m" : "-") +
                    (c.request_id() ? "i" : "-") + (c.is_cancelled() ? "c" : "-") +
                    (c.on_dispatch_thread() ? " dispatch" : ""));
  });
  svc.add_init_hook([seen](Client) { seen->push_back("hook2"); });
  svc.on_request("probe", [seen](Client, std::optional<Json>, Responder r) {
    seen->push_back("request");
    reply_json(r, Json(nullptr));
  });
  PipeEditor ed(std::move(svc));
  ed.request(1, "probe");
  ASSERT_TRUE(ed.recv());
  // The request is sent only after the service was started, and both hooks must come before it in
  // the order they were added.
  EXPECT_EQ(*seen, (std::vector<std::string>{"hook1 --- dispatch", "hook2", "request"}));
}

TEST(ServiceTest, DuplicateRequestRegistrationIsFatal) {
  Service svc;
  svc.on_request("shutdown", [](Client, std::optional<Json>, Responder) {});
  try {
    // The failure comes at registration, before any message loop exists, so a doubled handler
    // shows up at startup and not at the first request.
    svc.on_request("shutdown", [](Client, std::optional<Json>, Responder) {});
    FAIL();
  } catch (const core::FatalError& e) {
    EXPECT_STREQ(e.what(), "request handler is already registered");
  }
}

// ---- Responder and typed replies, without a transport ----

struct Probe {
  // Both ends of one channel. A test gives tx to a Responder or Client and reads rx itself, so
  // nothing here depends on another thread.
  Sender<detail::DispatchEvent> tx;
  Receiver<detail::DispatchEvent> rx;
  Probe() {
    auto [t, r] = make_channel<detail::DispatchEvent>();
    tx = std::move(t);
    rx = std::move(r);
  }
  // The responses sent so far, as the editor would see them.
  std::vector<Json> responses() {
    std::vector<Json> out;
    // Takes what is queued without waiting and empties the channel, so a second call returns only
    // newer responses. Events that are not responses are discarded.
    while (auto e = rx.try_recv()) {
      if (auto* m = std::get_if<ClientMsg>(&*e)) {
        if (auto* r = std::get_if<ClientResponse>(m)) {
          out.push_back(Json::parse(serialize_message(
              JsonRpcResponse{"2.0", r->id, r->result, r->error, r->result_text})));
        }
      }
    }
    return out;
  }
};

TEST(ResponderTest, AnswersExactlyOnce) {
  Probe p;
  {
    Responder r(p.tx, 3u);
    r.respond(Json(nullptr));
    // The second answer is a fatal error and is not queued. The Responder's destruction adds
    // nothing either, since the request was already answered.
    EXPECT_THROW(r.respond(Json(1)), core::FatalError);
  }
  { Responder r(p.tx, 5u); }
  {
    Responder r(p.tx, JsonRpcReqId("a"));
    Responder moved(std::move(r));
  }
  auto rs = p.responses();
  // Three requests, three answers: one given explicitly and two made by destruction. The
  // moved-from Responder adds no fourth.
  ASSERT_EQ(rs.size(), 3u);
  EXPECT_EQ(rs[0], Json::parse(R"({"jsonrpc":"2.0","id":3,"result":null})"));
  EXPECT_EQ(rs[1]["error"]["message"], "raw: request wasn't handled. callback dropped 5");
  EXPECT_EQ(rs[2]["error"]["message"], "raw: request wasn't handled. callback dropped \"a\"");
}

// An error answer is logged by what it says of the request: a refusal of what the client sent
// is not a server error (editors and fuzzers watch the error lines).
TEST(ResponderTest, ErrorAnswersAreLoggedByWhoseDoingTheyAre) {
  // The pattern prints only the level, so the captured text is one word per line and a second log
  // line would break the comparison.
  RawLogCapture capture("%l");
  const std::pair<std::int64_t, const char*> cases[] = {
      {-32601, "debug"}, {-32602, "warning"}, {-32800, "debug"}, {-32803, "info"},
      {-32801, "info"},  {-32603, "error"},   {-32002, "error"}, {-32700, "error"}};
  for (const auto& [code, level] : cases) {
    // The capture serves all codes, so the text of the previous round has to go before the next
    // answer is logged.
    capture.clear();
    Probe p;
    Responder r(p.tx, 1u);
    r.respond(std::unexpected(JsonRpcError{code, "x", std::nullopt}));
    EXPECT_EQ(capture.text(), std::string(level) + "\n") << code;
  }
}

TEST(ResponderTest, TypedReplies) {
  Probe p;
  struct Case {
    std::function<void(Responder&)> send;
    const char* expect;
  };
  // Pairs a typed reply with its exact JSON. An absent result becomes null while an empty list
  // stays [], so a client can tell the two apart. Members without a value, such as an error's
  // data, are left out.
  const Case cases[] = {
      {[](Responder& r) { reply(r, std::expected<CompletionResult, LspError>(std::nullopt)); },
       R"({"jsonrpc":"2.0","id":1,"result":null})"},
      {[](Responder& r) {
         reply(r, std::expected<ReferencesResult, LspError>(std::vector<Location>{}));
       },
       R"({"jsonrpc":"2.0","id":1,"result":[]})"},
      {[](Responder& r) {
         reply(r, std::expected<ReferencesResult, LspError>(
                      std::vector<Location>{{"file:///a.go", {{1, 2}, {1, 5}}}}));
       },
       R"({"jsonrpc":"2.0","id":1,"result":[{"uri":"file:///a.go",)"
       R"("range":{"start":{"line":1,"character":2},"end":{"line":1,"character":5}}}]})"},
      {[](Responder& r) {
         reply(r, std::expected<FormattingResult, LspError>(
                      std::unexpected(LspError("x", ErrorCode::server(-32002)))));
       },
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32002,"message":"x"}})"},
      {[](Responder& r) {
         reply(r, std::expected<FormattingResult, LspError>(
                      std::unexpected(LspError("x", ErrorKind::Cancelled, Json{{"k", 1}}))));
       },
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32800,"message":"x","data":{"k":1}}})"},
      {[](Responder& r) {
         reply(r, std::expected<WorkspaceSymbolResolveResult, JsonRpcError>(
                      WorkspaceSymbol{"n", 12, {}, {}, UriLocation{"u"}, {}}));
       },
       R"({"jsonrpc":"2.0","id":1,"result":{"name":"n","kind":12,"location":{"uri":"u"}}})"},
      // An answer that cannot be made still ends the request, in an error that says why.
      {[](Responder& r) {
         // The answer is built inside reply_made, so an exception thrown while building it is
         // caught there and turned into an error answer that carries its text.
         reply_made(r, []() -> Json { throw std::length_error("nested too deep"); });
       },
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,)"
       R"("message":"lsp: the answer could not be written: nested too deep"}})"},
  };
  for (const auto& c : cases) {
    {
      // The Responder is destroyed before the responses are collected, so an extra answer from its
      // destruction would make the count 2.
      Responder r(p.tx, 1u);
      c.send(r);
    }
    auto rs = p.responses();
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0], Json::parse(c.expect));
  }
  // A known number gives the named kind, and an unknown one keeps its value, so 1234 comes back as
  // 1234.
  EXPECT_EQ(ErrorCode::from_number(-32700), ErrorCode(ErrorKind::ParseError));
  EXPECT_EQ(ErrorCode::from_number(1234).number(), 1234);
  EXPECT_EQ(LspError("m", ErrorCode::server(5)).debug(),
            R"(LspError { message: "m", code: ServerError(5), data: None })");
}

TEST(ClientMessages, ParamsForms) {
  Probe p;
  Client c = Client::for_tests(p.tx);
  // Telemetry without data still sends the member as null, whereas a diagnostics message without a
  // version leaves that member out.
  send_telemetry_event(c, TelemetryData{"system.ls.ready", std::nullopt});
  Diagnostic d;
  d.range = Range{{1, 2}, {1, 3}};
  d.message = "m";
  publish_diagnostics(c, "file:///a.go", {d}, std::nullopt);
  // An empty list is still sent, as [], which is how an editor is told to clear what it shows for
  // the file.
  publish_diagnostics(c, "file:///b.go", {}, 4);
  std::vector<std::string> bodies;
  while (auto e = p.rx.try_recv()) {
    auto& n = std::get<ClientNotification>(std::get<ClientMsg>(*e));
    // The bodies are compared as text, so the order of the keys counts too. It is alphabetical,
    // with "data" ahead of "event".
    bodies.push_back(serialize_message(JsonRpcNotification{"2.0", n.method, n.params}));
  }
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(
      bodies[0],
      R"({"jsonrpc":"2.0","method":"telemetry/event","params":{"data":null,"event":"system.ls.ready"}})");
  EXPECT_EQ(
      bodies[1],
      R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"message":"m","range":{"end":{"character":3,"line":1},"start":{"character":2,"line":1}}}],"uri":"file:///a.go"}})");
  EXPECT_EQ(
      bodies[2],
      R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///b.go","version":4}})");

  EXPECT_EQ(
      navigate_params_json(NavigateParams{"file:///a", Range{}, std::nullopt}).dump(),
      R"({"range":{"end":{"character":0,"line":0},"start":{"character":0,"line":0}},"selectRange":null,"url":"file:///a"})");
  ChooserParams cp;
  cp.items.push_back(ChooserItem{{ChooserButton{"i", std::nullopt, "t", std::nullopt}},
                                 "L",
                                 std::nullopt,
                                 std::nullopt,
                                 Json(1),
                                 false,
                                 true,
                                 false});
  // A default item still writes every member, with null, false or an empty list, so the receiver
  // finds the same set of keys in each item.
  cp.items.push_back(ChooserItem{});
  Json cj = chooser_params_json(cp);
  EXPECT_EQ(
      cj.dump(),
      R"({"id":null,"items":[{"alwaysShow":true,"buttons":[{"color":null,"icon":"i","tooltip":"t","value":null}],"desc":null,"detail":null,"label":"L","picked":false,"separator":false,"value":1},{"alwaysShow":false,"buttons":[],"desc":null,"detail":null,"label":null,"picked":false,"separator":false,"value":null}],"multi":false,"selectIdx":null,"title":null})");
}

TEST(ClientMessages, ChooserAnswers) {
  Service svc = ping_service();
  auto out =
      std::make_shared<std::vector<std::expected<std::optional<std::vector<Json>>, LspError>>>();
  auto done = std::make_shared<std::promise<void>>();
  svc.on_request("go", [out, done](Client c, std::optional<Json>, Responder r) {
    std::thread([c, r = std::move(r), out, done]() mutable {
      // Each chooser waits for its answer, so the three calls reach the editor one at a time and
      // line up with the three answers below.
      for (int i = 0; i < 3; ++i) out->push_back(show_chooser(c, ChooserParams{}));
      done->set_value();
    }).detach();
  });
  PipeEditor ed(std::move(svc));
  ed.request(1, "go");
  // The answers stand for no choice, a choice of nothing and a failure. They must stay distinct:
  // an empty optional, an empty list and an error.
  const char* answers[] = {R"("result":null)", R"("result":[])",
                           R"("error":{"code":-32600,"message":"closed"})"};
  for (const char* a : answers) {
    auto call = ed.recv();
    ASSERT_TRUE(call);
    EXPECT_EQ((*call)["method"], "qelvish/show-chooser");
    ed.send(Json::parse(std::string(R"({"jsonrpc":"2.0","id":)") + (*call)["id"].dump() + "," + a +
                        "}"));
  }
  done->get_future().wait();
  ASSERT_EQ(out->size(), 3u);
  EXPECT_FALSE(*(*out)[0]);
  EXPECT_TRUE((*out)[1]->has_value());
  // The editor's own code, -32600, is replaced by an internal error, and only its message gets
  // through to the caller.
  EXPECT_EQ((*out)[2].error().code, ErrorCode(ErrorKind::InternalError));
  EXPECT_EQ((*out)[2].error().message, "closed");
}

}  // namespace
}  // namespace qelvish::lsp
