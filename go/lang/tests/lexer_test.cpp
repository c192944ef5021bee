/*
 * Pins down the lexical layer of the Go front end with tables of input and expected output. Token
 * cases run through lex(), which also checks that the tokens cover the input without gaps; other
 * tests cover kind names, operator numbering, string escapes and header extraction. The last test
 * renders lexical errors as message and byte offset, then requires the pass guided by the lexer's
 * notes to agree with the full scan of the same text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "go/lang/parser/extract.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/lang/parser/lex_errors.hpp"
#include "go/lang/parser/lexer.hpp"
#include "go/lang/parser/parser.hpp"
#include "go/lang/parser/str_lit.hpp"

namespace qelvish::go_lang {
namespace {

// "Kind:text" for every token, texts of empty tokens as "".
std::vector<std::string> lex(std::string_view text) {
  std::vector<std::string> out;
  GoLexer lx(text);
  // End offset of the tokens seen so far. Each token must start exactly here; an inserted
  // semicolon has length zero, so it leaves the value unchanged and the next token starts at the
  // same offset.
  std::uint32_t covered = 0;
  // A token is read before the first at_end() test, so empty input leaves the loop at once and
  // yields an empty list.
  for (lx.next_token(); !lx.at_end(); lx.next_token()) {
    EXPECT_EQ(lx.start(), covered) << "tokens must be contiguous";
    covered += lx.len();
    // The first colon ends the kind name, so "VarDclAssign::=" in the table means kind
    // VarDclAssign with text ":=".
    out.push_back(std::string(token_kind_name(lx.kind())) + ":" + std::string(lx.token_text()));
  }
  // Catches input dropped after the last token, which the check inside the loop cannot see.
  EXPECT_EQ(covered, text.size());
  return out;
}

using V = std::vector<std::string>;

// The text is a plain C string, so these inputs cannot hold a NUL byte; the lexical error cases
// use string_view for that.
struct LexCase {
  const char* text;
  V tokens;
};

TEST(GoLexer, Tokens) {
  // An automatic semicolon is a token with empty text, placed before the whitespace that holds the
  // newline, after a line comment but before a block comment that spans lines. It follows
  // identifiers, return and break, but not import or go. Malformed input still yields tokens:
  // "0b12" splits into 0b1 and 2, and "0779" into 077 and 9, while "0789i" stays whole because Go
  // reads an imaginary literal with a leading zero as decimal.
  const LexCase cases[] = {
      {"", {}},
      {"a\n", {"Id:a", "Semicolon:", "Ws:\n"}},
      {"a \n", {"Id:a", "Ws: ", "Semicolon:", "Ws:\n"}},
      {"a // c\nb", {"Id:a", "Ws: ", "LineComment:// c", "Semicolon:", "Ws:\n", "Id:b"}},
      {"a /* x\ny */", {"Id:a", "Ws: ", "Semicolon:", "MultiLineComment:/* x\ny */"}},
      {"a /* x */\n", {"Id:a", "Ws: ", "MultiLineComment:/* x */", "Semicolon:", "Ws:\n"}},
      {"/*/ x */", {"MultiLineComment:/*/ x */"}},
      {"/* open", {"MultiLineComment:/* open"}},
      {"return\nbreak\n",
       {"KwReturn:return", "Semicolon:", "Ws:\n", "KwBreak:break", "Semicolon:", "Ws:\n"}},
      {"import\ngo\n", {"KwImport:import", "Ws:\n", "KwGo:go", "Ws:\n"}},
      {"&^= &^ && ... ..",
       {"BitAndNotAssign:&^=", "Ws: ", "BitAndNot:&^", "Ws: ", "LogicAnd:&&",
        "Ws: ", "RestArgs:...", "Ws: ", "Dot:.", "Dot:."}},
      {"<<= >>= <- := != <= >= ~ ++ --",
       {"LShiftAssign:<<=", "Ws: ", "RShiftAssign:>>=", "Ws: ", "ChanDir:<-",
        "Ws: ", "VarDclAssign::=", "Ws: ", "NotEq:!=", "Ws: ", "Lte:<=", "Ws: ", "Gte:>=", "Ws: ",
        "Tilde:~", "Ws: ", "Inc:++", "Ws: ", "Dec:--"}},
      {"0b12", {"BinIntLit:0b1", "DecIntLit:2"}},
      {"0x1p-2 0x1.8 0x 0Xabi",
       {"HexFloatLit:0x1p-2", "Ws: ", "HexFloatLit:0x1.8", "Ws: ", "HexIntLit:0x",
        "Ws: ", "ImHexIntLit:0Xabi"}},
      {"1_000 1.5e+3 1e 2i .5 .5i 0o17 0O7i",
       {"DecIntLit:1_000", "Ws: ", "DecFloatLit:1.5e+3", "Ws: ", "DecFloatLit:1e",
        "Ws: ", "ImDecIntLit:2i", "Ws: ", "DecFloatLit:.5", "Ws: ", "ImDecFloatLit:.5i",
        "Ws: ", "OctIntLit:0o17", "Ws: ", "ImOctIntLit:0O7i"}},
      {"089 017.5 02e3 017 0b1i",
       {"DecIntLit:089", "Ws: ", "DecFloatLit:017.5", "Ws: ", "DecFloatLit:02e3",
        "Ws: ", "OctIntLit:017", "Ws: ", "ImBinIntLit:0b1i"}},
      {"0779", {"OctIntLit:077", "DecIntLit:9"}},
      {"1.", {"DecFloatLit:1."}},
      {"'\\x41' '' 'a", {"RuneLit:'\\x41'", "Ws: ", "RuneLit:''", "Ws: ", "RuneLit:'a"}},
      // A literal of several characters is one token up to its closing quote, as Go scans it;
      // an unclosed one ends at the line's end.
      {"'xy'zz 'ab\nc",
       {"RuneLit:'xy'", "Id:zz", "Ws: ", "RuneLit:'ab", "Semicolon:", "Ws:\n", "Id:c"}},
      {"\"ab\ncd\"", {"StringLit:\"ab", "Semicolon:", "Ws:\n", "Id:cd", "StringLit:\""}},
      {"\"a\\\"b\"", {"StringLit:\"a\\\"b\""}},
      {"`a\nb` `open", {"RawStringLit:`a\nb`", "Ws: ", "RawStringLit:`open"}},
      {"# \f $", {"Error:#", "Ws: ", "Error:\f", "Ws: ", "Error:$"}},
      {"é ñx1 π", {"Id:é", "Ws: ", "Id:ñx1", "Ws: ", "Id:π"}},
      {"break continue fallthrough interface package",
       {"KwBreak:break", "Ws: ", "KwContinue:continue", "Ws: ", "KwFallthrough:fallthrough",
        "Ws: ", "KwIntfc:interface", "Ws: ", "KwPackage:package"}},
      {"x\xff\xfe y", {"Id:x", "Error:\xff", "Error:\xfe", "Ws: ", "Id:y"}},
      {"\xe2\x82", {"Error:\xe2\x82"}},
      {"a;b", {"Id:a", "Semicolon:;", "Id:b"}},

      // Valid Go that must not be rejected or misread.
      {"0789i 00089i 0123i 0i 0o7i",
       {"ImDecIntLit:0789i", "Ws: ", "ImDecIntLit:00089i", "Ws: ", "ImDecIntLit:0123i",
        "Ws: ", "ImDecIntLit:0i", "Ws: ", "ImOctIntLit:0o7i"}},
      {"\xEF\xBB\xBFpackage p", {"Ws:\xEF\xBB\xBF", "KwPackage:package", "Ws: ", "Id:p"}},
      {"a \xEF\xBB\xBF", {"Id:a", "Ws: ", "Error:\xEF\xBB\xBF"}},
  };
  for (const auto& c : cases) EXPECT_EQ(lex(c.text), c.tokens) << "input: " << c.text;
}

// Only a newline triggers the automatic semicolon in this lexer; reaching the end of the text does
// not, even after a token that would get one before a newline.
TEST(GoLexer, NoSemicolonAtEndOfText) {
  EXPECT_EQ(lex("x"), V({"Id:x"}));
  EXPECT_EQ(lex(")"), V({"RightParen:)"}));
}

TEST(GoKinds, Texts) {
  // Kinds with a fixed spelling return that spelling; Id and Error, whose text varies, fall back
  // to the kind's name.
  EXPECT_EQ(token_kind_text(GoTokenKind::Comma), ",");
  EXPECT_EQ(token_kind_text(GoTokenKind::Dot), ".");
  EXPECT_EQ(token_kind_text(GoTokenKind::BitAndNotAssign), "&^=");
  EXPECT_EQ(token_kind_text(GoTokenKind::Id), "Id");
  EXPECT_EQ(token_kind_text(GoTokenKind::Error), "Error");
  EXPECT_EQ(token_kind_text(GoTokenKind::KwIntfc), "interface");
  EXPECT_EQ(node_kind_name(GoNodeKind::MethodReceiver), "MethodReceiver");
  EXPECT_EQ(node_kind_name(GoNodeKind::SelectCase), "SelectCase");
  for (int i = 0; i < token_group::RealLiteral.size(); ++i) {
    const GoTokenKind k = token_group::RealLiteral.at(i);
    // The pairing is checked through names: DecIntLit must map to ImDecIntLit. A new real literal
    // kind in the group needs an imaginary partner named this way.
    EXPECT_EQ("Im" + std::string(token_kind_name(k)), token_kind_name(imaginary_of(k)));
  }
  EXPECT_EQ(imaginary_of(GoTokenKind::HexFloatLit), GoTokenKind::ImHexFloatLit);
  // Operator numbers, node kinds and operator tokens line up.
  for (int op = 0; op < kBinOpCount; ++op) {
    // An operator's number is its index in kBinOpTokens, and looking up the token must return that
    // index. Listing a token twice would fail here, since it can map back to only one number.
    EXPECT_EQ(bin_op_of_token(kBinOpTokens[op]), op);
    // Node kinds must follow the same order as the tokens; a shift in either list shows up as a
    // name that is not the token's name plus "Expr".
    EXPECT_EQ(node_kind_name(bin_node_kind(op)),
              std::string(token_kind_name(kBinOpTokens[op])) + "Expr");
  }
}

TEST(GoStrLit, Unescape) {
  const std::pair<const char*, std::string> cases[] = {
      {R"("a\x2fb")", "a/b"},
      {R"("a\\b")", "a\\b"},
      {R"("\u00e9")", "\xc3\xa9"},
      {R"("\xc3\xa9")", "\xc3\xa9"},
      {R"("\303\251")", "\xc3\xa9"},
      {R"("\101")", "A"},
      {R"("\1")", std::string("\x01")},
      {R"("\ud800x")", "x"},
      {R"("a\qb")", "ab"},
      {R"("a\xZb")", "aZb"},
      {R"("\U0001F600")", "\xf0\x9f\x98\x80"},
      {R"("\t\n\"")", "\t\n\""},
      {R"("héllo")", "héllo"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(unescape_go_str(in), want) << in;
  EXPECT_EQ(remove_backquotes("`a/b`"), "a/b");
  // Backquotes inside the text go too, not just the outer pair.
  EXPECT_EQ(remove_backquotes("`a`b`"), "ab");
}

TEST(GoStrLit, EscapeRoundTrip) {
  EXPECT_EQ(escape_go_str("a\tb"), "a\\tb");
  EXPECT_EQ(escape_go_str("a\\b"), "a\\\\b");
  EXPECT_EQ(escape_go_str("a\"b"), "a\\\"b");
  EXPECT_EQ(escape_go_str("github.com/x/y"), "github.com/x/y");
  // escape_go_str returns the body without quotes, while unescape_go_str takes a whole literal, so
  // the quotes are added in between.
  for (std::string s : {"a\a\b\t\n\v\f\rz", "q\"\\é", "plain/path"})
    EXPECT_EQ(unescape_go_str("\"" + escape_go_str(s) + "\""), s);
}

TEST(GoExtract, Header) {
  const char* text =
      "// doc\npackage main\n\nimport (\n\t\"fmt\"\n\tx \"os\"\n)\nimport `a/b`\n\nfunc main() "
      "{}\n";
  EXPECT_EQ(extract::pack_name(text), "main");
  // Paths come in source order from grouped and single imports, quoted or raw, with the alias x
  // left out.
  EXPECT_EQ(extract::import_paths(text), std::vector<std::string>({"fmt", "os", "a/b"}));
  // A missing name is nullopt here, where GoFile::pack_name() gives an empty string for a file
  // without a package clause.
  EXPECT_EQ(extract::pack_name("func f()"), std::nullopt);
  EXPECT_EQ(extract::pack_name("package ;"), std::nullopt);
  EXPECT_EQ(extract::import_paths("package p; import \"a\"; import . \"b\"; var x"),
            std::vector<std::string>({"a", "b"}));
  EXPECT_TRUE(extract::import_paths("").empty());
}

// Lexical errors: "message@offset", at most one per token, where Go's scanner
// reports its first error for the token.
TEST(GoLexer, LexicalErrors) {
  using namespace std::string_view_literals;
  // A string_view with the sv suffix keeps the NUL bytes some cases contain; built from a bare C
  // string, it would stop at the first one.
  struct Case {
    std::string_view text;
    V errors;
  };
  const Case cases[] = {
      // Unterminated literals and comments, at their start.
      {"\"abc", {"Closing quote is expected@0"}},
      {"\"abc\n\"d\"", {"Closing quote is expected@0"}},
      {"`abc\n", {"Closing quote is expected@0"}},
      {"'a", {"Closing quote is expected@0"}},
      {"x /* abc\n", {"'*/' is expected@2"}},
      {"\"\\q\\z", {"Closing quote is expected@0"}},
      // Rune literals of other than one character.
      {"''", {"One character is expected@0"}},
      {"'ab' 'c'", {"One character is expected@0"}},
      // Escapes: unknown, too few digits, out of range, the other quote.
      {"\"\\q\"", {"Valid escape sequence is expected@2"}},
      {"\"\\x4\"", {"Valid escape sequence is expected@4"}},
      {"\"\\xZZ\"", {"Valid escape sequence is expected@3"}},
      {"\"\\400\"", {"Valid escape sequence is expected@2"}},
      {"\"\\uD800\"", {"Valid escape sequence is expected@2"}},
      {"'\\\"' \"\\'\"",
       {"Valid escape sequence is expected@2", "Valid escape sequence is expected@7"}},
      {"\"\\a\\x41\\u00e9\\U0001F600\\101\\\"\" '\\''", {}},
      // Numbers.
      {"0x 0b 0o", {"Digit is expected@2", "Digit is expected@5", "Digit is expected@8"}},
      {"0b12 089 0o8",
       {"Digit is not valid here@3", "Digit is not valid here@6", "Digit is not valid here@11"}},
      {"1e 1e+ 0x1p", {"Digit is expected@2", "Digit is expected@6", "Digit is expected@11"}},
      {"1__2 1_ 0x_ _1", {"Digit is expected@2", "Digit is expected@6", "Digit is expected@10"}},
      {"0x1.8", {"'p' exponent is expected@5"}},
      {"0b1.0 0o7e1 1p2",
       {"Radix point or exponent is not valid here@3",
        "Radix point or exponent is not valid here@9",
        "Radix point or exponent is not valid here@13"}},
      {"0128.5 089.5e1 0789i 0x_1 0_1 1_000 .5e-3 0x1.8p1i 0O17 0B1", {}},
      // Characters that start no token; inside literals and comments, NUL, bytes
      // that are not UTF-8 and a byte order mark.
      {"a # $ ? \\ \f",
       {"'Error' is not expected@2", "'Error' is not expected@4", "'Error' is not expected@6",
        "'Error' is not expected@8", "'Error' is not expected@10"}},
      {"x\u2170 \u20ac", {"'Error' is not expected@1", "'Error' is not expected@5"}},
      {"a \xff\x80 b \0"sv, {"'Error' is not expected@2", "'Error' is not expected@7"}},
      {"\"a\0b\" // \xc3\n`\xef\xbb\xbf`"sv,
       {"Character is not allowed here@2", "Character is not allowed here@9",
        "Character is not allowed here@12"}},
      {"\xef\xbb\xbfpackage p", {}},
      // Where a token of the toolchain ends inside one of the lexer's.
      {"'a\"b' #\" 0128 0b12 1p2",
       {"One character is expected@0", "'Error' is not expected@6", "Closing quote is expected@7"}},
      {"x\u2170y\u2170 = 1", {"'Error' is not expected@1", "'Error' is not expected@5"}},
      {"p\xef\xbb\xbf", {"'Error' is not expected@1"}},
      {"\u00e9t\u00e9 \u0394x := \"\u65e5\u672c\" // \u00e7a\n", {}},
  };
  for (const auto& c : cases) {
    V got;
    for (const auto& e : lexical_errors(c.text))
      got.push_back(syntax_error_message(e) + "@" + std::to_string(e.offset));
    // The lists are compared whole, so both a missing error and an extra or reordered one fail.
    EXPECT_EQ(got, c.errors) << c.text;
    // Guided by the tokens the lexer notes, the pass finds the same.
    GoLexer::Notes notes;
    GoLexer lx(c.text);
    // Set before the first token is read, so that the notes cover the text from its start. The
    // loop below has no body because the notes are all it is run for.
    lx.set_notes(&notes);
    for (lx.next_token(); !lx.at_end(); lx.next_token()) {
    }
    EXPECT_EQ(lexical_errors(c.text, notes), lexical_errors(c.text)) << c.text;
  }
}

}  // namespace
}  // namespace qelvish::go_lang
