#pragma once
// The JSON forms of command arguments. The editor only echoes what a command wrote when it
// offered an action, so a value that does not decode means an altered or foreign value: every
// decoder throws CmdFailure (invalid params) with "raw_code_cmd: failed from_value: " and the
// reason ("invalid type: string \"7\", expected a node id", "invalid length 1, expected struct
// FlipCommaData with 3 elements", "unknown variant `Chan`, expected one of `ArrayLike`, `Map`,
// `Channel`").
//
// Forms:
// - node id: a JSON integer from 0 to 4294967295 (a NodeId of the document's tree as parsed
//   when the action was offered), null for 0; negative, fractional, larger or non-number values
//   fail;
// - nothing: `null`, and only `null`;
// - record: a JSON object with one member per field (members in any order, unknown members
//   skipped); an array of the field values in field order is accepted too. The editor may hold
//   false, 0, "" and an empty list as nothing: a field that is null or left out reads as its
//   default (false, 0, node id 0, "", no nodes, the first enumeration value, absent), and a
//   record that is null as all defaults. Written as an object whose members are sorted by name;
// - pair: a two-element array, a node id then an enumeration value (change.int.lit);
// - enumeration: the value's name as a string, or an object whose only member is the name and
//   whose content is null (or, for a value that carries data, that data).
//
// A record is described once by a list of Field entries that point into the record:
//
//   void describe(FlipCommaData& d, FieldList& f) {
//     f.node("comma", d.comma).node("before_id", d.before_id).node("after_id", d.after_id);
//   }
//   FlipCommaData r = decode_record<FlipCommaData>(v, "FlipCommaData");
//   go_checker::JsonBox j = encode_record(r);  // the JSON value, held without the library
//
// (decode_record / encode_record find `describe` by argument-dependent lookup.)

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/core/model/raw/node.hpp"
#include "go/checker/diag.hpp"

namespace qelvish::go_code_cmd {

// Throws the decoding failure with `reason`.
[[noreturn]] void throw_from_value(std::string_view reason);

// ---- forms ----
core::NodeId decode_node_id(const nlohmann::json& v);
go_checker::JsonBox encode_node_id(core::NodeId id);
// Accepts only null.
void decode_null(const nlohmann::json& v);

// An enumeration's value names, in declaration order (the position is the value).
struct EnumNames {
  std::string_view name;  // the enumeration's name, for messages
  std::span<const std::string_view> values;
};
// The position of the value `v` names.
std::uint8_t decode_enum(const nlohmann::json& v, const EnumNames& names);
go_checker::JsonBox encode_enum(std::uint8_t value, const EnumNames& names);

template <typename E>
E decode_enum_as(const nlohmann::json& v, const EnumNames& names) {
  return static_cast<E>(decode_enum(v, names));
}

// The pair form: node id, then an enumeration value.
std::pair<core::NodeId, std::uint8_t> decode_node_enum_pair(const nlohmann::json& v,
                                                            const EnumNames& names);
go_checker::JsonBox encode_node_enum_pair(core::NodeId id, std::uint8_t value,
                                          const EnumNames& names);

// A data-carrying enumeration value: an object with one member named after the value, whose
// content is an array of exactly `counts[value]` node ids (or, with count 0, one bare node id).
// `what` names each value in messages ("tuple variant InitData::VarInit").
struct NodeVariant {
  std::uint8_t value = 0;
  std::vector<core::NodeId> nodes;
};
struct NodeVariantShape {
  std::string_view what;  // "tuple variant InitData::" or "newtype variant InlineEmbTarget::"
  std::span<const std::string_view> values;
  std::span<const std::uint8_t> counts;  // 0: one bare node id
};
NodeVariant decode_node_variant(const nlohmann::json& v, const NodeVariantShape& shape);
go_checker::JsonBox encode_node_variant(const NodeVariant& nv, const NodeVariantShape& shape);

// ---- records ----
struct EnumRef {
  std::uint8_t* value;
  const EnumNames* names;
};
using FieldRef = std::variant<core::NodeId*, std::uint64_t*, std::optional<std::uint64_t>*,
                              std::string*, bool*, std::vector<core::NodeId>*, EnumRef>;
struct Field {
  std::string_view name;
  FieldRef ref;
};

// The fields of one record, in field order.
class FieldList {
 public:
  FieldList& node(std::string_view n, core::NodeId& v) { return add(n, &v); }
  FieldList& count(std::string_view n, std::uint64_t& v) { return add(n, &v); }
  // Absent when null or left out.
  FieldList& opt_count(std::string_view n, std::optional<std::uint64_t>& v) { return add(n, &v); }
  FieldList& text(std::string_view n, std::string& v) { return add(n, &v); }
  FieldList& flag(std::string_view n, bool& v) { return add(n, &v); }
  FieldList& nodes(std::string_view n, std::vector<core::NodeId>& v) { return add(n, &v); }
  template <typename E>
  FieldList& enumeration(std::string_view n, E& v, const EnumNames& names) {
    static_assert(std::is_same_v<std::underlying_type_t<E>, std::uint8_t>);
    return add(n, EnumRef{reinterpret_cast<std::uint8_t*>(&v), &names});
  }
  std::span<const Field> fields() const { return fields_; }

 private:
  FieldList& add(std::string_view n, FieldRef r) {
    fields_.push_back(Field{n, r});
    return *this;
  }
  std::vector<Field> fields_;
};

// Fills the fields from `v`; `record` names the record in messages ("struct " + record).
void decode_fields(const nlohmann::json& v, std::string_view record, std::span<const Field> fields);
// The object of the fields, members sorted by name.
go_checker::JsonBox encode_fields(std::span<const Field> fields);

template <typename R>
R decode_record(const nlohmann::json& v, std::string_view record) {
  R r{};
  FieldList f;
  describe(r, f);
  decode_fields(v, record, f.fields());
  return r;
}

template <typename R>
go_checker::JsonBox encode_record(const R& r) {
  R copy = r;
  FieldList f;
  describe(copy, f);
  return encode_fields(f.fields());
}

}  // namespace qelvish::go_code_cmd
