// The code action's wire record: written with every member, read back strictly.

#include <gtest/gtest.h>

#include "go/lang_server/commands/code_cmd_data.hpp"

namespace qelvish::go_ls {
namespace {

using Json = nlohmann::json;

// The reference record: all nine members are present. Tests compare against it as parsed JSON, so
// the order of members in the text has no effect.
Json sample() {
  return Json::parse(R"({"id":"extract.var","title":"Extract variable","url":"file:///w/a.go",
    "check_ver":true,"doc_ver":3,"range_start":4,"range_end":9,"data":{"k":1},"postfix":false})");
}

// The steps share `d` and `w`, and each builds on the changes before it, so their order matters:
// by the time an unknown member is added, `doc_ver` is already gone from `w`.
TEST(CodeCmdData, RoundTrip) {
  auto d = read_code_cmd_data(sample());
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->id, "extract.var");
  EXPECT_EQ(d->doc_ver, 3);
  EXPECT_EQ(d->range_end, 9u);
  EXPECT_EQ(write_code_cmd_data(*d), sample());
  // An absent version is written as null and read back absent.
  d->doc_ver.reset();
  Json w = write_code_cmd_data(*d);
  ASSERT_TRUE(w.contains("doc_ver"));
  EXPECT_TRUE(w["doc_ver"].is_null());
  EXPECT_FALSE(read_code_cmd_data(w)->doc_ver);
  w.erase("doc_ver");
  // A missing key and an explicit null both read as no version.
  EXPECT_FALSE(read_code_cmd_data(w)->doc_ver);
  // Unknown members are ignored; null data is a value.
  w["kind"] = "quickfix";
  w["data"] = nullptr;
  EXPECT_TRUE(read_code_cmd_data(w));
  // An editor that drops null members sends no `data`: it reads as null.
  w.erase("data");
  auto dropped = read_code_cmd_data(w);
  ASSERT_TRUE(dropped) << dropped.error();
  EXPECT_TRUE(dropped->data.is_null());
}

TEST(CodeCmdData, PositionalForm) {
  auto d = read_code_cmd_data(Json::parse(
      R"(["extract.var", "Extract variable", "file:///w/a.go", true, 3, 4, 9, {"k":1}, false])"));
  ASSERT_TRUE(d) << d.error();
  // Comparing with the named sample shows that each element reached its own member: 3 is the
  // version, 4 and 9 are the range, and swapping any two of them would fail here.
  EXPECT_EQ(write_code_cmd_data(*d), sample());
  // Unlike the named form, the array cannot leave members out: two elements are refused for their
  // count alone.
  auto short_form = read_code_cmd_data(Json::parse(R"(["extract.var", "t"])"));
  ASSERT_FALSE(short_form);
  EXPECT_EQ(short_form.error(), "invalid length 2, expected struct CodeCmdData with 9 elements");
}

// An editor that holds false, 0 and "" as nothing sends such members back as null or leaves them
// out: each reads as the record was written.
TEST(CodeCmdData, NullAndMissingMembersReadAsTheirDefaults) {
  auto d = read_code_cmd_data(sample());
  ASSERT_TRUE(d) << d.error();
  d->title.clear();
  d->check_ver = false;
  d->doc_ver.reset();
  d->range_start = d->range_end = 0;
  d->data = nullptr;
  d->postfix = false;
  // The expected record holds the plain defaults (empty title, false, 0, null), so equality with
  // it below proves what a null or missing member turns into.
  const Json written = write_code_cmd_data(*d);
  // `id` and `url` are not listed, so they keep their values in both passes.
  const char* const falsy[] = {"title",     "check_ver", "doc_ver", "range_start",
                               "range_end", "data",      "postfix"};
  for (bool dropped : {false, true}) {
    SCOPED_TRACE(dropped ? "left out" : "null");
    // Each pass starts from a fresh copy, so the nulls of the first do not leak into the second.
    Json j = written;
    for (const char* k : falsy) {
      if (dropped)
        j.erase(k);
      else
        j[k] = nullptr;
    }
    auto back = read_code_cmd_data(j);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(write_code_cmd_data(*back), written);
  }
  // In an array a member has to keep its place, so here only null stands for a default.
  auto positional =
      read_code_cmd_data(Json::array({"extract.var", nullptr, "file:///w/a.go", nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr}));
  ASSERT_TRUE(positional) << positional.error();
  EXPECT_EQ(write_code_cmd_data(*positional), written);
}

// Each case damages a fresh sample in one way and looks for a fragment of the error, mostly the
// member's name, so the rest of the wording may change freely.
TEST(CodeCmdData, Refusals) {
  struct Case {
    const char* name;
    std::function<void(Json&)> edit;
    std::string error;
  };
  const Case cases[] = {
      {"no url", [](Json& j) { j.erase("url"); }, "invalid value for field `url`"},
      {"negative start", [](Json& j) { j["range_start"] = -1; }, "range_start"},
      {"fractional end", [](Json& j) { j["range_end"] = 1.5; }, "range_end"},
      {"version too large", [](Json& j) { j["doc_ver"] = 1LL << 40; }, "doc_ver"},
      {"url not a URL", [](Json& j) { j["url"] = "not a url"; }, "url"},
      {"check_ver a string", [](Json& j) { j["check_ver"] = "true"; }, "check_ver"},
      {"not an object", [](Json& j) { j = "record"; }, "struct CodeCmdData"},
      {"short array", [](Json& j) { j = Json::array({1}); }, "struct CodeCmdData with 9"},
  };
  for (const Case& c : cases) {
    Json j = sample();
    // The edit may replace the whole value: the last two cases turn the object into a string and
    // into an array of one number, which is reported by its length and not by the element's type.
    c.edit(j);
    auto d = read_code_cmd_data(j);
    ASSERT_FALSE(d) << c.name;
    EXPECT_NE(d.error().find(c.error), std::string::npos) << c.name << ": " << d.error();
  }
}

// An absent version is no wildcard: it matches only another absent one, and a record made for
// version 2 matches neither 3 nor a document without a version.
TEST(CodeCmdData, VersionCheck) {
  CodeCmdData d;
  EXPECT_TRUE(doc_ver_matches(d, std::nullopt));
  EXPECT_FALSE(doc_ver_matches(d, 1));
  d.doc_ver = 2;
  EXPECT_TRUE(doc_ver_matches(d, 2));
  EXPECT_FALSE(doc_ver_matches(d, 3));
  EXPECT_FALSE(doc_ver_matches(d, std::nullopt));
}

}  // namespace
}  // namespace qelvish::go_ls
