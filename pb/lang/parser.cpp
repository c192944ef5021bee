/*
 * Builds the syntax tree of a `.proto` text by recursive descent: parse_proto joins lexer and
 * builder, and PbParser then looks at the builder's current token, takes it and wraps markers
 * around what it took. A rule that returns false has taken nothing and leaves no node, so the
 * caller can record an error or try something else; once a rule has begun it returns true,
 * whatever errors it met. Errors are recorded in the builder and parsing goes on to the end of the
 * text. Nested blocks and values share one depth count, which bounds the recursion.
 */
#include "pb/lang/parser.hpp"

#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "core/core/base/log.hpp"
#include "core/core/base/text_format.hpp"

namespace qelvish::pb_lang {

namespace {

using K = PbTokenKind;
using N = PbNodeKind;
using core::BuilderEvent;
using core::Marker;

const log::Logger& logger() {
  static const log::Logger lg = log::get("qelvish_pb_lang::parser");
  return lg;
}

// Holds only the nesting depth and a reference to the builder, which must outlive it.
class PbParser {
 public:
  explicit PbParser(PbAstBuilder& b) : b_(b) {}

  void parse_file();

 private:
  // ---- builder steps ----
  std::uint8_t cur() const { return b_.current_kind(); }
  bool at(K k) const { return cur() == raw(k); }
  bool at_end() const { return b_.at_eof(); }
  bool at_int() const { return at(K::DecInt) || at(K::OctLit) || at(K::HexLit); }
  // The current identifier's text (empty for any other token).
  std::string_view id_text() const {
    if (!at(K::Id)) return {};
    return std::string_view(*b_.text()).substr(b_.current_start(), b_.current_len());
  }
  // Keywords are not reserved: the same text is a plain name wherever no rule asks for it, as in a
  // field called `message`.
  bool at_kw(std::string_view kw) const {
    return at(K::Id) && b_.current_len() == kw.size() && id_text() == kw;
  }
  void take() { b_.advance(); }
  bool expect(K k) { return b_.expect(raw(k)); }
  void expected(K k) { b_.push_error(BuilderEvent::token_expected(raw(k))); }
  void err(PbParseError code) {
    b_.push_error(BuilderEvent::parse_error(static_cast<std::uint8_t>(code)));
  }
  // Each marker started in a rule must end in finish or b_.drop on whichever path the rule leaves
  // by.
  Marker start() { return b_.start(b_.mark()); }
  void finish(Marker m, N kind) { b_.finish(std::move(m), raw(kind)); }

  // Counts one level of nesting while it lives.
  struct Nest {
    explicit Nest(PbParser& p) : p(p) { ++p.depth_; }
    ~Nest() { --p.depth_; }
    // The constructor has already counted this level, so kMaxNesting levels are parsed and the
    // next one is skipped.
    bool too_deep() const { return p.depth_ > kMaxNesting; }
    PbParser& p;
  };

  // ---- rules ----
  bool parse_stmt(StmtCtx ctx);
  bool parse_keyword_stmt(N kind);
  bool parse_decl_with_block(N kind, StmtCtx body);
  bool parse_enum_value();
  bool parse_field();
  bool parse_map_field();
  bool parse_reserved();
  bool parse_extensions();
  bool parse_rpc();
  bool parse_block(StmtCtx ctx);
  void parse_stmt_end();
  bool parse_type_ref();
  bool parse_pack_name();
  bool parse_option_ref();
  bool parse_value();
  bool parse_message_val();
  bool parse_list_val();
  bool parse_field_name();
  bool parse_opts_list();
  bool parse_string_seq();
  bool parse_ranges();
  void parse_rpc_type();
  // Takes `Id (. Id)*` after a taken first part; records TokenExpected(Id) after a dangling dot.
  void take_dotted_tail();
  // At the nesting limit: takes the opener at the current token and everything up to its
  // matching closer (or the end), counting only that pair of brackets.
  void skip_balanced(K open, K close);

  PbAstBuilder& b_;
  std::uint32_t depth_ = 0;
};

void PbParser::parse_file() {
  while (!at_end()) {
    if (parse_stmt(StmtCtx::File) || at_end()) continue;
    bool skipped = false;
    while (!at(K::Semicolon)) {
      // The first token is taken even if it is an Id, because parse_stmt has just refused it and
      // stopping there would loop forever. A later Id may begin a statement: in `} message M {}`
      // only the brace is skipped.
      if (skipped && at(K::Id)) break;
      take();
      err(PbParseError::Skipped);
      skipped = true;
      if (at_end()) return;
    }
    if (at(K::Semicolon)) take();
  }
}

// Picks the rule from the first token and the context, as the same word can mean different things:
// `message` opens a declaration in a message but names a field's type in a oneof. On false,
// parse_file skips tokens, while parse_block ends its block.
bool PbParser::parse_stmt(StmtCtx ctx) {
  const bool fields = ctx == StmtCtx::Message || ctx == StmtCtx::OneOf;
  if (at(K::Dot)) return fields && parse_field();
  if (at(K::Semicolon)) {
    Marker m = start();
    take();
    finish(std::move(m), N::EmptyStmt);
    return true;
  }
  if (!at(K::Id)) return false;
  const std::string_view t = id_text();
  // Tested before the context, so option statements are accepted in every one, and no field or
  // enum value can begin with this word.
  if (t == "option") return parse_keyword_stmt(N::OptionStmt);
  switch (ctx) {
    case StmtCtx::OneOf:
      return parse_field();
    case StmtCtx::Enum:
      return t == "reserved" ? parse_reserved() : parse_enum_value();
    case StmtCtx::Service:
      return t == "rpc" && parse_rpc();
    case StmtCtx::Rpc:
      return false;
    case StmtCtx::File:
      if (t == "syntax") return parse_keyword_stmt(N::SyntaxStmt);
      if (t == "edition") return parse_keyword_stmt(N::EditionStmt);
      if (t == "import") return parse_keyword_stmt(N::ImportStmt);
      if (t == "package") return parse_keyword_stmt(N::PackStmt);
      if (t == "message") return parse_decl_with_block(N::MessageDeclStmt, StmtCtx::Message);
      if (t == "enum") return parse_decl_with_block(N::EnumDeclStmt, StmtCtx::Enum);
      if (t == "service") return parse_decl_with_block(N::ServiceDeclStmt, StmtCtx::Service);
      if (t == "extend") return parse_decl_with_block(N::ExtendDeclStmt, StmtCtx::Message);
      return false;
    case StmtCtx::Message:
      if (t == "message") return parse_decl_with_block(N::MessageDeclStmt, StmtCtx::Message);
      if (t == "enum") return parse_decl_with_block(N::EnumDeclStmt, StmtCtx::Enum);
      if (t == "extend") return parse_decl_with_block(N::ExtendDeclStmt, StmtCtx::Message);
      if (t == "oneof") return parse_decl_with_block(N::OneOfFieldDeclStmt, StmtCtx::OneOf);
      if (t == "map") return parse_map_field();
      if (t == "reserved") return parse_reserved();
      if (t == "extensions") return parse_extensions();
      return parse_field();
  }
  return false;
}

// syntax, edition, import, package and option: the keyword, its form, the statement end.
bool PbParser::parse_keyword_stmt(N kind) {
  Marker m = start();
  take();
  switch (kind) {
    case N::SyntaxStmt:
    case N::EditionStmt:
      expect(K::Eq);
      expect(K::StringLit);
      break;
    case N::ImportStmt:
      if (at_kw("weak") || at_kw("public")) take();
      if (!parse_string_seq()) err(PbParseError::ImportString);
      break;
    case N::PackStmt:
      if (!parse_pack_name()) err(PbParseError::PackName);
      break;
    default:  // OptionStmt
      if (!parse_option_ref()) err(PbParseError::Skipped);
      expect(K::Eq);
      if (!parse_value()) err(PbParseError::Value);
      break;
  }
  parse_stmt_end();
  finish(std::move(m), kind);
  return true;
}

// message, enum, service, oneof (a name) and extend (a type): then the body.
bool PbParser::parse_decl_with_block(N kind, StmtCtx body) {
  Marker m = start();
  take();
  if (kind == N::ExtendDeclStmt) {
    if (!parse_type_ref()) err(PbParseError::FieldType);
  } else {
    expect(K::Id);
  }
  // No `;` belongs to the declaration: one after the closing brace is read as an EmptyStmt by the
  // next parse_stmt.
  if (!parse_block(body)) err(PbParseError::Block);
  finish(std::move(m), kind);
  return true;
}

bool PbParser::parse_enum_value() {
  Marker m = start();
  take();
  expect(K::Eq);
  if (!parse_value()) err(PbParseError::Value);
  parse_opts_list();
  parse_stmt_end();
  finish(std::move(m), N::EnumFieldDeclStmt);
  return true;
}

bool PbParser::parse_field() {
  Marker m = start();
  if (at_kw("required") || at_kw("optional") || at_kw("repeated")) take();
  // A group ends with its own block, so it returns before the options and the `;` of a plain
  // field: `optional group G = 1 { ... }`.
  if (at_kw("group")) {
    take();
    expect(K::Id);
    expect(K::Eq);
    if (!parse_value()) err(PbParseError::Value);
    if (!parse_block(StmtCtx::Message)) err(PbParseError::Block);
    finish(std::move(m), N::GroupFieldDeclStmt);
    return true;
  }
  if (!parse_type_ref()) err(PbParseError::FieldType);
  expect(K::Id);
  expect(K::Eq);
  if (!parse_value()) err(PbParseError::Value);
  parse_opts_list();
  parse_stmt_end();
  finish(std::move(m), N::MessageFieldDeclStmt);
  return true;
}

bool PbParser::parse_map_field() {
  Marker m = start();
  take();
  expect(K::LeftAngle);
  if (!parse_type_ref()) err(PbParseError::FieldType);
  expect(K::Comma);
  if (!parse_type_ref()) err(PbParseError::FieldType);
  expect(K::RightAngle);
  expect(K::Id);
  expect(K::Eq);
  if (!parse_value()) err(PbParseError::Value);
  parse_opts_list();
  parse_stmt_end();
  finish(std::move(m), N::MapFieldDeclStmt);
  return true;
}

// The `;` after reserved and extensions is left to the block, as an EmptyStmt.
bool PbParser::parse_reserved() {
  Marker m = start();
  take();
  if (at(K::Id) || at(K::StringLit)) {
    while (at(K::Id) || at(K::StringLit)) {
      take();
      if (at(K::Comma)) take();
    }
  } else if (!parse_ranges()) {
    err(PbParseError::Range);
  }
  finish(std::move(m), N::ReservedStmt);
  return true;
}

bool PbParser::parse_extensions() {
  Marker m = start();
  take();
  if (!parse_ranges()) err(PbParseError::Range);
  parse_opts_list();
  finish(std::move(m), N::ExtensionsStmt);
  return true;
}

bool PbParser::parse_rpc() {
  Marker m = start();
  take();
  expect(K::Id);
  parse_rpc_type();
  if (at_kw("returns")) {
    take();
  } else {
    // Nothing is taken here, so the second type can still be read when only the word is absent.
    err(PbParseError::Skipped);
  }
  parse_rpc_type();
  if (at(K::LeftCurly)) {
    parse_block(StmtCtx::Rpc);
  } else {
    expect(K::Semicolon);
  }
  finish(std::move(m), N::RpcDeclStmt);
  return true;
}

void PbParser::parse_rpc_type() {
  expect(K::LeftParen);
  if (at_kw("stream")) take();
  if (!parse_type_ref()) err(PbParseError::RpcType);
  expect(K::RightParen);
}

bool PbParser::parse_block(StmtCtx ctx) {
  if (!at(K::LeftCurly)) return false;
  Nest nest(*this);
  // The marker comes before the depth test, so a skipped block still yields a Block node around
  // its tokens.
  Marker m = start();
  if (nest.too_deep()) {
    err(PbParseError::TooDeep);
    skip_balanced(K::LeftCurly, K::RightCurly);
  } else {
    take();
    // Ends because each accepted statement takes at least one token. It stops at `}`, at the end
    // of the text or at a token that starts no statement in this context.
    while (parse_stmt(ctx)) {
    }
    expect(K::RightCurly);
  }
  finish(std::move(m), N::Block);
  return true;
}

void PbParser::skip_balanced(K open, K close) {
  // The current token must be the opener: it raises level from 0 to 1, so the decrement cannot
  // wrap. `{ { } }` counts 1, 2, 1, 0. This is a loop, not recursion, so the depth of the skipped
  // text costs no stack.
  std::uint64_t level = 0;
  while (!at_end()) {
    if (at(open)) {
      ++level;
    } else if (at(close) && --level == 0) {
      take();
      return;
    }
    take();
  }
}

void PbParser::parse_stmt_end() {
  if (at(K::Semicolon)) {
    take();
    return;
  }
  // Records the missing `;` once, then skips no further than the line. If a newline follows `int32
  // a = 1`, this returns at once and the next line parses normally; in `int32 a = 1 b c;` b and c
  // are taken as Skipped, and then the `;`.
  expected(K::Semicolon);
  const std::string_view text(*b_.text());
  for (;;) {
    if (at_end()) return;
    const std::uint32_t gap = b_.trivia_start();
    const std::uint32_t here = b_.current_start();
    if (here > gap && std::memchr(text.data() + gap, '\n', here - gap)) return;
    // The brace is left for parse_block, which needs it to close the body.
    if (at(K::RightCurly)) return;
    if (at(K::Semicolon)) {
      take();
      return;
    }
    take();
    err(PbParseError::Skipped);
  }
}

void PbParser::take_dotted_tail() {
  while (at(K::Dot)) {
    take();
    if (!at(K::Id)) {
      expected(K::Id);
      return;
    }
    take();
  }
}

bool PbParser::parse_type_ref() {
  if (!at(K::Dot) && !at(K::Id)) return false;
  Marker m = start();
  if (at(K::Dot)) {
    take();
    expect(K::Id);
  } else {
    take();
  }
  take_dotted_tail();
  finish(std::move(m), N::TypeRef);
  return true;
}

bool PbParser::parse_pack_name() {
  if (!at(K::Id)) return false;
  Marker m = start();
  take();
  take_dotted_tail();
  finish(std::move(m), N::PackName);
  return true;
}

bool PbParser::parse_option_ref() {
  if (!at(K::Id) && !at(K::LeftParen)) return false;
  Marker m = start();
  if (at(K::Id)) {
    take();
  } else {
    take();
    if (!parse_pack_name()) err(PbParseError::PackName);
    expect(K::RightParen);
  }
  // Each pass takes a dot, so the loop ends. Unlike take_dotted_tail it goes on after a missing
  // name: `a..b` records one error and still takes b.
  while (at(K::Dot)) {
    take();
    if (at(K::Id)) {
      take();
    } else {
      expected(K::Id);
    }
  }
  finish(std::move(m), N::OptionRef);
  return true;
}

bool PbParser::parse_value() {
  N kind;
  // The end-of-text kind is no enumerator, but the enum's fixed underlying type can hold it, so
  // the cast is valid and the value falls to default.
  switch (static_cast<K>(cur())) {
    case K::Id: {
      // The grammar's float literals include the words inf and nan.
      const std::string_view t = id_text();
      // Compared in exact lower case. Every other word, true and false included, becomes an IdVal;
      // signed words such as `-inf` arrive as FloatLit.
      kind = t == "inf" || t == "nan" ? N::NumVal : N::IdVal;
      break;
    }
    case K::DecInt:
    case K::OctLit:
    case K::HexLit:
    case K::FloatLit:
      kind = N::NumVal;
      break;
    case K::StringLit: {
      Marker m = start();
      while (at(K::StringLit)) take();
      finish(std::move(m), N::StringVal);
      return true;
    }
    case K::LeftCurly:
    case K::LeftAngle:
      return parse_message_val();
    case K::LeftSquare:
      return parse_list_val();
    default:
      return false;
  }
  Marker m = start();
  take();
  finish(std::move(m), kind);
  return true;
}

bool PbParser::parse_message_val() {
  const K open = static_cast<K>(cur());
  const K close = open == K::LeftCurly ? K::RightCurly : K::RightAngle;
  Nest nest(*this);
  Marker m = start();
  if (nest.too_deep()) {
    err(PbParseError::TooDeep);
    skip_balanced(open, close);
    finish(std::move(m), N::MessageVal);
    return true;
  }
  take();
  // `{ a: 1, b { c: 2 } }` makes two full passes: a with its colon and value, then b, whose colon
  // may be absent, with a nested MessageVal. Separators are optional. Each pass takes a field
  // name, and the first token that cannot start one ends the value.
  for (;;) {
    if (!parse_field_name()) {
      expect(close);
      break;
    }
    if (at(K::Colon)) take();
    if (!parse_value()) err(PbParseError::Value);
    if (at(K::Comma) || at(K::Semicolon)) take();
  }
  finish(std::move(m), N::MessageVal);
  return true;
}

bool PbParser::parse_list_val() {
  Nest nest(*this);
  Marker m = start();
  if (nest.too_deep()) {
    err(PbParseError::TooDeep);
    skip_balanced(K::LeftSquare, K::RightSquare);
    finish(std::move(m), N::ListVal);
    return true;
  }
  take();
  // parse_value takes nothing when it fails, so `[]` and the trailing comma of `[1, 2,]` both lead
  // straight to the closing bracket.
  for (;;) {
    if (!parse_value()) {
      expect(K::RightSquare);
      break;
    }
    if (at(K::Comma) || at(K::Semicolon)) take();
  }
  finish(std::move(m), N::ListVal);
  return true;
}

// A field name inside a message value: `name`, `[ext.name]` or `[type.url/pkg.Type]`.
bool PbParser::parse_field_name() {
  if (at(K::Id)) {
    Marker m = start();
    take();
    finish(std::move(m), N::IdFieldId);
    return true;
  }
  if (!at(K::LeftSquare)) return false;
  Marker m = start();
  take();
  const auto dotted = [&] {
    while (at(K::Id)) {
      take();
      if (!at(K::Dot)) return;
      take();
    }
  };
  dotted();
  // Only a slash tells the two forms apart, so one marker serves both and its kind is chosen at
  // finish.
  if (at(K::Slash)) {
    take();
    dotted();
    expect(K::RightSquare);
    finish(std::move(m), N::AnyFieldId);
  } else {
    expect(K::RightSquare);
    finish(std::move(m), N::ExtFieldId);
  }
  return true;
}

bool PbParser::parse_opts_list() {
  if (!at(K::LeftSquare)) return false;
  Marker m = start();
  take();
  for (;;) {
    // The item's marker has to open before its first token, when it is not yet known whether an
    // option follows; at `]` or after a trailing comma it is dropped unused.
    Marker item = start();
    if (!parse_option_ref()) {
      b_.drop(std::move(item));
      expect(K::RightSquare);
      break;
    }
    expect(K::Eq);
    if (!parse_value()) err(PbParseError::Value);
    finish(std::move(item), N::OptListItem);
    if (at(K::Comma)) take();
  }
  finish(std::move(m), N::OptsList);
  return true;
}

bool PbParser::parse_string_seq() {
  Marker m = start();
  if (!at(K::StringLit)) {
    b_.drop(std::move(m));
    return false;
  }
  while (at(K::StringLit)) take();
  finish(std::move(m), N::StringSeq);
  return true;
}

bool PbParser::parse_ranges() {
  if (!at_int()) return false;
  // `2, 9 to 11` gives two IdRange nodes; the comma is taken after finish and so lies between
  // them. After `to` any Id is accepted, not just `max`.
  do {
    Marker m = start();
    take();
    if (at_kw("to")) {
      take();
      if (at(K::Id) || at_int()) {
        take();
      } else {
        err(PbParseError::Skipped);
      }
    }
    finish(std::move(m), N::IdRange);
    if (at(K::Comma)) take();
  } while (at_int());
  return true;
}

}  // namespace

void pb_parse_file(PbAstBuilder& b) {
  PbParser(b).parse_file();
}

core::RawTree parse_proto(core::SharedStr text, core::UrlRef url) {
  // Token positions are 32-bit, so a text of 4294967295 bytes or more is replaced before the lexer
  // sees it.
  if (text->size() >= std::numeric_limits<std::uint32_t>::max()) {
    logger()->warn("a .proto text of {} bytes is too large to parse; it is read as empty",
                   text->size());
    text = core::make_shared_str(std::string());
  }
  // The lexer borrows the string that `text` keeps alive, and it already holds the first token
  // when the builder receives it.
  PbLexer lexer(*text);
  PbAstBuilder b(text, lexer);
  pb_parse_file(b);
  return std::move(b).build_raw(std::move(url));
}

// The payload is a token kind for the first two error kinds and otherwise a PbParseError code.
// Payload 17 with TokenExpectedError names Semicolon; a code without a case here is printed as its
// number.
std::string syntax_error_message(const core::SyntaxError& e) {
  switch (e.kind) {
    case core::SyntaxError::TokenExpectedError:
      return core::enclosed('\'', token_kind_name(static_cast<PbTokenKind>(e.payload))) +
             " is expected";
    case core::SyntaxError::UnexpectedTokenError:
      return core::enclosed('\'', token_kind_name(static_cast<PbTokenKind>(e.payload))) +
             " is not expected";
    default:
      break;
  }
  switch (static_cast<PbParseError>(e.payload)) {
    case PbParseError::Skipped:
      return "Unexpected token";
    case PbParseError::ImportString:
      return "Import path is expected";
    case PbParseError::Range:
      return "Range is expected";
    case PbParseError::RpcType:
      return "Message type is expected";
    case PbParseError::FieldType:
      return "Type is expected";
    case PbParseError::PackName:
      return "Package name is expected";
    case PbParseError::Value:
      return "Value is expected";
    case PbParseError::Block:
      return "Block is expected";
    case PbParseError::TooDeep:
      return "Nesting is too deep";
  }
  return "Parse error " + std::to_string(e.payload);
}

}  // namespace qelvish::pb_lang
