/*
 * Keeps a package-to-name table behind a pointer that stays null until the first insertion, so
 * each reader handles null as an empty table.
 */
#include "go/ty/ty/pack_names.hpp"

#include "go/ty/ty/import_map.hpp"
#include "go/ty/ty/text.hpp"

namespace qelvish::go_ty {

struct PackNames::Map {
  ImportMap m;
};

PackNames::PackNames() = default;
PackNames::PackNames(std::initializer_list<std::pair<go_lang::GoPackId, std::string>> entries) {
  for (const auto& [id, name] : entries) insert_or_assign(id, name);
}
// The table is copied in full, so later insertions into one object do not show in the other.
PackNames::PackNames(const PackNames& o)
    : map_(o.map_ ? std::make_unique<Map>(*o.map_) : nullptr) {}
PackNames::PackNames(PackNames&& o) noexcept = default;
PackNames& PackNames::operator=(const PackNames& o) {
  if (this != &o) map_ = o.map_ ? std::make_unique<Map>(*o.map_) : nullptr;
  return *this;
}
PackNames& PackNames::operator=(PackNames&& o) noexcept = default;
PackNames::~PackNames() = default;

const PackNames::value_type* PackNames::find(const go_lang::GoPackId& id) const {
  if (!map_) return nullptr;
  auto it = map_->m.find(id);
  // The pointer goes into the flat hash map, so an insertion, which may move entries, ends its
  // validity.
  return it == map_->m.end() ? nullptr : &*it;
}

bool PackNames::empty() const {
  return !map_ || map_->m.empty();
}

void PackNames::insert_or_assign(const go_lang::GoPackId& id, std::string name) {
  if (!map_) map_ = std::make_unique<Map>();
  map_->m.insert_or_assign(id, std::move(name));
}

std::vector<std::pair<go_lang::GoPackId, std::string>> PackNames::entries() const {
  if (!map_) return {};
  return {map_->m.begin(), map_->m.end()};
}

std::optional<std::string> PackNames::first_of_path(std::string_view path) const {
  if (!map_) return std::nullopt;
  // Hash order is not fixed: when two kinds share a path under different names, either may be
  // returned.
  for (const auto& [id, name] : map_->m)
    if (id.path == path) return name;
  return std::nullopt;
}

PackQualifier PackNames::qualifier() const {
  // Static because the qualifier refers to the map after this call returns.
  static const ImportMap kNone;
  return PackQualifier::imports(map_ ? map_->m : kNone);
}

}  // namespace qelvish::go_ty
