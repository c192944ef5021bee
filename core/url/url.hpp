#pragma once
// Document and folder URLs: shared, immutable, always in normal form, compared by their text.

#include <compare>
#include <cstddef>
#include <expected>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/core/base/fatal.hpp"
#include "core/url/parsed.hpp"
#include "core/url/percent.hpp"

namespace qelvish::url {

// A shared handle to one parsed URL in normal form. Equality, hashing and order use the
// serialization; equality tests identity first.
class Url {
 public:
  // Parses text from outside (the editor, the disk, the go tool) as an absolute URL and
  // normalises it. Text that is not a URL is an error value, and so is a file URL whose
  // decoded path holds a NUL byte.
  static std::expected<Url, core::Error> parse(std::string_view text);
  // For URL texts the server builds itself: failure to parse is a broken invariant.
  static Url parse_own(std::string_view text);
  // Normalises and shares a URL that is already parsed.
  explicit Url(ParsedUrl parsed);

  // The normal form: lower-case drive letter (file URLs whose first segment is a drive), no
  // trailing "/", canonical path escapes ("%2F" stays an escape: it is a byte of a name). Two
  // URLs that name different files never share a normal form, and normalising again changes
  // nothing.
  static ParsedUrl normalize(ParsedUrl u);
  // A new instance of "testfs:///main.go", the URL of code fragments parsed from generated text.
  static Url main_go_test();

  // The child of this folder with the given name (normalised).
  Url join_segment(std::string_view name) const;
  // One path segment up, in the form of this URL (not normalised again); none for the path "/"
  // and for URLs that cannot be a base.
  std::optional<Url> parent() const;
  // The percent-decoded last segment of the path after trailing "/" are dropped.
  std::string last_segment() const;
  // Every segment of the path, percent-decoded; empty when the path does not begin with "/".
  std::vector<std::string> segments() const;
  bool has_dot_segment() const;
  // True when `u` lies strictly inside this folder (same scheme and authority).
  bool is_parent_of(const Url& u) const;

  const ParsedUrl& parsed() const { return *p_; }
  std::string_view as_str() const { return p_->as_str(); }
  std::string_view scheme() const { return p_->scheme(); }
  std::string_view authority() const { return p_->authority(); }
  std::string_view path() const { return p_->path(); }

  // XXH3 of the serialization.
  std::size_t hash() const;

  bool same_instance(const Url& o) const { return p_ == o.p_; }
  friend bool operator==(const Url& a, const Url& b) {
    return a.p_ == b.p_ || a.as_str() == b.as_str();
  }
  friend std::strong_ordering operator<=>(const Url& a, const Url& b) {
    if (a.p_ == b.p_) return std::strong_ordering::equal;
    return a.as_str().compare(b.as_str()) <=> 0;
  }
  template <typename H>
  friend H AbslHashValue(H h, const Url& u) {
    return H::combine(std::move(h), u.hash());
  }
  friend std::ostream& operator<<(std::ostream& os, const Url& u);

 private:
  struct Shared {};
  Url(Shared, ParsedUrl parsed);

  std::shared_ptr<const ParsedUrl> p_;
};

// The text form in log lines and messages (core::format).
inline std::string_view format_as(const Url& u) {
  return u.as_str();
}

// Percent-decodes one path segment. Bytes that are not valid UTF-8 become U+FFFD.
std::string decode_segment(std::string_view segment);

}  // namespace qelvish::url

template <>
struct std::hash<qelvish::url::Url> {
  std::size_t operator()(const qelvish::url::Url& u) const { return u.hash(); }
};
