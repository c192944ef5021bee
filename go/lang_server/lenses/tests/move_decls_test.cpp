// Moving declarations: which declarations of a file can move and how each is described, the
// "move..." lenses over them, and the dialogue of the move command with a scripted editor.

#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "core/lang_server/docs.hpp"

#include "go/code_mods/tests/mods_fixture.hpp"
#include "go/lang_server/chooser/tests/editor_stub.hpp"
#include "go/lang_server/lenses/code_lens.hpp"
#include "go/lang_server/lenses/overlays/move_decls.hpp"
#include "go/proj/find/ext_ref_target_json.hpp"
#include "go/proj/testing/proj_fixture.hpp"

using namespace qelvish;
using namespace qelvish::go_ls;
using namespace qelvish::go_ls::handlers;
using namespace qelvish::go_ls::lenses;
using go_ls::testing::EditorStub;
using go_proj::find::ExtRefTarget;
using go_proj::testing::ProjFixture;
using K = ExtRefTarget::Kind;
using Json = lsp::Json;

namespace {

// The exact spelling matters: tests compare substrings of this text, expect nine declarations from
// it, and check with after() that the file is still gofmt-clean once Pure has left. The padding
// after c1 is therefore part of the fixture. The nine are A, B, the var pair, the const group, T,
// M, N, F and Pure.
const char* const kShapes = R"(package a

import "fmt"

type (
	A struct{ n int }
	B = int
)

var x, y = 1, 2

const (
	c1     = 1
	c2, c3 = 2, 3
)

type T struct{}

func (t *T) M(p int) (int, error) { return p, nil }

func (t T) N() {}

func F() { fmt.Println(x, y, c1, c2, c3, A{}, B(0)) }

func Pure() int { return 1 }
)";

// A type whose methods are all in its file, using nothing of its package.
const char* const kSelfContained = R"(package a

type S struct{ V int }

func (s S) Get() int { return s.V }

func (s *S) Set(v int) { s.V = v }
)";

// Declarations that never move, beside one that does.
const char* const kOdd = R"(package odd

import "fmt"

func (s []int) Bad() {}

var _ = fmt.Sprint

)))

func Good() {}
)";

// The project is built once per suite and shared, so a test that writes to it must put the files
// back. Each test gets its own editor stub, document versions and snapshot.
class MoveDecls : public ::testing::Test {
 protected:
  // gtest runs this once for MoveDecls and again for MoveCmd, which inherits it. One static
  // pointer is enough because suites run one after the other and the teardown deletes the project
  // and clears the pointer in between.
  static void SetUpTestSuite() {
    fx = new ProjFixture();
    fx->write("a/a.go", kShapes);
    // Other is a method of T outside a.go, so it is never counted or moved along with T. It is
    // also why moving T into another package is refused.
    fx->write("a/b.go", "package a\n\nfunc (t T) Other() {}\n");
    fx->write("a/s.go", kSelfContained);
    // The _windows suffix is a build constraint in Go. The tests rely on this file being left out
    // of the build: a move out of it is refused and it isn't offered as a destination.
    fx->write("a/a_windows.go", "package a\n\nfunc Win() {}\n");
    fx->write("a/a_test.go", "package a\n\nfunc helperForTests() {}\n");
    // This file belongs to the external test package a_test, which shares its directory with a. It
    // makes example.com/m/a appear twice in the package list, and it is the only file of that test
    // package.
    fx->write("a/x_test.go", "package a_test\n\nvar Ext = 1\n");
    fx->write("c/c.go", "package c\n\nvar C = 1\n");
    // Two files declaring init, and one the build leaves out.
    fx->write("ini/i1.go", "package ini\n\nfunc init() { println(1) }\n");
    fx->write("ini/i2.go", "package ini\n\nfunc init() { println(2) }\n");
    // It declares no init of its own, so whatever init turns up in its edits came from the file
    // being moved out of.
    fx->write("ini/i3.go", "package ini\n\nvar I = 3\n");
    // Two declarations of init in one file.
    fx->write("ini/i4.go",
              "package ini\n\nfunc init() { println(41) }\n\nfunc init() { println(42) }\n");
    // The gofuzz tag isn't set, so this file is outside the build although it has a package clause
    // like its neighbours.
    fx->write("ini/fuzz.go",
              "//go:build gofuzz\n\npackage ini\n\nfunc Fuzz(b []byte) int { return 0 }\n");
    fx->write("ini/i_test.go", "package ini\n\nfunc helper() {}\n");
    fx->write("odd/odd.go", kOdd);
    // A method whose receiver names an alias of an instance.
    fx->write("odd/inst.go",
              "package odd\n\ntype Box[T any] struct{ v T }\n\ntype Inst = Box[int]\n\n"
              "func (Inst) OnInst() {}\n");
    // An empty test file, there as a destination for the refusal of moving OnInst away from its
    // type's production code.
    fx->write("odd/odd_test.go", "package odd\n");
    // Methods whose receivers are written in parentheses.
    fx->write("odd/paren.go",
              "package odd\n\ntype P struct{}\n\nfunc (*(P)) Method1() {}\n\nfunc ((P)) M() {}\n");
    // The last of two aligned one-line methods, before a commented declaration.
    fx->write("al/a.go",
              "package al\n\ntype T struct{}\n\nfunc (T) B() int              { return 2 }\n"
              "func (T) Longer(x int) string { return \"\" }\n\n// C follows.\nfunc C() {}\n");
    fx->write("al/b.go", "package al\n");
    // A small stand-alone fmt, enough for the Println and Sprint calls in the sources above. Its
    // document is also the one that must get no lenses.
    fx->write_std("fmt/print.go",
                  "package fmt\n\nfunc Println(a ...any) {}\n\nfunc Sprint(a ...any) string { "
                  "return \"\" }\n");
    // Everything is written before this one sync, so the snapshots taken in SetUp see the whole
    // project.
    ASSERT_TRUE(fx->sync());
  }
  static void TearDownTestSuite() {
    delete fx;
    fx = nullptr;
  }
  // No document is ever registered in the fresh version data, so to the code under test every file
  // is closed and its text is the project's.
  void SetUp() override {
    docs_vd = std::make_unique<vdata::VData>();
    docs_map = std::make_unique<lang_server::DocVersions>(docs_vd->reader());
    snap = fx->snapshot();
  }

  std::string uri(const std::string& rel) { return std::string(fx->url(rel).as_str()); }
  DocCtx doc(const std::string& rel) {
    auto d = get_doc_ctx(snap, docs_map->view(), uri(rel));
    EXPECT_TRUE(d) << rel;
    return *d;
  }

  static ProjFixture* fx;
  EditorStub ed;
  // Declared before docs_map, which is made from its reader, so that docs_map is destroyed first.
  std::unique_ptr<vdata::VData> docs_vd;
  std::unique_ptr<lang_server::DocVersions> docs_map;
  go_proj::GoProjSnapshot snap;
};
ProjFixture* MoveDecls::fx = nullptr;

// Only this one setting differs from the default config, so comparing the two configs shows what
// the setting alone does.
go_config::GoLsConfig move_lens_on() {
  go_config::GoLsConfig c;
  c.code_lens_move_decl = true;
  return c;
}

// Rows are matched by index, so the order is checked too: it is source order. A var or const
// declaration is one entry whose target and range stand for its first name only, so the pair x, y
// is found under "x" and the const group under "c1", with the kind Var. A type's range starts at
// its name, without the type keyword, while a function's or method's covers the whole declaration.
TEST_F(MoveDecls, MovableDeclarationsOfAFile) {
  const DocCtx d = doc("a/a.go");
  const go_lang::GoPackId pid = d.pack.pid();
  const std::string text = *d.file.text();
  struct Row {
    std::string label;
    std::optional<std::string> detail;
    ExtRefTarget target;
    // The text the range covers.
    std::string over;
  };
  const std::vector<Row> want = {
      {"$(symbol-class) A", std::nullopt, {K::Ty, pid, "A"}, "A struct{ n int }"},
      {"$(symbol-class) B", std::nullopt, {K::TyAlias, pid, "B"}, "B = int"},
      {"$(symbol-variable) x, y", std::nullopt, {K::Var, pid, "x"}, "x"},
      {"$(symbol-variable) c1, c2, c3", std::nullopt, {K::Var, pid, "c1"}, "c1"},
      {"$(symbol-class) T", std::nullopt, {K::Ty, pid, "T"}, "T struct{}"},
      {"$(symbol-method) M",
       "(t *T) (p int) (int, error)",
       {K::Method, pid, "M", "T", true},
       "func (t *T) M(p int) (int, error) { return p, nil }"},
      {"$(symbol-method) N", "(t T) ()", {K::Method, pid, "N", "T", false}, "func (t T) N() {}"},
      {"$(symbol-function) F",
       "()",
       {K::Func, pid, "F"},
       "func F() { fmt.Println(x, y, c1, c2, c3, A{}, B(0)) }"},
      {"$(symbol-function) Pure", "() int", {K::Func, pid, "Pure"}, "func Pure() int { return 1 }"},
  };
  const std::vector<overlays::MovableDecl> got = overlays::file_movable_decls(d.file.ast(), pid);
  // Fatal, because the loop below indexes got by the positions of want.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].label);
    EXPECT_EQ(got[i].label, want[i].label);
    EXPECT_EQ(got[i].detail, want[i].detail);
    EXPECT_EQ(got[i].target, want[i].target);
    EXPECT_EQ(text.substr(got[i].start, got[i].len), want[i].over);
  }
}

TEST_F(MoveDecls, UnmovableDeclarationsAreSkipped) {
  // The unreadable receiver, the import, the package clause and the broken fragment give
  // nothing; the blank variable and the function after the fragment still move.
  const DocCtx d = doc("odd/odd.go");
  std::vector<std::string> labels;
  for (const auto& m : overlays::file_movable_decls(d.file.ast(), d.pack.pid()))
    labels.push_back(m.label);
  // Finding Good here shows that the broken fragment doesn't end the walk over the file's
  // declarations.
  EXPECT_EQ(labels, (std::vector<std::string>{"$(symbol-variable) _", "$(symbol-function) Good"}));
}

TEST_F(MoveDecls, LensesUnderTheirSettingInOwnModulesOnly) {
  // A missing result is recorded as a failure before the empty list stands in for it, so the
  // checks for "no lenses" below can't pass merely because the request failed.
  auto lenses = [&](const std::string& u, const go_config::GoLsConfig& cfg) {
    auto r = provide_code_lens(ed.client(), lsp::CodeLensParams{{u}}, snap, docs_map->view(), cfg);
    EXPECT_TRUE(r && *r) << u;
    return r && *r ? **r : std::vector<lsp::CodeLens>{};
  };
  // Off: nothing.
  EXPECT_TRUE(lenses(uri("a/a.go"), go_config::GoLsConfig{}).empty());
  // On, for an editor that takes no edits (the move is a dialogue that ends in one): nothing
  // either, whatever lists it declares.
  ed.client().set_editor_caps(
      lsp::EditorCaps::from_capabilities(Json{{"window", {{"showMessage", Json::object()}}}}));
  EXPECT_TRUE(lenses(uri("a/a.go"), move_lens_on()).empty());

  // On, for an editor with workspace/applyEdit: one lens per movable declaration, carrying
  // [document URL, target, its offset].
  ed.client().set_editor_caps(
      lsp::EditorCaps::from_capabilities(Json{{"workspace", {{"applyEdit", true}}}}));
  const std::vector<lsp::CodeLens> ls = lenses(uri("a/a.go"), move_lens_on());
  ASSERT_EQ(ls.size(), 9u);
  const DocCtx d = doc("a/a.go");
  const pos_conv::LineIndex lines(d.file.text());
  // Recomputed from the same syntax tree. Lens i must belong to declaration i, so the lenses have
  // to keep the order of file_movable_decls.
  const auto first = overlays::file_movable_decls(d.file.ast(), d.pack.pid());
  for (std::size_t i = 0; i < ls.size(); ++i) {
    SCOPED_TRACE(first[i].label);
    ASSERT_TRUE(ls[i].command);
    EXPECT_EQ(ls[i].command->title, "move...");
    EXPECT_EQ(ls[i].command->command, "zorvantic.move.decl");
    ASSERT_TRUE(ls[i].command->arguments);
    const auto& args = *ls[i].command->arguments;
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0], Json(uri("a/a.go")));
    // The start offset is what the command later takes as its place argument. It tells apart
    // declarations whose targets are equal, such as two init functions in one file.
    EXPECT_EQ(args[2], Json(first[i].start));
    // The target travels to the editor and back as JSON, so it is decoded again here and must
    // compare equal to the one that was encoded.
    auto back = go_proj::find::ext_ref_target_from_json(args[1]);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, first[i].target);
    const lsp::Range want = offsets_to_range(lines, first[i].start, first[i].start + first[i].len);
    EXPECT_EQ(ls[i].range.start.line, want.start.line);
    EXPECT_EQ(ls[i].range.start.character, want.start.character);
    EXPECT_EQ(ls[i].range.end.line, want.end.line);
    EXPECT_EQ(ls[i].range.end.character, want.end.character);
    // The command is already filled in, so nothing is kept for a later codeLens/resolve request.
    EXPECT_FALSE(ls[i].data);
  }

  // Nor a file the build leaves out.
  EXPECT_TRUE(lenses(uri("ini/fuzz.go"), move_lens_on()).empty());
  // The counterpart to fuzz.go: a file of the same package that is in the build does get lenses,
  // so the empty answer above isn't due to the package.
  EXPECT_FALSE(lenses(uri("ini/i1.go"), move_lens_on()).empty());

  // A standard-library document gets none.
  auto fmt_pack = fx->pack(go_lang::GoPackId{"fmt"});
  ASSERT_TRUE(fmt_pack && !fmt_pack->files().empty());
  const std::string fmt_uri(fmt_pack->files().front().url().as_str());
  EXPECT_TRUE(lenses(fmt_uri, move_lens_on()).empty());
}

// ---- The command ----------------------------------------------------------------------------

// What the scripted editor answers to one chooser list.
using ListAnswer = std::function<lsp::CallResult(const Json& params)>;

// Wraps the value in a filled optional. ok(nullptr) is therefore a successful answer holding JSON
// null, which is how these scripts express a dismissal, and not an absent value.
lsp::CallResult ok(Json j) {
  return lsp::CallResult(std::optional<Json>(std::move(j)));
}
// -32603 is JSON-RPC's code for an internal error.
lsp::CallResult rpc_error() {
  return std::unexpected(lsp::JsonRpcError{-32603, "the editor failed", std::nullopt});
}

// Picks the entries with these labels.
ListAnswer pick(std::vector<std::string> labels) {
  // Answers with the entries' own value fields, so tests needn't know how a choice is encoded.
  // Labels are compared exactly: "$(package) example.com/m/a " with its trailing space is the main
  // list's entry, the same text without it belongs to the package list. Every entry with a
  // matching label is sent, so picking the package list's "example.com/m/a", which occurs twice,
  // would answer with two values.
  return [labels](const Json& p) {
    Json out = Json::array();
    for (const std::string& l : labels) {
      bool found = false;
      for (const Json& it : p["items"])
        if (it["label"] == l) {
          out.push_back(it["value"]);
          found = true;
        }
      // Records a failure but still answers, so the dialogue goes on and the message shows the
      // list that was really offered.
      EXPECT_TRUE(found) << "no entry " << l << " in " << p.dump();
    }
    return ok(out);
  };
}
ListAnswer dismiss() {
  return [](const Json&) { return ok(nullptr); };
}
ListAnswer fail() {
  return [](const Json&) { return rpc_error(); };
}
// For raw answers that pick can't produce, such as a value that was never offered, or an empty
// array, which means "nothing selected" and differs from the null of dismiss.
ListAnswer answer(Json j) {
  return [j](const Json&) { return ok(j); };
}

// The text with protocol edits applied (ASCII text, edits in increasing order).
std::string text_after_edits(const std::string& text, const Json& edits) {
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') starts.push_back(i + 1);
  auto at = [&](const Json& pos) {
    return starts.at(pos["line"].get<std::size_t>()) + pos["character"].get<std::size_t>();
  };
  std::string out = text;
  // Works from the last edit to the first, since each replacement shifts only the text after it.
  // With edits at offsets 3 and 10, doing 10 first leaves 3 valid.
  for (auto e = edits.rbegin(); e != edits.rend(); ++e)
    out.replace(at((*e)["range"]["start"]), at((*e)["range"]["end"]) - at((*e)["range"]["start"]),
                (*e)["newText"].get<std::string>());
  return out;
}

// Plays the move dialogue against an editor whose list answers come from a script. A test passes
// one answer per list to run(), then reads what was shown through titles() and labels(), and what
// was sent through methods(), events() and the stub's requests.
class MoveCmd : public MoveDecls {
 protected:
  void SetUp() override {
    MoveDecls::SetUp();
    lsp::EditorCaps caps;
    caps.custom_methods = {"qelvish/new-chooser", "qelvish/show-chooser", "qelvish/close-chooser",
                           "qelvish.go/apply-editor-based-change", "qelvish/navigate"};
    // workspace/applyEdit isn't declared here, so edits are expected through the custom
    // apply-editor-based-change request.
    ed.client().set_editor_caps(caps);
    ed.answer = [this](const std::string& method, const Json& params) -> lsp::CallResult {
      // The script's answers run while this lock is held, so an answer must not call titles() or
      // labels(), which take the same non-recursive mutex.
      std::lock_guard lk(mu);
      if (method == "qelvish/new-chooser") return new_chooser;
      if (method == "qelvish/show-chooser") {
        // Recorded before it is answered, so a list that gets dismissed or fails still counts as
        // shown.
        lists_shown.push_back(params);
        // Once the script is used up, each further list is dismissed. A dialogue longer than its
        // script thus comes to an end, and several tests leave the closing main list to this.
        if (next < script.size()) return script[next++](params);
        return ok(nullptr);
      }
      if (method == "qelvish.go/apply-editor-based-change" || method == "workspace/applyEdit")
        return apply;
      // Other requests, such as closing the chooser and navigating, succeed with null.
      return ok(nullptr);
    };
  }

  // Runs the command over the document's declaration named by its lens target (and place).
  CmdAnswer run(const std::string& rel, const ExtRefTarget& t, std::vector<ListAnswer> lists,
                std::optional<std::uint32_t> at = std::nullopt) {
    {
      // Starts the script over and forgets earlier lists, so titles() and labels() describe the
      // latest run only. The stub's requests and telemetry aren't reset here: a test that runs
      // twice and counts them calls ed.clear() in between. The lock ends with this block because
      // the command calls back into the answer function, which takes it again.
      std::lock_guard lk(mu);
      script = std::move(lists);
      next = 0;
      lists_shown.clear();
    }
    return overlays::move_decl_cmd(ed.client(), snap, doc(rel), go_config::GoLsConfig{}, t, at);
  }
  // Only for targets in package a. Tests on other packages build the target themselves, with that
  // package's id.
  ExtRefTarget tgt(K k, std::string name, std::string ty = "", bool ptr = false) {
    return ExtRefTarget{k, fx->pid("a"), std::move(name), std::move(ty), ptr};
  }
  // Titles and labels of every list shown.
  std::vector<std::string> titles() {
    std::lock_guard lk(mu);
    std::vector<std::string> out;
    for (const Json& p : lists_shown) out.push_back(p["title"].is_null() ? "<null>" : p["title"]);
    return out;
  }
  std::vector<std::string> labels(std::size_t list) {
    std::lock_guard lk(mu);
    std::vector<std::string> out;
    // An index past the lists shown gives an empty vector, so the comparison in the test fails
    // with a readable difference and nothing is read out of bounds.
    if (list >= lists_shown.size()) return out;
    // Separators get a "--" prefix, so that a heading can't be mistaken for an entry that can be
    // picked.
    for (const Json& it : lists_shown[list]["items"])
      out.push_back(it["separator"] == true ? "--" + it["label"].get<std::string>()
                                            : it["label"].get<std::string>());
    return out;
  }
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const Json& t : ed.telemetry()) out.push_back(t["event"]);
    return out;
  }
  // The methods of the editor's requests after the chooser was opened, in order.
  std::vector<std::string> methods() {
    std::vector<std::string> out;
    for (const Json& r : ed.requests()) out.push_back(r["method"]);
    return out;
  }

  // Guards script, next and lists_shown, which the answer callback shares with run() and the
  // helpers.
  std::mutex mu;
  std::vector<ListAnswer> script;
  std::size_t next = 0;
  std::vector<Json> lists_shown;
  // The files an editor-based change edits, relative path -> text afterwards; each must be as
  // gofmt writes it.
  std::map<std::string, std::string> after(const Json& change) {
    std::map<std::string, std::string> out;
    // The URL of a file "x" at the project's root is used to learn the root's prefix. Dropping its
    // last character leaves the prefix up to the slash, so cutting that many characters off a
    // file's URL gives a path such as "a/a.go".
    const std::string root = std::string(fx->url("x").as_str());
    for (const auto& [u, edits] : change["changes"]["changes"].items()) {
      // A file may be listed without any edits. It isn't changed, so it isn't checked either.
      if (edits.empty()) continue;
      const std::string rel = u.substr(root.size() - 1);
      auto file = fx->file(rel);
      EXPECT_TRUE(file) << rel;
      if (file) out[rel] = text_after_edits(std::string(*file->second.text()), edits);
    }
    // The edited texts are checked together, and an empty result means gofmt would change none of
    // them. Some tests call after() for this check alone and ignore what it returns.
    EXPECT_EQ(go_code_mods::testing::gofmt_unclean(out), "") << "not as gofmt writes them";
    return out;
  }

  // The answers to opening a chooser and to applying edits. A test may replace them before run().
  // gtest makes a new fixture object for each test, so the replacement doesn't leak into the next
  // one.
  lsp::CallResult new_chooser = ok(Json(7u));
  lsp::CallResult apply = ok(Json{{"applied", true}});
};

using V = std::vector<std::string>;

TEST_F(MoveCmd, MainListOfAVariable) {
  auto r = run("a/a.go", tgt(K::Var, "x"), {dismiss()});
  ASSERT_TRUE(r) << r.error().message;
  // x and y count as one item, because items are declarations and not names.
  EXPECT_EQ(titles(), V{"Move (1 item to move)"});
  // Of package a's files, the list leaves out a.go, which the move starts from, a_windows.go,
  // which isn't in the build, and x_test.go, which belongs to the external test package. The
  // ordinary test file a_test.go is offered.
  EXPECT_EQ(labels(0), (V{"$(list-selection) 1 item to move", "$(package) example.com/m/a ",
                          "--files", "$(file) a_test.go", "$(file) b.go", "$(file) s.go"}));
  // Dismissed: the chooser is closed, nothing else happens.
  EXPECT_EQ(methods(), (V{"qelvish/new-chooser", "qelvish/show-chooser", "qelvish/close-chooser"}));
  // This event is sent for a dialogue that ends without a move as well. A completed move adds
  // "feature.move.decl" after it.
  EXPECT_EQ(events(), V{"log.move.decl"});

  // From a file the build leaves out, nothing moves: no chooser, a refusal that says why.
  ed.clear();
  r = run("a/a_windows.go", tgt(K::Func, "Win"), {dismiss()});
  ASSERT_FALSE(r);
  EXPECT_TRUE(lsp::is_refusal(r.error()));
  EXPECT_TRUE(ed.requests("qelvish/new-chooser").empty());
  EXPECT_EQ(r.error().message,
            "move_decl: a_windows.go is not part of the build here, so a move out of it can't be "
            "checked");
}

TEST_F(MoveCmd, LaterNameOfAVarDeclarationStandsForTheDeclaration) {
  // y (as the move shortcut names it) selects the declaration of x and y.
  auto r = run("a/a.go", tgt(K::Var, "y"), {pick({"$(list-selection) 1 item to move"}), dismiss()});
  ASSERT_TRUE(r) << r.error().message;
  std::vector<std::string> picked;
  {
    std::lock_guard lk(mu);
    // The main list, the item selection and the main list again. The script dismisses the
    // selection, and the last list falls to the default dismissal.
    ASSERT_EQ(lists_shown.size(), 3u);
    for (const Json& it : lists_shown[1]["items"])
      if (it["picked"] == true) picked.push_back(it["label"]);
  }
  EXPECT_EQ(picked, V{"$(symbol-variable) x, y"});
}

TEST_F(MoveCmd, MethodsOfATypeToggleAlong) {
  // T has M and N in the document (Other in b.go never counts).
  auto r = run("a/a.go", tgt(K::Ty, "T"),
               {pick({"$(symbol-method) Move methods: true"}),
                pick({"$(symbol-method) Move methods: false"}),
                pick({"$(list-selection) 3 items to move"}), dismiss()});
  ASSERT_TRUE(r) << r.error().message;
  // The entry's label shows the current state, so picking "Move methods: true" switches it off:
  // the count drops from 3 (T, M and N) to 1, and the second pick brings it back. The fourth list
  // is the item selection, which the script dismisses. The main list then returns with its count
  // unchanged.
  EXPECT_EQ(titles(), (V{"Move (3 items to move)", "Move (1 item to move)",
                         "Move (3 items to move)", "Choose Items", "Move (3 items to move)"}));
  // The item selection shows every declaration, the type and its methods picked.
  std::vector<std::string> picked;
  {
    std::lock_guard lk(mu);
    EXPECT_EQ(lists_shown[3]["multi"], true);
    for (const Json& it : lists_shown[3]["items"])
      if (it["picked"] == true) picked.push_back(it["label"]);
  }
  EXPECT_EQ(picked, (V{"$(symbol-class) T", "$(symbol-method) M", "$(symbol-method) N"}));
  // Unpicking everything counts 0 items.
  r = run("a/a.go", tgt(K::Ty, "T"),
          {pick({"$(list-selection) 3 items to move"}), answer(Json::array()), dismiss()});
  ASSERT_TRUE(r);
  // An empty array is taken as a selection of nothing, whereas a dismissal would have kept the
  // three items.
  EXPECT_EQ(titles().back(), "Move (0 items to move)");
}

// The five answers meet these lists: 0 main, 1 packages (dismissed), 2 main, 3 packages (c
// chosen), 4 main (dismissed). The indexes used below follow this order.
TEST_F(MoveCmd, PackageChoiceOffersOwnPackagesOnly) {
  auto r =
      run("a/a.go", tgt(K::Func, "Pure"),
          {pick({"$(package) example.com/m/a "}), dismiss(), pick({"$(package) example.com/m/a "}),
           pick({"$(package) example.com/m/c"}), dismiss()});
  ASSERT_TRUE(r) << r.error().message;
  // The own module's packages; the standard library is no target. A path with an external test
  // package is listed twice.
  EXPECT_EQ(labels(1), (V{"$(package) example.com/m/a", "$(package) example.com/m/a",
                          "$(package) example.com/m/al", "$(package) example.com/m/c",
                          "$(package) example.com/m/ini", "$(package) example.com/m/odd"}));
  {
    std::lock_guard lk(mu);
    // The two entries for example.com/m/a have the same label, and only the description tells the
    // test package apart.
    EXPECT_TRUE(lists_shown[1]["items"][0]["desc"].is_null());
    EXPECT_EQ(lists_shown[1]["items"][1]["desc"], "(test pack)");
  }
  // A dismissed package list keeps the package; the chosen one lists its files.
  EXPECT_EQ(labels(2)[1], "$(package) example.com/m/a ");
  // The file list now comes from the chosen package. None of its files is the one being moved
  // from, so c.go, its only file, is offered.
  EXPECT_EQ(labels(4), (V{"$(list-selection) 1 item to move", "$(package) example.com/m/c ",
                          "--files", "$(file) c.go"}));

  // From the external test package: its own files only, labelled "(test)".
  r = run("a/x_test.go", ExtRefTarget{K::Var, fx->pid("a", go_lang::GoPackKind::TestPack), "Ext"},
          {dismiss()});
  ASSERT_TRUE(r);
  // Nothing follows the heading, since x_test.go is the only file of that package and it is the
  // one the move starts from.
  EXPECT_EQ(labels(0), (V{"$(list-selection) 1 item to move", "$(package) example.com/m/a (test)",
                          "--files"}));
}

// Leaving the dialogue is a success, not an error, and an error answered to a list counts as
// dismissing that list. In a sub-list either one leads back to the main list, so those scripts
// need one more answer to end the dialogue.
TEST_F(MoveCmd, DismissalAtEveryStepChangesNothing) {
  struct Case {
    const char* what;
    std::vector<ListAnswer> lists;
    bool chooser_opened = true;
  };
  const std::vector<Case> cases = {
      {"main list dismissed", {dismiss()}},
      {"main list answered with an error", {fail()}},
      {"item selection dismissed, then the main list",
       {pick({"$(list-selection) 1 item to move"}), dismiss(), dismiss()}},
      {"item selection answered with an error, then the main list with an error",
       {pick({"$(list-selection) 1 item to move"}), fail(), fail()}},
      {"package list answered with an error, then the main list",
       {pick({"$(package) example.com/m/a "}), fail(), dismiss()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ed.clear();
    auto r = run("a/a.go", tgt(K::Func, "Pure"), c.lists);
    ASSERT_TRUE(r) << r.error().message;
    const V m = methods();
    // Exactly once on each path: the chooser must neither stay open nor be closed twice.
    EXPECT_EQ(std::count(m.begin(), m.end(), "qelvish/close-chooser"), 1);
    EXPECT_EQ(std::count(m.begin(), m.end(), "qelvish.go/apply-editor-based-change"), 0);
    EXPECT_EQ(events(), V{"log.move.decl"});
  }
  // The chooser could not even be opened.
  ed.clear();
  // When opening the chooser fails, no list may be shown and no edit sent.
  new_chooser = rpc_error();
  auto r = run("a/a.go", tgt(K::Func, "Pure"), {});
  const V m = methods();
  EXPECT_EQ(std::count(m.begin(), m.end(), "qelvish.go/apply-editor-based-change"), 0);
  EXPECT_EQ(std::count(m.begin(), m.end(), "qelvish/show-chooser"), 0);
}

TEST_F(MoveCmd, AnswersThatBreakTheProtocolAreErrors) {
  struct Case {
    const char* what;
    std::vector<ListAnswer> lists;
  };
  // Well-formed JSON for a real package and, below, for a real declaration. They must be turned
  // down because they weren't in the list, so decoding an answer isn't enough: it has to be
  // checked against what was offered.
  const Json std_pack = {{"path", "fmt"}, {"testPack", false}};
  const Json std_decl = go_proj::find::ext_ref_target_to_json(
      ExtRefTarget{K::Func, go_lang::GoPackId{"fmt"}, "Println"});
  const std::vector<Case> cases = {
      {"a value of no choice", {answer(Json::array({"Sideways"}))}},
      {"a file that was not offered", {answer(Json::array({{{"Url", uri("a/a.go")}}}))}},
      {"a file of another module", {answer(Json::array({{{"Url", "file:///elsewhere/x.go"}}}))}},
      {"a package that was not offered",
       {pick({"$(package) example.com/m/a "}), answer(Json::array({std_pack}))}},
      {"a declaration that was not offered",
       {pick({"$(list-selection) 1 item to move"}), answer(Json::array({std_decl}))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ed.clear();
    auto r = run("a/a.go", tgt(K::Func, "Pure"), c.lists);
    // Unlike a dismissal or an error from the editor, an answer outside the offered choices makes
    // the command itself fail. The chooser must still be closed.
    EXPECT_FALSE(r);
    const V m = methods();
    EXPECT_EQ(std::count(m.begin(), m.end(), "qelvish/close-chooser"), 1);
    EXPECT_EQ(std::count(m.begin(), m.end(), "qelvish.go/apply-editor-based-change"), 0);
  }
}

// The URLs an editor-based change edits (files with at least one edit).
std::set<std::string> edited(const Json& change) {
  std::set<std::string> out;
  for (const auto& [u, edits] : change["changes"]["changes"].items())
    if (!edits.empty()) out.insert(u);
  return out;
}

TEST_F(MoveCmd, MovesIntoAnotherFileOfThePackage) {
  auto r = run("a/a.go", tgt(K::Func, "Pure"), {pick({"$(file) b.go"})});
  ASSERT_TRUE(r) << r.error().message;
  // The edits of both files, then the navigation into b.go, then the report.
  const auto changes = ed.requests("qelvish.go/apply-editor-based-change");
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(edited(changes[0]), (std::set<std::string>{uri("a/a.go"), uri("a/b.go")}));
  after(changes[0]);
  // The chooser is closed before the edits are sent, and navigation comes only once they were
  // applied.
  EXPECT_EQ(methods(), (V{"qelvish/new-chooser", "qelvish/show-chooser", "qelvish/close-chooser",
                          "qelvish.go/apply-editor-based-change", "qelvish/navigate"}));
  const auto nav = ed.requests("qelvish/navigate");
  ASSERT_EQ(nav.size(), 1u);
  EXPECT_EQ(nav[0]["url"], uri("a/b.go"));
  // b.go is "package a\n\nfunc (t T) Other() {}\n" plus the function after a blank line.
  EXPECT_EQ(nav[0]["range"]["start"], (Json{{"character", 0}, {"line", 4}}));
  EXPECT_TRUE(nav[0]["selectRange"].is_null());
  const auto tel = ed.telemetry();
  ASSERT_EQ(tel.size(), 2u);
  EXPECT_EQ(tel[1]["event"], "feature.move.decl");
  EXPECT_EQ(tel[1]["data"]["items"], 1);
  EXPECT_EQ(tel[1]["data"]["kind"], "Func");
  // The elapsed time varies from run to run, so only its type is checked.
  EXPECT_TRUE(tel[1]["data"]["ms"].is_number_unsigned());
}

TEST_F(MoveCmd, MovesATypeWithItsMethodsIntoAnotherPackage) {
  // S with Get and Set (the methods flag is on from the start) into package c.
  auto r = run("a/s.go", tgt(K::Ty, "S"),
               {pick({"$(package) example.com/m/a "}), pick({"$(package) example.com/m/c"}),
                pick({"$(file) c.go"})});
  ASSERT_TRUE(r) << r.error().message;
  const auto changes = ed.requests("qelvish.go/apply-editor-based-change");
  const auto shown = ed.notifications("window/showMessage");
  ASSERT_EQ(changes.size(), 1u) << (shown.empty() ? "" : shown[0].dump());
  EXPECT_EQ(edited(changes[0]), (std::set<std::string>{uri("a/s.go"), uri("c/c.go")}));
  after(changes[0]);
  const auto nav = ed.requests("qelvish/navigate");
  ASSERT_EQ(nav.size(), 1u);
  EXPECT_EQ(nav[0]["url"], uri("c/c.go"));
  const auto tel = ed.telemetry();
  ASSERT_EQ(tel.size(), 2u);
  // S, Get and Set. The kind is that of the type the command was started on, not of its methods.
  EXPECT_EQ(tel[1]["data"]["items"], 3);
  EXPECT_EQ(tel[1]["data"]["kind"], "Ty");
}

TEST_F(MoveCmd, MethodsWithParenthesisedReceiversMoveWithTheirType) {
  const DocCtx d = doc("odd/paren.go");
  const go_lang::GoPackId pid = d.pack.pid();
  std::vector<ExtRefTarget> targets;
  for (const auto& m : overlays::file_movable_decls(d.file.ast(), pid)) targets.push_back(m.target);
  // Parentheses are looked through on both sides of the star: (*(P)) gives a pointer receiver on P
  // and ((P)) a value receiver. If either were missed, the method would be left out of the type's
  // move, and the count at the end would not be 3.
  EXPECT_EQ(targets, (std::vector<ExtRefTarget>{{K::Ty, pid, "P"},
                                                {K::Method, pid, "Method1", "P", true},
                                                {K::Method, pid, "M", "P", false}}));
  auto r = run("odd/paren.go", ExtRefTarget{K::Ty, pid, "P"},
               {pick({"$(package) example.com/m/odd "}), pick({"$(package) example.com/m/c"}),
                pick({"$(file) c.go"})});
  ASSERT_TRUE(r) << r.error().message;
  const auto changes = ed.requests("qelvish.go/apply-editor-based-change");
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(edited(changes[0]), (std::set<std::string>{uri("odd/paren.go"), uri("c/c.go")}));
  const auto tel = ed.telemetry();
  ASSERT_EQ(tel.size(), 2u);
  EXPECT_EQ(tel[1]["data"]["items"], 3);
}

// Each case goes through the dialogue up to choosing c.go in package c, unless it brings its own
// script. The reason must come back as the command's error, with neither an edit nor a navigation
// sent.
TEST_F(MoveCmd, RefusedMoveAnswersItsReasonAndChangesNothing) {
  struct Case {
    const char* what;
    std::string doc;
    ExtRefTarget target;
    // Before the package is chosen.
    std::vector<ListAnswer> first;
    // The whole script, when the move is not into package c.
    std::optional<std::vector<ListAnswer>> lists = std::nullopt;
    // The message, when the case pins it.
    std::string message = {};
  };
  // In the case of S, the first answer switches the methods off, so the type would leave Get and
  // Set behind. The empty script for fuzz.go differs from no script at all, which would select the
  // default steps. That refusal comes without any list being answered.
  const std::vector<Case> cases = {
      {"a function using unexported variables of its package", "a/a.go", tgt(K::Func, "F")},
      {"a type whose method Other stays behind in b.go", "a/a.go", tgt(K::Ty, "T")},
      {"a type without its methods",
       "a/s.go",
       tgt(K::Ty, "S"),
       {pick({"$(symbol-method) Move methods: true"})}},
      {"a method into a test file of its package",
       "a/a.go",
       tgt(K::Method, "N", "T"),
       {},
       std::vector<ListAnswer>{pick({"$(file) a_test.go"})},
       "move_decl: method T.N must stay with its type T in production code: the package's code "
       "can't see a test file"},
      {"out of a file the build leaves out",
       "ini/fuzz.go",
       ExtRefTarget{K::Func, fx->pid("ini"), "Fuzz", "", false},
       {},
       std::vector<ListAnswer>{},
       "move_decl: fuzz.go is not part of the build here, so a move out of it can't be checked"},
      {"a method of an alias of an instance into a test file",
       "odd/inst.go",
       ExtRefTarget{K::Method, fx->pid("odd"), "OnInst", "Inst", false},
       {},
       std::vector<ListAnswer>{pick({"$(file) odd_test.go"})},
       "move_decl: method Inst.OnInst must stay with its type Inst in production code: the "
       "package's code can't see a test file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ed.clear();
    std::vector<ListAnswer> lists = c.first;
    for (ListAnswer a : {pick({"$(package) example.com/m/a "}),
                         pick({"$(package) example.com/m/c"}), pick({"$(file) c.go"})})
      lists.push_back(std::move(a));
    // Replaces the steps built above, including the case's first answers.
    if (c.lists) lists = *c.lists;
    auto r = run(c.doc, c.target, std::move(lists));
    ASSERT_FALSE(r);
    // A refusal with its reason, which the command layer shows.
    EXPECT_TRUE(lsp::is_refusal(r.error())) << r.error().code.number();
    EXPECT_TRUE(r.error().message.starts_with("move_decl: ")) << r.error().message;
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().message, c.message);
    }
    EXPECT_TRUE(ed.requests("qelvish.go/apply-editor-based-change").empty());
    EXPECT_TRUE(ed.requests("qelvish/navigate").empty());
    EXPECT_EQ(events(), V{"log.move.decl"});
  }
}

// Both files give the same target, so the name alone can't decide. No place is passed here: the
// document the command runs on settles it.
TEST_F(MoveCmd, MovesTheDeclarationTheLensIsOn) {
  // i1.go and i2.go both declare init: the one of the document moves, the other stays.
  const ExtRefTarget init{K::Func, fx->pid("ini"), "init", "", false};
  auto r = run("ini/i2.go", init, {pick({"$(file) i3.go"})});
  ASSERT_TRUE(r) << r.error().message;
  const auto changes = ed.requests("qelvish.go/apply-editor-based-change");
  ASSERT_EQ(changes.size(), 1u) << ed.notifications("window/showMessage").size();
  EXPECT_EQ(edited(changes[0]), (std::set<std::string>{uri("ini/i2.go"), uri("ini/i3.go")}));
  after(changes[0]);
  // println(2) occurs only in i2.go's init, so finding it among the edits of i3.go proves which
  // body was moved.
  bool moved_two = false;
  for (const Json& e : changes[0]["changes"]["changes"][uri("ini/i3.go")])
    moved_two = moved_two || e.dump().find("println(2)") != std::string::npos;
  EXPECT_TRUE(moved_two) << changes[0].dump();
}

TEST_F(MoveCmd, DeclarationsSharingANameInOneFileMoveByTheirLens) {
  // i4.go declares init twice: the lens's place says which one moves.
  const ExtRefTarget init{K::Func, fx->pid("ini"), "init", "", false};
  const DocCtx d = doc("ini/i4.go");
  const auto decls = overlays::file_movable_decls(d.file.ast(), d.pack.pid());
  ASSERT_EQ(decls.size(), 2u);
  // Both passes use the same target, and only the offset differs. The scripted editor merely
  // reports the edits as applied, and after() works them out in memory, so the second pass starts
  // from the same files as the first.
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ed.clear();
    const std::string moved = i == 0 ? "println(41)" : "println(42)";
    const std::string stays = i == 0 ? "println(42)" : "println(41)";
    auto r = run("ini/i4.go", init, {pick({"$(file) i3.go"})}, decls[i].start);
    ASSERT_TRUE(r) << r.error().message;
    const auto changes = ed.requests("qelvish.go/apply-editor-based-change");
    ASSERT_EQ(changes.size(), 1u) << ed.notifications("window/showMessage").size();
    const std::string added = changes[0]["changes"]["changes"][uri("ini/i3.go")].dump();
    EXPECT_NE(added.find(moved), std::string::npos) << added;
    EXPECT_EQ(added.find(stays), std::string::npos) << added;
    after(changes[0]);
  }
}

// The last of two aligned one-line methods leaves its file: the one that stays is aligned
// alone, and the blank line before the commented declaration after it stays.
TEST_F(MoveCmd, LastOfTwoAlignedMethodsKeepsTheBlankLineAfterIt) {
  auto r = run("al/a.go", ExtRefTarget{K::Method, fx->pid("al"), "Longer", "T", false},
               {pick({"$(file) b.go"})});
  ASSERT_TRUE(r) << r.error().message;
  const auto changes = ed.requests("qelvish.go/apply-editor-based-change");
  ASSERT_EQ(changes.size(), 1u) << ed.notifications("window/showMessage").size();
  const std::map<std::string, std::string> files = after(changes[0]);
  // B's brace was padded to line up with Longer's. Once Longer is gone gofmt wants a single space
  // there, so the edits must also touch a line that doesn't move.
  EXPECT_EQ(files.at("al/a.go"),
            "package al\n\ntype T struct{}\n\nfunc (T) B() int { return 2 }\n\n// C follows.\n"
            "func C() {}\n");
  EXPECT_EQ(files.at("al/b.go"), "package al\n\nfunc (T) Longer(x int) string { return \"\" }\n");
}

// An answer of applied: false is a failure although the request itself succeeded. In both cases
// there is no navigation, and the event for a completed move isn't sent.
TEST_F(MoveCmd, EditsThatCannotBeDeliveredAreErrors) {
  struct Case {
    const char* what;
    lsp::CallResult answer;
  };
  const std::vector<Case> cases = {
      {"not applied", ok(Json{{"applied", false}})},
      {"answered with an error", rpc_error()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ed.clear();
    apply = c.answer;
    auto r = run("a/a.go", tgt(K::Func, "Pure"), {pick({"$(file) b.go"})});
    EXPECT_FALSE(r);
    EXPECT_TRUE(ed.requests("qelvish/navigate").empty());
    EXPECT_EQ(events(), V{"log.move.decl"});
  }
}

TEST_F(MoveCmd, DocumentChangedMeanwhileGetsNoEdit) {
  // The command's snapshot saw a.go closed; the editor has it open at version 2 by now.
  auto live = std::make_shared<lang_server::LiveDocVersions>();
  // Only the live versions know about version 2. The view the command started from has no version
  // for a.go, and this mismatch is what must stop the edit.
  live->set(fx->url("a/a.go"), 2);
  DocCtx d = doc("a/a.go");
  d.edit_base =
      std::make_shared<const lang_server::EditBase>(lang_server::EditBase{docs_map->view(), live});
  {
    // The script is set by hand because run() would build its own document context, without the
    // edit_base prepared above.
    std::lock_guard lk(mu);
    script = {pick({"$(file) b.go"})};
    next = 0;
  }
  auto r =
      overlays::move_decl_cmd(ed.client(), snap, d, go_config::GoLsConfig{}, tgt(K::Func, "Pure"));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("changed"), std::string::npos) << r.error().message;
  EXPECT_TRUE(ed.requests("qelvish.go/apply-editor-based-change").empty());
}

TEST_F(MoveCmd, FileChangedOnDiskMeanwhileGetsNoEdit) {
  // The command's snapshot read i3.go before it changed on disk; no editor has it open, so the
  // editor would edit the disk's text: nothing is sent.
  DocCtx d = doc("ini/i2.go");
  // The live versions are empty, meaning that no document is open, so a difference can only come
  // from the disk.
  d.edit_base = std::make_shared<const lang_server::EditBase>(
      lang_server::EditBase{docs_map->view(), std::make_shared<lang_server::LiveDocVersions>()});
  {
    std::lock_guard lk(mu);
    script = {pick({"$(file) i3.go"})};
    next = 0;
  }
  // Written without a sync, so the snapshot keeps the old text. The added comment moves the
  // declaration down a line, and edits computed from the old text would land in the wrong place.
  fx->write("ini/i3.go", "package ini\n\n// I is three.\nvar I = 3\n");
  const ExtRefTarget init{K::Func, fx->pid("ini"), "init", "", false};
  auto r = overlays::move_decl_cmd(ed.client(), snap, d, go_config::GoLsConfig{}, init);
  // Put back before the first ASSERT: a failed ASSERT leaves the test at once, and the project is
  // shared with the other tests of the suite.
  fx->write("ini/i3.go", "package ini\n\nvar I = 3\n");
  ASSERT_FALSE(r);
  // -32801 is the language server protocol's ContentModified code.
  EXPECT_EQ(r.error().code.number(), -32801) << r.error().message;
  EXPECT_TRUE(ed.requests("qelvish.go/apply-editor-based-change").empty());
}

}  // namespace
