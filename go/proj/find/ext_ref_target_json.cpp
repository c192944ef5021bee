/*
 * Turns an ExtRefTarget into a tagged JSON object and back. Both directions take the tag text from
 * kTags and ask has_ty_name whether `ty_name` belongs, so a kind is written and read by the same
 * rule. Reading settles the tag first, because the kind decides which other members are looked at,
 * and the first bad member ends it with an error value.
 */
#include "go/proj/find/ext_ref_target_json.hpp"

#include <array>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/lsp/json_map.hpp"

namespace qelvish::go_proj::find {
namespace {

using K = ExtRefTarget::Kind;
using Json = nlohmann::json;

// The position of a tag is the numeric value of its kind in both directions: `Field` at index 2
// stands for the kind whose value is 2. A change of order here or in the enum alone would pair
// tags with the wrong kinds.
constexpr std::array<std::string_view, 6> kTags = {"Ty",  "TyAlias", "Field",
                                                   "Var", "Func",    "Method"};

core::Error invalid_type(const Json& j, std::string_view expected) {
  return core::make_error("invalid type: {}, expected {}", lsp::json_map::type_name(j), expected);
}

bool has_ty_name(K k) {
  return k == K::Field || k == K::Method;
}

}  // namespace

std::string_view ext_ref_target_kind_name(ExtRefTarget::Kind k) {
  return kTags[static_cast<std::size_t>(k)];
}

Json ext_ref_target_to_json(const ExtRefTarget& t) {
  // nlohmann objects keep their keys sorted, which is the order the server writes.
  Json j = Json::object();
  j["type"] = std::string(ext_ref_target_kind_name(t.kind));
  j["pid"] = go_lang::pack_id_to_json(t.pid);
  j["name"] = t.name;
  if (has_ty_name(t.kind)) j["ty_name"] = t.ty_name;
  if (t.kind == K::Method) j["ptr"] = t.ptr;
  return j;
}

std::expected<ExtRefTarget, core::Error> ext_ref_target_from_json(const Json& j) {
  if (!j.is_object()) return std::unexpected(invalid_type(j, "tagged enum ExtRefTarget"));
  auto tag = j.find("type");
  if (tag == j.end()) return std::unexpected(core::Error("missing field `type`"));
  // The tag has no default: it is found with a plain lookup, so a null `type` is an error, while
  // the other members may be null.
  if (!tag->is_string()) return std::unexpected(invalid_type(*tag, "variant identifier"));
  // get_ref throws on a value of another type, so the string check has to come first.
  const std::string& tag_name = tag->get_ref<const std::string&>();
  std::optional<K> kind;
  for (std::size_t i = 0; i < kTags.size(); ++i)
    if (kTags[i] == tag_name) kind = static_cast<K>(i);
  if (!kind)
    return std::unexpected(core::make_error(
        "unknown variant `{}`, expected one of `Ty`, `TyAlias`, `Field`, `Var`, `Func`, `Method`",
        tag_name));

  ExtRefTarget t;
  t.kind = *kind;
  // Fields in declaration order: pid, ty_name, name, ptr. The target comes back as the editor
  // holds it: a field that is null or left out reads as its default (false, "").
  if (const Json* pid = lsp::echoed_member(j, "pid")) {
    auto id = go_lang::pack_id_from_json(*pid);
    if (!id) return std::unexpected(id.error());
    t.pid = std::move(*id);
  }
  // An empty result means success, also for an absent member, which leaves `out` as it was; the
  // callers' `if (auto e = ...)` is the failure path.
  auto read_string = [&](std::string_view key, std::string& out) -> std::optional<core::Error> {
    const Json* m = lsp::echoed_member(j, key);
    if (!m) return std::nullopt;
    if (!m->is_string()) return invalid_type(*m, "a string");
    out = m->get<std::string>();
    return std::nullopt;
  };
  if (has_ty_name(t.kind))
    if (auto e = read_string("ty_name", t.ty_name)) return std::unexpected(std::move(*e));
  if (auto e = read_string("name", t.name)) return std::unexpected(std::move(*e));
  if (t.kind == K::Method) {
    if (const Json* ptr = lsp::echoed_member(j, "ptr")) {
      if (!ptr->is_boolean()) return std::unexpected(invalid_type(*ptr, "a boolean"));
      t.ptr = ptr->get<bool>();
    }
  }
  return t;
}

}  // namespace qelvish::go_proj::find
