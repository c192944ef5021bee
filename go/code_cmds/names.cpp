/*
 * Picks identifiers for generated code by testing candidates against a set of names already in
 * use. Such a set is gathered from the resolver's list at a node or filtered out of a ready list
 * of declarations, and is then handed to one of the pickers, which differ in whether they add a
 * number when a candidate is taken. Candidates come from the caller or are derived from the shape
 * of a type. Nothing is kept between calls and a picker does not add its choice to the set, so a
 * caller that needs several names has to insert each one before asking for the next.
 */
#include "go/code_cmds/names.hpp"

#include "core/core/base/fatal.hpp"
#include "go/code_cmd/raw_cmd.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/naming/naming.hpp"
#include "go/proj/find/ref_target.hpp"
#include "go/proj/snapshot.hpp"
#include "go/ty/resolve/names_at.hpp"
#include "go/ty/table/table.hpp"

namespace qelvish::go_code_cmds {

namespace {

// The generic visitor needs a string member `name` in each alternative of the variant. The
// returned reference points into `d` and must not outlive it.
const std::string& decl_name(const go_ty::OwnedDeclRef& d) {
  return std::visit([](const auto& v) -> const std::string& { return v.name; }, d.v);
}

}  // namespace

NameSet visible_names(const go_lang::GoPack& pack, const go_ty::StubProvider& stubs,
                      const core::RawNode& node) {
  NameSet out;
  for (const go_ty::OwnedDeclRef& d : go_ty::resolve_at(pack, stubs, node, false))
    out.insert(decl_name(d));
  return out;
}

NameSet visible_names(const go_code_cmd::CmdCtx& ctx, const core::RawNode& node) {
  // The provider can be a local because the returned set holds its own copies of the names.
  const go_proj::ProjStubProvider stubs(ctx.snap.stub_provider());
  return visible_names(ctx.pack, stubs, node);
}

bool pack_declares(const go_code_cmd::CmdCtx& ctx, std::string_view name) {
  // A package without a stub gives false, the same answer as for a name that is not declared.
  // Methods are not looked up here.
  auto own = ctx.snap.stub_provider().get_stub(ctx.pack.pid());
  return own && (own->lookup_ty(name) || own->lookup_alias(name) || own->lookup_var_const(name) ||
                 own->lookup_func(name));
}

bool pack_declares_method(const go_code_cmd::CmdCtx& ctx, std::string_view ty,
                          std::string_view name) {
  auto own = ctx.snap.stub_provider().get_stub(ctx.pack.pid());
  return own && own->lookup_method(ty, name);
}

std::string unique_name_among(const NameSet& taken, std::string_view base) {
  std::string name(base);
  // The number is appended to `base`, not to the last attempt: with x and x1 taken the result is
  // x2, not x11.
  for (std::uint64_t n = 1; taken.contains(name); ++n) name = std::string(base) + std::to_string(n);
  return name;
}

std::string unique_name(const go_lang::GoPack& pack, const go_ty::StubProvider& stubs,
                        const core::RawNode& node, std::string_view base) {
  return unique_name_among(visible_names(pack, stubs, node), base);
}

void scope_names_except(std::span<const go_ty::OwnedDeclRef> decls, const go_lang::GoPackId& pid,
                        NameSet& out) {
  namespace find = go_proj::find;
  for (const go_ty::OwnedDeclRef& d : decls) {
    const go_ty::RefTarget view = go_ty::view_owned_decl_ref(d);
    const find::RefScope scope = find::ref_scope(view);
    // A package-level declaration of another package still blocks its name, and a scope that is
    // not package level falls through to the insert.
    if (auto* pl = std::get_if<find::RefScope::PackLevel>(&scope.v))
      if (pl->pid.path == pid.path && pl->pid.kind == pid.kind) continue;
    out.insert(decl_name(d));
  }
}

std::optional<std::string> first_free_name(std::span<const std::string_view> candidates,
                                           const NameSet& taken) {
  for (std::string_view c : candidates)
    if (!taken.contains(std::string(c))) return std::string(c);
  return std::nullopt;
}

std::string prefixed_name(std::string_view name, std::string_view prefix) {
  if (name.empty()) core::fatal("naming: prefixed_name of an empty name");
  std::string p(prefix);
  // Go exports a name by its first letter, so the accessor has to follow the field here. An empty
  // prefix leaves just the capitalised name.
  if (go_lang::is_exported_name(name) && !p.empty()) p = go_lang::naming::capitalize(p);
  return p + go_lang::naming::capitalize(name);
}

namespace {

using go_ty::TyData;

// Looks through pointers and instantiations, so T, *T and **T share their candidates. Each path
// returns at least one name, the preferred one first.
std::vector<std::string> var_names_for_ty(const go_ty::TyTable& t, go_ty::TyId id, int depth) {
  // Bounds the recursion through pointers and instantiations, so a chain that is very deep or
  // leads back to itself still ends with a name.
  if (depth > 50) return {"x"};
  auto [d, cnst] = t.data_of_with_cnst(id);
  // The constant's kind decides only while the constant is untyped; a constant of a named type
  // Color goes on to the type's own name and gives "c".
  if (cnst != go_ty::kNoConst && d.is<TyData::Untyped>()) {
    switch (static_cast<go_ty::ConstKind>(cnst)) {
      case go_ty::ConstKind::String:
        return {"s", "t"};
      case go_ty::ConstKind::Bool:
        return {"b"};
      case go_ty::ConstKind::Int:
        return {"i", "j", "k"};
      case go_ty::ConstKind::Float:
        return {"x", "y", "z"};
      case go_ty::ConstKind::Complex:
        return {"c"};
      default:
        return {"x"};
    }
  }
  auto first_letter = [](std::string_view name) -> std::vector<std::string> {
    // A lone "_" is Go's blank identifier, whose value cannot be read back, so such type names get
    // the neutral "x".
    if (name.empty() || name.front() == '_') return {"x"};
    // The first character (one to four bytes of UTF-8), lower-cased.
    std::size_t n = 1;
    while (n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) ++n;
    // For "Élan" the loop stops at n = 2, so both bytes of the first letter are taken and the
    // character is not split.
    return {go_lang::naming::decapitalize(name.substr(0, n))};
  };
  // The name wins over the underlying type: a named slice type Items gives "i", not "a".
  if (auto* n = d.get_if<TyData::Named>()) return first_letter(n->name);
  if (auto* l = d.get_if<TyData::Local>()) return first_letter(l->name);
  if (d.is<TyData::Arr>() || d.is<TyData::Slice>()) return {"a"};
  if (d.is<TyData::Struct>()) return {"s"};
  if (auto* p = d.get_if<TyData::Ptr>()) return var_names_for_ty(t, p->elem, depth + 1);
  if (auto* i = d.get_if<TyData::Inst>()) return var_names_for_ty(t, i->base, depth + 1);
  if (d.is<TyData::Func>()) return {"f"};
  if (d.is<TyData::Intfc>() || d.is<TyData::Nil>()) return {"obj"};
  if (d.is<TyData::Map>()) return {"m"};
  if (d.is<TyData::Chan>()) return {"ch"};
  // Untyped values that are not constants arrive here, such as the result of a comparison, which
  // is an untyped bool in Go.
  if (auto* u = d.get_if<TyData::Untyped>()) {
    if (u->kind == go_ty::cnst_byte(go_ty::ConstKind::Bool)) return {"b"};
    if (u->kind == go_ty::cnst_byte(go_ty::ConstKind::Int)) return {"i", "j", "k"};
    if (u->kind == go_ty::cnst_byte(go_ty::ConstKind::Float)) return {"x", "y", "z"};
    return {"x"};
  }
  if (auto* b = d.get_if<TyData::Basic>()) {
    using go_ty::BasicKind;
    switch (b->kind) {
      case BasicKind::Uint8:
      case BasicKind::Uint16:
      case BasicKind::Uint32:
      case BasicKind::Uint64:
      case BasicKind::Uint:
        return {"u", "v"};
      case BasicKind::Int8:
      case BasicKind::Int16:
      case BasicKind::Int32:
      case BasicKind::Int64:
      case BasicKind::Int:
        return {"i", "j", "k"};
      case BasicKind::Float32:
      case BasicKind::Float64:
        return {"x", "y", "z"};
      case BasicKind::Complex64:
      case BasicKind::Complex128:
        return {"c"};
      case BasicKind::UintPtr:
        return {"p"};
      case BasicKind::Bool:
        return {"b"};
      case BasicKind::String:
        return {"s", "t"};
      case BasicKind::Comparable:
        return {"c"};
    }
  }
  // Reached by the remaining types, a tuple for instance, so that the list is not empty.
  return {"x"};
}

}  // namespace

std::vector<std::string> var_names_for_ty(const go_ty::TyTable& t, go_ty::TyId id) {
  return var_names_for_ty(t, id, 0);
}

std::string free_name(std::span<const std::string> candidates, const NameSet& taken) {
  // With no candidates the loop below would never find a name and never end.
  if (candidates.empty()) return unique_name_among(taken, "x");
  for (std::uint64_t k = 0;; ++k) {
    // All candidates are tried with one suffix before the number rises: for i, j, k with those
    // three and i1 taken, the result is j1.
    const std::string suffix = k == 0 ? "" : std::to_string(k);
    for (const std::string& c : candidates)
      if (!taken.contains(c + suffix)) return c + suffix;
  }
}

}  // namespace qelvish::go_code_cmds
