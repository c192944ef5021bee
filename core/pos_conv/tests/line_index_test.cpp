#include <gtest/gtest.h>

#include <random>

#include "core/core/base/fatal.hpp"
#include "core/pos_conv/line_index.hpp"

using namespace qelvish::pos_conv;
using qelvish::core::FatalError;

namespace {

std::string fatal_message(auto&& f) {
  try {
    f();
  } catch (const FatalError& e) {
    return e.what();
  }
  return "<no failure>";
}

TEST(LineIndex, EmptyText) {
  LineIndex idx("");
  EXPECT_EQ(idx.line_starts(), std::vector<std::uint64_t>{0});
  EXPECT_EQ(idx.line_break_len(0), 0u);
  EXPECT_EQ(idx.offset_to_pos(0), (Pos{0, 0}));
  EXPECT_EQ(idx.try_offset_to_pos(1).error(), OffsetError::OutOfBounds);
  EXPECT_EQ(idx.pos_to_offset(0, 0), 0u);
  EXPECT_EQ(idx.check_pos(0, 1).error(), PosError::char_out_of_bounds(1, 0));
  EXPECT_EQ(idx.check_pos(1, 0).error(), PosError::line_out_of_bounds());
}

TEST(LineIndex, CrLf) {
  LineIndex idx("a\r\nb");
  EXPECT_EQ(idx.line_starts(), (std::vector<std::uint64_t>{0, 3}));
  EXPECT_EQ(idx.line_break_len(0), 2u);
  EXPECT_EQ(idx.line_break_len(1), 0u);
  EXPECT_EQ(idx.offset_to_pos(1), (Pos{0, 1}));
  EXPECT_EQ(idx.offset_to_pos(2), (Pos{0, 1}));  // between CR and LF: the place of the CR
  EXPECT_EQ(idx.offset_to_pos(3), (Pos{1, 0}));
  EXPECT_EQ(idx.offset_to_pos(4), (Pos{1, 1}));
  EXPECT_EQ(idx.try_offset_to_pos(5).error(), OffsetError::OutOfBounds);
  EXPECT_EQ(idx.check_pos(0, 2).error(), PosError::char_out_of_bounds(1, 2));
  EXPECT_EQ(idx.pos_to_offset(0, 1), 1u);
  EXPECT_EQ(idx.line_text(0), "a\r\n");
  EXPECT_EQ(idx.line_text(1), "b");
}

TEST(LineIndex, BreakKinds) {
  struct {
    const char* text;
    std::vector<std::uint64_t> starts;
    std::vector<std::uint64_t> breaks;
  } cases[] = {
      {"x\n", {0, 2}, {1, 0}},          {"\n\r", {0, 1, 2}, {1, 1, 0}},
      {"\r\r\n", {0, 1, 3}, {1, 2, 0}}, {"a\rb\nc\r\nd", {0, 2, 4, 7}, {1, 1, 2, 0}},
      {"\xE2\x80\xA8x", {0}, {0}},  // U+2028 is an ordinary character
  };
  for (const auto& c : cases) {
    LineIndex idx(c.text);
    EXPECT_EQ(idx.line_starts(), c.starts) << c.text;
    for (std::size_t i = 0; i < c.breaks.size(); ++i)
      EXPECT_EQ(idx.line_break_len(i), c.breaks[i]) << c.text << " line " << i;
  }
  LineIndex x("x\n");
  EXPECT_EQ(x.offset_to_pos(2), (Pos{1, 0}));
  EXPECT_EQ(x.pos_to_offset(1, 0), 2u);
}

TEST(LineIndex, CharactersOutsideTheBasicPlane) {
  // a, U+1F600 (4 bytes, 2 UTF-16 units), b.
  LineIndex idx(
      "a\xF0\x9F\x98\x80"
      "b\nz");
  const std::pair<std::size_t, std::uint32_t> ok[] = {{0, 0}, {1, 1}, {5, 3}, {6, 4}};
  for (auto [off, ch] : ok) {
    EXPECT_EQ(idx.offset_to_pos(off), (Pos{0, ch})) << off;
    EXPECT_EQ(idx.pos_to_offset(0, ch), off) << ch;
  }
  for (std::size_t off : {2, 3, 4})
    EXPECT_EQ(idx.try_offset_to_pos(off).error(), OffsetError::NoCharOffset) << off;
  EXPECT_EQ(idx.check_pos(0, 2).error(), PosError::no_char_pos());
  EXPECT_TRUE(idx.check_pos(0, 4).has_value());
  EXPECT_EQ(idx.check_pos(0, 5).error(), PosError::char_out_of_bounds(2, 1));
  EXPECT_EQ(idx.check_pos(0, 5).error().debug(), "CharOutOfBounds(2, 1)");
  // The end of a text without a final break.
  EXPECT_EQ(idx.offset_to_pos(8), (Pos{1, 1}));
}

// Bytes that belong to no valid UTF-8 sequence (files on disk may hold them) are one
// character of one unit each, so every offset of such a line converts and comes back.
TEST(LineIndex, InvalidBytesAreCharactersOfTheirOwn) {
  const struct {
    const char* text;
    std::uint32_t units;  // of the first line
  } cases[] = {
      {"\x80", 1},
      {"\xA5\xA5", 2},
      {"a\xC3(b", 4},                // a lead byte without its continuation
      {"\xF0\x9F\x98\n", 3},         // a 4-byte sequence cut short
      {"\xFF\xF0\x9F\x98\x80z", 4},  // a bad byte, then U+1F600 (2 units)
      {"\xED\xA0\x80", 3},           // an encoded surrogate
  };
  for (const auto& c : cases) {
    std::string t = c.text;
    LineIndex idx(t);
    EXPECT_TRUE(idx.check_pos(0, c.units).has_value()) << t;
    EXPECT_EQ(idx.check_pos(0, c.units + 1).error().kind, PosError::Kind::CharOutOfBounds) << t;
    for (std::size_t off = 0; off <= t.size(); ++off) {
      auto p = idx.try_offset_to_pos(off);
      EXPECT_EQ(try_offset_to_pos(std::string_view(t), off), p) << t << " @" << off;
      if (!p) {
        // Only the inside of the valid 4-byte sequence has no position.
        EXPECT_EQ(p.error(), OffsetError::NoCharOffset) << t << " @" << off;
        continue;
      }
      EXPECT_EQ(idx.pos_to_offset(*p), off) << t << " @" << off;
    }
  }
}

TEST(LineIndex, BrokenInvariantsHaveTheirMessages) {
  LineIndex idx(
      "a\xF0\x9F\x98\x80"
      "b");
  EXPECT_EQ(fatal_message([&] { idx.offset_to_pos(3); }),
            "pos_conv: invalid offset 3. NoCharOffset");
  EXPECT_EQ(fatal_message([&] { idx.offset_to_pos(9); }),
            "pos_conv: invalid offset 9. OutOfBounds");
  EXPECT_EQ(fatal_message([&] { idx.pos_to_offset(0, 2); }),
            "Position is invalid. error = NoCharPos. pos = 0:2");
  EXPECT_EQ(fatal_message([&] { idx.pos_to_offset(0, 7); }),
            "Position is invalid. error = CharOutOfBounds(4, 0). pos = 0:7");
  EXPECT_EQ(fatal_message([&] { idx.pos_to_offset(3, 0); }),
            "Position is invalid. error = LineOutOfBounds. pos = 3:0");
  EXPECT_EQ(fatal_message([&] { idx.line_text(1); }),
            "index out of bounds: the len is 1 but the index is 1");
  EXPECT_EQ(fatal_message([&] { next_line_break(idx.text(), 2); }),
            "byte index 2 is not a char boundary");
}

TEST(LineIndex, SharedTextStaysAlive) {
  auto text = std::make_shared<const std::string>("one\ntwo");
  LineIndex idx(text);
  text.reset();
  EXPECT_EQ(idx.line_text(1), "two");
  EXPECT_EQ(idx.pos_to_offset(1, 3), 7u);
}

// Reference model: walks the text with next_line_break and counts UTF-16 units directly.
struct Model {
  std::vector<std::size_t> starts;
  std::vector<std::size_t> breaks;
  explicit Model(std::string_view t) {
    starts.push_back(0);
    std::size_t at = 0;
    while (auto b = next_line_break(t, at)) {
      starts.push_back(b->second);
      breaks.push_back(b->second - b->first);
      at = b->second;
    }
    breaks.push_back(0);
  }
};

TEST(LineIndex, AgreesWithAReferenceOnRandomTexts) {
  // Pieces chosen so that CR LF pairs straddle the 16-byte blocks of the fast scan.
  const std::string pieces[] = {"a",
                                "bc",
                                "\r",
                                "\n",
                                "\r\n",
                                "\xC3\xA9",
                                "\xE2\x82\xAC",
                                "\xF0\x9F\x98\x80",
                                "               "};
  std::mt19937 rng(7);
  for (int round = 0; round < 340; ++round) {
    std::string t;
    if (round < 300) {
      int n = static_cast<int>(rng() % 80);
      for (int k = 0; k < n; ++k) t += pieces[rng() % std::size(pieces)];
    } else {
      // Long lines, where conversions start from marks inside the line.
      int n = 300 + static_cast<int>(rng() % 1500);
      for (int k = 0; k < n; ++k) {
        const std::string& piece = pieces[rng() % std::size(pieces)];
        if (piece.find_first_of("\r\n") != std::string::npos && rng() % 100 != 0) continue;
        t += piece;
      }
    }
    LineIndex idx(t);
    Model m(t);
    ASSERT_EQ(idx.line_starts(), std::vector<std::uint64_t>(m.starts.begin(), m.starts.end())) << t;
    for (std::size_t i = 0; i < m.breaks.size(); ++i) ASSERT_EQ(idx.line_break_len(i), m.breaks[i]);

    // Every offset either converts and comes back (the LF of a CR LF comes back as the CR),
    // or sits inside a character.
    for (std::size_t off = 0; off <= t.size() + 1; ++off) {
      auto p = idx.try_offset_to_pos(off);
      // The conversion without an index agrees, errors included.
      EXPECT_EQ(try_offset_to_pos(std::string_view(t), off), p) << "offset " << off;
      if (off > t.size()) {
        EXPECT_EQ(p.error(), OffsetError::OutOfBounds);
        continue;
      }
      bool inside = off < t.size() && (static_cast<unsigned char>(t[off]) & 0xC0) == 0x80;
      if (inside) {
        EXPECT_EQ(p.error(), OffsetError::NoCharOffset);
        continue;
      }
      ASSERT_TRUE(p.has_value()) << off;
      // The column counts the UTF-16 units from the line's start (ASCII runs byte by byte).
      std::uint32_t units = 0;
      for (std::size_t k = m.starts[p->line]; k < off && t[k] != '\r' && t[k] != '\n'; ++k) {
        const auto b = static_cast<unsigned char>(t[k]);
        if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1;
      }
      EXPECT_EQ(p->character, units) << "offset " << off;
      ASSERT_TRUE(idx.check_pos(*p).has_value());
      std::size_t back = idx.pos_to_offset(*p);
      bool lf_of_crlf = off > 0 && t[off] == '\n' && t[off - 1] == '\r';
      EXPECT_EQ(back, lf_of_crlf ? off - 1 : off) << "offset " << off;
    }
    // Columns past the end of every line are rejected, never converted.
    for (std::uint32_t line = 0; line < idx.line_count(); ++line) {
      std::string_view content = idx.line_text(line);
      content.remove_suffix(idx.line_break_len(line));
      std::uint32_t units = 0;
      for (unsigned char b : content)
        if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1;
      EXPECT_TRUE(idx.check_pos(line, units).has_value());
      auto err = idx.check_pos(line, units + 1);
      ASSERT_FALSE(err.has_value());
      EXPECT_EQ(err.error().kind, PosError::Kind::CharOutOfBounds);
    }
    EXPECT_EQ(idx.check_pos(static_cast<std::uint32_t>(idx.line_count()), 0).error(),
              PosError::line_out_of_bounds());
  }
}

}  // namespace
