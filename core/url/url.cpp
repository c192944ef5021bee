#include "core/url/url.hpp"

#include <xxhash.h>

#include <ostream>

namespace qelvish::url {

Url::Url(ParsedUrl parsed) : p_(std::make_shared<const ParsedUrl>(normalize(std::move(parsed)))) {}

Url::Url(Shared, ParsedUrl parsed) : p_(std::make_shared<const ParsedUrl>(std::move(parsed))) {}

Url Url::parse_own(std::string_view text) {
  auto u = parse(text);
  if (!u) core::fatal(u.error().message);
  return std::move(*u);
}

namespace {

// Canonical escapes: decode, then escape exactly the bytes of PATH_ENCODE_SET. An escaped "/"
// is a byte of a name, never a separator, so it stays escaped (in upper case). Decoded bytes
// need not be UTF-8: they are escaped byte by byte all the same.
std::string canonical_escapes(std::string_view p) {
  std::string out;
  out.reserve(p.size());
  for (;;) {
    std::size_t cut = std::string_view::npos;
    for (std::size_t i = 0; i + 2 < p.size(); ++i) {
      if (p[i] == '%' && p[i + 1] == '2' && (p[i + 2] == 'F' || p[i + 2] == 'f')) {
        cut = i;
        break;
      }
    }
    percent_encode_to(out, percent_decode(p.substr(0, cut)), PATH_ENCODE_SET);
    if (cut == std::string_view::npos) return out;
    out += "%2F";
    p.remove_prefix(cut + 3);
  }
}

}  // namespace

std::expected<Url, core::Error> Url::parse(std::string_view text) {
  auto parsed = ParsedUrl::parse(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  Url u(std::move(*parsed));
  // A NUL byte cannot be part of a file name: such a path names no file. In the normal form
  // every NUL of the decoded path is written "%00" and "%" stands only in escapes.
  if (u.scheme() == "file" && u.path().find("%00") != std::string_view::npos) {
    return std::unexpected(
        core::Error("url: a file path with a NUL byte: \"" + std::string(text) + "\""));
  }
  return u;
}

ParsedUrl Url::normalize(ParsedUrl u) {
  // Drive letter: in a file URL whose first segment is a drive (/C: then "/" or the end),
  // /C:/x becomes /c:/x.
  {
    std::string_view p = u.path();
    if (u.scheme() == "file" && p.size() >= 3 && p[0] == '/' && p[1] >= 'A' && p[1] <= 'Z' &&
        p[2] == ':' && (p.size() == 3 || p[3] == '/')) {
      std::string np(p);
      np[1] = static_cast<char>(p[1] - 'A' + 'a');
      u.set_path(np);
    }
  }
  // Trailing slashes go (before decoding, so an escaped "/" at the end survives).
  std::string_view p = u.path();
  if (p.size() > 1 && p.ends_with('/')) {
    while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  }
  std::string encoded = canonical_escapes(p);
  if (encoded != u.path()) u.set_path(encoded);
  return u;
}

Url Url::main_go_test() {
  return parse_own("testfs:///main.go");
}

Url Url::join_segment(std::string_view name) const {
  ParsedUrl c = *p_;
  if (c.cannot_be_a_base()) core::fatal("called `Result::unwrap()` on an `Err` value");
  if (name.find_first_of("\t\n\r") != std::string_view::npos) {
    // The segment editor would drop these characters; keep them as escapes.
    std::string np(c.path());
    if (!np.ends_with('/')) np += '/';
    percent_encode_to(np, name, PATH_ENCODE_SET);
    c.set_path(np);
  } else {
    c.push_segment(name);
  }
  return Url(normalize(std::move(c)));
}

std::optional<Url> Url::parent() const {
  if (path() == "/") return std::nullopt;
  ParsedUrl c = *p_;
  if (c.cannot_be_a_base() || !c.pop_segment()) return std::nullopt;
  return Url(Shared{}, std::move(c));
}

std::string Url::last_segment() const {
  std::string_view p = path();
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  std::size_t slash = p.rfind('/');
  if (slash != std::string_view::npos) p.remove_prefix(slash + 1);
  return decode_segment(p);
}

std::vector<std::string> Url::segments() const {
  std::vector<std::string> out;
  std::string_view p = path();
  if (!p.starts_with('/')) return out;
  p.remove_prefix(1);
  for (;;) {
    std::size_t slash = p.find('/');
    out.push_back(decode_segment(p.substr(0, slash)));
    if (slash == std::string_view::npos) return out;
    p.remove_prefix(slash + 1);
  }
}

bool Url::has_dot_segment() const {
  std::string_view p = path();
  if (!p.starts_with('/')) return false;
  p.remove_prefix(1);
  for (;;) {
    std::size_t slash = p.find('/');
    std::string_view seg = p.substr(0, slash);
    // A decoded segment begins with "." exactly when it begins with "." or "%2E".
    if (seg.starts_with('.') || seg.starts_with("%2E") || seg.starts_with("%2e")) return true;
    if (slash == std::string_view::npos) return false;
    p.remove_prefix(slash + 1);
  }
}

bool Url::is_parent_of(const Url& u) const {
  if (scheme() != u.scheme() || authority() != u.authority()) return false;
  std::string_view fp = path(), up = u.path();
  if (fp.size() >= up.size()) return false;
  if ((fp.empty() || fp == "/") && up.starts_with('/')) return true;
  return up.starts_with(fp) && up[fp.size()] == '/';
}

std::size_t Url::hash() const {
  std::string_view s = as_str();
  return static_cast<std::size_t>(XXH3_64bits(s.data(), s.size()));
}

std::string decode_segment(std::string_view segment) {
  if (!has_escape(segment)) return to_utf8_lossy(std::string(segment));
  return to_utf8_lossy(percent_decode(segment));
}

std::ostream& operator<<(std::ostream& os, const Url& u) {
  return os << u.as_str();
}

}  // namespace qelvish::url
