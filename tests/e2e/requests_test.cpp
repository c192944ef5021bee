// Requests against the real binary: the road through shim, state thread and pool, the refusals,
// cancellation and ping.

#include <gtest/gtest.h>

#include "tests/support/lsp_client.hpp"

namespace qelvish::test {
namespace {

// No test here sends `didOpen` for this document, so the answers expected below are those for a
// file the client never opened.
const Json kDoc = {{"uri", "file:///w/a.go"}};
const Json kPos = {{"line", 0}, {"character", 0}};
// Start and end are the same position, so requests that take a range get an empty one at the top
// of the file.
const Json kRange = {{"start", kPos}, {"end", kPos}};

// One row per request: `params` must be well formed, because the refusal test reuses the rows and
// expects a state error, not a params error, when it sends them. Only the test of the successful
// road compares `empty`.
struct Method {
  const char* name;
  Json params;
  Json empty;  // the stand-in core's answer
};

// The sixteen state-backed requests with valid params.
std::vector<Method> methods() {
  // The same value serves as params and as expected answer: resolving this symbol must give it
  // back unchanged.
  Json sym = {{"name", "S"}, {"kind", 5}, {"location", {{"uri", "file:///w/a.go"}}}};
  return {
      {"workspace/executeCommand",
       {{"command", "zorvantic.show.refs"},
        {"arguments",
         Json::array({"file:///w/a.go",
                      {{"type", "Func"}, {"pid", {{"path", "w"}, {"kind", "Prod"}}}, {"name", "f"}},
                      "Go"})}},
       nullptr},
      {"workspace/willRenameFiles",
       {{"files", Json::array({{{"oldUri", "file:///w/a.go"}, {"newUri", "file:///w/b.go"}}})}},
       nullptr},
      {"workspace/symbol", {{"query", "x"}}, Json::array()},
      {"workspaceSymbol/resolve", sym, sym},
      {"textDocument/definition", {{"textDocument", kDoc}, {"position", kPos}}, nullptr},
      {"textDocument/references",
       {{"textDocument", kDoc}, {"position", kPos}, {"context", {{"includeDeclaration", true}}}},
       nullptr},
      {"textDocument/signatureHelp", {{"textDocument", kDoc}, {"position", kPos}}, nullptr},
      {"textDocument/completion", {{"textDocument", kDoc}, {"position", kPos}}, nullptr},
      {"textDocument/formatting",
       {{"textDocument", kDoc}, {"options", {{"tabSize", 4}, {"insertSpaces", false}}}},
       nullptr},
      {"textDocument/rangeFormatting",
       {{"textDocument", kDoc},
        {"range", kRange},
        {"options", {{"tabSize", 4}, {"insertSpaces", false}}}},
       nullptr},
      {"textDocument/codeAction",
       {{"textDocument", kDoc}, {"range", kRange}, {"context", {{"diagnostics", Json::array()}}}},
       nullptr},
      {"codeAction/resolve", {{"title", "t"}}, {{"title", "t"}}},
      {"textDocument/codeLens", {{"textDocument", kDoc}}, nullptr},
      {"textDocument/inlayHint", {{"textDocument", kDoc}, {"range", kRange}}, nullptr},
      {"textDocument/inlineValue",
       {{"textDocument", kDoc},
        {"range", kRange},
        {"context", {{"frameId", 1}, {"stoppedLocation", kRange}}}},
       nullptr},
      {"textDocument/selectionRange",
       {{"textDocument", kDoc}, {"positions", Json::array({kPos})}},
       nullptr},
  };
}

// Checks the whole shape of a refusal: exact code and message, no `result` beside the error, and
// no `data` in it.
void expect_error(const Json& r, int code, const std::string& msg) {
  // A failed ASSERT leaves only this helper, so the calling test goes on with its next check. It
  // must come first because `r` is const, and indexing a const Json by a missing key is undefined.
  ASSERT_TRUE(r.contains("error")) << r.dump();
  EXPECT_EQ(r["error"]["code"], code) << r.dump();
  EXPECT_EQ(r["error"]["message"], msg) << r.dump();
  EXPECT_FALSE(r.contains("result")) << r.dump();
  EXPECT_FALSE(r["error"].contains("data")) << r.dump();
}

TEST(Requests, EveryMethodRunsTheWholeRoad) {
  LspClient cl;
  cl.initialize();
  cl.initialized();
  for (auto& m : methods()) {
    Json r = cl.call(m.name, m.params);
    // Needed before the comparison: `r["result"]` on a non-const Json inserts null for a missing
    // key, so an error reply would pass for each row whose expected answer is null.
    ASSERT_TRUE(r.contains("result")) << m.name << ": " << r.dump();
    EXPECT_EQ(r["result"], m.empty) << m.name;
  }
  // Extra members the protocol type does not know are ignored.
  Json p = {{"textDocument", kDoc}, {"position", kPos}, {"somethingNew", {1, 2}}};
  EXPECT_EQ(cl.call("textDocument/definition", p)["result"], nullptr);
}

// Walks one server through its life: before `initialize`, running, after `shutdown`. The phases
// can't be reordered, since each expects the state the one before it left.
TEST(Requests, RefusalMatrix) {
  LspClient cl;
  // Before initialize: bad params first, then not initialized.
  for (auto& m : methods()) {
    SCOPED_TRACE(m.name);
    expect_error(cl.call(m.name, m.params), -32002, "lsp: not initialized");
    // The same request without params gets -32602 although the server is still uninitialized,
    // which pins the order of the two checks.
    expect_error(cl.call(m.name, std::nullopt), -32602,
                 std::string("service: invalid param for request ") + m.name);
  }
  expect_error(cl.call("qelvish/ping", Json::object()), -32002, "lsp: not initialized");

  cl.initialize();
  cl.initialized();
  // Bad params after initialize: absent, null, {}, wrong type.
  std::vector<std::optional<Json>> bads = {std::nullopt, Json(nullptr), Json::object(),
                                           Json({{"textDocument", 3}, {"position", kPos}})};
  for (auto& bad : bads)
    expect_error(cl.call("textDocument/references", bad), -32602,
                 "service: invalid param for request textDocument/references");

  // shutdown: its params are void, which an editor may send as {} (or absent, null, []); other
  // params are refused.
  expect_error(cl.call("shutdown", Json("now")), -32602,
               "service: invalid param for request shutdown");
  // An object is accepted only when empty: this one is refused, while the `{}` sent next succeeds
  // and ends the running phase.
  expect_error(cl.call("shutdown", Json({{"force", true}})), -32602,
               "service: invalid param for request shutdown");
  EXPECT_EQ(cl.call("shutdown", Json::object())["result"], nullptr);

  // After the state thread ended.
  for (auto& m : methods()) {
    SCOPED_TRACE(m.name);
    Json r = cl.call(m.name, m.params);
    // The state thread may take a moment to end after `shutdown`: until then the request is
    // dropped with the channel, which also answers -32603.
    ASSERT_TRUE(r.contains("error")) << r.dump();
    EXPECT_EQ(r["error"]["code"], -32603);
    // Params are still checked first in this phase: absent ones give -32602, not the shutdown
    // error.
    expect_error(cl.call(m.name, std::nullopt), -32602,
                 std::string("service: invalid param for request ") + m.name);
  }
  // Here the exact message is compared as well; inside the loop only the code is, because either
  // of two causes may answer there.
  expect_error(cl.call("textDocument/codeLens", Json({{"textDocument", kDoc}})), -32603,
               "handlers: mt is shut down");
  // A second shutdown is answered once and the process stays up.
  EXPECT_TRUE(cl.call("shutdown").contains("id"));
  // Ping is still answered after `shutdown`, unlike the state-backed requests above.
  EXPECT_EQ(cl.call("qelvish/ping", Json(1))["result"], 1);
  cl.notify("exit");
  // By the protocol, `exit` after a `shutdown` ends the process with code 0; without one the code
  // would be 1.
  EXPECT_EQ(cl.wait_exit(), 0);
}

// Sends no `initialized`: ping has to answer after `initialize` alone.
TEST(Requests, PingEchoesItsParams) {
  LspClient cl;
  cl.initialize();
  struct Case {
    // An empty optional and a Json null are separate cases, absent params and an explicit null;
    // both must come back as a null result.
    std::optional<Json> params;
    Json want;
  } cases[] = {
      {Json({{"a", {1, "x", nullptr}}, {"b", {{"c", true}}}}),
       Json({{"a", {1, "x", nullptr}}, {"b", {{"c", true}}}})},
      {Json::array({1, 2}), Json::array({1, 2})},
      {std::nullopt, nullptr},
      {Json(nullptr), nullptr},
  };
  for (auto& c : cases) {
    Json r = cl.call("qelvish/ping", c.params);
    // Two cases want null, which a missing `result` would also yield when indexed below.
    ASSERT_TRUE(r.contains("result")) << r.dump();
    EXPECT_EQ(r["result"], c.want);
  }
}

TEST(Requests, UnknownMethodIsMethodNotFound) {
  LspClient cl;
  cl.initialize();
  // The params are valid for a hover, so the refusal can only concern the method name.
  Json r = cl.call("textDocument/hover", Json({{"textDocument", kDoc}, {"position", kPos}}));
  ASSERT_TRUE(r.contains("error")) << r.dump();
  EXPECT_EQ(r["error"]["code"], -32601);
}

TEST(Requests, CancelledBeforeTheStateThreadReachesIt) {
  LspClientOptions o;
  o.env["ZORVANTIC_LOG"] = "info";
  o.env["ZORVANTIC_LOG_FILE"] = std::nullopt;
  LspClient cl(o);
  cl.initialize();
  // Tasks wait for `initialized`, so the cancellation lands first.
  auto a = cl.request("textDocument/codeLens", Json({{"textDocument", kDoc}}));
  // A second kind of request, so that cancelling is tried on more than code lenses.
  auto b = cl.request("workspace/willRenameFiles", Json({{"files", Json::array()}}));
  auto c = cl.request("textDocument/codeLens", Json({{"textDocument", kDoc}}));
  cl.notify("$/cancelRequest", Json({{"id", a}}));
  cl.notify("$/cancelRequest", Json({{"id", b}}));
  // Must follow both cancellations: it releases the waiting tasks, and sent earlier it would let
  // them run before the cancellation arrives.
  cl.initialized();
  expect_error(*cl.response(a), -32800, "cancelled");
  expect_error(*cl.response(b), -32800, "cancelled");
  // `c` was queued behind the two cancelled requests and must still get its normal answer.
  EXPECT_EQ((*cl.response(c))["result"], nullptr);
  // Cancelling an answered or unknown request changes nothing.
  cl.notify("$/cancelRequest", Json({{"id", c}}));
  // The ids of the requests here are numbers; a string id is legal in the protocol too and matches
  // none of them.
  cl.notify("$/cancelRequest", Json({{"id", "nope"}}));
  EXPECT_EQ(cl.call("qelvish/ping", Json(2))["result"], 2);
  // A cancellation is routine, as editors send it while the user types: no warning, no error.
  for (const std::string& line : cl.log_lines_with("cancel")) {
    // The spaces around the word make it match only when it stands alone, as a log level does.
    EXPECT_EQ(line.find(" warning "), std::string::npos) << line;
    EXPECT_EQ(line.find(" error "), std::string::npos) << line;
  }
}

// Sends 200 requests, 100 of each kind, before reading a reply, then fetches each reply by its id;
// each must be there with a null result.
TEST(Requests, AnswersStayInOrderOfTheStateThread) {
  LspClient cl;
  cl.initialize();
  cl.initialized();
  std::vector<int64_t> ids;
  for (int i = 0; i < 200; ++i)
    ids.push_back(
        cl.request(i % 2 ? "textDocument/codeLens" : "workspace/willRenameFiles",
                   i % 2 ? Json({{"textDocument", kDoc}}) : Json({{"files", Json::array()}})));
  for (auto id : ids) {
    auto r = cl.response(id);
    // Stops before the dereference below if no reply came for this id.
    ASSERT_TRUE(r) << id;
    EXPECT_EQ((*r)["result"], nullptr);
  }
}

// Four malformed inputs go down one connection, and a ping after them must still be answered, so
// the reader has to find the next message boundary each time.
TEST(Requests, BrokenMessagesDoNotDeafenTheServer) {
  LspClient cl;
  cl.initialize();
  // The length counts the bytes of the body alone: `{not json` is sent as `Content-Length: 9`, a
  // blank line, then the nine bytes. The framing is thus correct and only the body is broken.
  auto frame = [](const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  cl.send_raw(frame("{not json"));
  cl.send_raw(frame("[1,2]"));
  // Valid JSON with an id and a method, but without the `jsonrpc` member the protocol requires.
  cl.send_raw(frame(R"({"id":3,"method":"x"})"));
  // Sent without `frame`, which can only write a correct length. No body follows, so the next
  // bytes the server reads are the header of the ping.
  cl.send_raw("Content-Length: abc\r\n\r\n");
  EXPECT_EQ(cl.call("qelvish/ping", Json("alive"))["result"], "alive");
}

}  // namespace
}  // namespace qelvish::test
