// URL parsing and the normal form over arbitrary text.
//
// The input is a URL text, optionally followed by a NUL byte and a path segment. Checks: parsing
// never fails fatally, the serialization and the normal form are fixed points, the parts are the
// pieces of the serialization, and the segment editor and the parent step keep the normal form.

#include <cctype>
#include <string>
#include <string_view>

#include "core/url/url.hpp"
#include "fuzz/driver/fuzz.hpp"

namespace qelvish::fuzz {
namespace {

using url::ParsedUrl;
using url::Url;

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    std::uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    static const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

bool is_substring_of(std::string_view part, std::string_view whole) {
  return part.empty() ||
         (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

void check_parts(const ParsedUrl& p) {
  const std::string_view s = p.as_str();
  FUZZ_CHECK(
      s.starts_with(p.scheme()) && s.size() > p.scheme().size() && s[p.scheme().size()] == ':',
      "the scheme is not the start of the serialization: " + std::string(s));
  FUZZ_CHECK(is_substring_of(p.authority(), s) && is_substring_of(p.host(), s) &&
                 is_substring_of(p.path(), s),
             "a part lies outside the serialization: " + std::string(s));
  if (auto q = p.query())
    FUZZ_CHECK(is_substring_of(*q, s), "the query lies outside the serialization");
  if (auto f = p.fragment())
    FUZZ_CHECK(is_substring_of(*f, s), "the fragment lies outside the serialization");
}

// Parsing the normal form of a URL again gives the same URL.
void check_normal(const Url& u, const std::string& how) {
  auto again = Url::parse(u.as_str());
  FUZZ_CHECK(again.has_value(), how + " does not parse again: " + std::string(u.as_str()));
  FUZZ_CHECK(again->as_str() == u.as_str(),
             how + " is not a fixed point: " + std::string(u.as_str()) + " -> " +
                 std::string(again->as_str()));
  FUZZ_CHECK(*again == u && again->hash() == u.hash(), "equal URLs compare or hash differently");
}

}  // namespace

std::size_t max_input_len() {
  return 512;
}

std::vector<std::string> dictionary() {
  return {"file:",
          "file://",
          "file:///",
          "http://",
          "https://",
          "ws:",
          "ftp://",
          "untitled:",
          "testfs:///",
          "jar:file:",
          "mailto:",
          "//",
          "/",
          "\\",
          "..",
          ".",
          "%2e",
          "%2E%2e",
          "%2F",
          "%25",
          "%",
          "%00",
          "%ff",
          "?",
          "#",
          "@",
          ":",
          "::",
          "[",
          "]",
          "[::1]",
          "[::ffff:1.2.3.4]",
          "0x7f.1",
          "255.255.255.255",
          "4294967296",
          ":65535",
          ":65536",
          "C:",
          "c|",
          "/C:/",
          "localhost",
          "xn--",
          "\xc3\xa4",
          "\xef\xbc\x8e",
          "\t",
          "\n",
          " ",
          "\x7f",
          std::string(1, '\0')};
}

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = in.find('\0');
  const std::string_view text = in.substr(0, nul);
  const std::string_view segment =
      nul == std::string_view::npos ? std::string_view() : in.substr(nul + 1);

  auto parsed = ParsedUrl::parse(text);
  if (!parsed) {
    FUZZ_CHECK(parsed.error().message.starts_with("url: "), "an error does not name its component");
    FUZZ_CHECK(!Url::parse(text), "the normal form accepts what the parser refuses");
    return 0;
  }
  check_parts(*parsed);
  auto reparsed = ParsedUrl::parse(parsed->as_str());
  FUZZ_CHECK(reparsed.has_value(),
             "a serialization does not parse again: " + std::string(parsed->as_str()));
  FUZZ_CHECK(reparsed->as_str() == parsed->as_str(),
             "a serialization is not a fixed point: " + std::string(parsed->as_str()) + " -> " +
                 std::string(reparsed->as_str()));

  auto u = Url::parse(text);
  FUZZ_CHECK(u.has_value(), "the normal form refuses what the parser accepts");
  check_parts(u->parsed());
  check_normal(*u, "the normal form");

  // Readers answer on every URL.
  (void)u->last_segment();
  (void)u->has_dot_segment();
  const auto segs = u->segments();
  FUZZ_CHECK(segs.empty() == !u->path().starts_with('/'), "segments disagree with the path");

  // The parent chain ends.
  std::optional<Url> p = u->parent();
  for (std::size_t steps = 0; p; ++steps) {
    FUZZ_CHECK(steps <= u->path().size(), "the parent chain does not end");
    p = p->parent();
  }

  if (!u->parsed().cannot_be_a_base() && nul != std::string_view::npos) {
    const Url child = u->join_segment(segment);
    // A file path never holds NUL, so such a joined file URL is refused when read again.
    if (u->scheme() == "file" && segment.find('\0') != std::string_view::npos) return 0;
    check_normal(child, "a joined URL");
    FUZZ_CHECK(child.scheme() == u->scheme() && child.authority() == u->authority(),
               "a join left the host");
    // A plain name comes back as the last segment of the child, inside the folder.
    // In the root folder a name shaped like a drive letter ("C:", "c|") is one, in its normal form.
    const bool drive = segment.size() == 2 &&
                       std::isalpha(static_cast<unsigned char>(segment[0])) &&
                       (segment[1] == ':' || segment[1] == '|') && u->segments().size() <= 1 &&
                       u->last_segment().empty();
    const bool plain = !segment.empty() && segment != "." && segment != ".." && !drive &&
                       valid_utf8(segment) &&
                       segment.find_first_of("/\t\n\r") == std::string_view::npos;
    if (plain) {
      FUZZ_CHECK(child.last_segment() == segment,
                 "a joined name is not the last segment: " + std::string(child.as_str()) +
                     " from " + std::string(segment));
      FUZZ_CHECK(u->is_parent_of(child),
                 "a folder does not contain its joined child: " + std::string(u->as_str()) + " / " +
                     std::string(child.as_str()));
    }
  }
  return 0;
}

}  // namespace qelvish::fuzz
