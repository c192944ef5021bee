// Diagnostic payloads sent back by the editor: only a payload of the current text is used.

#include <gtest/gtest.h>

#include "go/lang_server/commands/diag_payload.hpp"

namespace qelvish::go_ls {
namespace {

using Json = nlohmann::json;

// Takes the data as given, even malformed, so a row can hold whatever an editor might send back;
// the default source is the one current_payload accepts.
lsp::Diagnostic diag(Json data, std::optional<std::string> source = "zorvantic") {
  lsp::Diagnostic d;
  d.source = std::move(source);
  d.message = "m";
  d.data = std::move(data);
  return d;
}

TEST(DiagPayload, OnlyTheCurrentStateReadsBack) {
  const Json inspection = {{"id", "unused.import"}};
  struct Case {
    const char* name;
    lsp::Diagnostic d;
    std::optional<std::int32_t> version;
    std::uint32_t hash;
    bool used;
  };
  // Each payload is an array of data, version and text hash; the two values after the diagnostic
  // are the document's present version and hash. So 7, 99 against 7, 99 is used, while 7, 99
  // against 8, 99 is stale. 1LL << 33 is 8589934592, past the int32 maximum of 2147483647, and
  // must be refused, not cut down to 32 bits.
  const Case cases[] = {
      {"same version, same text", diag(Json::array({inspection, 7, 99})), 7, 99, true},
      {"no version either side", diag(Json::array({inspection, nullptr, 99})), std::nullopt, 99,
       true},
      {"document moved on", diag(Json::array({inspection, 7, 99})), 8, 99, false},
      {"published without version, now open", diag(Json::array({inspection, nullptr, 99})), 3, 99,
       false},
      // The editor changed the text without a new version: stale, never a fatal error.
      {"same version, other text", diag(Json::array({inspection, 7, 98})), 7, 99, false},
      {"two elements", diag(Json::array({inspection, 7})), 7, 99, false},
      {"hash negative", diag(Json::array({inspection, 7, -1})), 7, 99, false},
      // The editor holds 0 as nothing.
      {"hash 0 sent back as null", diag(Json::array({inspection, 7, nullptr})), 7, 0, true},
      {"null hash is 0", diag(Json::array({inspection, 7, nullptr})), 7, 99, false},
      {"version a string", diag(Json::array({inspection, "7", 99})), 7, 99, false},
      {"version beyond i32", diag(Json::array({inspection, 1LL << 33, 99})), 7, 99, false},
      {"not an array", diag(Json::object()), 7, 99, false},
      {"other source", diag(Json::array({inspection, 7, 99}), "other"), 7, 99, false},
      {"no source", diag(Json::array({inspection, 7, 99}), std::nullopt), 7, 99, false},
  };
  for (const Case& c : cases) {
    auto p = current_payload(c.d, c.version, c.hash);
    EXPECT_EQ(p.has_value(), c.used) << c.name;
    if (p) {
      EXPECT_EQ(p->data, inspection) << c.name;
    }
  }
}

// Pins the wire form: an absent version is written as null and read back as absent. The hash is
// the largest uint32, 4294967295, which would turn into -1 if it passed through a signed 32-bit
// value.
TEST(DiagPayload, RoundTrip) {
  DiagPayload p{Json{{"k", 1}}, std::nullopt, 0xFFFFFFFFu};
  Json w = write_diag_payload(p);
  EXPECT_EQ(w, Json::parse(R"([{"k":1},null,4294967295])"));
  auto r = read_diag_payload(w);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text_hash, 0xFFFFFFFFu);
  EXPECT_FALSE(r->version);
}

// A diagnostic goes out through to_lsp_diagnostic and back through diag_from_lsp, with the same
// line index, version and hash on both sides; a changed version gives none.
TEST(DiagPayload, DiagComesBackWithItsRangeAndSeverity) {
  const std::string text = "package a\n\nimport \"fmt\"\n";
  const pos_conv::LineIndex index{std::string_view(text)};
  const std::uint32_t hash = go_checker::text_hash(text);
  go_checker::Diag sent = go_checker::Diag::simple("Unused import", 19, 5);
  sent.severity = go_checker::DiagSeverity::Hint;
  sent.tags = {go_checker::DiagTag::Unnecessary};
  lsp::Diagnostic wire = go_checker::to_lsp_diagnostic(sent, index, 7, hash);
  auto back = diag_from_lsp(wire, index, 7, hash);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->start, 19u);
  EXPECT_EQ(back->len, 5u);
  EXPECT_EQ(back->severity, go_checker::DiagSeverity::Hint);
  // The Unnecessary tag set above is not restored.
  EXPECT_TRUE(back->tags.empty());
  EXPECT_EQ(back->id, sent.id);
  EXPECT_EQ(back->message, "Unused import");
  EXPECT_FALSE(diag_from_lsp(wire, index, 8, hash));
  // An unknown severity, like a missing one, reads as Error instead of dropping the diagnostic; 9
  // is outside the protocol's 1 to 4.
  wire.severity = 9;
  EXPECT_EQ(diag_from_lsp(wire, index, 7, hash)->severity, go_checker::DiagSeverity::Error);
  wire.severity.reset();
  EXPECT_EQ(diag_from_lsp(wire, index, 7, hash)->severity, go_checker::DiagSeverity::Error);
  // A range off the text is editor input: none.
  wire.range.end = {40, 0};
  EXPECT_FALSE(diag_from_lsp(wire, index, 7, hash));
}

// An editor that keeps only range, code and message of a diagnostic (no data, no source) still
// gets the quick fixes of the server's own diagnostic there.
TEST(DiagPayload, DiagnosticWithoutDataMatchesTheServersOwn) {
  // The data is built from code before code is moved into d.code; the other order would put a
  // moved-from string into the id.
  auto own_diag = [](std::uint32_t line, std::string code, std::string message) {
    lsp::Diagnostic d = diag(Json::array({{{"id", code}}, 1, 2}));
    d.range = {{line, 1}, {line, 6}};
    d.code = std::move(code);
    d.message = std::move(message);
    return d;
  };
  const std::vector<lsp::Diagnostic> own = {own_diag(3, "unused.import", "Unused import"),
                                            own_diag(5, "broken.ref", "Unresolved reference x"),
                                            own_diag(5, "unused.write", "Unused write")};
  auto sent = [](std::uint32_t line, std::optional<std::variant<std::int32_t, std::string>> code,
                 std::string message) {
    lsp::Diagnostic d;
    d.range = {{line, 1}, {line, 6}};
    d.code = std::move(code);
    d.message = std::move(message);
    return d;
  };
  struct Case {
    const char* name;
    lsp::Diagnostic d;
    std::optional<std::size_t> match;  // index into own
  };
  std::vector<Case> cases = {
      {"range, code and message", sent(3, "unused.import", "Unused import"), 0},
      {"no message", sent(3, "unused.import", ""), 0},
      {"two on one range: the code decides", sent(5, "unused.write", "Unused write"), 2},
      {"other message", sent(3, "unused.import", "Unused variable"), std::nullopt},
      {"other code", sent(3, "broken.ref", "Unused import"), std::nullopt},
      {"other range", sent(4, "unused.import", "Unused import"), std::nullopt},
      {"no code", sent(3, std::nullopt, "Unused import"), std::nullopt},
      {"numeric code", sent(3, 7, "Unused import"), std::nullopt},
  };
  Case ours = {"source ours", sent(3, "unused.import", "Unused import"), 0};
  ours.d.source = "zorvantic";
  cases.push_back(ours);
  Case other = {"another source", sent(3, "unused.import", "Unused import"), std::nullopt};
  other.d.source = "vet";
  cases.push_back(other);
  // Equals own[0] in range, code, message and source, so its data alone must keep it from
  // matching.
  Case with_data = {"data kept: read from its payload", own[0], std::nullopt};
  cases.push_back(with_data);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A row that expects nothing passes either way: refused here, or let through with no match
    // found.
    const bool candidate = sent_without_data(c.d);
    const lsp::Diagnostic* m = candidate ? match_own_diag(c.d, own) : nullptr;
    if (c.match) {
      // Compares addresses: the match must point into own itself, not at an equal copy.
      EXPECT_EQ(m, &own[*c.match]);
    } else {
      EXPECT_EQ(m, nullptr);
    }
  }
}

}  // namespace
}  // namespace qelvish::go_ls
