#include "go/lang/parser/parser.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/core/base/memory.hpp"
#include "go/lang/parser/lex_errors.hpp"

namespace qelvish::go_lang {

namespace {

using K = GoTokenKind;
using N = GoNodeKind;

// Nesting beyond this many guarded rule frames degrades to an error node.
constexpr std::uint32_t kMaxNesting = 1500;

std::string_view node_name_u8(std::uint8_t k) {
  return node_kind_name(static_cast<GoNodeKind>(k));
}
std::string_view token_name_u8(std::uint8_t k) {
  return token_kind_name(static_cast<GoTokenKind>(k));
}
bool trivia_u8(std::uint8_t k) {
  return is_trivia(static_cast<GoTokenKind>(k));
}

}  // namespace

const core::Lang& go_lang_desc() {
  static const core::Lang lang{"go",         kGoTokenMarker, kGoNoToken, raw(GoTokenKind::Id),
                               node_name_u8, token_name_u8,  trivia_u8};
  return lang;
}

std::string syntax_error_message(const core::SyntaxError& e) {
  switch (e.kind) {
    case core::SyntaxError::TokenExpectedError:
    case core::SyntaxError::UnexpectedTokenError: {
      std::string out = "'";
      out += token_kind_text(static_cast<GoTokenKind>(e.payload));
      out +=
          e.kind == core::SyntaxError::TokenExpectedError ? "' is expected" : "' is not expected";
      return out;
    }
    default:
      switch (e.payload) {
        case 1:
          return "Statement is expected";
        case 2:
          return "Type is expected";
        case 3:
          return "Block is expected";
        case 4:
          return "Function signature is expected";
        case 5:
          return "Closing quote is expected";
        case 6:
          return "'*/' is expected";
        case 7:
          return "Valid escape sequence is expected";
        case 8:
          return "Digit is expected";
        case 9:
          return "Digit is not valid here";
        case 10:
          return "'p' exponent is expected";
        case 11:
          return "Radix point or exponent is not valid here";
        case 12:
          return "One character is expected";
        case 13:
          return "Character is not allowed here";
        default:
          return "Expression is expected";
      }
  }
}

GoAstBuilder make_go_builder(core::SharedStr text) {
  GoLexer lx(*text);
  lx.next_token();
  return GoAstBuilder(std::move(text), lx);
}

namespace {
constexpr std::size_t kReserveEventsFrom = std::size_t(64) << 10;
}  // namespace

namespace {

// Gives the whole pages of [p, p + n) back to the system; they read as zeros when touched again.
void release_pages(core::BuilderEvent* p, std::size_t n) {
  constexpr std::uintptr_t kPage = 4096;
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t from = (at + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t to = (at + n * sizeof(core::BuilderEvent)) & ~(kPage - 1);
  if (to > from) (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

core::RawTree parse_file(core::SharedStr text, core::UrlRef url, bool skip_bodies) {
  // Each thread keeps its event buffer between parses: fresh buffers cost page
  // faults that serialise parallel parsing in the kernel.
  thread_local std::vector<core::BuilderEvent> pooled;
  GoLexer::Notes notes;
  GoLexer lx(*text);
  lx.set_notes(&notes);
  lx.next_token();
  GoAstBuilder b(text, lx);
  // The builder made room for the events it expects; the kept buffer serves when it is larger.
  if (std::vector<core::BuilderEvent>& ev = b.events_mut(); pooled.capacity() > ev.capacity()) {
    pooled.assign(ev.begin(), ev.end());
    ev.swap(pooled);
  }
  // A text of more than a few pages gets room for all its events at once (a very large one on
  // huge pages): growing the buffer by doubling would write every event again and fault in each
  // fresh 4 KiB page. Go text makes 0.5 to 1.7 events per byte. Without the bodies' statements,
  // a text of many declarations still makes about 0.25 (doc comments, names, short types): room
  // for half an event per byte serves it, and only the part written is ever faulted in.
  const std::size_t room = skip_bodies ? text->size() / 2 : 2 * text->size();
  if (std::vector<core::BuilderEvent>& ev = b.events_mut();
      text->size() >= kReserveEventsFrom && ev.capacity() < room) {
    ev.reserve(room);
    memory::advise_huge_pages(ev.data(), ev.capacity() * sizeof(core::BuilderEvent));
  }
  {
    // The events the text makes at the least are faulted in beside the parse: a third of an
    // event a byte, a quarter without the bodies. Code makes more (a function of a million
    // short statements 1.8 a byte), whose pages past those the parse faults in as it writes;
    // generated declarations under long doc comments make about a third, and a larger guess
    // would make the parse of a 50 MB file of them hold hundreds of megabytes it never writes.
    const std::vector<core::BuilderEvent>& ev = b.events_mut();
    const std::size_t least =
        std::min(skip_bodies ? text->size() / 4 : text->size() / 3, ev.capacity());
    const memory::Prefault prefault({{ev.data(), least * sizeof(core::BuilderEvent)}});
    GoParser(b, skip_bodies).parse_top_level_decls();
  }
  if (!b.at_eof()) core::fatal("ast_builder: before building the input should be consumed");
  std::vector<core::SyntaxError> lex_errs = lexical_errors(*text, notes);
  core::RawTree tree = core::build_tree_from_events(GoBinding::lang(), std::move(text),
                                                    std::move(url), b.events(), b.wide_counters());
  merge_lexical_errors(std::move(lex_errs), tree.errs_mut());
  // The buffer is kept for the next parse on this thread, but only its first kResidentEvents
  // (room for a file of a megabyte or two) stay in memory: every thread that ever parsed a large
  // file would otherwise hold tens of megabytes of events for good. The pages past them go back
  // to the system while the buffer keeps its place, so that the next large file on this thread
  // neither copies its events into fresh doublings nor faults in more pages than it writes. The
  // buffer of a very large file is dropped, address space and all.
  constexpr std::size_t kResidentEvents = std::size_t(1) << 20;
  constexpr std::size_t kMaxKeptEvents = std::size_t(1) << 24;
  if (std::vector<core::BuilderEvent>& ev = b.events_mut(); ev.capacity() <= kMaxKeptEvents) {
    if (ev.capacity() > kResidentEvents)
      release_pages(ev.data() + kResidentEvents, ev.capacity() - kResidentEvents);
    ev.clear();
    pooled.swap(ev);
  } else if (pooled.capacity() > kMaxKeptEvents) {
    pooled = {};
  }
  return tree;
}

}  // namespace

core::RawTree parse_go_file(core::SharedStr text, core::UrlRef url) {
  return parse_file(std::move(text), std::move(url), false);
}

core::RawTree parse_go_file_decls(core::SharedStr text, core::UrlRef url) {
  return parse_file(std::move(text), std::move(url), true);
}

std::optional<core::RawTree> fn_decl_reparsed(const core::RawTree& old, core::NodeId decl,
                                              core::SharedStr text, std::int64_t delta) {
  if (old.modified() || old.ext_count() != 0 || old.root().raw != 0 ||
      old.parent(decl) != old.root() || !old.kind(decl).is_composite(raw(GoNodeKind::FnDecl)))
    return std::nullopt;
  const core::TextRange was = old.range(decl);
  const std::int64_t len = std::int64_t(was.len) + delta;
  if (len <= 0 || std::int64_t(old.source()->size()) + delta != std::int64_t(text->size()))
    return std::nullopt;
  // Errors there may come from the declaration or from what is around it: a full parse decides.
  for (const core::SyntaxError& e : old.errs())
    if (e.offset >= was.start && e.offset <= was.end()) return std::nullopt;

  auto part_text = core::make_shared_str(text->substr(was.start, std::size_t(len)));
  GoLexer::Notes notes;
  GoLexer lx(*part_text);
  lx.set_notes(&notes);
  lx.next_token();
  GoAstBuilder b(part_text, lx);
  if (!GoParser(b).parse_lone_fn_decl() || !b.at_eof()) return std::nullopt;
  if (!lexical_errors(*part_text, notes).empty()) return std::nullopt;
  core::RawTree part = core::build_tree_from_events(GoBinding::lang(), part_text, old.url(),
                                                    b.events(), b.wide_counters());
  if (!part.errs().empty()) return std::nullopt;
  // One function declaration over the whole text, its body closed by the last byte.
  const core::NodeId fn = part.first_child(part.root());
  if (fn.is_null() || !part.next_sibling(fn).is_null() ||
      !part.kind(fn).is_composite(raw(GoNodeKind::FnDecl)) || part.offset(fn) != 0 ||
      part.len(fn) != std::uint64_t(len))
    return std::nullopt;
  const core::NodeId body = part.last_child(fn);
  if (body.is_null() || !part.kind(body).is_composite(raw(GoNodeKind::BlockStmt)))
    return std::nullopt;
  const core::NodeId brace = part.last_child(body);
  if (brace.is_null() || !part.kind(brace).is_token_of(raw(GoTokenKind::RightCurly)) ||
      part.range(brace).end() != std::uint64_t(len))
    return std::nullopt;

  std::vector<core::SyntaxError> errs;
  for (const core::SyntaxError& e : old.errs()) {
    if (e.offset < was.start) {
      errs.push_back(e);
    } else {
      core::SyntaxError moved = e;
      moved.offset = std::uint32_t(std::int64_t(e.offset) + delta);
      errs.push_back(moved);
    }
  }
  return core::RawTree::with_top_child_replaced(old, decl, part, fn, std::move(text), delta,
                                                std::move(errs));
}

bool GoParser::parse_lone_fn_decl() {
  return at(K::KwFunc) && parse_fn_decl();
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

bool GoParser::expect(K k) {
  return b_.expect(raw(k));
}

void GoParser::err_expected(K k) {
  b_.push_error(core::BuilderEvent::token_expected(raw(k)));
}
void GoParser::err_parse(ParseErrorCode code) {
  b_.push_error(core::BuilderEvent::parse_error(static_cast<std::uint8_t>(code)));
}
void GoParser::err_unexpected(K k) {
  b_.push_error(core::BuilderEvent::unexpected_token(raw(k)));
}

void GoParser::rewind(const Checkpoint& c) {
  b_.restore(c);
}

bool GoParser::newline_before() const {
  const std::uint32_t from = b_.trivia_start();
  const std::uint32_t to =
      at_end() ? static_cast<std::uint32_t>(b_.text()->size()) : b_.current_start();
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
  // A failing parse_expr consumes no token: the rewind drops only the error.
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
      // A body that ended at this declaration already reported its missing brace.
      if (!eat(K::Semicolon) && b_.current_start() != missing_brace_at_) err_expected(K::Semicolon);
      continue;
    }
    core::Marker m = open();
    err_unexpected(cur());
    bump();
    while (!at_end() && !at(K::RightParen) && !at(K::RightCurly) && !at(K::Semicolon) &&
           !newline_before())
      bump();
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
    // One receiver is right; none or several are for the checker to report.
    while (!at(K::RightParen) && !at_end()) {
      core::Marker spec = open();
      if (at(K::Id)) {
        const K next = peek_after_current();
        bool type_only = next == K::RightParen || next == K::Comma || next == K::Dot;
        if (next == K::LeftSquare) {
          // `(T[K])` is an instantiated receiver type; `(r []T)` and `(r [N]T)` name a receiver.
          GoLexer lx = b_.lexer();
          scan_next(lx);
          type_only = !brackets_are_array_type(lx);
        }
        if (type_only) {
          parse_type();
        } else {
          core::Marker ids = open();
          bump();
          close(std::move(ids), N::IdList);
          parse_type();
        }
      } else if (!parse_type()) {
        drop(std::move(spec));
        break;
      }
      close(std::move(spec), N::ParamSpec);
      if (!eat(K::Comma)) break;
    }
    expect(K::RightParen);
    close(std::move(recv), N::MethodReceiver);
  }
  expect(K::Id);
  if (eat(K::LeftSquare)) {
    // In a function declaration the brackets always hold type parameters.
    if (!parse_ty_params()) err_expected(K::Id);
    expect(K::RightSquare);
  }
  if (!parse_func_sign()) err_parse(ParseErrorCode::FuncSign);
  if (skip_bodies_ && at(K::LeftCurly))
    parse_skipped_body();
  else
    parse_block(BlockKind::Ordinary);
  close(std::move(m), N::FnDecl);
  return true;
}

void GoParser::parse_skipped_body() {
  core::Marker m = open();
  bump();  // {
  // Runs ahead to the brace that closes the body. As in parse_block, `func Name` or
  // `func (recv) Name` starts the next declaration: a body whose closing brace is missing ends
  // there.
  GoLexer lx = b_.lexer();
  std::uint32_t depth = 0;
  for (; !lx.at_end(); lx.next_token()) {
    const K k = lx.kind();
    if (k == K::LeftCurly) {
      ++depth;
    } else if (k == K::RightCurly) {
      if (depth == 0) break;
      --depth;
    } else if (k == K::KwFunc && func_decl_follows(lx)) {
      break;
    }
  }
  const bool empty = lx.at_end() ? at_end() : lx.start() == b_.current_start();
  if (!empty) b_.advance_to(raw(K::SkippedBody), lx);
  if (!eat(K::RightCurly)) {
    // As in parse_block: the missing brace is reported once, and the declaration after it needs
    // no semicolon.
    const std::uint32_t end = b_.current_start();
    if (end != missing_brace_at_) err_expected(K::RightCurly);
    missing_brace_at_ = end;
  }
  close(std::move(m), N::BlockStmt);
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
  if (at(K::LeftSquare) && ty_spec_has_params()) {
    bump();
    parse_ty_params();
    expect(K::RightSquare);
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
  // A body (of a function literal in a header, too) lifts the composite-literal restriction.
  set_restricted(false);
  core::Marker m = open();
  bump();
  // A switch or select body starts with a case clause.
  bool need_case = kind != BlockKind::Ordinary;
  // The first `const`, `var` or `type` at the very start of a line: where a block whose closing
  // brace is missing ends (formatted code indents every statement of a block).
  std::optional<Checkpoint> decl_start;
  for (;;) {
    if (at(K::RightCurly) || at_end()) break;
    // A nested block just ended here because its closing brace is missing: the statements from
    // here on reach the end (or a function declaration) without a closing brace at any depth,
    // so this block is left open too and ends here as well. Parsing them again for every
    // enclosing block would cost the whole tail once per level.
    if (b_.current_start() == missing_brace_at_) {
      if (!decl_start) decl_start = checkpoint();
      break;
    }
    // `func Name` or `func (recv) Name` starts a declaration, never a statement: a body whose
    // closing brace is missing ends there, so the declarations after it stay declarations.
    if (at(K::KwFunc) && func_decl_follows()) break;
    if (!decl_start && (at(K::KwConst) || at(K::KwVar) || at(K::KwType)) && at_line_start())
      decl_start = checkpoint();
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
      if (last_closed_ == N::LabelStmt || last_closed_ == N::SwitchCaseStmt ||
          last_closed_ == N::SelectCaseStmt || last_closed_ == N::DefaultCaseStmt)
        continue;
      if (at(K::RightParen) || at(K::RightCurly)) continue;
      if (!eat(K::Semicolon)) err_expected(K::Semicolon);
      continue;
    }
    if (!parse_err_node(N::ErrStmt)) break;
  }
  if (!eat(K::RightCurly)) {
    // A block left open ends where the declarations after it start, so that they stay
    // declarations; every block left open there reports the missing brace once.
    if (decl_start) rewind(*decl_start);
    const std::uint32_t end = b_.current_start();
    if (end != missing_brace_at_) err_expected(K::RightCurly);
    missing_brace_at_ = end;
  }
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
  if (at(K::Semicolon) && b_.current_len() > 0) {
    // "if ; cond {}": an empty init statement.
    bump();
    if (!parse_simple_stmt()) err_parse(ParseErrorCode::Expr);
  } else if (!parse_simple_stmt()) {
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

bool GoParser::parse_simple_stmt() {
  return parse_simple_stmt_in(true);
}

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
        default:
          // Outside a switch or select body: the clause's own shape decides.
          if (case_holds_comm()) {
            select_case();
            return true;
          }
          if (!parse_expr_list()) err_parse(ParseErrorCode::Expr);
          expect(K::Colon);
          close(std::move(m), N::SwitchCaseStmt);
          return true;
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
    if (!parse_expr(static_cast<std::uint8_t>(kBinOpPrecedence[op] + 1)))
      err_parse(ParseErrorCode::Expr);
    close(std::move(bin), bin_node_kind(op));
  }
}

bool GoParser::parse_unary_expr(std::uint32_t& m) {
  NestGuard guard(*this);
  if (guard.too_deep()) return parse_too_deep(&m);
  N kind;
  switch (cur()) {
    case K::Plus:
      kind = N::UnaryPlusExpr;
      break;
    case K::Minus:
      kind = N::UnaryMinusExpr;
      break;
    case K::Not:
      kind = N::UnaryNotExpr;
      break;
    case K::BitXor:
    case K::Tilde:
      kind = N::UnaryBitCompExpr;
      break;
    case K::Mult:
      kind = N::StarExpr;
      break;
    case K::BitAnd:
      kind = N::AddrExpr;
      break;
    case K::ChanDir:
      // `<-chan T` not followed by a call, index, selector or literal is a channel type, as
      // Go re-associates it: `<-chan <-chan int` is a receive-only channel of receive-only
      // channels, never a receive from `chan<- chan int`.
      if (recv_starts_chan_type()) return parse_type_at(m);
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
        if (restricted() && depth() == 0 && last_closed_ != N::ArrayType &&
            last_closed_ != N::SliceType && last_closed_ != N::MapType &&
            last_closed_ != N::StructType)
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
    case K::Id:
      kind = N::IdExpr;
      break;
    case K::DecIntLit:
    case K::BinIntLit:
    case K::OctIntLit:
    case K::HexIntLit:
      kind = N::IntLitExpr;
      break;
    case K::DecFloatLit:
    case K::HexFloatLit:
      kind = N::FloatLitExpr;
      break;
    case K::ImDecIntLit:
    case K::ImBinIntLit:
    case K::ImOctIntLit:
    case K::ImHexIntLit:
    case K::ImDecFloatLit:
    case K::ImHexFloatLit:
      kind = N::ImLitExpr;
      break;
    case K::RuneLit:
      kind = N::RuneLitExpr;
      break;
    case K::RawStringLit:
    case K::StringLit:
      kind = N::StrLitExpr;
      break;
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
    case K::Id:
    case K::KwChan:
    case K::ChanDir:
    case K::KwFunc:
    case K::KwIntfc:
    case K::KwMap:
    case K::KwStruct:
    case K::Mult:
    case K::Tilde:
    case K::RestArgs:
    case K::LeftParen:
    case K::LeftSquare:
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
    if (!at(K::Id)) {
      // Embedded types in any other spelling ("*T", "(T)") are for the checker to judge.
      if (!parse_embedded_field()) break;
    } else {
      const K next = peek_after_current();
      bool named = !(next == K::RightParen || next == K::RightCurly || next == K::Semicolon ||
                     next == K::Dot || next == K::RawStringLit || next == K::StringLit);
      if (next == K::LeftSquare) {
        // `a [N]T` and `a []T` are named fields; `T[A]` and `T[A, B]` embed an instantiated type.
        GoLexer lx = b_.lexer();
        scan_next(lx);
        named = brackets_are_array_type(lx);
      }
      if (!named) {
        parse_embedded_field();
      } else {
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
  if (!params_are_named()) {
    // Unnamed parameters: types only.
    for (;;) {
      core::Marker spec = open();
      if (!parse_type()) {
        drop(std::move(spec));
        break;
      }
      close(std::move(spec), N::ParamSpec);
      if (!eat(K::Comma) || at(K::RightParen)) break;
    }
    expect(K::RightParen);
    close(std::move(node), N::ParamList);
    return true;
  }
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

bool GoParser::parse_ty_params() {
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

// ---------------------------------------------------------------------------
// Lookahead

namespace {

bool is_opener(K k) {
  return k == K::LeftParen || k == K::LeftSquare || k == K::LeftCurly;
}
bool is_closer(K k) {
  return k == K::RightParen || k == K::RightSquare || k == K::RightCurly;
}

// Tokens that can start a type.
bool starts_type(K k) {
  switch (k) {
    case K::Id:
    case K::LeftSquare:
    case K::KwStruct:
    case K::Mult:
    case K::KwFunc:
    case K::KwIntfc:
    case K::KwMap:
    case K::KwChan:
    case K::ChanDir:
    case K::LeftParen:
      return true;
    default:
      return false;
  }
}

// Parentheses the type-element scan descends into before it just skips them.
constexpr std::uint32_t kMaxScanNesting = 200;

}  // namespace

void GoParser::scan_next(GoLexer& lx) {
  do lx.next_token();
  while (!lx.at_end() && is_trivia(lx.kind()));
}

void GoParser::skip_group(GoLexer& lx) {
  group_stack_.clear();
  for (;;) {
    if (lx.at_end()) {
      for (const std::uint32_t open : group_stack_) group_ends_[open] = lx.save();
      return;
    }
    const K k = lx.kind();
    if (is_opener(k)) {
      if (auto it = group_ends_.find(lx.start()); it != group_ends_.end()) {
        lx.restore(it->second);
        if (group_stack_.empty()) return;
        if (!lx.at_end()) scan_next(lx);
        continue;
      }
      group_stack_.push_back(lx.start());
    } else if (is_closer(k)) {
      // Any closer ends the innermost group: mismatched brackets stay deterministic.
      if (group_stack_.empty()) return;
      group_ends_[group_stack_.back()] = lx.save();
      group_stack_.pop_back();
      if (group_stack_.empty()) return;
    }
    scan_next(lx);
  }
}

void GoParser::skip_type(GoLexer& lx) {
  // Past the closer of a group at the current opener; false at the end of the input.
  auto past_group = [&] {
    skip_group(lx);
    if (lx.at_end()) return false;
    scan_next(lx);
    return true;
  };
  for (;;) {
    switch (lx.kind()) {
      case K::Id:
        scan_next(lx);
        if (lx.kind() == K::Dot) {
          scan_next(lx);
          if (lx.kind() == K::Id) scan_next(lx);
        }
        if (lx.kind() == K::LeftSquare) past_group();
        return;
      case K::LeftSquare:
        if (!past_group()) return;
        continue;
      case K::Mult:
      case K::ChanDir:
        scan_next(lx);
        continue;
      case K::KwChan:
        scan_next(lx);
        if (lx.kind() == K::ChanDir) scan_next(lx);
        continue;
      case K::KwMap:
        scan_next(lx);
        if (lx.kind() == K::LeftSquare && !past_group()) return;
        continue;
      case K::KwStruct:
      case K::KwIntfc:
        scan_next(lx);
        if (lx.kind() == K::LeftCurly) past_group();
        return;
      case K::LeftParen:
        past_group();
        return;
      case K::KwFunc:
        scan_next(lx);
        if (lx.kind() == K::LeftParen && !past_group()) return;
        if (lx.kind() == K::LeftParen) {
          past_group();
          return;
        }
        if (starts_type(lx.kind())) continue;
        return;
      default:
        return;
    }
  }
}

bool GoParser::scan_unary_is_type_elem(GoLexer& lx, std::uint32_t level) {
  // Prefix operators: "~x" is a type element, "<-chan T" a channel type, the others values.
  K first = K::Error;
  bool only_recv = true;
  for (;;) {
    const K k = lx.kind();
    if (k != K::Tilde && k != K::ChanDir && k != K::Mult && k != K::Plus && k != K::Minus &&
        k != K::Not && k != K::BitXor && k != K::BitAnd)
      break;
    if (first == K::Error) first = k;
    if (k != K::ChanDir) only_recv = false;
    scan_next(lx);
  }
  bool elem = false;
  bool chan = false;
  const K k = lx.kind();
  if (k == K::LeftParen) {
    GoLexer open = lx;
    bool inner = false;
    if (level < kMaxScanNesting) {
      scan_next(lx);
      inner = scan_binary_is_type_elem(lx, level + 1);
    }
    if (lx.kind() != K::RightParen) {
      lx = open;
      skip_group(lx);
    }
    if (!lx.at_end()) scan_next(lx);
    elem = inner;
  } else if (k == K::LeftSquare || k == K::KwStruct || k == K::KwIntfc || k == K::KwMap ||
             k == K::KwChan || k == K::KwFunc) {
    skip_type(lx);
    elem = true;
    chan = k == K::KwChan;
  } else if (k == K::Id || is_literal(k)) {
    scan_next(lx);
  }
  // Postfix: a call, conversion, index, selector or composite literal is a value.
  bool postfix = false;
  for (;;) {
    const K p = lx.kind();
    if (p == K::Dot) {
      scan_next(lx);
      if (lx.kind() == K::Id) {
        scan_next(lx);
      } else if (lx.kind() == K::LeftParen) {
        skip_group(lx);
        if (!lx.at_end()) scan_next(lx);
      }
    } else if (is_opener(p)) {
      skip_group(lx);
      if (!lx.at_end()) scan_next(lx);
    } else {
      break;
    }
    postfix = true;
  }
  if (postfix) elem = chan = false;
  if (first == K::Error) return elem;
  if (first == K::Tilde) return true;
  return first == K::ChanDir && only_recv && chan;
}

bool GoParser::scan_binary_is_type_elem(GoLexer& lx, std::uint32_t level) {
  bool elem = false;
  for (;;) {
    elem = scan_unary_is_type_elem(lx, level) || elem;
    if (bin_op_of_token(lx.kind()) < 0) return elem;
    scan_next(lx);
  }
}

bool GoParser::brackets_are_array_type(GoLexer lx) {
  scan_next(lx);
  if (lx.kind() == K::RightSquare) return true;  // name []T
  while (!lx.at_end() && lx.kind() != K::RightSquare) {
    const K k = lx.kind();
    if (is_opener(k)) {
      skip_group(lx);
      if (!lx.at_end()) scan_next(lx);
      continue;
    }
    if (is_closer(k)) return false;
    scan_next(lx);
    // A second element makes a type argument list.
    if (k == K::Comma && lx.kind() != K::RightSquare) return false;
  }
  if (lx.at_end()) return false;
  // name [N] followed by a type: an array; otherwise name[A] is an instantiation.
  scan_next(lx);
  return starts_type(lx.kind());
}

bool GoParser::at_line_start() const {
  const std::uint32_t pos = b_.current_start();
  return pos == 0 || (*b_.text())[pos - 1] == '\n';
}

bool GoParser::func_decl_follows() {
  return func_decl_follows(b_.lexer());
}

bool GoParser::func_decl_follows(GoLexer lx) {
  scan_next(lx);
  if (lx.kind() == K::Id) return true;  // a function literal has no name
  if (lx.kind() != K::LeftParen) return false;
  // A receiver, a name and its parameters; `func(a int) T {` is a literal with a result.
  skip_group(lx);
  if (lx.at_end()) return false;
  scan_next(lx);
  if (lx.kind() != K::Id) return false;
  scan_next(lx);
  return lx.kind() == K::LeftParen;
}

bool GoParser::recv_starts_chan_type() {
  GoLexer lx = b_.lexer();
  scan_next(lx);
  if (lx.kind() != K::KwChan) return false;
  skip_type(lx);
  if (lx.at_end()) return true;
  const K k = lx.kind();
  return !is_opener(k) && k != K::Dot;
}

bool GoParser::params_are_named() {
  // The first parameter that is more than a lone name decides; lone names only
  // (`(a, b)`) are types.
  GoLexer lx = b_.lexer();
  for (;;) {
    if (lx.kind() != K::Id) return false;
    scan_next(lx);
    switch (lx.kind()) {
      case K::Comma:
        scan_next(lx);
        continue;
      case K::RightParen:
      case K::Dot:
        return false;
      case K::LeftSquare:
        return brackets_are_array_type(lx);
      default:
        return !lx.at_end();
    }
  }
}

bool GoParser::ty_spec_has_params() {
  // The bracket content starts with an expression x. Type parameters follow when x
  // splits into a name and a type element (`P *struct{}`, `P ~int | string`,
  // `P(E)`), or into a name and anything when a comma follows; a lone name makes
  // them when no "]" follows. Otherwise x is an array length (`[N]`, `[P *C]`).
  GoLexer lx = b_.lexer();
  scan_next(lx);
  if (lx.kind() != K::Id) return false;
  scan_next(lx);
  if (lx.kind() == K::LeftSquare) return true;  // P []E: index expressions are never lengths
  enum class Head { Name, Call, Other } head = Head::Name;
  bool call_arg_elem = false;
  if (lx.kind() == K::LeftParen) {
    GoLexer open = lx;
    scan_next(lx);
    int args = 0;
    bool dots = false;
    if (lx.kind() != K::RightParen) {
      args = 1;
      call_arg_elem = scan_binary_is_type_elem(lx, 1);
      if (lx.kind() == K::RestArgs) {
        dots = true;
        scan_next(lx);
      }
      if (lx.kind() == K::Comma) {
        scan_next(lx);
        if (lx.kind() != K::RightParen) args = 2;
      }
    }
    if (lx.kind() != K::RightParen) {
      lx = open;
      skip_group(lx);
    }
    if (!lx.at_end()) scan_next(lx);
    head = args == 1 && !dots ? Head::Call : Head::Other;
  }
  if (lx.kind() == K::Dot || is_opener(lx.kind())) {
    head = Head::Other;
    (void)scan_unary_is_type_elem(lx, 1);  // the rest of the postfix chain
  }
  // Binary operators at this level. x = T0 | T1 | ... where T0 holds the operators
  // binding tighter than "|"; any other operator of "|"'s level or looser is the
  // root of x or of its left spine, and no name splits off.
  int tight_ops = 0;
  bool first_is_mult = false;
  bool first_elem = false;
  bool seen_or = false;
  bool elem_after_or = false;
  for (;;) {
    const int op = bin_op_of_token(lx.kind());
    if (op < 0) break;
    const K tok = lx.kind();
    const std::uint8_t prec = kBinOpPrecedence[op];
    if (prec < kBinOpPrecedence[bin_op_of_token(K::BitOr)] ||
        (prec == kBinOpPrecedence[bin_op_of_token(K::BitOr)] && tok != K::BitOr))
      return false;
    scan_next(lx);
    const bool elem = scan_unary_is_type_elem(lx, 1);
    if (tok == K::BitOr) seen_or = true;
    if (seen_or) {
      elem_after_or = elem_after_or || elem;
    } else if (++tight_ops == 1) {
      first_is_mult = tok == K::Mult;
      first_elem = elem;
    }
  }
  const bool force = lx.kind() == K::Comma || elem_after_or;
  if (tight_ops == 0) {
    if (head == Head::Name) return !seen_or && lx.kind() != K::RightSquare;
    return head == Head::Call && (force || call_arg_elem);
  }
  return tight_ops == 1 && first_is_mult && head == Head::Name && (force || first_elem);
}

bool GoParser::case_holds_comm() {
  GoLexer lx = b_.lexer();
  bool after_operand = false;
  while (!lx.at_end()) {
    const K k = lx.kind();
    if (k == K::Colon || k == K::Semicolon || is_closer(k)) return false;
    // A statement keyword ends the clause too: the scan never runs into the next one.
    if (is_keyword(k) && k != K::KwFunc && k != K::KwStruct && k != K::KwIntfc && k != K::KwMap &&
        k != K::KwChan)
      return false;
    if (is_assign_op(k) || k == K::Inc || k == K::Dec) return true;
    if (k == K::ChanDir && after_operand) return true;  // a send
    if (is_opener(k)) {
      skip_group(lx);
      if (lx.at_end()) return false;
      after_operand = true;
    } else {
      after_operand = k == K::Id || is_literal(k);
    }
    scan_next(lx);
  }
  return false;
}

}  // namespace qelvish::go_lang
