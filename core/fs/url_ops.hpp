/*
 * Thin free functions over the members of Url, with set and map types keyed by it, give the mirror
 * one small vocabulary for URLs. The functions that return a string_view hand out text they do not
 * own, so a result must not outlive the storage behind it. Segments and joined URLs come back as
 * values of their own.
 */
#pragma once
// The URL operations the mirror uses, and hash containers keyed by URL text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/url/url.hpp"

namespace qelvish::fs {

using url::Url;

// Keys are equal when they are one instance or their texts are byte-equal.
using UrlSet = absl::flat_hash_set<Url>;
template <typename V>
using UrlMap = absl::flat_hash_map<Url, V>;

inline std::string_view url_text(const Url& u) {
  return u.as_str();
}
inline std::string_view url_scheme(const Url& u) {
  return u.scheme();
}
inline std::string_view url_host(const Url& u) {
  return u.parsed().host();
}
inline std::string_view url_path(const Url& u) {
  return u.path();
}
inline std::string_view url_authority(const Url& u) {
  return u.authority();
}
inline std::optional<std::string_view> url_query(const Url& u) {
  return u.parsed().query();
}
inline std::optional<std::string_view> url_fragment(const Url& u) {
  return u.parsed().fragment();
}
// Tests presence, not content: a query that is present but empty still counts.
inline bool url_has_query(const Url& u) {
  return u.parsed().query().has_value();
}
inline bool url_has_fragment(const Url& u) {
  return u.parsed().fragment().has_value();
}
inline bool url_eq(const Url& a, const Url& b) {
  return a == b;
}
inline std::vector<std::string> url_segments(const Url& u) {
  return u.segments();
}
inline std::string url_last_segment(const Url& u) {
  return u.last_segment();
}
inline Url url_join(const Url& folder, std::string_view name) {
  return folder.join_segment(name);
}
inline std::optional<Url> url_parent(const Url& u) {
  return u.parent();
}
// The folder comes first; swapped arguments still compile and ask the opposite question.
inline bool url_is_parent_of(const Url& folder, const Url& u) {
  return folder.is_parent_of(u);
}

}  // namespace qelvish::fs
