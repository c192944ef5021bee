/*
 * Walks the top-level declarations of a package's built files once and turns each declared name
 * into an entry holding its file, node and text range. One Builder gathers the entries of all
 * files, in flat vectors and in ordered maps keyed by type name, and only after the last file are
 * they sorted and moved into the index. The lookups at the end bisect, so they depend on that
 * sorting and give wrong answers on an unsorted list.
 */
#include "go/proj/idxs/nav.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "core/core/model/raw/raw_ref.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/proj/idxs/decl_walk.hpp"
#include "go/proj/idxs/files.hpp"

namespace qelvish::go_proj {

namespace {

using core::RawRef;
using decl_walk::first_id_text;
using go_lang::GoTokenKind;

using GroupMap = std::map<std::string, std::vector<NavEntry>, std::less<>>;

struct Builder {
  std::vector<NavEntry> types, aliases, vars, funcs;
  GroupMap methods;
  GroupMap fields;
  std::optional<url::Url> url;  // of the file being read

  // Dereferences url, so file() must have set it before any entry is made.
  NavEntry entry(std::string_view name, const RawRef& node) const {
    return NavEntry{core::make_shared_str(std::string(name)), *url, node.id(), node.range()};
  }
  // The maps compare with std::less<>, so a string_view is looked up without building a string;
  // one is allocated only for a new key. Callers push an entry at once, which is why no group
  // stays empty.
  static std::vector<NavEntry>& group(GroupMap& m, std::string_view key) {
    auto it = m.find(key);
    if (it == m.end()) it = m.emplace(std::string(key), std::vector<NavEntry>()).first;
    return it->second;
  }

  void struct_fields(std::string_view key, const RawRef& st) {
    for (auto c = st.first_child(); c; c = c->next_sibling()) {
      if (!go_lang::FieldSpec<RawRef>::can_cast(*c)) continue;
      // A field with names gives one entry per name: `a, b int` files a and b, each at its own Id
      // token. The continue below keeps the field's type from being filed as an embedded field
      // too.
      if (auto ids = go_lang::child<go_lang::IdList>(*c)) {
        for (auto t = ids->node().first_child(); t; t = t->next_sibling())
          if (t->is_token_of(go_lang::raw(GoTokenKind::Id)))
            group(fields, key).push_back(entry(t->tree().token_text(t->id()), *t));
        continue;
      }
      auto ty = go_lang::child<go_lang::Type>(*c);
      if (!ty) continue;
      // An embedded field is named by its type's base name; a type without one (broken code)
      // by the field's whole text.
      if (auto name = go_lang::base_name(*ty))
        group(fields, key).push_back(entry(*name, *c));
      else
        group(fields, key).push_back(entry(c->text().view(), *c));
    }
  }

  // Writes to the same map as fn_decl, so interface method elements and receiver methods under one
  // type name end up in one group.
  void intfc_methods(std::string_view key, const RawRef& it) {
    for (auto c = it.first_child(); c; c = c->next_sibling()) {
      if (!go_lang::MethodElem<RawRef>::can_cast(*c)) continue;
      group(methods, key).push_back(entry(first_id_text(*c), *c));
    }
  }

  void ty_decl(const RawRef& decl) {
    for (auto c = decl.first_child(); c; c = c->next_sibling()) {
      if (go_lang::TyAliasSpec<RawRef>::can_cast(*c)) {
        aliases.push_back(entry(first_id_text(*c), *c));
      } else if (go_lang::TyDefSpec<RawRef>::can_cast(*c)) {
        const std::string_view name = first_id_text(*c);
        types.push_back(entry(name, *c));
        auto ty = go_lang::child<go_lang::Type>(*c);
        // A definition without a type node keeps its entry in types but gets no field or method
        // group.
        if (!ty) continue;
        if (ty->kind() == go_lang::TypeVariant::StructType)
          struct_fields(name, ty->node());
        else if (ty->kind() == go_lang::TypeVariant::IntfcType)
          intfc_methods(name, ty->node());
      }
    }
  }

  void var_decl(const RawRef& decl) {
    for (auto c = decl.first_child(); c; c = c->next_sibling()) {
      if (!go_lang::VarSpec<RawRef>::can_cast(*c)) continue;
      auto ids = go_lang::child<go_lang::IdList>(*c);
      if (!ids) continue;
      // One entry per name, not per spec: `var a, b = 1, 2` adds a and b.
      for (auto t = ids->node().first_child(); t; t = t->next_sibling())
        if (t->is_token_of(go_lang::raw(GoTokenKind::Id)))
          vars.push_back(entry(t->tree().token_text(t->id()), *t));
    }
  }

  void fn_decl(const RawRef& decl) {
    const std::string_view name = first_id_text(decl);
    // The key is the receiver's type name as written, with no check that the package declares such
    // a type. A method therefore may have a group whose name is absent from types.
    if (auto recv = go_lang::child<go_lang::MethodReceiver>(decl)) {
      auto info = go_lang::parse_method_recv(recv->node());
      if (!info) return;  // no readable receiver type: the method is dropped
      const std::string_view ty = info->ty_name.tree().token_text(info->ty_name.id());
      group(methods, ty).push_back(entry(name, decl));
      return;
    }
    funcs.push_back(entry(name, decl));
  }

  void file(const go_lang::GoFile& f, const core::RawNode& root_node) {
    url = f.url();
    const RawRef root(root_node);
    for (auto c = root.first_child(); c; c = c->next_sibling()) {
      switch (go_lang::Decl<RawRef>::variant_of(c->kind())) {
        case go_lang::DeclVariant::TyDecl:
          ty_decl(*c);
          break;
        case go_lang::DeclVariant::VarDecl:
          var_decl(*c);
          break;
        case go_lang::DeclVariant::FnDecl:
          fn_decl(*c);
          break;
        default:
          break;
      }
    }
  }
};

bool name_less(const NavEntry& a, const NavEntry& b) {
  return *a.name < *b.name;
}

void sort_nav_group(std::vector<NavEntry>& v) {
  // Stability matters: entries arrive in file and source order, and equal names must keep it.
  std::stable_sort(v.begin(), v.end(), name_less);
  v.shrink_to_fit();
}

// std::map iterates in ascending key order, so the groups come out as find_group needs them and
// only the entries inside each one are sorted.
std::vector<NavGroup> nav_groups(GroupMap&& m) {
  std::vector<NavGroup> out;
  out.reserve(m.size());
  for (auto& [name, entries] : m) {
    sort_nav_group(entries);
    out.push_back(NavGroup{core::make_shared_str(name), std::move(entries)});
  }
  return out;
}

}  // namespace

NavIdx NavIdx::build(go_lang::GoPack pack) {
  Builder b;
  for_each_built_file(
      pack, [&](const go_lang::GoFile& f, const core::RawNode& root) { b.file(f, root); });
  // Sorting happens on the plain vectors, before they become shared lists.
  for (auto* list : {&b.types, &b.aliases, &b.vars, &b.funcs}) sort_nav_group(*list);
  NavIdx idx;
  idx.types = std::move(b.types);
  idx.aliases = std::move(b.aliases);
  idx.vars = std::move(b.vars);
  idx.funcs = std::move(b.funcs);
  idx.methods = nav_groups(std::move(b.methods));
  idx.fields = nav_groups(std::move(b.fields));
  return idx;
}

const NavGroup* NavIdx::find_group(std::span<const NavGroup> groups, std::string_view ty) {
  // The bisection stops at the first group not less than ty, which need not be equal: with groups
  // A and C, a search for B lands on C, and the comparison below turns that into null. The pointer
  // returned refers into the caller's list and lasts only as long as it does.
  auto it = std::lower_bound(groups.begin(), groups.end(), ty,
                             [](const NavGroup& g, std::string_view k) { return *g.ty_name < k; });
  if (it == groups.end() || *it->ty_name != ty) return nullptr;
  return &*it;
}

std::span<const NavEntry> NavIdx::named(std::span<const NavEntry> list, std::string_view name) {
  // For the names a, b, b, c a search for b gives lo at 1 and hi at 3, so both entries are
  // returned. An absent name makes both bounds meet, which yields an empty span.
  auto lo = std::lower_bound(list.begin(), list.end(), name,
                             [](const NavEntry& e, std::string_view k) { return *e.name < k; });
  auto hi = std::upper_bound(lo, list.end(), name,
                             [](std::string_view k, const NavEntry& e) { return k < *e.name; });
  return std::span<const NavEntry>(lo, hi);
}

}  // namespace qelvish::go_proj
