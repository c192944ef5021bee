#pragma once
// What code of another package may not do with a package-level type, for moves that put a type
// and the code that names it on two sides of a package boundary: list the values of a struct
// with unexported fields without keys, or use an interface with unexported methods (it can
// neither call nor implement them).

#include <optional>
#include <string>
#include <vector>

#include "core/core/model/raw/raw_node.hpp"
#include "go/proj/find/ref_target.hpp"

namespace qelvish::go_code_mods {

// The unexported field names of the struct type that a type spec declares; none for another type.
std::vector<std::string> unexported_fields(const core::RawNode& spec);
// The unexported method names of the interface type that a type spec declares.
std::vector<std::string> unexported_intfc_methods(const core::RawNode& spec);
// Whether the name token `ref` is the type of a composite literal that lists values without keys.
bool in_unkeyed_lit(const core::RawNode& ref);

// Why the name token `ref`, naming the type `ty`, would not compile from another package than
// the type's; none when it would (or when the snapshot does not find the type).
std::optional<std::string> cross_pack_type_use(const go_proj::GoProjSnapshot& snap,
                                               const go_proj::find::ExtRefTarget& ty,
                                               const core::RawNode& ref);

}  // namespace qelvish::go_code_mods
