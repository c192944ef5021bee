/*
 * Parses absolute URLs by the rules of the WHATWG URL standard and edits the path of a parsed one.
 * A ParsedUrl is one normalized string, ser_, with offsets that mark where its parts begin. parse
 * appends scheme, authority, path, query and fragment in that order and records each offset as it
 * goes, so the steps cannot be reordered. The editing methods build a new path text and hand it to
 * replace_path, which splices it in and shifts the offsets behind it. Helpers above normalize
 * hosts and resolve dot segments.
 */
#include "core/url/parsed.hpp"

#include <array>
#include <vector>

#include <fmt/format.h>
#include <unicode/uidna.h>

#include "core/url/percent.hpp"

namespace qelvish::url {

namespace {

using core::Error;
using core::make_error;

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
// Changes ASCII letters alone, whatever the locale; bytes from 0x80 pass through.
char to_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  return true;
}

// None for "file" and for schemes it does not know; parse then finds no default to drop and writes
// the port out.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Expects the scheme in lower case, as parse stores it.
bool special_scheme(std::string_view s) {
  return s == "file" || s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp";
}

// Accepts "C|" as well as "C:"; parse_path rewrites the first form to the second.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}

bool is_single_dot(std::string_view s) {
  return s == "." || ieq(s, "%2e");
}
// Encoded dots count too, so "/a/%2E%2e/b" resolves like "/a/../b".
bool is_double_dot(std::string_view s) {
  return s == ".." || ieq(s, ".%2e") || ieq(s, "%2e.") || ieq(s, "%2e%2e");
}

// The path state: reads segments from `in` into `path` until the end (or "?" / "#" unless
// `setter`), resolving dot segments. Returns where it stopped.
std::size_t parse_path(std::string_view in, bool special, bool file, bool setter,
                       std::vector<std::string>& path) {
  std::string buf;
  for (std::size_t k = 0;; ++k) {
    // The position one past the end acts as a terminator, so the last segment is handled by the
    // same branch as the others.
    bool eof = k == in.size();
    char c = eof ? '\0' : in[k];
    bool slash = !eof && (c == '/' || (special && c == '\\'));
    if (eof || slash || (!setter && (c == '?' || c == '#'))) {
      if (is_double_dot(buf)) {
        // ".." drops the last segment, but a file path does not climb above its drive: with just
        // "C:" in the path nothing is popped.
        if (!(file && path.size() == 1 && is_normalized_drive_letter(path[0])) && !path.empty())
          path.pop_back();
        // A dot segment at the very end leaves an empty segment, which keeps the trailing slash:
        // "a/b/.." gives "a" and "", written "/a/".
        if (!slash) path.emplace_back();
      } else if (is_single_dot(buf)) {
        if (!slash) path.emplace_back();
      } else {
        // Applies to the first segment of a file URL alone: "C|" is stored as "C:", the form that
        // the ".." test above recognizes.
        if (file && path.empty() && is_windows_drive_letter(buf)) buf[1] = ':';
        path.push_back(buf);
      }
      buf.clear();
      if (!slash) return k;
    } else {
      percent_encode_to(buf, std::string_view(&in[k], 1), kPathSet);
    }
  }
}

// Each segment brings its own leading slash: no segments give "", one empty segment gives "/", and
// "a" followed by an empty one gives "/a/".
std::string serialize_path(const std::vector<std::string>& path) {
  std::string out;
  for (const auto& seg : path) {
    out += '/';
    out += seg;
  }
  return out;
}

// IPv4 number: decimal, "0x" hex or "0" octal.
std::optional<std::uint64_t> ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  // "0x10" is 16 and "010" is 8, while a lone "0" has no prefix and stays decimal.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  // A bare "0x" counts as zero.
  if (s.empty()) return 0;
  std::uint64_t v = 0;
  for (char c : s) {
    int d;
    if (is_digit(c))
      d = c - '0';
    else if (radix == 16 && to_lower(c) >= 'a' && to_lower(c) <= 'f')
      d = to_lower(c) - 'a' + 10;
    else
      return std::nullopt;
    // Rejects 8 and 9 in an octal number, as in "08".
    if (d >= radix) return std::nullopt;
    v = v * radix + d;
    // The cap also keeps the next step from overflowing: 2^40 times 16 still fits in 64 bits. It
    // lies above 2^32, the largest limit parse_ipv4 applies, so a capped value is still rejected
    // there.
    if (v > (std::uint64_t{1} << 40)) v = std::uint64_t{1} << 40;  // saturate: too large anyway
  }
  return v;
}

// Returns at least one piece, so callers may use back(); "a." gives "a" and "". The pieces are
// views into s.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t b = 0;
  for (;;) {
    std::size_t e = s.find(sep, b);
    if (e == std::string_view::npos) {
      out.push_back(s.substr(b));
      return out;
    }
    out.push_back(s.substr(b, e - b));
    b = e + 1;
  }
}

// Decides whether a host must be an IPv4 address, by its last label and ignoring one trailing dot.
// "foo.0x1" qualifies and then fails in parse_ipv4 instead of becoming a domain.
bool ends_in_number(std::string_view s) {
  auto parts = split(s, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_digit(c);
    if (digits) return true;
  }
  return ipv4_number(last).has_value();
}

std::expected<std::string, Error> parse_ipv4(std::string_view s) {
  auto parts = split(s, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::unexpected(make_error("url: invalid IPv4 address"));
  std::vector<std::uint64_t> nums;
  for (auto p : parts) {
    auto n = ipv4_number(p);
    if (!n) return std::unexpected(make_error("url: invalid IPv4 address"));
    nums.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < nums.size(); ++i)
    if (nums[i] > 255) return std::unexpected(make_error("url: invalid IPv4 address"));
  std::uint64_t limit = std::uint64_t{1} << (8 * (5 - nums.size()));
  if (nums.back() >= limit) return std::unexpected(make_error("url: invalid IPv4 address"));
  std::uint64_t v = nums.back();
  for (std::size_t i = 0; i + 1 < nums.size(); ++i) v += nums[i] << (8 * (3 - i));
  return fmt::format("{}.{}.{}.{}", (v >> 24) & 255, (v >> 16) & 255, (v >> 8) & 255, v & 255);
}

// Fills eight 16-bit pieces from the left. piece is the next index to write; compress is the index
// just after the "::", or -1 while none was seen. Returns the shortened text in brackets.
std::expected<std::string, Error> parse_ipv6(std::string_view in) {
  auto fail = [] { return std::unexpected(make_error("url: invalid IPv6 address")); };
  std::array<std::uint16_t, 8> a{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  // Reads '\0' past the end, so the lookahead below needs no bounds checks.
  auto at = [&](std::size_t i) { return i < in.size() ? in[i] : '\0'; };
  auto hex = [](char c) {
    if (is_digit(c)) return c - '0';
    c = to_lower(c);
    return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
  };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail();
    p += 2;
    compress = ++piece;
  }
  while (p < in.size()) {
    if (piece == 8) return fail();
    // The colon after a piece is consumed with that piece, so a colon here is the second of a
    // "::". The address may hold one such gap.
    if (at(p) == ':') {
      if (compress != -1) return fail();
      ++p;
      compress = ++piece;
      continue;
    }
    int value = 0, length = 0;
    while (length < 4 && hex(at(p)) >= 0) {
      value = value * 16 + hex(at(p));
      ++p;
      ++length;
    }
    // The digits just read as hex belong to a dotted IPv4 tail: step back and read them again as
    // decimal. The tail takes two pieces, hence the limit of 6.
    if (at(p) == '.') {
      if (length == 0) return fail();
      p -= length;
      if (piece > 6) return fail();
      int seen = 0;
      while (p < in.size()) {
        int v4 = -1;
        if (seen > 0) {
          if (at(p) == '.' && seen < 4)
            ++p;
          else
            return fail();
        }
        if (!is_digit(at(p))) return fail();
        while (is_digit(at(p))) {
          int n = at(p) - '0';
          // The second test refuses a leading zero: after a 0 no further digit may follow, so "01"
          // fails.
          if (v4 == -1)
            v4 = n;
          else if (v4 == 0)
            return fail();
          else
            v4 = v4 * 10 + n;
          if (v4 > 255) return fail();
          ++p;
        }
        a[piece] = static_cast<std::uint16_t>(a[piece] * 0x100 + v4);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return fail();
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon at the end has no piece after it; "1::" passes, since its second colon is
      // still to be read.
      if (p == in.size()) return fail();
    } else if (p < in.size()) {
      return fail();
    }
    a[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress != -1) {
    // Moves the pieces read after "::" to the right end and leaves zeros in the gap. For "1::2",
    // piece is 3 and compress is 2, so one swap carries the 2 from a[2] to a[7].
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(a[piece], a[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail();
  }
  // Serialize: the first longest run of two or more zero pieces becomes "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    // Starting from a length of 1 leaves a single zero written out, and the strict comparison
    // keeps the first of two equal runs.
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // The piece before the run already wrote its colon, so one more completes "::"; at the start
      // both are needed. The loop's own ++i covers the last piece of the run.
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    out += fmt::format("{:x}", a[i]);
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

struct Host {
  std::string text;
  HostKind kind;
};

// A special scheme's host is percent-decoded, mapped to lower-case ASCII, checked and then perhaps
// read as IPv4. Other schemes keep the host's spelling, with control characters encoded. Brackets
// mean IPv6 in both cases.
std::expected<Host, Error> parse_host(std::string_view in, bool special) {
  if (in.starts_with('[')) {
    if (!in.ends_with(']')) return std::unexpected(make_error("url: invalid IPv6 address"));
    auto v6 = parse_ipv6(in.substr(1, in.size() - 2));
    if (!v6) return std::unexpected(v6.error());
    return Host{*v6, HostKind::Ipv6};
  }
  if (!special) {
    // The length is passed explicitly because the list begins with a NUL, which would otherwise
    // end it at once.
    for (char c : in)
      if (std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17).find(c) != std::string_view::npos)
        return std::unexpected(make_error("url: forbidden character in host"));
    if (in.empty()) return Host{"", HostKind::Empty};
    return Host{percent_encode(in, kC0ControlSet), HostKind::Opaque};
  }
  // Decoding comes before the checks, so "%2F" is refused as a slash and "%41" ends up as "a".
  std::string decoded = percent_decode(in);
  std::string ascii;
  bool non_ascii = false;
  for (char c : decoded) non_ascii = non_ascii || static_cast<unsigned char>(c) >= 0x80;
  if (non_ascii) {
    UErrorCode err = U_ZERO_ERROR;
    // Opened once and kept for later calls. err is written just by that first call, so it is reset
    // before the conversion.
    static const UIDNA* idna = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &err);
    if (idna == nullptr) return std::unexpected(make_error("url: IDNA is not available"));
    // If the result does not fit, ICU reports an overflow error and the host is rejected below.
    ascii.resize(decoded.size() * 4 + 64);
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    err = U_ZERO_ERROR;
    int32_t n =
        uidna_nameToASCII_UTF8(idna, decoded.data(), static_cast<int32_t>(decoded.size()),
                               ascii.data(), static_cast<int32_t>(ascii.size()), &info, &err);
    // Label length, empty label and hyphen errors are tolerated; any other error bit rejects the
    // host. An entirely empty result is caught after the conversion.
    constexpr std::uint32_t kIgnored =
        UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
        UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    if (U_FAILURE(err) || (info.errors & ~kIgnored) != 0)
      return std::unexpected(make_error("url: invalid international domain"));
    ascii.resize(static_cast<std::size_t>(n));
  } else {
    ascii = decoded;
    for (char& c : ascii) c = to_lower(c);
  }
  if (ascii.empty()) return std::unexpected(make_error("url: empty host"));
  for (char c : ascii) {
    auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F ||
        std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos)
      return std::unexpected(make_error("url: forbidden character in host"));
  }
  // Runs on the mapped text, so digits that arrive encoded or in a non-ASCII form that maps to
  // ASCII are recognized as well.
  if (ends_in_number(ascii)) {
    auto v4 = parse_ipv4(ascii);
    if (!v4) return std::unexpected(v4.error());
    return Host{*v4, HostKind::Ipv4};
  }
  return Host{ascii, HostKind::Domain};
}

}  // namespace

bool ParsedUrl::is_special() const {
  return special_scheme(scheme());
}

std::string_view ParsedUrl::authority() const {
  if (!has_authority_) return {};
  std::size_t b = scheme_end_ + 3;
  return std::string_view(ser_).substr(b, path_start_ - b);
}

// None means there is no "?"; a URL ending in "?" has an empty query instead. The "?" itself is
// left out.
std::optional<std::string_view> ParsedUrl::query() const {
  if (query_start_ == kNone) return std::nullopt;
  std::size_t e = fragment_start_ != kNone ? fragment_start_ : ser_.size();
  return std::string_view(ser_).substr(query_start_ + 1, e - query_start_ - 1);
}

std::optional<std::string_view> ParsedUrl::fragment() const {
  if (fragment_start_ == kNone) return std::nullopt;
  return std::string_view(ser_).substr(fragment_start_ + 1);
}

// Splits off the scheme, lets one of five branches write the authority and set `tail` to what
// follows it, then reads path, query and fragment from `tail`. Without a scheme it fails, since
// there is no base URL to resolve against.
std::expected<ParsedUrl, Error> ParsedUrl::parse(std::string_view raw) {
  // Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
  std::size_t b = 0, e = raw.size();
  while (b < e && static_cast<unsigned char>(raw[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(raw[e - 1]) <= 0x20) --e;
  std::string in;
  in.reserve(e - b);
  for (std::size_t i = b; i < e; ++i)
    if (raw[i] != '\t' && raw[i] != '\n' && raw[i] != '\r') in += raw[i];

  std::size_t i = 0;
  if (in.empty() || !is_alpha(in[0]))
    return std::unexpected(make_error("url: not an absolute URL: \"{}\"", raw));
  while (i < in.size() &&
         (is_alpha(in[i]) || is_digit(in[i]) || in[i] == '+' || in[i] == '-' || in[i] == '.'))
    ++i;
  if (i == in.size() || in[i] != ':')
    return std::unexpected(make_error("url: not an absolute URL: \"{}\"", raw));

  ParsedUrl u;
  for (std::size_t k = 0; k < i; ++k) u.ser_ += to_lower(in[k]);
  u.scheme_end_ = static_cast<std::uint32_t>(i);
  u.ser_ += ':';
  std::string_view rest = std::string_view(in).substr(i + 1);
  // A copy, because ser_ grows below and a view into it could be left dangling.
  const std::string scheme = u.ser_.substr(0, i);
  const bool special = special_scheme(scheme);
  const bool file = scheme == "file";
  // A backslash separates like a slash in special schemes; elsewhere it is an ordinary character.
  auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };
  auto with_context = [&](Error err) {
    err.message += fmt::format(": \"{}\"", raw);
    return std::unexpected(std::move(err));
  };

  // Where the path begins in `rest`, and whether one leading slash is to be skipped.
  std::string_view tail;
  bool skip_slash = true;
  bool opaque = false;

  // Appends credentials, host and port to ser_ and sets the host offsets between them. A failure
  // leaves ser_ half written, and each caller then returns the error and drops u.
  auto parse_authority = [&](std::string_view auth) -> std::expected<void, Error> {
    std::string_view hostport = auth;
    // The last "@" ends the credentials, so in "u@x@h" the host is "h". Within them the first
    // colon starts the password.
    std::size_t at = auth.rfind('@');
    if (at != std::string_view::npos) {
      std::string_view info = auth.substr(0, at);
      hostport = auth.substr(at + 1);
      std::size_t colon = info.find(':');
      std::string user = percent_encode(info.substr(0, colon), kUserinfoSet);
      std::string pass = colon == std::string_view::npos
                             ? std::string()
                             : percent_encode(info.substr(colon + 1), kUserinfoSet);
      if (!user.empty() || !pass.empty()) {
        u.ser_ += user;
        if (!pass.empty()) u.ser_ += ':' + pass;
        u.ser_ += '@';
      }
      if (hostport.empty()) return std::unexpected(make_error("url: credentials without a host"));
    }
    std::string_view host_text = hostport, port_text;
    bool has_port = false;
    std::size_t search_from = 0;
    // Colons inside an IPv6 address do not start a port, so the search begins at the closing
    // bracket. Without one no port is found, and parse_host reports the error.
    if (hostport.starts_with('[')) {
      std::size_t close = hostport.find(']');
      search_from = close == std::string_view::npos ? hostport.size() : close;
    }
    std::size_t colon = hostport.find(':', search_from);
    if (colon != std::string_view::npos) {
      host_text = hostport.substr(0, colon);
      port_text = hostport.substr(colon + 1);
      has_port = true;
    }
    if (special && host_text.empty()) return std::unexpected(make_error("url: empty host"));
    if (!special && host_text.empty() && (has_port || at != std::string_view::npos))
      return std::unexpected(make_error("url: credentials or port without a host"));
    auto host = parse_host(host_text, special);
    if (!host) return std::unexpected(host.error());
    u.host_start_ = static_cast<std::uint32_t>(u.ser_.size());
    u.ser_ += host->text;
    u.host_end_ = static_cast<std::uint32_t>(u.ser_.size());
    u.host_kind_ = host->kind;
    if (!port_text.empty()) {
      std::uint32_t port = 0;
      for (char c : port_text) {
        if (!is_digit(c)) return std::unexpected(make_error("url: invalid port"));
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
        // Checked after each digit, so a long run of digits cannot overflow the 32-bit value.
        if (port > 65535) return std::unexpected(make_error("url: port out of range"));
      }
      if (default_port(scheme) != port) {
        u.port_ = static_cast<std::uint16_t>(port);
        u.ser_ += fmt::format(":{}", port);
      }
    }
    return {};
  };

  if (file) {
    u.has_authority_ = true;
    u.ser_ += "//";
    u.host_start_ = u.host_end_ = static_cast<std::uint32_t>(u.ser_.size());
    u.host_kind_ = HostKind::Empty;
    if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
      std::size_t j = 2;
      while (j < rest.size() && !is_slash(rest[j]) && rest[j] != '?' && rest[j] != '#') ++j;
      std::string_view h = rest.substr(2, j - 2);
      if (is_windows_drive_letter(h)) {
        tail = rest.substr(2);  // the drive letter is the first path segment
        skip_slash = false;
      } else {
        if (!h.empty()) {
          auto host = parse_host(h, true);
          if (!host) return with_context(host.error());
          if (host->text != "localhost") {
            u.ser_ += host->text;
            u.host_kind_ = host->kind;
          }
          u.host_end_ = static_cast<std::uint32_t>(u.ser_.size());
        }
        tail = rest.substr(j);
      }
    } else {
      tail = rest;
    }
  } else if (special) {
    u.has_authority_ = true;
    u.ser_ += "//";
    std::size_t j = 0;
    while (j < rest.size() && is_slash(rest[j])) ++j;
    std::size_t k = j;
    while (k < rest.size() && !is_slash(rest[k]) && rest[k] != '?' && rest[k] != '#') ++k;
    if (auto r = parse_authority(rest.substr(j, k - j)); !r) return with_context(r.error());
    tail = rest.substr(k);
  } else if (rest.starts_with("//")) {
    u.has_authority_ = true;
    u.ser_ += "//";
    std::size_t k = 2;
    while (k < rest.size() && rest[k] != '/' && rest[k] != '?' && rest[k] != '#') ++k;
    if (auto r = parse_authority(rest.substr(2, k - 2)); !r) return with_context(r.error());
    tail = rest.substr(k);
  } else if (rest.starts_with('/')) {
    u.host_start_ = u.host_end_ = static_cast<std::uint32_t>(u.ser_.size());
    tail = rest;
  } else {
    u.host_start_ = u.host_end_ = static_cast<std::uint32_t>(u.ser_.size());
    tail = rest;
    // No slash after the scheme, as in "mailto:x": the path is one piece of text and is not split
    // into segments.
    opaque = true;
    u.opaque_path_ = true;
  }

  std::size_t stop;
  u.path_start_ = static_cast<std::uint32_t>(u.ser_.size());
  if (opaque) {
    stop = 0;
    while (stop < tail.size() && tail[stop] != '?' && tail[stop] != '#') ++stop;
    percent_encode_to(u.ser_, tail.substr(0, stop), kC0ControlSet);
  } else if (!special && u.has_authority_ && (tail.empty() || tail[0] != '/')) {
    stop = 0;  // an authority followed by nothing, "?" or "#": the path is empty
  } else {
    // serialize_path writes a slash before each segment, so the leading one is skipped here to
    // avoid an extra empty segment. It is added back to `stop`, which counts from the start of
    // `tail`.
    std::size_t skip = (skip_slash && !tail.empty() && is_slash(tail[0])) ? 1 : 0;
    std::vector<std::string> path;
    stop = skip + parse_path(tail.substr(skip), special, file, false, path);
    // Without a host, a path beginning with "//" would read as an authority when parsed again.
    // "foo:/a/..//b" has the path "//b" and is written "foo:/.//b"; path_start_ is set behind the
    // "/.".
    u.dot_guard_ = u.host_kind_ == HostKind::None && path.size() > 1 && path[0].empty();
    if (u.dot_guard_) u.ser_ += "/.";
    u.path_start_ = static_cast<std::uint32_t>(u.ser_.size());
    u.ser_ += serialize_path(path);
  }

  // What remains is empty or begins with "?" or "#".
  tail.remove_prefix(stop);
  if (tail.starts_with('?')) {
    std::size_t f = tail.find('#');
    u.query_start_ = static_cast<std::uint32_t>(u.ser_.size());
    u.ser_ += '?';
    // With "#" at f, the query text between "?" and "#" is f - 1 bytes long.
    percent_encode_to(u.ser_, tail.substr(1, f == std::string_view::npos ? f : f - 1),
                      special ? kSpecialQuerySet : kQuerySet);
    tail.remove_prefix(f == std::string_view::npos ? tail.size() : f);
  }
  if (tail.starts_with('#')) {
    u.fragment_start_ = static_cast<std::uint32_t>(u.ser_.size());
    u.ser_ += '#';
    percent_encode_to(u.ser_, tail.substr(1), kFragmentSet);
  }
  // Offsets are 32-bit and kNone marks a missing part, so a string this long could not be
  // described by them.
  if (u.ser_.size() >= kNone) return std::unexpected(make_error("url: URL too long"));
  return u;
}

// Expects text that is already encoded, and a guard flag that fits it. The old "/." is replaced
// together with the path. If "/a" becomes "/abc", delta is 2 and the query and fragment offsets
// move by 2.
void ParsedUrl::replace_path(const std::string& serialized_path, bool dot_guard) {
  std::size_t begin = dot_guard_ ? path_start_ - 2 : path_start_;
  std::size_t end = path_end();
  std::string repl = dot_guard ? "/." + serialized_path : serialized_path;
  std::ptrdiff_t delta =
      static_cast<std::ptrdiff_t>(repl.size()) - static_cast<std::ptrdiff_t>(end - begin);
  ser_.replace(begin, end - begin, repl);
  dot_guard_ = dot_guard;
  path_start_ = static_cast<std::uint32_t>(begin + (dot_guard ? 2 : 0));
  if (query_start_ != kNone) query_start_ = static_cast<std::uint32_t>(query_start_ + delta);
  if (fragment_start_ != kNone)
    fragment_start_ = static_cast<std::uint32_t>(fragment_start_ + delta);
}

// Leaves a URL with an opaque path as it is. "?" and "#" do not end the path here. Empty input
// gives "/" for a special scheme or a URL without a host, and an empty path otherwise.
void ParsedUrl::set_path(std::string_view in) {
  if (cannot_be_a_base()) return;
  const bool special = is_special();
  const bool file = scheme() == "file";
  std::vector<std::string> path;
  if (special) {
    std::size_t skip = (!in.empty() && (in[0] == '/' || in[0] == '\\')) ? 1 : 0;
    parse_path(in.substr(skip), special, file, true, path);
  } else if (!in.empty()) {
    parse_path(in.substr(in[0] == '/' ? 1 : 0), special, file, true, path);
  } else if (host_kind_ == HostKind::None) {
    path.emplace_back();
  }
  bool guard = host_kind_ == HostKind::None && path.size() > 1 && path[0].empty();
  replace_path(serialize_path(path), guard);
}

// Dot segments are accepted but add nothing. "/" plus "a" gives "/a", and "/a/" plus "b" gives
// "/a//b", because the trailing empty segment is kept.
bool ParsedUrl::push_segment(std::string_view segment) {
  if (cannot_be_a_base()) return false;
  if (segment == "." || segment == "..") return true;
  std::string p(path());
  if (p != "/") p += '/';
  percent_encode_to(p, segment, is_special() ? kSpecialPathSegmentSet : kPathSegmentSet);
  // The same condition as in parse, tested on the text: a first segment that is empty with another
  // after it.
  bool guard = host_kind_ == HostKind::None && p.starts_with("//");
  replace_path(p, guard);
  return true;
}

// "/a/b" becomes "/a" and "/a" becomes "/"; "/" stays as it is and still returns true. False means
// an empty or opaque path.
bool ParsedUrl::pop_segment() {
  if (!path().starts_with('/')) return false;
  std::string_view p = path();
  std::size_t last = p.rfind('/');
  // Copied out before replace_path edits the string that p points into.
  std::string np(p.substr(0, last == 0 ? 1 : last));
  bool guard = host_kind_ == HostKind::None && np.starts_with("//");
  replace_path(np, guard);
  return true;
}

}  // namespace qelvish::url
