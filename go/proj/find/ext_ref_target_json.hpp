#pragma once
// The JSON form of ExtRefTarget, as editor commands and action data carry it: one object tagged
// by `type` ("Ty", "TyAlias", "Field", "Var", "Func" or "Method") with the variant's fields
// beside it: `pid` ({"kind", "path"}) and `name` always, `ty_name` for Field and Method, `ptr`
// for Method. Members the variant does not have are ignored when read.
//
// The target comes back as the editor holds it: a field that is null or left out reads as its
// default (false, "", the default package id). Reading never fails hard: any other shape is an
// error value naming what was expected, the field of the wrong type or the unrecognised tag.

#include <expected>

#include <nlohmann/json_fwd.hpp>

#include "core/core/base/fatal.hpp"
#include "go/proj/find/ref_target.hpp"

namespace qelvish::go_proj::find {

// The tag of a variant ("Ty", ..., "Method").
std::string_view ext_ref_target_kind_name(ExtRefTarget::Kind k);

nlohmann::json ext_ref_target_to_json(const ExtRefTarget& t);
std::expected<ExtRefTarget, core::Error> ext_ref_target_from_json(const nlohmann::json& j);

}  // namespace qelvish::go_proj::find
