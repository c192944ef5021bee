#pragma once
// Line diff: anchors on lines unique in both texts (after trimming the common beginning and
// end) and replaces every stretch between anchors by at most one edit.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qelvish::diff {

// Replaces the old lines [start, end) by `lines` (each with its own break; the last may have
// none). start == end inserts before line `start`; empty `lines` deletes.
struct LineEdit {
  std::vector<std::string> lines;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const LineEdit&) const = default;
};

using Lines = std::span<const std::string_view>;

// The lines of a text, each with its break ("\n", "\r" or "\r\n"), plus the rest after the last
// break (empty when the text ends with a break). Views into `text`.
std::vector<std::string_view> split_lines(std::string_view text);

// The number of equal lines at the start, then at the end of what remains.
std::pair<std::size_t, std::size_t> common_prefix_suffix(Lines a, Lines b);

// The edit that turns the old run (starting at old line `base`) into the new run, trimmed of
// their common beginning and end; none when the runs are equal.
std::optional<LineEdit> region_edit(std::uint64_t base, Lines old_lines, Lines new_lines);

// The edits that turn the old lines into the new ones, in increasing order of start; line numbers
// count from `base` for the first old line.
std::vector<LineEdit> diff_lines(Lines old_lines, Lines new_lines, std::uint64_t base = 0);

// The edits that turn `old_text` into `new_text`, in increasing order of start, line numbers of
// the old text. Empty when the texts are equal. The same edits as diff_lines over all the lines,
// but the equal whole lines at both ends are cut off as bytes before the rest is split: a file
// that is laid out again mostly stays as it was, and a million-line file then costs no vectors of
// its lines.
std::vector<LineEdit> diff_texts(std::string_view old_text, std::string_view new_text);

}  // namespace qelvish::diff
