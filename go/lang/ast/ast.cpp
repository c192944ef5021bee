/*
 * Climbs from a node to the if statement whose header holds it, and tests a name's first character
 * for export.
 */
#include "go/lang/ast/ast.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/core/model/range/range.hpp"

namespace qelvish::go_lang {

std::optional<IfStmt<core::RawNode>> if_stmt_of_header(const core::RawNode& n) {
  auto p = n.parent();
  if (!p) return std::nullopt;
  if (auto s = IfStmt<core::RawNode>::cast_ref(*p)) return s;
  if (!p->is_composite(raw(GoNodeKind::BlockStmt))) return std::nullopt;
  auto g = p->parent();
  if (!g) return std::nullopt;
  const core::TextRange block = p->range();
  auto open = child_token(*p, GoTokenKind::LeftCurly);
  auto close = child_token(*p, GoTokenKind::RightCurly);
  // A missing brace falls back to that edge of the block, so in an unclosed block everything after
  // the left curly is still interior.
  const uint32_t from = open ? open->range().end() : block.start;
  const uint32_t to = close ? close->range().start : block.end();
  if (to < from) return std::nullopt;
  const core::TextRange interior = core::TextRange::make(from, to);
  const core::TextRange r = n.range();
  // A non-empty node that merely touches the interior is outside it: with interior 11..19, a left
  // curly at 10..11 counts as header.
  auto ov = core::overlap(r, interior);
  if (!ov || (ov->empty() && !r.empty())) return IfStmt<core::RawNode>::cast(std::move(*g));
  return std::nullopt;
}

bool is_exported_name(std::string_view name) {
  if (name.empty() || name[0] == '_') return false;
  int32_t i = 0;
  UChar32 c = 0;
  // Decodes a whole code point, so a two-byte initial such as é is tested as one letter, not by
  // its lead byte.
  U8_NEXT(reinterpret_cast<const uint8_t*>(name.data()), i, static_cast<int32_t>(name.size()), c);
  if (c < 0) return true;
  return !u_islower(c);
}

// Instantiated once per handle type so that template errors show up in this library.
template class IfStmt<core::RawNode>;
template class IfStmt<core::RawRef>;
template class IfStmt<core::StNode>;

}  // namespace qelvish::go_lang
