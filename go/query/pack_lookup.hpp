#pragma once
// Loaded packages of a snapshot by id, for code that only reads packages: the import rules of a
// plan and the candidates it draws. A package that is only registered (not loaded) is none.

#include <functional>
#include <optional>

#include "go/lang/module/go_pack.hpp"

namespace qelvish::go_proj {
struct GoProjSnapshot;
}  // namespace qelvish::go_proj

namespace qelvish::go_query {

using PackLookup = std::function<std::optional<go_lang::GoPack>(const go_lang::GoPackId&)>;

// The loaded package of `id` in the snapshot, or none.
std::optional<go_lang::GoPack> loaded_pack(const go_proj::GoProjSnapshot& snap,
                                           const go_lang::GoPackId& id);
// The same lookup as a function; it keeps the snapshot's package map pinned while it lives.
PackLookup loaded_pack_lookup(const go_proj::GoProjSnapshot& snap);

}  // namespace qelvish::go_query
