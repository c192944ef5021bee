/*
 * Tests of the parser from text to tree. Two tables compare the compact shape of a tree and its
 * list of errors with the expected ones: one for well-formed files, one for broken input and how
 * parsing picks up after it. The other tests look at what those shapes leave out: where trivia
 * hangs, whether node ids repeat, how names and string pieces are read from nodes, and how the
 * parser holds up under extreme nesting, odd bytes and huge tokens. Trees are built through
 * testing::parse, and tests that need node wrappers first hand the tree over to a shared one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core/model/nav/dump.hpp"
#include "core/core/model/raw/raw_node.hpp"
#include "pb/lang/ast.hpp"
#include "pb/lang/tests/shape.hpp"

namespace qelvish::pb_lang {
namespace parser_tests {
namespace {

using testing::errors;
using testing::parse;
using testing::shape;
using Errs = std::vector<std::string>;

// One row for both tables. The shape drops white space and comments, so it shows structure but not
// exact text. Errors are listed in the order the tree keeps them, each with its byte offset, and
// an empty list means that none may be recorded.
struct Case {
  const char* name;
  const char* text;
  const char* shape;
  Errs errors;  // "message@offset"
};

// Every statement kind of proto2, proto3 and editions files, with options and comments.
const Case kStmtCases[] = {
    {"empty", "", "", {}},
    {"comments only", "// a\n/* b */\n", "", {}},
    {"syntax", "syntax = \"proto2\";", "SyntaxStmt[syntax = \"proto2\" ;]", {}},
    {"edition", "edition = '2023';", "EditionStmt[edition = '2023' ;]", {}},
    {"package", "package foo . /* c */ bar;", "PackStmt[package PackName[foo . bar] ;]", {}},
    {"imports",
     "import \"a.proto\"; import public \"b\" 'c'; import weak \"d\";",
     "ImportStmt[import StringSeq[\"a.proto\"] ;] ImportStmt[import public StringSeq[\"b\" 'c'] ;] "
     "ImportStmt[import weak StringSeq[\"d\"] ;]",
     {}},
    {"file options",
     "option java_package = \"x\";\n"
     "option (my.opt).f.g = {a: 1 b: [1, 2] [ext.x]: true [type.googleapis.com/p.T] <c: 'x'>};",
     "OptionStmt[option OptionRef[java_package] = StringVal[\"x\"] ;] "
     "OptionStmt[option OptionRef[( PackName[my . opt] ) . f . g] = MessageVal[{ IdFieldId[a] : "
     "NumVal[1] IdFieldId[b] : ListVal[[ NumVal[1] , NumVal[2] ]] ExtFieldId[[ ext . x ]] : "
     "IdVal[true] AnyFieldId[[ type . googleapis . com / p . T ]] MessageVal[< IdFieldId[c] : "
     "StringVal['x'] >] }] ;]",
     {}},
    {"adjacent strings and separators in values",
     "option a = {s: \"x\" 'y'; t: -1.5e3, u [1; 0x2]};",
     "OptionStmt[option OptionRef[a] = MessageVal[{ IdFieldId[s] : StringVal[\"x\" 'y'] ; "
     "IdFieldId[t] : NumVal[-1.5e3] , IdFieldId[u] ListVal[[ NumVal[1] ; NumVal[0x2] ]] }] ;]",
     {}},
    // Float words: signed ones lex as float literals, inf and nan read as numbers.
    {"float words in field options and values",
     "message M { optional float f = 20 [default=-inf]; optional double g = 21 [default = nan];"
     " optional float h = 22 [default=+inf]; }\n"
     "option a = {x: -Infinity y: [inf, -nan] z: INF};",
     "MessageDeclStmt[message M Block[{ MessageFieldDeclStmt[optional TypeRef[float] f = "
     "NumVal[20] "
     "OptsList[[ OptListItem[OptionRef[default] = NumVal[-inf]] ]] ;] "
     "MessageFieldDeclStmt[optional TypeRef[double] g = NumVal[21] "
     "OptsList[[ OptListItem[OptionRef[default] = NumVal[nan]] ]] ;] "
     "MessageFieldDeclStmt[optional TypeRef[float] h = NumVal[22] "
     "OptsList[[ OptListItem[OptionRef[default] = NumVal[+inf]] ]] ;] }]] "
     "OptionStmt[option OptionRef[a] = MessageVal[{ IdFieldId[x] : NumVal[-Infinity] "
     "IdFieldId[y] : ListVal[[ NumVal[inf] , NumVal[-nan] ]] IdFieldId[z] : IdVal[INF] }] ;]",
     {}},
    {"message body",
     "message M {\n"
     "  int32 a = 1 [deprecated = true, (x).y = \"z\"];\n"
     "  repeated .pkg.T b = 2;\n"
     "  map<string, M> m = 3;\n"
     "  oneof o { string s = 4; option (oo) = 1; }\n"
     "  reserved 5, 9 to 11, 20 to max;\n"
     "  reserved \"f\", g;\n"
     "  extensions 100 to 199 [verification = UNVERIFIED];\n"
     "  message N {}\n"
     "  enum E { option allow_alias = true; Z = 0; reserved 2; }\n"
     "  extend Other { optional int32 e = 100; }\n"
     "  optional group G = 6 { required int32 x = 1; }\n"
     "  ;\n"
     "}",
     "MessageDeclStmt[message M Block[{ "
     "MessageFieldDeclStmt[TypeRef[int32] a = NumVal[1] OptsList[[ "
     "OptListItem[OptionRef[deprecated] = IdVal[true]] , "
     "OptListItem[OptionRef[( PackName[x] ) . y] = StringVal[\"z\"]] ]] ;] "
     "MessageFieldDeclStmt[repeated TypeRef[. pkg . T] b = NumVal[2] ;] "
     "MapFieldDeclStmt[map < TypeRef[string] , TypeRef[M] > m = NumVal[3] ;] "
     "OneOfFieldDeclStmt[oneof o Block[{ MessageFieldDeclStmt[TypeRef[string] s = NumVal[4] ;] "
     "OptionStmt[option OptionRef[( PackName[oo] )] = NumVal[1] ;] }]] "
     "ReservedStmt[reserved IdRange[5] , IdRange[9 to 11] , IdRange[20 to max]] EmptyStmt[;] "
     "ReservedStmt[reserved \"f\" , g] EmptyStmt[;] "
     "ExtensionsStmt[extensions IdRange[100 to 199] OptsList[[ "
     "OptListItem[OptionRef[verification] = IdVal[UNVERIFIED]] ]]] EmptyStmt[;] "
     "MessageDeclStmt[message N Block[{ }]] "
     "EnumDeclStmt[enum E Block[{ OptionStmt[option OptionRef[allow_alias] = IdVal[true] ;] "
     "EnumFieldDeclStmt[Z = NumVal[0] ;] ReservedStmt[reserved IdRange[2]] EmptyStmt[;] }]] "
     "ExtendDeclStmt[extend TypeRef[Other] Block[{ "
     "MessageFieldDeclStmt[optional TypeRef[int32] e = NumVal[100] ;] }]] "
     "GroupFieldDeclStmt[optional group G = NumVal[6] Block[{ "
     "MessageFieldDeclStmt[required TypeRef[int32] x = NumVal[1] ;] }]] "
     "EmptyStmt[;] }]]",
     {}},
    {"service",
     "service S {\n"
     "  option deprecated = true;\n"
     "  rpc A (Req) returns (Resp);\n"
     "  rpc B (stream .p.Req) returns (stream Resp) { option idempotency_level = "
     "NO_SIDE_EFFECTS; }\n"
     "}",
     "ServiceDeclStmt[service S Block[{ OptionStmt[option OptionRef[deprecated] = IdVal[true] ;] "
     "RpcDeclStmt[rpc A ( TypeRef[Req] ) returns ( TypeRef[Resp] ) ;] "
     "RpcDeclStmt[rpc B ( stream TypeRef[. p . Req] ) returns ( stream TypeRef[Resp] ) Block[{ "
     "OptionStmt[option OptionRef[idempotency_level] = IdVal[NO_SIDE_EFFECTS] ;] }]] }]]",
     {}},
    {"enum with value options and keyword names",
     "enum E { A = 0 [(x) = 1]; message = -1; }",
     "EnumDeclStmt[enum E Block[{ EnumFieldDeclStmt[A = NumVal[0] OptsList[[ "
     "OptListItem[OptionRef[( PackName[x] )] = NumVal[1]] ]] ;] "
     "EnumFieldDeclStmt[message = NumVal[-1] ;] }]]",
     {}},
    {"keywords as field types in a message",
     "message M { syntax package = 1; service rpc = 2; }",
     "MessageDeclStmt[message M Block[{ MessageFieldDeclStmt[TypeRef[syntax] package = NumVal[1] "
     ";] "
     "MessageFieldDeclStmt[TypeRef[service] rpc = NumVal[2] ;] }]]",
     {}},
    {"top-level extend",
     "extend .google.protobuf.FieldOptions { string x = 5000; }",
     "ExtendDeclStmt[extend TypeRef[. google . protobuf . FieldOptions] Block[{ "
     "MessageFieldDeclStmt[TypeRef[string] x = NumVal[5000] ;] }]]",
     {}},
    {"comments inside statements",
     "message /* a */ M // b\n{ /* c */ }",
     "MessageDeclStmt[message M Block[{ }]]",
     {}},
};

// Shapes also fix which node owns a ';'. An option or a field takes its own, but `reserved 5;`
// gives ReservedStmt[reserved IdRange[5]] followed by EmptyStmt[;], and extensions do the same.
// They fix how keywords depend on the body as well: `syntax package = 1;` inside a message is a
// field of type syntax named package.
TEST(PbParser, Statements) {
  for (const Case& c : kStmtCases) {
    core::RawTree t = parse(c.text);
    EXPECT_EQ(shape(t), c.shape) << c.name;
    // The row's name is printed with a failure, since all rows share these two checks.
    EXPECT_EQ(errors(t), c.errors) << c.name;
  }
}

// Recovery: what is skipped, what is recorded and where.
const Case kErrorCases[] = {
    {"option without ';' before the next line",
     "option a = 1\nmessage M {}",
     "OptionStmt[option OptionRef[a] = NumVal[1]] MessageDeclStmt[message M Block[{ }]]",
     {"'Semicolon' is expected@13"}},
    {"option without ';' and more on its line",
     "option a = 1 b c; message M {}",
     "OptionStmt[option OptionRef[a] = NumVal[1] b c ;] MessageDeclStmt[message M Block[{ }]]",
     {"'Semicolon' is expected@13", "Unexpected token@15", "Unexpected token@16"}},
    {"word that begins no statement",
     "foo message M {}",
     "foo MessageDeclStmt[message M Block[{ }]]",
     {"Unexpected token@4"}},
    {"broken statement skipped to its ';'",
     "= 1 2; syntax = \"proto3\";",
     "= 1 2 ; SyntaxStmt[syntax = \"proto3\" ;]",
     {"Unexpected token@2", "Unexpected token@4", "Unexpected token@5"}},
    {"lone number in a message",
     "message M { 1 }",
     "MessageDeclStmt[message M Block[{]] 1 }",
     {"'RightCurly' is expected@12", "Unexpected token@14", "Unexpected token@15"}},
    {"angle value closed by a curly",
     "option a = <b: 1};",
     "OptionStmt[option OptionRef[a] = MessageVal[< IdFieldId[b] : NumVal[1]]] } ;",
     {"'RightAngle' is expected@16", "'Semicolon' is expected@16", "Unexpected token@17"}},
    {"map in a oneof is a plain field",
     "message M { oneof o { map<a,b> m = 1; } }",
     "MessageDeclStmt[message M Block[{ OneOfFieldDeclStmt[oneof o Block[{ "
     "MessageFieldDeclStmt[TypeRef[map] MessageVal[< IdFieldId[a] , IdFieldId[b] >] m = 1 ;] "
     "}]] }]]",
     {"'Id' is expected@25", "'Eq' is expected@25", "Value is expected@27", "Value is expected@29",
      "'Semicolon' is expected@31", "Unexpected token@33", "Unexpected token@35",
      "Unexpected token@36"}},
    {"field in a service ends the block",
     "service S { int32 a = 1; }",
     "ServiceDeclStmt[service S Block[{]] int32 a = 1 ; }",
     {"'RightCurly' is expected@12", "Unexpected token@18", "Unexpected token@20",
      "Unexpected token@22", "Unexpected token@23", "Unexpected token@26"}},
    {"missing pieces",
     "import; package; message {} enum E",
     "ImportStmt[import ;] PackStmt[package ;] MessageDeclStmt[message Block[{ }]] "
     "EnumDeclStmt[enum E]",
     {"Import path is expected@6", "Package name is expected@15", "'Id' is expected@25",
      "Block is expected@34"}},
    {"option without name or value",
     "option = ;",
     "OptionStmt[option = ;]",
     {"Unexpected token@7", "Value is expected@9"}},
    {"reserved and extensions without ranges",
     "message M { reserved; extensions 1 to; }",
     "MessageDeclStmt[message M Block[{ ReservedStmt[reserved] EmptyStmt[;] "
     "ExtensionsStmt[extensions IdRange[1 to]] EmptyStmt[;] }]]",
     {"Range is expected@20", "Unexpected token@37"}},
    {"rpc without returns or types",
     "service S { rpc A (B) (C); rpc D () returns (stream); }",
     "ServiceDeclStmt[service S Block[{ RpcDeclStmt[rpc A ( TypeRef[B] ) ( TypeRef[C] ) ;] "
     "RpcDeclStmt[rpc D ( ) returns ( stream ) ;] }]]",
     {"Unexpected token@22", "Message type is expected@34", "Message type is expected@51"}},
    {"field without type or name",
     "message M { optional = 1; map<> x; }",
     "MessageDeclStmt[message M Block[{ MessageFieldDeclStmt[optional = NumVal[1] ;] "
     "MapFieldDeclStmt[map < > x ;] }]]",
     {"Type is expected@21", "'Id' is expected@21", "Type is expected@30", "'Comma' is expected@30",
      "Type is expected@30", "'Eq' is expected@33", "Value is expected@33"}},
    {"dangling dots",
     "package a.; message M { .b. = 1; .x. y = 2; }",
     "PackStmt[package PackName[a .] ;] MessageDeclStmt[message M Block[{ "
     "MessageFieldDeclStmt[TypeRef[. b .] = NumVal[1] ;] "
     "MessageFieldDeclStmt[TypeRef[. x . y] = NumVal[2] ;] }]]",
     {"'Id' is expected@10", "'Id' is expected@28", "'Id' is expected@28", "'Id' is expected@39"}},
};

// Offsets point at the token the parser stands on when it records the error. A missing piece is
// thus reported where the next token starts: in "option a = 1\nmessage M {}" the ';' is missed at
// 13, the start of `message`, not at 12 where the number ends. A skipped token is reported after
// it has been passed: "foo message M {}" skips `foo` at 0 and records offset 4. A ';' that ends a
// skipped run adds no error, so "= 1 2;" gives three errors for its four tokens.
TEST(PbParser, Recovery) {
  for (const Case& c : kErrorCases) {
    core::RawTree t = parse(c.text);
    EXPECT_EQ(shape(t), c.shape) << c.name;
    EXPECT_EQ(errors(t), c.errors) << c.name;
    // The shape leaves trivia out, so white space lost during recovery would show up only here.
    EXPECT_EQ(std::string(t.text(t.root())), c.text) << c.name;
  }
}

// Trivia before a node's first token and after its last belong to the enclosing node.
TEST(PbParser, TriviaStaysOutsideNodes) {
  // The line comment and its newline take 8 bytes and the indent 2, so the message starts at byte
  // 10. Its text must stop at the closing brace, before the space and the tail comment.
  core::RawTree t = parse("// lead\n  message M {} // tail\n");
  const core::NodeId msg = child_of_kind(t, t.root(), PbNodeKind::MessageDeclStmt);
  // Stops the test here if no message was found, as the checks below read the node's text and
  // range.
  ASSERT_FALSE(msg.is_null());
  EXPECT_EQ(std::string(t.text(msg)), "message M {}");
  EXPECT_EQ(t.range(msg).start, 10u);
}

// Parsing the same text twice gives the same nodes under the same ids.
TEST(PbParser, SameTextSameIds) {
  const std::string text = "syntax = \"proto3\";\nmessage A { message B { int32 x = 1; } }\n";
  // Each call parses the text afresh, so the comparison below is between two independent trees and
  // not two dumps of one.
  const auto dump = [&] {
    core::RawTree t = parse(text);
    // The root id is taken before the tree is moved into the shared one; afterwards `t` has been
    // moved from and must not be asked for it.
    const core::NodeId root = t.root();
    std::string out;
    core::dump_subtree(core::RawNode(core::share_tree(std::move(t)), root), out);
    return out;
  };
  EXPECT_EQ(dump(), dump());
}

// Checks name_token() on each kind of declaration, including two that have no name to give. The
// names sit at different places: after the keyword in a message, after the label and `group` in a
// group, after the type in a field, and first in an enum value.
TEST(PbParser, NameTokens) {
  const std::string text =
      "message M { optional group G = 1 {} repeated int32 f = 2; map<a, b> mf = 3;\n"
      "  oneof o {} }\n"
      "enum E { V = 0; }\n"
      "service S { rpc R (A) returns (B); }\n"
      "extend X {}\n"
      "message {}\n";
  core::RawTree tr = parse(text);
  const core::NodeId root = tr.root();
  const core::SharedTree t = core::share_tree(std::move(tr));
  std::vector<std::string> names;
  // Walks the whole tree, each parent before its children, which is why M comes ahead of the group
  // and fields in its body in the expected list.
  for (auto d = core::RawNode(t, root).descendants(); auto n = d.next();) {
    // Nodes that are not statements, such as blocks, type references and values, fail the cast and
    // are passed over.
    auto st = PbStmt::cast(*n);
    if (!st) continue;
    auto name = st->name_token();
    // A statement without a name token is listed as "-", so it still takes its place in the list
    // instead of vanishing from it.
    names.push_back(std::string(node_kind_name(st->kind)) + "=" +
                    (name ? name->text_string() : std::string("-")));
  }
  // `extend X` names the type it extends, not itself, so it has no name token. The last message
  // has none because its name is missing from the text.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "MessageDeclStmt=M", "GroupFieldDeclStmt=G", "MessageFieldDeclStmt=f",
                       "MapFieldDeclStmt=mf", "OneOfFieldDeclStmt=o", "EnumDeclStmt=E",
                       "EnumFieldDeclStmt=V", "ServiceDeclStmt=S", "RpcDeclStmt=R",
                       "ExtendDeclStmt=-", "MessageDeclStmt=-"}));
}

// Reads a sequence of adjacent string literals both piece by piece and joined.
TEST(PbParser, StringValPieces) {
  core::RawTree t = parse("import \"a\\\"b\" 'c' \"\" \"unterminated");
  const core::NodeId imp = child_of_kind(t, t.root(), PbNodeKind::ImportStmt);
  const core::NodeId seq = child_of_kind(t, imp, PbNodeKind::StringSeq);
  ASSERT_FALSE(seq.is_null());
  // Quotes are stripped but escapes are not decoded: the first piece keeps its backslash and is
  // four characters long. The empty literal still yields a piece of its own, and the unterminated
  // one loses just its opening quote, as it has no closing one.
  EXPECT_EQ(string_val_pieces(t, seq),
            (std::vector<std::string_view>{"a\\\"b", "c", "", "unterminated"}));
  // The joined text is the pieces end to end with nothing between them, so the empty piece leaves
  // no trace: 4 + 1 + 0 + 12 characters.
  EXPECT_EQ(string_val_text(t, seq), "a\\\"bcunterminated");
}

// FileRoot accepts a Root node and throws core::FatalError for a node of another kind.
TEST(PbParser, FileRootOfAnotherNodeIsABrokenInvariant) {
  core::RawTree tr = parse("message M {}");
  const core::NodeId root = tr.root();
  const core::SharedTree t = core::share_tree(std::move(tr));
  EXPECT_NO_THROW(FileRoot(core::RawNode(t, root)));
  // The text starts right at `message`, so the root's first child is the declaration. With leading
  // white space it would be a trivia token, and the error text below would differ.
  const core::NodeId msg = t->first_child(root);
  try {
    FileRoot bad{core::RawNode(t, msg)};
    // Reached only if the constructor did not throw, so a cast that passes silently fails the
    // test.
    FAIL() << "no failure";
  } catch (const core::FatalError& e) {
    EXPECT_STREQ(e.what(), "Can't cast to FileRoot (was MessageDeclStmt)");
  }
}

// Nesting past the limit keeps its text as tokens of the node at the limit; no input reaches
// the stack's end.
TEST(PbParser, DeepNestingIsBounded) {
  // One way to nest: `open` is repeated to go down and `close` to come back up, after a `prefix`
  // that puts the parser where such nesting is allowed.
  struct Deep {
    const char* name;
    std::string prefix, open, close;
  };
  // The rows cover blocks as well as values, since the limit has to hold for both. Groups need a
  // message body around them, so their prefix opens one that is left unclosed. That and the
  // options' missing ';' do not matter, as the checks ask for the text and a TooDeep error and not
  // for a clean error list.
  const Deep cases[] = {
      {"messages", "", "message M { ", "} "},
      {"message values", "option o = ", "{ a ", "} "},
      {"angle values", "option o = ", "< a: ", "> "},
      {"lists", "option o = ", "[ ", "] "},
      {"groups", "message M { ", "optional group G = 1 { ", "} "},
  };
  for (const Deep& d : cases) {
    std::string text = d.prefix;
    // 20000 levels are 100 times kMaxNesting, so a parser that went down a level for each opener
    // would go far past the limit.
    for (int i = 0; i < 20000; ++i) text += d.open;
    for (int i = 0; i < 20000; ++i) text += d.close;
    core::RawTree t = parse(text);
    // The part below the limit is not parsed into nodes, but its tokens must still be in the tree,
    // in order.
    EXPECT_EQ(std::string(t.text(t.root())), text) << d.name;
    bool too_deep = false;
    // The payload means a PbParseError code only in events of kind ParseError, so the kind is
    // tested before the number is compared.
    for (const core::SyntaxError& e : t.errs())
      too_deep = too_deep || (e.kind == core::SyntaxError::ParseError &&
                              e.payload == static_cast<std::uint8_t>(PbParseError::TooDeep));
    EXPECT_TRUE(too_deep) << d.name;
  }
  // Just inside the limit everything is parsed.
  std::string ok;
  // Builds exactly kMaxNesting, that is 200, nested messages. A limit check that is off by one and
  // refuses the 200th block would record a TooDeep error here.
  for (std::uint32_t i = 0; i < kMaxNesting; ++i) ok += "message M { ";
  for (std::uint32_t i = 0; i < kMaxNesting; ++i) ok += "} ";
  EXPECT_EQ(errors(parse(ok)), Errs{});
}

// Inputs unlike real files: bytes that are not UTF-8 and a NUL, a single word of 10 MiB, a string
// of 1 MiB that is never closed, and long runs of braces and quotes. They may parse into anything,
// so only the text is checked, which must come back whole.
TEST(PbParser, OddBytesAndLongLines) {
  // The first text is given its length because a string built from the bare literal would end at
  // the NUL and lose what follows it.
  const std::string cases[] = {
      std::string("message \xff\xfe M { int32 \0 a = 1; }", 30),
      std::string(10 << 20, 'a'),
      "message M { string s = 1 [default = \"" + std::string(1 << 20, 'x'),
      std::string(100000, '{') + std::string(100000, '"'),
  };
  for (const std::string& text : cases) {
    core::RawTree t = parse(text);
    // Comparing sizes first gives a short, readable failure when text was lost or added.
    EXPECT_EQ(t.text(t.root()).view().size(), text.size());
    // A plain true-or-false check, because a failed EXPECT_EQ would print both strings, up to 10
    // MiB each.
    EXPECT_TRUE(std::string_view(t.text(t.root())) == text);
  }
}

}  // namespace
}  // namespace parser_tests
}  // namespace qelvish::pb_lang
