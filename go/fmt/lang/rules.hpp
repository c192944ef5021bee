#pragma once
// The Go formatting rules: they walk a file's declarations down through statements,
// expressions and types and record print items (go/fmt/core/printer.hpp). They read the tree
// and never edit it; a child a rule looks for that is missing (broken source) only skips the
// steps that use it, and node kinds no rule knows are passed over.
//
// Expression depth: a top-level expression has depth 1; operands of binary operators, the
// callee and arguments of calls with several arguments, and indices are one level deeper, and
// parentheses give one level back. Binary operators of precedence 4 and 5 lose their blanks
// below depth 1 (`f(a+b, c)`), and at depth 1 when both levels mix (`a*b + c`).
//
// One file per concern: decls.cpp (top level, declarations, signatures), stmts.cpp, exprs.cpp,
// types.cpp, lists.cpp (expression lists, composite literal values, parameter lists) and
// trivia.cpp (line breaks, blank lines, bracketed lists).

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/inlined_vector.h>

#include "go/fmt/core/edits.hpp"
#include "go/fmt/core/printer.hpp"
#include "go/lang/parser/kinds.hpp"

namespace qelvish::go_fmt::lang {

using go_lang::GoNodeKind;
using go_lang::GoTokenKind;
using K = GoTokenKind;
using N = GoNodeKind;

// ---- kinds of (tree, id) ----
inline bool is_token(const RawTree& t, NodeId n) {
  return t.entry(n).tag == go_lang::kGoTokenMarker;
}
// Inlined everywhere: the rules ask it of nearly every node, and a call costs more than the test.
[[gnu::always_inline]] inline bool is_tok(const RawTree& t, NodeId n, K k) {
  const core::NodeEntry& e = t.entry(n);
  return e.tag == go_lang::kGoTokenMarker && e.token_kind == go_lang::raw(k);
}
inline bool is_node(const RawTree& t, NodeId n, N k) {
  return t.entry(n).tag == go_lang::raw(k);
}
inline std::optional<N> node_kind(const RawTree& t, NodeId n) {
  const std::uint8_t tag = t.entry(n).tag;
  if (tag == go_lang::kGoTokenMarker) return std::nullopt;
  return static_cast<N>(tag);
}
inline bool is_ws(const RawTree& t, NodeId n) {
  return is_tok(t, n, K::Ws);
}
inline bool is_comment(const RawTree& t, NodeId n) {
  const core::NodeEntry& e = t.entry(n);
  return e.tag == go_lang::kGoTokenMarker && (e.token_kind == go_lang::raw(K::LineComment) ||
                                              e.token_kind == go_lang::raw(K::MultiLineComment));
}
inline bool is_trivia(const RawTree& t, NodeId n) {
  const core::NodeEntry& e = t.entry(n);
  return e.tag == go_lang::kGoTokenMarker && go_lang::is_trivia(static_cast<K>(e.token_kind));
}
// A token's text (the fast path of RawTree::token_text for text that lies in the source).
inline std::string_view text(const RawTree& t, NodeId n) {
  const core::NodeEntry& e = t.entry(n);
  if (e.text_start() != core::TEXT_IN_EXT)
    return std::string_view(t.source()->data() + e.text_start(), e.text_len());
  return t.token_text(n);
}
inline bool has_newline(std::string_view s) {
  return s.find('\n') != std::string_view::npos;
}
// A whitespace token that holds a line feed.
inline bool is_newline_ws(const RawTree& t, NodeId n) {
  return is_ws(t, n) && has_newline(text(t, n));
}
// The semicolon the lexer inserts at a line end (empty text).
inline bool is_empty_semi(const RawTree& t, NodeId n) {
  return is_tok(t, n, K::Semicolon) && text(t, n).empty();
}
inline bool is_expr(const RawTree& t, NodeId n) {
  return go_lang::node_group::Expr.contains(static_cast<N>(t.entry(n).tag));
}
bool is_type(const RawTree& t, NodeId n);
inline bool is_stmt(const RawTree& t, NodeId n) {
  const std::uint8_t tag = t.entry(n).tag;
  return tag != go_lang::kGoTokenMarker && go_lang::is_stmt_kind(static_cast<N>(tag));
}
bool is_decl(const RawTree& t, NodeId n);
inline bool is_binary(const RawTree& t, NodeId n) {
  return go_lang::node_group::Binary.contains(static_cast<N>(t.entry(n).tag));
}
inline bool is_unary(const RawTree& t, NodeId n) {
  return go_lang::node_group::Unary.contains(static_cast<N>(t.entry(n).tag));
}

// Calls f(id, entry) for every token under `root` in document order: in arena order when the
// tree is fresh from the parser (no edit yet), else leaf by leaf. Tokens made during the walk
// are not visited.
template <typename F>
void for_each_token(const RawTree& t, NodeId root, F&& f) {
  if (!t.modified() && root.raw == 0 && root == t.root()) {
    // `f` may add nodes, which can move the arena: each entry is looked up afresh.
    // The entries a little further on are fetched while this one is read (the walk would
    // otherwise wait at every line of the arena).
    constexpr std::uint32_t kAhead = 48;
    const auto count = std::uint32_t(t.node_count());
    for (std::uint32_t i = 0; i < count; ++i) {
      const core::NodeEntry& e = t.entry(NodeId{i});
      if (i + kAhead < count) __builtin_prefetch(&e + kAhead);
      if (e.tag == go_lang::kGoTokenMarker) f(NodeId{i}, e);
    }
    return;
  }
  for (NodeId n = t.first_leaf(root); !n.is_null(); n = t.next_leaf(n)) {
    const core::NodeEntry& e = t.entry(n);
    if (e.tag == go_lang::kGoTokenMarker) f(n, e);
  }
}

// ---- children ----
inline NodeId child_tok(const RawTree& t, NodeId n, K k) {
  for (NodeId c = t.first_child(n); !c.is_null(); c = t.entry(c).next_sibling)
    if (is_tok(t, c, k)) return c;
  return NodeId::null();
}
// The last token of kind `k` among the children of `n` (a closing token: a node holds one of
// each kind). A walk forwards: the tree finds no previous sibling without one.
inline NodeId closer_tok(const RawTree& t, NodeId n, K k) {
  NodeId found;
  for (NodeId c = t.first_child(n); !c.is_null(); c = t.next_sibling(c))
    if (is_tok(t, c, k)) found = c;
  return found;
}
inline NodeId child_node(const RawTree& t, NodeId n, N k) {
  for (NodeId c = t.first_child(n); !c.is_null(); c = t.entry(c).next_sibling)
    if (is_node(t, c, k)) return c;
  return NodeId::null();
}
// The i-th child (from 0) that is an expression / a type.
NodeId child_expr(const RawTree& t, NodeId n, int i = 0);
NodeId child_type(const RawTree& t, NodeId n);
// The first sibling after `from` that is a type.
NodeId type_after(const RawTree& t, NodeId from);
// The first child token that is neither whitespace nor a comment.
NodeId first_code_token(const RawTree& t, NodeId n);
int count_exprs(const RawTree& t, NodeId n);

// Built from a file's tree by the formatting rules: the entry of the building walk.
void record_items(Printer& p);

// Sorts the import specs of the import declarations under `root` that lie in the region, as
// gofmt does (imports.cpp).
void sort_imports(Edits& e, NodeId root, const std::function<bool(NodeId)>& in_region);

// Comments as Go's printer writes them (doc_comment.cpp): doc comments (a group in column 1
// followed by a token in column 1 on the next line) rewritten by the rules of Go's doc comment
// syntax, trailing blanks of line comments removed; for the comments under `root` in the region.
// Returns where the file's build constraint lines stand (line comments "//go:build ..." or
// "// +build ...").
enum class BuildLines : std::uint8_t {
  None,
  InHeader,    // all among the comments before the first token of code
  PastHeader,  // one or more after it
};
BuildLines rewrite_comments(Edits& e, NodeId root, const std::function<bool(NodeId)>& in_region);
// Whether a comment's text is a "//go:build" or "// +build" line (build_lines.cpp).
bool is_build_line(std::string_view comment);
// Once the whitespace is laid out, the build constraint lines of the file under `root` as Go's
// printer leaves them: the "//go:build" line written from the "// +build" lines, or those from
// it, in one block above the package clause (build_lines.cpp); a constraint comment after code
// on its line stays and counts for nothing. `where`: as rewrite_comments
// found them (InHeader: only the text up to the first token of code is read). The text changes
// only when every token it edits lies in the region; `crlf`: line breaks written are CRLF.
// Returns a token it inserted, null when nothing changed.
NodeId fix_build_lines(Edits& e, NodeId root, BuildLines where, bool crlf,
                       const std::function<bool(NodeId)>& in_region);
// The comment lines Go's printer writes for a doc comment (a group of comment texts), or none
// when it leaves the group as it is.
std::optional<std::vector<std::string>> format_doc_comment(std::span<const std::string_view> list);
// The text of a block comment over several lines as Go's printer writes it on a line `level`
// tabs deep: the indentation its lines share replaced by the tabs (`column_one`: it began in
// column 1), trailing blanks removed.
std::string block_comment_text(std::string_view text, unsigned level, bool column_one, bool crlf);

class Rules {
 public:
  explicit Rules(Printer& p) : p_(p), t_(p.tree()) {}

  void file(NodeId root);

  // decls.cpp
  // The token that names a declaration's kind (`package`, `import`, `const`, ...; Error for a
  // broken one).
  K decl_token(NodeId d) const;
  // Whether a declaration ends with a value continued on further lines (`var x = a +` `b`).
  bool ends_continued(NodeId d) const;
  void print_decl(NodeId d);
  void print_import_decl(NodeId d);
  void print_fn_decl(NodeId d);
  void print_ty_decl(NodeId d);
  void print_var_decl(NodeId d);
  void print_func_sign(unsigned depth, NodeId f);
  void print_param_spec(unsigned depth, NodeId ps);
  void print_ty_param_list(NodeId l);
  void print_id_list(NodeId l);

  // stmts.cpp
  void print_stmt(NodeId s);

  // exprs.cpp
  void print_expr(unsigned depth, NodeId e);

  // types.cpp
  void print_type(unsigned depth, NodeId ty);
  void print_ty_elem(NodeId e);

  // lists.cpp
  // How the elements of a list sit between the tokens around it.
  struct ListCtx {
    bool sizes_known = false;  // the list has both an opening and a closing token
    NodeId opener;             // the token before the first element, when it counts
    NodeId closer;             // the token after the list, when a break before it ends sections
    bool comp_lit = false;     // elements are keyed elements of a composite literal
  };
  void print_expr_list(unsigned depth, NodeId l, const ListCtx& ctx);
  void print_comp_lit_value(NodeId v);
  void print_param_list(unsigned depth, NodeId l);

  // trivia.cpp
  // The line break in the run of trivia directly before / after a node (before: else the
  // blank right before it, where a rule may break the line).
  NodeId newline_before(NodeId n) const;
  // The first / last token of code of a node (none for a node without one).
  NodeId first_code_leaf(NodeId n) const;
  NodeId last_code_leaf(NodeId n) const;
  // Before the `)` of a group or of a call's arguments Go's printer has an unindent pending: a
  // comment on a line of its own in the column of `)`, and every comment after it, is written
  // at the level of `)`.
  void outdent_comments_before(NodeId close);
  // Drops the semicolons among the children of `n` that Go's printer leaves out: all of them,
  // or with `between_stmts` those that do not stand between two statements.
  void drop_semicolons(NodeId n, bool between_stmts = false);
  // The line breaks before a node (recorded on the node: the gap before it is where the walk
  // reads the rule).
  void break_before(NodeId n, Break kind, unsigned min);
  NodeId first_newline_after(NodeId n) const;
  // The first line break among the following siblings, passing trivia and `pass` tokens.
  void section_break_after(NodeId n, std::optional<K> pass);
  // When the siblings strictly between `prev` and `member` hold two or more line feeds, every
  // line break among them ends the alignment sections.
  void blank_line_breaks(NodeId member, NodeId prev);
  // The column (in bytes, a tab counting one) at which a node stands, when only blanks come
  // before it on its line.
  std::optional<unsigned> line_indent(NodeId n) const;
  // The members between an opening and a closing token: indented when written over several
  // lines, separators spaced, blank lines and multi-line members ending alignment sections.
  // The line breaks of a parenthesized group of specs or a list of fields: exactly one after
  // the opening token and before the closing one, and at least one between members.
  template <typename Member>
  void group_breaks(NodeId open, NodeId close, const Member& member) {
    bool any = false;
    for (NodeId c = t_.next_sibling(open); !c.is_null() && c != close; c = t_.next_sibling(c)) {
      if (!member(c)) continue;
      break_before(c, any ? Break::Line : Break::Forced, 1);
      any = true;
    }
    if (any) p_.set_break(close, Break::Forced, 1);
  }
  template <typename Member, typename Visit = void (*)(NodeId)>
  void bracketed(
      NodeId open, NodeId close, K sep, const Member& member, bool indent,
      const Visit& visit = [](NodeId) {});

 private:
  // stmts.cpp
  enum class BlockKind : std::uint8_t {
    Plain,
    FuncBody,  // of a function declaration or literal (`owner`)
    Select,    // of a select statement
  };
  // Returns whether the block stays on one line (a function body that fits, an empty select).
  bool block(NodeId b, BlockKind kind, NodeId owner);
  // Whether the body of the function declaration or literal `owner` fits on its line, as Go's
  // printer measures it: braces on the line of the header, at most five statements that never
  // break, at most 100 columns from `func` to the last statement.
  bool one_line_body(NodeId owner, NodeId body);
  void if_stmt(NodeId s);
  void for_stmt(NodeId s);
  void switch_stmt(NodeId s);
  void assign_stmt(NodeId s);
  void return_stmt(NodeId s);
  void case_clause(NodeId c);
  void outdent_case_clause(NodeId c);
  // exprs.cpp
  struct BinSummary {
    unsigned problem = 0;  // 0: none
    bool prec4 = false;
    bool prec5 = false;
  };
  BinSummary print_bin_expr(unsigned depth, NodeId b);
  void call(unsigned depth, NodeId a);
  void slice(unsigned depth, NodeId s);
  // types.cpp
  bool body_braces(NodeId s, K keyword, std::span<const NodeId> members, NodeId& lc, NodeId& rc);
  void struct_type(NodeId s);
  void intfc_type(NodeId s);
  // lists.cpp
  void list_layout(unsigned depth, NodeId container, std::span<const NodeId> elems,
                   const ListCtx& ctx);
  // The parts of an element of a composite literal: for `key: value` the two expressions and the
  // colon; for a lone value, the value as `key`.
  struct KeyedParts {
    NodeId colon, key, value;
  };
  KeyedParts keyed_element(NodeId e);
  // The length of a node's text as the rules lay it out on one line, comments left out; with
  // `stop`, of its children before that one.
  std::uint32_t laid_out_size(NodeId n, NodeId stop = NodeId::null());

  Printer& p_;
  const RawTree& t_;
  std::vector<NodeId> memos_;  // nodes whose scratch word holds laid_out_size

 public:
  // Gives the scratch words of the memo back (the layout expects them at 0).
  ~Rules() {
    for (NodeId n : memos_) p_.scratch(n) = 0;
  }
};

template <typename Member, typename Visit>
void Rules::bracketed(NodeId open, NodeId close, K sep, const Member& member, bool indent,
                      const Visit& visit) {
  if (NodeId lb = first_newline_after(open); !lb.is_null()) p_.mark_section_break(lb);
  if (indent) {
    for (NodeId c = p_.prev_sibling(close); !c.is_null() && c != open; c = p_.prev_sibling(c)) {
      // Semicolons never count: Go's printer leaves them out.
      if ((sep != K::Semicolon && is_tok(t_, c, sep)) || is_comment(t_, c) || member(c)) {
        p_.push_op(open, Side::After, IndentOp::IndentOnBreak);
        p_.push_op(c, Side::After, IndentOp::Dedent);
        break;
      }
    }
  }
  NodeId prev = open;
  for (NodeId c = t_.next_sibling(open); !c.is_null() && c != close; c = t_.next_sibling(c)) {
    if (is_tok(t_, c, sep)) {
      p_.set_space(c, Side::Before, Space::Never);
      if (t_.next_sibling(c) != close) p_.set_space(c, Side::After, Space::Always);
    } else if (member(c)) {
      visit(c);
      blank_line_breaks(c, prev);
      prev = c;
      // A member written over several lines ends the alignment section after it.
      if (p_.spans_lines(c)) section_break_after(c, sep);
    }
  }
}

}  // namespace qelvish::go_fmt::lang
