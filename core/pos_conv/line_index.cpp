/*
 * Converts between byte offsets and line and UTF-16 column pairs, either by one walk from the
 * start of the text or through an index built once. The build scans for breaks and non-ASCII
 * bytes, fills parallel per-line arrays, then adds resume points inside lines with a long tail
 * after their ASCII start. An indexed conversion finds the line, answers directly within its ASCII
 * start, and otherwise steps by character from the nearest earlier resume point. Both routes step
 * with char_at, so they count invalid bytes alike. A mutex-guarded cache shares indexes by text
 * address.
 */
#include "core/pos_conv/line_index.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <list>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/core/base/fatal.hpp"
#include "core/core/base/memory.hpp"
#include "core/core/input/utf8.hpp"

namespace qelvish::pos_conv {

// Counts from lead bytes without validating: a continuation byte adds nothing and a byte from 0xF0
// up adds two. Stray continuation bytes therefore count zero here, while char_at gives them one
// unit.
std::uint32_t utf16_len(std::string_view text) {
  std::uint32_t n = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) == 0x80) continue;
    n += c >= 0xF0 ? 2 : 1;
  }
  return n;
}

namespace {

bool is_continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// One character of a line: its byte length and UTF-16 units. A byte that belongs to no valid
// UTF-8 sequence is a character of its own (an editor shows it as U+FFFD, one unit), so every
// offset on such a line still converts both ways.
struct CharStep {
  std::size_t bytes;
  std::uint32_t units;
};

// Needs k < line.size(). A zero from valid_seq_len becomes a step of one byte, so a walk always
// advances; the encoded surrogate ED A0 80 takes three steps of one unit. A 4-byte sequence lies
// outside the basic plane and takes two units.
CharStep char_at(std::string_view line, std::size_t k) {
  if (static_cast<unsigned char>(line[k]) < 0x80) return {1, 1};
  std::size_t n = core::utf8::valid_seq_len(line, k);
  if (n == 0) return {1, 1};
  return {n, n == 4 ? 2u : 1u};
}

}  // namespace

std::string PosError::debug() const {
  switch (kind) {
    case Kind::LineOutOfBounds:
      return "LineOutOfBounds";
    case Kind::NoCharPos:
      return "NoCharPos";
    case Kind::CharOutOfBounds:
      return fmt::format("CharOutOfBounds({}, {})", past, break_len);
  }
  return "?";
}

std::string_view debug_name(OffsetError e) {
  switch (e) {
    case OffsetError::OutOfBounds:
      return "OutOfBounds";
    case OffsetError::NoCharOffset:
      return "NoCharOffset";
    case OffsetError::InvalidState:
      return "InvalidState";
  }
  return "?";
}

std::optional<std::pair<std::size_t, std::size_t>> next_line_break(std::string_view text,
                                                                   std::size_t from) {
  if (from > text.size())
    core::fatalf("byte index {} is out of bounds of a text of {} bytes", from, text.size());
  // The test looks at the byte's top bits alone, so a stray continuation byte is refused as a
  // start as well.
  if (from < text.size() && is_continuation(static_cast<unsigned char>(text[from])))
    core::fatalf("byte index {} is not a char boundary", from);
  for (std::size_t p = from; p < text.size(); ++p) {
    char c = text[p];
    if (c == '\n') return std::pair{p, p + 1};
    if (c == '\r') {
      // The pair is one break: "a\r\nb" searched from 0 gives (1, 3). A search that starts on the
      // LF itself sees a break of one byte, (2, 3).
      if (p + 1 < text.size() && text[p + 1] == '\n') return std::pair{p, p + 2};
      return std::pair{p, p + 1};
    }
  }
  return std::nullopt;
}

std::expected<Pos, OffsetError> try_offset_to_pos(std::string_view text, std::size_t offset) {
  if (offset > text.size()) return std::unexpected(OffsetError::OutOfBounds);
  std::size_t line = 0, start = 0, end = offset;
  for (std::size_t p = 0; p < offset; ++p) {
    const char c = text[p];
    if (c == '\n') {
      ++line;
      start = p + 1;
    } else if (c == '\r') {
      if (p + 1 < text.size() && text[p + 1] == '\n') {
        // Between the CR and the LF of a CR LF: the same place as the CR.
        if (p + 1 == offset) {
          end = p;
          break;
        }
        // Steps over the LF so that the pair adds one line, not two.
        ++p;
      }
      ++line;
      start = p + 1;
    }
  }
  std::uint64_t units = 0;
  std::size_t k = start;
  while (k < end) {
    // Reads from the whole text, not from a prefix cut at `end`. A valid character that spans
    // `end` then overshoots it and is reported below, where a cut one would pass as separate
    // invalid bytes.
    const CharStep ch = char_at(text, k);
    k += ch.bytes;
    units += ch.units;
  }
  if (k != end) return std::unexpected(OffsetError::NoCharOffset);
  return Pos{static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(units)};
}

LineIndex::LineIndex(std::string_view text) : text_(text) {
  build();
}

// text_ is set from owned_ because the parameter has been moved from by then; this relies on
// owned_ being declared before text_. A null pointer yields an empty text.
LineIndex::LineIndex(std::shared_ptr<const std::string> text)
    : owned_(std::move(text)), text_(owned_ ? std::string_view(*owned_) : std::string_view()) {
  build();
}

void LineIndex::build() {
  const char* s = text_.data();
  const std::size_t n = text_.size();
  // One line per 32 bytes is a guess that saves regrowth; texts with shorter lines just make the
  // vectors grow.
  line_starts_.reserve(n / 32 + 1);
  line_break_lens_.reserve(n / 32 + 1);
  ascii_lens_.reserve(n / 32 + 1);
  line_starts_.push_back(0);
  // Position below which a break was already taken (the LF of a CR LF).
  std::size_t skip = 0;
  // The first byte of the current line that is not ASCII.
  std::size_t first_high = SIZE_MAX;
  // Closes the current line, so it must run before the next start is pushed. For "aé\n" the first
  // high byte is at 1 and the content ends at 3, which gives an ASCII length of 1. Resetting
  // first_high keeps that byte from counting for the next line.
  auto end_line = [&](std::size_t content_end) {
    const std::size_t start = line_starts_.back();
    const std::size_t ascii = std::min(first_high, content_end) - start;
    ascii_lens_.push_back(static_cast<std::uint32_t>(std::min<std::size_t>(ascii, UINT32_MAX)));
    first_high = SIZE_MAX;
  };
  auto on_break = [&](std::size_t p) {
    // The scan also reports the LF of a CR LF. In "a\r\nb" the CR at 1 records start 3 and length
    // 2, so the LF at 2 is below `skip` and ignored. This holds across blocks too, since `skip`
    // outlives them.
    if (p < skip) return;
    std::size_t next = p + 1;
    if (s[p] == '\r' && next < n && s[next] == '\n') ++next;
    end_line(p);
    line_starts_.push_back(next);
    line_break_lens_.push_back(static_cast<std::uint8_t>(next - p));
    skip = next;
  };
  auto on_high = [&](std::size_t p) { first_high = std::min(first_high, p); };
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
    // movemask collects the top bit of each byte, which is set exactly for bytes of 0x80 and
    // above.
    auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (high == 0) {
      while (mask != 0) {
        on_break(i + static_cast<std::size_t>(__builtin_ctz(mask)));
        // Clears the lowest set bit, so breaks are taken in ascending order and line_starts_ stays
        // sorted for the binary searches.
        mask &= mask - 1;
      }
      continue;
    }
    // Breaks and bytes above ASCII in their order, so that each byte counts for its own line.
    for (unsigned all = mask | high; all != 0; all &= all - 1) {
      const unsigned bit = static_cast<unsigned>(__builtin_ctz(all));
      if (mask & (1u << bit))
        on_break(i + bit);
      else
        on_high(i + bit);
    }
  }
#endif
  // Handles the last bytes that fill no block of 16, or the whole text without SSE2.
  for (; i < n; ++i) {
    if (s[i] == '\n' || s[i] == '\r')
      on_break(i);
    else if (static_cast<unsigned char>(s[i]) >= 0x80)
      on_high(i);
  }
  // The last line has no break to close it. It exists even when empty: "x\n" has two lines, the
  // second with ASCII length 0 and break length 0, so the three arrays stay equally long.
  end_line(n);
  line_break_lens_.push_back(0);
  // Must come last, as it reads the finished starts, break lengths and ASCII lengths.
  mark_long_lines();
}

void LineIndex::mark_long_lines() {
  for (std::size_t line = 0; line < line_starts_.size(); ++line) {
    const std::string_view c = content(line);
    std::size_t k = ascii_lens_[line];
    // The ASCII length never exceeds the content, so the subtraction cannot wrap. A tail of at
    // most kMarkEvery bytes is short enough to walk whole.
    if (c.size() - k <= kMarkEvery) continue;
    const auto first = static_cast<std::uint32_t>(marks_.size());
    std::uint64_t units = k, points = k;
    std::size_t next = k + kMarkEvery;
    while (k < c.size()) {
      // A mark goes on the first character boundary at or past `next`, never inside a character.
      // In a line of 3-byte characters the first lands at byte 258, with 86 units and 86 points,
      // and the following target is 514.
      if (k >= next) {
        marks_.push_back(Mark{static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(units),
                              static_cast<std::uint32_t>(points)});
        next = k + kMarkEvery;
      }
      const CharStep ch = char_at(c, k);
      k += ch.bytes;
      units += ch.units;
      ++points;
    }
    // Lines are visited in order, which keeps marked_lines_ sorted for the search in marks_of.
    marked_lines_.push_back(MarkedLine{static_cast<std::uint32_t>(line), first,
                                       static_cast<std::uint32_t>(marks_.size())});
  }
}

std::span<const LineIndex::Mark> LineIndex::marks_of(std::size_t line) const {
  auto ml = std::lower_bound(marked_lines_.begin(), marked_lines_.end(), line,
                             [](const MarkedLine& m, std::size_t l) { return m.line < l; });
  if (ml == marked_lines_.end() || ml->line != line) return {};
  return std::span<const Mark>(marks_).subspan(ml->first, ml->last - ml->first);
}

// Callers must have handled columns within the ASCII start already, since the fallback begins at
// its end, where bytes, units and points are equal. upper_bound finds the first mark past `col`,
// so the one before it is the closest that does not overshoot.
LineIndex::Mark LineIndex::walk_start_by_byte(std::size_t line, std::size_t col) const {
  const std::span<const Mark> m = marks_of(line);
  auto it = std::upper_bound(m.begin(), m.end(), col,
                             [](std::size_t c, const Mark& k) { return c < k.byte; });
  const auto ascii = ascii_lens_[line];
  return it == m.begin() ? Mark{ascii, ascii, ascii} : *(it - 1);
}

// Same search keyed by units. The mark found may sit exactly on the wanted column, a case
// check_pos tests before it steps.
LineIndex::Mark LineIndex::walk_start_by_units(std::size_t line, std::uint64_t units) const {
  const std::span<const Mark> m = marks_of(line);
  auto it = std::upper_bound(m.begin(), m.end(), units,
                             [](std::uint64_t u, const Mark& k) { return u < k.units; });
  const auto ascii = ascii_lens_[line];
  return it == m.begin() ? Mark{ascii, ascii, ascii} : *(it - 1);
}

std::string_view LineIndex::line_text(std::size_t line) const {
  if (line >= line_starts_.size())
    core::fatalf("index out of bounds: the len is {} but the index is {}", line_starts_.size(),
                 line);
  std::size_t b = line_starts_[line];
  std::size_t e = line + 1 < line_starts_.size() ? line_starts_[line + 1] : text_.size();
  return text_.substr(b, e - b);
}

std::string_view LineIndex::content(std::size_t line) const {
  std::string_view t = line_text(line);
  return t.substr(0, t.size() - line_break_lens_[line]);
}

std::expected<Pos, OffsetError> LineIndex::try_offset_to_pos(std::size_t offset) const {
  if (offset > text_.size()) return std::unexpected(OffsetError::OutOfBounds);
  auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
  std::size_t line = static_cast<std::size_t>(it - line_starts_.begin()) - 1;
  std::size_t start = line_starts_[line];
  if (start == offset) return Pos{static_cast<std::uint32_t>(line), 0};
  std::string_view c = content(line);
  std::size_t col = offset - start;
  std::size_t brk = line_break_lens_[line];
  // An offset on the next line's start already belongs to that line, so just the inside of a
  // two-byte break can lie past the content.
  if (col > c.size()) {
    // Between the CR and the LF of a CR LF: the same place as the CR.
    if (!(brk == 2 && col == c.size() + 1)) return std::unexpected(OffsetError::InvalidState);
    col = c.size();
  }
  if (col <= ascii_lens_[line])
    return Pos{static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(col)};
  const Mark from = walk_start_by_byte(line, col);
  std::uint64_t units = from.units;
  std::size_t k = from.byte;
  while (k < col) {
    CharStep ch = char_at(c, k);
    k += ch.bytes;
    units += ch.units;
  }
  // In "a", U+1F600, "b" the walk starts at byte 1 and steps to 5. Offset 5 matches and gives
  // column 3; offset 3 was jumped over, so it lies inside the character.
  if (k != col) return std::unexpected(OffsetError::NoCharOffset);
  return Pos{static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(units)};
}

Pos LineIndex::offset_to_pos(std::size_t offset) const {
  auto r = try_offset_to_pos(offset);
  if (!r) core::fatalf("pos_conv: invalid offset {}. {}", offset, debug_name(r.error()));
  return *r;
}

std::expected<void, PosError> LineIndex::check_pos(std::uint32_t line,
                                                   std::uint32_t character) const {
  if (line >= line_starts_.size()) return std::unexpected(PosError::line_out_of_bounds());
  if (character <= ascii_lens_[line]) return {};
  std::string_view c = content(line);
  const Mark from = walk_start_by_units(line, character);
  // The loop below compares after a step, so a mark already on the column has to be accepted here
  // or the next character would carry the count past it.
  if (from.units == character) return {};
  std::uint64_t units = from.units, code_points = from.points;
  for (std::size_t k = from.byte; k < c.size();) {
    CharStep ch = char_at(c, k);
    k += ch.bytes;
    units += ch.units;
    ++code_points;
    if (units == character) return {};
    // Passing the column without meeting it means it falls between the two units of one character,
    // like column 2 in "a", U+1F600, "b".
    if (units > character) return std::unexpected(PosError::no_char_pos());
  }
  // Subtracts code points, not units: for "a", U+1F600, "b", LF and column 5 that is 5 - 3 = 2,
  // with break length 1. The column exceeds the units here, and so the points, so this cannot
  // wrap.
  return std::unexpected(
      PosError::char_out_of_bounds(character - code_points, line_break_lens_[line]));
}

std::size_t LineIndex::pos_to_offset(std::uint32_t line, std::uint32_t character) const {
  if (auto ok = check_pos(line, character); !ok)
    core::fatalf("Position is invalid. error = {}. pos = {}:{}", ok.error().debug(), line,
                 character);
  std::size_t start = line_starts_[line];
  if (character <= ascii_lens_[line]) return start + character;
  std::string_view c = content(line);
  const Mark from = walk_start_by_units(line, character);
  std::uint64_t units = from.units;
  for (std::size_t k = from.byte; k < c.size();) {
    // Compared before stepping, so k is the first byte of the character at that column. A match at
    // the end of the content leaves the loop and is caught after it.
    if (units == character) return start + k;
    CharStep ch = char_at(c, k);
    k += ch.bytes;
    units += ch.units;
  }
  if (units == character) return start + c.size();
  core::fatal("unreachable code in to_offset");
}

namespace {

// The indexes of the texts asked for lately, most recent first, within a bound on their text.
class LineIdxCache {
 public:
  LineIdxCache() {
    memory::register_cache([] { LineIdxCache::get().clear(); });
  }
  static LineIdxCache& get() {
    static LineIdxCache* c = new LineIdxCache();  // never destroyed: used until exit
    return *c;
  }

  std::shared_ptr<const LineIndex> find(const std::string* text) {
    std::lock_guard lock(mu_);
    auto it = by_text_.find(text);
    if (it == by_text_.end()) return nullptr;
    // splice relinks the node at the front without invalidating iterators, so those stored in
    // by_text_ stay good.
    order_.splice(order_.begin(), order_, it->second);
    return it->second->idx;
  }
  // `idx` must own `text`: the entry's pointer is read again on eviction, and the address can't be
  // reused for another text while the entry lives.
  void keep(std::shared_ptr<const LineIndex> idx, const std::string* text) {
    std::lock_guard lock(mu_);
    // Two threads may miss and build the same index at once. The first to arrive is kept; the
    // other caller simply uses its own.
    if (by_text_.contains(text)) return;
    bytes_ += text->size();
    order_.push_front(Entry{std::move(idx), text});
    by_text_.emplace(text, order_.begin());
    // The newest entry stays even when it alone exceeds the bound. The size and the map key are
    // read before pop_back, which may free the text.
    while (bytes_ > kCachedLineIdxBytes && order_.size() > 1) {
      bytes_ -= order_.back().text->size();
      by_text_.erase(order_.back().text);
      order_.pop_back();
    }
  }
  // Callers that still hold an index keep it, as the cache drops just its own reference.
  void clear() {
    std::lock_guard lock(mu_);
    by_text_.clear();
    order_.clear();
    bytes_ = 0;
  }

 private:
  struct Entry {
    std::shared_ptr<const LineIndex> idx;  // keeps `text` alive
    const std::string* text;
  };
  std::mutex mu_;
  std::list<Entry> order_;
  std::unordered_map<const std::string*, std::list<Entry>::iterator> by_text_;
  std::size_t bytes_ = 0;
};

}  // namespace

std::shared_ptr<const LineIndex> cached_line_index(const std::shared_ptr<const std::string>& text) {
  if (!text) return std::make_shared<const LineIndex>(std::string_view());
  LineIdxCache& cache = LineIdxCache::get();
  if (auto idx = cache.find(text.get())) return idx;
  // Built without the cache's lock, so a long text does not hold up other threads. Passing the
  // shared pointer makes the index an owner of the text, as the cache requires.
  auto idx = std::make_shared<const LineIndex>(text);
  cache.keep(idx, text.get());
  return idx;
}

}  // namespace qelvish::pos_conv
