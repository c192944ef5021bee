// Moving declarations: which declarations of a file can move and how each is described, the
// "move..." lenses over them, and the dialogue of the move command with a scripted editor.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "go/lang_server/handlers/code_lens.hpp"
#include "go/lang_server/handlers/overlays/move_decls.hpp"
#include "go/lang_server/handlers/tests/editor_stub.hpp"
#include "go/proj/find/ext_ref_target_json.hpp"
#include "go/proj/testing/proj_fixture.hpp"

using namespace qelvish;
using namespace qelvish::go_ls;
using namespace qelvish::go_ls::handlers;
using go_ls::testing::EditorStub;
using go_proj::find::ExtRefTarget;
using go_proj::testing::ProjFixture;
using K = ExtRefTarget::Kind;
using Json = lsp::Json;

namespace {

// One declaration of each movable shape: types in a group, an alias, a variable line with two
// names, a constant group, methods with pointer and value receivers, and a function. The expected
// ranges are compared with this text literally.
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
)";

// Declarations that never move, beside one that does.
const char* const kOdd = R"(package odd

import "fmt"

func (s []int) Bad() {}

var _ = fmt.Sprint

)))

func Good() {}
)";

// The project is written and synced once for the whole suite and only read afterwards, while each
// test gets its own document versions, snapshot and scripted editor.
class MoveDecls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fx = new ProjFixture();
    fx->write("a/a.go", kShapes);
    fx->write("a/b.go", "package a\n\nfunc (t T) Other() {}\n");
    fx->write("a/a_test.go", "package a\n\nfunc helperForTests() {}\n");
    fx->write("a/x_test.go", "package a_test\n\nvar Ext = 1\n");
    fx->write("c/c.go", "package c\n\nvar C = 1\n");
    fx->write("odd/odd.go", kOdd);
    fx->write_std("fmt/print.go", "package fmt\n\nfunc Println(a ...any) {}\n\nfunc Sprint(a ...any) string { return \"\" }\n");
    // Comes after all the writes, because the sync is what brings the files into the project. The
    // small fmt package gives the imports something to resolve to.
    ASSERT_TRUE(fx->sync());
  }
  static void TearDownTestSuite() {
    delete fx;
    fx = nullptr;
  }
  void SetUp() override {
    // The version map reads through this store, so the store is created first; being declared
    // first as well, it is also destroyed after the map.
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
  std::unique_ptr<vdata::VData> docs_vd;
  std::unique_ptr<lang_server::DocVersions> docs_map;
  go_proj::GoProjSnapshot snap;
};
// Null until SetUpTestSuite runs, and again once the suite is over.
ProjFixture* MoveDecls::fx = nullptr;

// Turns on the move lenses alone; every other setting keeps its default.
GoLsConfig move_lens_on() {
  GoLsConfig c;
  c.code_lens_move_decl = true;
  return c;
}

TEST_F(MoveDecls, MovableDeclarationsOfAFile) {
  const DocCtx d = doc("a/a.go");
  const go_lang::GoPackId pid = d.pack.pid();
  const std::string text = *d.file.text();
  // The label carries the icon and the names, the detail is a signature that only functions and
  // methods have, and the target identifies the declaration for the move.
  struct Row {
    std::string label;
    std::optional<std::string> detail;
    ExtRefTarget target;
    // The text the range covers.
    std::string over;
  };
  // Rows follow the source order. The type group splits into A and B, but the constant group is
  // one row, as is the line x, y; such a row is identified by its first name, and its range covers
  // only that name. Constants use the variable kind. The flag at the end of a method target is
  // true for a pointer receiver, as in M, and false for N.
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
  };
  const std::vector<overlays::MovableDecl> got = overlays::file_movable_decls(d.file.ast(), pid);
  // The loop indexes both lists together, so a different length has to stop the test here.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].label);
    EXPECT_EQ(got[i].label, want[i].label);
    EXPECT_EQ(got[i].detail, want[i].detail);
    EXPECT_EQ(got[i].target, want[i].target);
    // The range is a byte offset and a length in the file text; for a type it starts at the name,
    // without the type keyword.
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
  // Bad is absent because its receiver is a slice, which names no type the method could belong to.
  EXPECT_EQ(labels, (std::vector<std::string>{"$(symbol-variable) _", "$(symbol-function) Good"}));
}

TEST_F(MoveDecls, LensesUnderTheirSettingInOwnModulesOnly) {
  // Fails on an error or a null answer, so where no lenses are expected, the handler has to return
  // an empty list.
  auto lenses = [&](const std::string& u, const GoLsConfig& cfg) {
    auto r = provide_code_lens(ed.client(), lsp::CodeLensParams{{u}}, snap, docs_map->view(), cfg);
    EXPECT_TRUE(r && *r) << u;
    return r && *r ? **r : std::vector<lsp::CodeLens>{};
  };
  // Off: nothing.
  EXPECT_TRUE(lenses(uri("a/a.go"), GoLsConfig{}).empty());

  // On: one lens per movable declaration, carrying [document URL, target].
  const std::vector<lsp::CodeLens> ls = lenses(uri("a/a.go"), move_lens_on());
  // One lens for each row of the table in the test above, with the constant group and the line x,
  // y counting once each.
  ASSERT_EQ(ls.size(), 8u);
  const DocCtx d = doc("a/a.go");
  const pos_conv::LineIndex lines(d.file.text());
  // The lenses must match this list index by index, so their order is checked along with their
  // content.
  const auto first = overlays::file_movable_decls(d.file.ast(), d.pack.pid());
  for (std::size_t i = 0; i < ls.size(); ++i) {
    SCOPED_TRACE(first[i].label);
    ASSERT_TRUE(ls[i].command);
    EXPECT_EQ(ls[i].command->title, "move...");
    EXPECT_EQ(ls[i].command->command, "zorvantic.move.decl");
    ASSERT_TRUE(ls[i].command->arguments);
    const auto& args = *ls[i].command->arguments;
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0], Json(uri("a/a.go")));
    // Read back from JSON, the argument must give the same target, since it is all the command has
    // to find the declaration by.
    auto back = go_proj::find::ext_ref_target_from_json(args[1]);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, first[i].target);
    const lsp::Range want = offsets_to_range(lines, first[i].start, first[i].start + first[i].len);
    EXPECT_EQ(ls[i].range.start.line, want.start.line);
    EXPECT_EQ(ls[i].range.start.character, want.start.character);
    EXPECT_EQ(ls[i].range.end.line, want.end.line);
    EXPECT_EQ(ls[i].range.end.character, want.end.character);
    // The command is already filled in, so nothing has to be kept for a later resolve request.
    EXPECT_FALSE(ls[i].data);
  }

  // A standard-library document gets none.
  auto fmt_pack = fx->pack(go_lang::GoPackId{"fmt"});
  // Guards the front() below, which is undefined on an empty list.
  ASSERT_TRUE(fmt_pack && !fmt_pack->files().empty());
  const std::string fmt_uri(fmt_pack->files().front().url().as_str());
  // The setting is on here, so the empty list is due to the document belonging to the standard
  // library.
  EXPECT_TRUE(lenses(fmt_uri, move_lens_on()).empty());
}

}  // namespace
