// Implement interface over a small module: the stubs each choice writes (type-checked with the
// installed go toolchain), the refusals and messages, the candidates and the chooser, and the
// state-thread step.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "go/code_cmd/testing/cmd_check.hpp"
#include "go/code_mods/tests/mods_fixture.hpp"
#include "go/lang_server/chooser/tests/editor_stub.hpp"
#include "go/lang_server/handlers/tests/test_client.hpp"
#include "go/lang_server/lenses/code_lens.hpp"
#include "go/lang_server/lenses/overlays/impl_intfc.hpp"

using namespace qelvish;
using namespace qelvish::go_ls;
using namespace qelvish::go_ls::handlers;
using namespace qelvish::go_ls::lenses;
using namespace qelvish::go_ls::lenses::overlays;
using Json = lsp::Json;

namespace {

constexpr const char* kTypes = R"(package t

import "example.com/m/p"

var _ p.Logger

type L struct{}

type S struct{}

type V struct{}

func (v V) Other() {}

type W struct{}

func (w *W) Other() {}

type R struct{}

type Box[K comparable, T any] struct{ v T }

type Pair[p any] struct{ v p }

type Done struct{}

func (d *Done) Close() error { return nil }

type F struct{ Close int }

type E struct{ p.Base }

type A = struct{ X int }

type PP *int

type I interface{ M() }

type own interface{ do(x int) }

type O struct{}

type M struct{}

type Cnt struct{}

type _ struct{}

type _x struct{}

func last() {}
)";

// One module is built for the whole suite and shared through a static pointer, while each test
// gets its own document versions. The tests compute new texts in memory from a snapshot, so one
// test's stubs are not there for the next to see.
class ImplIntfc : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fx = new go_code_mods::testing::ModsFixture();
    fx->write_std("io/io.go", R"(package io

type Reader interface {
	Read(p []byte) (n int, err error)
}

type Closer interface {
	Close() error
}

type ReadCloser interface {
	Reader
	Closer
}
)");
    fx->write_std("fmt/print.go", R"(package fmt

type Stringer interface {
	String() string
}

type State interface {
	Write(b []byte) (n int, err error)
}

type Formatter interface {
	Format(f State, verb rune)
}
)");
    // Most of these interfaces serve one case each. Sizer and Counter have a parameter or result
    // named like the receiver that would be picked, Multi mixes unnamed parameters with grouped
    // results, and Opener mentions a type from io, which the document doesn't import. Number has a
    // real method beside its union, so having methods is not enough to make an interface
    // implementable.
    fx->write("p/p.go", R"(package p

import "io"

type Logger interface {
	Logf(format string, args ...any)
	Flush() error
}

type Sizer interface {
	Size(s string) (n int, err error)
}

type Hidden interface {
	hidden()
	Shown()
}

type Generic[T any] interface{ Get() T }

type Opener interface {
	Open(name string) (io.ReadCloser, error)
}

type Multi interface {
	Pair(int, string) (a, b int)
	One() (n int)
}

type Base struct{}

func (Base) Read(p []byte) (int, error) { return 0, nil }

type Number interface {
	~int | ~float64
	String() string
}

type Counter interface {
	Count() (c int, err error)
}

type Blank interface {
	Skip(_ int, s string)
}
)");
    // The path x/y is as long as fmt and both packages are in the standard library, so the two
    // State interfaces tie on module and on path length; the expected candidates still put fmt
    // first. Z is a plain struct that would get a lens in the project's own module, so the empty
    // lens list for this package shows that the package decides, not a lack of types.
    fx->write_std("x/y/y.go", "package y\n\ntype State interface{ Y() }\n\ntype Z struct{}\n");
    // A second Reader beside the one in io. Its path is longer, yet it must be listed first, which
    // shows that belonging to the own module counts before path length.
    fx->write("p/reader.go", R"(package p

type Reader interface {
	Read(p []byte) (n int, err error)
}
)");
    // TestOnly is in the package's own test files and XTestOnly in the external test package. Both
    // are exported, so their absence from the candidates comes from where they are declared, not
    // from their names.
    fx->write("p/p_test.go", "package p\n\ntype TestOnly interface{ T() }\n");
    fx->write("p/x_test.go", "package p_test\n\ntype XTestOnly interface{ T() }\n");
    fx->write("t/t.go", kTypes);
    // A type whose value-receiver methods are all in another file.
    fx->write("t/point.go", "package t\n\ntype Point struct{ X, Y int }\n");
    // The document point.go has no methods to copy a receiver style from. The value receiver
    // expected for Point can only be found by looking at the other files of the package.
    fx->write("t/point_m.go",
              "package t\n\nfunc (p Point) Add(q Point) Point { return Point{p.X + q.X, p.Y + "
              "q.Y} }\n\nfunc (p Point) In() bool { return true }\n");
    ASSERT_TRUE(fx->sync());
    // No file imports fmt: the server activates it when it is chosen.
    fx->proj().proj().activation_requests.insert(go_lang::GoPackId{"fmt"});
    // The request above is made after the first sync, so a second one has to follow before a test
    // takes its snapshot; the cases that choose fmt.Stringer and fmt.Formatter need that package
    // loaded.
    ASSERT_TRUE(fx->sync());
  }
  static void TearDownTestSuite() {
    delete fx;
    fx = nullptr;
  }

  DocCtx doc(const GoProjSnapshot& snap, const std::string& rel) {
    auto d = get_doc_ctx(snap, docs_map.view(), fx->proj().url(rel));
    EXPECT_TRUE(d) << rel;
    return *d;
  }

  // Being static, it can be used by the captureless snapshot function in StateThreadStep as well
  // as by the suite's set-up and tear-down.
  static go_code_mods::testing::ModsFixture* fx;
  // Must stay declared before docs_map, which is built from its reader: members are initialised in
  // the order of declaration.
  vdata::VData docs_vd;
  lang_server::DocVersions docs_map{docs_vd.reader()};
};
go_code_mods::testing::ModsFixture* ImplIntfc::fx = nullptr;

// Applies the edits of this one document and ignores those of others. Without edits it returns a
// readable marker instead of the old text, so a search for a stub fails and the failure output
// says why.
std::string new_text(const DocCtx& d, const go_code_cmd::CodeCmdResult& r) {
  auto it = r.edits.find(d.url);
  if (it == r.edits.end()) return "<no edits of the document>";
  return go_code_cmd::testing::apply_line_edits(*d.file.text(), it->second);
}

// Each case is checked twice: the expected pieces pin the wording of the stubs, and the go check
// on the complete new text catches what the pieces leave out, such as a missing import or a clash
// of names.
TEST_F(ImplIntfc, StubsTypeCheck) {
  struct Case {
    const char* what;
    std::string ty;
    ImplIntfcChoice intfc;
    std::vector<std::string> want;  // pieces of the new text
  };
  // The receiver is the type's first letter in lower case, with a number added when the name is
  // taken: S gives s, but Size has a parameter s, so it becomes s1; Pair[p any] gives p1 because
  // of its type parameter. _x has no letter in front and gets i. In Multi, (int, string) becomes
  // p0 and p1, the grouped (a, b int) is written out as a int, b int, and the lone named result (n
  // int) shrinks to int.
  const std::vector<Case> cases = {
      {"variadic parameters keep their dots",
       "L",
       {"Logger", "example.com/m/p"},
       {"func (l *L) Logf(format string, args ...any) {\n\tpanic(\"TODO: Implement\")\n}",
        "func (l *L) Flush() error {"}},
      {"the receiver avoids a parameter name",
       "S",
       {"Sizer", "example.com/m/p"},
       {"func (s1 *S) Size(s string) (n int, err error) {"}},
      {"value receivers beside value receivers",
       "V",
       {"Closer", "io"},
       {"func (v V) Close() error {"}},
      {"pointer receivers beside pointer receivers",
       "W",
       {"Closer", "io"},
       {"func (w *W) Close() error {"}},
      {"an import for a type of another package",
       "R",
       {"Opener", "example.com/m/p"},
       {"import (\n\t\"io\"\n\n\t\"example.com/m/p\"\n)",
        "func (r *R) Open(name string) (io.ReadCloser, error) {"}},
      {"a generic type has its type parameters in the receiver",
       "Box",
       {"Stringer", "fmt"},
       {"func (b *Box[K, T]) String() string {"}},
      {"a name that starts with an underscore",
       "_x",
       {"Closer", "io"},
       {"func (i *_x) Close() error {"}},
      {"the receiver avoids a result name",
       "Cnt",
       {"Counter", "example.com/m/p"},
       {"func (c1 *Cnt) Count() (c int, err error) {"}},
      {"the receiver avoids a type parameter name",
       "Pair",
       {"Stringer", "fmt"},
       {"func (p1 *Pair[p]) String() string {"}},
      {"a qualifier in a parameter type",
       "L",
       {"Formatter", "fmt"},
       {"func (l *L) Format(f fmt.State, verb rune) {"}},
      {"a promoted method is written with its own todo",
       "E",
       {"ReadCloser", "io"},
       {"func (e *E) Read(p []byte) (n int, err error) {\n\tpanic(\"TODO: Remove or impl "
        "(available through emb type)\")",
        "func (e *E) Close() error {\n\tpanic(\"TODO: Implement\")"}},
      {"an unexported interface of the own package",
       "O",
       {"own", "example.com/m/t"},
       {"func (o *O) do(x int) {"}},
      {"unnamed parameters, named results",
       "M",
       {"Multi", "example.com/m/p"},
       {"func (m *M) Pair(p0 int, p1 string) (a int, b int) {", "func (m *M) One() int {"}},
      {"blank parameter names stay",
       "M",
       {"Blank", "example.com/m/p"},
       {"func (m *M) Skip(_ int, s string) {"}},
  };
  const GoProjSnapshot snap = fx->snapshot();
  const DocCtx d = doc(snap, "t/t.go");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImplIntfcOutcome out = compute_impl_intfc(snap, d, c.ty, c.intfc);
    // This has to stop the test, since the next line dereferences the change. The message printed
    // with it is the refusal, which tells why no stubs were written.
    ASSERT_TRUE(out.change) << out.message;
    const std::string text = new_text(d, *out.change);
    for (const std::string& w : c.want)
      EXPECT_NE(text.find(w), std::string::npos) << w << "\n" << text;
    EXPECT_EQ(fx->go_check("t/t.go", text), "clean ok") << text;
  }
}

TEST_F(ImplIntfc, StubsFollowTheTypesMethodsAndTheEditorSelectsThePanic) {
  const GoProjSnapshot snap = fx->snapshot();
  const DocCtx d = doc(snap, "t/t.go");
  ImplIntfcOutcome out = compute_impl_intfc(snap, d, "W", {"Closer", "io"});
  ASSERT_TRUE(out.change) << out.message;
  const std::string text = new_text(d, *out.change);
  // The stub has to land between W's last method and the next type, not at the end of the file, so
  // the text on both sides is part of what is matched.
  const std::string want_after =
      "func (w *W) Other() {}\n\nfunc (w *W) Close() error {\n"
      "\tpanic(\"TODO: Implement\")\n}\n\ntype R struct{}";
  EXPECT_NE(text.find(want_after), std::string::npos) << text;
  // The order is fixed as well: first the reveal, then the selection, and the lines below read
  // them by index.
  ASSERT_EQ(out.change->changes.size(), 2u);
  const auto* reveal = std::get_if<go_code_cmd::Reveal>(&out.change->changes[0]);
  const auto* sel = std::get_if<go_code_cmd::SetSelection>(&out.change->changes[1]);
  ASSERT_TRUE(reveal && sel);
  // The ranges are offsets into the text after the edits, so they are checked against the new
  // text; in the old document they would point at something else. The selection starts after the
  // tab and ends with the call, so typing replaces just the panic.
  EXPECT_EQ(text.substr(sel->range.start, sel->range.len), "panic(\"TODO: Implement\")");
  EXPECT_EQ(reveal->range.start, sel->range.start);
  // The revealed range starts with the selection but runs on through the closing brace of the
  // stub, two characters more than the selected call.
  EXPECT_EQ(text.substr(reveal->range.start, reveal->range.len), "panic(\"TODO: Implement\")\n}");

  // Without methods of the type, the stubs go before a plain function that ends the file.
  out = compute_impl_intfc(snap, d, "L", {"Closer", "io"});
  ASSERT_TRUE(out.change) << out.message;
  const std::string text2 = new_text(d, *out.change);
  EXPECT_NE(text2.find("type _x struct{}\n\nfunc (l *L) Close() error {\n\tpanic(\"TODO: "
                       "Implement\")\n}\n\nfunc last() {}\n"),
            std::string::npos)
      << text2;
}

// The messages follow Go's method sets. Methods with value receivers belong to both T and *T, so V
// and *V implement the interface; methods with pointer receivers belong to *T alone, so W itself
// does not.
TEST_F(ImplIntfc, TheResultSaysWhichOfTAndPointerImplements) {
  struct Case {
    const char* what;
    // The document differs per case because Point is declared in a file of its own, and the type
    // is looked up from the document given.
    std::string doc;
    std::string ty;
    std::string stub;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"value receivers", "t/t.go", "V", "func (v V) Close() error {",
       "V now implements io.Closer, and so does *V"},
      {"value receivers in other files", "t/point.go", "Point", "func (p Point) String() string {",
       "Point now implements fmt.Stringer, and so does *Point"},
      {"pointer receivers", "t/t.go", "W", "func (w *W) Close() error {",
       "*W now implements io.Closer; W does not, as the methods take pointer receivers"},
  };
  const GoProjSnapshot snap = fx->snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DocCtx d = doc(snap, c.doc);
    const ImplIntfcChoice choice =
        c.ty == "Point" ? ImplIntfcChoice{"Stringer", "fmt"} : ImplIntfcChoice{"Closer", "io"};
    ImplIntfcOutcome out = compute_impl_intfc(snap, d, c.ty, choice);
    ASSERT_TRUE(out.change) << out.message;
    const std::string text = new_text(d, *out.change);
    EXPECT_NE(text.find(c.stub), std::string::npos) << text;
    // This value goes out as the type of window/showMessage, where the protocol uses 3 for
    // information and 1 for an error, so a successful change is announced without alarming the
    // user.
    EXPECT_EQ(out.message_type, 3);
    EXPECT_EQ(out.message, c.message);
  }
}

// An answer without a change is not necessarily an error: Done already has Close, so its case
// reports type 3 like a success, while the refusals report type 1.
TEST_F(ImplIntfc, RefusalsAndMessages) {
  struct Case {
    const char* what;
    std::string ty;
    ImplIntfcChoice intfc;
    int type;
    std::string message;
  };
  // Several refusals come from the language itself. A Go type can't have a field and a method of
  // the same name, so F is refused over its field Close. An unexported method belongs to the
  // package that declares it, so Hidden is refused for L although its other method, Shown, could
  // be written. An empty name and the blank name _ get the same message, because neither can be
  // used as a receiver type.
  const std::vector<Case> cases = {
      {"unexported method of another package",
       "L",
       {"Hidden", "example.com/m/p"},
       1,
       "Can't implement interface: Hidden has the unexported method hidden of another package"},
      {"generic interface",
       "L",
       {"Generic", "example.com/m/p"},
       1,
       "Can't implement interface: Generic is generic"},
      {"constraint interface",
       "L",
       {"Number", "example.com/m/p"},
       1,
       "Can't implement interface: Number only constrains type parameters"},
      {"every method declared",
       "Done",
       {"Closer", "io"},
       3,
       "Nothing to implement: Done already has every method of Closer"},
      {"a field of the method's name",
       "F",
       {"Closer", "io"},
       1,
       "Can't implement interface: F has a field Close, so it can't have the method"},
      {"no type name", "", {"Closer", "io"}, 1, "Can't implement interface: the type has no name"},
      {"blank type name",
       "_",
       {"Closer", "io"},
       1,
       "Can't implement interface: the type has no name"},
      {"alias of an unnamed type",
       "A",
       {"Closer", "io"},
       1,
       "Can't implement interface: A is an alias; methods belong to a defined type"},
      {"pointer type",
       "PP",
       {"Closer", "io"},
       1,
       "Can't implement interface: PP is a pointer type and can't have methods"},
      {"interface type", "I", {"Closer", "io"}, 1, "Can't implement interface: I is an interface"},
      {"unknown type",
       "Nope",
       {"Closer", "io"},
       1,
       "Can't implement interface: can't find the type Nope"},
      {"unknown interface",
       "L",
       {"Nope", "io"},
       1,
       "Can't implement interface: can't find Nope in io"},
      {"not an interface",
       "L",
       {"Base", "example.com/m/p"},
       1,
       "Can't implement interface: Base is not an interface"},
  };
  const GoProjSnapshot snap = fx->snapshot();
  const DocCtx d = doc(snap, "t/t.go");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImplIntfcOutcome out = compute_impl_intfc(snap, d, c.ty, c.intfc);
    EXPECT_FALSE(out.change);
    EXPECT_EQ(out.message_type, c.type);
    EXPECT_EQ(out.message, c.message);
  }
}

TEST(ImplIntfcChoiceJson, ObjectAndArrayForms) {
  // The object names its fields, while the array below is positional, name first and then path.
  // Both must give the same choice.
  EXPECT_EQ(read_impl_intfc_choice(Json{{"name", "Closer"}, {"path", "io"}}),
            (ImplIntfcChoice{"Closer", "io"}));
  EXPECT_EQ(read_impl_intfc_choice(Json::array({"Closer", "io"})),
            (ImplIntfcChoice{"Closer", "io"}));
  // In turn: a missing path, an array that is too short, null, a name of the wrong type, and a
  // bare string. They share one message, so the reader need not tell them apart.
  for (const Json& bad : {Json{{"name", "Closer"}}, Json::array({"Closer"}), Json(nullptr),
                          Json{{"name", 1}, {"path", "io"}}, Json("Closer")})
    EXPECT_EQ(read_impl_intfc_choice(bad),
              std::unexpected(std::string("chooser: failed to deserialize value")))
        << bad;
}

TEST_F(ImplIntfc, CandidatesAndChooser) {
  const GoProjSnapshot snap = fx->snapshot();
  const DocCtx d = doc(snap, "t/t.go");
  // The package passed in decides which unexported interfaces are listed: with t's id, own
  // appears, since t may implement it. Generic, Hidden and Number are listed too, although
  // choosing one for L is refused later by compute_impl_intfc.
  const std::vector<IntfcCandidate> all = intfc_candidates(snap, d.pack.pid());
  std::vector<std::string> names;
  for (const IntfcCandidate& c : all) names.push_back(c.name + " " + c.path);
  // Own package: unexported ones too; other packages: exported ones only, none of test
  // packages; by name, then own module first, then the shorter path.
  const std::vector<std::string> want = {"Blank example.com/m/p",
                                         "Closer io",
                                         "Counter example.com/m/p",
                                         "Formatter fmt",
                                         "Generic example.com/m/p",
                                         "Hidden example.com/m/p",
                                         "I example.com/m/t",
                                         "Logger example.com/m/p",
                                         "Multi example.com/m/p",
                                         "Number example.com/m/p",
                                         "Opener example.com/m/p",
                                         "ReadCloser io",
                                         "Reader example.com/m/p",
                                         "Reader io",
                                         "Sizer example.com/m/p",
                                         "State fmt",
                                         "State x/y",
                                         "Stringer fmt",
                                         "own example.com/m/t"};
  // Names are compared with upper case before lower case, which is why own comes last; ignoring
  // case, it would stand between Opener and ReadCloser.
  EXPECT_EQ(names, want);

  // The request as the editor gets it.
  go_ls::testing::EditorStub ed;
  lsp::EditorCaps caps;
  // Declaring this method makes choose use the custom chooser. Without it the request goes out as
  // window/showMessageRequest, as ChooserAnswers checks.
  caps.custom_methods = {"qelvish/show-chooser"};
  ed.client().set_editor_caps(caps);
  (void)choose(ed.client(), impl_intfc_chooser({{"Closer", "io", go_tools::ModRole::Std}}),
               std::string(kImplIntfcTitle));
  const auto sent = ed.requests("qelvish/show-chooser");
  ASSERT_EQ(sent.size(), 1u);
  const Json& j = sent[0];
  EXPECT_EQ(j["title"],
            "Select interface\n(from your project, std lib, and their dependency "
            "packages)");
  // The first line with its line break has 17 characters and the second 59, which makes 76. A
  // space lost or doubled where the literals are joined would change the sum.
  EXPECT_EQ(j["title"].get<std::string>().size(), 76u);
  EXPECT_EQ(j["items"][0]["label"], "$(symbol-interface) Closer");
  EXPECT_EQ(j["items"][0]["desc"], "(io)");
  EXPECT_EQ(j["items"][0]["detail"], nullptr);
  EXPECT_EQ(j["items"][0]["buttons"], Json::array());
  // The item carries the object form that read_impl_intfc_choice accepts, so the editor can send
  // the value back unchanged as the answer.
  EXPECT_EQ(j["items"][0]["value"], (Json{{"name", "Closer"}, {"path", "io"}}));
  EXPECT_EQ(j["multi"], false);
  EXPECT_EQ(j["id"], nullptr);
}

TEST_F(ImplIntfc, LensOverTypeDefinitions) {
  const GoProjSnapshot snap = fx->snapshot();
  go_config::GoLsConfig cfg;
  cfg.code_lens_impl_intfc = true;
  go_ls::testing::EditorStub ed;
  // The command ends in an edit: the editor takes edits.
  ed.client().set_editor_caps(
      lsp::EditorCaps::from_capabilities(Json{{"workspace", {{"applyEdit", true}}}}));
  auto r = provide_code_lens(ed.client(),
                             lsp::CodeLensParams{{std::string(fx->proj().url("t/t.go").as_str())}},
                             snap, docs_map.view(), cfg);
  ASSERT_TRUE(r && *r);
  std::vector<std::string> names;
  for (const lsp::CodeLens& l : **r) {
    EXPECT_EQ(l.command->title, "impl...");
    EXPECT_EQ(l.command->command, "zorvantic.impl.intfc");
    // The second argument of the command is the type's name, which the command needs to find the
    // type again.
    names.push_back((*l.command->arguments)[1].get<std::string>());
  }
  // No aliases and no interfaces.
  const std::vector<std::string> want = {"L", "S", "V",  "W", "R", "Box", "Pair", "Done",
                                         "F", "E", "PP", "O", "M", "Cnt", "_",    "_x"};
  // PP and _ get a lens although compute_impl_intfc refuses both, and Done gets one although it
  // may have nothing left to implement; the answer to the command explains that to the user.
  EXPECT_EQ(names, want);

  // None in the standard library (nor in dependencies).
  auto std_pack = fx->proj().pack(go_lang::GoPackId{"x/y"});
  ASSERT_TRUE(std_pack);
  const std::string std_uri(std_pack->files().front().url().as_str());
  auto in_std =
      provide_code_lens(ed.client(), lsp::CodeLensParams{{std_uri}}, snap, docs_map.view(), cfg);
  // The answer must be a list that is present but empty, not a missing one, so both levels are
  // checked before the list is looked at.
  ASSERT_TRUE(in_std && *in_std) << std_uri;
  EXPECT_TRUE((*in_std)->empty());
}

// The state thread's side, with the server state replaced.
struct FakeHost : ImplIntfcHost {
  std::function<GoProjSnapshot()> snap;
  lang_server::DocsSnapshot docs;
  std::vector<go_lang::GoPackId> activated;
  // Jobs are kept instead of run, so a test can look at the state between scheduling and execution
  // and then run the job itself.
  std::vector<std::move_only_function<void()>> jobs;
  std::vector<std::string> delivered;
  // When set, the delivery fails with this reason.
  std::optional<std::string> refusal;

  GoProjSnapshot impl_snapshot() override { return snap(); }
  lang_server::DocsSnapshot impl_docs() override { return docs; }
  // Records the package but synchronises nothing, so a package that was unknown before is still
  // unknown when the job runs.
  void activate_and_sync(const go_lang::GoPackId& pid) override { activated.push_back(pid); }
  bool submit_impl_job(std::move_only_function<void()> job) override {
    jobs.push_back(std::move(job));
    return true;
  }
  std::shared_ptr<const lang_server::LiveDocVersions> impl_live_versions() override {
    return std::make_shared<lang_server::LiveDocVersions>();
  }
  DeliverChange change_delivery() override {
    // The returned function keeps a pointer to this host, so the host must outlive every job that
    // delivers through it.
    return [this](const lsp::Client&, const GoProjSnapshot&, const DocCtx& d,
                  go_code_cmd::CodeCmdResult r) -> std::expected<void, lsp::LspError> {
      EXPECT_TRUE(d.edit_base);
      // The refusal comes before anything is recorded, so a refused change leaves delivered as it
      // was.
      if (refusal) return std::unexpected(lsp::refusal(*refusal));
      auto it = r.edits.begin();
      delivered.push_back(it == r.edits.end()
                              ? std::string()
                              : go_code_cmd::testing::apply_line_edits(*d.file.text(), it->second));
      return {};
    };
  }
};

// Drains the channel and drops whatever is not the wanted method. Each call therefore covers just
// the events since the last one, and two methods can't be collected by calling it twice.
std::vector<Json> notifications(go_ls::testing::TestClient& c, const std::string& method) {
  std::vector<Json> out;
  while (auto ev = c.ch.second.try_recv()) {
    auto* msg = std::get_if<lsp::ClientMsg>(&*ev);
    if (!msg) continue;
    auto* n = std::get_if<lsp::ClientNotification>(msg);
    if (n && n->method == method) out.push_back(n->params);
  }
  return out;
}

// The steps share one host and one client, so the counts build up: jobs goes from 0 to 3, while
// delivered stays at 1 after the second step because the later jobs end in an error message.
TEST_F(ImplIntfc, StateThreadStep) {
  go_ls::testing::TestClient client;
  FakeHost host;
  host.snap = [] { return fx->snapshot(); };
  host.docs = docs_map.view();

  // The document is gone: an error message, no job.
  schedule_impl_intfc({client.client, {"Closer", "io"}, "L", fx->proj().url("t/gone.go")}, host);
  EXPECT_TRUE(host.jobs.empty());
  EXPECT_EQ(notifications(client, "window/showMessage"),
            (std::vector<Json>{
                Json{{"message", "Can't implement interface due to changes"}, {"type", 1}}}));

  // An active package: the job at once; it delivers the stubs and reports the package's role.
  schedule_impl_intfc({client.client, {"Closer", "io"}, "L", fx->proj().url("t/t.go")}, host);
  // io is already loaded, since t.go imports p and p imports io, so nothing has to be activated
  // first.
  EXPECT_TRUE(host.activated.empty());
  ASSERT_EQ(host.jobs.size(), 1u);
  host.jobs.back()();
  ASSERT_EQ(host.delivered.size(), 1u);
  EXPECT_NE(host.delivered[0].find("func (l *L) Close() error {"), std::string::npos);
  // The user learns which of L and *L implements the interface.
  bool role = false;
  // Two kinds of notification are wanted from the same batch of events, so they are collected in
  // one pass here; the helper would throw the telemetry away while looking for the message.
  std::vector<Json> shown;
  while (auto ev = client.ch.second.try_recv()) {
    auto* msg = std::get_if<lsp::ClientMsg>(&*ev);
    auto* n = msg ? std::get_if<lsp::ClientNotification>(msg) : nullptr;
    if (!n) continue;
    if (n->method == "window/showMessage") shown.push_back(n->params);
    if (n->method == "telemetry/event" && n->params["event"] == "feature.impl-intfc")
      role = n->params["data"] == Json{{"packRole", "Std"}};
  }
  EXPECT_TRUE(role);
  EXPECT_EQ(shown, (std::vector<Json>{
                       Json{{"message",
                             "*L now implements io.Closer; L does not, as the methods take pointer "
                             "receivers"},
                            {"type", 3}}}));

  // An unknown package is activated (and the project synchronised) before the job runs.
  schedule_impl_intfc({client.client, {"X", "example.com/m/q"}, "L", fx->proj().url("t/t.go")},
                      host);
  ASSERT_EQ(host.activated.size(), 1u);
  EXPECT_EQ(host.activated[0], (go_lang::GoPackId{"example.com/m/q", go_lang::GoPackKind::Prod}));
  ASSERT_EQ(host.jobs.size(), 2u);
  host.jobs.back()();
  // The fake host did not load the package, so the job finds no X, delivers nothing and sends the
  // message below instead.
  EXPECT_EQ(host.delivered.size(), 1u);
  EXPECT_EQ(notifications(client, "window/showMessage"),
            (std::vector<Json>{Json{{"message",
                                     "Can't implement interface: can't find X in "
                                     "example.com/m/q"},
                                    {"type", 1}}}));

  // The stubs were computed but not applied: the user reads why (the command answered long ago).
  host.refusal = "editor_change: the editor accepts no edits";
  schedule_impl_intfc({client.client, {"Closer", "io"}, "L", fx->proj().url("t/t.go")}, host);
  ASSERT_EQ(host.jobs.size(), 3u);
  host.jobs.back()();
  // The comparison covers the whole list, so it also shows that the usual message about L and *L
  // is not sent when the delivery fails.
  EXPECT_EQ(
      notifications(client, "window/showMessage"),
      (std::vector<Json>{
          Json{{"message", "Can't implement interface: editor_change: the editor accepts no edits"},
               {"type", 1}}}));
}

TEST_F(ImplIntfc, ChooserAnswers) {
  const GoProjSnapshot snap = fx->snapshot();
  const DocCtx d = doc(snap, "t/t.go");
  // The receiving end stands in for the state thread. It is shared by the cases below, so each
  // must take out what it posted, or the next case would see a leftover choice.
  auto [mt, rx] = lsp::make_mt_channel<lang_server::ServerState>();
  const Json closer = Json{{"name", "Closer"}, {"path", "io"}};
  struct Answer {
    const char* what;
    bool custom;  // the editor declares the custom chooser
    lsp::CallResult result;
    bool ok;      // the command answers null
    bool posted;  // the choice went to the state thread
  };
  // Dismissing the chooser, by null or by an error, is a normal end and the command succeeds. An
  // empty list or a value that can't be read is an answer of the wrong form, so the command fails.
  // The fallback returns just the title of the button, so Closer (io) has to be matched back to
  // its candidate by name and path.
  const std::vector<Answer> answers = {
      {"null: dismissed", true, lsp::CallResult(std::optional<Json>(Json())), true, false},
      {"error: dismissed", true,
       std::unexpected(lsp::JsonRpcError{-32800, "cancelled", std::nullopt}), true, false},
      {"empty list", true, lsp::CallResult(std::optional<Json>(Json::array())), false, false},
      {"bad value", true, lsp::CallResult(std::optional<Json>(Json::array({Json(3)}))), false,
       false},
      {"a choice", true, lsp::CallResult(std::optional<Json>(Json::array({closer}))), true, true},
      {"fallback: a choice", false,
       lsp::CallResult(std::optional<Json>(Json{{"title", "Closer (io)"}})), true, true},
      {"fallback: dismissed", false, lsp::CallResult(std::optional<Json>(Json())), true, false},
  };
  for (const Answer& a : answers) {
    SCOPED_TRACE(a.what);
    go_ls::testing::EditorStub ed;
    lsp::EditorCaps caps;
    if (a.custom) caps.custom_methods = {"qelvish/show-chooser"};
    ed.client().set_editor_caps(caps);
    ed.answer = [&](const std::string&, const Json&) { return a.result; };
    EXPECT_EQ(impl_intfc_cmd(ed.client(), snap, d, mt, "L").has_value(), a.ok);
    EXPECT_EQ(ed.requests(a.custom ? "qelvish/show-chooser" : "window/showMessageRequest").size(),
              1u);
    EXPECT_EQ(rx.try_recv().has_value(), a.posted);
  }
  // A stopped state thread: the choice is dropped.
  mt.set_stopped();
  go_ls::testing::EditorStub ed;
  lsp::EditorCaps caps;
  caps.custom_methods = {"qelvish/show-chooser"};
  ed.client().set_editor_caps(caps);
  ed.answer = [&](const std::string&, const Json&) {
    return lsp::CallResult(std::optional<Json>(Json::array({closer})));
  };
  // The user did choose, so the command still succeeds although nobody is left to take the choice.
  EXPECT_TRUE(impl_intfc_cmd(ed.client(), snap, d, mt, "L"));
  EXPECT_FALSE(rx.try_recv().has_value());
}

}  // namespace
