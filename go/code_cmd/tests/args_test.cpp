/*
 * Checks how command arguments are turned into JSON and back: a node id, nothing at all, a record
 * and a pair of node and enumeration value. Accepted input is decoded and, in most cases, encoded
 * again, while refused input has to raise a `CmdFailure`, which `failure_of` turns into a string
 * to compare. Several messages are compared word for word, so a change of wording in the decoders
 * shows up here.
 */
#include "go/code_cmd/args.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "go/code_cmd/raw_cmd.hpp"

namespace qelvish::go_code_cmd {
namespace {

using Json = nlohmann::json;

// The message of the failure `fn` throws; "" when it throws none.
template <typename Fn>
std::string failure_of(Fn&& fn) {
  // Catches `CmdFailure` alone; an exception of another type escapes and fails the test. The error
  // kind is checked here for all refused inputs, so the callers look just at the message.
  try {
    fn();
  } catch (const CmdFailure& e) {
    EXPECT_EQ(e.error().kind, CmdError::InvalidParams);
    return e.error().message;
  }
  return "";
}

TEST(CmdArgs, NodeIdForm) {
  // The limits are those of an unsigned 32-bit number: 4294967295 is accepted and 4294967296
  // refused. Nothing is converted, so the string "7" and the fraction 1.5 are refused as well.
  struct Row {
    const char* json;
    std::optional<std::uint32_t> id;  // none: refused
  } rows[] = {
      {"0", 0u},          {"7", 7u},   {"4294967295", 4294967295u},
      {"4294967296", {}}, {"-1", {}},  {"1.5", {}},
      {"\"7\"", {}},      {"[7]", {}}, {"{\"id\": 7}", {}},
      {"true", {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.json);
    const Json v = Json::parse(r.json);
    if (r.id) {
      EXPECT_EQ(decode_node_id(v).raw, *r.id);
      EXPECT_EQ(encode_node_id(core::NodeId{*r.id}), v);
    } else {
      // Compares the common prefix, as the rest differs with the kind of input; one full message
      // is checked at the end of the test.
      EXPECT_TRUE(
          failure_of([&] { decode_node_id(v); }).starts_with("raw_code_cmd: failed from_value: "));
    }
  }
  // The editor may hold 0 as nothing.
  EXPECT_EQ(decode_node_id(Json()).raw, 0u);
  EXPECT_EQ(failure_of([] { decode_node_id(Json("7")); }),
            "raw_code_cmd: failed from_value: invalid type: string \"7\", expected a node id "
            "(u32)");
}

// Zero, false and empty containers are refused although they look like nothing; null alone passes.
TEST(CmdArgs, NothingFormAcceptsOnlyNull) {
  EXPECT_EQ(failure_of([] { decode_null(Json(nullptr)); }), "");
  for (const char* s : {"0", "{}", "[]", "\"\"", "false"})
    EXPECT_NE(failure_of([&] { decode_null(Json::parse(s)); }), "") << s;
}

// The position of a name is the value of its enumerator, so this list and `Dir` must keep the same
// order: `Down` is at index 1 in both.
constexpr std::string_view kDirs[] = {"Up", "Down"};
const EnumNames kDirNames{"MoveDir", kDirs};
enum class Dir : std::uint8_t { Up, Down };

struct Rec {
  core::NodeId decl;
  Dir dir = Dir::Up;
  std::optional<std::uint64_t> ret_count;
  std::string name;
};
// One description serves both encoding and decoding. The order of the calls is the order of the
// array form, so `[5, "Down", null, "n"]` fills `decl`, `dir`, `ret_count` and `name`; swapping
// two calls would change which arrays are accepted. It has to stay in the namespace of `Rec` for
// the templates to find it.
void describe(Rec& r, FieldList& f) {
  f.node("decl", r.decl)
      .enumeration("dir", r.dir, kDirNames)
      .opt_count("ret_count", r.ret_count)
      .text("name", r.name);
}

TEST(CmdArgs, RecordForm) {
  // The accepted rows show that unknown members are ignored, that member order is free, that
  // `ret_count` may be missing and that an enumeration value may also be an object with one key
  // and a null value.
  struct Row {
    const char* json;
    const char* error;  // "" when it decodes
  } rows[] = {
      {R"({"decl": 5, "dir": "Up", "ret_count": 2, "name": "n", "extra": 1})", ""},
      {R"({"name": "n", "dir": {"Down": null}, "decl": 5})", ""},
      {R"([5, "Down", null, "n"])", ""},
      {R"({"decl": 5, "dir": {"Up": 1}, "name": "n"})",
       "invalid type: integer `1`, expected unit variant"},
      {R"({"decl": 5, "dir": {"Up": null, "Down": null}, "name": "n"})",
       "invalid value: map, expected map with a single key (enum MoveDir)"},
      {R"({"decl": 5, "dir": "Left", "name": "n"})",
       "unknown variant `Left`, expected one of `Up` or `Down`"},
      {R"([5, "Down", null])", "invalid length 3, expected struct Rec with 4 elements"},
      {R"([5, "Down", null, "n", 1])", "invalid length 5, expected struct Rec with 4 elements"},
      {R"("Rec")", "invalid type: string \"Rec\", expected struct Rec"},
      {R"({"decl": -5, "dir": "Up", "name": "n"})",
       "invalid value: integer `-5`, expected a node id (u32)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.json);
    const std::string err = failure_of([&] { decode_record<Rec>(Json::parse(r.json), "Rec"); });
    if (*r.error == 0) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(err, "raw_code_cmd: failed from_value: " + std::string(r.error));
    }
  }
  const Rec got =
      decode_record<Rec>(Json::parse(R"({"decl": 5, "dir": "Down", "name": "n"})"), "Rec");
  EXPECT_EQ(got.decl.raw, 5u);
  EXPECT_EQ(got.dir, Dir::Down);
  EXPECT_FALSE(got.ret_count);
  // Members sorted by name; an absent count is written as null.
  EXPECT_EQ(encode_record(got).get().dump(),
            R"({"decl":5,"dir":"Down","name":"n","ret_count":null})");

  // An editor that holds 0, "" and the first enumeration value as nothing sends them as null or
  // leaves them out: each reads as the field's default, as the record was written.
  const Rec zero{core::NodeId{0}, Dir::Up, std::nullopt, ""};
  const Json written = encode_record(zero).get();
  for (const char* json : {R"({"decl": null, "dir": null, "ret_count": null, "name": null})",
                           R"({})", R"(null)", R"([null, null, null, null])"}) {
    SCOPED_TRACE(json);
    // Encoding the decoded record again compares all its fields at once.
    EXPECT_EQ(encode_record(decode_record<Rec>(Json::parse(json), "Rec")).get(), written);
  }
}

// The enumeration value is decoded to its index in `kDirNames`, so "Down" gives 1. The refused
// inputs are too short, too long, in the wrong order, or an object instead of an array.
TEST(CmdArgs, PairForm) {
  const auto [id, v] = decode_node_enum_pair(Json::parse(R"([3, "Down"])"), kDirNames);
  EXPECT_EQ(id.raw, 3u);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(encode_node_enum_pair(id, v, kDirNames), Json::parse(R"([3, "Down"])"));
  for (const char* s : {R"([3])", R"([3, "Down", 1])", R"(["Down", 3])", R"({"3": "Down"})"})
    EXPECT_NE(failure_of([&] { decode_node_enum_pair(Json::parse(s), kDirNames); }), "") << s;
}

}  // namespace
}  // namespace qelvish::go_code_cmd
