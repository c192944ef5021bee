/*
 * Turns JSON argument values into node ids, enumeration positions and record fields, and writes
 * the same forms back. Decoders test the JSON kind first, then the range or length, and end in
 * throw_from_value at the first mismatch. Records pass through FieldRef, a variant of pointers
 * into the caller's struct, so decode_fields writes in place and encode_fields reads through the
 * same pointers. Enumerations rest on one name table for both directions, where a name's position
 * is its value. No state is kept between calls.
 */
#include "go/code_cmd/args.hpp"

#include <limits>

#include <nlohmann/json.hpp>

#include "core/core/base/fatal.hpp"
#include "core/core/base/text_format.hpp"
#include "go/code_cmd/raw_cmd.hpp"

namespace qelvish::go_code_cmd {

using go_checker::JsonBox;

namespace {

using Json = nlohmann::json;

// How the value shows in a message: `string "7"`, `integer -1`, `floating point 1.5`, ...
std::string unexpected_text(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean `" + v.dump() + "`";
    case Json::value_t::string:
      return "string " + v.dump();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

// For a value of the wrong JSON kind. A number of the right kind but out of range is reported as
// "invalid value" by the callers themselves.
[[noreturn]] void invalid_type(const Json& v, std::string_view expected) {
  throw_from_value("invalid type: " + unexpected_text(v) + ", expected " + std::string(expected));
}

// Returns a non-negative integer, however the library stores it: parsed text gives an unsigned
// number, while a value built in memory from a signed int is stored as signed.
std::uint64_t decode_u64(const Json& v, std::string_view expected) {
  // Must come before the signed test, because is_number_integer is true for unsigned numbers too
  // and one above the int64 range would read as negative there.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return v.get<std::uint64_t>();
  // Only negative integers are left here, so -1 gives "invalid value: integer `-1`, expected u64",
  // while 1.5 or "7" falls through to "invalid type".
  if (v.is_number_integer())
    throw_from_value("invalid value: " + unexpected_text(v) + ", expected " +
                     std::string(expected));
  invalid_type(v, expected);
}

std::string names_list(std::span<const std::string_view> values) {
  std::string s;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The last name is joined with " or " and the earlier ones with ", ", so three names read as
    // A, B or C and two as A or B.
    if (i > 0) s += i + 1 == values.size() ? " or " : ", ";
    s += core::enclosed('`', values[i]);
  }
  return s;
}

// Matches the exact spelling and returns the first position that fits. The position is narrowed to
// a byte, so a table may hold at most 256 names.
std::uint8_t variant_index(std::string_view name, std::span<const std::string_view> values) {
  for (std::size_t i = 0; i < values.size(); ++i)
    if (values[i] == name) return static_cast<std::uint8_t>(i);
  throw_from_value("unknown variant `" + std::string(name) + "`, expected one of " +
                   names_list(values));
}

// The single member of an enumeration's object form.
std::pair<std::string, const Json*> single_member(const Json& v, std::string_view what) {
  // Refuses an empty object as well as one with several members. The callers have already checked
  // that v is an object, which key() below relies on.
  if (v.size() != 1)
    throw_from_value("invalid value: map, expected map with a single key (" + std::string(what) +
                     ")");
  auto it = v.begin();
  // The pointer leads into v, so it is good only while v lives.
  return {it.key(), &it.value()};
}

std::vector<core::NodeId> decode_nodes(const Json& v) {
  if (!v.is_array()) invalid_type(v, "a sequence of node ids");
  std::vector<core::NodeId> r;
  r.reserve(v.size());
  // A null element becomes node id 0 instead of failing, and the length and order of the list are
  // kept.
  for (const Json& e : v) r.push_back(decode_node_id(e));
  return r;
}

// A field that is null or left out reads as its default: the editor may hold false, 0, "" and an
// empty list as nothing (see args.hpp).
void default_field(const FieldRef& ref) {
  // One overload for each alternative of FieldRef; a new pointer type added there does not compile
  // until the visitors here handle it.
  struct Visit {
    void operator()(core::NodeId* p) const { *p = core::NodeId{0}; }
    void operator()(std::uint64_t* p) const { *p = 0; }
    void operator()(std::optional<std::uint64_t>* p) const { p->reset(); }
    void operator()(std::string* p) const { p->clear(); }
    void operator()(bool* p) const { *p = false; }
    void operator()(std::vector<core::NodeId>* p) const { p->clear(); }
    void operator()(const EnumRef& e) const { *e.value = 0; }
  };
  std::visit(Visit{}, ref);
}

void decode_field(const Json& v, const FieldRef& ref) {
  // Null has to be caught before the visit, since the string, flag and number readers below would
  // reject it.
  if (v.is_null()) return default_field(ref);
  struct Visit {
    const Json& v;
    void operator()(core::NodeId* p) const { *p = decode_node_id(v); }
    void operator()(std::uint64_t* p) const { *p = decode_u64(v, "u64"); }
    // Null never gets this far, so the optional is set here, and a 0 in the JSON is a present 0,
    // not an absent count.
    void operator()(std::optional<std::uint64_t>* p) const { *p = decode_u64(v, "u64"); }
    void operator()(std::string* p) const {
      if (!v.is_string()) invalid_type(v, "a string");
      *p = v.get<std::string>();
    }
    void operator()(bool* p) const {
      if (!v.is_boolean()) invalid_type(v, "a boolean");
      *p = v.get<bool>();
    }
    void operator()(std::vector<core::NodeId>* p) const { *p = decode_nodes(v); }
    void operator()(const EnumRef& e) const { *e.value = decode_enum(v, *e.names); }
  };
  std::visit(Visit{v}, ref);
}

// A value past the table goes to core::fatalf, not to the invalid-params failure of the decoders:
// it comes from the program's own data, not from the JSON.
Json enum_value(std::uint8_t value, const EnumNames& names) {
  if (value >= names.values.size())
    core::fatalf("raw_code_cmd: {} has no value {}", names.name, value);
  return std::string(names.values[value]);
}

Json encode_field(const FieldRef& ref) {
  struct Visit {
    Json operator()(core::NodeId* p) const { return p->raw; }
    Json operator()(std::uint64_t* p) const { return *p; }
    Json operator()(std::optional<std::uint64_t>* p) const {
      // Absent becomes null and a present 0 stays a number, which keeps the two apart if the JSON
      // comes back unchanged.
      return *p ? Json(**p) : Json(nullptr);
    }
    Json operator()(std::string* p) const { return *p; }
    Json operator()(bool* p) const { return *p; }
    Json operator()(std::vector<core::NodeId>* p) const {
      // Started as an array so that an empty list is written as [] and not as null, the value of a
      // default Json.
      Json a = Json::array();
      for (core::NodeId id : *p) a.push_back(id.raw);
      return a;
    }
    Json operator()(const EnumRef& e) const { return enum_value(*e.value, *e.names); }
  };
  return std::visit(Visit{}, ref);
}

}  // namespace

void throw_from_value(std::string_view reason) {
  throw_invalid("raw_code_cmd: failed from_value: " + std::string(reason));
}

// Checks only that the number fits. Whether such a node exists is found out later, by cmd_node or
// EditCopy::node.
core::NodeId decode_node_id(const Json& v) {
  if (v.is_null()) return core::NodeId{0};  // 0 held as nothing
  const std::uint64_t n = decode_u64(v, "a node id (u32)");
  // Tested before the narrowing cast, which would turn 4294967296 into 0.
  if (n > std::numeric_limits<std::uint32_t>::max())
    throw_from_value("invalid value: " + unexpected_text(v) + ", expected a node id (u32)");
  return core::NodeId{static_cast<std::uint32_t>(n)};
}

JsonBox encode_node_id(core::NodeId id) {
  return Json(id.raw);
}

void decode_null(const Json& v) {
  if (!v.is_null()) invalid_type(v, "unit (null)");
}

std::uint8_t decode_enum(const Json& v, const EnumNames& names) {
  const std::string what = "enum " + std::string(names.name);
  if (v.is_string()) return variant_index(v.get_ref<const std::string&>(), names.values);
  if (v.is_object()) {
    auto [name, content] = single_member(v, what);
    // The name is looked up before the content is checked, so an unknown name is reported first
    // even if its content is wrong too.
    const std::uint8_t i = variant_index(name, names.values);
    if (!content->is_null()) invalid_type(*content, "unit variant");
    return i;
  }
  invalid_type(v, what);
}

JsonBox encode_enum(std::uint8_t value, const EnumNames& names) {
  return enum_value(value, names);
}

// Reads a value such as [12, "Map"]. A null id gives 0, but a null enumeration fails in
// decode_enum; only a record field turns that into the first value.
std::pair<core::NodeId, std::uint8_t> decode_node_enum_pair(const Json& v, const EnumNames& names) {
  if (!v.is_array()) invalid_type(v, "a tuple of 2 elements");
  if (v.size() != 2)
    throw_from_value("invalid length " + std::to_string(v.size()) +
                     ", expected a tuple of 2 elements");
  return {decode_node_id(v[0]), decode_enum(v[1], names)};
}

JsonBox encode_node_enum_pair(core::NodeId id, std::uint8_t value, const EnumNames& names) {
  return Json::array({id.raw, enum_value(value, names)});
}

NodeVariant decode_node_variant(const Json& v, const NodeVariantShape& shape) {
  const std::string what = "enum " + std::string(shape.what);
  // A bare name carries no ids and fails either way. Looking it up first gives "unknown variant"
  // for a wrong name and "invalid type" for a known one.
  if (v.is_string()) {
    (void)variant_index(v.get_ref<const std::string&>(), shape.values);
    invalid_type(v, "a variant carrying node ids (" + what + ")");
  }
  if (!v.is_object()) invalid_type(v, what);
  auto [name, content] = single_member(v, what);
  NodeVariant r;
  r.value = variant_index(name, shape.values);
  // counts is indexed by the position found in values, so the two tables must be equally long and
  // in the same order.
  const std::uint8_t count = shape.counts[r.value];
  // The result then holds exactly one node, which is 0 when the content is null.
  if (count == 0) {
    r.nodes.push_back(decode_node_id(*content));
    return r;
  }
  const std::string expect =
      std::string(shape.what) + std::string(name) + " with " + std::to_string(count) + " elements";
  if (!content->is_array()) invalid_type(*content, expect);
  if (content->size() != count)
    throw_from_value("invalid length " + std::to_string(content->size()) + ", expected " + expect);
  r.nodes = decode_nodes(*content);
  return r;
}

// The value must lie inside the shape's tables, and nodes must hold as many ids as
// decode_node_variant expects: one for count 0, else exactly the count.
JsonBox encode_node_variant(const NodeVariant& nv, const NodeVariantShape& shape) {
  Json content;
  if (shape.counts[nv.value] == 0) {
    content = nv.nodes.at(0).raw;
  } else {
    content = Json::array();
    for (core::NodeId id : nv.nodes) content.push_back(id.raw);
  }
  Json o = Json::object();
  o[std::string(shape.values[nv.value])] = std::move(content);
  return o;
}

// Fields are written one by one, so a failure midway leaves the earlier ones already changed.
// decode_record fills a local record, which is dropped when this throws.
void decode_fields(const Json& v, std::string_view record, std::span<const Field> fields) {
  const std::string what = "struct " + std::string(record);
  if (v.is_array()) {
    const std::string with = what + " with " + std::to_string(fields.size()) +
                             (fields.size() == 1 ? " element" : " elements");
    // The array form can't leave fields out, because position alone tells them apart; a null
    // element still reads as that field's default.
    if (v.size() != fields.size())
      throw_from_value("invalid length " + std::to_string(v.size()) + ", expected " + with);
    for (std::size_t i = 0; i < fields.size(); ++i) decode_field(v[i], fields[i].ref);
    return;
  }
  // A record whose fields are all left out may come back as null.
  if (v.is_null()) {
    for (const Field& f : fields) default_field(f.ref);
    return;
  }
  if (!v.is_object()) invalid_type(v, what);
  for (const Field& f : fields) {
    auto it = v.find(std::string(f.name));
    if (it == v.end())
      default_field(f.ref);
    else
      decode_field(*it, f.ref);
  }
}

JsonBox encode_fields(std::span<const Field> fields) {
  // nlohmann's objects keep their members sorted by name.
  Json o = Json::object();
  // Names must differ within a record: two fields with the same name would share one member, and
  // the later would win.
  for (const Field& f : fields) o[std::string(f.name)] = encode_field(f.ref);
  return o;
}

// Declared in common.hpp; defined here, with the other readers of JSON values.
std::optional<core::NodeId> diag_node(const Diag& d) {
  // Data of another kind gives an empty result instead of a failure, unlike the argument decoders.
  const nlohmann::json& v = d.data.get();
  if (!v.is_number_integer()) return std::nullopt;
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    // The largest id accepted is 4294967294, one less than in decode_node_id; 0 is returned as a
    // node id, not as none.
    if (n >= 0xFFFFFFFFu) return std::nullopt;
    return core::NodeId{static_cast<std::uint32_t>(n)};
  }
  const auto n = v.get<std::int64_t>();
  if (n < 0 || n >= 0xFFFFFFFF) return std::nullopt;
  return core::NodeId{static_cast<std::uint32_t>(n)};
}

}  // namespace qelvish::go_code_cmd
