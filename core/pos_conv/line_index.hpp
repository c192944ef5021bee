#pragma once
// Conversion between byte offsets into UTF-8 text and protocol positions (line, UTF-16 column).

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qelvish::pos_conv {

// A protocol position: zero-based line and UTF-16 code-unit column.
struct Pos {
  std::uint32_t line = 0;
  std::uint32_t character = 0;
  bool operator==(const Pos&) const = default;
};

// Why a protocol position does not address a place in the text.
struct PosError {
  enum class Kind : std::uint8_t { LineOutOfBounds, NoCharPos, CharOutOfBounds };
  Kind kind;
  // CharOutOfBounds only: the column minus the code points of the line's content, and the
  // length of the line's break.
  std::uint64_t past = 0;
  std::uint64_t break_len = 0;

  static PosError line_out_of_bounds() { return {Kind::LineOutOfBounds}; }
  static PosError no_char_pos() { return {Kind::NoCharPos}; }
  static PosError char_out_of_bounds(std::uint64_t past, std::uint64_t break_len) {
    return {Kind::CharOutOfBounds, past, break_len};
  }
  // "LineOutOfBounds", "NoCharPos", "CharOutOfBounds(2, 1)".
  std::string debug() const;
  bool operator==(const PosError&) const = default;
};

// Why a byte offset does not address a place in the text.
enum class OffsetError : std::uint8_t { OutOfBounds, NoCharOffset, InvalidState };
std::string_view debug_name(OffsetError e);

// The UTF-16 code units of UTF-8 text: one per character, two for one outside the basic plane.
std::uint32_t utf16_len(std::string_view text);

// The first line break at or after `from`: (break start, next line start). Only CR, LF and
// CR LF break lines. `from` must be the start of a character or the end of the text.
std::optional<std::pair<std::size_t, std::size_t>> next_line_break(std::string_view text,
                                                                   std::size_t from);

// The position of one byte offset, found without indexing the text: a walk from its start to the
// offset, for a single conversion in a text too large to index for it (a definition in a file of
// millions of lines). Agrees with LineIndex::try_offset_to_pos.
std::expected<Pos, OffsetError> try_offset_to_pos(std::string_view text, std::size_t offset);

// The line starts of one text; immutable once built, readable from any thread.
class LineIndex {
 public:
  // Indexes a text owned elsewhere that outlives the index.
  explicit LineIndex(std::string_view text);
  // Indexes a shared text and keeps it alive.
  explicit LineIndex(std::shared_ptr<const std::string> text);

  std::string_view text() const { return text_; }
  std::size_t line_count() const { return line_starts_.size(); }
  const std::vector<std::uint64_t>& line_starts() const { return line_starts_; }
  // 2 for CR LF, 1 for CR or LF, 0 for the last line.
  std::uint64_t line_break_len(std::size_t line) const { return line_break_lens_.at(line); }

  // The text of a line including its break. A line out of range is a broken invariant.
  std::string_view line_text(std::size_t line) const;

  // The position of a byte offset; an offset that is not a place in the text is a broken
  // invariant ("pos_conv: invalid offset ...").
  Pos offset_to_pos(std::size_t offset) const;
  std::expected<Pos, OffsetError> try_offset_to_pos(std::size_t offset) const;

  // Checks a position from the client before it is converted.
  std::expected<void, PosError> check_pos(std::uint32_t line, std::uint32_t character) const;
  std::expected<void, PosError> check_pos(Pos p) const { return check_pos(p.line, p.character); }

  // The byte offset of a position that check_pos accepts; any other is a broken invariant.
  std::size_t pos_to_offset(std::uint32_t line, std::uint32_t character) const;
  std::size_t pos_to_offset(Pos p) const { return pos_to_offset(p.line, p.character); }

 private:
  void build();
  // The line's text without its break.
  std::string_view content(std::size_t line) const;

  std::shared_ptr<const std::string> owned_;
  std::string_view text_;
  std::vector<std::uint64_t> line_starts_;
  std::vector<std::uint8_t> line_break_lens_;
  // Per line: how many bytes its content starts with that are ASCII. Columns in there are byte
  // counts, so a long ASCII line converts without being walked.
  std::vector<std::uint32_t> ascii_lens_;
  // Where a walk along a line may start: a character boundary of the line's content with the
  // UTF-16 units and code points before it.
  struct Mark {
    std::uint32_t byte = 0;
    std::uint32_t units = 0;
    std::uint32_t points = 0;
  };
  // A line long enough to have marks: one every kMarkEvery bytes past its ASCII start, so that a
  // conversion on it walks at most that far, however long the line.
  struct MarkedLine {
    std::uint32_t line = 0;
    std::uint32_t first = 0;  // its marks are marks_[first, last)
    std::uint32_t last = 0;
  };
  static constexpr std::size_t kMarkEvery = 256;
  std::vector<Mark> marks_;
  std::vector<MarkedLine> marked_lines_;  // by line
  void mark_long_lines();
  // The marks of a line (none for a line without).
  std::span<const Mark> marks_of(std::size_t line) const;
  // The last place of the line at or before byte `col` / UTF-16 column `units` to walk from.
  Mark walk_start_by_byte(std::size_t line, std::size_t col) const;
  Mark walk_start_by_units(std::size_t line, std::uint64_t units) const;
};

// The line index of a shared text from a process-wide cache of the texts indexed lately (up to
// kCachedLineIdxBytes of text, the least recently asked go first): requests that place results
// in the same unchanged files again and again index each of them once. An index is found by the
// text's address, which it keeps alive while cached; release_free_memory empties the cache. Any
// thread. A null text gets the index of an empty one.
inline constexpr std::size_t kCachedLineIdxBytes = std::size_t(16) << 20;
std::shared_ptr<const LineIndex> cached_line_index(const std::shared_ptr<const std::string>& text);

}  // namespace qelvish::pos_conv
