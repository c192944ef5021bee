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

bool is_word_byte(char c) {
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

std::optional<PostfixEdit> postfix_completion_edit(std::string_view old_text,
                                                   const std::vector<diff::LineEdit>& edits,
                                                   const PostfixPlace& at, bool snippets) {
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

  // The changed stretch [r0, r1) inside the lines, widened to cover the selector up to the
  // cursor, and its new text.
  std::size_t p = 0;
  const std::size_t max_common = std::min(old_chunk.size(), new_chunk.size());
  while (p < max_common && old_chunk[p] == new_chunk[p]) ++p;
  std::size_t s = 0;
  while (s < max_common - p &&
         old_chunk[old_chunk.size() - 1 - s] == new_chunk[new_chunk.size() - 1 - s])
    ++s;
  const std::size_t r0 = std::min(os + p, std::size_t{at.sel_start});
  std::size_t r1 = std::max(oe - s, std::size_t{at.cursor});
  std::string repl = new_chunk.substr(r0 - os, new_chunk.size() - (oe - r1) - (r0 - os));
  const std::size_t rewrite_len = repl.size();

  // The template's name: the word around the cursor after the dot.
  std::size_t w0 = at.cursor, w1 = at.cursor;
  while (w0 > at.sel_start && is_word_byte(old_text[w0 - 1])) --w0;
  while (w1 < old_text.size() && is_word_byte(old_text[w1])) ++w1;
  if (w0 <= r0) return std::nullopt;

  // The stretch is taken to the end of the cursor's line, so that what the rewrite puts after
  // the main edit's line goes into an edit from the next line on.
  const pos_conv::Pos cur = lines.offset_to_pos(at.cursor);
  const std::size_t line_begin = lines.line_starts()[cur.line];
  const std::size_t next = line_begin + lines.line_text(cur.line).size();
  const std::size_t line_end = next - lines.line_break_len(cur.line);
  if (r1 < next) {
    repl.append(old_text.substr(r1, next - r1));
    r1 = next;
  }
  w1 = std::min(w1, line_end);

  // The caret or selection, as offsets into repl; the end of the rewrite without one.
  std::size_t k = rewrite_len, klen = 0;
  bool caret = false;
  if (at.caret) {
    const std::int64_t b =
        static_cast<std::int64_t>(at.caret->first) - (static_cast<std::int64_t>(r0) + shift);
    if (b >= 0 && static_cast<std::size_t>(b) + at.caret->second <= repl.size()) {
      k = static_cast<std::size_t>(b);
      klen = at.caret->second;
      caret = true;
    }
  }

  // The main edit's text ends on the caret's line of repl, where what follows the replaced
  // part of the cursor's line (up to its line break) comes as it stands.
  auto main_end = [&](std::size_t m_end) -> std::optional<std::size_t> {
    const std::string_view rest = old_text.substr(m_end, next - m_end);
    const std::size_t nl = repl.find('\n', k + klen);
    const std::size_t e = nl == std::string::npos ? repl.size() : nl + 1;
    if (e < rest.size() || e - rest.size() < k + klen) return std::nullopt;
    const std::size_t j = e - rest.size();
    if (repl.compare(j, rest.size(), rest) != 0) return std::nullopt;
    return j;
  };
  std::size_t m_end = w1;
  std::optional<std::size_t> j = main_end(m_end);
  if (!j) j = main_end(m_end = line_end);
  if (!j) return std::nullopt;
  const std::size_t ls = k == 0 ? 0 : repl.rfind('\n', k - 1) + 1;  // npos + 1 is 0
  if (repl.find('\n', ls) < *j) return std::nullopt;
  // Without snippets the text starts after the line's last "(" that leaves some text.
  std::size_t t0 = ls;
  if (!snippets)
    if (const std::size_t paren = repl.find_last_of('(', *j - 1);
        *j > ls && paren != std::string::npos && paren >= ls && paren + 1 < *j)
      t0 = paren + 1;

  PostfixEdit out;
  out.snippet = snippets;
  std::string text;
  if (snippets && caret) {
    append_escaped(text, std::string_view(repl).substr(ls, k - ls));
    if (klen == 0) {
      text += "$0";
    } else {
      text += "${1:";
      append_escaped(text, std::string_view(repl).substr(k, klen), true);
      text += "}";
    }
    append_escaped(text, std::string_view(repl).substr(k + klen, *j - k - klen));
  } else if (snippets) {
    append_escaped(text, std::string_view(repl).substr(ls, *j - ls));
  } else {
    text = repl.substr(t0, *j - t0);
  }
  out.edit = lsp::TextEdit{handlers::offsets_to_range(lines, w0, m_end), std::move(text)};
  out.additional.push_back(
      lsp::TextEdit{handlers::offsets_to_range(lines, r0, w0), repl.substr(0, t0)});
  const std::size_t after = *j + (next - m_end);
  if (after < repl.size() || next < r1)
    out.additional.push_back(
        lsp::TextEdit{handlers::offsets_to_range(lines, next, r1), repl.substr(after)});
  for (std::size_t i = 0; i < edits.size(); ++i)
    if (i != *main)
      for (lsp::TextEdit& e : handlers::line_edits_to_text_edits(old_text, {edits[i]}))
        out.additional.push_back(std::move(e));
  return out;
}

}  // namespace qelvish::go_ls
