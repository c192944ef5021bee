// Change signature from the editor over a small module: the signature support operations, the
// "signature..." lenses, the typed-parameter check, and the dialogue with a scripted editor
// (what it shows, what it hands to the change, dismissals, refusals and a changed document).

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/lang_server/docs.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/lang_server/chooser/tests/editor_stub.hpp"
#include "go/lang_server/lenses/code_lens.hpp"
#include "go/lang_server/lenses/overlays/change_sign.hpp"
#include "go/lang_server/lenses/overlays/sign_support.hpp"
#include "go/proj/find/ext_ref_target_json.hpp"
#include "go/proj/testing/proj_fixture.hpp"
#include "go/ty/resolve/syntax.hpp"
#include "go/ty/ty/data.hpp"
#include "go/ty/ty/import_map.hpp"

using namespace qelvish;
using namespace qelvish::go_ls;
using namespace qelvish::go_ls::handlers;
using namespace qelvish::go_ls::lenses;
using namespace qelvish::go_ls::lenses::overlays;
using go_proj::find::ExtRefTarget;
using go_proj::testing::ProjFixture;
using Json = lsp::Json;
using go_code_mods::SignParam;

namespace {

// The lens test expects zero-based line numbers of this text (f on 4, m on 6, g on 8, use on 16 to
// 21, h on 23), so a line added or removed here shifts them. f has a call to rewrite, g has
// unnamed parameters, m has two names sharing one type, and h is refused because hv holds it as a
// value.
constexpr const char* kC = R"(package c

type T struct{}

func f(a int, b string) {}

func (t *T) m(x, y int) {}

func g(int, string) {}

type I interface{ Do() }

type S struct{ X int }

var V = 1

func use() {
	f(1, "s")
	var t T
	t.m(1, 2)
	g(3, "g")
}

func h(a int) {}

var hv = h
)";

// The project is written and synced once for the suite and only read by the tests; each test gets
// its own document versions and snapshot in SetUp.
class ChangeSign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fx = new ProjFixture();
    fx->write("c/c.go", kC);
    // A standard library file, needed by the check that such documents get no "signature..." lens.
    fx->write_std("fmt/fmt.go", "package fmt\n\nfunc Println(a ...any) {}\n");
    ASSERT_TRUE(fx->sync());
  }
  static void TearDownTestSuite() {
    delete fx;
    fx = nullptr;
  }
  void SetUp() override {
    docs_vd = std::make_unique<vdata::VData>();
    // The version map reads through docs_vd, so docs_vd is created first. It is also declared
    // first, which makes it the last of the two to be destroyed.
    docs_map = std::make_unique<lang_server::DocVersions>(docs_vd->reader());
    snap = fx->snapshot();
  }
  std::optional<DocCtx> doc(const std::string& rel) {
    return get_doc_ctx(snap, docs_map->view(), std::string(fx->url(rel).as_str()));
  }
  // An empty `ty` gives a function, otherwise a method: target("f") is the function f of package
  // c, target("m", "T", true) the method m on *T.
  static ExtRefTarget target(const std::string& name, const std::string& ty = "",
                             bool ptr = false) {
    return ExtRefTarget{ty.empty() ? ExtRefTarget::Kind::Func : ExtRefTarget::Kind::Method,
                        fx->pid("c"), name, ty, ptr};
  }

  static ProjFixture* fx;
  std::unique_ptr<vdata::VData> docs_vd;
  std::unique_ptr<lang_server::DocVersions> docs_map;
  go_proj::GoProjSnapshot snap;
};
ProjFixture* ChangeSign::fx = nullptr;

// The scripted editor: it declares the custom requests, opens chooser 7, and answers the lists
// and input boxes from queues (null once a queue is empty); edits are applied.
struct Script {
  // Declared ahead of the queues, but its answer function touches them only when a request
  // arrives, after construction.
  go_ls::testing::EditorStub ed;
  std::deque<lsp::CallResult> picks, inputs;

  Script() {
    // Requests named here are the ones this editor claims to handle. applied() looks at the last
    // of them alone, so an edit sent by another route would not be counted.
    ed.client().set_editor_caps(lsp::EditorCaps::from_capabilities(
        Json{{"experimental",
              {{"qelvishMethods",
                {"qelvish/new-chooser", "qelvish/show-chooser", "qelvish/close-chooser",
                 "qelvish/show-input", "qelvish.go/apply-editor-based-change"}}}}}));
    // The function captures `this`, so a Script has to stay where it was built; a copy or a move
    // would leave it reading the queues of the old object.
    ed.answer = [this](const std::string& method, const Json&) -> lsp::CallResult {
      auto next = [](std::deque<lsp::CallResult>& q) {
        // The value is a JSON null, not an empty optional. A script that runs out of answers
        // therefore dismisses the dialogue instead of repeating its last step.
        if (q.empty()) return lsp::CallResult(std::optional<Json>(Json()));
        lsp::CallResult r = std::move(q.front());
        q.pop_front();
        return r;
      };
      if (method == "qelvish/new-chooser") return std::optional<Json>(Json(std::uint64_t{7}));
      if (method == "qelvish/show-chooser") return next(picks);
      if (method == "qelvish/show-input") return next(inputs);
      if (method == "qelvish.go/apply-editor-based-change")
        return std::optional<Json>(Json{{"applied", true}});
      return std::optional<Json>(Json());
    };
  }
  // A list answers with an array of the chosen values, hence the wrapping; input() passes its text
  // bare. Dismissals and errors are pushed onto the queues directly, since neither helper can
  // express them.
  void pick(Json value) { picks.push_back(std::optional<Json>(Json::array({std::move(value)}))); }
  void input(Json text) { inputs.push_back(std::optional<Json>(std::move(text))); }
  std::vector<Json> shown() { return ed.requests("qelvish/show-chooser"); }
  std::vector<Json> applied() { return ed.requests("qelvish.go/apply-editor-based-change"); }
};

// The labels, descs and details of a shown list, one line per entry ("-" for a separator).
std::vector<std::string> entries(const Json& shown) {
  std::vector<std::string> out;
  for (const Json& it : shown["items"]) {
    // A separator keeps its place in the result, so positions here match those in "items".
    if (it.value("separator", false)) {
      out.push_back("-");
      continue;
    }
    std::string line = it["label"].get<std::string>();
    if (it.contains("desc") && it["desc"].is_string())
      line += " | " + it["desc"].get<std::string>();
    if (it.contains("detail") && it["detail"].is_string())
      line += " | " + it["detail"].get<std::string>();
    out.push_back(line);
  }
  return out;
}

TEST_F(ChangeSign, ParamNamesAndNewParamTexts) {
  auto tree = fx->file("c/c.go");
  ASSERT_TRUE(tree);
  auto list_of = [&](std::string_view needle) {
    auto id = fx->id_at("c/c.go", needle);
    EXPECT_TRUE(id) << needle;
    // Climbs from the token at the needle to the function declaration around it. The needle has to
    // lie inside a function, because the climb does not check for a missing parent.
    core::RawNode n = *id;
    while (!go_ty::syn::is(n, go_lang::GoNodeKind::FnDecl)) n = *n.parent();
    auto sign = go_ty::syn::child(n, go_lang::GoNodeKind::FuncSign);
    return *go_ty::syn::child(*sign, go_lang::GoNodeKind::ParamList);
  };
  using Names = std::vector<std::optional<std::string>>;
  // The result has one element per parameter: none for use(), two empty ones for g(int, string),
  // and x and y for one declaration that names both.
  EXPECT_EQ(param_names(list_of("use")), Names{});
  EXPECT_EQ(param_names(list_of("g(int")), (Names{std::nullopt, std::nullopt}));
  EXPECT_EQ(param_names(list_of("m(x")), (Names{"x", "y"}));

  // A removed entry leaves no text behind, whether it was declared before or added in the
  // dialogue, so the result here is empty.
  const std::vector<SignParamEntry> all_removed = {{std::nullopt, "", 0, true},
                                                   {"c", "int", 0, true}};
  EXPECT_TRUE(new_param_texts(all_removed).empty());
  // Output follows the order of the entries: old parameter 1, then the new "c float64" joined from
  // name and type, then old parameter 2. Old parameter 0 is marked removed and drops out.
  const std::vector<SignParamEntry> mixed = {{std::nullopt, "", 1, false},
                                             {std::nullopt, "", 0, true},
                                             {"c", "float64", 0, false},
                                             {std::nullopt, "", 2, false}};
  EXPECT_EQ(new_param_texts(mixed),
            (std::vector<SignParam>{SignParam::old(1), SignParam::new_param("c float64"),
                                    SignParam::old(2)}));
}

TEST(SignSupport, TyTextOrBad) {
  go_ty::TyTable t;
  const go_ty::ImportMap names;
  const auto q = go_ty::PackQualifier::imports(names);
  const go_ty::TyId int_ty = t.mk_ty(go_ty::TyData::Basic{go_ty::BasicKind::Int});
  EXPECT_EQ(ty_text_or_bad(t, q, int_ty), "int");
  // An error type must still give text that can stand in Go source, so its message is expected
  // inside a block comment after the word BadType.
  const go_ty::TyId bad = t.mk_ty(go_ty::TyData::Err{"no such type"});
  const std::string text = ty_text_or_bad(t, q, bad);
  EXPECT_TRUE(text.starts_with("BadType /*")) << text;
  EXPECT_TRUE(text.ends_with("*/")) << text;
  EXPECT_NE(text.find("no such type"), std::string::npos) << text;
}

TEST(ChangeSignInput, ParseNewParam) {
  // An empty `message` marks a text that must be accepted; `name` and `ty` are compared only then.
  struct Row {
    const char* text;
    std::string name, ty, message;
  };
  const std::vector<Row> rows = {
      {"c float64", "c", "float64", ""},
      {"c int, d string", "c", "int", ""},
      {"xs ...[]byte", "xs", "...[]byte", ""},
      {"c, d int", "", "", "There should be exactly one parameter declaration"},
      {"int", "", "", "There should be exactly one parameter declaration"},
      {"c int)", "", "", "Invalid parameter declaration"},
      {"", "", "", "Invalid parameter declaration"},
      {"c int; d", "", "", "Invalid parameter declaration"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    auto p = parse_new_param(r.text);
    if (r.message.empty()) {
      // The streamed std::get runs only when the assertion fails, which is when the variant does
      // hold the message; on success it would throw.
      ASSERT_TRUE(std::holds_alternative<NewParam>(p)) << std::get<std::string>(p);
      EXPECT_EQ(std::get<NewParam>(p).name, r.name);
      EXPECT_EQ(std::get<NewParam>(p).ty, r.ty);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(p));
      EXPECT_EQ(std::get<std::string>(p), r.message);
    }
  }
}

TEST_F(ChangeSign, LensesOverFunctionsAndMethods) {
  go_config::GoLsConfig cfg;
  cfg.code_lens_change_sign = true;
  go_ls::testing::EditorStub ed;
  // The command is a dialogue that ends in an edit: the editor takes edits.
  ed.client().set_editor_caps(
      lsp::EditorCaps::from_capabilities(Json{{"workspace", {{"applyEdit", true}}}}));
  auto r =
      provide_code_lens(ed.client(), lsp::CodeLensParams{{std::string(fx->url("c/c.go").as_str())}},
                        snap, docs_map->view(), cfg);
  // Two layers are checked: the call succeeded, and it returned a list and not null. Only then may
  // **r be read.
  ASSERT_TRUE(r && *r);
  std::vector<std::string> got;
  for (const lsp::CodeLens& l : **r) {
    EXPECT_EQ(l.command->title, "signature...");
    EXPECT_EQ(l.command->command, "zorvantic.change.sign");
    // Stops the test before the indexing below can run past the end.
    ASSERT_EQ(l.command->arguments->size(), 2u);
    EXPECT_EQ((*l.command->arguments)[0], Json(std::string(fx->url("c/c.go").as_str())));
    // The second argument is decoded again, which shows that the command can recover its target
    // from the lens alone.
    auto t = go_proj::find::ext_ref_target_from_json((*l.command->arguments)[1]);
    ASSERT_TRUE(t);
    // Builds a line such as "m of T ptr @6-6": name, receiver type if there is one, "ptr" for a
    // pointer receiver, then first and last line.
    got.push_back(t->name + (t->ty_name.empty() ? "" : " of " + t->ty_name) +
                  (t->ptr ? " ptr" : "") + " @" + std::to_string(l.range.start.line) + "-" +
                  std::to_string(l.range.end.line));
  }
  // Functions and methods only, each lens over its whole declaration; "use" spans five lines.
  EXPECT_EQ(got, (std::vector<std::string>{"f @4-4", "m of T ptr @6-6", "g @8-8", "use @16-21",
                                           "h @23-23"}));

  // The standard library gets none; the setting off gives none.
  auto std_doc = provide_code_lens(
      ed.client(), lsp::CodeLensParams{{std::string(fx->url("std/fmt/fmt.go").as_str())}}, snap,
      docs_map->view(), cfg);
  ASSERT_TRUE(std_doc);
  // Both null and an empty list count as no lenses.
  EXPECT_TRUE(!*std_doc || (*std_doc)->empty());
  cfg.code_lens_change_sign = false;
  auto off =
      provide_code_lens(ed.client(), lsp::CodeLensParams{{std::string(fx->url("c/c.go").as_str())}},
                        snap, docs_map->view(), cfg);
  // With the setting off a list is still expected; only the titles are checked, so lenses of other
  // kinds may be in it.
  ASSERT_TRUE(off && *off);
  for (const lsp::CodeLens& l : **off) EXPECT_NE(l.command->title, "signature...");
}

TEST_F(ChangeSign, DialogueEditsAndApplies) {
  auto d = doc("c/c.go");
  ASSERT_TRUE(d);
  Script s;
  // Marks a as deleted but leaves it in the list, so indices do not shift: a stays 0, b stays 1,
  // and the parameter added next becomes 2.
  s.pick(Json{{"ToggleItem", 0}});  // trash a
  s.pick("NewParams");
  // Both texts are used up by the one NewParams step: the rejected one reopens the input box
  // without going back to the list.
  s.input("c, d int");  // rejected: back with the text and the message
  s.input("c float64");
  s.pick(Json{{"MoveUp", 0}});                     // the first one: nothing moves
  s.pick(Json{{"ChooseItem", 2}});                 // c's menu ...
  // Pushed raw because a dismissal is null and not an array. It closes only the menu; the main
  // list comes back and takes the Apply below.
  s.picks.push_back(std::optional<Json>(Json()));  // ... dismissed
  s.pick("Apply");
  auto res = change_sign_cmd(s.ed.client(), snap, *d, go_config::GoLsConfig{}, target("f"));
  ASSERT_TRUE(res) << res.error().message;

  const std::vector<Json> shown = s.shown();
  // One list per queued pick: the start, after the toggle, after the new parameter, after the
  // move, c's menu, and the main list again, where Apply is picked.
  ASSERT_EQ(shown.size(), 6u);
  EXPECT_EQ(entries(shown[0]),
            (std::vector<std::string>{"$(symbol-variable) a | int", "$(symbol-variable) b | string",
                                      "-", "$(add) New Parameter", "-", "$(play) Apply"}));
  EXPECT_EQ(shown[0]["title"], "Change Signature");
  EXPECT_EQ(entries(shown[1])[0], "$(symbol-variable) a | int | [DELETE]");
  // The selection stays on the toggled entry; two lines down it has jumped to the new one, at
  // index 2.
  EXPECT_EQ(shown[1]["selectIdx"], 0);
  EXPECT_EQ(entries(shown[2])[2], "$(symbol-variable) c | float64 | [NEW]");
  EXPECT_EQ(shown[2]["selectIdx"], 2);
  EXPECT_EQ(entries(shown[4]), (std::vector<std::string>{"Move Up", "Move Down", "Delete "}));
  const std::vector<Json> inputs = s.ed.requests("qelvish/show-input");
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs[0], (Json{{"placeholder", "a int"},
                             {"prompt", nullptr},
                             {"title", "Add a New Parameter"},
                             {"value", nullptr}}));
  // The second box starts with the rejected text, so it can be corrected, and shows the parse
  // message as its prompt.
  EXPECT_EQ(inputs[1]["value"], "c, d int");
  EXPECT_EQ(inputs[1]["prompt"], "There should be exactly one parameter declaration");
  // The step that moved nothing says why.
  const std::vector<Json> notes = s.ed.notifications("window/showMessage");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]["message"], "Change signature: a is already the first parameter");

  const std::vector<Json> applied = s.applied();
  ASSERT_EQ(applied.size(), 1u);
  // The edit is searched as dumped JSON, where a quote inside Go text is written with a backslash;
  // that is why the call below is matched with escaped quotes.
  const std::string sent = applied[0].dump();
  // With a deleted and c added, the declaration becomes f(b string, c float64). The call f(1, "s")
  // loses its first argument and gains cValue, made from the new parameter's name.
  EXPECT_NE(sent.find("func f(b string, c float64) {}"), std::string::npos) << sent;
  EXPECT_NE(sent.find("f(\\\"s\\\", cValue)"), std::string::npos) << sent;
  EXPECT_EQ(s.ed.requests("qelvish/close-chooser").size(), 1u);
  // Stays false when no such event was sent, so a missing event fails the test just as a wrong
  // value does.
  bool timed = false;
  for (const Json& t : s.ed.telemetry())
    if (t["event"] == "feature.change.sign") timed = t["data"]["pack"] == 1;
  EXPECT_TRUE(timed);
}

TEST_F(ChangeSign, DismissalsRefusalsAndChangedDocuments) {
  auto d = doc("c/c.go");
  ASSERT_TRUE(d);
  // The main list answered with null or an error: nothing applied, the command answers null.
  const std::vector<lsp::CallResult> dismissals = {
      lsp::CallResult(std::optional<Json>(Json())),
      std::unexpected(lsp::JsonRpcError{-32800, "cancelled", std::nullopt})};
  // Each answer gets a fresh editor, so the counts below belong to one run. The chooser has to be
  // closed once even though nothing was applied.
  for (const lsp::CallResult& a : dismissals) {
    Script s;
    s.picks.push_back(a);
    EXPECT_TRUE(change_sign_cmd(s.ed.client(), snap, *d, go_config::GoLsConfig{}, target("f")));
    EXPECT_TRUE(s.applied().empty());
    EXPECT_EQ(s.ed.requests("qelvish/close-chooser").size(), 1u);
  }
  {
    // A cancelled input box changes nothing; then the dialogue is dismissed.
    Script s;
    s.pick("NewParams");
    // An error in place of the text. The list is then shown a second time, and since no pick is
    // left it is answered with null, which gives the two lists counted below.
    s.inputs.push_back(std::unexpected(lsp::JsonRpcError{-32800, "cancelled", std::nullopt}));
    EXPECT_TRUE(change_sign_cmd(s.ed.client(), snap, *d, go_config::GoLsConfig{}, target("f")));
    EXPECT_EQ(s.shown().size(), 2u);
    EXPECT_TRUE(s.applied().empty());
  }
  {
    // Steps that change nothing say so, and Apply with the parameters as declared is refused
    // with the reason: no edit is sent, not even an empty one.
    Script s;
    // From [a, b]: moving b down does nothing, moving it up gives [b, a], and moving index 0 down
    // restores [a, b]. The two toggles cancel out, so Apply meets the declared parameters.
    s.pick(Json{{"MoveDown", 1}});  // b is the last one
    s.pick(Json{{"MoveUp", 1}});
    s.pick(Json{{"MoveDown", 0}});  // back where it was
    s.pick(Json{{"ToggleItem", 0}});
    s.pick(Json{{"ToggleItem", 0}});  // deleted, then kept
    s.pick("Apply");
    auto res = change_sign_cmd(s.ed.client(), snap, *d, go_config::GoLsConfig{}, target("f"));
    ASSERT_FALSE(res);
    EXPECT_TRUE(lsp::is_refusal(res.error())) << res.error().message;
    EXPECT_EQ(res.error().message,
              "Change signature: nothing to change, the parameters are as declared");
    EXPECT_TRUE(s.applied().empty());
    const std::vector<Json> notes = s.ed.notifications("window/showMessage");
    // Five steps come before Apply but only the first changed nothing when it ran, so there is one
    // note. Steps that merely undo an earlier one are not reported.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]["message"], "Change signature: b is already the last parameter");
  }
  {
    // A function used as a value: the change is refused with its message, nothing is sent.
    Script s;
    // Deletes a parameter so that there is a real change to refuse; the reason has to be the `var
    // hv = h` in the module.
    s.pick(Json{{"ToggleItem", 0}});
    s.pick("Apply");
    auto res = change_sign_cmd(s.ed.client(), snap, *d, go_config::GoLsConfig{}, target("h"));
    ASSERT_FALSE(res);
    EXPECT_NE(res.error().message.find("h is used as a value"), std::string::npos);
    EXPECT_TRUE(s.applied().empty());
  }
  {
    // The document changed after the command started: an error, no edit.
    auto live = std::make_shared<lang_server::LiveDocVersions>();
    // Gives the live document version 4, while the view taken at the start knows nothing of it.
    // That difference is what marks the document as changed.
    live->set(fx->url("c/c.go"), 4);
    // A copy gets the new edit base, so `d` stays usable for the other blocks.
    DocCtx moved = *d;
    moved.edit_base = std::make_shared<const lang_server::EditBase>(
        lang_server::EditBase{docs_map->view(), live});
    Script s;
    // Turns [a, b] into [b, a], so the error can't come from having nothing to change.
    s.pick(Json{{"MoveDown", 0}});
    s.pick("Apply");
    auto res = change_sign_cmd(s.ed.client(), snap, moved, go_config::GoLsConfig{}, target("f"));
    ASSERT_FALSE(res);
    EXPECT_NE(res.error().message.find("was changed since the command started"), std::string::npos);
    EXPECT_TRUE(s.applied().empty());
  }
  {
    // An unknown target.
    Script s;
    auto res = change_sign_cmd(s.ed.client(), snap, *d, go_config::GoLsConfig{}, target("nope"));
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().message, "change_sign: can't find target");
    // The target is looked up before the dialogue opens, so the user is not asked anything for a
    // function that does not exist.
    EXPECT_TRUE(s.shown().empty());
  }
}

TEST(ChangeSignActions, JsonForms) {
  using K = ChangeSignAction::Kind;
  // Actions on an entry are objects with one member holding the index; NewParams and Apply are
  // plain strings, and decoding those must leave the index at 0 to compare equal.
  const std::vector<std::pair<ChangeSignAction, Json>> rows = {
      {{K::ChooseItem, 2}, Json{{"ChooseItem", 2}}}, {{K::ToggleItem, 0}, Json{{"ToggleItem", 0}}},
      {{K::MoveUp, 1}, Json{{"MoveUp", 1}}},         {{K::MoveDown, 3}, Json{{"MoveDown", 3}}},
      {{K::NewParams, 0}, Json("NewParams")},        {{K::Apply, 0}, Json("Apply")}};
  for (const auto& [a, j] : rows) {
    EXPECT_EQ(ChooserCodec<ChangeSignAction>::encode(a), j);
    EXPECT_EQ(ChooserCodec<ChangeSignAction>::decode(j), a);
  }
  // A negative index and an unknown action name must both decode to nothing, so a malformed answer
  // does not become an action.
  EXPECT_FALSE(ChooserCodec<ChangeSignAction>::decode(Json{{"MoveUp", -1}}));
  EXPECT_FALSE(ChooserCodec<ChangeSignAction>::decode(Json("Jump")));
}

}  // namespace
