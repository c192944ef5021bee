#pragma once
// The Protocol Buffers parser: recursive descent over the tree builder, for proto2, proto3 and
// editions files. It reads what the language server needs (statements, declarations with their
// names, types, values and options) and checks no semantics.
//
// It never fails and never loses text: tokens it cannot place are skipped into the enclosing
// node, missing pieces are recorded as error events, and the tree's tokens spell the whole
// input. Nesting (blocks in blocks, message and list values) deeper than kMaxNesting is not
// descended into: the block or value at the limit holds its balanced token run as plain tokens
// and a TooDeep error, so no input can exhaust the stack. One pass, no backtracking; parsing the
// same text always gives the same node ids.

#include <cstdint>
#include <string>

#include "core/core/model/raw/raw_tree.hpp"
#include "pb/lang/binding.hpp"

namespace qelvish::pb_lang {

// Codes of the ParseError events.
enum class PbParseError : std::uint8_t {
  Skipped = 0,       // a token was skipped; an option without name; an rpc without `returns`;
                     // a range whose `to` has no end
  ImportString = 1,  // an import without its string
  Range = 2,         // reserved or extensions without a range
  RpcType = 3,       // an rpc parameter or result without its type
  FieldType = 4,     // a field, map field or extend without a type
  PackName = 5,      // a package statement or parenthesised option name without a name
  Value = 6,         // a field, map field, enum value, option or option item without a value
  Block = 7,         // a message, enum, service, oneof, extend or group without a block
  TooDeep = 8,       // nesting past kMaxNesting: the rest of the construct is not parsed
};

// Blocks and values nested deeper than this are kept as plain tokens.
inline constexpr std::uint32_t kMaxNesting = 200;

// Which body a statement is read in.
enum class StmtCtx : std::uint8_t {
  File = 0,
  Message = 1,
  Enum = 2,
  Service = 3,
  Rpc = 4,
  OneOf = 5
};

// Parses a whole file: a Root node over `text` (shared, not copied) whose tree records `url`.
// The syntax errors are kept in the tree (RawTree::errs) with their byte offsets. A text of
// 4 GiB or more does not fit the tree's 32-bit positions: it gives an empty tree over the empty
// text.
core::RawTree parse_proto(core::SharedStr text, core::UrlRef url);

// The file loop over a builder that stands on the first token (what parse_proto runs).
void pb_parse_file(PbAstBuilder& b);

// "'X' is expected" for a missing token, or the text of a ParseError code; for tests and logs.
std::string syntax_error_message(const core::SyntaxError& e);

}  // namespace qelvish::pb_lang
