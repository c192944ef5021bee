/*
 * Writes package ids as display text and JSON, and reads them back from JSON. The readers are
 * templates because an id arrives either as a plain json value or, from text, as an ordered_json
 * one; both routes end in read_id, which passes the parts to read_path and read_kind. Failures
 * come back as error values, and the first one met ends the read. Reading from text adds a check
 * for repeated members, which a parsed value can no longer show.
 */
#include "go/lang/module/go_pack_id.hpp"

#include <array>
#include <optional>
#include <set>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace qelvish::go_lang {

namespace {

// A name's position is the numeric value of its GoPackKind, for writing and reading alike, so the
// order must follow the enum.
constexpr std::array<std::string_view, 4> kKindNames = {"Prod", "Test", "TestPack", "Anon"};

// A short description of a JSON value, as readers report what they found.
template <typename J>
std::string describe(const J& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::null:
      return "unit value";
    case nlohmann::json::value_t::boolean:
      return fmt::format("boolean `{}`", j.template get<bool>());
    case nlohmann::json::value_t::number_integer:
      return fmt::format("integer `{}`", j.template get<std::int64_t>());
    // The parser stores non-negative integers as unsigned, so a value such as 18446744073709551615
    // needs this 64-bit unsigned read to print unchanged.
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", j.template get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", j.template get<double>());
    case nlohmann::json::value_t::string:
      return fmt::format("string {}", j.dump());
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

template <typename J>
core::Error invalid_type(const J& j, std::string_view expected) {
  return core::make_error("invalid type: {}, expected {}", describe(j), expected);
}

std::optional<GoPackKind> kind_of_name(std::string_view name) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i)
    if (kKindNames[i] == name) return static_cast<GoPackKind>(i);
  return std::nullopt;
}

core::Error unknown_variant(std::string_view name) {
  return core::make_error(
      "unknown variant `{}`, expected one of `Prod`, `Test`, `TestPack`, `Anon`", name);
}

template <typename J>
std::expected<std::string, core::Error> read_path(const J& j) {
  if (!j.is_string()) return std::unexpected(invalid_type(j, "a string"));
  return j.template get<std::string>();
}

std::string_view pack_kind_name_of(GoPackKind k) {
  // The mask keeps the index within the four names whatever the enum holds; it fits only while the
  // table has exactly four entries.
  return kKindNames[static_cast<std::size_t>(k) & 3];
}

// Takes a kind as a bare name, "Test", or as a map whose single key is the name, {"Test": null}.
// The name is checked before the value, so an unknown name is reported first.
template <typename J>
std::expected<GoPackKind, core::Error> read_kind(const J& j) {
  if (j.is_string()) {
    const auto name = j.template get<std::string>();
    if (auto k = kind_of_name(name)) return *k;
    return std::unexpected(unknown_variant(name));
  }
  if (j.is_object()) {
    if (j.size() != 1)
      return std::unexpected(core::Error("invalid value: map, expected map with a single key"));
    const auto it = j.begin();
    const std::string name = it.key();
    const J& value = it.value();
    auto k = kind_of_name(name);
    if (!k) return std::unexpected(unknown_variant(name));
    // Null and an empty map both count as no payload. {"Prod": {}} is accepted, while {"Prod": 1}
    // gives "invalid type: integer `1`, expected unit variant".
    if (!(value.is_null() || (value.is_object() && value.empty())))
      return std::unexpected(invalid_type(value, "unit variant"));
    return *k;
  }
  return std::unexpected(invalid_type(j, "string or map"));
}

// Takes an id as a map with path and kind, or as a two-element array in that order, ["a/b",
// "Prod"]. Other members of the map are skipped.
template <typename J>
std::expected<GoPackId, core::Error> read_id(const J& j) {
  if (j.is_object()) {
    std::optional<std::string> path;
    std::optional<GoPackKind> kind;
    // With several bad members, iteration order decides which is reported: a plain json value goes
    // by sorted key, so kind comes before path, and an ordered_json one as written.
    for (auto it = j.begin(); it != j.end(); ++it) {
      const std::string& key = it.key();
      const J& value = it.value();
      if (key == "path") {
        auto p = read_path(value);
        if (!p) return std::unexpected(p.error());
        path = std::move(*p);
      } else if (key == "kind") {
        auto k = read_kind(value);
        if (!k) return std::unexpected(k.error());
        kind = *k;
      }
    }
    if (!path) return std::unexpected(core::Error("missing field `path`"));
    if (!kind) return std::unexpected(core::Error("missing field `kind`"));
    return GoPackId{std::move(*path), *kind};
  }
  if (j.is_array()) {
    // Short and long arrays differ in wording: one element gives "invalid length 1, expected
    // struct GoPackId with 2 elements", three give "invalid length 3, expected 2 elements in
    // sequence".
    if (j.size() < 2)
      return std::unexpected(core::make_error(
          "invalid length {}, expected struct GoPackId with 2 elements", j.size()));
    if (j.size() > 2)
      return std::unexpected(
          core::make_error("invalid length {}, expected 2 elements in sequence", j.size()));
    auto p = read_path(j[0]);
    if (!p) return std::unexpected(p.error());
    auto k = read_kind(j[1]);
    if (!k) return std::unexpected(k.error());
    return GoPackId{std::move(*p), *k};
  }
  return std::unexpected(invalid_type(j, "struct GoPackId"));
}

}  // namespace

std::string_view pack_kind_name(GoPackKind k) {
  return pack_kind_name_of(k);
}

std::string GoPackId::to_string() const {
  switch (kind) {
    case GoPackKind::Prod:
      return path;
    case GoPackKind::Test:
      return path + " (test)";
    case GoPackKind::TestPack:
      return path + " (test-pack)";
    case GoPackKind::Anon:
      // The path is left out here, so Anon ids with different paths print alike and this text
      // cannot serve as a key.
      return "(anon)";
  }
  return path;
}

nlohmann::json pack_kind_to_json(GoPackKind k) {
  return std::string(pack_kind_name(k));
}

nlohmann::json pack_id_to_json(const GoPackId& id) {
  nlohmann::json j = nlohmann::json::object();
  j["path"] = id.path;
  j["kind"] = pack_kind_to_json(id.kind);
  return j;
}

std::expected<GoPackKind, core::Error> pack_kind_from_json(const nlohmann::json& j) {
  return read_kind(j);
}
std::expected<GoPackId, core::Error> pack_id_from_json(const nlohmann::json& j) {
  return read_id(j);
}

std::expected<GoPackId, core::Error> pack_id_from_json_text(std::string_view text) {
  // The parsed value keeps one member per name, so duplicates are found while parsing.
  std::vector<std::set<std::string>> seen;
  std::optional<std::string> duplicate;
  auto cb = [&](int depth, nlohmann::ordered_json::parse_event_t event,
                nlohmann::ordered_json& parsed) {
    using E = nlohmann::ordered_json::parse_event_t;
    // The stack holds one set of names for each object still open, so names in a nested object
    // never mix with those of the outer one.
    if (event == E::object_start) seen.emplace_back();
    if (event == E::object_end && !seen.empty()) seen.pop_back();
    // Depth 1 means a key of the outermost object. Only path and kind are watched, and the first
    // repeat is the one kept.
    if (event == E::key && depth == 1 && !seen.empty() && !duplicate) {
      const std::string key = parsed.get<std::string>();
      if ((key == "path" || key == "kind") && !seen.back().insert(key).second) duplicate = key;
    }
    // Returning true keeps every value; the callback only observes the parse.
    return true;
  };
  // Members in written order, so the first failing member is the first written.
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(text.begin(), text.end(), cb, false);
  // The last argument of parse turns exceptions off, so bad syntax shows up as a discarded value.
  if (j.is_discarded())
    return std::unexpected(core::Error("go_lang: malformed JSON of a package id"));
  // Tested before read_id, so {"path": 1, "path": "b", "kind": "Prod"} reports the duplicate
  // field.
  if (duplicate) return std::unexpected(core::make_error("duplicate field `{}`", *duplicate));
  return read_id(j);
}

}  // namespace qelvish::go_lang
