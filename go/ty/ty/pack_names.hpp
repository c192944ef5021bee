#pragma once
// PackNames: package id -> the qualifier by which a file's code names that package ("": none),
// as an import plan builds it. The table is a hash map kept behind a pointer (allocated on the
// first insertion), so that the users of a plan need not see its definition; qualifier() reads
// it in place.

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "go/lang/module/go_pack_id.hpp"

namespace qelvish::go_ty {

class PackQualifier;

class PackNames {
 public:
  using value_type = std::pair<const go_lang::GoPackId, std::string>;

  PackNames();
  PackNames(std::initializer_list<std::pair<go_lang::GoPackId, std::string>> entries);
  PackNames(const PackNames& o);
  PackNames(PackNames&& o) noexcept;
  PackNames& operator=(const PackNames& o);
  PackNames& operator=(PackNames&& o) noexcept;
  ~PackNames();

  // The entry of `id`, or end() (null) when there is none.
  const value_type* find(const go_lang::GoPackId& id) const;
  const value_type* end() const { return nullptr; }
  bool contains(const go_lang::GoPackId& id) const { return find(id) != nullptr; }
  bool empty() const;
  void insert_or_assign(const go_lang::GoPackId& id, std::string name);
  // Every entry, in the table's order.
  std::vector<std::pair<go_lang::GoPackId, std::string>> entries() const;
  // The name of the first entry (in the table's order) whose package has `path`, of any kind.
  std::optional<std::string> first_of_path(std::string_view path) const;

  // The source-form qualifier that writes types with these names; the table must outlive it.
  PackQualifier qualifier() const;

 private:
  struct Map;
  std::unique_ptr<Map> map_;
};

}  // namespace qelvish::go_ty
