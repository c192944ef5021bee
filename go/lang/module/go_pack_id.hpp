#pragma once
// The identity of a Go package (import path and kind) and its JSON form.

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/core/base/fatal.hpp"

namespace qelvish::go_lang {

enum class GoPackKind : std::uint8_t { Prod = 0, Test = 1, TestPack = 2, Anon = 3 };

std::string_view pack_kind_name(GoPackKind k);

struct GoPackId {
  std::string path;
  GoPackKind kind = GoPackKind::Prod;

  friend bool operator==(const GoPackId&, const GoPackId&) = default;
  friend std::strong_ordering operator<=>(const GoPackId& a, const GoPackId& b) {
    if (auto c = a.path.compare(b.path) <=> 0; c != 0) return c;
    return a.kind <=> b.kind;
  }
  // "path", "path (test)", "path (test-pack)" or "(anon)".
  std::string to_string() const;

  template <typename H>
  friend H AbslHashValue(H h, const GoPackId& id) {
    return H::combine(std::move(h), id.path, static_cast<std::uint8_t>(id.kind));
  }
};

inline std::string format_as(const GoPackId& id) {
  return id.to_string();
}

// JSON: {"kind": "Prod", "path": "a/b"}; the kind alone is its name as a string.
nlohmann::json pack_kind_to_json(GoPackKind k);
nlohmann::json pack_id_to_json(const GoPackId& id);
std::expected<GoPackKind, core::Error> pack_kind_from_json(const nlohmann::json& j);
std::expected<GoPackId, core::Error> pack_id_from_json(const nlohmann::json& j);
// Reads an id from JSON text; a member named twice is an error.
std::expected<GoPackId, core::Error> pack_id_from_json_text(std::string_view text);

}  // namespace qelvish::go_lang

template <>
struct std::hash<qelvish::go_lang::GoPackId> {
  size_t operator()(const qelvish::go_lang::GoPackId& id) const noexcept {
    return std::hash<std::string>()(id.path) * 31 + static_cast<size_t>(id.kind);
  }
};
