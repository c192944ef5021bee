/*
 * Checks how the argument records of the code commands are read from JSON and written back. The
 * helpers turn a refused input into a value: decode into an empty optional, error_of into the
 * message, so a row can compare either the record or the exact wording. Round trips call
 * encode_arg and decode_arg directly instead.
 */
#include "go/code_cmds/args.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "go/code_cmd/raw_cmd.hpp"

namespace qelvish::go_code_cmds {
namespace {

using Json = nlohmann::json;

template <typename R>
std::optional<R> decode(const char* json) {
  // Only CmdFailure counts as a refusal. A row whose text is not valid JSON throws the parser's
  // own exception and fails the test rather than passing as a refused argument.
  try {
    return decode_arg<R>(Json::parse(json));
  } catch (const go_code_cmd::CmdFailure&) {
    return std::nullopt;
  }
}

template <typename R>
std::string error_of(const char* json) {
  try {
    decode_arg<R>(Json::parse(json));
  } catch (const go_code_cmd::CmdFailure& e) {
    return e.error().message;
  }
  // The empty string means the input was accepted; as the expected messages start with kPrefix,
  // such a row then fails.
  return "";
}

constexpr const char* kPrefix = "raw_code_cmd: failed from_value: ";

TEST(CmdArgRecords, MoveDeclUpDown) {
  EXPECT_EQ(decode<MoveDeclUpDownData>(R"({"decl": 5, "dir": "Up", "extra": 1})"),
            (MoveDeclUpDownData{NodeId{5}, MoveDir::Up}));
  // A field left out reads as its default: the editor may hold the first value as nothing.
  EXPECT_EQ(decode<MoveDeclUpDownData>(R"({"decl": 5})"),
            (MoveDeclUpDownData{NodeId{5}, MoveDir::Up}));
  // A record may also be an array, its values taken in field order.
  EXPECT_EQ(decode<MoveDeclUpDownData>(R"([5, "Down"])"),
            (MoveDeclUpDownData{NodeId{5}, MoveDir::Down}));
  // Unlike an object, an array gets no defaults for what is left out: its length must be exactly
  // the number of fields, so one value and three values are both refused.
  EXPECT_EQ(error_of<MoveDeclUpDownData>(R"([5])"),
            std::string(kPrefix) +
                "invalid length 1, expected struct MoveDeclUpDownData with 2 elements");
  EXPECT_FALSE(decode<MoveDeclUpDownData>(R"([5, "Down", 1])"));
  // A variant without data may also be written as an object with its name as the key, provided the
  // value is null.
  EXPECT_EQ(decode<MoveDeclUpDownData>(R"({"decl": 5, "dir": {"Up": null}})"),
            (MoveDeclUpDownData{NodeId{5}, MoveDir::Up}));
  EXPECT_FALSE(decode<MoveDeclUpDownData>(R"({"decl": 5, "dir": {"Up": 1}})"));
}

TEST(CmdArgRecords, EnumerationNames) {
  EXPECT_EQ(decode<CouldBeIteratedOverData>(R"({"expr_stmt_id": 1, "kind": "Channel"})")->kind,
            IterKind::Channel);
  EXPECT_EQ(error_of<CouldBeIteratedOverData>(R"({"expr_stmt_id": 1, "kind": "Chan"})"),
            std::string(kPrefix) +
                "unknown variant `Chan`, expected one of `ArrayLike`, `Map` or `Channel`");
  EXPECT_EQ(decode<AssignToAssignOpData>(
                R"({"assign_id": 1, "assign_op": "BitAndNotAssign", "bin_id": 2})")
                ->assign_op,
            AssignOp::BitAndNotAssign);
}

TEST(CmdArgRecords, OptionalCount) {
  // For an optional field, null and a missing key read the same, hence the comparison of a and b.
  const auto a = decode<IgnoreOrHandleData>(
      R"({"expr_stmt_id": 1, "res_count": 2, "ret_count": null, "handle_kind": "Wrap"})");
  const auto b =
      decode<IgnoreOrHandleData>(R"({"expr_stmt_id": 1, "res_count": 2, "handle_kind": "Wrap"})");
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(a->ret_count);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(decode<UnhandledErrorData>(R"({"expr_stmt_id": 1, "res_count": 0, "ret_count": 3})")
                ->ret_count,
            3u);
  // A count left out is 0, as the editor may hold it.
  const auto c = decode<UnhandledErrorData>(R"({"expr_stmt_id": 1})");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->res_count, 0u);
  EXPECT_FALSE(c->ret_count);
  // A negative count is refused, not wrapped to a large unsigned one.
  EXPECT_FALSE(decode<UnhandledErrorData>(R"({"expr_stmt_id": 1, "res_count": -1})"));
}

TEST(CmdArgRecords, DataCarryingVariants) {
  // A variant with data is an object with the variant's name as key and an array of node ids,
  // whose length is fixed per variant: two for Assign, three for VarInit.
  EXPECT_EQ(decode<InitData>(R"({"Assign": [4, 5]})"),
            (InitData{InitData::Assign, {NodeId{4}, NodeId{5}}}));
  EXPECT_EQ(error_of<InitData>(R"({"Assign": [4, 5, 6]})"),
            std::string(kPrefix) +
                "invalid length 3, expected tuple variant InitData::Assign with 2 elements");
  EXPECT_EQ(error_of<InitData>(R"({"VarInit": [4, 5]})"),
            std::string(kPrefix) +
                "invalid length 2, expected tuple variant InitData::VarInit with 3 elements");
  // A variant that carries data needs it: neither the bare name nor a null payload will do.
  EXPECT_FALSE(decode<InitData>(R"("Assign")"));
  EXPECT_FALSE(decode<InitData>(R"({"Assign": null})"));
  EXPECT_FALSE(decode<InlineEmbTarget>(R"("IntfcEmbTy")"));
  // A single payload stands by itself, not in an array of one.
  EXPECT_EQ(decode<InlineEmbTarget>(R"({"IntfcEmbTy": 9})"),
            (InlineEmbTarget{InlineEmbTarget::IntfcEmbTy, NodeId{9}}));
  const InitData d{InitData::VarInit, {NodeId{1}, NodeId{2}, NodeId{3}}};
  EXPECT_EQ(decode_arg<InitData>(encode_arg(d).get()), d);
}

TEST(CmdArgRecords, ChangeIntLitPair) {
  // This record is a pair in JSON: it reads and writes as an array of two, and the object form
  // that MoveDeclUpDownData accepts is refused.
  EXPECT_EQ(decode<ChangeIntLitData>(R"([7, "RemoveOctalLetterPrefix"])"),
            (ChangeIntLitData{NodeId{7}, IntLitChange::RemoveOctalLetterPrefix}));
  EXPECT_FALSE(decode<ChangeIntLitData>(R"([7])"));
  EXPECT_FALSE(decode<ChangeIntLitData>(R"({"lit": 7, "change": "AddDigitSeps"})"));
  EXPECT_EQ(encode_arg(ChangeIntLitData{NodeId{7}, IntLitChange::AddDigitSeps}).get().dump(),
            R"([7,"AddDigitSeps"])");
}

TEST(CmdArgRecords, WrittenSortedAndReadBack) {
  // Keys come out in alphabetical order, not in field order: the ids 1, 2, 3 are given as comma,
  // before, after and are written as 3, 2, 1.
  EXPECT_EQ(encode_arg(FlipCommaData{NodeId{1}, NodeId{2}, NodeId{3}}).get().dump(),
            R"({"after_id":3,"before_id":2,"comma":1})");
  const GenerateGetterSettterData g{"name", NodeId{4}, NodeId{5}, GetterSetterOption::Both};
  EXPECT_EQ(decode_arg<GenerateGetterSettterData>(encode_arg(g).get()), g);
  EXPECT_EQ(error_of<GenerateGetterSettterData>("1"),
            std::string(kPrefix) +
                "invalid type: integer `1`, expected struct GenerateGetterSettterData");
  const PostfixStdFuncData p{"strings", "strings", "Split", 2};
  EXPECT_EQ(decode_arg<PostfixStdFuncData>(encode_arg(p).get()), p);
  EXPECT_EQ(
      error_of<PostfixIfData>("[]"),
      std::string(kPrefix) + "invalid length 0, expected struct PostfixIfData with 1 element");
}

}  // namespace
}  // namespace qelvish::go_code_cmds
