/*
 * Turns short texts into trees through the real AstBuilder. The lexer always holds one scanned
 * token, the builder reads it through a binding's static functions, and the parser steers the
 * builder with marks, starts and finishes. parse() runs the whole path and returns a shared tree,
 * while make_builder() stops before parsing so that a test can drive the builder itself.
 */
#pragma once
// A small language for driving the builder and the handles in tests:
//   tokens: identifiers, whitespace, "//" line comments, ( ) + ; and anything else as Error
//   nodes:  Root, Call, Args, Binary, Stmt
// Two bindings: one with lexer checkpoints (shaped like the Go binding) and
// one without (shaped like the Protocol Buffers binding).

#include <cstdint>
#include <string>
#include <string_view>

#include "core/core/builder/ast_builder.hpp"
#include "core/core/input/input.hpp"
#include "core/core/model/raw/raw_node.hpp"

namespace qelvish::core::testlang {

enum Node : uint8_t { Root = 0, Call = 1, Args = 2, Binary = 3, Stmt = 4, NODE_COUNT = 5 };
// The values index the array in tok_name, so both must keep the same order. NO_TOK is the number
// of kinds and also the lexer's kind at the end of input.
enum Tok : uint8_t {
  Id = 0,
  Ws = 1,
  Comment = 2,
  LParen = 3,
  RParen = 4,
  Plus = 5,
  Semi = 6,
  Error = 7,
  NO_TOK = 8
};

inline std::string_view node_name(uint8_t k) {
  static constexpr std::string_view names[] = {"Root", "Call", "Args", "Binary", "Stmt"};
  return k < NODE_COUNT ? names[k] : "?";
}
inline std::string_view tok_name(uint8_t k) {
  static constexpr std::string_view names[] = {"Id",     "Ws",   "Comment", "LParen",
                                               "RParen", "Plus", "Semi",    "Error"};
  return k < NO_TOK ? names[k] : "?";
}
constexpr bool is_trivia(uint8_t k) {
  return k == Ws || k == Comment;
}

// Built once, on the first call; both bindings return this same object.
inline const Lang& lang() {
  static const Lang l{
      "test", NODE_COUNT, NO_TOK, Id, node_name, tok_name, [](uint8_t k) { return is_trivia(k); }};
  return l;
}

struct Lexer {
  Input input;
  uint8_t kind = NO_TOK;
  uint32_t start = 0;
  uint32_t len = 0;
  uint8_t flags[2] = {0, 0};

  explicit Lexer(std::string_view text) : input(text) { next_token(); }

  void next_token() {
    // Calling again at the end is harmless: it gives the same empty NO_TOK token at the end of the
    // text.
    if (input.at_end()) {
      kind = NO_TOK;
      start = uint32_t(input.pos);
      len = 0;
      return;
    }
    start = uint32_t(input.pos);
    const char c = input.cur[0];
    // Moves by the size of input.cur, not by a fixed byte, and reloads it for the next character
    // test.
    const auto bump = [&] {
      input.pos += input.cur.size();
      input.load_cur();
    };
    const auto is_id = [](char ch) {
      return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_';
    };
    if (is_id(c)) {
      kind = Id;
      while (!input.at_end() && is_id(input.cur[0])) bump();
    } else if (c == ' ' || c == '\n' || c == '\t') {
      kind = Ws;
      while (!input.at_end() &&
             (input.cur[0] == ' ' || input.cur[0] == '\n' || input.cur[0] == '\t'))
        bump();
      // Later tokens do not clear this, so a rewind has to bring the old value back with the
      // position.
      flags[0] = 1;
    } else if (c == '/' && input.pos + 1 < input.text.size() && input.text[input.pos + 1] == '/') {
      // The newline is left for the next token, which is a Ws.
      kind = Comment;
      while (!input.at_end() && input.cur[0] != '\n') bump();
    } else {
      // A "/" with no second one after it also ends up here, as Error.
      kind = c == '(' ? LParen : c == ')' ? RParen : c == '+' ? Plus : c == ';' ? Semi : Error;
      bump();
    }
    len = uint32_t(input.pos) - start;
  }
};

// The binding without checkpoints or parser state.
struct PlainBinding {
  using Lexer = testlang::Lexer;
  using ParserState = NoParserState;
  // The qualified name matters: a plain lang() would find this member and call itself. The same
  // holds for is_trivia below.
  static const Lang& lang() { return testlang::lang(); }
  static constexpr uint8_t NO_TOKEN = NO_TOK;
  static constexpr bool is_trivia(uint8_t k) { return testlang::is_trivia(k); }
  static uint8_t token_kind(const Lexer& l) { return l.kind; }
  static uint32_t token_start(const Lexer& l) { return l.start; }
  static uint32_t token_len(const Lexer& l) { return l.len; }
  static void next_token(Lexer& l) { l.next_token(); }
};

// The binding with checkpoints and a parser state word.
struct Binding : PlainBinding {
  using ParserState = uint64_t;

  // The cursor lies behind the current token, which is already scanned. For "a+b" at the start it
  // is 1, with Id, start 0 and len 1, so restoring needs no new scan.
  struct LexerState {
    uint64_t cursor;
    uint8_t kind;
    uint32_t start, len;
    uint8_t flags[2];
  };
  static LexerState save_lexer(const Lexer& l) {
    return {l.input.pos, l.kind, l.start, l.len, {l.flags[0], l.flags[1]}};
  }
  static void restore_lexer(Lexer& l, const LexerState& s) {
    l.input.set_pos(s.cursor);
    l.kind = s.kind;
    l.start = s.start;
    l.len = s.len;
    l.flags[0] = s.flags[0];
    l.flags[1] = s.flags[1];
  }
};

using Builder = AstBuilder<Binding>;

// The lexer runs over the shared copy that the builder also gets, not over the caller's text, so
// token positions refer to the tree's own source.
inline Builder make_builder(std::string_view text) {
  SharedStr s = make_shared_str(std::string(text));
  Lexer lx(*s);
  return Builder(s, lx);
}

// A tiny grammar:  file = stmt* ; stmt = expr ";" ; expr = atom ("+" atom)* ;
// atom = Id [ "(" expr* ")" ]  (Call with Args). Unknown tokens become errors.
struct Parser {
  Builder& b;

  // Ends because atom() consumes a token whenever input is left, even one that fits nowhere.
  void file() {
    while (!b.at_eof()) stmt();
  }
  void stmt() {
    uint32_t m = b.mark();
    Marker h = b.start(m);
    expr();
    b.expect(Semi);
    b.finish(std::move(h), Stmt);
  }
  void expr() {
    uint32_t m = b.mark();
    atom();
    while (b.at(Plus)) {
      // Starting at the mark taken before the first atom wraps what is already parsed, so "a+b+c"
      // nests to the left: the second Binary holds the first, "+" and c.
      Marker h = b.start(m);
      b.advance();
      atom();
      b.finish(std::move(h), Binary);
    }
  }
  void atom() {
    if (b.at(Id)) {
      uint32_t m = b.mark();
      b.advance();
      if (b.at(LParen)) {
        // Call opens at the mark before the name and Args at the "(", so "f(a)" becomes Call with
        // f and Args "(a)". The inner node has to be finished first.
        Marker call = b.start(m);
        uint32_t am = b.mark();
        Marker args = b.start(am);
        b.advance();
        while (!b.at_eof() && !b.at(RParen) && !b.at(Semi)) expr();
        // The loop also stops at ";", so in "f(a;" the missing ")" is noticed here and the ";" is
        // left for stmt().
        b.expect(RParen);
        b.finish(std::move(args), Args);
        b.finish(std::move(call), Call);
      }
      return;
    }
    if (b.at_eof()) {
      // Reached by "a+", for example; there is no token to consume.
      b.push_error(BuilderEvent::token_expected(Id));
      return;
    }
    // The error comes before advance(), while the current kind is still that of the bad token.
    b.push_error(BuilderEvent::unexpected_token(b.current_kind()));
    b.advance();
  }
};

inline SharedTree parse(std::string_view text) {
  Builder b = make_builder(text);
  Parser{b}.file();
  return share_tree(std::move(b).build_raw(nullptr));
}

}  // namespace qelvish::core::testlang
