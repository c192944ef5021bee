#pragma once
// An absolute URL parsed by the WHATWG rules (no base URL), kept as its serialization plus the
// bounds of its parts.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/core/base/fatal.hpp"

namespace qelvish::url {

enum class HostKind : std::uint8_t {
  None,    // no authority: "untitled:x", "mailto:a@b", "s:/p"
  Empty,   // an authority with an empty host: "file:///p", "testfs:///main.go"
  Domain,  // a special scheme's domain, lower-cased and in ASCII form
  Opaque,  // a non-special scheme's host, percent-encoded as written
  Ipv4,
  Ipv6,  // serialized with its brackets
};

class ParsedUrl {
 public:
  // Parses `text` as an absolute URL. Failures name the reason ("url: ...").
  static std::expected<ParsedUrl, core::Error> parse(std::string_view text);

  std::string_view as_str() const { return ser_; }
  std::string_view scheme() const { return std::string_view(ser_).substr(0, scheme_end_); }
  // One of ftp, file, http, https, ws, wss.
  bool is_special() const;
  // The text between "//" and the path; empty when there is no "//".
  std::string_view authority() const;
  HostKind host_kind() const { return host_kind_; }
  // The serialized host; empty for HostKind::None and HostKind::Empty.
  std::string_view host() const {
    return std::string_view(ser_).substr(host_start_, host_end_ - host_start_);
  }
  std::optional<std::uint16_t> port() const { return port_; }
  std::string_view path() const {
    return std::string_view(ser_).substr(path_start_, path_end() - path_start_);
  }
  // Present (possibly empty) when the URL has a "?" / "#".
  std::optional<std::string_view> query() const;
  std::optional<std::string_view> fragment() const;
  // A URL with an opaque path ("untitled:x", "mailto:a") cannot be a base.
  bool cannot_be_a_base() const { return opaque_path_; }

  // The path setter: parses `path` as a path of this URL (dot segments resolved, bytes of the
  // path set escaped, "?" and "#" escaped too) and replaces the path. No effect on a URL that
  // cannot be a base.
  void set_path(std::string_view path);
  // The segment editor: appends one segment, escaped so that it stays one segment; "." and
  // ".." are skipped. False (nothing changed) when the URL cannot be a base.
  bool push_segment(std::string_view segment);
  // Removes the last segment ("/a/b" -> "/a", "/a" -> "/"). False when the path does not begin
  // with "/".
  bool pop_segment();

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  std::size_t path_end() const {
    if (query_start_ != kNone) return query_start_;
    if (fragment_start_ != kNone) return fragment_start_;
    return ser_.size();
  }
  // Replaces the serialized path (with its "/." guard when one is needed).
  void replace_path(const std::string& serialized_path, bool dot_guard);

  std::string ser_;
  std::uint32_t scheme_end_ = 0;
  std::uint32_t host_start_ = 0;
  std::uint32_t host_end_ = 0;
  std::uint32_t path_start_ = 0;
  std::uint32_t query_start_ = kNone;
  std::uint32_t fragment_start_ = kNone;
  std::optional<std::uint16_t> port_;
  HostKind host_kind_ = HostKind::None;
  bool has_authority_ = false;
  bool opaque_path_ = false;
  bool dot_guard_ = false;  // "/." written before a path that begins with "//" and has no host
};

}  // namespace qelvish::url
