/*
 * Looks up package data by id and gives the package only when both the data and its package are
 * present, either straight from a snapshot or through a reusable function.
 */
#include "go/query/pack_lookup.hpp"

#include "go/proj/pack_data.hpp"
#include "go/proj/snapshot.hpp"

namespace qelvish::go_query {

std::optional<go_lang::GoPack> loaded_pack(const go_proj::GoProjSnapshot& snap,
                                           const go_lang::GoPackId& id) {
  auto data = go_proj::snap_pack(snap, id);
  if (!data || !data->pack) return std::nullopt;
  return std::move(data->pack);
}

PackLookup loaded_pack_lookup(const go_proj::GoProjSnapshot& snap) {
  // Captured by value below, so the function may outlive `snap`.
  go_proj::PacksView packs = snap.packs;
  return [packs](const go_lang::GoPackId& id) -> std::optional<go_lang::GoPack> {
    auto data = go_proj::pack_at(packs, id);
    if (!data || !data->pack) return std::nullopt;
    return std::move(data->pack);
  };
}

}  // namespace qelvish::go_query
