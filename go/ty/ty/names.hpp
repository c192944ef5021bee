#pragma once
// Name operations over interned type-parameter records, and Go's rule for exported names.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/core/model/raw/raw_node.hpp"
#include "go/ty/table/table.hpp"

namespace qelvish::go_ty {

// A name is exported when its first character is an upper-case letter (Unicode Lu). Names that
// start with "_", a lower-case, an uncased letter or a digit are not; nor is the empty name.
bool is_exported_name(std::string_view name);

struct TParamName {
  bool has_constraint = false;
  std::string_view name;
};

// The type parameters of the declaration (when given), then those of `extra`, in order.
std::vector<TParamName> tparam_names(const TyTable& t, std::optional<GenericId> decl,
                                     std::span<const ParamId> extra);
// The same names, each with `prefix` in front ("I_", "T_" rename two sides apart).
std::vector<std::string> prefixed_tparam_names(const TyTable& t, std::optional<GenericId> decl,
                                               std::span<const ParamId> extra,
                                               std::string_view prefix);
// Names of the type parameters zipped with the children of `node` that are type expressions;
// the pairs end when either side ends.
std::vector<std::pair<std::string_view, core::RawNode>> tparam_arg_pairs(
    const TyTable& t, std::span<const ParamId> tparams, const core::RawNode& node);

}  // namespace qelvish::go_ty
