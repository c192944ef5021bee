/*
 * Table tests that pin how the lexer cuts text into tokens. Each row gives an input and the
 * expected token list, and lex() writes the real tokens in the same notation, so one string
 * comparison checks kinds, texts and order together. While it walks the tokens, lex() also checks
 * that they join up without gaps and reach the end of the input, so every row tests coverage too.
 * A separate test pins what the lexer reports once its input is used up.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "pb/lang/lexer.hpp"

namespace qelvish::pb_lang {
namespace {

using namespace std::string_view_literals;

// "Kind(text) Kind(text) ...", checking on the way that the tokens cover the text.
std::string lex(std::string_view text) {
  std::string out;
  PbLexer lx(text);
  std::uint32_t expect_start = 0;
  // The lexer stands on its first token as soon as it is built, so the loop reads a token before
  // it advances. An empty text is at its end at once and gives "".
  while (!lx.at_end()) {
    EXPECT_EQ(lx.start(), expect_start) << "gap before a token of " << text;
    // An empty token would pass the check on the start above, as it leaves expect_start where it
    // was.
    EXPECT_GT(lx.len(), 0u);
    if (!out.empty()) out += ' ';
    out += token_kind_name(static_cast<PbTokenKind>(lx.kind()));
    out += '(';
    out += lx.token_text();
    out += ')';
    // For "1a" the first token is 0..1, so the next must start at 1; it ends at 2, the size of the
    // text.
    expect_start = lx.start() + lx.len();
    lx.next_token();
  }
  EXPECT_EQ(expect_start, text.size()) << "tokens do not reach the end of " << text;
  return out;
}

// The texts are views with a length, not C strings, so that a row can hold a NUL byte.
struct Case {
  const char* name;
  std::string_view text;
  std::string_view tokens;
};

// Rows pin where a token stops. In "0789" the 8 is no octal digit, so OctLit ends after "07" and
// "89" is a new DecInt; in "1..2" the first dot goes to "1." and the second to ".2".
const Case kCases[] = {
    {"empty", "", ""},
    {"syntax line", "syntax = 'x';", "Id(syntax) Ws( ) Eq(=) Ws( ) StringLit('x') Semicolon(;)"},
    {"dotted name", "a.b_1._c", "Id(a) Dot(.) Id(b_1) Dot(.) Id(_c)"},
    {"digit then letter", "1a", "DecInt(1) Id(a)"},
    {"punctuation", "(){}[]<>;:=,/",
     "LeftParen(() RightParen()) LeftCurly({) RightCurly(}) LeftSquare([) RightSquare(]) "
     "LeftAngle(<) RightAngle(>) Semicolon(;) Colon(:) Eq(=) Comma(,) Slash(/)"},
    // Numbers.
    {"zero then 8", "08", "DecInt(0) DecInt(8)"},
    {"octal then decimal", "0789", "OctLit(07) DecInt(89)"},
    {"hex", "0x 0X1f 0xg", "HexLit(0x) Ws( ) HexLit(0X1f) Ws( ) HexLit(0x) Id(g)"},
    {"signed numbers", "-1 +0x2 -.5 -07",
     "DecInt(-1) Ws( ) HexLit(+0x2) Ws( ) FloatLit(-.5) Ws( ) OctLit(-07)"},
    {"signed float words", "-inf +nan -Infinity -NaN inf",
     "FloatLit(-inf) Ws( ) FloatLit(+nan) Ws( ) FloatLit(-Infinity) Ws( ) FloatLit(-NaN) Ws( ) "
     "Id(inf)"},
    {"sign before another word", "-infx -in -x",
     "Error(-) Id(infx) Ws( ) Error(-) Id(in) Ws( ) "
     "Error(-) Id(x)"},
    {"sign at the end", "+", "Error(+)"},
    {"floats", ".5 5. 1.e5 0.5e-3 1E+5 017.5",
     "FloatLit(.5) Ws( ) FloatLit(5.) Ws( ) FloatLit(1.e5) Ws( ) FloatLit(0.5e-3) Ws( ) "
     "FloatLit(1E+5) Ws( ) FloatLit(017.5)"},
    {"doubled exponent letter", "1ee5", "FloatLit(1ee5)"},
    {"lone exponent letter", "1e", "FloatLit(1e)"},
    {"two dots", "..", "Dot(.) Dot(.)"},
    {"range of floats", "1..2", "FloatLit(1.) FloatLit(.2)"},
    {"dot then exponent word", ".e5", "Dot(.) Id(e5)"},
    // Strings.
    {"quotes inside the other quote", "'a\"b' \"c'd\"",
     "StringLit('a\"b') Ws( ) StringLit(\"c'd\")"},
    {"escaped quote", R"("a\"b" x)", R"(StringLit("a\"b") Ws( ) Id(x))"},
    {"short hex escape", R"("\x4g")", R"(StringLit("\x4g"))"},
    {"octal escape of three", R"("\1234")", R"(StringLit("\1234"))"},
    {"unterminated string", "\"abc\ndef", "StringLit(\"abc\ndef)"},
    {"backslash at the end", "\"a\\", "StringLit(\"a\\)"},
    // Comments.
    {"line comment before CR LF", "// c\r\nx", "LineComment(// c\r) Ws(\n) Id(x)"},
    {"block comment with extra stars", "/* a **/x", "MultiLineComment(/* a **/) Id(x)"},
    {"unterminated block comment", "/* a", "MultiLineComment(/* a)"},
    {"empty block comment", "/**/", "MultiLineComment(/**/)"},
    {"opening star is not a closing one", "/*/ x */", "MultiLineComment(/*/ x */)"},
    {"comment closer outside a comment", "*/", "Error(*) Slash(/)"},
    // White space and odd characters.
    {"unicode white space", "a\u00a0\u3000\u2028b", "Id(a) Ws(\u00a0\u3000\u2028) Id(b)"},
    {"non-ascii letter", "\u00e9x", "Error(\u00e9) Id(x)"},
    {"byte order mark", "\ufeffsyntax", "Error(\ufeff) Id(syntax)"},
    {"error characters", "#*~", "Error(#) Error(*) Error(~)"},
    {"invalid utf-8 and NUL", std::string_view("\xff\xc3(\0a", 5),
     "Error(\xff) Error(\xc3) LeftParen(() Error(\0) Id(a)"sv},
};

TEST(PbLexer, Tokens) {
  for (const Case& c : kCases) EXPECT_EQ(lex(c.text), c.tokens) << c.name;
}

// At the end the kind is "none" and the last token's place stays.
TEST(PbLexer, EndKeepsLastToken) {
  PbLexer lx("ab");
  EXPECT_EQ(lx.kind(), raw(PbTokenKind::Id));
  lx.next_token();
  EXPECT_TRUE(lx.at_end());
  // The text "ab" is one token, so the place that stays is start 0, length 2.
  EXPECT_EQ(lx.start(), 0u);
  EXPECT_EQ(lx.len(), 2u);
  // Advancing again at the end must be harmless: the lexer is still at its end.
  lx.next_token();
  EXPECT_TRUE(lx.at_end());
}

}  // namespace
}  // namespace qelvish::pb_lang
