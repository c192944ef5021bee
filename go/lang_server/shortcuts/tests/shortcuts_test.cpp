// The shortcuts over one small package: what each offers where, and the one editor operation
// its execution answers (chooser entries in their order, annotations, lens commands).

#include <gtest/gtest.h>

#include "go/code_cmd/testing/cmd_check.hpp"
#include "go/lang_server/shortcuts/common.hpp"

namespace qelvish::go_ls::shortcuts {
namespace {

using Json = nlohmann::json;
using go_code_cmd::testing::CmdFixture;
using RawCmd = std::shared_ptr<const go_code_cmd::RawCodeCmd>;

// A client command's arguments as one JSON array.
Json args_json(const go_code_cmd::ExecuteCmd& c) {
  // Starting from an explicit array makes a command without arguments give [] and not null.
  Json a = Json::array();
  for (const auto& v : c.args) a.push_back(v.get());
  return a;
}

constexpr const char* kSrc = R"go(package a

type Shape interface {
	Area() float64
}

type Zed struct{}

func (Zed) Area() float64 { return 0 }

type alpha struct{}

func (*alpha) Area() float64 { return 1 }

type T struct{}

func (T) b() {}
func (T) A(x int,
	y string) {}
func (T) c() {}

type Lonely interface{ Nope() }

type Al = int

var v, w int

func main() {
	loc := 1
	_ = loc
	undefinedThing()
}

func TestParse(t *int) {}
)go";

// The fixture's context with the cursor `at` bytes into the first occurrence of `needle`.
CmdCtx at(const CmdFixture& f, std::string_view needle, std::uint32_t into = 1) {
  CmdCtx c = f.ctx();
  // The range is empty, a bare cursor. With the default of 1 it stands behind the first byte:
  // inside `main`, but right behind a one-letter name such as `w`.
  c.range = {f.range_of(needle).start + into, 0};
  return c;
}

std::vector<std::string> titles(const RawCmd& cmd, const CmdCtx& c) {
  std::vector<CmdAction> out;
  // No diagnostics and no checker are passed, so the offers have to come from the context alone.
  cmd->actions(c, {}, nullptr, out);
  std::vector<std::string> t;
  for (auto& a : out) t.push_back(a.title);
  return t;
}

// Runs the action titled `title` offered at the cursor; its one operation.
EditorBasedChange run(const RawCmd& cmd, const CmdCtx& c, std::string_view title) {
  // The arguments go from actions to exec_raw unchanged, which also tests that each command can
  // read back what it wrote.
  std::vector<CmdAction> out;
  cmd->actions(c, {}, nullptr, out);
  for (auto& a : out) {
    if (a.title != title) continue;
    CmdOutcome r = cmd->exec_raw(c, a.args.get());
    EXPECT_TRUE(r.has_value()) << r.error().message;
    // EXPECT_TRUE does not stop the function, so this return keeps the lines below from reading a
    // result that is not there.
    if (!r) return go_code_cmd::AnnotateLine{};
    EXPECT_EQ(r->changes.size(), 1u);
    EXPECT_TRUE(r->edits.empty());
    return r->changes.front();
  }
  // The empty annotation only satisfies the return type; the test has already failed at this
  // point.
  ADD_FAILURE() << "not offered: " << title;
  return go_code_cmd::AnnotateLine{};
}

// The chooser's title and entry labels, or the annotation's text.
std::pair<std::string, std::vector<std::string>> shown(const EditorBasedChange& op) {
  // The prefix keeps an annotation apart from a chooser whose title has the same words.
  if (auto* a = std::get_if<go_code_cmd::AnnotateLine>(&op)) return {"annotate: " + a->text, {}};
  auto* e = std::get_if<go_code_cmd::ExecuteCmd>(&op);
  // The null check has to come first, since `e` is null for an operation that is no command.
  if (!e || e->name != kShowNavChooser) return {"other", {}};
  std::vector<std::string> labels;
  // A chooser command carries its title as argument 0 and the array of its entries as argument 1.
  for (const Json& item : e->args.at(1).get()) labels.push_back(item["label"]);
  return {e->args.at(0).get().get<std::string>(), labels};
}

// The tests of this suite share one fixture, built before the first of them and deleted after the
// last. They take their contexts from it through at(), which changes a copy, so one test's cursor
// does not reach the next.
class ShortcutsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The second package imports the first with a blank import, which gives "Show package imports"
    // its one entry, b.go.
    fixture = new CmdFixture(kSrc, {{"b/b.go", "package b\n\nimport _ \"example.com/m/a\"\n"}});
  }
  static void TearDownTestSuite() { delete fixture; }
  static CmdFixture* fixture;
};
// A static member that is not inline needs this definition outside the class; SetUpTestSuite fills
// it later.
CmdFixture* ShortcutsTest::fixture = nullptr;

TEST_F(ShortcutsTest, Offering) {
  // `want` is the complete list of titles at the cursor; an empty one means that the command must
  // offer nothing there.
  struct Row {
    RawCmd cmd;
    const char* needle;
    std::vector<std::string> want;
  };
  // The needles are cut to hit one place: "Area() float64\n}" is the method in Shape, as the
  // others have a body behind the result. " := 1" puts the cursor behind the blank, where it no
  // longer touches `loc`.
  const std::vector<Row> rows = {
      {show_intfc_impls_shortcut(), "Shape interface", {"Show implementations"}},
      {show_ty_methods_shortcut(), "Shape interface", {}},
      {show_ty_intfcs_shortcut(), "Shape interface", {}},
      {impl_intfc_shortcut(), "Shape interface", {}},
      {show_intfc_impls_shortcut(), "Zed struct", {}},
      {show_ty_methods_shortcut(), "Zed struct", {"Show methods"}},
      {show_ty_intfcs_shortcut(), "Zed struct", {"Show implemented interfaces"}},
      {impl_intfc_shortcut(), "Zed struct", {"Implement interface"}},
      {show_ty_methods_shortcut(), "Al = int", {}},
      {move_decl_shortcut(), "Al = int", {"Move..."}},
      {show_pack_imports_shortcut(), "package a", {"Show package imports"}},
      {show_pack_imports_shortcut(), "a\n\ntype Shape", {"Show package imports"}},
      {show_intfc_method_impls_shortcut(), "Area() float64\n}", {"Show method implementations"}},
      {show_method_impl_methods_shortcut(),
       "Area() float64 { return 0",
       {"Show implemented methods"}},
      {show_method_impl_methods_shortcut(), "main()", {}},
      {run_or_debug_main_shortcut(true), "main()", {"Run", "Debug"}},
      {run_or_debug_main_shortcut(false), "main()", {"Run"}},
      {run_or_debug_main_shortcut(true), "loc := 1", {}},
      // Not in a test file: go test never runs it.
      {run_or_debug_test_shortcut(true), "TestParse", {}},
      {run_or_debug_test_shortcut(true), "main()", {}},
      {change_sign_shortcut(), "main()", {"Change signature..."}},
      {change_sign_shortcut(), "Area() float64 { return 1", {"Change signature..."}},
      {move_decl_shortcut(), "w int", {"Move..."}},
      {move_decl_shortcut(), "loc := 1", {}},
      {rename_shortcut(), "loc := 1", {"Rename"}},
      {show_refs_shortcut(), "loc := 1", {"Show refs"}},
      {show_refs_shortcut(), " := 1", {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.cmd->id()) + " at " + r.needle);
    // Whole lists are compared, so an extra title or another order fails as well.
    EXPECT_EQ(titles(r.cmd, at(*fixture, r.needle)), r.want);
  }
}

// "Run test" on the functions `go test -run` runs, and on no function that only looks like one.
TEST(ShortcutsRunTest, OnlyOnTests) {
  // The import is renamed to tt, so a test has to be recognized by the package behind the name and
  // not by the text `testing`. Testify fails for the small letter after Test, TestTwo for its
  // second parameter, and TestMain takes a *tt.M.
  CmdFixture f("package a\n", {{"a/a_test.go",
                                "package a\n\nimport tt \"testing\"\n\n"
                                "func TestAlias(t *tt.T) {}\n\nfunc Testify(t *tt.T) {}\n\n"
                                "func TestTwo(t *tt.T, n int) {}\n\nfunc BenchmarkB(b *tt.B) {}\n\n"
                                "func ExampleE() {}\n\nfunc TestMain(m *tt.M) { m.Run() }\n"}});
  auto file = f.proj().file("a/a_test.go");
  // This has to stop the test, because at_fn dereferences `file`.
  ASSERT_TRUE(file);
  const RawCmd cmd = run_or_debug_test_shortcut(false);
  const std::pair<const char*, std::vector<std::string>> rows[] = {
      {"TestAlias", {"Run test"}}, {"Testify", {}},  {"TestTwo", {}},
      {"BenchmarkB", {}},          {"ExampleE", {}}, {"TestMain", {}},
  };
  auto at_fn = [&](const std::string& name) {
    // "func " is 5 bytes long, so the 6 added below puts the cursor behind the first letter of the
    // name.
    auto off = f.proj().offset("a/a_test.go", "func " + name);
    EXPECT_TRUE(off) << name;
    return CmdCtx{f.ctx().snap,
                  file->first,
                  file->second,
                  {static_cast<std::uint32_t>(off.value_or(0) + 6), 0}};
  };
  for (const auto& [name, want] : rows) {
    SCOPED_TRACE(name);
    EXPECT_EQ(titles(cmd, at_fn(name)), want);
  }
  // The editor runs the test of the package.
  auto op = run(run_or_debug_test_shortcut(true), at_fn("TestAlias"), "Debug Test");
  // get_if gives null for another kind of operation, which the assertion below turns into a
  // failure before `test` is used.
  auto* test = std::get_if<go_code_cmd::ExecuteCmd>(&op);
  ASSERT_TRUE(test);
  EXPECT_EQ(test->name, kRunTest);
  // The arguments are the mode, the package path and the function's name, in this order.
  EXPECT_EQ(args_json(*test), Json::parse(R"(["debug", "example.com/m/a", "TestAlias"])"));
}

// Each row goes the whole way from the offer to the answer: run() picks the action by its title,
// executes it, and shown() reduces the operation to a title and labels. An "annotate: " title
// stands for the case without results.
TEST_F(ShortcutsTest, NavigationAnswers) {
  struct Row {
    RawCmd cmd;
    const char* needle;
    const char* title;
    std::string want_title;
    std::vector<std::string> want_labels;
  };
  // The expected orders are sorted, not those of the source: T declares b, A, c and lists A, b, c,
  // while alpha comes before Zed because case is ignored. alpha declares Area on a pointer
  // receiver and still counts as an implementation.
  const std::vector<Row> rows = {
      {show_intfc_impls_shortcut(),
       "Shape interface",
       "Show implementations",
       "Implementations",
       {"$(symbol-class)alpha", "$(symbol-class)Zed"}},
      {show_intfc_impls_shortcut(),
       "Lonely interface",
       "Show implementations",
       "annotate: No Implementations",
       {}},
      {show_intfc_method_impls_shortcut(),
       "Area() float64\n}",
       "Show method implementations",
       "Implementations",
       {"$(symbol-method)alpha.Area", "$(symbol-method)Zed.Area"}},
      {show_intfc_method_impls_shortcut(),
       "Nope()",
       "Show method implementations",
       "annotate: No Implementations",
       {}},
      {show_method_impl_methods_shortcut(),
       "Area() float64 { return 0",
       "Show implemented methods",
       "Implemented Methods",
       {"$(symbol-method)Shape.Area"}},
      {show_ty_methods_shortcut(),
       "T struct",
       "Show methods",
       "Methods",
       {"$(symbol-method)A", "$(symbol-method)b", "$(symbol-method)c"}},
      {show_ty_methods_shortcut(),
       "alpha struct",
       "Show methods",
       "Methods",
       {"$(symbol-method)Area"}},
      {show_ty_methods_shortcut(),
       "Zed struct",
       "Show methods",
       "Methods",
       {"$(symbol-method)Area"}},
      {show_ty_intfcs_shortcut(),
       "Zed struct",
       "Show implemented interfaces",
       "Implemented Interfaces",
       {"$(symbol-interface)Shape"}},
      {show_ty_intfcs_shortcut(),
       "T struct",
       "Show implemented interfaces",
       "annotate: No Implemented Interfaces",
       {}},
      {show_pack_imports_shortcut(),
       "package a",
       "Show package imports",
       "Package Imports",
       {"$(file)b.go"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.cmd->id()) + " at " + r.needle);
    // The cursor for the offer is also the one for the execution, as run() uses one context for
    // both.
    auto [title, labels] = shown(run(r.cmd, at(*fixture, r.needle), r.title));
    EXPECT_EQ(title, r.want_title);
    EXPECT_EQ(labels, r.want_labels);
  }
}

TEST_F(ShortcutsTest, EntriesCarryPackageSignatureAndRanges) {
  auto op = run(show_ty_methods_shortcut(), at(*fixture, "T struct"), "Show methods");
  auto& e = std::get<go_code_cmd::ExecuteCmd>(op);
  // Entry 0 is A, the first in sorted order, although b stands before it in the source.
  const Json& first = e.args.at(1).get().at(0);
  // A signature over two lines is shown on one.
  EXPECT_EQ(first["description"], "(x int, y string)");
  // Reading with [] from a const Json needs the key to exist, so `detail` is expected as an
  // explicit null.
  EXPECT_TRUE(first["detail"].is_null());
  // The entry spans the declaration; the select range is its name.
  EXPECT_EQ(first["location"]["select_range"]["start"]["line"], 17);
  EXPECT_EQ(first["location"]["range"]["end"]["line"], 18);

  auto impls =
      run(show_intfc_impls_shortcut(), at(*fixture, "Shape interface"), "Show implementations");
  // For a type the description is its package path in parentheses, not a signature.
  EXPECT_EQ(std::get<go_code_cmd::ExecuteCmd>(impls).args.at(1).get().at(0)["description"],
            "(example.com/m/a)");
}

TEST_F(ShortcutsTest, ActionAnswers) {
  const std::string uri(fixture->ctx().file.url().as_str());
  // std::get throws on another kind of operation, which fails the test. The lambda returns a copy,
  // so the result outlives the temporary that run() gives.
  auto cmd_of = [](const EditorBasedChange& op) { return std::get<go_code_cmd::ExecuteCmd>(op); };

  auto main = cmd_of(run(run_or_debug_main_shortcut(true), at(*fixture, "main()"), "Run"));
  EXPECT_EQ(main.name, kRunMain);
  // The main command names the file by its URL, unlike the test command, which takes a package
  // path and a function name.
  EXPECT_EQ(args_json(main), Json::array({"run", uri}));

  auto move = cmd_of(run(move_decl_shortcut(), at(*fixture, "w int"), "Move..."));
  EXPECT_EQ(move.name, "zorvantic.move.decl");
  // Argument 1 is the target as JSON; w is the second name of `var v, w int` and has to be told
  // apart from v.
  EXPECT_EQ(move.args.at(1).get()["type"], "Var");
  EXPECT_EQ(move.args.at(1).get()["name"], "w");

  auto sign = cmd_of(run(change_sign_shortcut(), at(*fixture, "Area() float64 { return 1"),
                         "Change signature..."));
  EXPECT_EQ(sign.args.at(1).get()["type"], "Method");
  EXPECT_EQ(sign.args.at(1).get()["ty_name"], "alpha");
  // The receiver `(*alpha)` is split into the bare type name and the pointer flag.
  EXPECT_EQ(sign.args.at(1).get()["ptr"], true);

  auto impl = cmd_of(run(impl_intfc_shortcut(), at(*fixture, "Zed struct"), "Implement interface"));
  // Here the type is given by its plain name, not by a target object.
  EXPECT_EQ(args_json(impl), Json::array({uri, "Zed"}));

  const CmdCtx c = at(*fixture, "loc := 1");
  auto rename = std::get<go_code_cmd::InvokeRename>(run(rename_shortcut(), c, "Rename"));
  // The rename starts at the cursor, one byte behind the start of `loc`, and is not moved to the
  // start of the name.
  EXPECT_EQ(rename.offset, c.range.start);

  auto refs = cmd_of(run(show_refs_shortcut(), c, "Show refs"));
  EXPECT_EQ(refs.name, kShowRefsInView);
  // "Show refs" is offered on a name without a declaration too; the missing one shows up in the
  // answer as a warning.
  auto none = std::get<go_code_cmd::AnnotateLine>(
      run(show_refs_shortcut(), at(*fixture, "undefinedThing"), "Show refs"));
  EXPECT_EQ(none.text, "No Declaration for undefinedThing was Found");
  EXPECT_EQ(none.kind, go_code_cmd::AnnotationKind::Warn);
}

TEST_F(ShortcutsTest, ArgumentsThatDoNotReadBackAreRefused) {
  const CmdCtx c = at(*fixture, "Zed struct");
  // The commands listed expect different arguments, such as a target or a node id, and the object
  // {"bogus": 1} fits none of them.
  for (const RawCmd& cmd : {show_ty_methods_shortcut(), run_or_debug_main_shortcut(true),
                            run_or_debug_test_shortcut(true), show_pack_imports_shortcut()}) {
    SCOPED_TRACE(cmd->id());
    go_code_cmd::CmdOutcome r;
    try {
      // A refusal may be thrown or returned. The catch turns the thrown one into the returned
      // form, so that one pair of checks covers both.
      r = cmd->exec_raw(c, Json{{"bogus", 1}});
    } catch (const go_code_cmd::CmdFailure& f) {
      r = std::unexpected(f.error());
    }
    // The error may be read only when there is no value, so this check has to stop the test.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, go_code_cmd::CmdError::InvalidParams);
  }
}

TEST(ShortcutRegistry, OrderAndSettings) {
  struct Row {
    bool show_refs, rename, run_debug, navigate, full;
    std::vector<std::string> ids;
  };
  // With the settings off, "Implement interface" remains, so it depends on none of them. The last
  // row turns rename on together with full_lsp and still expects no rename command: full_lsp takes
  // precedence.
  const std::vector<Row> rows = {
      {false, false, false, false, false, {"shortcut.impl.intfc"}},
      {true,
       true,
       true,
       true,
       false,
       {"shortcut.show.refs", "shortcut.rename", "shortcut.impl.intfc",
        "shortcut.run.or.debug.main", "shortcut.run.or.debug.test", "shortcut.move.decl",
        "shortcut.change.sign", "shortcut.show.ty.intfcs", "shortcut.show.intfc.impls",
        "shortcut.show.intfc.method.impls", "shortcut.show.method.impl.methods",
        "shortcut.show.ty.methods", "shortcut.show.pack.imports"}},
      {false, true, false, false, true, {"shortcut.impl.intfc"}},
  };
  for (const Row& r : rows) {
    go_config::GoLsConfig s;
    s.code_action_show_refs = r.show_refs;
    s.code_action_rename = r.rename;
    s.code_action_run_debug = r.run_debug;
    s.code_action_navigate = r.navigate;
    s.full_lsp = r.full;
    go_code_cmd::CodeCmdRegistry reg;
    // The registry is new for each row, so no entry of the row before is counted.
    register_shortcuts(reg, s);
    std::vector<std::string> ids;
    for (const auto& e : reg.entries()) {
      // id() gives a string_view, from which a string is made only explicitly; emplace_back does
      // that.
      ids.emplace_back(e.cmd->id());
      EXPECT_TRUE(e.any_module);
    }
    // The ids are compared in the order of the entries, so moving a registration fails the test.
    EXPECT_EQ(ids, r.ids);
  }
}

}  // namespace
}  // namespace qelvish::go_ls::shortcuts
