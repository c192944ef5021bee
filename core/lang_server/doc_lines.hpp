#pragma once
// The text of an open document as a list of lines, and the edits the editor sends on it.
//
// A line keeps its break (CR LF, LF or a lone CR) at its end; the last line has none and may be
// empty, so a text has at least one line and joining the lines gives it back. Positions count
// UTF-16 code units within a line, as the protocol does.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelvish::lang_server {

using Lines = std::vector<std::string>;

// Cuts a text after every line break.
Lines to_lines(std::string_view text);

// Joins the lines into one text.
std::string join_lines(const Lines& lines);

// A place in the lines: a line index and a byte offset within that line.
struct LineOffset {
  std::size_t line = 0;
  std::size_t byte = 0;
  bool operator==(const LineOffset&) const = default;
  auto operator<=>(const LineOffset&) const = default;
};

// How a position had to be moved to land on the text (for the caller's warnings).
enum class PosFix : std::uint8_t {
  None,          // the position was on the text
  PastLineEnd,   // the character lay past the line's content: moved to its end
  PastLastLine,  // the line lay past the last line: moved to the end of the text
  InsidePair,    // the character split a surrogate pair: moved before that character
};

// Converts a protocol position. Positions off the text are moved onto it the way the protocol
// asks editors to read them: a character past the line's content (its break excluded) means the
// end of that content, a line past the last line means the end of the text.
LineOffset position_to_line_offset(const Lines& lines, std::uint32_t line, std::uint32_t character,
                                   PosFix* fix = nullptr);

struct TextRange {
  std::uint32_t start_line = 0, start_char = 0, end_line = 0, end_char = 0;
};

// Applies one content change: without a range it replaces the whole text, with one it replaces
// the text between its ends (given in either order). Returns how the worse of the two ends had to
// be moved, if at all.
PosFix apply_change(Lines& lines, const std::optional<TextRange>& range, std::string_view text);

}  // namespace qelvish::lang_server
