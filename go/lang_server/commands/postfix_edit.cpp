#include "go/lang_server/commands/postfix_edit.hpp"

#include <algorithm>
#include <string>

#include "core/pos_conv/line_index.hpp"
#include "go/lang_server/handlers/common.hpp"

namespace qelvish::go_ls {

namespace {

// Snippet syntax gives `$` and `\` a meaning, and `}` inside a placeholder; the template's text
// keeps them literal.
void append_escaped(std::string& out, std::string_view text, bool in_placeholder = false) {
  for (char c : text) {
    if (c == '$' || c == '\\' || (in_placeholder && c == '}')) out += '\\';
    out += c;
  }
}

// The byte offset where old line `line` starts (the text's end past the last line).
std::size_t line_start(const pos_conv::LineIndex& lines, std::uint64_t line) {
  if (line >= lines.line_count()) return lines.text().size();
  return lines.line_starts()[line];
}

}  // namespace

std::optional<PostfixEdit> postfix_completion_edit(std::string_view old_text,
                                                   const std::vector<diff::LineEdit>& edits,
                                                   const PostfixPlace& at, std::string_view label,
                                                   bool snippets) {
  if (at.sel_start > at.cursor || at.cursor > old_text.size()) return std::nullopt;
  const pos_conv::LineIndex lines(old_text);
  // The edit whose old lines hold the selector, and how much the edits before it grow the text.
  std::optional<std::size_t> main;
  std::int64_t shift = 0;
  for (std::size_t i = 0; i < edits.size() && !main; ++i) {
    const std::size_t os = line_start(lines, edits[i].start), oe = line_start(lines, edits[i].end);
    if (os <= at.sel_start && at.cursor <= oe && edits[i].start < edits[i].end) {
      main = i;
      break;
    }
    std::size_t new_len = 0;
    for (const std::string& l : edits[i].lines) new_len += l.size();
    shift += static_cast<std::int64_t>(new_len) - static_cast<std::int64_t>(oe - os);
  }
  if (!main) return std::nullopt;
  const diff::LineEdit& le = edits[*main];
  const std::size_t os = line_start(lines, le.start), oe = line_start(lines, le.end);
  const std::string_view old_chunk = old_text.substr(os, oe - os);
  std::string new_chunk;
  for (const std::string& l : le.lines) new_chunk += l;

  // The changed stretch inside the lines, widened to cover the selector up to the cursor.
  std::size_t p = 0;
  const std::size_t max_common = std::min(old_chunk.size(), new_chunk.size());
  while (p < max_common && old_chunk[p] == new_chunk[p]) ++p;
  std::size_t s = 0;
  while (s < max_common - p &&
         old_chunk[old_chunk.size() - 1 - s] == new_chunk[new_chunk.size() - 1 - s])
    ++s;
  const std::size_t r0 = std::min(os + p, std::size_t{at.sel_start});
  const std::size_t r1 = std::max(oe - s, std::size_t{at.cursor});
  // The new text of [r0, r1): the unchanged ends around the change are the same in both.
  const std::size_t n0 = r0 - os;
  const std::size_t n1 = new_chunk.size() - (oe - r1);
  const std::string_view new_text = std::string_view(new_chunk).substr(n0, n1 - n0);

  // The protocol wants the main edit on the cursor's line: what the change covers on lines
  // above or below is deleted by additional edits, and the main edit writes the whole new text.
  const pos_conv::Pos cur = lines.offset_to_pos(at.cursor);
  const std::size_t line_begin = lines.line_starts()[cur.line];
  const std::string_view line = lines.line_text(cur.line);
  const std::size_t line_end = line_begin + line.size() - lines.line_break_len(cur.line);
  const std::size_t m0 = std::max(r0, line_begin), m1 = std::min(r1, line_end);

  PostfixEdit out;
  out.snippet = snippets;
  if (r0 < m0)
    out.additional.push_back(lsp::TextEdit{handlers::offsets_to_range(lines, r0, m0), ""});
  if (m1 < r1)
    out.additional.push_back(lsp::TextEdit{handlers::offsets_to_range(lines, m1, r1), ""});
  for (std::size_t i = 0; i < edits.size(); ++i)
    if (i != *main)
      for (lsp::TextEdit& e : handlers::line_edits_to_text_edits(old_text, {edits[i]}))
        out.additional.push_back(std::move(e));

  std::string text;
  if (snippets) {
    // The caret or selection, as offsets into new_text.
    const std::int64_t base = static_cast<std::int64_t>(r0) + shift;
    std::optional<std::pair<std::size_t, std::size_t>> c;
    if (at.caret) {
      const std::int64_t b = static_cast<std::int64_t>(at.caret->first) - base;
      const std::int64_t e = b + at.caret->second;
      if (b >= 0 && e <= static_cast<std::int64_t>(new_text.size()))
        c = {static_cast<std::size_t>(b), static_cast<std::size_t>(e)};
    }
    if (!c) {
      append_escaped(text, new_text);
    } else {
      append_escaped(text, new_text.substr(0, c->first));
      if (c->second == c->first) {
        text += "$0";
      } else {
        text += "${1:";
        append_escaped(text, new_text.substr(c->first, c->second - c->first), true);
        text += "}";
      }
      append_escaped(text, new_text.substr(c->second));
    }
  } else {
    text = new_text;
  }
  out.edit = lsp::TextEdit{handlers::offsets_to_range(lines, m0, m1), std::move(text)};

  // What the editor sees typed in the edit's range, up to the word after the dot, then the label.
  const std::size_t dot = old_text.rfind('.', at.cursor == 0 ? 0 : at.cursor - 1);
  if (dot != std::string_view::npos && dot >= m0 && dot < at.cursor)
    out.filter_text = std::string(old_text.substr(m0, dot + 1 - m0)) + std::string(label);
  else
    out.filter_text = label;
  return out;
}

}  // namespace qelvish::go_ls
