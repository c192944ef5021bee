/*
 * Checks the JSON form of reference targets in both directions: what is written for a target, and
 * what is read from complete, partial, surplus and malformed input. Input is parsed from text
 * before it is read, and the round trip dumps to text first, so values take the path they would
 * take between two processes. Reading yields either a target or an error with a message, and the
 * tests assert which one they got before using it.
 */
#include "go/proj/find/ext_ref_target_json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace qelvish::go_proj::find {
namespace {

using Json = nlohmann::json;
using K = ExtRefTarget::Kind;
using go_lang::GoPackKind;

TEST(ExtRefTargetJson, EveryVariantRoundTrips) {
  // The members are the kind, the package's path and kind, the name, the owning type's name and
  // the pointer flag. The list also holds an empty path with an empty name, and a method with each
  // value of `ptr`.
  const std::vector<ExtRefTarget> cases = {
      {K::Ty, {"a/b", GoPackKind::Prod}, "T", "", false},
      {K::TyAlias, {"a/b", GoPackKind::Test}, "A", "", false},
      {K::Field, {"a/b", GoPackKind::TestPack}, "x", "S", false},
      {K::Var, {"", GoPackKind::Anon}, "", "", false},
      {K::Func, {"example.com/m", GoPackKind::Prod}, "F", "", false},
      {K::Method, {"a", GoPackKind::Test}, "Close", "File", true},
      {K::Method, {"a", GoPackKind::Prod}, "Len", "File", false},
  };
  for (const auto& t : cases) {
    const Json j = ext_ref_target_to_json(t);
    auto back = ext_ref_target_from_json(Json::parse(j.dump()));
    ASSERT_TRUE(back) << j.dump() << ": " << back.error().message;
    EXPECT_EQ(*back, t) << j.dump();
  }
}

TEST(ExtRefTargetJson, WritesOnlyTheVariantsMembersInKeyOrder) {
  // The keys come out alphabetically because nlohmann's default object type is an ordered map;
  // `type` is last for that reason alone.
  EXPECT_EQ(
      ext_ref_target_to_json({K::Method, {"p", GoPackKind::Prod}, "M", "T", true}).dump(),
      R"({"name":"M","pid":{"kind":"Prod","path":"p"},"ptr":true,"ty_name":"T","type":"Method"})");
  // `ty_name` and `ptr` are set here but mean nothing for a function, so they are not written, and
  // such a target would read back with "" and false in their place.
  EXPECT_EQ(ext_ref_target_to_json({K::Func, {"p", GoPackKind::Test}, "F", "ignored", true}).dump(),
            R"({"name":"F","pid":{"kind":"Test","path":"p"},"type":"Func"})");
  EXPECT_EQ(ext_ref_target_to_json({K::Field, {"p", GoPackKind::Prod}, "f", "S", false}).dump(),
            R"({"name":"f","pid":{"kind":"Prod","path":"p"},"ty_name":"S","type":"Field"})");
}

TEST(ExtRefTargetJson, ExtraMembersAreDropped) {
  auto t = ext_ref_target_from_json(Json::parse(
      R"({"type":"Func","pid":{"path":"p","kind":"Prod"},"name":"F","ty_name":"T","ptr":true,"x":1})"));
  ASSERT_TRUE(t) << t.error().message;
  // `ty_name` and `ptr` are known members of other kinds, yet for a `Func` they must be discarded
  // and not stored, or this target would differ from one built without them.
  EXPECT_EQ(*t, (ExtRefTarget{K::Func, {"p", GoPackKind::Prod}, "F", "", false}));
}

// A target comes back as the editor holds it: false and "" may come back null or left out, and
// read as they were written.
TEST(ExtRefTargetJson, NullAndMissingFieldsReadAsTheirDefaults) {
  // A method is used because it is the kind that has all three members that may be absent: `name`,
  // `ty_name` and `ptr`.
  const ExtRefTarget written{K::Method, {"p", GoPackKind::Prod}, "", "", false};
  for (
      const char* json : {
          R"({"type":"Method","pid":{"path":"p","kind":"Prod"},"name":null,"ty_name":null,"ptr":null})",
          R"({"type":"Method","pid":{"path":"p","kind":"Prod"}})",
      }) {
    auto t = ext_ref_target_from_json(Json::parse(json));
    ASSERT_TRUE(t) << json << ": " << t.error().message;
    EXPECT_EQ(*t, written) << json;
  }
}

TEST(ExtRefTargetJson, UnreadableShapesAreErrorValues) {
  struct Case {
    const char* json;
    const char* error_part;
  };
  // Kind names are matched by case, so `ty` is unknown, and there is no conversion between types:
  // 7 is not a name and 1 is not true.
  const Case cases[] = {
      {R"([])", "tagged enum ExtRefTarget"},
      {R"(null)", "tagged enum ExtRefTarget"},
      {R"("Ty")", "tagged enum ExtRefTarget"},
      {R"({"pid":{"path":"p","kind":"Prod"},"name":"T"})", "missing field `type`"},
      {R"({"type":"ty","pid":{"path":"p","kind":"Prod"},"name":"T"})",
       "unknown variant `ty`, expected one of `Ty`, `TyAlias`, `Field`, `Var`, `Func`, `Method`"},
      {R"({"type":3,"pid":{"path":"p","kind":"Prod"},"name":"T"})", "invalid type: integer"},
      {R"({"type":"Ty","pid":{"path":"p"},"name":"T"})", "kind"},
      {R"({"type":"Ty","pid":{"path":"p","kind":"Main"},"name":"T"})", "unknown variant `Main`"},
      {R"({"type":"Ty","pid":"p","name":"T"})", "invalid type"},
      {R"({"type":"Var","pid":{"path":"p","kind":"Prod"},"name":7})", "invalid type: integer"},
      {R"({"type":"Method","pid":{"path":"p","kind":"Prod"},"name":"M","ty_name":"T","ptr":1})",
       "expected a boolean"},
  };
  for (const auto& c : cases) {
    auto r = ext_ref_target_from_json(Json::parse(c.json));
    ASSERT_FALSE(r) << c.json;
    // Only a part of the message is compared, so wording around it can change without breaking the
    // test.
    EXPECT_NE(r.error().message.find(c.error_part), std::string::npos)
        << c.json << " -> " << r.error().message;
  }
}

}  // namespace
}  // namespace qelvish::go_proj::find
