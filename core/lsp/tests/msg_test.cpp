// JSON-RPC message reading and writing, and the framing of messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/lsp/json_check.hpp"
#include "core/lsp/msg.hpp"

namespace qelvish::lsp {
namespace {

// Turns a parse result into a word for the tables. The cases follow the order of the alternatives
// in RawRpcMessage, so reordering that variant means changing this switch. An error other than
// invalid JSON reads as "none".
std::string kind_of(const std::expected<RawRpcMessage, BodyError>& m) {
  if (!m) return m.error().kind == BodyError::Kind::InvalidJson ? "invalid-json" : "none";
  switch (m->index()) {
    case 0:
      return "request";
    case 1:
      return "response";
    default:
      return "notification";
  }
}

TEST(ParseMessage, ClassifiesBodies) {
  struct Case {
    const char* body;
    const char* kind;
  };
  // The version must be a string but its value is not compared: "1.0" passes, 2 does not. An id of
  // null counts as absent, which makes a body with a method a notification. The largest id is
  // 18446744073709551615; one more no longer fits an integer. Repeated members are refused at the
  // top level and inside error, but not inside result.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"shutdown"})", "request"},
      {R"({"jsonrpc":"2.0","id":"1","result":null})", "response"},
      {R"({"jsonrpc":"2.0","method":"initialized","params":null})", "notification"},
      {R"({"jsonrpc":"1.0","method":"x"})", "notification"},
      {R"({"id":1,"method":"x"})", "none"},
      // Identifiers are integers or strings; any other `id` makes a broken request.
      {R"({"jsonrpc":"2.0","id":-1,"method":"x"})", "request"},
      {R"({"jsonrpc":"2.0","id":-9223372036854775808,"method":"x"})", "request"},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"x"})", "none"},
      {R"({"jsonrpc":"2.0","id":true,"method":"x"})", "none"},
      {R"({"jsonrpc":"2.0","id":null,"method":"x"})", "notification"},
      // A `method` that is not a string never makes the body an answer.
      {R"({"jsonrpc":"2.0","id":1,"method":5})", "none"},
      {R"({"jsonrpc":"2.0","id":1,"method":null})", "none"},
      {R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"x"}})", "none"},
      {R"({"jsonrpc":"2.0","id":18446744073709551615,"method":"x"})", "request"},
      {R"({"jsonrpc":"2.0","id":18446744073709551616,"method":"x"})", "none"},
      {R"({"jsonrpc":"2.0","id":1,"error":{"code":"1","message":"x"}})", "none"},
      {R"([{"jsonrpc":"2.0","method":"x"}])", "none"},
      {R"({"jsonrpc":"2.0","id":1,"method":"a","method":"b"})", "none"},
      {R"({"jsonrpc":"2.0","method":"a","method":"b"})", "none"},
      {R"({"jsonrpc":"2.0","id":1,"method":"x","result":1})", "request"},
      {R"({"jsonrpc":"2.0","id":1})", "response"},
      {R"({"jsonrpc":"2.0","id":1,"error":{"code":1,"code":2,"message":"x"}})", "none"},
      {R"({"jsonrpc":"2.0","id":1,"error":{"code":9223372036854775808,"message":"x"}})", "none"},
      {R"({"jsonrpc":"2.0","id":1,"result":{"code":1,"code":2}})", "response"},
      {R"({"jsonrpc":2,"method":"x"})", "none"},
      {R"({"jsonrpc":"2.0","method":"x"} )", "notification"},
      {R"({"jsonrpc":"2.0","method":"x"} x)", "invalid-json"},
      {"", "invalid-json"},
      {"{}", "none"},
      {R"({"jsonrpc":"2.0","method":"x","params":1e999})", "invalid-json"},
  };
  for (const auto& c : cases) {
    // The body is printed on failure because the rows have no names.
    EXPECT_EQ(kind_of(parse_message(c.body)), c.kind) << c.body;
  }
}

TEST(ParseMessage, ReadsFields) {
  // The unknown member "extra" is skipped without spoiling the request.
  auto m = parse_message(
      R"({"jsonrpc":"2.0","id":"abc","method":"m","params":{"a":[1,2]},"extra":true})");
  ASSERT_TRUE(m);
  auto& r = std::get<JsonRpcRequest>(*m);
  EXPECT_EQ(r.id, JsonRpcReqId("abc"));
  EXPECT_EQ(r.method, "m");
  EXPECT_EQ(*r.params, Json::parse(R"({"a":[1,2]})"));

  auto n = parse_message(R"({"jsonrpc":"2.0","method":"initialized","params":null})");
  ASSERT_TRUE(n);
  // A null params member reads as no params, so handlers do not have to tell the two apart.
  EXPECT_FALSE(std::get<JsonRpcNotification>(*n).params.has_value());

  auto e = parse_message(
      R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"no","data":[1]}})");
  ASSERT_TRUE(e);
  auto& resp = std::get<JsonRpcResponse>(*e);
  ASSERT_TRUE(resp.error);
  EXPECT_EQ(resp.error->code, -32601);
  EXPECT_EQ(resp.error->message, "no");
  EXPECT_EQ(*resp.error->data, Json::array({1}));
  // With an error present the result stays unset, not null.
  EXPECT_FALSE(resp.result);
}

TEST(ParseMessage, MarksParamsThatRepeatAMember) {
  // The mark is set when one object holds the same name twice, at whatever depth inside the
  // params. The same name in a parent and its child, or in two elements of an array, is no repeat.
  struct Row {
    const char* body;
    bool repeat;
  } rows[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"m","params":{"a":1,"b":{"a":2}}})", false},
      {R"({"jsonrpc":"2.0","id":1,"method":"m","params":{"a":1,"a":2}})", true},
      {R"({"jsonrpc":"2.0","id":1,"method":"m","params":{"arguments":[{"id":"x","id":"y"}]}})",
       true},
      {R"({"jsonrpc":"2.0","id":1,"method":"m","params":{"x":[{"k":1},{"k":2}],"y":{"k":3}}})",
       false},
      {R"({"jsonrpc":"2.0","id":1,"method":"m","params":{"x":{"k":{"z":1},"z":2}}})", false},
      {R"({"jsonrpc":"2.0","id":1,"method":"m","params":{"x":{"k":{"z":1,"z":2}}}})", true},
      // Outside the params nothing is looked at.
      {R"({"jsonrpc":"2.0","id":1,"extra":{"a":1,"a":2},"method":"m","params":{}})", false},
  };
  for (const Row& r : rows) {
    auto m = parse_message(r.body);
    // A repeated member does not make the parse fail. The message is still delivered, and the mark
    // leaves the decision to whoever handles it.
    ASSERT_TRUE(m) << r.body;
    EXPECT_EQ(std::get<JsonRpcRequest>(*m).params_repeat_member, r.repeat) << r.body;
  }
}

// Very long string values (a document's text) are decoded apart from the rest of the body: the
// message must equal what the JSON library reads from the same body, wherever such a string
// stands and whatever escapes it holds.
TEST(ParseMessage, LongStringsReadAsTheLibraryReadsThem) {
  // Repeats whole pieces until the text has at least 300,000 bytes. Whole pieces keep an escape or
  // a multi-byte character from being cut at the end.
  const auto long_text = [](std::string_view piece) {
    std::string s;
    while (s.size() < 300'000) s += piece;
    return s;
  };
  // In a raw literal \n is a backslash and an n, so the body holds JSON escapes and not real line
  // breaks, which JSON forbids inside strings.
  const std::string plain = long_text(R"(func f() int { return 1 }\n)");
  const std::string escapes =
      long_text(R"(s := \"a\\\\b\"\n\t\r\b\f\/ \u00e9\u65e5 \ud83d\ude00 \\u0041 \\\" é日😀)");
  // This tests the counting of backslashes before a quote. In the middle an odd run of three
  // precedes the quote, so the string goes on; at the end an even run precedes the closing quote,
  // so the string stops there. A scan that looked back only one byte would get the end wrong.
  const std::string bare_quote = long_text(R"(x\\)") + R"(\")" + long_text("y") + R"(\\\\)";
  const std::string lone_high = long_text("a") + R"(\ud800\u0041)";
  struct Row {
    std::string body;
    bool valid;
  };
  // The long strings stand as a nested value, with spaces around the colon, as array elements
  // beside a short one, and as a member name, so each place where one can begin is tried.
  const std::vector<Row> rows = {
      {R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///a.go","text":")" +
           plain + R"("}}})",
       true},
      {R"({"jsonrpc":"2.0","id":7,"method":"m","params":{"text" : ")" + escapes +
           R"(" , "after":"x","n":[")" + bare_quote + R"(","short",")" + plain + R"("]}})",
       true},
      // A long key stays a key; the long value after it is still found.
      {R"({"jsonrpc":"2.0","method":"m","params":{")" + plain + R"(":1,"v":")" + escapes + R"("}})",
       true},
      {R"({"jsonrpc":"2.0","method":"m","params":{"a":")" + lone_high + R"("}})", false},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& body = rows[i].body;
    JsonCheck check;
    // The streaming check sees the same body first and must reach the verdict given in the row.
    ASSERT_EQ(check.feed(body) && check.finish(), rows[i].valid) << i << ": " << check.error();
    auto m = parse_message(body);
    if (!rows[i].valid) {
      // The library refuses the lone high surrogate too.
      EXPECT_FALSE(m) << i;
      EXPECT_FALSE(Json::accept(body)) << i;
      continue;
    }
    ASSERT_TRUE(m) << i;
    // The library's reading of the whole body is the reference for the params.
    const Json whole = Json::parse(body);
    const auto* req = std::get_if<JsonRpcRequest>(&*m);
    const auto* note = std::get_if<JsonRpcNotification>(&*m);
    // The valid rows hold only requests and notifications, so a message that is not a request can
    // be read as a notification. The reference avoids copying the large params.
    const std::optional<Json>& params = req != nullptr ? req->params : note->params;
    ASSERT_TRUE(params) << i;
    // Comparing inside EXPECT_TRUE keeps a failure short: it prints the row number and not two
    // documents of several hundred kilobytes.
    EXPECT_TRUE(*params == whole["params"]) << i;
  }
}

TEST(ParseMessage, NoVariantTextAndResponseHint) {
  auto m = parse_message("{}");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().text, kNoVariant);
  EXPECT_FALSE(m.error().looks_like_response);
  // A null id cannot be matched to a request, so this is no message, but the result member without
  // a method still marks it as a response.
  auto r = parse_message(R"({"jsonrpc":"2.0","id":null,"result":1})");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().looks_like_response);
}

// Broken requests are answered: the error names the fault and carries the id when it is one.
TEST(ParseMessage, BrokenRequestKeepsItsId) {
  struct Case {
    const char* body;
    std::optional<JsonRpcReqId> id;
    const char* text;
  };
  // The id is kept when it is the only one and of a valid type. With the ids 1 and 2 in one body
  // neither can be relied on, and 1.5 is no id, so those rows expect none. The first two id faults
  // get their own text, while repeated members share the general one.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":5})", 1u, "the method is not a string"},
      {R"({"jsonrpc":"2.0","id":-3,"method":[]})", JsonRpcReqId::integer(-3),
       "the method is not a string"},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"x"})", std::nullopt,
       "the id is neither an integer nor a string"},
      {R"({"jsonrpc":"2.0","id":{},"method":"x"})", std::nullopt,
       "the id is neither an integer nor a string"},
      {R"({"jsonrpc":"2.0","id":"a","method":"x","method":"y"})", "a", kNoVariant.data()},
      {R"({"jsonrpc":"2.0","id":1,"id":2,"method":"x"})", std::nullopt, kNoVariant.data()},
  };
  for (const auto& c : cases) {
    auto m = parse_message(c.body);
    ASSERT_FALSE(m) << c.body;
    EXPECT_EQ(m.error().kind, BodyError::Kind::NoMessage) << c.body;
    // A body that has a method is treated as a broken request even when the method is not a
    // string, so it must not look like a response.
    EXPECT_FALSE(m.error().looks_like_response) << c.body;
    EXPECT_EQ(m.error().id, c.id) << c.body;
    EXPECT_EQ(m.error().text, c.text) << c.body;
  }
}

TEST(ParseMessage, NestingLimit) {
  // The message object is a level of its own, so depth - 1 brackets are added: nest(127) has 126
  // arrays inside the object and is the deepest body that passes.
  auto nest = [](int depth) {
    std::string s = R"({"jsonrpc":"2.0","method":"x","params":)";
    for (int i = 0; i < depth - 1; ++i) s += "[";
    for (int i = 0; i < depth - 1; ++i) s += "]";
    return s + "}";
  };
  EXPECT_TRUE(parse_message(nest(127)));
  auto deep = parse_message(nest(128));
  ASSERT_FALSE(deep);
  // Too much nesting is reported as invalid JSON, in the same way as a syntax error.
  EXPECT_EQ(deep.error().kind, BodyError::Kind::InvalidJson);
  // Brackets inside strings do not count.
  std::string s = R"({"jsonrpc":"2.0","method":")" + std::string(500, '[') + R"("})";
  EXPECT_TRUE(parse_message(s));
  // A million open brackets neither crash nor hang.
  EXPECT_FALSE(parse_message(std::string(1000000, '[')));
}

// The streaming check decides as the JSON reader does, however the text is cut into pieces.
TEST(JsonCheck, AgreesWithTheReader) {
  const std::string texts[] = {
      "",
      " ",
      "{}",
      "[]",
      " { } ",
      "[1,2]",
      "[1,]",
      "[,1]",
      "{\"a\":1,}",
      "{,}",
      "{\"a\"}",
      "{\"a\" 1}",
      "{1:2}",
      "\"abc\"",
      "\"abc",
      "123",
      "-",
      "-0",
      "01",
      "1.",
      "1.5",
      ".5",
      "1e",
      "1e+",
      "1E-5",
      "1e999",
      "+1",
      "-01",
      "true",
      "tru",
      "truex",
      "nul",
      "null null",
      "[true,false,null]",
      "{\"a\":[{\"b\":{}}]}",
      "]",
      "}",
      "[}",
      "{]",
      "[[]",
      "[]]",
      "\"\\u00e9\"",
      "\"\\u00G9\"",
      "\"\\ud83d\\ude00\"",
      "\"\\ud83d\"",
      "\"\\ud83dx\"",
      "\"\\ud83d\\u0041\"",
      "\"\\ude00\"",
      "\"\\x\"",
      "\"\\/\\b\\f\\n\\r\\t\\\"\\\\\"",
      "\"a\tb\"",
      "\"a\x01\"",
      "\"a\x7f\"",
      "\"\xc3\xa9\"",
      "\"\xc3\"",
      "\"\xc0\x80\"",
      "\"\xe0\x9f\x80\"",
      "\"\xe0\xa0\x80\"",
      "\"\xed\xa0\x80\"",
      "\"\xed\x9f\xbf\"",
      "\"\xf0\x8f\xbf\xbf\"",
      "\"\xf0\x90\x80\x80\"",
      "\"\xf4\x8f\xbf\xbf\"",
      "\"\xf4\x90\x80\x80\"",
      "\"\xf5\"",
      "\"\xff\"",
      "\xef\xbb\xbf{}",
      "\xef\xbb{}",
      "\xef{}",
      " \xef\xbb\xbf{}",
      "\xef\xbb\xbf",
      "{}\xef\xbb\xbf",
      "\x00",
      "{\"a\":1}\x00",
      "[1\n,\r2\t]",
      "[1 2]",
      "{\"jsonrpc\":\"2.0\",\"method\":\"x\"}",
      "{\"a\":\"\xe6\x97\xa5\xf0\x9f\x98\x80\"}",
  };
  auto check_whole = [](const std::string& t) {
    JsonCheck c;
    // finish runs only if feed accepted the text. The error text is returned with the verdict so
    // that it can be compared too.
    const bool ok = c.feed(t) && c.finish();
    return std::pair(ok, c.error());
  };
  auto check_bytes = [](const std::string& t) {
    JsonCheck c;
    // The result of each feed is ignored, so bytes keep coming after a refusal. The first error
    // has to survive them, and finish must still say no.
    for (char ch : t) c.feed(std::string_view(&ch, 1));
    const bool ok = c.finish();
    return std::pair(ok, c.error());
  };
  auto agree = [&](const std::string& t) {
    // The range of a number is left to the reader, which reads every body the check lets through.
    try {
      // Parsed only to see which exception comes. Text whose sole fault is a number out of range,
      // such as 1e999, is left out. That handler has to stand before the general one, since its
      // type derives from it. Ordinary syntax errors fall through to the comparison.
      [[maybe_unused]] const Json parsed = Json::parse(t);
    } catch (const Json::out_of_range&) {
      return;
    } catch (const Json::exception&) {
    }
    const bool want = Json::accept(t);
    const auto whole = check_whole(t);
    EXPECT_EQ(whole.first, want) << testing::PrintToString(t) << " " << whole.second;
    // Feeding byte by byte must give the same verdict and the same error text as one piece, so
    // positions count from the start of the text and not of the piece.
    EXPECT_EQ(check_bytes(t), whole) << testing::PrintToString(t);
  };
  for (const std::string& t : texts) agree(t);
  // Short texts of JSON pieces and odd bytes, drawn from a fixed seed.
  const char* pieces[] = {"{",    "}",    "[",        "]",    ",",    ":",    "\"",   "\"k\"",
                          "1",    "-",    "0",        ".",    "e",    "+",    "2",    " ",
                          "\n",   "true", "nul",      "\\",   "\\u",  "d83d", "dc00", "\\n",
                          "\xc3", "\xa9", "\xe2\x82", "\xac", "\x01", "x"};
  // A fixed start value makes each run draw the same texts, so a failure can be repeated.
  std::uint64_t seed = 12345;
  auto next = [&] {
    // A linear congruential step that relies on unsigned wrap-around at 64 bits.
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // The upper 31 bits are used because the low bits of such a generator repeat after short
    // periods.
    return static_cast<std::size_t>(seed >> 33);
  };
  for (int i = 0; i < 20000; ++i) {
    std::string t;
    // Between 0 and 9 pieces, so the empty text is drawn as well. Neighbouring pieces can complete
    // each other, as the two halves of a three-byte character do, or leave each other broken.
    const std::size_t n = next() % 10;
    for (std::size_t k = 0; k < n; ++k) t += pieces[next() % std::size(pieces)];
    agree(t);
  }
}

// A text is refused at the byte that shows it cannot be JSON, not at its end.
TEST(JsonCheck, RefusesAtTheByteThatShowsIt) {
  struct Row {
    std::string text;
    std::string error;
  };
  // Positions count from 0. In the first row the control character follows seven bytes and is byte
  // 7. An unfinished text reports its length, 4 for "\"abc". Of the 200 brackets the 128th, at
  // byte 127, is the first one too deep.
  const Row rows[] = {
      {"{\"a\":\"b\x01" + std::string(1000, 'x'), "syntax error at byte 7: a control character"},
      {"{\"a\" 1" + std::string(1000, ' '), "syntax error at byte 5: expected ':', found '1'"},
      {"[1,]", "syntax error at byte 3: expected a value, found ']'"},
      {"\"\xff" + std::string(1000, 'x'), "syntax error at byte 1: invalid UTF-8"},
      {"\"abc", "syntax error at byte 4: the text ends inside a string"},
      {std::string(200, '['), "syntax error at byte 127: nesting deeper than 127 levels"},
      {"", "syntax error at byte 0: the text holds no value"},
  };
  for (const Row& r : rows) {
    JsonCheck c;
    // The long tails of x or spaces come after the fault, so an error placed at the end of the
    // text would show a much larger position.
    EXPECT_FALSE(c.feed(r.text) && c.finish()) << r.error;
    // Only the beginning is compared, so details after it may change.
    EXPECT_TRUE(c.error().starts_with(r.error)) << c.error();
  }
}

TEST(SerializeMessage, FieldOrderAndOmission) {
  struct Case {
    RawRpcMessage msg;
    const char* text;
  };
  // A response without result and error keeps only its id, while a null result is written out,
  // because the two are not the same answer. Params given as z, a come out as a, z: the library
  // keeps object members sorted by name.
  const Case cases[] = {
      {JsonRpcResponse{"2.0", 1u, std::nullopt, std::nullopt}, R"({"jsonrpc":"2.0","id":1})"},
      {JsonRpcResponse{"2.0", 1u, Json(true), std::nullopt},
       R"({"jsonrpc":"2.0","id":1,"result":true})"},
      {JsonRpcResponse{"2.0", 3u, Json(nullptr), std::nullopt},
       R"({"jsonrpc":"2.0","id":3,"result":null})"},
      {JsonRpcResponse{"2.0", 7u, std::nullopt, JsonRpcError{-32601, "x", std::nullopt}},
       R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"x"}})"},
      {JsonRpcResponse{"2.0", JsonRpcReqId("a\"b"), std::nullopt,
                       JsonRpcError{1, "m", Json::array({1})}},
       R"({"jsonrpc":"2.0","id":"a\"b","error":{"code":1,"message":"m","data":[1]}})"},
      {JsonRpcRequest{"2.0", uint64_t{0}, "client/registerCapability",
                      Json::object({{"z", 1}, {"a", 2}})},
       R"({"jsonrpc":"2.0","id":0,"method":"client/registerCapability","params":{"a":2,"z":1}})"},
      {JsonRpcNotification{"2.0", "exit", std::nullopt}, R"({"jsonrpc":"2.0","method":"exit"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(serialize_message(c.msg), c.text);
  // An error for a body whose id could not be read has its own writer, since the id must be
  // written as null.
  EXPECT_EQ(serialize_null_id_error(NullIdError{JsonRpcError{-32700, "p", std::nullopt}}),
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"p"}})");
}

TEST(SerializeMessage, InvalidUtf8DoesNotThrow) {
  // The literal is split after \xff because a hex escape takes in all hex digits that follow, and
  // b is one of them.
  JsonRpcNotification n{"2.0", "m",
                        Json(std::string("a\xff"
                                         "b"))};
  std::string s;
  EXPECT_NO_THROW(s = serialize_message(n));
  // Broken bytes are replaced on writing, so the output is valid JSON again and can be read back.
  EXPECT_TRUE(parse_message(s));
}

TEST(ReqId, TextOrderAndReading) {
  EXPECT_EQ(JsonRpcReqId("abc").text(), "\"abc\"");
  EXPECT_EQ(JsonRpcReqId(42u).text(), "42");
  // The text form puts quotes around a string id without escaping what is inside. The JSON form,
  // tested above, does escape it.
  EXPECT_EQ(JsonRpcReqId("a\"b").text(), "\"a\"b\"");
  // Number ids order before string ids, whatever their values: 99999 comes before the empty
  // string.
  EXPECT_LT(JsonRpcReqId(99999u), JsonRpcReqId(""));
  EXPECT_LT(JsonRpcReqId("ab"), JsonRpcReqId("abc"));
  // The number 5 and the string "5" are different ids, so an answer must return the type it was
  // given.
  EXPECT_NE(JsonRpcReqId(5u), JsonRpcReqId("5"));
  EXPECT_EQ(*JsonRpcReqId::from_json(Json(7)), JsonRpcReqId(7u));
  // Negative numbers order before the others and keep their sign in every form.
  const JsonRpcReqId neg = *JsonRpcReqId::from_json(Json(-7));
  EXPECT_EQ(neg, JsonRpcReqId::integer(-7));
  EXPECT_LT(JsonRpcReqId::integer(INT64_MIN), neg);
  EXPECT_LT(neg, JsonRpcReqId::integer(-1));
  EXPECT_LT(JsonRpcReqId::integer(-1), JsonRpcReqId(uint64_t{0}));
  // A non-negative number has a single form, whichever way it was made; otherwise an id made one
  // way would not be found under the other.
  EXPECT_EQ(JsonRpcReqId::integer(5), JsonRpcReqId(5u));
  EXPECT_EQ(neg.text(), "-7");
  EXPECT_EQ(neg.to_json(), Json(-7));
  EXPECT_EQ(serialize_message(JsonRpcResponse{"2.0", neg, Json(1), std::nullopt}),
            R"({"jsonrpc":"2.0","id":-7,"result":1})");
  auto bad = JsonRpcReqId::from_json(Json(1.5));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "data did not match any variant of untagged enum JsonRpcReqId");
  EXPECT_EQ((JsonRpcError{-1, "x", std::nullopt}.debug()),
            R"(JsonRpcError { code: -1, message: "x", data: None })");
}

// ---- framing ----

std::vector<std::expected<RawRpcMessage, ReadError>> read_all(std::string input,
                                                              size_t cap = 8192) {
  // Reads results until one ends the reading. The buffer size can be chosen so that the same input
  // can be cut into very small reads.
  BufReader r(std::make_unique<StringInput>(std::move(input)), cap);
  std::vector<std::expected<RawRpcMessage, ReadError>> out;
  // The bound keeps a reader that never reports the end from hanging the test.
  for (int i = 0; i < 100; ++i) {
    auto m = read_message(r);
    // Broken frames and bodies are kept in the list and reading goes on; only an error that ends
    // reading stops the loop. This is taken before the move below, which empties m.
    bool end = !m && m.error().ends_reading();
    out.push_back(std::move(m));
    if (end) break;
  }
  return out;
}

// One letter per result: m message, F framing error, B body error, E end of input.
std::string shape(const std::vector<std::expected<RawRpcMessage, ReadError>>& rs) {
  std::string s;
  for (const auto& r : rs) {
    if (r)
      s += 'm';
    else if (r.error().kind == ReadError::Kind::Framing)
      s += 'F';
    else if (r.error().kind == ReadError::Kind::Body)
      s += 'B';
    else
      s += 'E';
  }
  return s;
}

const std::string kInit = R"({"jsonrpc":"2.0","method":"initialized","params":{}})";
const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"qelvish/ping"})";

TEST(ReadMessage, Framing) {
  // The tables write the length 52 by hand, so a change to kInit has to fail here first and not in
  // every row.
  ASSERT_EQ(kInit.size(), 52u);
  struct Case {
    std::string name;
    std::string input;
    std::string shape;
  };
  const std::string L = std::to_string(kPing.size());
  // Inside a header block the length name counts only at the start of a line, in either case, and
  // only CR LF on an empty line ends the block. After a framing error the rule is looser: the next
  // header follows directly on the closing brace of the old body and must still be found there.
  // Body errors use up exactly the given length.
  const Case cases[] = {
      {"plain", "Content-Length: 52\r\n\r\n" + kInit, "mE"},
      {"other header first",
       "Content-Type: application/vscode-jsonrpc; charset=utf-8\r\nContent-Length: 52\r\n\r\n" +
           kInit,
       "mE"},
      {"no space, LF only", "Content-Length:52\n\r\n" + kInit, "mE"},
      {"plus sign", "Content-Length: +52\r\n\r\n" + kInit, "mE"},
      {"later length wins", "Content-Length: 3\r\nContent-Length: 52\r\n\r\n" + kInit, "mE"},
      {"two messages",
       "Content-Length: 52\r\n\r\n" + kInit + "Content-Length: " + L + "\r\n\r\n" + kPing, "mmE"},
      // Broken framing is reported and the next intact message is still read.
      {"negative length",
       "Content-Length: -52\r\n\r\n" + kInit + "Content-Length: " + L + "\r\n\r\n" + kPing, "FmE"},
      {"empty length",
       "Content-Length: \r\n\r\n" + kInit + "Content-Length: " + L + "\r\n\r\n" + kPing, "FmE"},
      {"lower-case header",
       "content-length: 52\r\n\r\n" + kInit + "Content-Length: " + L + "\r\n\r\n" + kPing, "mmE"},
      {"mixed-case header", "CONTENT-length:52\r\n\r\n" + kInit, "mE"},
      // The name counts only at the start of a line.
      {"length inside another header",
       "Content-Length: 52\r\nX-Note: Content-Length: 3\r\n\r\n" + kInit, "mE"},
      {"length after garbage", "garbage" + std::string("Content-Length: 52\r\n\r\n") + kInit, "FE"},
      // A length above the limit swallows nothing: reading goes on at the next header.
      {"over the limit",
       "Content-Length: " + std::to_string(kMaxContentLength + 1) + "\r\n\r\n" + kInit +
           "Content-Length: " + L + "\r\n\r\n" + kPing,
       "FmE"},
      {"over the limit, header in lower case after",
       "Content-Length: 18446744073709551615\r\n\r\n" + kInit + "content-length: " + L +
           "\r\n\r\n" + kPing,
       "FmE"},
      {"no length, then a message",
       "X: 1\r\n\r\n" + kInit + "Content-Length: " + L + "\r\n\r\n" + kPing, "FmE"},
      {"junk length",
       "Content-Length: 5x\r\n\r\n" + kInit + "Content-Length: " + L + "\r\n\r\n" + kPing, "FmE"},
      {"huge length",
       "Content-Length: 99999999999999999999999\r\n\r\n" + kInit + "Content-Length: " + L +
           "\r\n\r\n" + kPing,
       "FmE"},
      {"zero length", "Content-Length: 0\r\n\r\nContent-Length: " + L + "\r\n\r\n" + kPing, "BmE"},
      {"body is {}", "Content-Length: 2\r\n\r\n{}Content-Length: " + L + "\r\n\r\n" + kPing, "BmE"},
      {"LF ends no block", "Content-Length: 52\n\n\r\n" + kInit, "mE"},
      {"LF-only block never ends", "Content-Length: 52\n\n" + kInit, "E"},
      {"eof in body", "Content-Length: 52\r\n\r\n{\"jsonrpc\"", "E"},
      {"eof in header", "Content-Length: 52\r\n", "E"},
      {"empty input", "", "E"},
      {"invalid utf-8 header", "X-\xff\xfe: 1\r\nContent-Length: 52\r\n\r\n" + kInit, "mE"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shape(read_all(c.input)), c.shape) << c.name;
    // A tiny buffer splits every line and body across reads.
    EXPECT_EQ(shape(read_all(c.input, 3)), c.shape) << c.name << " (small buffer)";
  }
}

TEST(ReadMessage, InputThatIsNotOpenReadsAsItsEnd) {
  // Reading from descriptor -1 fails at once. That must come out as the end of input, which stops
  // a read loop, and not as an error that invites another try.
  BufReader r(std::make_unique<FdInput>(-1));
  auto m = read_message(r);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().kind, ReadError::Kind::Eof);
}

TEST(ReadMessage, LargeBodyAcrossReads) {
  std::string big(100000, 'x');
  std::string body = R"({"jsonrpc":"2.0","method":"m","params":")" + big + "\"}";
  // With an 8192-byte buffer the body takes more than twelve fills. The ping after it is read only
  // if exactly the body's bytes were consumed.
  auto rs = read_all(frame_message(body) + frame_message(kPing), 8192);
  ASSERT_EQ(shape(rs), "mmE");
  EXPECT_EQ(std::get<JsonRpcNotification>(*rs[0]).params, Json(big));
}

TEST(ReadMessage, ErrorTexts) {
  auto eof = read_all("");
  // The end before a header and the end inside a body are both the end of input, and only their
  // texts tell them apart.
  EXPECT_EQ(eof.back().error().text, "EOF Reached");
  auto body = read_all("Content-Length: 52\r\n\r\n{");
  EXPECT_EQ(body.back().error().text, "failed to fill whole buffer");
  auto none = read_all("Content-Length: 2\r\n\r\n{}");
  EXPECT_EQ(none.front().error().text, kNoVariant);
  auto bad = read_all("Content-Length: x\r\n\r\n");
  EXPECT_NE(bad.front().error().text.find("read_message: failed to parese content len"),
            std::string::npos);
}

// Produces a prefix, then `n` filler bytes, then a suffix, without holding the filler.
class GeneratedInput final : public InputStream {
 public:
  GeneratedInput(std::string prefix, uint64_t n, std::string suffix)
      : prefix_(std::move(prefix)), n_(n), suffix_(std::move(suffix)) {}
  // Each call serves one of the three parts only, so reads come up short at the borders. When the
  // suffix is used up copy returns 0, which means the end of input. The error text is left alone
  // because this input does not fail.
  ptrdiff_t read(char* buf, size_t len, std::string&) override {
    if (pos_ < prefix_.size()) return copy(prefix_, pos_, buf, len);
    if (filled_ < n_) {
      // The minimum is taken in 64 bits and narrowed afterwards, which loses nothing because it is
      // at most len.
      size_t k = static_cast<size_t>(std::min<uint64_t>(len, n_ - filled_));
      std::memset(buf, 'x', k);
      filled_ += k;
      return static_cast<ptrdiff_t>(k);
    }
    return copy(suffix_, spos_, buf, len);
  }

 private:
  // Copies as much as fits and moves the caller's position on, so the next call continues there.
  // With nothing left it returns 0.
  static ptrdiff_t copy(const std::string& s, size_t& pos, char* buf, size_t len) {
    size_t k = std::min(len, s.size() - pos);
    std::memcpy(buf, s.data() + pos, k);
    pos += k;
    return static_cast<ptrdiff_t>(k);
  }
  std::string prefix_;
  uint64_t n_, filled_ = 0;
  std::string suffix_;
  size_t pos_ = 0, spos_ = 0;
};

TEST(ReadMessage, OversizedBodyIsSkippedWithoutAllocation) {
  // One byte over the limit, the smallest length that has to be refused.
  uint64_t n = kMaxContentLength + 1;
  BufReader r(std::make_unique<GeneratedInput>(
                  "Content-Length: " + std::to_string(n) + "\r\n\r\n", n,
                  "Content-Length: " + std::to_string(kPing.size()) + "\r\n\r\n" + kPing),
              1 << 16);
  auto first = read_message(r);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().kind, ReadError::Kind::Framing);
  // The filler holds no header, so the reader runs through all of it and finds the real message
  // behind it.
  EXPECT_TRUE(read_message(r));
  EXPECT_EQ(read_message(r).error().kind, ReadError::Kind::Eof);
}

TEST(ReadMessage, BodyPiecesAreNoLargerThanTheBuffer) {
  // A length under the limit that the input never delivers allocates nothing for it: the bytes
  // are handed on as they arrive.
  BufReader r(std::make_unique<StringInput>(std::string(100000, 'x')), 8192);
  std::size_t got = 0, largest = 0;
  std::string err;
  // Asks for 200 MiB while the input holds 100,000 bytes. The call fails, but the bytes that did
  // arrive have already been handed to the callback.
  EXPECT_FALSE(r.read_pieces(
      size_t{200} << 20,
      [&](std::string_view p) {
        got += p.size();
        largest = std::max(largest, p.size());
      },
      err));
  EXPECT_EQ(err, "failed to fill whole buffer");
  EXPECT_EQ(got, 100000u);
  // No piece is larger than the buffer, so memory use follows what arrives and not what the header
  // announced.
  EXPECT_LE(largest, 8192u);
}

// A body read past once it cannot be a message: what is known from its first bytes decides,
// and the next frame is read whole.
TEST(ReadMessage, BodiesThatCannotBeMessagesAreReadPast) {
  struct Row {
    std::string name;
    std::string head;  // then `n` bytes 'x', then the rest
    std::string tail;
    ReadError::Kind kind;
    BodyError::Kind body;
    std::string text;
  };
  // That is 3,145,728 bytes. In the first row one quote stands before them, so the text ends at
  // byte 3145729. In the second the head is 39 bytes long, so the first x is byte 39.
  const std::uint64_t n = 3u << 20;
  const Row rows[] = {
      {"unterminated string", "\"", "", ReadError::Kind::Body, BodyError::Kind::InvalidJson,
       "syntax error at byte 3145729: the text ends inside a string"},
      {"garbage after a member", R"({"jsonrpc":"2.0","method":"m","params":)", "}",
       ReadError::Kind::Body, BodyError::Kind::InvalidJson,
       "syntax error at byte 39: expected a value, found 'x'"},
      {"a JSON string", "\"", "\"", ReadError::Kind::Body, BodyError::Kind::NoMessage,
       std::string(kNoVariant)},
  };
  for (const Row& r : rows) {
    // The announced length matches the body exactly, so the next header begins right behind it.
    // Reading past the body must stop there, not a byte sooner or later.
    const std::uint64_t len = r.head.size() + n + r.tail.size();
    BufReader in(
        std::make_unique<GeneratedInput>(
            "Content-Length: " + std::to_string(len) + "\r\n\r\n" + r.head, n,
            r.tail + "Content-Length: " + std::to_string(kPing.size()) + "\r\n\r\n" + kPing),
        1 << 16);
    auto first = read_message(in);
    ASSERT_FALSE(first) << r.name;
    EXPECT_EQ(first.error().kind, r.kind) << r.name;
    // Two of the bodies are not JSON. The third is a valid JSON string, which is no message, so it
    // is reported as another kind of error.
    EXPECT_EQ(first.error().body.kind, r.body) << r.name;
    EXPECT_EQ(first.error().text, r.text) << r.name;
    // The ping must come through whole after the body was given up.
    EXPECT_TRUE(read_message(in)) << r.name;
    EXPECT_EQ(read_message(in).error().kind, ReadError::Kind::Eof) << r.name;
  }
}

TEST(WriteMessage, FramesOneResponse) {
  StringOutput out;
  std::string err;
  ASSERT_TRUE(write_message(
      out, OutgoingMessage(RawRpcMessage(JsonRpcResponse{"2.0", 1u, Json(true), std::nullopt})),
      err));
  // The length counts the 38 bytes of the body alone, without the header and the empty line.
  EXPECT_EQ(out.data, "Content-Length: 38\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":true}");
  // The second message is appended to the same output, so the round trip also shows that two
  // frames can follow each other without a separator.
  ASSERT_TRUE(write_message(
      out, OutgoingMessage(RawRpcMessage(JsonRpcNotification{"2.0", "a", std::nullopt})), err));
  // Round trip through the reader.
  auto rs = read_all(out.data);
  EXPECT_EQ(shape(rs), "mmE");
}

}  // namespace
}  // namespace qelvish::lsp
