// The command table and the dispatch of workspace/executeCommand: the announced list, arguments
// read before anything runs, unknown commands refused, and a failure inside a command answered
// and reported but never counted as a fatal error of the process.

#include <gtest/gtest.h>

#include "core/core/base/fatal.hpp"
#include "core/core/base/fatal_hook.hpp"
#include "go/lang_server/commands/commands.hpp"

namespace qelvish::go_ls {
namespace {

using Json = nlohmann::json;

struct Outcome {
  std::optional<lsp::ClientResponse> response;
  std::vector<std::string> events;
};

// Runs one command with jobs run at once on this thread, which the client takes for the dispatch
// thread: a command that calls the editor then hits a broken invariant of the server.
Outcome run(const std::string& id, Json args,
            const Json& caps = Json{
                {"workspace", {{"applyEdit", true}}},
                {"experimental", {{"qelvishMethods", {"qelvish/show-chooser"}}}}}) {
  auto [tx, rx] = lsp::make_channel<lsp::detail::DispatchEvent>();
  lsp::Client client = lsp::Client::for_tests(tx, "workspace/executeCommand", std::nullopt, {},
                                              std::this_thread::get_id());
  client.set_editor_caps(lsp::EditorCaps::from_capabilities(caps));
  CmdEnv env;
  env.sync = [] {};
  env.submit = [](std::move_only_function<void()> job) {
    job();
    return true;
  };
  lsp::ExecuteCommandParams p;
  p.command = id;
  p.arguments = args.get<std::vector<Json>>();
  execute_command(env, client, std::move(p), lsp::Responder(tx, lsp::JsonRpcReqId(int64_t{7})));
  Outcome out;
  for (;;) {
    std::optional<lsp::detail::DispatchEvent> ev;
    if (rx.recv_for(std::chrono::milliseconds(50), ev) != lsp::RecvStatus::Value) break;
    auto* msg = std::get_if<lsp::ClientMsg>(&*ev);
    if (!msg) continue;
    if (auto* r = std::get_if<lsp::ClientResponse>(msg)) out.response = *r;
    if (auto* n = std::get_if<lsp::ClientNotification>(msg); n && n->method == "telemetry/event")
      out.events.push_back(n->params["event"]);
  }
  return out;
}

// The list the server announces, in its order (the wire form editors see).
TEST(ExecuteCommand, AnnouncedListComesFromTheTable) {
  const std::vector<std::string> want = {
      "zorvantic.execute-code-cmd",
      "zorvantic.show.refs",
      "zorvantic.show.impls",
      "zorvantic.show.method.intfcs",
      "zorvantic.show.ty.intfcs",
      "zorvantic.show.ty.methods",
      "zorvantic.show.pack.imports",
      "zorvantic.show.nav.chooser",
      "zorvantic.analyze.unused.in.file",
      "zorvantic.analyze.unused.in.path",
      "zorvantic.analyze.unused.in.ws",
      "zorvantic.impl.intfc",
      "zorvantic.move.decl",
      "zorvantic.change.sign",
      "zorvantic.nav.to.ext.tgt",
      "zorvantic.go.test",
  };
  EXPECT_EQ(server_command_ids(), want);
  for (const std::string& id : want) EXPECT_TRUE(is_server_command(id)) << id;
  EXPECT_FALSE(is_server_command("zorvantic.run.main"));  // a client command
}

TEST(ExecuteCommand, ArgumentsUnknownCommandsAndContainedFailures) {
  const Json kTarget =
      Json::parse(R"js({"type": "Func", "pid": {"path": "a", "kind": "Prod"}, "name": "F"})js");
  const Json item = Json::parse(R"js({"label": "A", "location": {"uri": "file:///w/a.go",
      "range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 1}}}})js");
  struct Row {
    const char* name;
    std::string id;
    Json args;
    std::int64_t code;
    std::string message_start;
    std::vector<std::string> events;
  };
  const std::vector<Row> rows = {
      {"no items",
       "zorvantic.show.nav.chooser",
       Json::array({"t"}),
       -32602,
       "cmds: can't get a command argument",
       {}},
      {"a broken item",
       "zorvantic.show.nav.chooser",
       Json::array({"t", Json::array({1})}),
       -32602,
       "cmds: can't get a command argument",
       {}},
      // Each record reads its arguments by position; the first that does not fit is named.
      {"no document URL",
       "zorvantic.show.refs",
       Json::array(),
       -32602,
       "cmds: can't get a command argument: argument 0 is missing",
       {}},
      {"a document URL that is no string",
       "zorvantic.move.decl",
       Json::array({1}),
       -32602,
       "cmds: can't get a command argument: argument 0 is no string",
       {}},
      {"a declaration's place that is no offset",
       "zorvantic.move.decl",
       Json::array({"file:///w/a.go", kTarget, "here"}),
       -32602,
       "cmds: can't get a command argument: argument 2 is no offset",
       {}},
      {"an unknown language",
       "zorvantic.show.impls",
       Json::array({"file:///w/a.go", kTarget, "Rust"}),
       -32602,
       "cmds: can't get a command argument: unknown language Rust",
       {}},
      {"a Go target of a .proto lens",
       "zorvantic.nav.to.ext.tgt",
       Json::array({kTarget, "Go"}),
       -32602,
       "cmds: can't get a command argument: argument 1 must be \"Proto\"",
       {}},
      {"a code action without its record",
       "zorvantic.execute-code-cmd",
       Json::array(),
       -32602,
       "execute_code_cmd: bad argument: ",
       {}},
      {"not a command of the server",
       "zorvantic.bogus",
       Json::array(),
       -32603,
       "commands: unexpected command",
       {}},
      {"a failure inside the command",
       "zorvantic.show.nav.chooser",
       Json::array({"t", Json::array({item})}),
       -32603,
       "zorvantic.show.nav.chooser: ",
       {"error.command.zorvantic.show.nav.chooser"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    int hook_calls = 0;
    core::FatalHook old = core::set_fatal_hook([&](std::string_view) { ++hook_calls; });
    Outcome o = run(r.id, r.args);
    core::set_fatal_hook(std::move(old));
    ASSERT_TRUE(o.response && o.response->error);
    EXPECT_EQ(o.response->error->code, r.code);
    EXPECT_TRUE(o.response->error->message.starts_with(r.message_start))
        << o.response->error->message;
    EXPECT_EQ(o.events, r.events);
    EXPECT_EQ(hook_calls, 0);
  }
}

// A dialogue that ends in an edit, for an editor that takes none, is refused before its
// arguments are read or the user is asked anything; every other command runs.
TEST(ExecuteCommand, EditDialoguesNeedAnEditorThatTakesEdits) {
  const Json lists_only = {{"window", {{"showMessage", Json::object()}}},
                           {"experimental", {{"qelvishMethods", {"qelvish/show-chooser"}}}}};
  for (const char* id : {"zorvantic.impl.intfc", "zorvantic.move.decl", "zorvantic.change.sign"}) {
    SCOPED_TRACE(id);
    Outcome o = run(id, Json::array(), lists_only);
    ASSERT_TRUE(o.response && o.response->error);
    EXPECT_EQ(o.response->error->code, -32803);
    EXPECT_TRUE(o.response->error->message.starts_with(
        std::string(id) + ": the editor cannot take the edit this command ends in"))
        << o.response->error->message;
  }
  // Not a dialogue: its arguments are read (and here refused as missing).
  Outcome o = run("zorvantic.show.refs", Json::array(), lists_only);
  ASSERT_TRUE(o.response && o.response->error);
  EXPECT_EQ(o.response->error->code, -32602);
}

}  // namespace
}  // namespace qelvish::go_ls
