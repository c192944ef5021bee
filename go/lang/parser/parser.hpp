#pragma once
// The Go parser: recursive descent over the tree builder. It never stops at an
// error: errors are recorded beside the tree and skipped regions become
// ErrDecl / ErrStmt / ErrElem nodes, so every text yields a complete tree.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/core/model/raw/raw_tree.hpp"
#include "go/lang/parser/binding.hpp"

namespace qelvish::go_lang {

// ParseError codes.
enum class ParseErrorCode : std::uint8_t {
  Expr = 0,      // "Expression is expected"
  Stmt = 1,      // "Statement is expected"
  Type = 2,      // "Type is expected"
  Block = 3,     // "Block is expected"
  FuncSign = 4,  // "Function signature is expected"
  // Lexical errors (lex_errors.hpp).
  LitEnd = 5,        // "Closing quote is expected"
  CommentEnd = 6,    // "'*/' is expected"
  Escape = 7,        // "Valid escape sequence is expected"
  Digit = 8,         // "Digit is expected"
  BadDigit = 9,      // "Digit is not valid here"
  HexExponent = 10,  // "'p' exponent is expected"
  BadRadix = 11,     // "Radix point or exponent is not valid here"
  RuneLen = 12,      // "One character is expected"
  BadChar = 13,      // "Character is not allowed here"
};

// Block kinds of the parser state.
enum class BlockKind : std::uint8_t { Ordinary = 0, Select = 1, Switch = 2 };

// The message of a syntax error record: "'X' is expected", "'X' is not expected"
// or the ParseError text.
std::string syntax_error_message(const core::SyntaxError& e);

// A builder over `text` whose lexer stands on the first token.
GoAstBuilder make_go_builder(core::SharedStr text);

// The rules. Each takes the builder at its current token and returns whether it
// recognised its construct.
class GoParser {
 public:
  explicit GoParser(GoAstBuilder& b, bool skip_bodies = false) : b_(b), skip_bodies_(skip_bodies) {}

  void parse_top_level_decls();
  bool parse_top_level_decl();
  // A function declaration alone, as parse_top_level_decls reads it (fn_decl_reparsed).
  bool parse_lone_fn_decl();
  bool parse_stmt();
  bool parse_block(BlockKind kind);
  bool parse_simple_stmt();
  bool parse_expr(std::uint8_t min_prec = 1);
  bool parse_type();

 private:
  using K = GoTokenKind;
  using N = GoNodeKind;
  using Checkpoint = GoAstBuilder::Checkpoint;

  // Builder shorthands.
  K cur() const { return static_cast<K>(b_.current_kind()); }
  bool at(K k) const { return b_.current_kind() == raw(k); }
  bool at_end() const { return b_.at_eof(); }
  std::uint32_t mark() { return b_.mark(); }
  core::Marker open() { return b_.start(b_.mark()); }
  core::Marker start(std::uint32_t m) { return b_.start(m); }
  void close(core::Marker m, N kind);
  void drop(core::Marker m) { b_.drop(std::move(m)); }
  void bump() { b_.advance(); }
  bool eat(K k);
  bool expect(K k);
  void err_expected(K k);
  void err_parse(ParseErrorCode code);
  void err_unexpected(K k);
  Checkpoint checkpoint() const { return b_.checkpoint(); }
  void rewind(const Checkpoint& c);
  // Whether a line break lies in the trivia before the current token.
  bool newline_before() const;
  K peek_after_current();

  // Parser-state word.
  std::uint64_t& state() { return b_.state(); }
  BlockKind block_kind() { return static_cast<BlockKind>(state() & 0xFF); }
  bool restricted() { return (state() >> 8) & 1; }
  std::uint32_t depth() { return static_cast<std::uint32_t>(state() >> 32); }
  void set_block_kind(BlockKind k) {
    state() = (state() & ~0xFFull) | static_cast<std::uint8_t>(k);
  }
  void set_restricted(bool on) { state() = (state() & ~0x100ull) | (on ? 0x100ull : 0); }
  void set_depth(std::uint32_t d) {
    state() = (state() & 0xFFFFFFFFull) | (static_cast<std::uint64_t>(d) << 32);
  }
  void enter_header() {
    set_restricted(true);
    set_depth(0);
  }

  bool parse_simple_stmt_in(bool allow_label);
  bool parse_grouped(bool (GoParser::*elem)());
  bool parse_import_spec();
  bool parse_var_decl();
  bool parse_var_spec();
  bool parse_ty_decl();
  bool parse_ty_spec();
  bool parse_expr_list();
  bool parse_if_stmt();
  bool parse_fn_decl();
  // A function declaration's body read without its statements (skip_bodies_).
  void parse_skipped_body();
  bool parse_return_stmt();
  bool parse_unary_expr(std::uint32_t& m);
  bool parse_operand(std::uint32_t& m);
  void parse_postfix(std::uint32_t m);
  bool parse_comp_lit_value(std::uint32_t m);
  bool parse_type_at(std::uint32_t& m);
  bool parse_struct_type();
  bool parse_intfc_type();
  bool parse_func_sign();
  bool parse_param_list();
  bool parse_id_list();
  bool parse_ty_params();
  bool parse_ty_param_decl();
  bool parse_ty_elem();
  bool parse_embedded_field();
  bool parse_err_node(N kind);
  bool parse_too_deep(std::uint32_t* at_mark);
  // Records ',' is expected when another expression follows without a comma.
  bool missing_comma_then_expr();
  // After an element of a comma-separated list: true when a comma was eaten and
  // the list goes on; records missing commas between expressions.
  template <typename End>
  bool after_list_expr(const End& end);

  // Lookahead: decisions that need more than the next token read a copy of the
  // lexer and never record events. Bracket groups are skipped through a table
  // of group ends filled as groups are first scanned, so every decision costs
  // only the tokens at its own bracket level and parsing stays linear.
  static void scan_next(GoLexer& lx);
  // From an opening bracket to its closer (or the end of the input).
  void skip_group(GoLexer& lx);
  // From the first token of a type past its end (type-shaped tokens only).
  void skip_type(GoLexer& lx);
  // Past one unary expression; whether it is a type element (a type literal,
  // "~x" or such in parentheses) as opposed to a value or a plain name.
  bool scan_unary_is_type_elem(GoLexer& lx, std::uint32_t level);
  // Past a binary expression; whether any operand is a type element.
  bool scan_binary_is_type_elem(GoLexer& lx, std::uint32_t level);
  // At "[" after a name: whether name [...] is a name and an array or slice type
  // rather than an instantiated type.
  bool brackets_are_array_type(GoLexer lx);
  // Whether the current token is the first character of its line.
  bool at_line_start() const;
  // At "func": whether a function or method declaration follows (a name, or a receiver and a
  // name), which no statement can be.
  bool func_decl_follows();
  bool func_decl_follows(GoLexer lx);  // the same, at lx's current token
  // At "<-": whether a channel type follows (`<-chan T` with no postfix operator after T)
  // rather than a receive.
  bool recv_starts_chan_type();
  // After "(" of a parameter list: whether the parameters are named.
  bool params_are_named();
  // At "[" after the name of a type spec: whether type parameters follow.
  bool ty_spec_has_params();
  // After "case" in a block that is neither a switch nor a select body: whether
  // the clause holds a communication (assignment or send) rather than values.
  bool case_holds_comm();

  GoAstBuilder& b_;
  // Whether function declarations' bodies are kept as one SkippedBody token each.
  bool skip_bodies_ = false;
  std::unordered_map<std::uint32_t, GoLexer::State> group_ends_;  // opener offset -> closer
  std::vector<std::uint32_t> group_stack_;
  // Where a missing closing brace before a declaration was reported (blocks nested in the body
  // end at the same place and report nothing more).
  std::uint32_t missing_brace_at_ = UINT32_MAX;
  std::uint32_t nesting_ = 0;
  N last_closed_ = N::Root;
  // The var or const declaration being parsed, and how many of its specs came before.
  bool const_decl_ = false;
  std::uint32_t spec_index_ = 0;

  friend struct NestGuard;
};

// Parses a whole file: lexer, builder, the file rule, build.
core::RawTree parse_go_file(core::SharedStr text, core::UrlRef url);
// The same, but the statements of each function declaration's body are one SkippedBody token
// between the braces: a tree of the declarations only, far smaller for a huge file. The tree is
// still lossless (the token holds the body's text).
core::RawTree parse_go_file_decls(core::SharedStr text, core::UrlRef url);

// The tree parse_go_file gives for `text`, the text of `old` (a tree from parse_go_file) after
// an edit between the braces of the body of `decl`, a top-level function declaration: only the
// declaration's new text is parsed, and the rest of the tree is taken from `old` (see
// RawTree::with_top_child_replaced). `delta` is the new text's length minus the old one's. None
// when that is not sure to give the tree of a full parse: either tree has a syntax error in the
// declaration or at its ends, or the new text of the declaration does not parse as one function
// declaration whose body ends at its end. The parser reads left to right and is at top level
// again after the body's closing brace, so the text after it parses as it did.
std::optional<core::RawTree> fn_decl_reparsed(const core::RawTree& old, core::NodeId decl,
                                              core::SharedStr text, std::int64_t delta);

}  // namespace qelvish::go_lang
