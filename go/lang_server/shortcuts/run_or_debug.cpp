// "Run" / "Debug" on the name of func main, and "Run test" / "Debug Test" on the name of a test
// function: the editor runs the lens commands "zorvantic.run.main" [mode, document URL] and
// "zorvantic.run.test" [mode, package path, test name], mode "run" or "debug".
#include "core/lang_server/editor_uris.hpp"
#include "go/lang_server/handlers/common.hpp"
#include "go/lang_server/shortcuts/common.hpp"
#include "go/query/nodes_at.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_ls::shortcuts {
namespace {

namespace syn = go_ty::syn;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;

// "Run" / "Debug" as the action argument; "run" / "debug" as the lens command's.
std::string mode_arg(const nlohmann::json& j) {
  // The match is exact and case-sensitive: "Run" gives "run", but "run" itself, a number or null
  // ends in the throw below.
  if (j.is_string()) {
    if (j == "Run") return "run";
    if (j == "Debug") return "debug";
  }
  // No return follows, so this call has to throw on each path that reaches it.
  go_code_cmd::throw_invalid("raw_code_cmd: failed from_value");
}

// The function declarations named by identifier tokens at the cursor.
std::vector<core::RawNode> named_fns(const CmdCtx& ctx) {
  std::vector<core::RawNode> out;
  for (const core::RawNode& t : tokens_at(ctx)) {
    if (!syn::is_tok(t, GoTokenKind::Id)) continue;
    // Only a direct child of the declaration counts as its name; an identifier nested deeper, such
    // as one in a statement of the body, selects no function.
    auto fn = t.parent();
    if (fn && syn::is(*fn, GoNodeKind::FnDecl)) out.push_back(*fn);
  }
  return out;
}

// The command receives only the mode and the document, not a function name, so the check that the
// cursor is on main happens solely while offering.
class RunOrDebugMain final : public go_code_cmd::RawCodeCmd {
 public:
  explicit RunOrDebugMain(bool debug_offered) : debug_offered_(debug_offered) {}
  std::string_view id() const override { return "shortcut.run.or.debug.main"; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    for (const core::RawNode& fn : named_fns(ctx)) {
      // Go allows a method called main, as in `func (s Server) main()`; the receiver check keeps
      // it from being offered as the program's entry point.
      if (syn::child(fn, GoNodeKind::MethodReceiver) || name_of(fn) != "main") continue;
      offer(out, {"Run", go_code_cmd::CmdKind::NoKind, nlohmann::json("Run"), {}});
      if (debug_offered_)
        offer(out, {"Debug", go_code_cmd::CmdKind::NoKind, nlohmann::json("Debug"), {}});
    }
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    return one_op(
        ctx, go_code_cmd::ExecuteCmd{std::string(kRunMain),
                                     {nlohmann::json(mode_arg(args)),
                                      nlohmann::json(lang_server::editor_uri(ctx.file.url()))}});
  }

 private:
  // Fixed when the shortcut is registered. It only hides the "Debug" entry: exec_raw accepts
  // "Debug" whatever its value.
  bool debug_offered_;
};

// The key names are a contract with RunOrDebugTest::exec_raw, which reads the same three back. The
// kind keeps the capitalised form, since mode_arg does the lower-casing at run time.
nlohmann::json test_data(std::string_view kind, const std::string& pack, const std::string& test) {
  return nlohmann::json{{"kind", kind}, {"pack", pack}, {"test_name", test}};
}

// Unlike main, a test is run by package path and name, so both are captured as arguments when the
// action is offered and the run does not look at the syntax tree again.
class RunOrDebugTest final : public go_code_cmd::RawCodeCmd {
 public:
  explicit RunOrDebugTest(bool debug_offered) : debug_offered_(debug_offered) {}
  std::string_view id() const override { return "shortcut.run.or.debug.test"; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    for (const core::RawNode& fn : named_fns(ctx)) {
      // The name alone does not decide: the query also gets the file, and functions it turns down
      // are skipped without ending the loop.
      if (!go_query::is_test_func(ctx.file, fn)) continue;
      const std::string& pack = ctx.pack.pid().path;
      const std::string name = name_of(fn);
      offer(out, {"Run test", go_code_cmd::CmdKind::NoKind, test_data("Run", pack, name), {}});
      if (debug_offered_)
        offer(out,
              {"Debug Test", go_code_cmd::CmdKind::NoKind, test_data("Debug", pack, name), {}});
    }
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    // These point into args and copy nothing; they stay null when neither accepted shape matches.
    const nlohmann::json *kind = nullptr, *pack = nullptr, *test = nullptr;
    // Arguments may be positional or named: ["Run", "example.com/geo", "TestArea"] gives the same
    // three values as the object that test_data builds. An array needs exactly three elements,
    // while extra keys in an object are ignored.
    if (args.is_array() && args.size() == 3) {
      kind = &args[0];
      pack = &args[1];
      test = &args[2];
    } else if (args.is_object() && args.contains("kind") && args.contains("pack") &&
               args.contains("test_name")) {
      kind = &args["kind"];
      pack = &args["pack"];
      test = &args["test_name"];
    }
    // The pointers are set together or not at all, so testing kind for null also covers pack and
    // test before they are dereferenced. The type of kind is left to mode_arg, which throws the
    // same error.
    if (!kind || !pack->is_string() || !test->is_string())
      go_code_cmd::throw_invalid("raw_code_cmd: failed from_value");
    // The order of the arguments is what the lens command expects: mode, package path, test name.
    // Path and name go out as they came in.
    return one_op(ctx, go_code_cmd::ExecuteCmd{std::string(kRunTest),
                                               {nlohmann::json(mode_arg(*kind)),
                                                nlohmann::json(*pack), nlohmann::json(*test)}});
  }

 private:
  bool debug_offered_;
};

}  // namespace

std::shared_ptr<const go_code_cmd::RawCodeCmd> run_or_debug_main_shortcut(bool debug_offered) {
  return std::make_shared<RunOrDebugMain>(debug_offered);
}

std::shared_ptr<const go_code_cmd::RawCodeCmd> run_or_debug_test_shortcut(bool debug_offered) {
  return std::make_shared<RunOrDebugTest>(debug_offered);
}

}  // namespace qelvish::go_ls::shortcuts
