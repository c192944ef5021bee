#include "go/lang/parser/parser.hpp"

#include <cstring>
#include <vector>

#include "go/lang/parser/lex_errors.hpp"

namespace qelvish::go_lang {

namespace {

using K = GoTokenKind;
using N = GoNodeKind;

// Nesting beyond this many guarded rule frames degrades to an error node.
constexpr std::uint32_t kMaxNesting = 1500;

std::string_view node_name_u8(std::uint8_t k) { return node_kind_name(static_cast<GoNodeKind>(k)); }
std::string_view token_name_u8(std::uint8_t k) { return token_kind_name(static_cast<GoTokenKind>(k)); }
bool trivia_u8(std::uint8_t k) { return k >= 89 && k <= 91; }

}  // namespace

const core::Lang& go_lang_desc() {
  static const core::Lang lang{"go", kGoTokenMarker, kGoNoToken, raw(GoTokenKind::Id),
                               node_name_u8, token_name_u8, trivia_u8};
  return lang;
}

std::string syntax_error_message(const core::SyntaxError& e) {
  switch (e.kind) {
    case core::SyntaxError::TokenExpectedError:
    case core::SyntaxError::UnexpectedTokenError: {
      std::string out = "'";
      out += token_kind_text(static_cast<GoTokenKind>(e.payload));
      out += e.kind == core::SyntaxError::TokenExpectedError ? "' is expected" : "' is not expected";
      return out;
    }
    default:
      switch (e.payload) {
        case 1: return "Statement is expected";
        case 2: return "Type is expected";
        case 3: return "Block is expected";
        case 4: return "Function signature is expected";
        case 5: return "Closing quote is expected";
        case 6: return "'*/' is expected";
        case 7: return "Valid escape sequence is expected";
        case 8: return "Digit is expected";
        case 9: return "Digit is not valid here";
        case 10: return "'p' exponent is expected";
        case 11: return "Radix point or exponent is not valid here";
        case 12: return "One character is expected";
        case 13: return "Character is not allowed here";
        default: return "Expression is expected";
      }
  }
}

GoAstBuilder make_go_builder(core::SharedStr text) {
  GoLexer lx(*text);
  lx.next_token();
  return GoAstBuilder(std::move(text), lx);
}

core::RawTree parse_go_file(core::SharedStr text, core::UrlRef url) {
  // Each thread keeps its event buffer between parses: fresh buffers cost page
  // faults that serialise parallel parsing in the kernel.
  thread_local std::vector<core::BuilderEvent> pooled;
  GoLexer::Notes notes;
  GoLexer lx(*text);
  lx.set_notes(&notes);
  lx.next_token();
  GoAstBuilder b(text, lx);
  {
    std::vector<core::BuilderEvent> fresh;
    fresh.swap(b.events_mut());
    b.events_mut().swap(pooled);
    b.events_mut().assign(fresh.begin(), fresh.end());
  }
  GoParser(b).parse_top_level_decls();
  if (!b.at_eof()) core::fatal("ast_builder: before building the input should be consumed");
  std::vector<core::SyntaxError> lex_errs = lexical_errors(*text, notes);
  core::RawTree tree = core::build_tree_from_events(GoBinding::lang(), std::move(text), std::move(url), b.events());
  merge_lexical_errors(std::move(lex_errs), tree.errs_mut());
  constexpr std::size_t kMaxPooledEvents = std::size_t(8) << 20;
  if (b.events().size() <= kMaxPooledEvents) {
    b.events_mut().clear();
    pooled.swap(b.events_mut());
  }
  return tree;
}

// Counts guarded rule frames; past the limit the rule degrades.
struct NestGuard {
  GoParser& p;
  explicit NestGuard(GoParser& parser) : p(parser) { ++p.nesting_; }
  ~NestGuard() { --p.nesting_; }
  bool too_deep() const { return p.nesting_ > kMaxNesting; }
};

// ---------------------------------------------------------------------------
// Shorthands

void GoParser::close(core::Marker m, N kind) {
  b_.finish(std::move(m), raw(kind));
  last_closed_ = kind;
}

bool GoParser::eat(K k) {
  if (!at(k)) return false;
  bump();
  return true;
}

bool GoParser::expect(K k) { return b_.expect(raw(k)); }

void GoParser::err_expected(K k) { b_.push_error(core::BuilderEvent::token_expected(raw(k))); }
void GoParser::err_parse(ParseErrorCode code) {
  b_.push_error(core::BuilderEvent::parse_error(static_cast<std::uint8_t>(code)));
}
void GoParser::err_unexpected(K k) { b_.push_error(core::BuilderEvent::unexpected_token(raw(k))); }

void GoParser::rewind(const Checkpoint& c) { b_.restore(c); }

bool GoParser::newline_before() const {
  const std::uint32_t from = b_.trivia_start();
  const std::uint32_t to = at_end() ? static_cast<std::uint32_t>(b_.text()->size()) : b_.current_start();
  if (to <= from) return false;
  return std::memchr(b_.text()->data() + from, '\n', to - from) != nullptr;
}

// The kind of the token after the current one (the end of input as kGoNoToken).
GoTokenKind GoParser::peek_after_current() {
  GoLexer lx = b_.lexer();
  do lx.next_token();
  while (!lx.at_end() && is_trivia(lx.kind()));
  return lx.kind();
}

template <typename End>
bool GoParser::after_list_expr(const End& end) {
  for (;;) {
    if (eat(K::Comma)) return true;
    if (end()) return false;
    if (!missing_comma_then_expr()) return false;
  }
}

bool GoParser::missing_comma_then_expr() {
  Checkpoint c = checkpoint();
  err_expected(K::Comma);
  if (parse_expr()) return true;
  rewind(c);
  return false;
}

// ---------------------------------------------------------------------------
// File and declarations

void GoParser::parse_top_level_decls() {
  // A file with any token starts with its package clause; imports come before
  // the other declarations.
  if (!at_end() && !at(K::KwPackage)) err_expected(K::KwPackage);
  bool any_decl = false, other_decl = false;
  while (!at_end()) {
    if ((at(K::KwPackage) && any_decl) || (at(K::KwImport) && other_decl)) err_unexpected(cur());
    const K first = cur();
    if (parse_top_level_decl()) {
      any_decl = true;
      if (first != K::KwPackage && first != K::KwImport) other_decl = true;
      if (at(K::RightParen) || at(K::RightCurly) || at_end()) continue;
      if (!eat(K::Semicolon)) err_expected(K::Semicolon);
      continue;
    }
    core::Marker m = open();
    err_unexpected(cur());
    bump();
    while (!at_end() && !at(K::RightParen) && !at(K::RightCurly) && !at(K::Semicolon) && !newline_before()) bump();
    close(std::move(m), N::ErrDecl);
    eat(K::Semicolon);
  }
}

bool GoParser::parse_top_level_decl() {
  switch (cur()) {
    case K::KwConst:
    case K::KwVar:
      return parse_var_decl();
    case K::KwType:
      return parse_ty_decl();
    case K::KwPackage: {
      core::Marker m = open();
      bump();
      expect(K::Id);
      close(std::move(m), N::PackDecl);
      return true;
    }
    case K::KwImport: {
      core::Marker m = open();
      bump();
      if (eat(K::LeftParen)) {
        parse_grouped(&GoParser::parse_import_spec);
      } else if (!parse_import_spec()) {
        err_expected(K::StringLit);
      }
      close(std::move(m), N::ImportDecl);
      return true;
    }
    case K::KwFunc:
      return parse_fn_decl();
    default:
      return false;
  }
}

// The elements of a parenthesised declaration group, after its "(".
bool GoParser::parse_grouped(bool (GoParser::*elem)()) {
  for (;;) {
    if (!(this->*elem)()) return expect(K::RightParen);
    if (eat(K::Semicolon)) continue;
    if (at(K::RightParen) || at(K::RightCurly)) continue;
    err_expected(K::RightParen);
    return false;
  }
}

bool GoParser::parse_fn_decl() {
  core::Marker m = open();
  bump();  // func
  if (at(K::LeftParen)) {
    core::Marker recv = open();
    bump();
    core::Marker spec = open();
    Checkpoint c = checkpoint();
    auto named = [&] {
      core::Marker ids = open();
      bump();
      close(std::move(ids), N::IdList);
      parse_type();
    };
    if (at(K::Id)) {
      bump();
      const bool type_only = at(K::RightParen);
      const bool bracket = at(K::LeftSquare);
      rewind(c);
      if (type_only) {
        parse_type();
      } else if (bracket) {
        // `(T[K])` is an instantiated receiver type; `(r []T)` and `(r [N]T)` are a name and a
        // type: the instantiation must be all that stands in the parentheses.
        parse_type();
        if (!at(K::RightParen)) {
          rewind(c);
          named();
        }
      } else {
        named();
      }
    } else {
      parse_type();
    }
    close(std::move(spec), N::ParamSpec);
    expect(K::RightParen);
    close(std::move(recv), N::MethodReceiver);
  }
  expect(K::Id);
  if (eat(K::LeftSquare)) {
    // In a function declaration the brackets always hold type parameters.
    if (!parse_ty_params(false)) err_expected(K::Id);
    expect(K::RightSquare);
  }
  if (!parse_func_sign()) err_parse(ParseErrorCode::FuncSign);
  parse_block(BlockKind::Ordinary);
  close(std::move(m), N::FnDecl);
  return true;
}

bool GoParser::parse_import_spec() {
  core::Marker m = open();
  bool any = false;
  if (at(K::Id) || at(K::Dot)) {
    bump();
    any = true;
  }
  if (at(K::RawStringLit) || at(K::StringLit)) {
    bump();
    any = true;
  }
  if (!any) {
    drop(std::move(m));
    return false;
  }
  close(std::move(m), N::ImportSpec);
  return true;
}

bool GoParser::parse_var_decl() {
  // Specs inside the values (function literals) may hold declarations of their own.
  const bool saved_const = const_decl_;
  const std::uint32_t saved_index = spec_index_;
  const_decl_ = at(K::KwConst);
  spec_index_ = 0;
  core::Marker m = open();
  bump();
  if (eat(K::LeftParen)) {
    parse_grouped(&GoParser::parse_var_spec);
  } else if (!parse_var_spec()) {
    err_expected(K::Id);
  }
  close(std::move(m), N::VarDecl);
  const_decl_ = saved_const;
  spec_index_ = saved_index;
  return true;
}

bool GoParser::parse_var_spec() {
  core::Marker m = open();
  if (!parse_id_list()) {
    drop(std::move(m));
    return false;
  }
  const bool typed = parse_type();
  const bool first_spec = spec_index_++ == 0;
  bool values = false;
  if (at(K::VarDclAssign)) {
    err_expected(K::Assign);
    bump();
    values = true;
  } else if (eat(K::Assign)) {
    values = true;
  }
  if (values) {
    core::Marker list = open();
    auto end = [&] {
      return at_end() || at(K::RightParen) || at(K::RightCurly) || at(K::Semicolon);
    };
    // An empty list, or one that ends in a comma, misses a value.
    bool need_expr = true;
    while (!end()) {
      if (!parse_expr()) break;
      need_expr = after_list_expr(end);
      if (!need_expr) break;
    }
    if (need_expr) err_parse(ParseErrorCode::Expr);
    close(std::move(list), N::ExprList);
  } else if (!const_decl_ && !typed) {
    err_parse(ParseErrorCode::Type);
  } else if (const_decl_ && (first_spec || typed)) {
    // Only the later specs of a const group may repeat the previous values.
    err_expected(K::Assign);
  }
  close(std::move(m), N::VarSpec);
  return true;
}

bool GoParser::parse_ty_decl() {
  core::Marker m = open();
  bump();
  if (eat(K::LeftParen)) {
    parse_grouped(&GoParser::parse_ty_spec);
  } else if (!parse_ty_spec()) {
    err_expected(K::Id);
  }
  close(std::move(m), N::TyDecl);
  return true;
}

bool GoParser::parse_ty_spec() {
  if (!at(K::Id)) return false;
  core::Marker m = open();
  bump();
  Checkpoint c = checkpoint();
  if (eat(K::LeftSquare)) {
    if (at(K::Id) && parse_ty_params(true)) {
      expect(K::RightSquare);
    } else {
      rewind(c);
    }
  }
  if (eat(K::Assign)) {
    if (!parse_type()) err_parse(ParseErrorCode::Type);
    close(std::move(m), N::TyAliasSpec);
  } else {
    if (!parse_type()) err_parse(ParseErrorCode::Type);
    close(std::move(m), N::TyDefSpec);
  }
  return true;
}

bool GoParser::parse_expr_list() {
  core::Marker m = open();
  if (!parse_expr()) {
    drop(std::move(m));
    return false;
  }
  while (eat(K::Comma))
    if (!parse_expr()) err_parse(ParseErrorCode::Expr);
  close(std::move(m), N::ExprList);
  return true;
}

// ---------------------------------------------------------------------------
// Statements

bool GoParser::parse_block(BlockKind kind) {
  if (!at(K::LeftCurly)) return false;
  NestGuard guard(*this);
  if (guard.too_deep()) return parse_too_deep(nullptr);
  const std::uint64_t saved = state();
  set_block_kind(kind);
  core::Marker m = open();
  bump();
  // A switch or select body starts with a case clause.
  bool need_case = kind != BlockKind::Ordinary;
  for (;;) {
    if (at(K::RightCurly) || at_end()) break;
    if (need_case) {
      if (!at(K::KwCase) && !at(K::KwDefault)) err_expected(K::KwCase);
      need_case = false;
    }
    if (at(K::Semicolon)) {
      core::Marker e = open();
      close(std::move(e), N::EmptyStmt);
      bump();
      continue;
    }
    if (parse_stmt()) {
      // A label needs a statement; a case clause is none.
      if (last_closed_ == N::LabelStmt && (at(K::KwCase) || at(K::KwDefault)))
        err_parse(ParseErrorCode::Stmt);
      if (last_closed_ == N::LabelStmt || last_closed_ == N::SwitchCaseStmt || last_closed_ == N::SelectCaseStmt ||
          last_closed_ == N::DefaultCaseStmt)
        continue;
      if (at(K::RightParen) || at(K::RightCurly)) continue;
      if (!eat(K::Semicolon)) err_expected(K::Semicolon);
      continue;
    }
    if (!parse_err_node(N::ErrStmt)) break;
  }
  expect(K::RightCurly);
  close(std::move(m), N::BlockStmt);
  state() = saved;
  return true;
}

bool GoParser::parse_stmt() {
  switch (cur()) {
    case K::KwBreak:
    case K::KwContinue: {
      const N kind = at(K::KwBreak) ? N::BreakStmt : N::ContinueStmt;
      core::Marker m = open();
      bump();
      eat(K::Id);
      close(std::move(m), kind);
      return true;
    }
    case K::KwConst:
    case K::KwVar:
      return parse_var_decl();
    case K::KwType:
      return parse_ty_decl();
    case K::LeftCurly:
      return parse_block(BlockKind::Ordinary);
    case K::KwIf:
      return parse_if_stmt();
    case K::KwDefer:
    case K::KwGo: {
      const N kind = at(K::KwDefer) ? N::DeferStmt : N::GoStmt;
      core::Marker m = open();
      bump();
      if (!parse_expr()) err_parse(ParseErrorCode::Expr);
      close(std::move(m), kind);
      return true;
    }
    case K::KwFallthrough: {
      core::Marker m = open();
      bump();
      close(std::move(m), N::FallthroughStmt);
      return true;
    }
    case K::KwGoto: {
      core::Marker m = open();
      bump();
      expect(K::Id);
      close(std::move(m), N::GotoStmt);
      return true;
    }
    case K::KwReturn:
      return parse_return_stmt();
    case K::KwSelect: {
      core::Marker m = open();
      bump();
      if (!parse_block(BlockKind::Select)) err_parse(ParseErrorCode::Block);
      close(std::move(m), N::SelectStmt);
      return true;
    }
    case K::KwSwitch: {
      core::Marker m = open();
      bump();
      const std::uint64_t saved = state();
      enter_header();
      parse_simple_stmt();
      if (eat(K::Semicolon) || at(K::RightParen) || at(K::RightCurly)) parse_simple_stmt();
      state() = saved;
      if (!parse_block(BlockKind::Switch)) err_parse(ParseErrorCode::Block);
      close(std::move(m), N::SwitchStmt);
      return true;
    }
    case K::KwFor: {
      core::Marker m = open();
      bump();
      const std::uint64_t saved = state();
      enter_header();
      parse_simple_stmt();
      for (int i = 0; i < 2; ++i)
        if (eat(K::Semicolon) || at(K::RightParen) || at(K::RightCurly)) parse_simple_stmt();
      state() = saved;
      if (!parse_block(BlockKind::Ordinary)) err_parse(ParseErrorCode::Block);
      close(std::move(m), N::ForStmt);
      return true;
    }
    default:
      return parse_simple_stmt();
  }
}

bool GoParser::parse_return_stmt() {
  core::Marker m = open();
  bump();
  core::Marker list = open();
  bool any = false;
  auto end = [&] { return at_end() || at(K::RightParen) || at(K::RightCurly) || at(K::Semicolon); };
  while (!end()) {
    if (!parse_expr()) break;
    any = true;
    if (!after_list_expr(end)) break;
    if (end()) err_parse(ParseErrorCode::Expr);
  }
  if (any) {
    close(std::move(list), N::ExprList);
  } else {
    drop(std::move(list));
  }
  close(std::move(m), N::ReturnStmt);
  return true;
}

bool GoParser::parse_if_stmt() {
  core::Marker m = open();
  bump();  // if
  const std::uint64_t saved = state();
  enter_header();
  if (!parse_simple_stmt()) {
    err_parse(ParseErrorCode::Expr);
  } else if (eat(K::Semicolon) || at(K::RightParen) || at(K::RightCurly)) {
    if (!parse_simple_stmt()) err_parse(ParseErrorCode::Expr);
  }
  state() = saved;
  if (!parse_block(BlockKind::Ordinary)) err_parse(ParseErrorCode::Block);
  if (eat(K::KwElse)) {
    if (at(K::KwIf)) {
      NestGuard guard(*this);
      if (guard.too_deep())
        parse_too_deep(nullptr);
      else
        parse_if_stmt();
    } else if (!parse_block(BlockKind::Ordinary)) {
      err_parse(ParseErrorCode::Block);
    }
  }
  close(std::move(m), N::IfStmt);
  return true;
}

bool GoParser::parse_simple_stmt() { return parse_simple_stmt_in(true); }

bool GoParser::parse_simple_stmt_in(bool allow_label) {
  NestGuard guard(*this);
  if (guard.too_deep()) return parse_too_deep(nullptr);
  core::Marker m = open();
  if (allow_label && at(K::Id) && peek_after_current() == K::Colon) {
    bump();
    bump();
    close(std::move(m), N::LabelStmt);
    return true;
  }
  switch (cur()) {
    case K::KwCase: {
      if (block_kind() == BlockKind::Ordinary) err_unexpected(K::KwCase);
      bump();
      auto select_case = [&] {
        // The communication of a select case: "case x:" holds an expression, no label.
        if (!parse_simple_stmt_in(false)) err_parse(ParseErrorCode::Stmt);
        expect(K::Colon);
        close(std::move(m), N::SelectCaseStmt);
      };
      switch (block_kind()) {
        case BlockKind::Switch:
          if (!parse_expr_list()) err_parse(ParseErrorCode::Expr);
          expect(K::Colon);
          close(std::move(m), N::SwitchCaseStmt);
          return true;
        case BlockKind::Select:
          select_case();
          return true;
        default: {
          Checkpoint c = checkpoint();
          if (!parse_expr_list()) err_parse(ParseErrorCode::Expr);
          if (eat(K::Colon)) {
            close(std::move(m), N::SwitchCaseStmt);
            return true;
          }
          rewind(c);
          select_case();
          return true;
        }
      }
    }
    case K::KwDefault:
      if (block_kind() == BlockKind::Ordinary) err_unexpected(K::KwDefault);
      bump();
      expect(K::Colon);
      close(std::move(m), N::DefaultCaseStmt);
      return true;
    case K::KwRange:
      bump();
      if (!parse_expr()) err_parse(ParseErrorCode::Expr);
      close(std::move(m), N::RangeClauseStmt);
      return true;
    default:
      break;
  }
  core::Marker list = open();
  if (!parse_expr()) {
    drop(std::move(list));
    drop(std::move(m));
    return false;
  }
  while (eat(K::Comma))
    if (!parse_expr()) {
      err_parse(ParseErrorCode::Expr);
      break;
    }
  if (is_assign_op(cur())) {
    close(std::move(list), N::ExprList);
    bump();
    if (eat(K::KwRange)) {
      if (!parse_expr()) err_parse(ParseErrorCode::Expr);
      close(std::move(m), N::RangeClauseStmt);
    } else {
      if (!parse_expr_list()) err_parse(ParseErrorCode::Expr);
      close(std::move(m), N::AssignStmt);
    }
    return true;
  }
  drop(std::move(list));
  if (eat(K::Dec)) {
    close(std::move(m), N::DecStmt);
  } else if (eat(K::Inc)) {
    close(std::move(m), N::IncStmt);
  } else if (eat(K::ChanDir)) {
    if (!parse_expr()) err_parse(ParseErrorCode::Expr);
    close(std::move(m), N::SendStmt);
  } else {
    close(std::move(m), N::ExprStmt);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Error recovery

bool GoParser::parse_err_node(N kind) {
  core::Marker m = open();
  bool consumed = false;
  while (!at_end() && !at(K::RightCurly) && !at(K::Semicolon) && !(consumed && newline_before())) {
    bump();
    consumed = true;
  }
  if (!consumed) {
    drop(std::move(m));
    if (at(K::RightParen) || at(K::RightCurly)) return true;
    if (eat(K::Semicolon)) return true;
    err_expected(K::Semicolon);
    return false;
  }
  close(std::move(m), kind);
  if (at(K::RightParen) || at(K::RightCurly)) return true;
  if (!eat(K::Semicolon)) err_expected(K::Semicolon);
  return true;
}

// Nesting too deep to descend further: the balanced token run from here up to an
// unmatched closer, a separator at this level or the end becomes one ErrStmt.
bool GoParser::parse_too_deep(std::uint32_t* at_mark) {
  const std::uint32_t pos = mark();
  if (at_mark) *at_mark = pos;
  core::Marker m = start(pos);
  err_parse(ParseErrorCode::Expr);
  std::uint64_t level = 0;
  bool consumed = false;
  while (!at_end()) {
    const K k = cur();
    if (k == K::LeftParen || k == K::LeftSquare || k == K::LeftCurly) {
      ++level;
    } else if (k == K::RightParen || k == K::RightSquare || k == K::RightCurly) {
      if (level == 0) break;
      --level;
    } else if (level == 0 && (k == K::Semicolon || k == K::Comma)) {
      break;
    }
    bump();
    consumed = true;
  }
  if (!consumed) {
    drop(std::move(m));
    return false;
  }
  close(std::move(m), N::ErrStmt);
  return true;
}

// ---------------------------------------------------------------------------
// Expressions

bool GoParser::parse_expr(std::uint8_t min_prec) {
  std::uint32_t m;
  if (!parse_unary_expr(m)) return false;
  for (;;) {
    const int op = bin_op_of_token(cur());
    if (op < 0 || kBinOpPrecedence[op] < min_prec) return true;
    core::Marker bin = start(m);
    bump();
    if (!parse_expr(static_cast<std::uint8_t>(kBinOpPrecedence[op] + 1))) err_parse(ParseErrorCode::Expr);
    close(std::move(bin), bin_node_kind(op));
  }
}

bool GoParser::parse_unary_expr(std::uint32_t& m) {
  NestGuard guard(*this);
  if (guard.too_deep()) return parse_too_deep(&m);
  N kind;
  switch (cur()) {
    case K::Plus: kind = N::UnaryPlusExpr; break;
    case K::Minus: kind = N::UnaryMinusExpr; break;
    case K::Not: kind = N::UnaryNotExpr; break;
    case K::BitXor: kind = N::UnaryBitCompExpr; break;
    case K::Mult: kind = N::StarExpr; break;
    case K::BitAnd: kind = N::AddrExpr; break;
    case K::ChanDir:
      if (peek_after_current() == K::ChanDir) {
        if (!parse_operand(m)) return false;
        parse_postfix(m);
        return true;
      }
      kind = N::RecvExpr;
      break;
    default:
      if (!parse_operand(m)) return false;
      parse_postfix(m);
      return true;
  }
  m = mark();
  core::Marker node = start(m);
  bump();
  std::uint32_t inner;
  if (!parse_unary_expr(inner)) err_parse(ParseErrorCode::Expr);
  close(std::move(node), kind);
  return true;
}

void GoParser::parse_postfix(std::uint32_t m) {
  for (;;) {
    switch (cur()) {
      case K::LeftParen: {
        const std::uint32_t saved_depth = depth();
        set_depth(saved_depth + 1);
        core::Marker app = start(m);
        bump();
        core::Marker list = open();
        auto end = [&] { return at_end() || at(K::RightParen); };
        while (!end()) {
          if (!parse_expr()) break;
          eat(K::RestArgs);
          if (!after_list_expr(end)) break;
        }
        close(std::move(list), N::ExprList);
        expect(K::RightParen);
        close(std::move(app), N::AppExpr);
        set_depth(saved_depth);
        break;
      }
      case K::LeftSquare: {
        const std::uint32_t saved_depth = depth();
        set_depth(saved_depth + 1);
        core::Marker node = start(m);
        bump();
        const std::uint32_t pos = mark();
        const bool first = parse_expr();
        if (!first && !at(K::Colon)) err_parse(ParseErrorCode::Expr);
        if (at(K::RightSquare)) {
          core::Marker list = start(pos);
          close(std::move(list), N::ExprList);
          bump();
          close(std::move(node), N::IdxExpr);
        } else if (at(K::Comma)) {
          core::Marker list = start(pos);
          while (eat(K::Comma))
            if (!at(K::RightSquare) && !parse_expr()) err_parse(ParseErrorCode::Expr);
          close(std::move(list), N::ExprList);
          expect(K::RightSquare);
          close(std::move(node), N::IdxExpr);
        } else if (eat(K::Colon)) {
          const bool high = parse_expr();
          if (at(K::Colon)) {
            // A 3-index slice needs its second and third index.
            if (!high) err_parse(ParseErrorCode::Expr);
            bump();
            if (!parse_expr()) err_parse(ParseErrorCode::Expr);
          }
          expect(K::RightSquare);
          close(std::move(node), N::SliceExpr);
        } else {
          err_expected(K::RightSquare);
          close(std::move(node), N::IdxExpr);
        }
        set_depth(saved_depth);
        break;
      }
      case K::LeftCurly: {
        if (restricted() && depth() == 0 && last_closed_ != N::ArrayType && last_closed_ != N::SliceType &&
            last_closed_ != N::MapType && last_closed_ != N::StructType)
          return;
        const std::uint32_t saved_depth = depth();
        set_depth(saved_depth + 1);
        core::Marker lit = start(m);
        std::uint32_t vm;
        parse_operand(vm);
        close(std::move(lit), N::CompLitExpr);
        set_depth(saved_depth);
        break;
      }
      case K::Dot: {
        core::Marker node = start(m);
        bump();
        if (eat(K::LeftParen)) {
          N kind;
          if (eat(K::KwType)) {
            kind = N::TySwitchGuardExpr;
          } else {
            if (!parse_type()) err_parse(ParseErrorCode::Expr);
            kind = N::TyAssertExpr;
          }
          expect(K::RightParen);
          close(std::move(node), kind);
        } else {
          if (!eat(K::Id)) {
            err_expected(K::Id);
            if (!at_end() && b_.current_len() > 0 && !newline_before()) bump();
          }
          close(std::move(node), N::SelExpr);
        }
        break;
      }
      default:
        return;
    }
  }
}

bool GoParser::parse_operand(std::uint32_t& m) {
  const K k = cur();
  N kind;
  switch (k) {
    case K::Id: kind = N::IdExpr; break;
    case K::DecIntLit:
    case K::BinIntLit:
    case K::OctIntLit:
    case K::HexIntLit: kind = N::IntLitExpr; break;
    case K::DecFloatLit:
    case K::HexFloatLit: kind = N::FloatLitExpr; break;
    case K::ImDecIntLit:
    case K::ImBinIntLit:
    case K::ImOctIntLit:
    case K::ImHexIntLit:
    case K::ImDecFloatLit:
    case K::ImHexFloatLit: kind = N::ImLitExpr; break;
    case K::RuneLit: kind = N::RuneLitExpr; break;
    case K::RawStringLit:
    case K::StringLit: kind = N::StrLitExpr; break;
    case K::KwFunc: {
      m = mark();
      core::Marker node = start(m);
      bump();
      if (!parse_func_sign()) err_parse(ParseErrorCode::FuncSign);
      if (parse_block(BlockKind::Ordinary)) {
        close(std::move(node), N::FnLitExpr);
      } else {
        close(std::move(node), N::FnType);
      }
      return true;
    }
    case K::LeftCurly:
      if (restricted() && depth() == 0) return parse_type_at(m);
      m = mark();
      return parse_comp_lit_value(m);
    default:
      return parse_type_at(m);
  }
  m = mark();
  core::Marker node = start(m);
  bump();
  close(std::move(node), kind);
  return true;
}

// A composite literal value at the current "{" (the position is already marked).
bool GoParser::parse_comp_lit_value(std::uint32_t m) {
  const std::uint32_t saved_depth = depth();
  set_depth(saved_depth + 1);
  core::Marker node = start(m);
  bump();
  for (;;) {
    if (at(K::RightCurly) || at_end()) break;
    core::Marker el = open();
    if (!parse_expr()) {
      drop(std::move(el));
      err_parse(ParseErrorCode::Expr);
      break;
    }
    if (eat(K::Colon) && !parse_expr()) err_parse(ParseErrorCode::Expr);
    close(std::move(el), N::KeyedElement);
    if (at(K::RightCurly)) continue;
    if (eat(K::Comma)) continue;
    err_expected(K::Comma);
    eat(K::Semicolon);
  }
  expect(K::RightCurly);
  close(std::move(node), N::CompLitValueExpr);
  set_depth(saved_depth);
  return true;
}

// ---------------------------------------------------------------------------
// Types

bool GoParser::parse_type() {
  std::uint32_t m;
  return parse_type_at(m);
}

bool GoParser::parse_type_at(std::uint32_t& m) {
  NestGuard guard(*this);
  switch (cur()) {
    case K::Id: case K::KwChan: case K::ChanDir: case K::KwFunc: case K::KwIntfc: case K::KwMap:
    case K::KwStruct: case K::Mult: case K::Tilde: case K::RestArgs: case K::LeftParen: case K::LeftSquare:
      break;
    default:
      return false;
  }
  if (guard.too_deep()) return parse_too_deep(&m);
  m = mark();
  switch (cur()) {
    case K::Id: {
      core::Marker id = start(m);
      bump();
      close(std::move(id), N::IdExpr);
      if (eat(K::Dot)) {
        expect(K::Id);
        core::Marker sel = start(m);
        close(std::move(sel), N::SelExpr);
      }
      if (at(K::LeftSquare)) {
        core::Marker idx = start(m);
        bump();
        core::Marker list = open();
        if (!parse_type()) err_parse(ParseErrorCode::Type);
        while (eat(K::Comma))
          if (!parse_type()) err_parse(ParseErrorCode::Type);
        close(std::move(list), N::ExprList);
        expect(K::RightSquare);
        close(std::move(idx), N::IdxExpr);
      }
      return true;
    }
    case K::KwChan:
    case K::ChanDir: {
      core::Marker node = start(m);
      if (at(K::KwChan)) {
        bump();
        eat(K::ChanDir);
      } else {
        bump();
        expect(K::KwChan);
      }
      if (!parse_type()) err_parse(ParseErrorCode::Type);
      close(std::move(node), N::ChanType);
      return true;
    }
    case K::KwFunc: {
      core::Marker node = start(m);
      bump();
      if (!parse_func_sign()) err_parse(ParseErrorCode::FuncSign);
      close(std::move(node), N::FnType);
      return true;
    }
    case K::KwIntfc:
      return parse_intfc_type();
    case K::KwMap: {
      core::Marker node = start(m);
      bump();
      if (eat(K::LeftSquare)) {
        if (!parse_type()) err_parse(ParseErrorCode::Type);
        expect(K::RightSquare);
      } else {
        err_expected(K::LeftSquare);
      }
      if (!parse_type()) err_parse(ParseErrorCode::Type);
      close(std::move(node), N::MapType);
      return true;
    }
    case K::KwStruct:
      return parse_struct_type();
    case K::Mult:
    case K::Tilde:
    case K::RestArgs: {
      const N kind = at(K::Mult) ? N::StarExpr : at(K::Tilde) ? N::UnaryBitCompExpr : N::SliceType;
      core::Marker node = start(m);
      bump();
      if (!parse_type()) err_parse(ParseErrorCode::Type);
      close(std::move(node), kind);
      return true;
    }
    case K::LeftParen: {
      core::Marker node = start(m);
      bump();
      const std::uint32_t saved_depth = depth();
      set_depth(saved_depth + 1);
      if (!parse_expr()) err_parse(ParseErrorCode::Expr);
      set_depth(saved_depth);
      expect(K::RightParen);
      close(std::move(node), N::ParensExpr);
      return true;
    }
    case K::LeftSquare: {
      core::Marker node = start(m);
      bump();
      N kind = N::SliceType;
      if (eat(K::RestArgs) || parse_expr()) kind = N::ArrayType;
      expect(K::RightSquare);
      if (!parse_type()) err_parse(ParseErrorCode::Type);
      close(std::move(node), kind);
      return true;
    }
    default:
      return false;
  }
}

bool GoParser::parse_intfc_type() {
  core::Marker node = open();
  bump();
  expect(K::LeftCurly);
  for (;;) {
    if (at(K::RightCurly) || at_end()) break;
    if (at(K::Id) && peek_after_current() == K::LeftParen) {
      core::Marker el = open();
      bump();
      parse_func_sign();
      close(std::move(el), N::MethodElem);
    } else if (!parse_ty_elem()) {
      if (!parse_err_node(N::ErrElem)) break;
      continue;
    }
    if (at(K::RightParen) || at(K::RightCurly)) continue;
    if (!eat(K::Semicolon)) err_expected(K::Semicolon);
  }
  expect(K::RightCurly);
  close(std::move(node), N::IntfcType);
  return true;
}

bool GoParser::parse_struct_type() {
  core::Marker node = open();
  bump();
  expect(K::LeftCurly);
  for (;;) {
    if (at(K::Mult)) {
      parse_embedded_field();
    } else if (at(K::Id)) {
      Checkpoint c = checkpoint();
      bump();
      const K next = cur();
      bool named = true;
      if (at_end()) {
        named = true;
      } else if (next == K::RightParen || next == K::RightCurly || next == K::Semicolon || next == K::Dot ||
                 next == K::RawStringLit || next == K::StringLit) {
        rewind(c);
        parse_embedded_field();
        named = false;
      } else if (next == K::LeftSquare) {
        bump();
        if (!at(K::RightSquare)) {
          rewind(c);
          parse_embedded_field();
          if (at(K::RightParen) || at(K::RightCurly) || at(K::Semicolon)) named = false;
        }
      }
      if (named) {
        rewind(c);
        core::Marker f = open();
        if (!parse_id_list()) {
          drop(std::move(f));
          break;
        }
        if (!parse_type()) err_parse(ParseErrorCode::Type);
        if (at(K::RawStringLit) || at(K::StringLit)) {
          core::Marker tag = open();
          bump();
          close(std::move(tag), N::FieldTag);
        }
        close(std::move(f), N::FieldSpec);
      }
    } else {
      break;
    }
    if (at(K::RightParen) || at(K::RightCurly)) continue;
    if (!eat(K::Semicolon)) err_expected(K::Semicolon);
  }
  expect(K::RightCurly);
  close(std::move(node), N::StructType);
  return true;
}

bool GoParser::parse_embedded_field() {
  core::Marker f = open();
  if (!parse_type()) {
    drop(std::move(f));
    return false;
  }
  if (at(K::RawStringLit) || at(K::StringLit)) {
    core::Marker tag = open();
    bump();
    close(std::move(tag), N::FieldTag);
  }
  close(std::move(f), N::FieldSpec);
  return true;
}

bool GoParser::parse_func_sign() {
  core::Marker node = open();
  if (!parse_param_list()) {
    drop(std::move(node));
    return false;
  }
  if (at(K::LeftParen)) {
    parse_param_list();
  } else {
    const std::uint64_t saved = state();
    enter_header();
    parse_type();
    state() = saved;
  }
  close(std::move(node), N::FuncSign);
  return true;
}

bool GoParser::parse_param_list() {
  if (!at(K::LeftParen)) return false;
  core::Marker node = open();
  bump();
  if (eat(K::RightParen)) {
    close(std::move(node), N::ParamList);
    return true;
  }
  Checkpoint c = checkpoint();
  // Attempt 1: unnamed parameters. A name followed by anything but ".", "[", ","
  // or ")" cannot start an unnamed type list; go straight to attempt 2 then.
  bool ok = true;
  if (at(K::Id)) {
    const K next = peek_after_current();
    if (next != K::Dot && next != K::LeftSquare && next != K::Comma && next != K::RightParen) ok = false;
  }
  for (; ok;) {
    core::Marker spec = open();
    if (!parse_type()) {
      drop(std::move(spec));
      ok = false;
      break;
    }
    close(std::move(spec), N::ParamSpec);
    if (eat(K::Comma)) {
      if (at(K::RightParen)) break;
      continue;
    }
    if (at(K::RightParen)) break;
    ok = false;
    break;
  }
  if (ok) {
    bump();
    close(std::move(node), N::ParamList);
    return true;
  }
  // Attempt 2: named parameters.
  rewind(c);
  while (at(K::Id)) {
    core::Marker spec = open();
    parse_id_list();
    // Names without a type among named parameters: "(a int, b)".
    if (!parse_type()) err_parse(ParseErrorCode::Type);
    close(std::move(spec), N::ParamSpec);
    if (!eat(K::Comma) && at(K::Id)) err_expected(K::Comma);
  }
  expect(K::RightParen);
  close(std::move(node), N::ParamList);
  return true;
}

bool GoParser::parse_id_list() {
  if (!at(K::Id)) return false;
  core::Marker node = open();
  bump();
  while (eat(K::Comma)) {
    if (!eat(K::Id)) {
      err_expected(K::Id);
      break;
    }
  }
  close(std::move(node), N::IdList);
  return true;
}

bool GoParser::parse_ty_params(bool array_heuristic) {
  if (array_heuristic) {
    Checkpoint c = checkpoint();
    if (parse_expr() && at(K::RightSquare)) {
      bool errors = false;
      auto events = b_.events();
      for (std::size_t i = c.event_count; i < events.size(); ++i) {
        const auto tag = events[i].tag;
        if (tag == core::BuilderEvent::TokenExpectedError || tag == core::BuilderEvent::ParseError) errors = true;
      }
      if (!errors) return false;
    }
    rewind(c);
  }
  core::Marker node = open();
  if (!parse_ty_param_decl()) {
    drop(std::move(node));
    return false;
  }
  while (eat(K::Comma))
    if (!parse_ty_param_decl()) break;
  close(std::move(node), N::TyParamList);
  return true;
}

bool GoParser::parse_ty_param_decl() {
  if (!at(K::Id)) return false;
  core::Marker node = open();
  bump();
  // A constraint ends each group of names: "[A, B any]".
  if (!parse_ty_elem() && !at(K::Comma)) err_parse(ParseErrorCode::Type);
  close(std::move(node), N::TyParamDecl);
  return true;
}

bool GoParser::parse_ty_elem() {
  core::Marker node = open();
  bool after_or = false;
  for (;;) {
    if (!parse_type()) {
      if (!after_or) {
        drop(std::move(node));
        return false;
      }
      break;
    }
    if (!eat(K::BitOr)) break;
    after_or = true;
  }
  close(std::move(node), N::TyElem);
  return true;
}

}  // namespace qelvish::go_lang
