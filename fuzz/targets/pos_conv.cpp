// Position conversion over arbitrary text: the line index and the open-document lines.
//
// The input is a text, optionally followed by a NUL byte and an edit (four range numbers, one
// byte each, then the new text). Checks: offset -> position -> offset and position -> offset ->
// position round-trip on every valid place; invalid positions are refused by the line index and
// clamped onto the text by the document lines, which agree with the index on valid UTF-8; an
// edit gives the text that splicing the clamped range gives, in the lines `to_lines` makes.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/lang_server/doc_lines.hpp"
#include "core/pos_conv/line_index.hpp"
#include "fuzz/driver/fuzz.hpp"

namespace qelvish::fuzz {
namespace {

using lang_server::LineOffset;
using lang_server::Lines;
using lang_server::PosFix;
using pos_conv::LineIndex;
using pos_conv::OffsetError;
using pos_conv::Pos;
using pos_conv::PosError;

bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Strict UTF-8 (what the editor sends: JSON strings are Unicode).
bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    std::uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      if (!is_continuation(s[i + k])) return false;
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    static const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

std::string where(std::uint32_t line, std::uint32_t ch) {
  return " at " + std::to_string(line) + ":" + std::to_string(ch);
}

// Every byte offset (and two past the end).
void check_offsets(const LineIndex& idx, std::string_view text) {
  for (std::size_t off = 0; off <= text.size() + 1; ++off) {
    auto p = idx.try_offset_to_pos(off);
    if (!p) {
      const bool inside_char = off < text.size() && is_continuation(text[off]);
      FUZZ_CHECK(off > text.size() ? p.error() == OffsetError::OutOfBounds
                                   : inside_char && p.error() == OffsetError::NoCharOffset,
                 "offset " + std::to_string(off) +
                     " refused: " + std::string(pos_conv::debug_name(p.error())));
      continue;
    }
    FUZZ_CHECK(idx.check_pos(*p).has_value(),
               "the position of offset " + std::to_string(off) + " is refused");
    const std::size_t back = idx.pos_to_offset(*p);
    // Between the CR and the LF of a CR LF is the place of the CR.
    const bool mid_crlf =
        off > 0 && off < text.size() && text[off - 1] == '\r' && text[off] == '\n';
    FUZZ_CHECK(back == (mid_crlf ? off - 1 : off), "offset " + std::to_string(off) +
                                                       " comes back as " + std::to_string(back) +
                                                       where(p->line, p->character));
  }
}

// Columns worth asking on a line of `units` UTF-16 code units.
std::vector<std::uint32_t> columns(std::uint64_t units) {
  std::vector<std::uint32_t> out;
  const std::uint64_t dense = std::min<std::uint64_t>(units + 2, 48);
  for (std::uint64_t c = 0; c <= dense; ++c) out.push_back(static_cast<std::uint32_t>(c));
  for (std::uint64_t c : {units, units + 1, units + 2, std::uint64_t{UINT32_MAX}})
    if (c <= UINT32_MAX) out.push_back(static_cast<std::uint32_t>(c));
  return out;
}

void check_positions(const LineIndex& idx, const Lines& lines, bool utf8) {
  FUZZ_CHECK(lines.size() == idx.line_count(),
             "the document lines and the index count lines differently");
  for (std::uint32_t line = 0; line <= idx.line_count(); ++line) {
    std::uint64_t units = 0;
    if (line < idx.line_count()) {
      // The units of the line's content (the last valid column).
      const std::string_view t = idx.line_text(line);
      const std::size_t end = t.size() - idx.line_break_len(line);
      units = idx.try_offset_to_pos(idx.line_starts()[line] + end).value_or(Pos{}).character;
    }
    for (std::uint32_t ch : columns(units)) {
      auto ok = idx.check_pos(line, ch);
      PosFix fix;
      const LineOffset lo = lang_server::position_to_line_offset(lines, line, ch, &fix);
      FUZZ_CHECK(lo.line < lines.size(),
                 "a clamped position is past the last line" + where(line, ch));
      const std::string& l = lines[lo.line];
      const std::size_t brk = l.ends_with("\r\n")                        ? 2
                              : (l.ends_with('\n') || l.ends_with('\r')) ? 1
                                                                         : 0;
      FUZZ_CHECK(lo.byte <= l.size() - brk,
                 "a clamped position is inside a line break" + where(line, ch));
      if (!ok) {
        if (line >= idx.line_count()) {
          FUZZ_CHECK(ok.error() == PosError::line_out_of_bounds(), "wrong error" + where(line, ch));
          FUZZ_CHECK(fix == PosFix::PastLastLine,
                     "a line past the end is not clamped" + where(line, ch));
        } else {
          FUZZ_CHECK(ok.error().kind ==
                         (ch > units ? PosError::Kind::CharOutOfBounds : PosError::Kind::NoCharPos),
                     "wrong error " + ok.error().debug() + where(line, ch));
          if (utf8)
            FUZZ_CHECK(fix != PosFix::None,
                       "an invalid position is not reported as moved" + where(line, ch));
        }
        continue;
      }
      const std::size_t off = idx.pos_to_offset(line, ch);
      FUZZ_CHECK(idx.offset_to_pos(off) == (Pos{line, ch}),
                 "a position does not come back" + where(line, ch));
      if (utf8) {
        FUZZ_CHECK(
            fix == PosFix::None && lo.line == line && idx.line_starts()[line] + lo.byte == off,
            "the document lines and the index disagree" + where(line, ch));
      }
    }
  }
}

// The clamped byte offset of a position in the joined text.
std::size_t joined_offset(const Lines& lines, LineOffset lo) {
  std::size_t off = 0;
  for (std::size_t i = 0; i < lo.line; ++i) off += lines[i].size();
  return off + lo.byte;
}

void check_edit(Lines lines, std::string_view edit) {
  if (edit.size() < 4) return;
  const auto num = [&](std::size_t i) -> std::uint32_t {
    const auto b = static_cast<unsigned char>(edit[i]);
    return b >= 0xF0 ? UINT32_MAX - (b & 0x0F) : b;  // mostly small, a few far past the end
  };
  const lang_server::TextRange r{num(0), num(1), num(2), num(3)};
  const std::string_view text = edit.substr(4);
  std::size_t a =
      joined_offset(lines, lang_server::position_to_line_offset(lines, r.start_line, r.start_char));
  std::size_t b =
      joined_offset(lines, lang_server::position_to_line_offset(lines, r.end_line, r.end_char));
  if (b < a) std::swap(a, b);
  const std::string before = lang_server::join_lines(lines);
  const std::string want = before.substr(0, a) + std::string(text) + before.substr(b);
  lang_server::apply_change(lines, r, text);
  FUZZ_CHECK(lang_server::join_lines(lines) == want, "an edit gives the wrong text");
  FUZZ_CHECK(lines == lang_server::to_lines(want),
             "an edit leaves lines that the text does not have");
}

}  // namespace

std::size_t max_input_len() {
  return 600;
}

std::vector<std::string> dictionary() {
  return {"\r\n",
          "\r",
          "\n",
          "\n\r",
          "\xc3\xa9",
          "\xe2\x82\xac",
          "\xf0\x9f\x98\x80",
          "\xef\xbf\xbd",
          "\xed\xa0\x80",
          "\xf4\x90\x80\x80",
          "\xc0\x80",
          "\x80",
          "\xff",
          std::string(1, '\0'),
          std::string("\0\0\0\0", 4),
          "\xff\xff\xff\xff"};
}

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = in.find('\0');
  const std::string_view text = in.substr(0, nul);

  const LineIndex idx(text);
  const Lines lines = lang_server::to_lines(text);
  FUZZ_CHECK(lang_server::join_lines(lines) == text, "the lines do not join back into the text");
  check_offsets(idx, text);
  check_positions(idx, lines, valid_utf8(text));
  if (nul != std::string_view::npos) check_edit(lines, in.substr(nul + 1));
  return 0;
}

}  // namespace qelvish::fuzz
