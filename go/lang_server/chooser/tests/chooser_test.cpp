// Choosers, the input prompt and the delivery of edits against a stub editor: what goes on the
// wire, how answers (values, nulls, errors, broken ones) are read, the standard fallbacks for an
// editor that declares none of the custom requests, and the version check before an edit.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/lang_server/docs.hpp"
#include "core/vdata/core.hpp"
#include "go/lang_server/chooser/chooser.hpp"
#include "go/lang_server/chooser/editor_change.hpp"
#include "go/lang_server/chooser/nav_chooser/nav_chooser.hpp"
#include "go/lang_server/chooser/tests/editor_stub.hpp"
#include "go/lang_server/handlers/locs/places.hpp"

namespace qelvish::go_ls {

// A value type as the dialogues use them: variants with and without content.
struct Step {
  // The two kinds travel in different JSON shapes: Apply is the bare string "Apply", MoveUp is an
  // object with its number, {"MoveUp": 1}. The tests need both, since a reader that handles one
  // shape may still fail on the other.
  enum Kind { Apply, MoveUp } kind = Apply;
  // Written to JSON for MoveUp only. An Apply with k other than 0 would not survive a round trip:
  // decode() gives k = 0 and the defaulted equality compares k too, so expected Apply values here
  // are spelled {Step::Apply, 0}.
  std::size_t k = 0;
  bool operator==(const Step&) const = default;
};
template <>
struct ChooserCodec<Step> {
  // The one-argument form of variant_json gives the bare string, the two-argument form the object
  // with content. OneShotChoiceSendsEveryMember pins both results down as "Apply" and {"MoveUp":
  // 1}.
  static nlohmann::json encode(const Step& s) {
    return s.kind == Step::Apply ? variant_json("Apply") : variant_json("MoveUp", s.k);
  }
  // nullopt means "this JSON is no Step". The chooser turns that into the error "chooser: failed
  // to deserialize value", so a wrong shape must come back as nullopt here and must not throw.
  static std::optional<Step> decode(const nlohmann::json& j) {
    auto v = read_variant_json(j);
    if (!v) return std::nullopt;
    // Takes the string "Apply" as well as {"Apply": null}; AnswersDecodeIntoTheValueType feeds
    // both forms and expects the same Step from them.
    if (v->is_unit("Apply")) return Step{Step::Apply, 0};
    // The integer and sign checks have to come before the conversion: get<std::size_t>() would cut
    // a fraction off and turn -1 into a huge index without complaint. The plain string "MoveUp"
    // has no content, so it falls through to nullopt.
    if (auto* c = v->content_of("MoveUp"); c && c->is_number_integer() && *c >= 0)
      return Step{Step::MoveUp, c->get<std::size_t>()};
    return std::nullopt;
  }
};

namespace {

// A navigation item built member by member: GCC 12 warns falsely that a braced NavItem's
// URL may be destroyed uninitialized.
NavItem nav_item(const url::Url& uri, lsp::Range range, std::optional<lsp::Range> select,
                 std::string label, std::optional<std::string> description = std::nullopt) {
  // The placeholder URL that NavLoc starts with is overwritten at once. `detail` stays empty, so
  // in the standard list such an item is titled by its label and description alone, as in "B (b)".
  NavItem item;
  item.location.uri = uri;
  item.location.range = range;
  item.location.select_range = select;
  item.label = std::move(label);
  item.description = std::move(description);
  return item;
}

using Json = nlohmann::json;
using testing::EditorStub;

// A test that passes this list gets the custom route for edits, choosers, input and navigation.
// "qelvish/show-locations" is not in it; the one test that needs it declares it itself.
const std::vector<std::string> kAllCustom = {"qelvish.go/apply-editor-based-change",
                                             "qelvish/show-chooser",
                                             "qelvish/new-chooser",
                                             "qelvish/close-chooser",
                                             "qelvish/show-input",
                                             "qelvish/navigate"};

// Gives the stub's client the capabilities an editor would have sent. `extra` defaults to JSON
// null, which is replaced by an empty object because members can be added only to an object. An
// "experimental" member inside `extra` is overwritten by the method list.
void declare(const EditorStub& ed, const std::vector<std::string>& methods, Json extra = {}) {
  Json caps = extra.is_object() ? extra : Json::object();
  // The nested braces make an object with one member, not an array: nlohmann reads a list of pairs
  // that begin with a string as an object. With no methods the member is still there, holding an
  // empty array.
  caps["experimental"] = Json{{"qelvishMethods", methods}};
  // Goes through the same parser that EditorCapsTest checks, so the tests depend on capabilities
  // as JSON and not on fields of EditorCaps set by hand.
  ed.client().set_editor_caps(lsp::EditorCaps::from_capabilities(caps));
}

// A successful answer. result(nullptr) holds a JSON null, which is not the same value as an answer
// without any result (an empty optional); AnswersDecodeIntoTheValueType feeds both and expects a
// dismissal from each.
lsp::CallResult result(Json v) {
  return lsp::CallResult(std::optional<Json>(std::move(v)));
}
// The code matters: -32603 is an ordinary failure, while the tests of refused methods use -32601,
// which makes the client stop sending the method. The message text is searched for in several
// refusals below, so changing it here breaks those checks.
lsp::CallResult rpc_error() {
  return std::unexpected(lsp::JsonRpcError{-32603, "the editor failed", std::nullopt});
}

// Three items, and the separator counts as one of them: Apply is at index 2, which is what the
// dialogue test passes as the entry to focus. The first entry's button carries the same value as
// the entry itself.
std::vector<ChooserItem<Step>> two_steps() {
  return {
      ChooserEntry<Step>{{Step::MoveUp, 1},
                         "$(symbol-variable) a",
                         "int",
                         std::nullopt,
                         {ChooserButton<Step>{{Step::MoveUp, 1}, "arrow-up", std::nullopt, "up"}},
                         false,
                         false},
      ChooserSeparator{},
      ChooserEntry<Step>{{Step::Apply, 0}, "$(play) Apply", {}, {}, {}, false, false}};
}

// ---- Capabilities ----

TEST(EditorCapsTest, CustomMethodsAndStandardFallbacks) {
  struct Row {
    const char* caps;
    std::vector<std::string> methods;
    bool apply_edit, document_changes;
  };
  // Wrong types are read as "not declared" and do not fail: of ["qelvish/show-chooser", 3, null,
  // "x"] the two strings remain in their order, a string or a number where an array or object
  // belongs gives no methods, and "yes" for applyEdit is not true.
  const Row rows[] = {
      {R"js({})js", {}, false, false},
      {R"js({"experimental": {"qelvishMethods": ["qelvish/show-chooser", 3, null, "x"]}})js",
       {"qelvish/show-chooser", "x"},
       false,
       false},
      {R"js({"experimental": {"qelvishMethods": "qelvish/show-chooser"}})js", {}, false, false},
      {R"js({"experimental": 5})js", {}, false, false},
      {R"js({"workspace": {"applyEdit": true, "workspaceEdit": {"documentChanges": true}},
           "window": {"showMessage": {}}})js",
       {},
       true,
       true},
      {R"js({"workspace": {"applyEdit": "yes"}, "window": {"showMessage": true}})js",
       {},
       false,
       false},
  };
  // Checked apart from the table because the loop below expects show_document to be false for each
  // row.
  EXPECT_TRUE(lsp::EditorCaps::from_capabilities(
                  Json::parse(R"js({"window": {"showDocument": {"support": true}}})js"))
                  .show_document);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.caps);
    const auto c = lsp::EditorCaps::from_capabilities(Json::parse(r.caps));
    EXPECT_FALSE(c.show_document);
    EXPECT_EQ(c.custom_methods, r.methods);
    EXPECT_EQ(c.apply_edit, r.apply_edit);
    EXPECT_EQ(c.document_changes, r.document_changes);
    for (const std::string& m : r.methods) EXPECT_TRUE(c.declares(m));
    // No row declares this name, so it shows that declares() looks the method up and does not just
    // answer true once some custom method is known.
    EXPECT_FALSE(c.declares("qelvish/new-chooser"));
  }
}

// ---- The wire ----

TEST(ChooserTest, OneShotChoiceSendsEveryMember) {
  EditorStub ed;
  declare(ed, kAllCustom);
  // The stub calls `answer` with the method and params of a request and hands its result back as
  // the editor's reply. Null stands for a user who closed the list.
  ed.answer = [](const std::string&, const Json&) { return result(nullptr); };
  ChooserPick<Step> pick = choose(ed.client(), two_steps(), "Pick one");
  // A pick has two layers. The outer one says whether the exchange worked, the inner one whether
  // the user chose something: a dismissal is a success that holds nothing, and only a broken or
  // refused exchange is an error.
  ASSERT_TRUE(pick.has_value());
  EXPECT_FALSE(pick->has_value());
  auto sent = ed.requests("qelvish/show-chooser");
  ASSERT_EQ(sent.size(), 1u);
  // The whole params object is compared, so absent values must be written as null and not left
  // out. A one-shot list has a null id and a null selectIdx, and the separator is an item of the
  // same shape with null label and value and separator true.
  EXPECT_EQ(sent[0], Json::parse(R"js({
    "id": null, "multi": false, "selectIdx": null, "title": "Pick one",
    "items": [
      {"label": "$(symbol-variable) a", "desc": "int", "detail": null,
       "buttons": [{"icon": "arrow-up", "color": null, "tooltip": "up", "value": {"MoveUp": 1}}],
       "separator": false, "alwaysShow": false, "picked": false, "value": {"MoveUp": 1}},
      {"label": null, "desc": null, "detail": null, "buttons": [], "separator": true,
       "alwaysShow": false, "picked": false, "value": null},
      {"label": "$(play) Apply", "desc": null, "detail": null, "buttons": [], "separator": false,
       "alwaysShow": false, "picked": false, "value": "Apply"}]})js"));
}

TEST(ChooserTest, DialogueCarriesItsIdTitleAndFocusAndClosesOnEveryWayOut) {
  EditorStub ed;
  declare(ed, kAllCustom);
  // new-chooser answers with the identifier 17, which must come back in the "id" of the lists that
  // follow and as the params of close-chooser.
  ed.answer = [](const std::string& m, const Json&) {
    if (m == "qelvish/new-chooser") return result(17);
    if (m == "qelvish/show-chooser") return result(nullptr);  // dismissed
    return result(nullptr);
  };
  {
    // The inner block bounds the chooser's life. Leaving it destroys `c`, and that is what sends
    // close-chooser, so the checks on the closing request stand after the block.
    auto c = Chooser::create(ed.client());
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->id(), std::optional<std::uint64_t>(17));
    // Dismissing one list does not end the dialogue: the same chooser goes on to show two more
    // lists under the same identifier.
    EXPECT_FALSE(c->show<Step>(two_steps())->has_value());
    c->set_title("Change signature");
    // The focus index counts separators, so 2 is the "Apply" entry. It belongs to this one call;
    // the title set above stays for later lists, as the multiple choice that follows shows.
    EXPECT_FALSE(c->show<Step>(two_steps(), 2)->has_value());
    EXPECT_TRUE(c->show_multi<Step>(two_steps()).has_value());
    // Nothing may be closed while `c` is still alive, although the editor has dismissed all three
    // lists by now.
    EXPECT_TRUE(ed.requests("qelvish/close-chooser").empty());
  }
  auto shows = ed.requests("qelvish/show-chooser");
  ASSERT_EQ(shows.size(), 3u);
  EXPECT_EQ(shows[0]["id"], 17);
  EXPECT_TRUE(shows[0]["title"].is_null());
  EXPECT_TRUE(shows[0]["selectIdx"].is_null());
  EXPECT_EQ(shows[1]["title"], "Change signature");
  EXPECT_EQ(shows[1]["selectIdx"], 2);
  EXPECT_EQ(shows[2]["multi"], true);
  EXPECT_EQ(shows[2]["title"], "Change signature");
  // Closed once, with the bare identifier as params, after the dismissal too.
  EXPECT_EQ(ed.requests("qelvish/close-chooser"), std::vector<Json>{Json(17)});
  // One identifier serves the whole dialogue: three lists were shown, yet new-chooser was sent
  // once, with null params.
  EXPECT_EQ(ed.requests("qelvish/new-chooser"), std::vector<Json>{Json(nullptr)});
}

TEST(ChooserTest, DialogueThatCannotOpenIsAnError) {
  struct Row {
    lsp::CallResult answer;
  };
  // An identifier has to be a non-negative integer. An error, null, -1 and the string "7" are each
  // turned down, so create() gives an error in place of a chooser whose lists the editor could not
  // place.
  for (lsp::CallResult answer : {rpc_error(), result(nullptr), result(-1), result("7")}) {
    EditorStub ed;
    declare(ed, kAllCustom);
    ed.answer = [&](const std::string&, const Json&) { return answer; };
    EXPECT_FALSE(Chooser::create(ed.client()).has_value());
    // Without an identifier there is nothing to close, so a failed create() must not be followed
    // by a close request.
    EXPECT_TRUE(ed.requests("qelvish/close-chooser").empty());
  }
}

// ---- Answers ----

TEST(ChooserTest, AnswersDecodeIntoTheValueType) {
  struct Row {
    const char* name;
    lsp::CallResult answer;
    // Chooses between choose() and a Chooser dialogue. Both read answers alike, but they word the
    // empty pick differently, which is why that answer appears once for each way.
    bool one_shot;
    std::optional<Step> want;     // when the answer is a pick
    const char* error = nullptr;  // when the answer breaks the protocol
  };
  // An answer is a list of values even for a single choice, and the first one counts: ["Apply",
  // {"MoveUp": 1}] picks Apply. Null, a missing result and an error answer all mean dismissed. An
  // empty list is none of these: where one value is due, it is a protocol error.
  const Row rows[] = {
      {"null dismisses", result(nullptr), true, std::nullopt},
      {"no result dismisses", lsp::CallResult(std::optional<Json>()), true, std::nullopt},
      {"an error answer dismisses", rpc_error(), true, std::nullopt},
      {"variant without content", result(Json::parse(R"js(["Apply"])js")), true,
       Step{Step::Apply, 0}},
      {"variant without content, object form", result(Json::parse(R"js([{"Apply": null}])js")),
       true, Step{Step::Apply, 0}},
      {"variant with content", result(Json::parse(R"js([{"MoveUp": 2}])js")), false,
       Step{Step::MoveUp, 2}},
      {"the first of two", result(Json::parse(R"js(["Apply", {"MoveUp": 1}])js")), false,
       Step{Step::Apply, 0}},
      {"content variant as a string", result(Json::parse(R"js(["MoveUp"])js")), true, std::nullopt,
       "chooser: failed to deserialize value"},
      {"unknown variant", result(Json::parse(R"js([{"Nope": 1}])js")), true, std::nullopt,
       "chooser: failed to deserialize value"},
      {"two members", result(Json::parse(R"js([{"Apply": null, "MoveUp": 1}])js")), true,
       std::nullopt, "chooser: failed to deserialize value"},
      {"empty one-shot pick", result(Json::array()), true, std::nullopt,
       "chooser: at least one value expected"},
      {"empty dialogue pick", result(Json::array()), false, std::nullopt,
       "chooser: should be at least one item"},
      {"neither null nor a list", result(Json::object()), true, std::nullopt,
       "chooser: the editor answered neither null nor a list"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EditorStub ed;
    declare(ed, kAllCustom);
    // new-chooser gets a valid identifier in each row, so a dialogue row can differ only in how
    // the answer to its list is read.
    ed.answer = [&](const std::string& m, const Json&) {
      return m == "qelvish/new-chooser" ? result(1) : r.answer;
    };
    // Both ways are brought to one ChooserPick type so that the checks below are written once. A
    // failed create() is passed on as the error of the pick, because show() needs a chooser to run
    // on.
    ChooserPick<Step> got = [&] {
      if (r.one_shot) return choose(ed.client(), two_steps(), "t");
      auto c = Chooser::create(ed.client());
      if (!c) return ChooserPick<Step>(std::unexpected(c.error()));
      return c->show<Step>(two_steps());
    }();
    // The ASSERT lines guard what follows them: error() may be read only when there is no value,
    // and *got only when there is one.
    if (r.error) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message, r.error);
      // The editor's broken answer is invalid parameters, not a failure of the server.
      EXPECT_EQ(got.error().code.number(), -32602);
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().message;
      // Compares optionals, so a dismissal matches an empty `want` and a pick must match in both
      // kind and number.
      EXPECT_EQ(*got, r.want);
    }
  }
}

// In a multiple choice an empty list is a valid pick of nothing, unlike in a single choice, where
// the same answer is an error.
TEST(ChooserTest, MultipleChoiceKeepsOrderAndAnEmptyPick) {
  EditorStub ed;
  declare(ed, kAllCustom);
  // Handed out in order, one for each show_multi call. The second answers MoveUp 3 although the
  // list offers MoveUp 1: with the custom request the value is decoded from the answer and not
  // looked up among the items.
  std::vector<Json> answers = {Json::array(), Json::parse(R"js([{"MoveUp": 3}, "Apply"])js")};
  std::size_t n = 0;
  ed.answer = [&](const std::string& m, const Json&) {
    // `n` advances only for show-chooser, so the new-chooser request before it does not use up an
    // answer. There are two answers, so a third list in this test would read past the end of the
    // vector.
    return m == "qelvish/show-chooser" ? result(answers[n++]) : result(5);
  };
  auto c = Chooser::create(ed.client());
  auto empty = c->show_multi<Step>(two_steps());
  // Both layers are checked before the list is read: an empty pick must be told apart from a
  // dismissal, where the inner optional holds nothing.
  ASSERT_TRUE(empty.has_value() && empty->has_value());
  EXPECT_TRUE((*empty)->empty());
  auto two = c->show_multi<Step>(two_steps());
  ASSERT_TRUE(two.has_value() && two->has_value());
  EXPECT_EQ(**two, (std::vector<Step>{{Step::MoveUp, 3}, {Step::Apply, 0}}));
}

// ---- Without the custom requests ----

// Entries that differ only in their secondary text (interfaces of one name in two packages) are
// told apart by it in the plain list.
TEST(ChooserTest, FallbackTitlesCarryTheSecondaryText) {
  EditorStub ed;
  declare(ed, {}, Json::parse(R"js({"window": {"showMessage": {}}})js"));
  // Traced to their titles: "$(symbol-interface) Reader" loses its icon and gains its secondary
  // text, giving "Reader (io)"; "$(package) example.com/m " loses its icon and the space at its
  // end, giving "example.com/m".
  std::vector<ChooserItem<std::string>> items = {
      ChooserEntry<std::string>{"io", "$(symbol-interface) Reader", "io", {}, {}, false, false},
      ChooserEntry<std::string>{"strings", "Reader", "strings", {}, {}, false, false},
      ChooserEntry<std::string>{"pack", "$(package) example.com/m ", {}, {}, {}, false, false}};
  ed.answer = [](const std::string&, const Json&) {
    // The standard request answers with the chosen action, which has a title and no value. The
    // chooser must find the entry by that title, so titles have to be unique within one list.
    return result(Json{{"title", "Reader (strings)"}});
  };
  auto pick = choose(ed.client(), items, "Select interface");
  ASSERT_TRUE(pick.has_value());
  EXPECT_EQ(*pick, std::optional<std::string>("strings"));
  auto sent = ed.requests("window/showMessageRequest");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["actions"], Json::parse(R"js([{"title": "Reader (io)"},
      {"title": "Reader (strings)"}, {"title": "example.com/m"}])js"));
}

TEST(ChooserTest, SingleChoiceFallsBackToShowMessageRequest) {
  EditorStub ed;
  declare(ed, {}, Json::parse(R"js({"window": {"showMessage": {}}})js"));
  // Both entries come down to "Dup" once the icon is gone. The first keeps that title and the
  // second becomes "Dup (2)", so the answer "Dup (2)" leads back to "second". The separator is not
  // offered as an action.
  std::vector<ChooserItem<std::string>> items = {
      ChooserEntry<std::string>{"first", "$(symbol-class)Dup", {}, {}, {}, false, false},
      ChooserSeparator{"sep"},
      ChooserEntry<std::string>{"second", "Dup", {}, {}, {}, false, false}};
  ed.answer = [](const std::string&, const Json&) { return result(Json{{"title", "Dup (2)"}}); };
  auto pick = choose(ed.client(), items, "Implementations");
  ASSERT_TRUE(pick.has_value());
  EXPECT_EQ(*pick, std::optional<std::string>("second"));
  // An editor that did not declare the chooser must not be sent it, not even as a first try.
  EXPECT_TRUE(ed.requests("qelvish/show-chooser").empty());
  auto sent = ed.requests("window/showMessageRequest");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], Json::parse(R"js({"type": 3, "message": "Implementations",
      "actions": [{"title": "Dup"}, {"title": "Dup (2)"}]})js"));

  // Dismissed, answered with an error, or with an action that was not offered.
  ed.answer = [](const std::string&, const Json&) { return result(nullptr); };
  EXPECT_FALSE(choose(ed.client(), items, "t")->has_value());
  ed.answer = [](const std::string&, const Json&) { return rpc_error(); };
  EXPECT_FALSE(choose(ed.client(), items, "t")->has_value());
  // A title that was not offered is the editor's fault: -32602.
  ed.answer = [](const std::string&, const Json&) { return result(Json{{"title", "Zed"}}); };
  // A title is looked up among the offered ones, and "Zed" matches none. It has to end as an
  // error: reading it as a dismissal would hide an answer that breaks the protocol.
  auto forged = choose(ed.client(), items, "t");
  ASSERT_FALSE(forged.has_value());
  EXPECT_EQ(forged.error().code.number(), -32602);
  EXPECT_NE(forged.error().message.find("not offered"), std::string::npos);

  // A dialogue without identifier: no new-chooser, no close-chooser, lists one by one.
  {
    // create() succeeds without asking the editor anything. The missing identifier is what tells
    // the destructor that there is no close-chooser to send.
    auto c = Chooser::create(ed.client());
    ASSERT_TRUE(c.has_value());
    EXPECT_FALSE(c->id().has_value());
  }
  EXPECT_TRUE(ed.requests("qelvish/new-chooser").empty());
  EXPECT_TRUE(ed.requests("qelvish/close-chooser").empty());
}

// A multiple choice as single choices in a row: each pick toggles its entry, "Done" ends it, a
// dismissal dismisses the whole choice.
TEST(ChooserTest, MultipleChoiceFallsBackToSingleChoicesWithDone) {
  // The last flag of an entry is its preselection, so A starts out picked and is titled "[x] A",
  // while B and C start with "[ ]".
  std::vector<ChooserItem<std::string>> items = {
      ChooserEntry<std::string>{"a", "$(symbol-class) A", {}, {}, {}, false, true},
      ChooserSeparator{}, ChooserEntry<std::string>{"b", "B", "int", {}, {}, false, false},
      ChooserEntry<std::string>{"c", "C", {}, {}, {}, false, false}};
  struct Row {
    const char* name;
    std::vector<Json> answers;
    std::optional<std::vector<std::string>> want;
  };
  // Traced for the first row: the pick starts as {a}; "[ ] C" adds c, "[x] A" takes a out, and
  // "Done" returns {c}. An answer must use the mark its entry has at that moment, since titles are
  // built anew for each list. In the last row the toggled B is dropped with the dismissal.
  const Row rows[] = {
      {"toggle one on, one off", {"[ ] C", "[x] A", "Done"}, std::vector<std::string>{"c"}},
      {"done at once keeps the preselection", {"Done"}, std::vector<std::string>{"a"}},
      {"dismissed", {"[ ] B (int)", nullptr}, std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EditorStub ed;
    declare(ed, {}, Json::parse(R"js({"window": {"showMessage": {}}})js"));
    auto n = std::make_shared<std::size_t>(0);
    ed.answer = [&, n](const std::string&, const Json&) {
      // Once the answers run out, the last one is repeated, and in each row the last one ends the
      // choice. A superfluous request is thus reported by the size check below and neither throws
      // in at() nor loops on.
      const Json& a = r.answers.at(std::min(*n, r.answers.size() - 1));
      ++*n;
      return result(a.is_null() ? Json(nullptr) : Json{{"title", a}});
    };
    auto c = Chooser::create(ed.client());
    ASSERT_TRUE(c.has_value());
    c->set_title("Choose Items");
    auto picks = c->show_multi(items);
    ASSERT_TRUE(picks.has_value()) << picks.error().message;
    EXPECT_EQ(*picks, r.want);
    auto sent = ed.requests("window/showMessageRequest");
    // One list per answer: each toggle costs a further request, and so does the closing "Done" or
    // dismissal.
    ASSERT_EQ(sent.size(), r.answers.size());
    EXPECT_EQ(sent[0], Json::parse(R"js({"type": 3, "message": "Choose Items",
        "actions": [{"title": "[x] A"}, {"title": "[ ] B (int)"}, {"title": "[ ] C"},
                    {"title": "Done"}]})js"));
  }
}

// What is pending shows in the fallback's titles.
TEST(ChooserTest, FallbackTitlesShowTheDetail) {
  EditorStub ed;
  declare(ed, {}, Json::parse(R"js({"window": {"showMessage": {}}})js"));
  // Titles are put together as label, secondary text in parentheses, then detail. "b" with "int"
  // and "[DELETE]" becomes "b (int) [DELETE]"; an entry without detail ends after the parentheses.
  std::vector<ChooserItem<std::string>> items = {
      ChooserEntry<std::string>{"a", "$(symbol-variable) a", "int", {}, {}, false, false},
      ChooserEntry<std::string>{"b", "$(symbol-variable) b", "int", "[DELETE]", {}, false, false}};
  ed.answer = [](const std::string&, const Json&) { return result(nullptr); };
  EXPECT_TRUE(choose(ed.client(), items, "Change Signature").has_value());
  auto sent = ed.requests("window/showMessageRequest");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["actions"], Json::parse(R"js([{"title": "a (int)"},
      {"title": "b (int) [DELETE]"}])js"));
}

// window/showMessageRequest is base protocol: an editor that declares no chooser of ours gets
// its lists that way, whatever it says of `window.showMessage` (lsp-mode sends it as null).
TEST(ChooserTest, EveryEditorWithoutTheChooserGetsTheBaseProtocolList) {
  // One editor leaves `window` out, the other gives showMessage as null. Neither may keep it from
  // getting its list.
  for (const char* caps : {"{}", R"js({"window": {"showMessage": null}})js"}) {
    SCOPED_TRACE(caps);
    EditorStub ed;
    // Declaring one custom method must not count as declaring the chooser: each request is looked
    // up by its own name.
    declare(ed, {"qelvish.go/apply-editor-based-change"}, Json::parse(caps));
    ed.answer = [](const std::string&, const Json&) { return result(Json{{"title", "A"}}); };
    std::vector<ChooserItem<std::string>> items = {
        ChooserEntry<std::string>{"a", "A", {}, {}, {}, false, false}};
    auto pick = choose(ed.client(), items, "t");
    ASSERT_TRUE(pick.has_value()) << pick.error().message;
    EXPECT_EQ(*pick, std::optional<std::string>("a"));
    auto created = Chooser::create(ed.client());
    ASSERT_TRUE(created.has_value()) << created.error().message;
    EXPECT_FALSE(created->id().has_value());
    std::vector<std::string> sent;
    for (const Json& q : ed.requests()) sent.push_back(q["method"]);
    // The full record, in order: creating the chooser afterwards has sent nothing, so the single
    // choice accounts for the only request.
    EXPECT_EQ(sent, std::vector<std::string>{"window/showMessageRequest"});
  }
}

// One predicate decides whether the editor takes edits, and so whether a dialogue that ends in
// one is offered; every editor can be shown its lists.
TEST(ChooserTest, WhichEditorsRunTheEditDialogues) {
  struct Row {
    const char* name;
    std::vector<std::string> methods;
    const char* caps;
    bool edits;
  };
  // Either way of applying edits is enough by itself. Being able to show lists, take input or open
  // documents does not make up for a missing one, and applyEdit counts only as the JSON value
  // true.
  const Row rows[] = {
      {"workspace/applyEdit", {}, R"js({"workspace": {"applyEdit": true}})js", true},
      {"the extension's edit request", {"qelvish.go/apply-editor-based-change"}, "{}", true},
      {"a chooser but no edits",
       {"qelvish/show-chooser", "qelvish/new-chooser", "qelvish/show-input"},
       R"js({"window": {"showMessage": {}, "showDocument": {"support": true}}})js",
       false},
      {"applyEdit not true", {}, R"js({"workspace": {"applyEdit": "yes"}})js", false},
      {"nothing", {}, "{}", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EditorStub ed;
    declare(ed, r.methods, Json::parse(r.caps));
    const lsp::EditorCaps& caps = *ed.client().editor_caps();
    EXPECT_EQ(takes_edits(caps), r.edits);
    // These commands end in an edit, so they follow takes_edits(). The ones in the next loop run
    // for an editor that takes no edits too.
    for (const char* id : {kImplIntfc, kMoveDecl, kChangeSign})
      EXPECT_EQ(runs_for_editor(id, caps), r.edits) << id;
    for (const char* id : {kShowRefs, kShowNavChooser, kGoTest, kRunTest, kExecuteCodeCmd})
      EXPECT_TRUE(runs_for_editor(id, caps)) << id;
    // Whoever it is, the editor is shown the list (and here dismisses it).
    const std::vector<ChooserItem<std::string>> items = {
        ChooserEntry<std::string>{"a", "A", {}, {}, {}, false, false}};
    EXPECT_TRUE(choose(ed.client(), items, "t").has_value());
    // Exactly one request, whichever list the editor has: the row with show-chooser must not also
    // get the standard list.
    EXPECT_EQ(ed.requests().size(), 1u);
  }
}

// An answer -32601 refuses the method for the rest of the session: a refused list of the
// chooser goes the standard way at once, a refused new-chooser leaves the dialogue without
// identifier (and so without close-chooser), and a refused window/showMessageRequest with no
// chooser is a refusal the user reads, without asking again, after which no dialogue runs. Any
// other error answer is a dismissal.
TEST(ChooserTest, RefusedRequestsAreNotSentAgain) {
  const lsp::CallResult refused =
      std::unexpected(lsp::JsonRpcError{-32601, "Method not found", std::nullopt});
  // Each row runs the same one-list dialogue twice against one client. `first` shows how a refusal
  // is met, `second` that it is remembered.
  struct Row {
    const char* name;
    std::vector<std::string> methods;
    const char* refuses;  // the method answered -32601
    // The requests of a first and a second dialogue that shows one list, and what each ended in.
    std::vector<std::string> first, second;
    const char* outcome;  // "a" picked, "dismissed", or "refused" (-32803)
    bool dialogues_run;
  };
  // Traced for the refused show-chooser: the first dialogue sends it, is refused and goes on to
  // window/showMessageRequest for the same list; the second starts there. Where both are refused,
  // the second dialogue sends nothing at all and still ends as a refusal.
  const Row rows[] = {
      {"window/showMessageRequest refused, no chooser",
       {"qelvish.go/apply-editor-based-change"},
       "window/showMessageRequest",
       {"window/showMessageRequest"},
       {},
       "refused",
       false},
      {"window/showMessageRequest failing otherwise",
       {"qelvish.go/apply-editor-based-change"},
       nullptr,
       {"window/showMessageRequest"},
       {"window/showMessageRequest"},
       "dismissed",
       true},
      {"show-chooser refused: the same list as a message",
       {"qelvish/show-chooser"},
       "qelvish/show-chooser",
       {"qelvish/show-chooser", "window/showMessageRequest"},
       {"window/showMessageRequest"},
       "a",
       true},
      {"new-chooser refused: no identifier, no close",
       kAllCustom,
       "qelvish/new-chooser",
       {"qelvish/new-chooser", "qelvish/show-chooser"},
       {"qelvish/show-chooser"},
       "a",
       true},
      {"the chooser refused: window/showMessageRequest refused too",
       {"qelvish/show-chooser"},
       "*",
       {"qelvish/show-chooser", "window/showMessageRequest"},
       {},
       "refused",
       false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EditorStub ed;
    // applyEdit is declared in each row, so the commands that end in an edit can be unavailable
    // for one reason only: the editor has no way left to show a list.
    declare(ed, r.methods, Json::parse(R"js({"workspace": {"applyEdit": true}})js"));
    // The refusal is tested first because "*" stands for refusing whatever is sent. With no
    // refusal in the row, window/showMessageRequest fails with -32603, which must count as a
    // dismissal and leave the method in use.
    ed.answer = [&](const std::string& m, const Json&) -> lsp::CallResult {
      if (r.refuses && (std::string(r.refuses) == "*" || m == r.refuses)) return refused;
      if (m == "window/showMessageRequest")
        return r.refuses ? result(Json{{"title", "A"}}) : rpc_error();
      if (m == "qelvish/show-chooser") return result(Json::array({"a"}));
      return result(9);
    };
    const std::vector<ChooserItem<std::string>> items = {
        ChooserEntry<std::string>{"a", "A", {}, {}, {}, false, false}};
    // The stub and its client live across both passes, and so does what the client learned from a
    // refusal. Only the record of requests is emptied, so that each pass is compared by itself.
    for (const auto* want : {&r.first, &r.second}) {
      ed.clear();
      ChooserPick<std::string> pick = [&] {
        auto c = Chooser::create(ed.client());
        // A refusal may come out of create() as well as show(). The row does not say which, so
        // both are brought to one type.
        if (!c) return ChooserPick<std::string>(std::unexpected(c.error()));
        return c->show(items);
      }();
      std::vector<std::string> sent;
      for (const Json& q : ed.requests()) sent.push_back(q["method"]);
      EXPECT_EQ(sent, *want);
      if (std::string(r.outcome) == "refused") {
        ASSERT_FALSE(pick.has_value());
        EXPECT_EQ(pick.error().code.number(), -32803);
        EXPECT_NE(pick.error().message.find("window/showMessageRequest"), std::string::npos);
      } else {
        ASSERT_TRUE(pick.has_value()) << pick.error().message;
        // The value of the entry is "a" and a dismissal is replaced by the word "dismissed", so
        // the pick can be compared directly with the row's outcome.
        EXPECT_EQ(pick->value_or("dismissed"), r.outcome);
      }
    }
    // Read after both dialogues, since a refusal changes what the client reports. `now` is held as
    // a variable so that the reference taken from it stays valid to the end of the row.
    const auto now = ed.client().editor_caps();
    const lsp::EditorCaps& caps = *now;
    EXPECT_EQ(shows_lists(caps), r.dialogues_run);
    for (const char* id : {kImplIntfc, kMoveDecl, kChangeSign})
      EXPECT_EQ(runs_for_editor(id, caps), r.dialogues_run) << id;
    if (!r.dialogues_run) {
      // The reason has to name the refused request, so the user can see what the editor lacks.
      const std::optional<std::string> why = why_not_run(kMoveDecl, caps);
      ASSERT_TRUE(why.has_value());
      EXPECT_NE(why->find("window/showMessageRequest"), std::string::npos) << *why;
    }
    // Lists of places and the other commands still run.
    for (const char* id : {kShowRefs, kShowNavChooser, kGoTest})
      EXPECT_TRUE(runs_for_editor(id, caps)) << id;
  }
}

// An editor that answers new-chooser with an error (not "method not found") cannot run the
// dialogue: its refusal, with its message, not a failure of the server.
TEST(ChooserTest, AFailingNewChooserIsTheEditorsRefusal) {
  EditorStub ed;
  declare(ed, kAllCustom);
  // -32603, not -32601. With "method not found" create() would succeed without an identifier, as
  // in RefusedRequestsAreNotSentAgain; another error means that the editor knows the request and
  // could not serve it.
  ed.answer = [](const std::string&, const Json&) { return rpc_error(); };
  auto c = Chooser::create(ed.client());
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().code.number(), lsp::kRequestFailed);
  EXPECT_NE(c.error().message.find("the editor failed"), std::string::npos) << c.error().message;
}

TEST(ShowInputTest, AnswersAndMissingDeclaration) {
  struct Row {
    const char* name;
    lsp::CallResult answer;
    bool ok;
    std::optional<std::string> want;
  };
  // An error answer counts as a cancelled input, as it does for lists. Null is a cancel too, but a
  // value that is neither text nor null is an error.
  const Row rows[] = {
      {"text", result("c float64"), true, "c float64"},
      {"cancelled", result(nullptr), true, std::nullopt},
      {"an error answer cancels", rpc_error(), true, std::nullopt},
      {"no text", result(5), false, std::nullopt},
  };
  // The two nullopts are the prompt and the starting value, and go out as null. No proposals are
  // given, which leaves no substitute for an editor without the input box.
  const ShowInputParams params{"a int", std::nullopt, "Add a New Parameter", std::nullopt};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EditorStub ed;
    declare(ed, kAllCustom);
    ed.answer = [&](const std::string&, const Json&) { return r.answer; };
    auto got = show_input(ed.client(), params);
    ASSERT_EQ(got.has_value(), r.ok);
    if (r.ok) {
      EXPECT_EQ(*got, r.want);
    }
    EXPECT_EQ(ed.requests("qelvish/show-input"),
              std::vector<Json>{Json::parse(R"js({"placeholder": "a int", "prompt": null,
                                               "title": "Add a New Parameter", "value": null})js")});
  }
  // Having the chooser does not help: with neither an input box nor proposals there is nothing to
  // ask with, so the call fails before anything is sent.
  EditorStub ed;
  declare(ed, {"qelvish/show-chooser"});
  EXPECT_FALSE(show_input(ed.client(), params).has_value());
  EXPECT_TRUE(ed.requests().empty());
}

// Without the input box the user picks among proposals, or cancels.
TEST(ShowInputTest, ProposalsForAnEditorWithoutTheInputBox) {
  ShowInputParams params{
      "a int", std::nullopt, "Add a New Parameter", std::nullopt, {"ctx context.Context", "n int"}};
  struct Row {
    Json answer;
    std::optional<std::string> want;
  };
  // "Cancel" is an action that show_input() adds after the proposals. Picking it gives the same
  // empty result as dismissing the message, and its title is not returned as text.
  for (const Row& r :
       {Row{"n int", "n int"}, Row{"Cancel", std::nullopt}, Row{nullptr, std::nullopt}}) {
    SCOPED_TRACE(r.answer.dump());
    EditorStub ed;
    declare(ed, {}, Json::parse(R"js({"window": {"showMessage": {}}})js"));
    ed.answer = [&](const std::string&, const Json&) {
      return result(r.answer.is_null() ? Json(nullptr) : Json{{"title", r.answer}});
    };
    auto got = show_input(ed.client(), params);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(*got, r.want);
    EXPECT_EQ(ed.requests("window/showMessageRequest"),
              std::vector<Json>{Json::parse(R"js({"type": 3, "message": "Add a New Parameter",
                  "actions": [{"title": "ctx context.Context"}, {"title": "n int"},
                              {"title": "Cancel"}]})js")});
  }
  // No proposals: nothing to ask with, which the user reads (a refusal, not a server failure).
  EditorStub ed;
  declare(ed, {}, Json::parse(R"js({"window": {"showMessage": {}}})js"));
  // With the proposals gone only "Cancel" would be left to offer, so no list is shown and the call
  // is refused.
  params.proposals.clear();
  auto got = show_input(ed.client(), params);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().code.number(), lsp::kRequestFailed);
  EXPECT_TRUE(ed.requests().empty());
}

// ---- Navigation items ----

TEST(NavItemTest, JsonFormsAndErrors) {
  const Json full = Json::parse(R"js({"description": "(a)", "detail": null, "label": "L",
      "location": {"range": {"start": {"line": 1, "character": 2}, "end": {"line": 1, "character": 5}},
                   "select_range": null, "uri": "file:///w/a.go"}})js");
  auto item = nav_item_from_json(full);
  ASSERT_TRUE(item.has_value()) << item.error();
  EXPECT_EQ(item->description, std::optional<std::string>("(a)"));
  EXPECT_FALSE(item->location.select_range.has_value());
  // Writing the item back gives the same JSON, which shows that the empty optional members are
  // written as null and not left out.
  EXPECT_EQ(nav_item_json(*item), full);

  struct Row {
    const char* json;
    const char* error;  // null: decodes
  };
  const Row rows[] = {
      {R"js({"label": "L", "location": {"uri": "file:///a.go", "range": {"start": {"line": 0,
          "character": 0}, "end": {"line": 0, "character": 1}}}, "extra": 1})js",
       nullptr},
      {R"js([["file:///a.go", {"start": {"line": 0, "character": 0}, "end": {"line": 0,
          "character": 1}}, null], "L", null, null])js",
       nullptr},
      {R"js([1, 2, 3])js", "struct NavItem with 4 elements"},
      {R"js([["file:///a.go"], "L", null, null])js", "struct NavLoc with 3 elements"},
      // An item comes back as the editor holds it: 0 and "" may come back null or left out.
      {R"js({"location": {"uri": "file:///a.go", "range": {"start": {"line": null},
          "end": {"line": 0, "character": 1}}, "select_range": null}, "label": null})js",
       nullptr},
      {R"js({"label": "L", "location": {"uri": "a.go", "range": {"start": {"line": 0,
          "character": 0}, "end": {"line": 0, "character": 1}}}})js",
       "`uri` is no absolute URL"},
  };
  // What both texts below must read as: a null or missing line, character or whole position is 0,
  // and a null or missing label is "".
  const NavItem zero =
      nav_item(url::Url::parse_own("file:///a.go"), {{0, 0}, {0, 1}}, std::nullopt, "");
  for (const char* json : {R"js({"location": {"uri": "file:///a.go", "range": {"start": null,
                               "end": {"line": null, "character": 1}}}, "label": null})js",
                           R"js({"location": {"uri": "file:///a.go", "range": {"start": {},
                               "end": {"character": 1}}}})js"}) {
    auto got = nav_item_from_json(Json::parse(json));
    ASSERT_TRUE(got.has_value()) << json << ": " << got.error();
    EXPECT_EQ(nav_item_json(*got), nav_item_json(zero)) << json;
  }
  for (const Row& r : rows) {
    SCOPED_TRACE(r.json);
    auto got = nav_item_from_json(Json::parse(r.json));
    if (!r.error) {
      EXPECT_TRUE(got.has_value()) << got.error();
      // EXPECT_TRUE does not end the test, so the value may be read only after checking again that
      // it is there.
      if (got) {
        EXPECT_FALSE(got->description.has_value());
        EXPECT_FALSE(got->detail.has_value());
      }
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), r.error);
    }
  }
}

TEST(NavChooserTest, PickNavigatesDismissalDoesNot) {
  // `a` has no select range and no description and `b` has both, so the checks below see each
  // optional member present and absent.
  NavItem a = nav_item(url::Url::parse_own("file:///w/a.go"), {{1, 0}, {3, 1}}, std::nullopt, "A");
  NavItem b = nav_item(url::Url::parse_own("file:///w/b.go"), {{4, 0}, {6, 1}},
                       lsp::Range{{4, 5}, {4, 6}}, "B", "(b)");
  {
    EditorStub ed;
    declare(ed, kAllCustom);
    // The value of an entry is the item's own JSON. Handing nav_item_json(a) back is therefore
    // what an editor does when the user picks the first entry.
    ed.answer = [&](const std::string& m, const Json&) {
      return m == "qelvish/show-chooser" ? result(Json::array({nav_item_json(a)}))
                                         : result(nullptr);
    };
    ASSERT_TRUE(show_nav_chooser_cmd(ed.client(), "Implementations", {a, b}).has_value());
    auto shown = ed.requests("qelvish/show-chooser");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["items"][0]["label"], "A");
    EXPECT_TRUE(shown[0]["items"][0]["desc"].is_null());
    // A description goes out as the secondary text just as it is, with the parentheses it already
    // has.
    EXPECT_EQ(shown[0]["items"][1]["desc"], "(b)");
    auto nav = ed.requests("qelvish/navigate");
    ASSERT_EQ(nav.size(), 1u);
    EXPECT_EQ(nav[0]["url"], "file:///w/a.go");
    // An item without a select range sends null; the server does not put the full range in its
    // place.
    EXPECT_TRUE(nav[0]["selectRange"].is_null());
  }
  {
    EditorStub ed;
    declare(ed, kAllCustom);
    ed.answer = [](const std::string&, const Json&) { return result(nullptr); };
    ASSERT_TRUE(show_nav_chooser_cmd(ed.client(), "t", {a, b}).has_value());
    EXPECT_TRUE(ed.requests("qelvish/navigate").empty());
  }
  // A plain editor: the standard list, then the document with the name selected.
  {
    EditorStub ed;
    declare(ed, {}, Json::parse(R"js({"window": {"showMessage": {},
                                                 "showDocument": {"support": true}}})js"));
    // The title is "B (b)": the description has its own parentheses and gets no second pair,
    // whereas a plain "io" is wrapped into "Reader (io)".
    ed.answer = [](const std::string& m, const Json&) {
      return m == "window/showMessageRequest" ? result(Json{{"title", "B (b)"}})
                                              : result(Json{{"success", true}});
    };
    auto r = show_nav_chooser_cmd(ed.client(), "t", {a, b});
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->is_null());
    auto shown = ed.requests("window/showDocument");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["uri"], "file:///w/b.go");
    // The selection starts at 4:5, the start of the select range, and not at 4:0, where the
    // declaration begins.
    EXPECT_EQ(shown[0]["selection"]["start"], Json::parse(R"js({"line": 4, "character": 5})js"));
  }
  // An editor that can show neither: the places are the answer, each by its name as the
  // document's selection above, and nothing is sent.
  {
    EditorStub ed;
    // The standard list could be sent even to this editor, but a pick from it could not be
    // followed, as it opens no documents. So the user is not asked at all.
    declare(ed, {});
    auto r = show_nav_chooser_cmd(ed.client(), "t", {a, b});
    ASSERT_TRUE(r.has_value());
    ASSERT_TRUE(r->is_array());
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ((*r)[1]["uri"], "file:///w/b.go");
    EXPECT_EQ((*r)[1]["range"]["start"], Json::parse(R"js({"line": 4, "character": 5})js"));
    EXPECT_TRUE(ed.requests().empty());
  }
}

// ---- Places ----

// The route to places follows the editor's declarations: the extension's navigation, else the
// standard document, else the answer; several places through the standard list first.
TEST(PlacesTest, RoutesFollowTheDeclaredCapabilities) {
  // p1 has no select range. p2's select range, 3:2 to 3:3, lies inside its range, 3:2 to 3:6, so
  // the selection sent for it tells which of the two was used.
  const locs::Place p1{"file:///w/a.go", {{1, 0}, {1, 4}}, std::nullopt, "a.go:2: x := 1"};
  const locs::Place p2{"file:///w/b.go", {{3, 2}, {3, 6}}, {{{3, 2}, {3, 3}}}, "b.go:4: y"};
  struct Row {
    const char* name;
    std::vector<std::string> methods;
    const char* caps;
    std::size_t places;
    std::vector<std::string> sent;  // the request methods, in order
    bool answers_locations;
  };
  // The rule behind the rows: without a way to open a document the places are the answer, whether
  // one or several, and nothing is sent. With a way, one place is opened directly and several go
  // through the list first.
  const Row rows[] = {
      {"navigate declared", {"qelvish/navigate"}, "{}", 1, {"qelvish/navigate"}, false},
      {"showDocument",
       {},
       R"js({"window": {"showDocument": {"support": true}}})js",
       1,
       {"window/showDocument"},
       false},
      {"nothing", {}, "{}", 1, {}, true},
      {"several, both",
       {},
       R"js({"window": {"showDocument": {"support": true},
                                            "showMessage": {}}})js",
       2,
       {"window/showMessageRequest", "window/showDocument"},
       false},
      {"several, showDocument without window.showMessage",
       {},
       R"js({"window": {"showDocument": {"support": true}, "showMessage": null}})js",
       2,
       {"window/showMessageRequest", "window/showDocument"},
       false},
      {"several, navigate",
       {"qelvish/navigate"},
       "{}",
       2,
       {"window/showMessageRequest", "qelvish/navigate"},
       false},
      {"several, no document", {}, R"js({"window": {"showMessage": {}}})js", 2, {}, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EditorStub ed;
    declare(ed, r.methods, Json::parse(r.caps));
    // Picks the second place in any list, so a route that ignored the pick and opened the first
    // would be caught.
    ed.answer = [](const std::string& m, const Json&) {
      return m == "window/showMessageRequest" ? result(Json{{"title", "b.go:4: y"}})
                                              : result(nullptr);
    };
    std::vector<locs::Place> places = {p1, p2};
    // Cuts the list down to p1 for the rows with one place; for two it changes nothing.
    places.resize(r.places);
    auto got = locs::offer_places(ed.client(), "Refs", places);
    ASSERT_TRUE(got.has_value());
    std::vector<std::string> sent;
    for (const Json& q : ed.requests()) sent.push_back(q["method"]);
    EXPECT_EQ(sent, r.sent);
    EXPECT_EQ(got->is_array(), r.answers_locations) << got->dump();
    if (r.answers_locations) {
      EXPECT_EQ(got->size(), r.places);
    }
    if (r.sent.size() == 2 && r.sent[1] == "window/showDocument") {
      // The pick is the second place, shown with its selection.
      const Json doc = ed.requests("window/showDocument").at(0);
      EXPECT_EQ(doc["uri"], "file:///w/b.go");
      // The end is 3:3, from the select range; using the full range would give 3:6.
      EXPECT_EQ(doc["selection"]["end"], Json::parse(R"js({"line": 3, "character": 3})js"));
    } else if (r.sent.size() == 2) {
      EXPECT_EQ(ed.requests("qelvish/navigate").at(0)["url"], "file:///w/b.go");
    }
  }
  // A title that was not offered is the editor's fault: -32602, and nobody is sent anywhere.
  EditorStub ed;
  declare(ed, {}, Json::parse(R"js({"window": {"showDocument": {"support": true},
                                            "showMessage": {}}})js"));
  ed.answer = [](const std::string&, const Json&) { return result(Json{{"title", "c.go:9: z"}}); };
  auto forged = locs::offer_places(ed.client(), "Refs", {p1, p2});
  ASSERT_FALSE(forged.has_value());
  EXPECT_EQ(forged.error().code.number(), -32602);
  EXPECT_TRUE(ed.requests("window/showDocument").empty());
}

// One place is gone to whatever list the editor has; several go to the editor's own list, or,
// when it refuses that list (-32601), to the standard choice; an editor that refuses the
// standard choice gets the places as the answer, and is not asked again. A navigation chooser
// ends the same way.
TEST(PlacesTest, OwnListsSinglePlacesAndRefusals) {
  const locs::Place p1{"file:///w/a.go", {{1, 0}, {1, 4}}, std::nullopt, "a.go:2: x := 1"};
  const locs::Place p2{"file:///w/b.go", {{3, 2}, {3, 6}}, std::nullopt, "b.go:4: y"};
  const lsp::CallResult refused =
      std::unexpected(lsp::JsonRpcError{-32601, "Method not found", std::nullopt});
  const char* kList = "qelvish/show-locations";
  struct Row {
    const char* name;
    std::vector<std::string> methods;
    std::size_t places;
    const char* refuses;  // answered -32601
    const char* fails;    // answered -32603
    // The requests of a first and a second run, and what the run answers: "null", "locations"
    // or "error".
    std::vector<std::string> first, second;
    const char* answer;
  };
  // Only -32601 leads from the editor's own list to the standard choice. If that list fails in
  // another way, the run ends as an error and nothing further is sent. A failing standard choice,
  // in contrast, is a dismissal and answers null.
  const Row rows[] = {
      {"one place, the list declared",
       {kList, "qelvish/navigate"},
       1,
       nullptr,
       nullptr,
       {"qelvish/navigate"},
       {"qelvish/navigate"},
       "null"},
      {"several, the list declared",
       {kList, "qelvish/navigate"},
       2,
       nullptr,
       nullptr,
       {kList},
       {kList},
       "null"},
      {"several, the list refused",
       {kList, "qelvish/navigate"},
       2,
       kList,
       nullptr,
       {kList, "window/showMessageRequest", "qelvish/navigate"},
       {"window/showMessageRequest", "qelvish/navigate"},
       "null"},
      {"several, the list failing",
       {kList, "qelvish/navigate"},
       2,
       nullptr,
       kList,
       {kList},
       {kList},
       "error"},
      {"several, the choice refused",
       {"qelvish/navigate"},
       2,
       "window/showMessageRequest",
       nullptr,
       {"window/showMessageRequest"},
       {},
       "locations"},
      {"several, the choice failing: dismissed",
       {"qelvish/navigate"},
       2,
       nullptr,
       "window/showMessageRequest",
       {"window/showMessageRequest"},
       {"window/showMessageRequest"},
       "null"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EditorStub ed;
    declare(ed, r.methods);
    ed.answer = [&](const std::string& m, const Json&) -> lsp::CallResult {
      if (r.refuses && m == r.refuses) return refused;
      if (r.fails && m == r.fails) return rpc_error();
      if (m == "window/showMessageRequest") return result(Json{{"title", "b.go:4: y"}});
      return result(nullptr);
    };
    std::vector<locs::Place> places = {p1, p2};
    places.resize(r.places);
    // The list comes as its method name and a call that sends it. The error is passed on through
    // from_rpc, and the rows depend on its code: -32601 must lead to the standard choice, -32603
    // to a refusal.
    const locs::OwnList own{kList, [&]() -> std::expected<void, lsp::LspError> {
                              auto sent = ed.client().call_within(kList, Json::object(),
                                                                  lsp::kClientCallLimit);
                              if (!sent)
                                return std::unexpected(lsp::LspError::from_rpc(sent.error()));
                              return {};
                            }};
    // Two runs against one client: after a refusal the second must leave the refused method out,
    // while a method that merely failed is sent again.
    for (const auto* want : {&r.first, &r.second}) {
      ed.clear();
      auto got = locs::show_places(ed.client(), "Refs", places, own);
      std::vector<std::string> sent;
      for (const Json& q : ed.requests()) sent.push_back(q["method"]);
      EXPECT_EQ(sent, *want);
      // Brings the four possible outcomes to one word. The test for a missing value comes first
      // because `got` may be read only when it holds one.
      const std::string answer = !got              ? "error"
                                 : got->is_array() ? "locations"
                                 : got->is_null()  ? "null"
                                                   : got->dump();
      EXPECT_EQ(answer, r.answer);
      if (answer == "error") {
        // The editor's failure to show its own list is its refusal, not the server's fault.
        EXPECT_EQ(got.error().code.number(), lsp::kRequestFailed);
      } else if (answer == "locations") {
        EXPECT_EQ(got->size(), r.places);
      }
    }
  }
  // An editor that refuses the navigation request is sent the standard way, that time and after.
  {
    EditorStub ed;
    declare(ed, {"qelvish/navigate"},
            Json::parse(R"js({"window": {"showDocument": {"support": true}}})js"));
    // The refusal has to be answered within the same call by window/showDocument, so the user
    // still arrives at the place. The second call goes there at once.
    ed.answer = [&](const std::string& m, const Json&) {
      return m == "qelvish/navigate" ? refused : result(Json{{"success", true}});
    };
    for (const std::vector<std::string>& want :
         {std::vector<std::string>{"qelvish/navigate", "window/showDocument"},
          std::vector<std::string>{"window/showDocument"}}) {
      ed.clear();
      auto got = locs::go_to_place(ed.client(), p2);
      ASSERT_TRUE(got.has_value() && got->is_null());
      std::vector<std::string> sent;
      for (const Json& q : ed.requests()) sent.push_back(q["method"]);
      EXPECT_EQ(sent, want);
    }
  }
  // The navigation chooser of an editor that refuses the choice: its places, asked once.
  EditorStub ed;
  // showDocument is declared because otherwise the chooser would hand the places back without
  // asking, and no refusal could be observed.
  declare(ed, {}, Json::parse(R"js({"window": {"showDocument": {"support": true}}})js"));
  ed.answer = [&](const std::string&, const Json&) { return refused; };
  const NavItem a =
      nav_item(url::Url::parse_own("file:///w/a.go"), {{1, 0}, {3, 1}}, std::nullopt, "A");
  const NavItem b =
      nav_item(url::Url::parse_own("file:///w/b.go"), {{4, 0}, {6, 1}}, std::nullopt, "B");
  // The number of requests in each run: the first asks and is refused, the second does not ask.
  // Both answer with the two places.
  for (std::size_t asked : {1u, 0u}) {
    ed.clear();
    auto got = show_nav_chooser_cmd(ed.client(), "Implementations", {a, b});
    ASSERT_TRUE(got.has_value()) << got.error().message;
    ASSERT_TRUE(got->is_array()) << got->dump();
    EXPECT_EQ(got->size(), 2u);
    EXPECT_EQ(ed.requests().size(), asked);
  }
}

// The standard routes show a place by its name, as definition and references do: the name it
// was made with, else a selection inside its range (a declaration's name), else its range.
TEST(PlacesTest, LocationsShowTheName) {
  using R = lsp::Range;
  struct Row {
    const char* what;
    locs::Place place;
    R want;
  };
  locs::Place named{"file:///w/a.go", {{6, 0}, {6, 20}}, std::nullopt, "a.go:7: x"};
  // A name given explicitly wins over the range: the expected location is 6:3 to 6:7, not the
  // whole 6:0 to 6:20.
  named.name = R{{6, 3}, {6, 7}};
  // In the second row the select range, 2:1 to 2:5, reaches past the range, 2:1 to 2:2. It covers
  // "a, b" and not the one name, so the range itself is shown. In the first row 3:5 to 3:9 lies
  // inside 3:0 to 5:1 and is taken.
  const std::vector<Row> rows = {
      {"a declaration and its name",
       {"file:///w/a.go", {{3, 0}, {5, 1}}, R{{3, 5}, {3, 9}}, "a.go:4: func F() {"},
       {{3, 5}, {3, 9}}},
      {"a name of a list of names",
       {"file:///w/a.go", {{2, 1}, {2, 2}}, R{{2, 1}, {2, 5}}, "a.go:3: a, b int"},
       {{2, 1}, {2, 2}}},
      {"a reference",
       {"file:///w/a.go", {{1, 4}, {1, 5}}, std::nullopt, "a.go:2: _ = x"},
       {{1, 4}, {1, 5}}},
      {"a place made with its name", named, {{6, 3}, {6, 7}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EditorStub ed;
    declare(ed, {});
    auto got = locs::offer_places(ed.client(), "Refs", {r.place});
    ASSERT_TRUE(got.has_value() && got->is_array() && got->size() == 1u);
    EXPECT_EQ((*got)[0]["range"], lsp::encode(r.want));
    // An editor that shows documents selects the same range.
    EditorStub shows;
    // The same place must give the same range on both routes: as a Location in the answer and as
    // the selection of an opened document.
    declare(shows, {}, Json::parse(R"js({"window": {"showDocument": {"support": true}}})js"));
    ASSERT_TRUE(locs::offer_places(shows.client(), "Refs", {r.place}).has_value());
    const auto doc = shows.requests("window/showDocument");
    ASSERT_EQ(doc.size(), 1u);
    EXPECT_EQ(doc[0]["selection"], lsp::encode(r.want));
  }
}

TEST(PlacesTest, LabelsNameTheFileLineAndText) {
  // Line index 2 holds a tab, two spaces inside the text and spaces at its end. The label drops
  // those at both ends, keeps the inner ones, and counts lines from 1, giving "a.go:3: func  F()
  // {}". Line index 3 is long enough to be cut.
  const std::string text = "package a\n\n\tfunc  F() {}   \n" + std::string(300, 'x') + "\n";
  const pos_conv::LineIndex lines{std::string_view(text)};
  EXPECT_EQ(locs::place_label("file:///w/p/a.go", lines, 2), "a.go:3: func  F() {}");
  const std::string long_label = locs::place_label("file:///w/p/a.go", lines, 3);
  // size() counts bytes, so the limit includes the ellipsis at the end, which takes three bytes in
  // UTF-8. A cut label fills the limit exactly.
  EXPECT_EQ(long_label.size(), locs::kPlaceLabelMax);
  EXPECT_TRUE(long_label.starts_with("a.go:4: xxx"));
  EXPECT_TRUE(long_label.ends_with("\u2026"));
  // A view's primary nodes, children included, in order.
  const Json view = Json::parse(R"js({"packs": [{"files": [{"url": "file:///w/a.go", "nodes": [
      {"primary": false, "text": "func F()", "range": {"start": {"line": 0, "character": 0},
       "end": {"line": 0, "character": 8}}, "selectRange": null, "children": [
        {"primary": true, "text": "F()", "range": {"start": {"line": 1, "character": 1},
         "end": {"line": 1, "character": 4}}, "selectRange": null, "children": []}]}]}]}]})js");
  auto places = locs::places_of_refs_view(view);
  ASSERT_EQ(places.size(), 1u);
  EXPECT_EQ(places[0].label, "a.go:2: F()");
  // A view of the wrong shape gives no places and no error.
  EXPECT_TRUE(locs::places_of_refs_view(Json::parse(R"js({"packs": 5})js")).empty());
}

// ---- Delivery ----

class NoMirror final : public lang_server::DocMirror {
 public:
  // The store's apply() needs a mirror to report to. These tests look only at the versions and
  // texts in the store itself, so the mirror drops what it is told.
  void add_doc(const url::Url&, lang_server::SharedText) override {}
  void change_doc(const url::Url&, lang_server::SharedText) override {}
  void rm_doc(const url::Url&) override {}
  void flush() override {}
};

class DeliveryTest : public ::testing::Test {
 public:
  const url::Url doc_url = url::Url::parse_own("file:///w/a.go");
  const url::Url other_url = url::Url::parse_own("file:///w/b.go");

  void open(const url::Url& u, int version) {
    lsp::DidOpenTextDocumentParams p;
    p.textDocument.uri = std::string(u.as_str());
    p.textDocument.languageId = "go";
    p.textDocument.version = version;
    // The same text that doc() puts into its GoFile, so the command's document and the open one
    // agree until a test calls change().
    p.textDocument.text = "package a\n";
    store->apply(mirror, p);
  }
  void change(const url::Url& u, int version) {
    lsp::DidChangeTextDocumentParams p;
    p.textDocument.uri = std::string(u.as_str());
    p.textDocument.version = version;
    // A change without a range replaces the whole text of the document, so the two nullopts make
    // this a full new text and not an insertion.
    p.contentChanges.push_back({std::nullopt, std::nullopt, "package a\n\n"});
    store->apply(mirror, p);
  }

  // The command's document, its snapshot's versions pinned now.
  handlers::DocCtx doc() {
    go_lang::GoFile f =
        go_lang::GoFile::make(doc_url, std::make_shared<const std::string>("package a\n"));
    go_lang::GoPack p = go_lang::GoPack::make({"a", go_lang::GoPackKind::Prod}, "a", {f});
    handlers::DocCtx d{store->version(doc_url), p, f, doc_url, nullptr};
    // Pins the snapshot and the live versions at the moment of the call. Delivery compares against
    // them later, so a test that wants a stale result has to call doc() first and change the store
    // afterwards.
    d.edit_base = std::make_shared<const lang_server::EditBase>(
        lang_server::EditBase{store->snapshot(), store->live_versions()});
    return d;
  }
  // A result that touches two files, each with an insertion at offset 0. Tests usually open just
  // the first, so the second stands for a file the editor does not have open.
  CodeCmdResult edit_both() {
    CodeCmdResult r;
    r.url = doc_url;
    r.edits[doc_url] = {{{"// x\n"}, 0, 0}};
    r.edits[other_url] = {{{"// y\n"}, 0, 0}};
    return r;
  }

  NoMirror mirror;
  // The project the commands ran over: empty, so the documents' own texts are the old texts.
  vdata::VData vd;
  go_proj::GoProj proj{vd.reader()};
  // Held by pointer so that a test with several rows can put a fresh store in place for each of
  // them and versions do not carry over.
  std::unique_ptr<lang_server::DocStore> store = std::make_unique<lang_server::DocStore>();
};

// An edit the editor did not apply is its refusal, never a failure of the server: -32803 with
// the editor's reason (its failureReason, else its error's message).
TEST_F(DeliveryTest, AnswersOfTheEditor) {
  struct Row {
    const char* name;
    bool custom;
    lsp::CallResult answer;
    bool ok;
    const char* why;  // in the refusal's message
  };
  // Null means opposite things on the two routes: the custom request reports success with it,
  // while workspace/applyEdit must answer with an object whose `applied` is true. An explicit
  // `applied` of false is a refusal on both.
  const Row rows[] = {
      {"custom, null", true, result(nullptr), true, ""},
      {"custom, error", true, rpc_error(), false, ": the editor failed"},
      {"custom, applied false", true, result(Json{{"applied", false}}), false, "did not apply"},
      {"applyEdit, applied", false, result(Json{{"applied", true}}), true, ""},
      {"applyEdit, not applied", false,
       result(Json{{"applied", false}, {"failureReason", "read-only"}}), false, ": read-only"},
      {"applyEdit, null", false, result(nullptr), false, "answered null"},
      {"applyEdit, error", false, rpc_error(), false, ": the editor failed"},
      {"applyEdit, no applied member", false, result(Json::object()), false, "no `applied`"},
  };
  open(doc_url, 4);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EditorStub ed;
    // applyEdit is declared in the custom rows too, so they also show that the custom request is
    // preferred, and that its failure is not followed by a second try over workspace/applyEdit.
    declare(ed, r.custom ? kAllCustom : std::vector<std::string>{},
            Json::parse(R"js({"workspace": {"applyEdit": true,
                                          "workspaceEdit": {"documentChanges": true}}})js"));
    ed.answer = [&](const std::string&, const Json&) { return r.answer; };
    auto got = deliver_change(ed.client(), proj.snapshot(), doc(), edit_both());
    EXPECT_EQ(got.has_value(), r.ok);
    if (!got) {
      EXPECT_EQ(got.error().code.number(), lsp::kRequestFailed);
      // For rows that succeed `why` is not looked at; in the others it is the part of the message
      // that carries the editor's own reason or the shape of its answer.
      EXPECT_NE(got.error().message.find(r.why), std::string::npos) << got.error().message;
    }
    auto reqs = ed.requests();
    ASSERT_EQ(reqs.size(), 1u);
    if (r.custom) {
      EXPECT_EQ(reqs[0]["method"], "qelvish.go/apply-editor-based-change");
    } else {
      EXPECT_EQ(reqs[0]["method"], "workspace/applyEdit");
      // Versioned: the open document at its version, the other file (not open) null.
      const Json& dc = reqs[0]["params"]["edit"]["documentChanges"];
      ASSERT_EQ(dc.size(), 2u);
      EXPECT_EQ(dc[0]["textDocument"],
                Json::parse(R"js({"uri": "file:///w/a.go", "version": 4})js"));
      EXPECT_EQ(dc[1]["textDocument"],
                Json::parse(R"js({"uri": "file:///w/b.go", "version": null})js"));
      EXPECT_EQ(dc[0]["edits"][0]["newText"], "// x\n");
    }
  }
}

// An editor that answers workspace/applyEdit "method not found" takes no edits from then on: the
// next change is refused with that reason before anything is sent.
TEST_F(DeliveryTest, ApplyEditRefusedIsNotSentAgain) {
  open(doc_url, 4);
  EditorStub ed;
  declare(ed, {}, Json::parse(R"js({"workspace": {"applyEdit": true}})js"));
  ed.answer = [](const std::string&, const Json&) -> lsp::CallResult {
    return std::unexpected(lsp::JsonRpcError{-32601, "Method not found", std::nullopt});
  };
  auto first = deliver_change(ed.client(), proj.snapshot(), doc(), edit_both());
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().code.number(), lsp::kRequestFailed);
  EXPECT_NE(first.error().message.find("Method not found"), std::string::npos);
  // The capabilities are fetched again from the client, since the refusal has changed them
  // although the editor once declared applyEdit.
  EXPECT_FALSE(takes_edits(*ed.client().editor_caps()));
  ed.clear();
  auto second = deliver_change(ed.client(), proj.snapshot(), doc(), edit_both());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().code.number(), lsp::kRequestFailed);
  // A different message from the first time: this one comes from the server's own check and not
  // from an answer of the editor.
  EXPECT_NE(second.error().message.find("accepts no edits"), std::string::npos);
  EXPECT_TRUE(ed.requests().empty());
}

// A result that changes nothing is never sent as an edit, on either route: the command is refused
// with that reason. Editor actions alone (a client command) go out without any edit.
TEST_F(DeliveryTest, NothingToChangeIsNotSent) {
  open(doc_url, 4);
  for (const bool custom : {true, false}) {
    SCOPED_TRACE(custom ? "custom request" : "workspace/applyEdit");
    EditorStub ed;
    declare(ed, custom ? kAllCustom : std::vector<std::string>{},
            Json::parse(R"js({"workspace": {"applyEdit": true}})js"));
    CodeCmdResult empty;
    empty.url = doc_url;
    // The URL is there but its list of edits is empty. The check must look at the edits and not
    // only at whether the map has entries.
    empty.edits[doc_url] = {};
    auto got = deliver_change(ed.client(), proj.snapshot(), doc(), empty);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code.number(), lsp::kRequestFailed);
    EXPECT_NE(got.error().message.find("nothing to change"), std::string::npos)
        << got.error().message;
    EXPECT_TRUE(ed.requests().empty());
  }
  EditorStub ed;
  declare(ed, kAllCustom);
  CodeCmdResult cmd_only;
  cmd_only.url = doc_url;
  cmd_only.edits[doc_url] = {};
  // The editor action is what makes this result worth sending. The empty edit list beside it must
  // not appear in the request, so `changes` is left out altogether.
  cmd_only.changes = {ExecuteCmd{"zorvantic.change.sign", {Json("file:///w/a.go")}}};
  ASSERT_TRUE(deliver_change(ed.client(), proj.snapshot(), doc(), cmd_only));
  const auto sent = ed.requests("qelvish.go/apply-editor-based-change");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].contains("changes")) << sent[0].dump();
}

TEST_F(DeliveryTest, ChangedDocumentsGetNoEdit) {
  struct Row {
    const char* name;
    std::function<void(DeliveryTest&)> meanwhile;
    bool ok;
  };
  // In the last row nobody edited the other file. It had no live version when the command was
  // computed and has one now, and that difference alone is enough to hold the edits back.
  const Row rows[] = {
      {"nothing changed", [](DeliveryTest&) {}, true},
      {"the document was edited", [](DeliveryTest& t) { t.change(t.doc_url, 5); }, false},
      {"another touched file was opened", [](DeliveryTest& t) { t.open(t.other_url, 1); }, false},
  };
  // Only what the result touches counts: a client command alone carries no position.
  {
    store = std::make_unique<lang_server::DocStore>();
    open(doc_url, 4);
    EditorStub ed;
    declare(ed, kAllCustom);
    // Pinned at version 4 before the document goes to 5, so a check of this document would find it
    // stale.
    handlers::DocCtx d = doc();
    change(doc_url, 5);
    CodeCmdResult cmd_only;
    cmd_only.url = doc_url;
    cmd_only.changes = {ExecuteCmd{"zorvantic.run.main", {Json("run"), Json("file:///w/a.go")}}};
    EXPECT_TRUE(deliver_change(ed.client(), proj.snapshot(), d, cmd_only).has_value());
    // The rename names an offset in the document, and the offset was computed on version 4. Adding
    // it makes the result depend on the text, so the same delivery is now turned down.
    cmd_only.changes.push_back(InvokeRename{0});
    EXPECT_FALSE(deliver_change(ed.client(), proj.snapshot(), d, cmd_only).has_value());
  }
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    store = std::make_unique<lang_server::DocStore>();
    open(doc_url, 4);
    EditorStub ed;
    declare(ed, kAllCustom);
    // The order is the point: pin the versions, let something happen, then deliver. Calling doc()
    // after the change would pin the new versions, and no row could fail.
    handlers::DocCtx d = doc();
    r.meanwhile(*this);
    auto got = deliver_change(ed.client(), proj.snapshot(), d, edit_both());
    EXPECT_EQ(got.has_value(), r.ok);
    if (!r.ok) {
      // A code of its own, apart from the editor's refusals: the document has moved on, and the
      // command has to be computed again. The check comes before sending, so the editor sees
      // nothing.
      EXPECT_EQ(got.error().code.number(), -32801);
      EXPECT_TRUE(ed.requests().empty());
    }
  }
}

// Two commands computed on one text deliver at once. The editor applies the first edit (its
// change reaches the store before its answer) while the second delivery starts: the second is
// checked against that change and sends nothing, on either route.
TEST_F(DeliveryTest, SecondResultOnTheSameTextWaitsAndIsNotSent) {
  for (const bool custom : {true, false}) {
    SCOPED_TRACE(custom ? "custom request" : "workspace/applyEdit");
    store = std::make_unique<lang_server::DocStore>();
    open(doc_url, 4);
    EditorStub ed;
    declare(ed, custom ? kAllCustom : std::vector<std::string>{},
            Json::parse(R"js({"workspace": {"applyEdit": true}})js"));
    std::mutex mu;
    std::condition_variable cv;
    // Guarded by `mu` and set once the first edit has reached the editor. The main thread waits
    // for it, which fixes which of the two deliveries is first.
    bool first_in_editor = false;
    ed.answer = [&](const std::string&, const Json&) {
      {
        std::lock_guard lk(mu);
        first_in_editor = true;
      }
      cv.notify_all();
      // The editor is slow to apply: the second delivery starts meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      // The change reaches the store before the answer is returned. Whoever waits for the first
      // delivery to end therefore finds version 5, not the pinned 4.
      change(doc_url, 5);
      return custom ? result(nullptr) : result(Json{{"applied", true}});
    };
    // One context for both deliveries, pinned at version 4: they stand for two commands computed
    // on the same text.
    const handlers::DocCtx d = doc();
    CmdAnswer first;
    // The thread writes `first`, so the main thread may read it only after join().
    std::thread t([&] { first = deliver_change(ed.client(), proj.snapshot(), d, edit_both()); });
    {
      std::unique_lock lk(mu);
      cv.wait(lk, [&] { return first_in_editor; });
    }
    // Starts while the first edit is still with the editor. Were it checked straight away, the
    // store would still be at version 4 and a second edit would go out; it has to wait for the
    // first to end and be checked after that.
    const CmdAnswer second = deliver_change(ed.client(), proj.snapshot(), d, edit_both());
    t.join();
    EXPECT_TRUE(first.has_value());
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().code.number(), -32801);
    EXPECT_EQ(ed.requests().size(), 1u);
  }
}

TEST_F(DeliveryTest, EditorActionsWithoutTheCustomRequest) {
  open(doc_url, 1);
  NavItem a = nav_item(doc_url, {{0, 0}, {0, 1}}, std::nullopt, "A");
  {
    // The name of a rename is selected, an annotation becomes a message, and the navigation
    // chooser is shown by the server; nothing undeclared is sent.
    EditorStub ed;
    declare(ed, {}, Json::parse(R"js({"window": {"showMessage": {},
                                                  "showDocument": {"support": true}}})js"));
    // The same answer serves both kinds of request. Its title picks the one item of the navigation
    // chooser.
    ed.answer = [](const std::string&, const Json&) { return result(Json{{"title", "A"}}); };
    CodeCmdResult r;
    r.url = doc_url;
    r.changes = {InvokeRename{0}, AnnotateLine{"No Methods", 0, AnnotationKind::Info},
                 mk_nav_chooser_cmd("Methods", {a})};
    ASSERT_TRUE(deliver_change(ed.client(), proj.snapshot(), doc(), std::move(r)).has_value());
    EXPECT_EQ(ed.requests("window/showMessageRequest").size(), 1u);
    // One document request selects the name for the rename, the other follows the pick from the
    // navigation chooser.
    EXPECT_EQ(ed.requests("window/showDocument").size(), 2u);
    EXPECT_TRUE(ed.requests("qelvish/navigate").empty());
    EXPECT_TRUE(ed.requests("workspace/applyEdit").empty());
    // The annotation goes out as a notification and not as a request, so it waits for no answer
    // and is not among the requests counted above.
    auto notes = ed.notifications("window/showMessage");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]["message"], "No Methods");
  }
  {
    // An editor that can show nothing gets the chooser's places as the answer.
    EditorStub ed;
    declare(ed, {});
    CodeCmdResult r;
    r.url = doc_url;
    // The same item twice: the answer must have two places, so equal places are not merged.
    r.changes = {mk_nav_chooser_cmd("Methods", {a, a})};
    auto got = deliver_change(ed.client(), proj.snapshot(), doc(), std::move(r));
    ASSERT_TRUE(got.has_value());
    ASSERT_TRUE(got->is_array());
    EXPECT_EQ(got->size(), 2u);
    EXPECT_TRUE(ed.requests().empty());
  }
  {
    // A client command of the editor's extension cannot run: an error, never success.
    EditorStub ed;
    // The editor takes edits, so the error below can come only from the client command, which
    // needs the custom request to reach the extension.
    declare(ed, {}, Json::parse(R"js({"workspace": {"applyEdit": true}})js"));
    CodeCmdResult r;
    r.url = doc_url;
    r.changes = {ExecuteCmd{"zorvantic.run.main", {Json("run"), Json("file:///w/a.go")}}};
    auto got = deliver_change(ed.client(), proj.snapshot(), doc(), std::move(r));
    ASSERT_FALSE(got.has_value());
    EXPECT_NE(got.error().message.find("zorvantic.run.main"), std::string::npos);
  }
  {
    // Edits for an editor that takes none.
    EditorStub ed;
    declare(ed, {});
    auto got = deliver_change(ed.client(), proj.snapshot(), doc(), edit_both());
    // With neither route declared the edits cannot be delivered, and this has to be an error:
    // reporting success would tell the user that the files were changed.
    EXPECT_FALSE(got.has_value());
    EXPECT_TRUE(ed.requests().empty());
  }
}

}  // namespace
}  // namespace qelvish::go_ls
