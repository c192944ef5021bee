// Answers written straight as JSON text agree byte for byte with the tree writer.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/lsp/json_map.hpp"
#include "core/lsp/json_text.hpp"
#include "core/lsp/msg.hpp"
#include "core/lsp/types.hpp"

namespace qelvish::lsp {
namespace {

// Strings that take every branch of the string writer: plain ASCII, the characters that are
// escaped, DEL (kept as it is), valid multi-byte UTF-8 and broken UTF-8 (replaced).
const std::vector<std::string> kOddTexts = {
    "",
    "file:///w/a.go",
    "file:///w/with%20space/b.go",
    "quote\"back\\slash/",
    std::string("ctl\n\t\r\b\f\x01\x1f", 11),
    std::string("nul\0x", 5),
    "del\x7f",
    "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
    "bad\xff",
    "cut\xe6\x97",
    "overlong\xc0\x80",
    "surrogate\xed\xa0\x80",
    "\xfe\xfe\xfe",
};

// The tree path turns the value into a Json first and passes that as the result. The id 9 is the
// same as in via_text, so a difference between the two messages can only come from how the result
// was written.
template <typename T>
std::string via_tree(const T& v) {
  return serialize_message(JsonRpcResponse{"2.0", 9u, encode(v), std::nullopt});
}

// The value goes straight into a string, which travels in the response's fifth member while result
// and error stay unset. The serializer has to put that text where a tree result would stand, so
// the envelope around it is compared as well.
template <typename T>
std::string via_text(const T& v) {
  std::string text;
  json_text::append(text, v);
  return serialize_message(JsonRpcResponse{"2.0", 9u, std::nullopt, std::nullopt, text});
}

// Each answer written as text is the tree writer's message, and that message parses.
template <typename T>
void expect_agree(const std::vector<T>& cases) {
  for (const T& c : cases) {
    // The tree message is the reference. Once the text message equals it, parsing this one string
    // covers both.
    const std::string tree = via_tree(c);
    EXPECT_EQ(via_text(c), tree);
    EXPECT_TRUE(parse_message(tree)) << tree;
  }
}

// Free JSON as commands and data carry it: nested, with odd keys and every scalar type.
Json odd_json(const std::string& s) {
  // `at` follows the innermost array, so each step nests one level deeper: 40 steps inside the
  // outer array give 41 levels. The pointers hold because no array gets a second element that
  // could move the first.
  Json deep = Json::array();
  Json* at = &deep;
  for (int i = 0; i < 40; ++i) at = &(at->emplace_back(Json::array()));
  // The text serves both as a member name and as a value, so names go through the same escaping
  // and replacement as values. The numbers take the negative, unsigned and fractional forms.
  return Json::object({{s, Json::array({s, nullptr, true, -7, 3u, 0.25})},
                       {"empty", Json::object()},
                       {"none", Json::array()},
                       {"deep", deep}});
}

TEST(JsonText, LocationsAgreeWithTheTreeWriter) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  // The ranges run from single zeros through one to four digits up to 4294967295, the ten-digit
  // maximum, so number writing is tried at both ends of its width.
  const Range ranges[] = {{{0, 0}, {0, 0}}, {{1, 22}, {333, 4444}}, {{kMax, 7}, {8, kMax}}};
  // No result and an empty list are two different answers, so both are compared.
  std::vector<ReferencesResult> cases = {std::nullopt, std::vector<Location>{}};
  for (const std::string& uri : kOddTexts)
    for (const Range& r : ranges) cases.push_back(std::vector<Location>{{uri, r}});
  // Runs of one file and files that come back: the literal of a uri is reused only while it
  // stands for the same text.
  std::vector<Location> mixed;
  // Each of the 13 uris comes three times in a row and returns in the next two rounds, 117
  // locations in all. The end character tells the rounds apart: round 2 with i = 1 gives 2001.
  for (int round = 0; round < 3; ++round)
    for (const std::string& uri : kOddTexts)
      for (std::uint32_t i = 0; i < 3; ++i)
        mixed.push_back({uri, {{i, i + 1}, {i + 2, std::uint32_t(round) * 1000 + i}}});
  cases.push_back(mixed);
  expect_agree(cases);
}

TEST(JsonText, TextEditsAgreeWithTheTreeWriter) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  std::vector<FormattingResult> cases = {std::nullopt, std::vector<TextEdit>{}};
  std::vector<TextEdit> all;
  for (const std::string& s : kOddTexts) {
    // The positions of the second edit run backwards on purpose for the writer's sake: it only has
    // to print them, not order them. Its text starts with a newline, so an escape comes first.
    const std::vector<TextEdit> some = {{{{0, 0}, {0, 0}}, s}, {{{kMax, 1}, {2, kMax}}, "\n" + s}};
    cases.push_back(some);
    all.insert(all.end(), some.begin(), some.end());
  }
  // One answer with the edits of all texts adds what the two-element cases barely touch: long runs
  // of separators.
  cases.push_back(all);
  expect_agree(cases);
}

TEST(JsonText, LensesAgreeWithTheTreeWriter) {
  std::vector<CodeLensResult> cases = {std::nullopt, std::vector<CodeLens>{}};
  std::vector<CodeLens> all;
  const Range r{{1, 2}, {3, 4}};
  for (const std::string& s : kOddTexts) {
    // The four lenses go from bare to full: no command or data, a command without arguments, an
    // empty argument list with data that is present but null, and arguments and data holding
    // nested JSON. Absent, empty and null must each keep their own form.
    const std::vector<CodeLens> one = {
        {r, std::nullopt, std::nullopt},
        {r, Command{s, s, std::nullopt}, std::nullopt},
        {r, Command{"t", "c", std::vector<Json>{}}, Json(nullptr)},
        {r, Command{s, "zorvantic.show.refs", std::vector<Json>{Json(s), odd_json(s)}},
         odd_json(s)},
    };
    cases.push_back(one);
    all.insert(all.end(), one.begin(), one.end());
  }
  cases.push_back(all);
  expect_agree(cases);
}

TEST(JsonText, InlayHintsAgreeWithTheTreeWriter) {
  std::vector<InlayHintResult> cases = {std::nullopt, std::vector<InlayHint>{}};
  std::vector<InlayHint> all;
  for (const std::string& s : kOddTexts) {
    // Only position and label are set here, so the optional members stay absent, and the label
    // takes its plain string form.
    InlayHint bare;
    bare.position = {5, 6};
    bare.label = s;
    InlayHint full;
    full.position = {7, 8};
    InlayHintLabelPart plain_part;
    plain_part.value = s;
    InlayHintLabelPart full_part;
    // This part sets tooltip, location and command together, with a markup tooltip; text_tip below
    // has the plain string form of the same member.
    full_part.value = "| " + s;
    full_part.tooltip = MarkupContent{"markdown", s};
    full_part.location = Location{s, {{1, 1}, {1, 2}}};
    full_part.command = Command{s, "zorvantic.show.refs", std::vector<Json>{odd_json(s)}};
    InlayHintLabelPart text_tip;
    text_tip.value = "v";
    text_tip.tooltip = s;
    full.label = std::vector<InlayHintLabelPart>{plain_part, full_part, text_tip};
    full.kind = inlay_hint_kind::Parameter;
    full.textEdits = std::vector<TextEdit>{{{{0, 0}, {0, 1}}, s}, {{{2, 0}, {2, 0}}, ""}};
    full.tooltip = s;
    full.paddingLeft = true;
    // False is a value that was set, not an absent member, so it has to be written.
    full.paddingRight = false;
    full.data = odd_json(s);
    InlayHint empty_parts;
    // An empty part list is still the list form of the label and must not turn into an empty
    // string. The negative kind shows that the number is written as it stands.
    empty_parts.label = std::vector<InlayHintLabelPart>{};
    empty_parts.kind = -1;
    empty_parts.textEdits = std::vector<TextEdit>{};
    empty_parts.tooltip = MarkupContent{s, ""};
    const std::vector<InlayHint> some = {bare, full, empty_parts};
    cases.push_back(some);
    all.insert(all.end(), some.begin(), some.end());
  }
  cases.push_back(all);
  expect_agree(cases);
}

TEST(JsonText, OneLocationAgreesWithItsTree) {
  for (const std::string& uri : kOddTexts) {
    const Location l{uri, {{3, 4}, {5, 6}}};
    std::string text;
    json_text::append(text, l);
    // An indent of -1 gives compact output, and the replace handler substitutes broken UTF-8. With
    // the library's default handler, dump would throw on texts such as "bad\xff".
    EXPECT_EQ(text, encode(l).dump(-1, ' ', false, Json::error_handler_t::replace));
  }
}

// The tree writer writes member names itself; it must agree with the library on any name.
TEST(JsonText, TreeWriterAgreesWithTheLibrary) {
  Json params = Json::object();
  Json inner = Json::array();
  for (const std::string& s : kOddTexts) {
    // The odd texts become member names at two depths, here and in the objects of `inner`, which
    // the value tests above reach only through odd_json.
    params[s] = Json::object({{s, s}, {"n", -1}, {"u", 1u}, {"f", 0.5}, {"b", false}});
    inner.push_back(Json::object({{s, nullptr}}));
  }
  params["arr"] = inner;
  params["empty"] = Json::object();
  const std::string text = serialize_message(JsonRpcNotification{"2.0", "m", params});
  // The envelope is spelt out by hand and only the params come from the library, so the order
  // jsonrpc, method, params is fixed here too.
  const std::string lib = R"({"jsonrpc":"2.0","method":"m","params":)" +
                          params.dump(-1, ' ', false, Json::error_handler_t::replace) + "}";
  EXPECT_EQ(text, lib);
}

}  // namespace
}  // namespace qelvish::lsp
