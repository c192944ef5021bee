/*
 * Collects the comments directly above a node into one text. The search steps upward from the
 * node, each comment found being the start for the next, so the block is gathered in reverse and
 * written out backwards. Lines "// A" and "// b" give " A", a line feed, " b": the space after the
 * marker stays.
 */
#include "go/proj/idxs/files.hpp"

#include <vector>

#include "go/lang/comment_text/comment_text.hpp"
#include "go/lang/parser/kinds.hpp"

namespace qelvish::go_proj {

namespace {

// One comment token's text without its markers.
std::string_view strip_markers(std::string_view c, bool line_comment) {
  if (line_comment) {
    if (c.starts_with("//")) c.remove_prefix(2);
    return c;
  }
  // Each marker is tested on its own, so a comment lacking its closing one loses just the opening.
  if (c.starts_with("/*")) c.remove_prefix(2);
  if (c.ends_with("*/")) c.remove_suffix(2);
  return c;
}

}  // namespace

std::optional<std::string> doc_block_text(const core::RawNode& node) {
  std::vector<core::RawNode> block;  // nearest comment first
  for (auto c = go_lang::comment_text::doc_comment_start(node); c;
       c = go_lang::comment_text::doc_comment_start(*c))
    block.push_back(*c);
  if (block.empty()) return std::nullopt;
  std::string out;
  for (auto it = block.rbegin(); it != block.rend(); ++it) {
    const bool line = it->is_token_of(go_lang::raw(go_lang::GoTokenKind::LineComment));
    // Kept in a local because strip_markers returns a view into it.
    const core::CowStr text = it->text();
    if (it != block.rbegin()) out += '\n';
    out += strip_markers(text.view(), line);
  }
  return out;
}

}  // namespace qelvish::go_proj
