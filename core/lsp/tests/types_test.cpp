// Protocol records: strict decoding, encoding of absent members, untagged alternatives, and the
// announced capabilities.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/lsp/lsp.hpp"
#include "core/lsp/types.hpp"

namespace qelvish::lsp {
namespace {

// Rows are decoded as whole ReferenceParams values. After the first two valid rows, `{}` and
// `null`, most rows spoil one member of a valid message, so a failing row points to a single
// check.
TEST(Decode, StrictMembers) {
  struct Case {
    const char* json;
    bool ok;
  };
  const Case cases[] = {
      {R"({"textDocument":{"uri":"file:///a.go"},"position":{"line":1,"character":2},"context":{"includeDeclaration":true}})",
       true},
      {R"({"textDocument":{"uri":"file:///a.go"},"position":{"line":1,"character":2},"context":{"includeDeclaration":true},"workDoneToken":"t","x":[]})",
       true},
      {R"({})", false},
      {R"(null)", false},
      {R"({"textDocument":{"uri":"file:///a.go"},"position":{"line":1,"character":2}})", false},
      {R"({"textDocument":{"uri":"file:///a.go"},"position":{"line":-1,"character":2},"context":{"includeDeclaration":true}})",
       false},
      {R"({"textDocument":{"uri":"file:///a.go"},"position":{"line":1.5,"character":2},"context":{"includeDeclaration":true}})",
       false},
      {R"({"textDocument":{"uri":"file:///a.go"},"position":{"line":4294967296,"character":2},"context":{"includeDeclaration":true}})",
       false},
      {R"({"textDocument":{"uri":"file:///a.go"},"position":{"line":true,"character":2},"context":{"includeDeclaration":true}})",
       false},
      {R"({"textDocument":{"uri":null},"position":{"line":1,"character":2},"context":{"includeDeclaration":true}})",
       false},
      {R"({"textDocument":{"uri":"u"},"position":{"line":1,"character":2},"context":{"includeDeclaration":1}})",
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode<ReferenceParams>(Json::parse(c.json)).has_value(), c.ok) << c.json;
  }
  // The position lacks `character`. The error is searched for that name alone, so its wording may
  // change as long as it still says which member failed.
  auto err =
      decode<ReferenceParams>(Json::parse(R"({"textDocument":{"uri":"u"},"position":{"line":1}})"));
  // Ends the test if decoding succeeded, because there would then be no error to read on the next
  // line.
  ASSERT_FALSE(err);
  EXPECT_NE(err.error().find("character"), std::string::npos) << err.error();
}

// A document version past i32 (an editor counter that ran over) keeps the change and its text:
// it reads wrapped into i32, so each text still gets a version of its own. Non-integers fail.
TEST(Decode, DocumentVersionsWrapIntoI32) {
  struct Case {
    const char* version;
    // An empty value means that decoding the whole message must fail.
    std::optional<int32_t> want;
  };
  // Wrapping keeps the low 32 bits. 2147483648 - 4294967296 gives INT32_MIN, 4294967297 -
  // 4294967296 gives 1, and -2147483649 + 4294967296 gives INT32_MAX. 18446744073709551615 is 2^64
  // - 1, beyond signed 64-bit integers; its low 32 bits are all ones, which reads as -1.
  const Case cases[] = {
      {"7", 7},
      {"-1", -1},
      {"2147483647", 2147483647},
      {"2147483648", INT32_MIN},
      {"2147483649", INT32_MIN + 1},
      {"4294967297", 1},
      {"-2147483649", INT32_MAX},
      {"18446744073709551615", -1},
      {"1.5", std::nullopt},
      {"\"3\"", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    // The version is spliced in as raw JSON text, so the row `"3"` with its quotes becomes a JSON
    // string and `null` a JSON null. The same text goes into an open message below, which holds
    // both notifications to one rule.
    const std::string change = std::string(R"({"textDocument":{"uri":"file:///a.go","version":)") +
                               c.version + R"(},"contentChanges":[{"text":"package a\n"}]})";
    auto ch = decode<DidChangeTextDocumentParams>(Json::parse(change));
    const std::string open =
        std::string(R"({"textDocument":{"uri":"file:///a.go","languageId":"go","version":)") +
        c.version + R"(,"text":"package a\n"}})";
    auto op = decode<DidOpenTextDocumentParams>(Json::parse(open));
    // These two assertions must come before the dereferences below: they stop the test when a
    // message that should decode did not.
    ASSERT_EQ(ch.has_value(), c.want.has_value()) << c.version;
    ASSERT_EQ(op.has_value(), c.want.has_value()) << c.version;
    // Rows that must fail end here, as neither message has a value to look into.
    if (!c.want) continue;
    EXPECT_EQ(ch->textDocument.version, *c.want) << c.version;
    ASSERT_EQ(ch->contentChanges.size(), 1u);
    EXPECT_EQ(ch->contentChanges[0].text, "package a\n");
    EXPECT_EQ(op->textDocument.version, *c.want) << c.version;
    EXPECT_EQ(op->textDocument.text, "package a\n");
  }
  // A change without any version fails too: wrapping is leniency about the number's size, not
  // about its presence.
  EXPECT_FALSE(decode<DidChangeTextDocumentParams>(
      Json::parse(R"({"textDocument":{"uri":"file:///a.go"},"contentChanges":[]})")));
  // Written back as read.
  EXPECT_EQ(encode(VersionedTextDocumentIdentifier{"u", -5}),
            Json::parse(R"({"uri":"u","version":-5})"));
}

// For an optional member, null and absence both read as empty, but a value of the wrong type, such
// as the range 5, still fails the whole decode.
TEST(Decode, OptionalMembersAcceptNullAndAbsence) {
  auto a = decode<TextDocumentContentChangeEvent>(Json::parse(R"({"text":"x"})"));
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->range);
  auto b = decode<TextDocumentContentChangeEvent>(
      Json::parse(R"({"text":"x","range":null,"rangeLength":3})"));
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->range);
  // A null range does not stop the members beside it from being read.
  EXPECT_EQ(b->rangeLength, 3u);
  EXPECT_FALSE(decode<TextDocumentContentChangeEvent>(Json::parse(R"({"text":"x","range":5})")));
}

// Unlike an optional member, a nullable one must have its key in the object even when the value is
// null. `workspaceFolders` is missing from the first message and simply reads as empty.
TEST(Decode, NullableMustBePresent) {
  const char* ok = R"({"processId":null,"rootUri":null,"capabilities":{}})";
  auto p = decode<InitializeParams>(Json::parse(ok));
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->processId.has_value());
  EXPECT_FALSE(p->workspaceFolders);
  // Differs from the accepted message just by the missing `processId`, so the failure comes from
  // that key.
  EXPECT_FALSE(decode<InitializeParams>(Json::parse(R"({"rootUri":null,"capabilities":{}})")));
  auto q = decode<InitializeParams>(Json::parse(
      R"({"processId":12,"rootUri":"file:///w","capabilities":{"workspace":{}},"workspaceFolders":[{"uri":"file:///w","name":"w"}]})"));
  ASSERT_TRUE(q);
  EXPECT_EQ(*q->processId, 12);
  ASSERT_EQ(q->workspaceFolders->size(), 1u);
  EXPECT_EQ((*q->workspaceFolders)[0].name, "w");
}

// The JSON carries no tag for the chosen type, so the shape of the members decides. The expected
// indexes are positions in the variants; reordering their alternatives changes these numbers.
TEST(Decode, UntaggedAlternativesInOrder) {
  auto cmd = decode<CodeActionOrCommand>(Json::parse(R"({"title":"t","command":"c"})"));
  ASSERT_TRUE(cmd);
  EXPECT_EQ(cmd->index(), 0u);
  // Here `command` is an object and not a string, which moves the choice from alternative 0 to
  // alternative 1.
  auto act = decode<CodeActionOrCommand>(
      Json::parse(R"({"title":"t","command":{"title":"x","command":"c"}})"));
  ASSERT_TRUE(act);
  EXPECT_EQ(act->index(), 1u);
  auto ren = decode<DocumentChange>(Json::parse(R"({"kind":"rename","oldUri":"a","newUri":"b"})"));
  ASSERT_TRUE(ren);
  EXPECT_EQ(ren->index(), 1u);
  // A null version and an empty edit list are enough to select the text edit alternative, which
  // comes after the one for renames.
  auto tde = decode<DocumentChange>(
      Json::parse(R"({"textDocument":{"uri":"a","version":null},"edits":[]})"));
  ASSERT_TRUE(tde);
  EXPECT_EQ(tde->index(), 3u);
  auto code_num = decode<Diagnostic>(Json::parse(
      R"({"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"message":"m","code":7})"));
  ASSERT_TRUE(code_num);
  // std::get throws if the variant holds another alternative, so this checks that the code was
  // read as an integer as well as its value.
  EXPECT_EQ(std::get<int32_t>(*code_num->code), 7);
}

TEST(Encode, OmitsAbsentOptionalsAndKeepsNullables) {
  Diagnostic d;
  d.range = Range{{0, 1}, {0, 2}};
  d.message = "m";
  // Whole objects are compared, so an unset optional written as null would fail here.
  EXPECT_EQ(
      encode(d),
      Json::parse(
          R"({"range":{"start":{"line":0,"character":1},"end":{"line":0,"character":2}},"message":"m"})"));
  OptionalVersionedTextDocumentIdentifier id{"u", std::nullopt};
  EXPECT_EQ(encode(id), Json::parse(R"({"uri":"u","version":null})"));
  // A default result encodes as null while an empty list encodes as `[]`, so a client can tell the
  // two apart.
  CompletionResult none;
  EXPECT_EQ(encode(none), Json(nullptr));
  CompletionResult empty = std::vector<CompletionItem>{};
  EXPECT_EQ(encode(empty), Json::array());
  SelectionRange inner{Range{{1, 0}, {1, 1}}, std::nullopt};
  SelectionRange outer{Range{{0, 0}, {2, 0}}, std::nullopt};
  inner.parent = Box<SelectionRange>(outer);
  Json j = encode(inner);
  EXPECT_EQ(j["parent"]["range"]["end"]["line"], 2);
  EXPECT_FALSE(j["parent"].contains("parent"));
  auto back = decode<SelectionRange>(j);
  ASSERT_TRUE(back);
  // The decoded value is built from JSON alone, so equality has to compare what the boxes hold,
  // not their addresses.
  EXPECT_EQ(*back, inner);
  // The alternative's members land directly in the object, without a wrapper naming the type.
  InlineValue v = InlineValueVariableLookup{Range{}, "x", true};
  EXPECT_EQ(encode(v)["variableName"], "x");
  EXPECT_EQ(encode(v)["caseSensitiveLookup"], true);
}

TEST(InitializeResult, CapabilitiesByMode) {
  // Returns an object's member names sorted, so comparisons do not depend on the order in which
  // the object stores them.
  auto keys = [](const Json& o) {
    std::vector<std::string> k;
    for (auto it = o.begin(); it != o.end(); ++it) k.push_back(it.key());
    std::sort(k.begin(), k.end());
    return k;
  };
  Json basic = encode(make_initialize_result(false, {"x.one", "x.two"}));
  Json full = encode(make_initialize_result(true));
  // This is the exact set: adding or dropping a capability in plain mode needs a change here. The
  // list is compared as it stands, so it must stay in sorted order.
  std::vector<std::string> basic_keys = {
      "codeActionProvider", "codeLensProvider",    "completionProvider", "executeCommandProvider",
      "inlayHintProvider",  "inlineValueProvider", "textDocumentSync",   "workspace"};
  EXPECT_EQ(keys(basic["capabilities"]), basic_keys);
  // Full mode is expected to keep the plain set and add to it.
  std::vector<std::string> full_keys = basic_keys;
  for (const char* k :
       {"definitionProvider", "documentFormattingProvider", "documentRangeFormattingProvider",
        "referencesProvider", "selectionRangeProvider", "signatureHelpProvider",
        "workspaceSymbolProvider"})
    full_keys.push_back(k);
  // The added names were appended after `workspace`, so the list must be sorted again to match
  // what `keys` returns.
  std::sort(full_keys.begin(), full_keys.end());
  EXPECT_EQ(keys(full["capabilities"]), full_keys);

  EXPECT_EQ(basic["serverInfo"], Json::parse(R"({"name":"zorvantic-ls","version":"v.0.1.0"})"));
  // In the protocol, change kind 2 means incremental sync. The false `willSaveWaitUntil` is
  // written out, since a false value is not an absent one.
  EXPECT_EQ(
      basic["capabilities"]["textDocumentSync"],
      Json::parse(R"({"openClose":true,"change":2,"willSave":true,"willSaveWaitUntil":false})"));
  EXPECT_EQ(basic["capabilities"]["completionProvider"],
            Json::parse(R"({"triggerCharacters":["."]})"));
  // A provider without options is announced as an empty object, not left out.
  EXPECT_EQ(basic["capabilities"]["codeLensProvider"], Json::object());
  EXPECT_EQ(basic["capabilities"]["codeActionProvider"],
            Json::parse(R"({"resolveProvider":true})"));
  EXPECT_EQ(full["capabilities"]["signatureHelpProvider"],
            Json::parse(R"({"triggerCharacters":[".","(",","],"retriggerCharacters":[","]})"));
  EXPECT_EQ(full["capabilities"]["workspaceSymbolProvider"],
            Json::parse(R"({"resolveProvider":true})"));
  Json filter = Json::parse(R"({"filters":[{"scheme":"file","pattern":{"glob":"**"}}]})");
  Json ws = basic["capabilities"]["workspace"];
  EXPECT_EQ(ws["workspaceFolders"],
            Json::parse(R"({"supported":true,"changeNotifications":true})"));
  // The match is exact, so announcing `willCreate` or `willDelete` as well would fail.
  EXPECT_EQ(keys(ws["fileOperations"]),
            (std::vector<std::string>{"didCreate", "didDelete", "didRename", "willRename"}));
  for (const char* op : {"didCreate", "didDelete", "didRename", "willRename"})
    EXPECT_EQ(ws["fileOperations"][op], filter);
  // The commands the server gives, in its order.
  EXPECT_EQ(basic["capabilities"]["executeCommandProvider"],
            Json::parse(R"({"commands":["x.one","x.two"]})"));
}

// The README's "Full mode" paragraph names what each mode announces: the capabilities after
// "Without it" and before "With `FULL_LSP`" are those of the plain mode, the ones after it and
// before "In both modes" those full mode adds.
TEST(InitializeResult, ReadmeNamesTheCapabilitiesOfEachMode) {
  std::ifstream in(std::string(QELVISH_SOURCE_DIR) + "/README.md");
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string readme = ss.str();
  // Each later search starts at the previous hit, so the three phrases must appear in this order.
  // A failed search gives npos, and searching from npos gives npos again, so the assertions can
  // wait until after all three. An unreadable README yields empty text and fails there too.
  const std::size_t plain_at = readme.find("Without it the server announces");
  const std::size_t full_at = readme.find("With `FULL_LSP` it also announces", plain_at);
  const std::size_t end_at = readme.find("In both modes", full_at);
  ASSERT_NE(plain_at, std::string::npos);
  ASSERT_NE(full_at, std::string::npos);
  ASSERT_NE(end_at, std::string::npos);

  const Json plain = encode(make_initialize_result(false))["capabilities"];
  const Json full = encode(make_initialize_result(true))["capabilities"];
  // The capability names quoted in readme[from, to), sorted.
  auto quoted = [&](std::size_t from, std::size_t to) {
    std::vector<std::string> names;
    // Walks the backticks in pairs, `i` opening and `j` closing. Moving `i` to `j` makes the next
    // search begin after the closing mark; otherwise the prose between two quoted words would be
    // taken for a word. When no backtick is left, `i` is npos, which is not below `to`.
    for (std::size_t i = readme.find('`', from); i < to; i = readme.find('`', i + 1)) {
      const std::size_t j = readme.find('`', i + 1);
      if (j == std::string::npos) break;
      const std::string word = readme.substr(i + 1, j - i - 1);
      // Quoted words that are no capability, such as `FULL_LSP`, are skipped. Repeats are kept, so
      // naming a capability twice in one span fails the comparison.
      if (full.contains(word)) names.push_back(word);
      i = j;
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  std::vector<std::string> want_plain, want_added;
  // Splits the full set by whether plain mode has the key too. This relies on full mode announcing
  // everything plain mode does, which CapabilitiesByMode checks.
  for (auto it = full.begin(); it != full.end(); ++it)
    (plain.contains(it.key()) ? want_plain : want_added).push_back(it.key());
  std::sort(want_plain.begin(), want_plain.end());
  std::sort(want_added.begin(), want_added.end());
  EXPECT_EQ(quoted(plain_at, full_at), want_plain);
  EXPECT_EQ(quoted(full_at, end_at), want_added);
}

// Unlike the strict records, a flag of the wrong type reads as false and leaves its neighbours
// intact: `configuration` is a string here, yet the refresh flag after it is still read. Even an
// array in place of the whole object gives false.
TEST(EditorCapsTest, ReadsFlagsLeniently) {
  auto c = EditorCaps::from_capabilities(Json::parse(
      R"({"workspace":{"didChangeWatchedFiles":{"dynamicRegistration":true},"configuration":"yes","codeLens":{"refreshSupport":true}}})"));
  EXPECT_TRUE(c.watched_files_dynamic_registration);
  EXPECT_FALSE(c.configuration);
  EXPECT_TRUE(c.code_lens_refresh);
  EXPECT_FALSE(c.inlay_hint_refresh);
  EXPECT_FALSE(EditorCaps::from_capabilities(Json::array()).code_lens_refresh);
}

TEST(EditorCapsTest, ReadsTheRoutesOfFeatures) {
  struct Row {
    const char* caps;
    bool ws_symbol_resolve, code_action_resolve_edit, rename, code_action_literals;
  };
  // Resolve flags depend on the property named: `location.range` for workspace symbols, `edit` for
  // code actions. Rename and literal support count when an object is there, even `{}` or one with
  // an empty `valueSet`, whereas a bare `true` does not. The last row puts the wrong type at the
  // top-level members.
  const Row rows[] = {
      {R"({})", false, false, false, false},
      {R"({"workspace":{"symbol":{"resolveSupport":{"properties":["location.range"]}}},
           "textDocument":{"rename":{},
                           "codeAction":{"resolveSupport":{"properties":["edit"]},
                                         "codeActionLiteralSupport":{"codeActionKind":
                                                                     {"valueSet":[]}}}}})",
       true, true, true, true},
      // Resolve support without `edit`, and members of the wrong form.
      {R"({"workspace":{"symbol":true},"textDocument":{"rename":true,
           "codeAction":{"resolveSupport":{"properties":["command"]},
                         "codeActionLiteralSupport":true}}})",
       false, false, false, false},
      {R"({"workspace":"x","textDocument":[1]})", false, false, false, false},
  };
  for (const Row& r : rows) {
    auto c = EditorCaps::from_capabilities(Json::parse(r.caps));
    EXPECT_EQ(c.ws_symbol_resolve, r.ws_symbol_resolve) << r.caps;
    EXPECT_EQ(c.code_action_resolve_edit, r.code_action_resolve_edit) << r.caps;
    EXPECT_EQ(c.rename, r.rename) << r.caps;
    EXPECT_EQ(c.code_action_literals, r.code_action_literals) << r.caps;
  }
}

}  // namespace
}  // namespace qelvish::lsp
