/*
 * Checks the JSON reader on single values and on streams of values with nothing or blanks between
 * them. stream() turns each value handed to the callback into text and appends the error, if any,
 * as a last entry, so one list shows both what got through and where reading stopped.
 */
#include "go/tools/json_read.hpp"

#include <gtest/gtest.h>

namespace qelvish::go_tools {
namespace {

// The values of a stream as compact JSON texts, or "error: " and the error.
std::vector<std::string> stream(std::string_view text) {
  std::vector<std::string> out;
  // The callback's answer steers the reader: an empty string means go on, any other text is an
  // error that ends the stream.
  auto r = read_json_stream(text, [&](nlohmann::json&& v) {
    out.push_back(v.dump());
    return std::string();
  });
  if (!r) out.push_back("error: " + r.error());
  return out;
}

using Texts = std::vector<std::string>;

TEST(JsonReadTest, Streams) {
  struct Case {
    std::string text;
    Texts want;
  } cases[] = {
      {"", {}},
      {" \t\r\n", {}},
      {"{\"a\":1}", {"{\"a\":1}"}},
      // Values back to back, or separated by any blanks.
      {"{\"a\":1}{\"b\":[2]}\n\t[3] \"s\" 4 true null",
       {"{\"a\":1}", "{\"b\":[2]}", "[3]", "\"s\"", "4", "true", "null"}},
      // Brackets and quotes inside strings do not end a value.
      {R"({"a":"}]\"{"} {"b":"x"})", {R"({"a":"}]\"{"})", R"({"b":"x"})"}},
      {"{\"a\":{\"b\":{}}}\n", {"{\"a\":{\"b\":{}}}"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(stream(c.text), c.want);
  }
}

// Positions count from the start of the stream: {"a":1} fills bytes 0 to 6 and the blank byte 7,
// so item 2 starts at 8.
TEST(JsonReadTest, BrokenStreamsStopAtTheBadItem) {
  struct Case {
    std::string text;
    std::size_t good;       // values handed over before the error
    std::string err_start;  // the error begins so
  } cases[] = {
      {"{\"a\":1} {\"b\": } {\"c\":3}", 1, "item 2 at byte 8: "},
      {"{\"a\":1", 0, "item 1 at byte 0: "},
      {"{\"a\":1}}", 1, "item 2 at byte 7: "},
      {"{\"a\":1]", 0, "item 1 at byte 0: "},
      {"nul", 0, "item 1 at byte 0: "},
      {"{\"k\":1,\"k\":2}", 0, "item 1 at byte 0: duplicate key \"k\""},
      {"{\"o\":{\"k\":1,\"k\":2}}", 0, "item 1 at byte 0: duplicate key \"k\""},
      {"[1] \xff", 1, "item 2 at byte 4: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = stream(c.text);
    // One entry more than the good values means that nothing after the bad item was handed over,
    // not even the valid {"c":3}.
    ASSERT_EQ(got.size(), c.good + 1);
    EXPECT_EQ(got.back().rfind("error: " + c.err_start, 0), 0u) << got.back();
  }
}

TEST(JsonReadTest, SameKeyInSiblingObjectsIsNoDuplicate) {
  auto v = read_json_value(R"({"a":{"k":1},"b":{"k":2},"c":[{"k":3},{"k":4}]})");
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_EQ((*v)["c"][1]["k"], 4);
}

TEST(JsonReadTest, NestingIsBounded) {
  auto nest = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  // 256 levels are the last allowed depth. In the failing texts the object around the brackets
  // adds one level more, and the huge count must be refused by the same check instead of using up
  // the call stack.
  EXPECT_TRUE(read_json_value(nest(256)).has_value());
  for (int n : {257, 200000}) {
    auto v = read_json_value("{\"Error\":" + nest(n) + "}");
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error(), "nested deeper than 256 levels");
  }
}

TEST(JsonReadTest, MappingErrorStopsTheStream) {
  int seen = 0;
  auto r = read_json_stream("1 2 3", [&](nlohmann::json&& v) {
    ++seen;
    return v == 2 ? std::string("no twos") : std::string();
  });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "item 2 at byte 2: no twos");
  // The callback saw 1 and 2; after its refusal of 2 the value 3 was not passed to it.
  EXPECT_EQ(seen, 2);
}

}  // namespace
}  // namespace qelvish::go_tools
