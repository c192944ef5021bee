#include "core/lang_server/doc_lines.hpp"

#include <algorithm>

#include "core/core/base/memory.hpp"

namespace qelvish::lang_server {
namespace {

// Length of the line's break at its end (0, 1 or 2 bytes).
std::size_t break_len(std::string_view l) {
  if (l.empty()) return 0;
  if (l.back() == '\n') return l.size() >= 2 && l[l.size() - 2] == '\r' ? 2 : 1;
  return l.back() == '\r' ? 1 : 0;
}

bool ends_with_lone_cr(std::string_view l) {
  return !l.empty() && l.back() == '\r';
}

// A line that ends with a lone CR followed by a line that begins with LF: in the editor's text
// the two make one CR LF break. Moves the LF up and drops the line it leaves empty, so the list
// stays the one `to_lines` gives for the joined text. `j` is the first line of the pair.
void mend_split_crlf(Lines& lines, std::size_t j) {
  if (j + 1 >= lines.size()) return;
  if (!ends_with_lone_cr(lines[j]) || lines[j + 1].empty() || lines[j + 1][0] != '\n') return;
  lines[j].push_back('\n');
  lines[j + 1].erase(0, 1);
  if (lines[j + 1].empty() && j + 2 < lines.size())
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(j + 1));
}

}  // namespace

Lines to_lines(std::string_view text) {
  Lines out;
  // Room for every line at once: a generated document has a million of them.
  out.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  memory::advise_huge_pages(out.data(), out.capacity() * sizeof(std::string));
  std::size_t start = 0, i = 0, n = text.size();
  while (i < n) {
    char c = text[i];
    if (c == '\n' || c == '\r') {
      std::size_t end = i + 1;
      if (c == '\r' && end < n && text[end] == '\n') ++end;
      out.emplace_back(text.substr(start, end - start));
      start = i = end;
    } else {
      ++i;
    }
  }
  out.emplace_back(text.substr(start));
  return out;
}

std::string join_lines(const Lines& lines) {
  std::size_t n = 0;
  for (auto& l : lines) n += l.size();
  std::string out;
  memory::reserve_huge(out, n);
  out.reserve(n);
  // A text past the allocator's mapping threshold is fresh memory at every edit: one call faults
  // it in for less than a fault per page would cost on the copy.
  memory::populate(out.data(), n);
  for (auto& l : lines) out += l;
  return out;
}

LineOffset position_to_line_offset(const Lines& lines, std::uint32_t line, std::uint32_t character,
                                   PosFix* fix) {
  auto set_fix = [&](PosFix f) {
    if (fix) *fix = f;
  };
  set_fix(PosFix::None);
  if (line >= lines.size()) {
    set_fix(PosFix::PastLastLine);
    return {lines.size() - 1, lines.back().size()};
  }
  std::string_view l = lines[line];
  std::size_t content = l.size() - break_len(l);
  std::size_t units = 0, i = 0;
  while (i < content && units < character) {
    unsigned char c = static_cast<unsigned char>(l[i]);
    std::size_t len = c < 0x80           ? 1
                      : (c >> 5) == 0x6  ? 2
                      : (c >> 4) == 0xE  ? 3
                      : (c >> 3) == 0x1E ? 4
                                         : 1;
    len = std::min(len, content - i);
    std::size_t u = len == 4 ? 2 : 1;
    if (units + u > character) {
      // The position splits a surrogate pair: stay before the character.
      set_fix(PosFix::InsidePair);
      return {line, i};
    }
    units += u;
    i += len;
  }
  if (units < character) set_fix(PosFix::PastLineEnd);
  return {line, i};
}

PosFix apply_change(Lines& lines, const std::optional<TextRange>& range, std::string_view text) {
  LineOffset start{0, 0};
  LineOffset end{lines.size() - 1, lines.back().size()};
  PosFix fix = PosFix::None;
  if (range) {
    PosFix f1, f2;
    start = position_to_line_offset(lines, range->start_line, range->start_char, &f1);
    end = position_to_line_offset(lines, range->end_line, range->end_char, &f2);
    fix = f1 != PosFix::None ? f1 : f2;
    if (end < start) std::swap(start, end);
  }
  Lines fresh = to_lines(text);
  std::string suffix = lines[end.line].substr(end.byte);
  fresh.front().insert(0, lines[start.line], 0, start.byte);
  fresh.back() += suffix;

  std::size_t old_count = end.line - start.line + 1;
  std::size_t new_count = fresh.size();
  auto first = lines.begin() + static_cast<std::ptrdiff_t>(start.line);
  std::size_t common = std::min(old_count, new_count);
  std::move(fresh.begin(), fresh.begin() + static_cast<std::ptrdiff_t>(common), first);
  if (new_count > old_count) {
    lines.insert(first + static_cast<std::ptrdiff_t>(common),
                 std::make_move_iterator(fresh.begin() + static_cast<std::ptrdiff_t>(common)),
                 std::make_move_iterator(fresh.end()));
  } else if (old_count > new_count) {
    lines.erase(first + static_cast<std::ptrdiff_t>(common),
                first + static_cast<std::ptrdiff_t>(old_count));
  }
  // A lone CR now followed by an LF is one break in the editor's text: keep the lines matching
  // it. Only the two seams of the replaced region can have one; the later seam first, so the
  // earlier index stays valid.
  if (new_count >= 2) mend_split_crlf(lines, start.line + new_count - 2);
  if (start.line > 0) mend_split_crlf(lines, start.line - 1);
  return fix;
}

}  // namespace qelvish::lang_server
