#pragma once
// The navigation index of one package: every name the package declares at top level, each with
// the file and syntax node that declares it, so that a declaration is found by name without
// walking the package's trees, and its place in the file's text without parsing it again.
//
// Flat lists hold defined types (node: the TyDefSpec), aliases (the TyAliasSpec), package-level
// variables and constants (the Id token) and functions (the FnDecl). Groups keyed by a type
// name hold the methods of that receiver base type (the FnDecl) together with the method
// elements of an interface type of that name (the MethodElem), and the fields of a struct type
// of that name (the Id token; the FieldSpec for an embedded field).
//
// Every entry list is sorted by name in byte order, stably: equal names keep the order they were
// found in (files by URL, then source order). Groups are sorted by type name, each name once,
// none empty. Names missing from broken source are the empty name. Built once, never changed,
// shared by reference count; each list is shared in turn by the versions of the index that a body
// edit makes (body_edits.hpp), which copy only the lists that hold an entry of an edited file: a
// keystroke in one file of a package of half a million declarations copies none of the others'.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/core/model/raw/node.hpp"
#include "core/url/url.hpp"
#include "go/lang/module/go_pack.hpp"

namespace qelvish::go_proj {

struct NavEntry {
  core::SharedStr name;
  url::Url url;  // shared by every entry of one file
  core::NodeId node;
  // The node's place in the text the index was built from, so that a location needs no tree.
  core::TextRange range;
};

// A list of the index, read as a vector, shared by the copies of the index until one of them
// changes it (edit).
template <typename T>
class SharedList {
 public:
  SharedList() = default;
  SharedList(std::vector<T> v) : p_(std::make_shared<std::vector<T>>(std::move(v))) {}

  const std::vector<T>& get() const { return p_ ? *p_ : kEmpty; }
  operator const std::vector<T>&() const { return get(); }
  operator std::span<const T>() const { return get(); }
  auto begin() const { return get().begin(); }
  auto end() const { return get().end(); }
  std::size_t size() const { return get().size(); }
  bool empty() const { return get().empty(); }
  const T& operator[](std::size_t i) const { return get()[i]; }
  const T& at(std::size_t i) const { return get().at(i); }

  // The list to change, of this copy alone: copied first while another copy shares it.
  std::vector<T>& edit() {
    if (!p_)
      p_ = std::make_shared<std::vector<T>>();
    else if (p_.use_count() > 1)
      p_ = std::make_shared<std::vector<T>>(*p_);
    return *p_;
  }

 private:
  static inline const std::vector<T> kEmpty;
  std::shared_ptr<std::vector<T>> p_;
};

struct NavGroup {
  core::SharedStr ty_name;
  SharedList<NavEntry> entries;
};

struct NavIdx {
  SharedList<NavEntry> types;
  SharedList<NavEntry> aliases;
  SharedList<NavEntry> vars;
  SharedList<NavEntry> funcs;
  SharedList<NavGroup> methods;
  SharedList<NavGroup> fields;

  // Reads the package's files (parsing the ones not parsed yet); never fails on source text.
  static NavIdx build(go_lang::GoPack pack);

  // The group of a type name, found by bisection; null when the type has none.
  static const NavGroup* find_group(std::span<const NavGroup> groups, std::string_view ty);
  const NavGroup* methods_of(std::string_view ty) const { return find_group(methods, ty); }
  const NavGroup* fields_of(std::string_view ty) const { return find_group(fields, ty); }
  // The entries of a flat list named `name` (a sub-range of the list).
  static std::span<const NavEntry> named(std::span<const NavEntry> list, std::string_view name);
};

}  // namespace qelvish::go_proj
