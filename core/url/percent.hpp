#pragma once
// Percent-encoding and -decoding with caller-defined byte sets.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qelvish::url {

// A set of bytes that percent_encode writes as escapes.
class ByteSet {
 public:
  constexpr ByteSet() = default;

  constexpr ByteSet add(std::uint8_t b) const {
    ByteSet s = *this;
    s.bits_[b >> 6] |= std::uint64_t{1} << (b & 63);
    return s;
  }
  constexpr ByteSet add_range(std::uint8_t lo, std::uint8_t hi) const {
    ByteSet s = *this;
    for (unsigned b = lo; b <= hi; ++b) s = s.add(static_cast<std::uint8_t>(b));
    return s;
  }
  constexpr ByteSet add_all(std::string_view chars) const {
    ByteSet s = *this;
    for (char c : chars) s = s.add(static_cast<std::uint8_t>(c));
    return s;
  }
  constexpr bool contains(std::uint8_t b) const { return (bits_[b >> 6] >> (b & 63)) & 1; }

 private:
  std::array<std::uint64_t, 4> bits_{};
};

// The sets of the URL grammar: every one holds the C0 controls, 0x7F and all non-ASCII bytes.
inline constexpr ByteSet kC0ControlSet =
    ByteSet{}.add_range(0x00, 0x1F).add(0x7F).add_range(0x80, 0xFF);
inline constexpr ByteSet kFragmentSet = kC0ControlSet.add_all(" \"<>`");
inline constexpr ByteSet kQuerySet = kC0ControlSet.add_all(" \"#<>");
inline constexpr ByteSet kSpecialQuerySet = kQuerySet.add('\'');
inline constexpr ByteSet kPathSet = kQuerySet.add_all("?`{}");
inline constexpr ByteSet kUserinfoSet = kPathSet.add_all("/:;=@[\\]^|");
// One path segment as the segment editor appends it: "/" and "%" are escaped too.
inline constexpr ByteSet kPathSegmentSet = kPathSet.add_all("/%");
inline constexpr ByteSet kSpecialPathSegmentSet = kPathSegmentSet.add('\\');

// The bytes the normal form of a document URL writes as escapes in its path.
inline constexpr ByteSet PATH_ENCODE_SET = kC0ControlSet.add_all(" \"#%:<>?\\`{}");

// Appends `text` to `out`, every byte in `set` as "%XX" (upper-case hex).
void percent_encode_to(std::string& out, std::string_view text, const ByteSet& set);
std::string percent_encode(std::string_view text, const ByteSet& set);

// Every "%" followed by two hex digits becomes that byte; any other "%" stays. The result is
// bytes, not necessarily UTF-8.
std::string percent_decode(std::string_view text);

// True when percent_decode would change nothing.
bool has_escape(std::string_view text);

// Replaces every invalid UTF-8 sequence by U+FFFD.
std::string to_utf8_lossy(std::string bytes);

}  // namespace qelvish::url
