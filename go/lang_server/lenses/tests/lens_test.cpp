// Code lenses, inlay hints and the navigation commands over a small module: what each provider
// shows under its setting, the watch around the providers (contained failures, cut-off, slow
// reports, cancellation), and what each command asks of the editor.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/core/base/fatal.hpp"
#include "core/core/base/fatal_hook.hpp"
#include "go/lang_server/chooser/tests/editor_stub.hpp"
#include "go/lang_server/lenses/cmds/intfc_impls.hpp"
#include "go/lang_server/lenses/cmds/nav.hpp"
#include "go/lang_server/lenses/cmds/refs.hpp"
#include "go/lang_server/lenses/code_lens.hpp"
#include "go/lang_server/lenses/inlay_hints.hpp"
#include "go/lang_server/lenses/overlays/method_to_intfc.hpp"
#include "go/lang_server/lenses/overlays/pack_imports.hpp"
#include "go/lang_server/lenses/overlays/ty_intfcs.hpp"
#include "go/lang_server/lenses/overlays/ty_methods.hpp"
#include "go/lang_server/lenses/overlays/unused.hpp"
#include "go/lang_server/lenses/overlays/unused_decls.hpp"
#include "go/lang_server/lenses/tests/lens_fixture.hpp"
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

// The loaded project is shared by the suite through the static fx, while googletest builds a new
// object of this class for each test, so the editor stub, the document versions and the snapshot
// start fresh every time. Tests on this class read fx but do not write to it; one that has to
// change a file opens a ProjFixture of its own, or later tests would see its text.
class Lenses : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Loading the module once for the suite spares each test a sync. The fixture's paths are then
    // used as they stand by uri, doc and pos, so a file renamed in lens_fixture_files must be
    // renamed in the tests too.
    fx = new ProjFixture();
    for (const auto& [rel, text] : go_ls::testing::lens_fixture_files()) {
      // Entries under std/ stand for the standard library and go there without the prefix:
      // "std/fmt/print.go" loses its first four characters and is written as "fmt/print.go". That
      // is what lets the imports of fmt and testing in the small module resolve without a real
      // toolchain tree.
      if (rel.starts_with("std/"))
        fx->write_std(rel.substr(4), text);
      else
        fx->write(rel, text);
    }
    // The sync has to follow the last write and come before the first snapshot in SetUp, since the
    // tests look at snapshots and not at the files themselves.
    ASSERT_TRUE(fx->sync());
  }
  static void TearDownTestSuite() {
    delete fx;
    fx = nullptr;
  }
  void SetUp() override {
    // docs_map is built from a reader of docs_vd, so docs_vd must be made first. The members are
    // declared in the same order, which makes the destructor drop docs_map before the data it was
    // built from.
    docs_vd = std::make_unique<vdata::VData>();
    docs_map = std::make_unique<lang_server::DocVersions>(docs_vd->reader());
    snap = fx->snapshot();
    // An editor with the server's extension: its lists and its navigation.
    lsp::EditorCaps caps;
    // These capabilities decide how the commands below answer: through requests to the editor that
    // can be read back from the stub. LocationAnswersNameTheDeclarations overrides them with an
    // empty set and gets Location lists as return values instead.
    caps.custom_methods = {"qelvish/navigate", "qelvish/show-locations",
                           "qelvish.go/show-refs-view", "qelvish.go/apply-editor-based-change"};
    ed.client().set_editor_caps(caps);
  }

  std::string uri(const std::string& rel) { return std::string(fx->url(rel).as_str()); }
  // The path must name a file of the fixture module, because the result is dereferenced for the
  // caller. Tests of unknown or malformed documents go through lenses with a raw URI instead.
  DocCtx doc(const std::string& rel) {
    auto d = get_doc_ctx(snap, docs_map->view(), uri(rel));
    EXPECT_TRUE(d) << rel;
    return *d;
  }
  // Turns a piece of source text into an editor position, so expectations need no hand-counted
  // lines. For "Shape interface" in a/a.go the answer is 4:5: four lines precede it and "type "
  // takes five characters. Needles carry enough context to single out one place, as "Area()
  // float64\n" does: its line break matches the interface's method, while the concrete methods go
  // on with a body.
  lsp::Position pos(const std::string& rel, std::string_view needle, int nth = 0) {
    auto f = fx->file(rel);
    auto off = fx->offset(rel, needle, nth);
    EXPECT_TRUE(f && off) << needle;
    const pos_conv::Pos p = pos_conv::LineIndex(f->second.text()).offset_to_pos(off.value_or(0));
    return {p.line, p.character};
  }
  // Takes the URI as a plain string rather than a fixture path, so that OddDocuments can send text
  // that is no URI at all.
  lang_server::HandlerResult<lsp::CodeLensResult> lenses(const std::string& doc_uri,
                                                         const go_config::GoLsConfig& cfg) {
    return provide_code_lens(ed.client(), lsp::CodeLensParams{{doc_uri}}, snap, docs_map->view(),
                             cfg);
  }
  // "line:character title" of every lens of a document.
  std::vector<std::string> lens_lines(const std::string& rel, const go_config::GoLsConfig& cfg) {
    // The answer has two layers: an outer failure, and inside a success either null or a list.
    // Both are checked before the list is read, and a miss returns an empty vector so that the
    // comparison in the caller still runs and reports.
    auto r = lenses(uri(rel), cfg);
    EXPECT_TRUE(r && *r) << rel;
    std::vector<std::string> out;
    if (!r || !*r) return out;
    for (const auto& l : **r)
      out.push_back(std::to_string(l.range.start.line) + ":" +
                    std::to_string(l.range.start.character) + " " + l.command->title);
    return out;
  }
  // Builds an expected entry in the format of lens_lines, from the fixture text itself. With
  // "Circle struct" and "2 methods" it gives "14:5 2 methods", and it keeps matching if lines are
  // added above the type.
  std::string at(const std::string& rel, std::string_view needle, std::string title, int nth = 0) {
    lsp::Position p = pos(rel, needle, nth);
    return std::to_string(p.line) + ":" + std::to_string(p.character) + " " + title;
  }

  static ProjFixture* fx;
  EditorStub ed;
  std::unique_ptr<vdata::VData> docs_vd;
  std::unique_ptr<lang_server::DocVersions> docs_map;
  go_proj::GoProjSnapshot snap;
};
ProjFixture* Lenses::fx = nullptr;

// Starts from a default configuration and switches on the named fields through pointers to
// members. Since a default configuration yields no lenses in the "every setting off" case, a test
// that passes one flag sees the work of that flag alone.
go_config::GoLsConfig flags(std::initializer_list<bool go_config::GoLsConfig::*> on) {
  go_config::GoLsConfig c;
  for (auto f : on) c.*f = true;
  return c;
}

using V = std::vector<std::string>;

// Each row compares the full list of lenses, so a provider that runs without its setting shows up
// as a surplus entry and one that stays silent as a missing entry.
TEST_F(Lenses, EachProviderUnderItsSetting) {
  struct Case {
    const char* what;
    std::string rel;
    go_config::GoLsConfig cfg;
    // The order counts as well, because lens_lines does not sort. In the first row the interfaces
    // and their methods come first, then the methods with receivers, then the struct types,
    // although Square stands above its methods in the file.
    V want;
  };
  // The numbers follow from the fixture. Square and *Circle both have Area and Name, so Shape and
  // Named have two implementations each. Name answers to Shape.Name and Named.Name, hence "2 intfc
  // methods", while Area answers to Shape.Area alone. ReadNamer also asks for Read, which neither
  // type has, so it adds nothing to their counts. Table rows are numbered from #0 again for each
  // table, which is why the Circle literals in the test file restart the count.
  const std::vector<Case> cases = {
      {"implementations, interface methods, implemented interfaces",
       "a/a.go",
       flags({&go_config::GoLsConfig::code_lens_impls}),
       {at("a/a.go", "Shape interface", "2 impls"), at("a/a.go", "Area() float64\n", "2 impls"),
        at("a/a.go", "Name() string\n", "2 impls"), at("a/a.go", "Named interface", "2 impls"),
        at("a/a.go", "Name() string }", "2 impls"),
        at("a/a.go", "func (s Square) Area", "impls 1 intfc method"),
        at("a/a.go", "func (s Square) Name", "impls 2 intfc methods"),
        at("a/a.go", "func (c *Circle) Area", "impls 1 intfc method"),
        at("a/a.go", "func (c *Circle) Name", "impls 2 intfc methods"),
        at("a/a.go", "Square struct", "impls 2 interfaces"),
        at("a/a.go", "Circle struct", "impls 2 interfaces")}},
      {"methods of types",
       "a/a.go",
       flags({&go_config::GoLsConfig::code_lens_methods}),
       {at("a/a.go", "Square struct", "2 methods"), at("a/a.go", "Circle struct", "2 methods")}},
      {"package imports",
       "a/a.go",
       flags({&go_config::GoLsConfig::code_lens_pack_imports}),
       {"0:0 1 import"}},
      {"package nobody imports",
       "cmd/main.go",
       flags({&go_config::GoLsConfig::code_lens_pack_imports}),
       {"0:0 0 imports"}},
      {"run and debug main",
       "cmd/main.go",
       flags({&go_config::GoLsConfig::code_lens_run_debug}),
       {at("cmd/main.go", "func main", "\u27a4 run"),
        at("cmd/main.go", "func main", "\u27a4 debug")}},
      {"run only in the full mode",
       "cmd/main.go",
       flags({&go_config::GoLsConfig::code_lens_run_debug, &go_config::GoLsConfig::full_lsp}),
       {at("cmd/main.go", "func main", "\u27a4 run")}},
      {"tests only in the full mode",
       "a/a_test.go",
       flags({&go_config::GoLsConfig::full_lsp}),
       {at("a/a_test.go", "func TestArea", "\u27a4 run")}},
      {"table tests",
       "a/a_test.go",
       flags({&go_config::GoLsConfig::code_lens_debug_table_test}),
       {at("a/a_test.go", "{Square{1}", "debug test #0"),
        at("a/a_test.go", "{Square{2}", "debug test #1"),
        at("a/a_test.go", "{R: 1}", "debug test #0"), at("a/a_test.go", "{R: 2}", "debug test #1"),
        at("a/a_test.go", "{R: 3}", "debug test #2")}},
      {"no table tests in the full mode",
       "a/a_test.go",
       flags(
           {&go_config::GoLsConfig::code_lens_debug_table_test, &go_config::GoLsConfig::full_lsp}),
       {at("a/a_test.go", "func TestArea", "\u27a4 run")}},
      {"unused declarations",
       "b/b.go",
       flags({&go_config::GoLsConfig::code_lens_show_unused}),
       {"0:0 analyze unused (path)", "0:0 analyze unused (file)",
        "0:0 analyze unused (workspace)"}},
      {"reference counts are hints when inlay hints are on",
       "b/b.go",
       flags({&go_config::GoLsConfig::code_lens_refs, &go_config::GoLsConfig::inlay_refs}),
       {}},
      {"every setting off", "a/a.go", go_config::GoLsConfig{}, {}},
      {"generic types and interfaces, embedded interfaces, a named pointer type",
       "a/shapes.go",
       flags({&go_config::GoLsConfig::code_lens_impls, &go_config::GoLsConfig::code_lens_methods}),
       // Box implements Getter through *Box; PP, a pointer type, has no methods at all.
       {at("a/shapes.go", "Getter[T any]", "1 impl"), at("a/shapes.go", "Get() T }", "1 impl"),
        at("a/shapes.go", "ReadNamer interface", "no impls"),
        at("a/shapes.go", "Read() int", "no impls"),
        at("a/shapes.go", "func (b *Box[T])", "impls 1 intfc method"),
        at("a/shapes.go", "Box[T any] struct", "impls 1 interface"),
        at("a/shapes.go", "Box[T any] struct", "1 method")}},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run lists the settings that broke, each
  // with its description.
  for (const Case& c : cases) {
    V got = lens_lines(c.rel, c.cfg);
    EXPECT_EQ(got, c.want) << c.what;
  }
}

TEST_F(Lenses, ReferenceCountsAndTheirCommands) {
  auto r = lenses(uri("a/a.go"), flags({&go_config::GoLsConfig::code_lens_refs}));
  ASSERT_TRUE(r && *r);
  // Keyed by position, which is unambiguous here because the reference counts are the sole
  // provider switched on and give a declaration one lens. With a second provider enabled, later
  // titles would overwrite earlier ones.
  std::map<std::string, std::string> by_pos;
  for (const auto& l : **r)
    by_pos[std::to_string(l.range.start.line) + ":" + std::to_string(l.range.start.character)] =
        l.command->title;
  // Looking up an absent position through operator[] creates an empty string, so "no lens here"
  // reads as an empty title. The check on "Label string" relies on this, and it differs from "no
  // refs", which is a lens with a count of zero.
  auto title = [&](std::string_view needle) {
    lsp::Position p = pos("a/a.go", needle);
    return by_pos[std::to_string(p.line) + ":" + std::to_string(p.character)];
  };
  EXPECT_EQ(title("func Describe"), "2 refs");  // from b, twice
  EXPECT_EQ(title("func helper"), "no refs");
  // Describe and helper each read Count once. The declaration itself is not a reference.
  EXPECT_EQ(title("Count = 1"), "2 refs");
  // The test file contributes one use and not four: the elements {R: 1}, {R: 2} and {R: 3} leave
  // out the type name, so Circle is written there just once, in []Circle.
  EXPECT_EQ(title("Circle struct"), "4 refs");  // two receivers, b.go and the test
  // Fields only with the fields flag.
  EXPECT_EQ(title("Label string"), "");
  auto with_fields = lenses(uri("a/a.go"), flags({&go_config::GoLsConfig::code_lens_refs,
                                                  &go_config::GoLsConfig::overlays_refs_fields}));
  ASSERT_TRUE(with_fields && *with_fields);
  // The difference is taken against the first answer, which shows that the fields flag adds lenses
  // on top of the others without replacing them. Square has one field and Circle two, which makes
  // three.
  EXPECT_EQ((*with_fields)->size(), (*r)->size() + 3);  // Side, R, Label
  // The command: the document, the target, the language.
  const lsp::Command& cmd = *(*r)->front().command;
  EXPECT_EQ(cmd.command, "zorvantic.show.refs");
  ASSERT_TRUE(cmd.arguments);
  ASSERT_EQ(cmd.arguments->size(), 3u);
  EXPECT_EQ((*cmd.arguments)[0], uri("a/a.go"));
  EXPECT_EQ((*cmd.arguments)[2], "Go");
  // The middle argument must survive the trip through the editor: when the lens is clicked, the
  // target comes back as JSON and has to be readable as a target again.
  EXPECT_TRUE(go_proj::find::ext_ref_target_from_json((*cmd.arguments)[1]));
}

// Both settings are on, so an absent or empty answer here comes from the document and not from a
// provider being off. Odd documents are no errors: the outer result succeeds for all five.
TEST_F(Lenses, OddDocuments) {
  go_config::GoLsConfig all =
      flags({&go_config::GoLsConfig::code_lens_refs, &go_config::GoLsConfig::code_lens_impls});
  struct Case {
    std::string uri;
    // Tells apart the two quiet answers: true expects null, false expects a list that is present
    // and empty. The .proto row names a file that the fixture does not contain and still gets a
    // list, whereas the Go file outside the module gets null.
    bool null;
  };
  const std::vector<Case> cases = {
      {uri("a/a.GO"), true},           // extension in upper case
      {uri("a/a.go.txt"), true},       // a further extension
      {"file:///nowhere/x.go", true},  // a Go file of no package
      {"not a uri", true},
      {uri("a/missing.proto"), false},  // Protocol Buffers, without a provider: an empty list
  };
  for (const Case& c : cases) {
    auto r = lenses(c.uri, all);
    ASSERT_TRUE(r) << c.uri;
    EXPECT_EQ(!*r, c.null) << c.uri;
    if (*r) {
      EXPECT_TRUE((*r)->empty());
    }
  }
}

// ---- the watch ----

LensStep step(std::string_view label,
              std::function<void(const overlays::LensCtx&, overlays::LensSink&)> fn) {
  // The middle member is the test of the configuration. Answering true there makes the step run
  // even with the default GoLsConfig, so the watch tests depend on no setting.
  return LensStep{label, [](const go_config::GoLsConfig&) { return true; }, std::move(fn)};
}

// Only the title matters to the tests that use it. The range is left at its default and the
// command name is a placeholder that is never run.
void add_lens(overlays::LensSink& s, const char* title) {
  s.lenses.push_back(lsp::CodeLens{{}, lsp::Command{title, "x", std::nullopt}, std::nullopt});
}

// A provider that breaks an invariant costs its own lenses and no more: the steps before and after
// it still deliver, and the request as a whole succeeds.
TEST_F(Lenses, FailingProviderIsContained) {
  int hook_calls = 0;
  core::FatalHook old = core::set_fatal_hook([&](std::string_view) { ++hook_calls; });
  const std::vector<LensStep> steps = {
      step("first", [](const auto&, auto& s) { add_lens(s, "one"); }),
      step("boom",
           [](const auto&, auto& s) {
             // Added before the failure on purpose. The step's output counts as a whole or not at
             // all, so this lens must be missing from the answer although it had already reached
             // the sink.
             add_lens(s, "lost");
             core::fatal("lens: broken invariant");
           }),
      step("last", [](const auto&, auto& s) { add_lens(s, "two"); }),
  };
  auto r = run_lens_steps(ed.client(), snap, doc("a/a.go"), go_config::GoLsConfig{}, steps);
  // The earlier hook goes back before the first assertion. A failing ASSERT leaves the function at
  // once, and the hook installed above refers to the local hook_calls, which would then be gone
  // while later tests still run.
  core::set_fatal_hook(std::move(old));
  ASSERT_TRUE(r && *r);
  V titles;
  for (const auto& l : **r) titles.push_back(l.command->title);
  EXPECT_EQ(titles, (V{"one", "two"}));
  EXPECT_EQ(hook_calls, 0);  // not a fatal error of the process
  auto ev = ed.telemetry();
  ASSERT_EQ(ev.size(), 1u);
  // The event name carries the label of the failing step, so the providers can be told apart in
  // telemetry even though the data is null.
  EXPECT_EQ(ev[0]["event"], "error.overlay.boom");
  EXPECT_TRUE(ev[0]["data"].is_null());
}

// Stopping is cooperative: the slow step polls should_stop, and the watch can cut it off only
// because it does. A provider that never polls would hold up the request.
TEST_F(Lenses, ProviderPastItsBudgetIsCutOff) {
  const std::vector<LensStep> steps = {
      step("slow",
           [](const overlays::LensCtx& cx, overlays::LensSink& s) {
             // Lenses collected before the cut-off are dropped like those of a failing step, so a
             // user does not see half a list as though it were complete.
             add_lens(s, "partial");
             while (!cx.should_stop()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
           }),
      step("next", [](const auto&, auto& s) { add_lens(s, "kept"); }),
  };
  OverlayWatch w;
  // The slow limit lies below the budget, so a step that uses up its 30 ms is certain to pass the
  // 10 ms limit and be reported. The next step still delivers after the first has spent its
  // budget, and as it returns at once it is expected to add no second event.
  w.budget = std::chrono::milliseconds(30);
  w.slow = std::chrono::milliseconds(10);
  auto r = run_lens_steps(ed.client(), snap, doc("a/a.go"), go_config::GoLsConfig{}, steps, w);
  ASSERT_TRUE(r && *r);
  ASSERT_EQ((*r)->size(), 1u);
  EXPECT_EQ((*r)->front().command->title, "kept");
  auto ev = ed.telemetry();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0]["event"], "log.slow.overlay");
  EXPECT_EQ(ev[0]["data"]["overlay"], "slow");
  // Running out of budget is not a cancellation. The flag is kept for requests that the client
  // withdrew, as CancellationAnswersCancelled checks.
  EXPECT_EQ(ev[0]["data"]["cancelled"], false);
  // This test uses the real clock, and a sleeping thread may wake late, so the duration has a
  // lower bound only. Exact numbers are left to the next test, which replaces the clock.
  EXPECT_GE(ev[0]["data"]["ms"].get<int>(), 30);
}

TEST_F(Lenses, SlowReportsAboveTheThresholdOnly) {
  // The two values sit on either side of the default limit: exactly 1000 ms is still quiet, 1001
  // ms is reported. A change of the comparison from greater to greater-or-equal would fail the
  // first round.
  for (int ms : {1000, 1001}) {
    // The stub keeps its events between calls, so without this the second round would also count
    // what the first one left.
    ed.clear();
    auto t0 = std::chrono::steady_clock::now();
    int calls = 0;
    OverlayWatch w;
    // The first reading starts the provider, every later one is `ms` later.
    w.now = [&] { return calls++ == 0 ? t0 : t0 + std::chrono::milliseconds(ms); };
    auto r = run_overlay_timed(ed.client(), "refs", w, [](const auto&) {});
    ASSERT_TRUE(r);
    auto ev = ed.telemetry();
    if (ms == 1000) {
      EXPECT_TRUE(ev.empty());
    } else {
      ASSERT_EQ(ev.size(), 1u);
      // Compares the whole object, so an added or renamed field of the report fails here as well
      // as a wrong value.
      EXPECT_EQ(ev[0]["data"], Json::parse(R"({"cancelled":false,"ms":1001,"overlay":"refs"})"));
    }
  }
}

// Checks the two moments at which a withdrawn request is noticed: before the first provider
// starts, and once a provider that was already running returns.
TEST_F(Lenses, CancellationAnswersCancelled) {
  // Before any provider.
  ed.cancelled->store(true);
  auto r = lenses(uri("a/a.go"), flags({&go_config::GoLsConfig::code_lens_methods}));
  ASSERT_FALSE(r);
  // The protocol's code for a cancelled request, which clients treat as an expected outcome and
  // not as a failure of the server.
  EXPECT_EQ(r.error().code.number(), -32800);
  EXPECT_EQ(r.error().message, "cancelled");
  // While a slow provider runs: the slow report says so.
  ed.cancelled->store(false);
  auto t0 = std::chrono::steady_clock::now();
  int calls = 0;
  OverlayWatch w;
  w.now = [&] { return calls++ == 0 ? t0 : t0 + std::chrono::milliseconds(1500); };
  // The body sets the flag itself and then returns normally, so cancellation arrives in the middle
  // of the run at a known point, without a second thread. The result must still be an error. The
  // replaced clock puts 1500 ms between start and end, past the 1000 ms limit, so the slow report
  // is sent as well.
  auto c =
      run_overlay_timed(ed.client(), "refs", w, [&](const auto&) { ed.cancelled->store(true); });
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().message, "cancelled");
  auto ev = ed.telemetry();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0]["data"]["cancelled"], true);
}

// ---- inlay hints ----

TEST_F(Lenses, InlayHints) {
  auto hints = [&](const std::string& rel, go_config::GoLsConfig cfg, lsp::Range range) {
    return provide_inlay_hints(ed.client(), lsp::InlayHintParams{{uri(rel)}, range}, snap,
                               docs_map->view(), cfg);
  };
  // Reaches far past the 29 lines of the fixture file, so nothing is left out because of the
  // window.
  const lsp::Range all{{0, 0}, {1000, 0}};
  const go_config::GoLsConfig on = flags({&go_config::GoLsConfig::inlay_refs});
  auto r = hints("a/a.go", on, all);
  ASSERT_TRUE(r && *r);
  ASSERT_FALSE((*r)->empty());
  // At the end of the declaration's first line: "var Count = 1".
  const lsp::Position count = pos("a/a.go", "var Count");
  auto it = std::find_if((*r)->begin(), (*r)->end(),
                         [&](const lsp::InlayHint& h) { return h.position.line == count.line; });
  // Asserted before the iterator is used, since the checks below dereference it.
  ASSERT_NE(it, (*r)->end());
  EXPECT_EQ(it->position.character, std::string("var Count = 1").size());
  const auto& parts = std::get<std::vector<lsp::InlayHintLabelPart>>(it->label);
  ASSERT_EQ(parts.size(), 1u);
  // The label has a leading bar that separates it from the code on the line, while the command's
  // title is the bare count, the same text that the code lens shows.
  EXPECT_EQ(parts[0].value, "| 2 refs");
  EXPECT_EQ(parts[0].command->title, "2 refs");
  EXPECT_EQ(parts[0].command->command, "zorvantic.show.refs");
  EXPECT_EQ(it->paddingLeft, true);
  EXPECT_EQ(it->paddingRight, false);
  EXPECT_FALSE(it->kind);
  // A window counts only what starts in it.
  auto one = hints("a/a.go", on, lsp::Range{count, count});
  ASSERT_TRUE(one && *one);
  ASSERT_EQ((*one)->size(), 1u);
  EXPECT_EQ((*one)->front().position, it->position);
  struct Case {
    const char* what;
    go_config::GoLsConfig cfg;
    lsp::Range range;
  };
  // With the setting off, or with no declaration in the range, the answer is an empty list. Null
  // is kept for a document that belongs to no package, which is checked after the loop.
  for (const Case& c : std::vector<Case>{{"setting off", go_config::GoLsConfig{}, all},
                                         {"range past the end", on, {{500, 0}, {600, 0}}}}) {
    auto e = hints("a/a.go", c.cfg, c.range);
    ASSERT_TRUE(e) << c.what;
    ASSERT_TRUE(*e) << c.what << ": [] not null";
    EXPECT_TRUE((*e)->empty()) << c.what;
  }
  auto unknown =
      provide_inlay_hints(ed.client(), {{"file:///nowhere/x.go"}, all}, snap, docs_map->view(), on);
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(*unknown);
}

// The hints of a text that changed sit on its new lines, however recently the old text was
// asked for.
TEST_F(Lenses, InlayHintsFollowTheChangedText) {
  // A project of its own, because the test rewrites a file and syncs again.
  ProjFixture own;
  const std::string text = "package h\n\nvar Used = 1\n\nfunc F() int { return Used }\n";
  own.write("h/h.go", text);
  ASSERT_TRUE(own.sync());
  const std::string h_uri(own.url("h/h.go").as_str());
  const go_config::GoLsConfig on = flags({&go_config::GoLsConfig::inlay_refs});
  // Takes the snapshot as a parameter so that the old and the new one can be asked in turn through
  // the same editor and document versions.
  auto lines_of = [&](const go_proj::GoProjSnapshot& s) {
    auto r =
        provide_inlay_hints(ed.client(), {{h_uri}, {{0, 0}, {100, 0}}}, s, docs_map->view(), on);
    EXPECT_TRUE(r && *r);
    std::vector<std::string> out;
    if (!r || !*r) return out;
    for (const lsp::InlayHint& h : **r)
      out.push_back(std::to_string(h.position.line) + ":" + std::to_string(h.position.character) +
                    " " + std::get<std::vector<lsp::InlayHintLabelPart>>(h.label)[0].value);
    return out;
  };
  const go_proj::GoProjSnapshot before = own.snapshot();
  // Asking here first matters: it gives any stored result for the old text the chance to be
  // wrongly used again below. The columns are the line lengths: "var Used = 1" has 12 characters
  // and the line of F has 28.
  EXPECT_EQ(lines_of(before), (std::vector<std::string>{"2:12 | 1 ref", "4:28 | no refs"}));
  own.write("h/h.go", "// Package h.\n// More.\n" + text);
  ASSERT_TRUE(own.sync());
  EXPECT_EQ(lines_of(own.snapshot()), (std::vector<std::string>{"4:12 | 1 ref", "6:28 | no refs"}));
  // The older snapshot still answers about its own text.
  EXPECT_EQ(lines_of(before), (std::vector<std::string>{"2:12 | 1 ref", "4:28 | no refs"}));
}

// ---- commands ----

// "file:line:character" of a location-like object.
std::string where(const Json& uri_j, const Json& range) {
  // Keeps the last two parts of the path by searching for the slash before the last one: a URI
  // that ends in "/a/a.go" becomes "a/a.go". This removes the project's folder, which the
  // expectations do not know.
  std::string u = uri_j.get<std::string>();
  u = u.substr(u.rfind('/', u.rfind('/') - 1) + 1);
  return u + ":" + std::to_string(range["start"]["line"].get<int>()) + ":" +
         std::to_string(range["start"]["character"].get<int>());
}

// The number of references picks the presentation: none leads to the declaration, one leads
// straight to that reference, and several open a list, as the refs view or the plain location list
// according to use_refs_view.
TEST_F(Lenses, ShowRefsPresentations) {
  const DocCtx d = doc("a/a.go");
  const ExtRefTarget describe{K::Func, fx->pid("a"), "Describe"};
  const ExtRefTarget helper{K::Func, fx->pid("a"), "helper"};
  struct Case {
    const char* what;
    ExtRefTarget target;
    bool use_view;
    std::string method;
  };
  const std::vector<Case> cases = {
      {"no references: to the declaration", helper, true, "qelvish/navigate"},
      {"several, the view", describe, true, "qelvish.go/show-refs-view"},
      {"several, the location list", describe, false, "qelvish/show-locations"},
  };
  for (const Case& c : cases) {
    ed.clear();
    go_config::GoLsConfig cfg;
    cfg.use_refs_view = c.use_view;
    // The flag before the target selects how the request is logged: with true the event is
    // "feature.lens.refs", with false, as in the call for Total below, it is
    // "feature.lens.refs.proto".
    auto r = cmds::show_refs_for_cmd(ed.client(), snap, d, cfg, true, c.target);
    ASSERT_TRUE(r) << c.what << ": " << r.error().message;
    auto reqs = ed.requests();
    ASSERT_EQ(reqs.size(), 1u) << c.what;
    EXPECT_EQ(reqs[0]["method"], c.method) << c.what;
    auto ev = ed.telemetry();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0]["event"], "feature.lens.refs");
    const Json& data = ev[0]["data"];
    EXPECT_EQ(data["role"], "Main");
    EXPECT_EQ(data["targetKind"], "Func");
    // The count is the number of references found and not of places shown: helper is logged with 0
    // although the editor was sent to its declaration.
    EXPECT_EQ(data["count"], c.target.name == "helper" ? 0 : 2);
  }
  // The location list, anchored at the declaration: the references, each in its own file's lines,
  // as many as the lens counts (the declaration is not one of them).
  ed.clear();
  go_config::GoLsConfig cfg;
  ASSERT_TRUE(cmds::show_refs_for_cmd(ed.client(), snap, d, cfg, true, describe));
  auto shown = ed.requests("qelvish/show-locations");
  ASSERT_EQ(shown.size(), 1u);
  const Json& p = shown[0];
  EXPECT_EQ(p["uri"], uri("a/a.go"));
  // The request holds a single position and no range, so it is wrapped as the start of one to fit
  // where(). The anchor is the beginning of the line with the declaration, here 26:0.
  EXPECT_EQ(
      where(p["uri"], {{"start", p["position"]}}),
      where(p["uri"],
            {{"start", Json{{"line", pos("a/a.go", "func Describe").line}, {"character", 0}}}}));
  V got;
  for (const auto& l : p["locations"]) got.push_back(where(l["uri"], l["range"]));
  // Both sides are sorted because the order of the places is not part of what is tested.
  std::sort(got.begin(), got.end());
  // A reference starts at the name and not at the package qualifier. In the line "return
  // a.Describe(..." of b/b.go, indented by one tab, the first one is therefore at 5:10, behind
  // "a.", and the second at 5:42.
  const lsp::Position b1 = pos("b/b.go", "Describe(a.Square"), b2 = pos("b/b.go", "Describe(&a");
  V want = {"b/b.go:" + std::to_string(b1.line) + ":" + std::to_string(b1.character),
            "b/b.go:" + std::to_string(b2.line) + ":" + std::to_string(b2.character)};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  // The one reference: to it, though the editor has the location list.
  ed.clear();
  ASSERT_TRUE(cmds::show_refs_for_cmd(ed.client(), snap, doc("b/b.go"), cfg, false,
                                      ExtRefTarget{K::Func, fx->pid("b"), "Total"}));
  auto nav = ed.requests("qelvish/navigate");
  ASSERT_EQ(nav.size(), 1u);
  EXPECT_EQ(nav[0]["url"], uri("cmd/main.go"));
  EXPECT_TRUE(ed.requests("qelvish/show-locations").empty());
  EXPECT_EQ(ed.telemetry().at(0)["event"], "feature.lens.refs.proto");
}

TEST_F(Lenses, SearchCommandsShowWhatTheyFind) {
  go_config::GoLsConfig view;
  view.use_refs_view = true;
  const DocCtx d = doc("a/a.go");
  const auto pid = fx->pid("a");
  // The view's found nodes, as "kind text" of the primary nodes.
  auto found = [&](const Json& params) {
    V out;
    for (const auto& p : params["data"]["packs"])
      for (const auto& f : p["files"])
        for (const auto& n : f["nodes"]) {
          if (n["primary"])
            out.push_back(n["kind"].get<std::string>() + " " + n["text"].get<std::string>());
          for (const auto& c : n["children"])
            if (c["primary"])
              out.push_back(c["kind"].get<std::string>() + " " + c["text"].get<std::string>());
        }
    std::sort(out.begin(), out.end());
    return out;
  };
  struct Case {
    const char* what;
    // Each row holds a call to run later and not its answer, because the loop has to clear the
    // stub before the command starts sending.
    std::function<CmdAnswer()> run;
    std::string title, event;
    V want;
  };
  const std::vector<Case> cases = {
      {"implementations of an interface",
       [&] {
         return cmds::show_impls_for_cmd(ed.client(), snap, d, view, true, {K::Ty, pid, "Shape"});
       },
       "Interface Implementations",
       "feature.lens.intfc-impls",
       {"type type Circle struct {", "type type Square struct{ Side float64 }"}},
      {"implementations of an interface method",
       [&] {
         return cmds::show_impls_for_cmd(ed.client(), snap, d, view, true,
                                         {K::Method, pid, "Area", "Shape", true});
       },
       "Interface Implementations",
       "feature.lens.intfc-impls",
       {"method func (c *Circle) Area() float64 { return 3 * c.R * c.R }",
        "method func (s Square) Area() float64 { return s.Side * s.Side }"}},
      {"interfaces of a type (through its pointer)",
       [&] {
         return overlays::show_ty_intfcs_cmd(ed.client(), snap, d, view, {K::Ty, pid, "Circle"});
       },
       "Interfaces implemented by",
       "feature.lens.intfcs",
       {"type type Named interface{ Name() string }", "type type Shape interface {"}},
      {"methods of a type",
       [&] {
         return overlays::show_ty_methods_cmd(ed.client(), snap, d, view, {K::Ty, pid, "Square"});
       },
       "Methods for type",
       "feature.lens.methods",
       {"method func (s Square) Area() float64 { return s.Side * s.Side }",
        "method func (s Square) Name() string  { return \"square\" }"}},
      {"interface methods of a method",
       [&] {
         return overlays::show_method_intfcs_cmd(ed.client(), snap, d, view,
                                                 {K::Method, pid, "Name", "Circle", true});
       },
       "Interface Method Implementations",
       "feature.lens.method-intfcs",
       {"other Name() string", "other type Named interface{ Name() string }"}},
  };
  for (const Case& c : cases) {
    ed.clear();
    auto r = c.run();
    ASSERT_TRUE(r) << c.what << ": " << r.error().message;
    auto views = ed.requests("qelvish.go/show-refs-view");
    ASSERT_EQ(views.size(), 1u) << c.what;
    EXPECT_EQ(views[0]["data"]["header"]["title"], c.title) << c.what;
    EXPECT_FALSE(views[0]["data"]["header"]["node"].is_null()) << c.what;
    EXPECT_EQ(found(views[0]), c.want) << c.what;
    auto ev = ed.telemetry();
    ASSERT_EQ(ev.size(), 1u) << c.what;
    EXPECT_EQ(ev[0]["event"], c.event);
    // Ties the logged count to the primary nodes: the surrounding nodes that the view adds for
    // context must not be counted.
    EXPECT_EQ(ev[0]["data"]["count"], c.want.size());
  }
  // Implementations of a target that is neither a type nor a method: nothing at all.
  ed.clear();
  // A function has no implementations, so this succeeds and does nothing at all. Compare the stale
  // targets below, where the command could have had an answer and therefore fails with a reason.
  ASSERT_TRUE(cmds::show_impls_for_cmd(ed.client(), snap, d, view, true, {K::Func, pid, "helper"}));
  EXPECT_TRUE(ed.requests().empty());
  EXPECT_TRUE(ed.telemetry().empty());
  // A stale target, or one of another kind, is refused with its reason without showing anything
  // (a request failure, not an internal error).
  struct Stale {
    std::function<CmdAnswer()> run;
    const char* msg;
  };
  const std::vector<Stale> stale = {
      {[&] {
         return overlays::show_ty_intfcs_cmd(ed.client(), snap, d, view, {K::Ty, pid, "Gone"});
       },
       "ty_intfcs: Gone is no longer declared"},
      {[&] {
         return overlays::show_method_intfcs_cmd(ed.client(), snap, d, view,
                                                 {K::Method, pid, "Gone", "Circle", true});
       },
       "method_to_intfc: can't find target"},
      {[&] {
         return overlays::show_method_intfcs_cmd(ed.client(), snap, d, view, {K::Var, pid, ""});
       },
       "method_to_intfc: can't find target"},
      {[&] {
         return cmds::show_impls_for_cmd(ed.client(), snap, d, view, true,
                                         {K::Method, pid, "Gone", "Shape", true});
       },
       "show_impls: no method impl"},
  };
  for (const Stale& c : stale) {
    auto r = c.run();
    ASSERT_FALSE(r) << c.msg;
    EXPECT_EQ(r.error().message, c.msg);
    // The protocol's code for a request that was valid but failed. The method lookup on a plain
    // function further down is answered with -32602 instead, the code for invalid parameters,
    // since that target could never have worked.
    EXPECT_EQ(r.error().code.number(), -32803) << c.msg;
  }
  auto not_ty = overlays::show_ty_methods_cmd(ed.client(), snap, d, view, {K::Func, pid, "helper"});
  ASSERT_FALSE(not_ty);
  EXPECT_EQ(not_ty.error().message, "ty_methods: helper is no defined type");
  EXPECT_EQ(not_ty.error().code.number(), -32602);
  // Nothing has been cleared since the call for the helper function, so this one check covers that
  // call, the four stale targets and the wrong kind together.
  EXPECT_TRUE(ed.requests().empty());
}

// An editor that declares neither the server's lists nor window requests gets the places as
// Location[], each the found declaration's name (or the reference itself), as definition and
// references answer them.
TEST_F(Lenses, LocationAnswersNameTheDeclarations) {
  // Replaces the capabilities that SetUp declared, so the commands can no longer send the editor
  // anywhere and have to put the places into their answers.
  ed.client().set_editor_caps(lsp::EditorCaps{});
  const DocCtx d = doc("a/a.go");
  const auto pid = fx->pid("a");
  go_config::GoLsConfig list, view;
  view.use_refs_view = true;
  // "file:line:col-col" of a name in the fixture.
  auto name_at = [&](const std::string& rel, std::string_view needle, std::size_t len) {
    const lsp::Position p = pos(rel, needle);
    return rel + ":" + std::to_string(p.line) + ":" + std::to_string(p.character) + "-" +
           std::to_string(p.character + len);
  };
  auto got = [](const Json& answer) {
    V out;
    // An answer that is null or an object becomes a readable entry, so a mismatch prints what came
    // back and the loop does not try to iterate over it.
    if (!answer.is_array()) return V{"not a list: " + answer.dump()};
    for (const Json& l : answer) {
      std::string u = l["uri"].get<std::string>();
      u = u.substr(u.rfind('/', u.rfind('/') - 1) + 1);
      const Json& r = l["range"];
      out.push_back(u + ":" + std::to_string(r["start"]["line"].get<int>()) + ":" +
                    std::to_string(r["start"]["character"].get<int>()) + "-" +
                    (r["end"]["line"] == r["start"]["line"]
                         ? std::to_string(r["end"]["character"].get<int>())
                         : "line " + std::to_string(r["end"]["line"].get<int>())));
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  struct Case {
    const char* what;
    std::function<CmdAnswer()> run;
    V want;
  };
  const V impls = {name_at("a/a.go", "Circle struct", 6), name_at("a/a.go", "Square struct", 6)};
  // Some rows ask for the refs view although the editor cannot show it. They must give the same
  // kind of answer as the plain list: the setting is a wish, and the editor's capabilities decide.
  const std::vector<Case> cases = {
      {"implementations of an interface",
       [&] {
         return cmds::show_impls_for_cmd(ed.client(), snap, d, list, true, {K::Ty, pid, "Shape"});
       },
       impls},
      {"implementations, the view asked for",
       [&] {
         return cmds::show_impls_for_cmd(ed.client(), snap, d, view, true, {K::Ty, pid, "Shape"});
       },
       impls},
      {"implementations of an interface method",
       [&] {
         return cmds::show_impls_for_cmd(ed.client(), snap, d, list, true,
                                         {K::Method, pid, "Area", "Shape", true});
       },
       {name_at("a/a.go", "Area() float64 { return 3", 4),
        name_at("a/a.go", "Area() float64 { return s", 4)}},
      {"interface methods of a method, the view asked for",
       [&] {
         return overlays::show_method_intfcs_cmd(ed.client(), snap, d, view,
                                                 {K::Method, pid, "Name", "Circle", true});
       },
       {name_at("a/a.go", "Name() string\n", 4), name_at("a/a.go", "Name() string }", 4)}},
      {"the one interface method, opened at once (the view asked for)",
       [&] {
         return overlays::show_method_intfcs_cmd(ed.client(), snap, d, view,
                                                 {K::Method, pid, "Area", "Circle", true});
       },
       {name_at("a/a.go", "Area() float64\n", 4)}},
      {"the references the lens counts",
       [&] {
         return cmds::show_refs_for_cmd(ed.client(), snap, d, list, true,
                                        {K::Func, pid, "Describe"});
       },
       {name_at("b/b.go", "Describe(a.Square", 8), name_at("b/b.go", "Describe(&a", 8)}},
      {"no references: the declaration",
       [&] {
         return cmds::show_refs_for_cmd(ed.client(), snap, d, list, true, {K::Func, pid, "helper"});
       },
       {name_at("a/a.go", "helper() int", 6)}},
  };
  for (const Case& c : cases) {
    ed.clear();
    auto r = c.run();
    ASSERT_TRUE(r) << c.what << ": " << r.error().message;
    V want = c.want;
    // Both lists are sorted as text, which puts "a/a.go:14:5-11" before "a/a.go:9:5-11". Any order
    // would do as long as both sides share it.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got(*r), want) << c.what;
    // The answer is the sole channel here. A request sent in addition would ask the editor for
    // something it never declared.
    EXPECT_TRUE(ed.requests().empty()) << c.what;
  }
}

TEST_F(Lenses, PackageImportsAndUnusedViews) {
  // The one importer of a: gone to, though the editor has the view.
  ASSERT_TRUE(overlays::show_pack_imports_cmd(ed.client(), snap, fx->pid("a")));
  // Package a has one importer, b, and a single place is opened directly instead of in a list of
  // one entry.
  EXPECT_TRUE(ed.requests("qelvish.go/show-refs-view").empty());
  auto nav = ed.requests("qelvish/navigate");
  ASSERT_EQ(nav.size(), 1u);
  EXPECT_EQ(nav[0]["url"], uri("b/b.go"));
  EXPECT_EQ(ed.telemetry().at(0), Json::parse(R"({"data":{"count":1,"packRole":"Main"},
                                                  "event":"feature.lens.pack.imports"})"));
  ed.clear();
  ASSERT_TRUE(overlays::show_unused_in_file_cmd(ed.client(), snap, doc("a/a.go")));
  auto views = ed.requests("qelvish.go/show-refs-view");
  ASSERT_EQ(views.size(), 1u);
  const Json& h = views[0]["data"]["header"];
  EXPECT_EQ(h["title"], "Top Level Symbols With No References:");
  EXPECT_EQ(h["description"], "see the tooltip");
  // The header names no declaration, as the result belongs to the file as a whole. The searches in
  // SearchCommandsShowWhatTheyFind expect a node there.
  EXPECT_TRUE(h["node"].is_null());
  V names;
  // Reading the first package and its first file is enough, because the analysis was asked for one
  // document.
  for (const auto& f : views[0]["data"]["packs"][0]["files"])
    for (const auto& n : f["nodes"]) names.push_back(n["text"]);
  // helper has no reference; the methods implement Shape and Named; the fields are unused.
  EXPECT_NE(std::find(names.begin(), names.end(), "func helper() int { return Count }"),
            names.end());
  for (const auto& n : names) EXPECT_EQ(n.find("func (s Square)"), std::string::npos) << n;
  EXPECT_EQ(ed.telemetry().at(0)["event"], "feature.unused.file");
  // The event counts the entries that the view lists for the file, so the logged number and the
  // list on screen cannot drift apart unnoticed.
  EXPECT_EQ(ed.telemetry().at(0)["data"]["count"],
            views[0]["data"]["packs"][0]["files"][0]["nodes"].size());
}

// Covers a jump to a target named by package and name, without a document to start from. A name
// that no longer exists succeeds silently, unlike the show commands, which refuse a stale target.
TEST_F(Lenses, NavigationToAnExternalTarget) {
  ASSERT_TRUE(cmds::nav_to_ext_tgt_cmd(ed.client(), {K::Ty, fx->pid("a"), "Square"}, snap));
  auto nav = ed.requests("qelvish/navigate");
  ASSERT_EQ(nav.size(), 1u);
  EXPECT_EQ(nav[0]["url"], uri("a/a.go"));
  EXPECT_EQ(nav[0]["selectRange"]["start"]["line"], pos("a/a.go", "Square struct").line);
  EXPECT_EQ(ed.telemetry().at(0)["event"], "feature.nav.ext.proto");
  ed.clear();
  ASSERT_TRUE(cmds::nav_to_ext_tgt_cmd(ed.client(), {K::Ty, fx->pid("a"), "Gone"}, snap));
  EXPECT_TRUE(ed.requests().empty());
  EXPECT_TRUE(ed.telemetry().empty());
  const lsp::Command c = cmds::mk_nav_to_ext_tgt_cmd("go", {K::Ty, fx->pid("a"), "Square"});
  ASSERT_EQ(c.arguments->size(), 2u);
  EXPECT_EQ(c.arguments->at(1), "Proto");
}

// The unused analyses in their three scopes over two packages: uses in the declaring package
// and in an importer (a plain name, a field through a selector, a method through a value) keep a
// declaration out; methods that implement an interface are never reported; unexported names count
// in their own package only. The workspace scope also reports the importer's own unused names.
// Each analysis reports its progress up to the whole, and a cancelled one fails.
TEST(LensesUnused, ScopesSearchOwnPathsThenImporters) {
  // Two packages are needed so that a use can lie outside the declaring one. The init function in
  // p gives usedInside its call, and the assignment to a Namer gives both T and Namer a use.
  ProjFixture f;
  f.write(
      "p/p.go",
      "package p\n\nfunc UsedOutside() {}\n\nfunc Unused() {}\n\nfunc unused() {}\n\n"
      "func usedInside() {}\n\nfunc init() {\n\tusedInside()\n\tvar _ Namer = T{}\n}\n\n"
      "type T struct {\n\tField int\n\tOther int\n}\n\n"
      "func (T) Method() {}\n\nfunc (T) Alone() {}\n\nfunc (T) Name() string { return \"\" }\n\n"
      "type Namer interface{ Name() string }\n");
  f.write("q/q.go",
          "package q\n\nimport \"example.com/m/p\"\n\n"
          "func Q() int {\n\tp.UsedOutside()\n\tvar t p.T\n\tt.Method()\n\treturn t.Field\n}\n");
  ASSERT_TRUE(f.sync());
  const go_proj::GoProjSnapshot snap = f.snapshot();
  // Turns a result into a set of short texts. A failure becomes a set with one "error: ..." entry,
  // so the same comparison serves successful and cancelled runs and prints the reason.
  auto names = [](const overlays::UnusedResult& r) {
    std::set<std::string> out;
    if (!r) return std::set<std::string>{"error: " + r.error().message};
    for (const auto& n : *r) {
      const std::string text = n.node.text_string();
      // Cuts at the first brace or line break, so "func Unused() {}" becomes "func Unused() ". The
      // space at the end stays, which is why the expected names have it too. A text with neither,
      // such as the field Other, is kept whole.
      out.insert(text.substr(0, text.find_first_of("{\n")));
    }
    return out;
  };
  // The interface's method is declared, never called.
  const std::set<std::string> in_p = {"func Unused() ", "func unused() ", "Other",
                                      "func (T) Alone() ", "Name() string"};
  // The workspace scope adds Q alone. It is exported and sits in the importer, where nothing calls
  // it, but the file and path scopes asked about p have no reason to report it.
  std::set<std::string> in_ws = in_p;
  in_ws.insert("func Q() int ");
  const auto file = f.file("p/p.go");
  ASSERT_TRUE(file);
  std::vector<std::pair<std::size_t, std::size_t>> steps;
  // The first member is asked whether to give up, the second receives the progress as work done
  // and total. Here the first is left empty, so the analysis runs to its end.
  const overlays::UnusedWatch watch{
      {}, [&](std::size_t done, std::size_t total) { steps.emplace_back(done, total); }};
  EXPECT_EQ(names(overlays::find_unused_decls(
                snap, file->first,
                go_proj::find::get_file_top_level_targets(snap, file->first, file->second), watch)),
            in_p);
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back().first, steps.back().second);
  EXPECT_EQ(names(overlays::find_unused_in_path(snap, "example.com/m/p")), in_p);
  // Starts a new record, since the progress of the workspace run has to be judged apart from that
  // of the file run above.
  steps.clear();
  EXPECT_EQ(names(overlays::find_unused_in_ws(snap, watch)), in_ws);
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back().first, steps.back().second);
  for (const auto& [done, total] : steps) EXPECT_LE(done, total);

  // Asks to stop from the very first question on. The analysis then has to fail and may not return
  // what it has so far, because a partial search would call declarations unused whose uses it had
  // not reached yet.
  const overlays::UnusedWatch gave_up{[] { return true; }, {}};
  EXPECT_EQ(names(overlays::find_unused_in_ws(snap, gave_up)),
            std::set<std::string>{"error: find: cancelled"});
  EXPECT_EQ(names(overlays::find_unused_in_path(snap, "example.com/m/p", gave_up)),
            std::set<std::string>{"error: find: cancelled"});
}

// Methods whose receivers are written in parentheses are the type's methods for every lens and
// search.
TEST(LensesParenRecv, MethodsWithParenthesisedReceivers) {
  ProjFixture f;
  f.write("p/p.go",
          "package p\n\ntype I interface {\n\tMethod1()\n\tM()\n}\n\ntype T struct{}\n\n"
          "func (*(T)) Method1() {}\n\nfunc ((T)) M() {}\n\n"
          "func Use(t *T) I {\n\tt.Method1()\n\tt.M()\n\treturn t\n}\n");
  ASSERT_TRUE(f.sync());
  const go_proj::GoProjSnapshot snap = f.snapshot();
  vdata::VData docs_vd;
  lang_server::DocVersions docs(docs_vd.reader());
  const std::string uri(f.url("p/p.go").as_str());
  const std::string text = *f.file("p/p.go")->second.text();
  auto line_of = [&](std::string_view needle) {
    return std::to_string(std::count(text.begin(), text.begin() + text.find(needle), '\n'));
  };
  EditorStub ed;
  lsp::EditorCaps caps;
  caps.custom_methods = {"qelvish/navigate", "qelvish.go/show-refs-view"};
  ed.client().set_editor_caps(caps);
  auto r = provide_code_lens(
      ed.client(), lsp::CodeLensParams{{uri}}, snap, docs.view(),
      flags({&go_config::GoLsConfig::code_lens_impls, &go_config::GoLsConfig::code_lens_methods,
             &go_config::GoLsConfig::code_lens_refs}));
  ASSERT_TRUE(r && *r);
  V got;
  // Only the line is kept, as several lenses share a declaration. The list is sorted afterwards,
  // so this test does not depend on the order of the providers.
  for (const auto& l : **r)
    got.push_back(std::to_string(l.range.start.line) + " " + l.command->title);
  std::sort(got.begin(), got.end());
  V want = {line_of("I interface") + " 1 impl", line_of("I interface") + " 1 ref",
            // The calls select T's methods, not the interface's.
            line_of("Method1()\n") + " 1 impl", line_of("Method1()\n") + " no refs",
            line_of("M()\n") + " 1 impl", line_of("M()\n") + " no refs",
            line_of("T struct") + " impls 1 interface", line_of("T struct") + " 2 methods",
            line_of("T struct") + " 3 refs", line_of("func (*(T))") + " impls 1 intfc method",
            line_of("func (*(T))") + " 1 ref", line_of("func ((T))") + " impls 1 intfc method",
            line_of("func ((T))") + " 1 ref", line_of("func Use") + " no refs"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);

  // The implementation of the interface method, and the reference of the method: each the one
  // place, gone to.
  auto d = get_doc_ctx(snap, docs.view(), uri);
  ASSERT_TRUE(d);
  go_config::GoLsConfig view;
  view.use_refs_view = true;
  ASSERT_TRUE(cmds::show_impls_for_cmd(ed.client(), snap, *d, view, true,
                                       {K::Method, f.pid("p"), "Method1", "I", true}));
  ASSERT_TRUE(cmds::show_refs_for_cmd(ed.client(), snap, *d, view, true,
                                      {K::Method, f.pid("p"), "Method1", "T", true}));
  EXPECT_TRUE(ed.requests("qelvish.go/show-refs-view").empty());
  V shown;
  for (const Json& n : ed.requests("qelvish/navigate"))
    shown.push_back(std::to_string(n["range"]["start"]["line"].get<int>()));
  EXPECT_EQ(shown, (V{line_of("func (*(T)) Method1"), line_of("t.Method1()")}));
}

// A file over 10 MB keeps its function bodies as single tokens (one long comment makes it
// cheaply). C is used only inside such a body: no count is shown for it rather than a wrong one,
// no unused analysis reports it, and its references are refused with the reason; D, used
// outside bodies, is counted as usual.
TEST(LensesHugeFile, NamesInSkippedBodies) {
  ProjFixture f;
  f.write("p/p.go", "package p\n\nconst C = 1\n\nconst D = 2\n\nconst Unused = 3\n\nvar _ = D\n");
  std::string big = "package p\n\n// ";
  // 21 shifted left by 19 is 11010048 bytes, half a megabyte above ten. The limit is passed
  // whether a megabyte is taken as 1000000 or as 1048576 bytes.
  big.append(std::size_t{21} << 19, 'x');  // 10.5 MB
  big += "\n\nfunc Big() { _ = C }\n";
  f.write("p/big.go", big);
  ASSERT_TRUE(f.sync());
  const go_proj::GoProjSnapshot snap = f.snapshot();
  vdata::VData docs_vd;
  lang_server::DocVersions docs(docs_vd.reader());
  const std::string uri(f.url("p/p.go").as_str());
  auto d = get_doc_ctx(snap, docs.view(), uri);
  ASSERT_TRUE(d);

  // The unused declarations in each scope: Unused, never C.
  auto texts = [](const std::vector<go_lang::NodeCtx>& nodes) {
    std::string all = "|";
    for (const auto& n : nodes) all += n.node.text_string() + "|";
    return all;
  };
  const auto in_path = texts(overlays::find_unused_in_path(snap, "example.com/m/p").value());
  const auto in_ws = texts(overlays::find_unused_in_ws(snap).value());
  for (const std::string& found : {in_path, in_ws}) {
    EXPECT_NE(found.find("|Unused|"), std::string::npos) << found;
    EXPECT_EQ(found.find("|C|"), std::string::npos) << found;
  }

  // Reference counts: D and Unused counted, C without a lens.
  EditorStub ed;
  auto lenses = provide_code_lens(ed.client(), lsp::CodeLensParams{{uri}}, snap, docs.view(),
                                  flags({&go_config::GoLsConfig::code_lens_refs}));
  ASSERT_TRUE(lenses && *lenses);
  std::vector<std::string> got;
  for (const auto& l : **lenses)
    got.push_back(std::to_string(l.range.start.line) + " " + l.command->title);
  EXPECT_EQ(got, (std::vector<std::string>{"4 1 ref", "6 no refs"}));

  // Showing C's references is refused with the reason.
  auto shown = cmds::show_refs_for_cmd(ed.client(), snap, *d, go_config::GoLsConfig{}, true,
                                       ExtRefTarget{K::Var, f.pid("p"), "C", {}, false});
  ASSERT_FALSE(shown);
  // Refused as a failed request with a text for the user. An empty list would claim that C has no
  // references.
  EXPECT_EQ(shown.error().code.number(), lsp::kRequestFailed);
  EXPECT_EQ(shown.error().message,
            "find: big.go is larger than 10 MB: references inside its function bodies are not "
            "searched");
}

// "➤ run" (the full mode) and "debug test #i" (table tests) over the functions that
// `go test -run` runs: tests of a built _test.go file, whatever name testing is imported under;
// never over a function that only looks like one, nor over benchmarks, fuzz tests, examples or
// the test binary's main function.
TEST(LensesTestFuncs, OnlyOverTests) {
  ProjFixture f;
  // A loop over two literal rows, placed in a test, in a function of a file that is no test file,
  // and in a function with the wrong parameter. The shape of the loop is the same in all three, so
  // the function around it must decide whether its rows get a lens.
  const std::string table = "\tfor _, c := range []int{1, 2} {\n\t\t_ = c\n\t}\n";
  f.write("p/p.go",
          "package p\n\nimport \"testing\"\n\n"
          "func TestPackageList(ctx int, opts []string, roots []string) {}\n\n"
          "func TestInProd(t *testing.T) {\n" +
              table + "}\n");
  // The first function and the two after it are tests; each of the others breaks one condition: a
  // lower-case letter right after Test, another parameter type, no pointer, a second parameter, a
  // result, a receiver, or type parameters. TestMain has the right prefix but takes *testing.M.
  f.write("p/p_test.go",
          "package p\n\nimport \"testing\"\n\ntype S struct{}\n\n"
          "func TestX(t *testing.T) {\n" +
              table +
              "}\n\n"
              "func Test(t *testing.T) {}\n\n"
              "func Test_x(*testing.T) {}\n\n"
              "func Testx(t *testing.T) {}\n\n"
              "func TestWrongType(t *testing.B) {}\n\n"
              "func TestNoPointer(t testing.T) {}\n\n"
              "func TestTwo(t *testing.T, n int) {}\n\n"
              "func TestResult(t *testing.T) error { return nil }\n\n"
              "func TestTable(n int) {\n" +
              table +
              "}\n\n"
              "func (S) TestMethod(t *testing.T) {}\n\n"
              "func TestGeneric[P any](t *testing.T) {}\n\n"
              "func BenchmarkX(b *testing.B) {}\n\n"
              "func FuzzX(f *testing.F) {}\n\n"
              "func ExampleX() {}\n\n"
              "func TestMain(m *testing.M) { m.Run() }\n");
  // Combines two variations in one file: the external test package and testing under another name.
  // The check must therefore follow the import and cannot compare the text "testing.T".
  f.write("p/alias_test.go",
          "package p_test\n\nimport tt \"testing\"\n\nfunc TestAlias(t *tt.T) {}\n");
  // Not built on this system: go test runs none of its tests.
  f.write("p/p_plan9_test.go",
          "package p\n\nimport \"testing\"\n\nfunc TestPlan9(t *testing.T) {}\n");
  ASSERT_TRUE(f.sync());
  const go_proj::GoProjSnapshot snap = f.snapshot();
  vdata::VData docs_vd;
  lang_server::DocVersions docs(docs_vd.reader());
  EditorStub ed;
  // "line title" of each lens of a file.
  auto shown = [&](const std::string& rel, const go_config::GoLsConfig& cfg) {
    auto r = provide_code_lens(ed.client(), lsp::CodeLensParams{{std::string(f.url(rel).as_str())}},
                               snap, docs.view(), cfg);
    EXPECT_TRUE(r && *r) << rel;
    V got;
    if (r && *r)
      for (const auto& l : **r)
        got.push_back(std::to_string(l.range.start.line) + " " + l.command->title);
    return got;
  };
  // Works like line_of in the test above, but takes the file as well and reports a needle that is
  // not found.
  auto line = [&](const std::string& rel, std::string_view needle) {
    const std::string text = *f.file(rel)->second.text();
    const std::size_t at = text.find(needle);
    EXPECT_NE(at, std::string::npos) << needle;
    return std::to_string(std::count(text.begin(), text.begin() + at, '\n'));
  };
  const auto run = flags({&go_config::GoLsConfig::full_lsp});
  const auto tables = flags({&go_config::GoLsConfig::code_lens_debug_table_test});
  // The file holds TestInProd, which has the right name, signature and table. It gets no lens in
  // either mode because its file name does not end in _test.go.
  EXPECT_EQ(shown("p/p.go", run), V{});
  EXPECT_EQ(shown("p/p.go", tables), V{});
  EXPECT_EQ(shown("p/p_test.go", run), (V{line("p/p_test.go", "func TestX") + " \u27a4 run",
                                          line("p/p_test.go", "func Test(") + " \u27a4 run",
                                          line("p/p_test.go", "func Test_x") + " \u27a4 run"}));
  // The needle finds the first table, the one in TestX, and both of its rows stand on that line.
  // The equal table in TestTable would add two more entries if the signature were not checked.
  EXPECT_EQ(shown("p/p_test.go", tables), (V{line("p/p_test.go", "{1, 2}") + " debug test #0",
                                             line("p/p_test.go", "{1, 2}") + " debug test #1"}));
  EXPECT_EQ(shown("p/alias_test.go", run),
            (V{line("p/alias_test.go", "func TestAlias") + " \u27a4 run"}));
  EXPECT_EQ(shown("p/p_plan9_test.go", run), V{});
}

}  // namespace
