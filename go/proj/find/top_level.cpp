// Top-level targets of a file and of a package.

#include "go/proj/find/top_level.hpp"

#include "core/core/base/log.hpp"
#include "go/lang/module/test_entry.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_proj::find {

namespace {

using core::RawNode;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;
using K = ExtRefTarget::Kind;
namespace syn = go_ty::syn;

// Gives an empty string when the node has no identifier token, so a half-typed declaration still
// yields a target, with an empty name.
std::string id_text(const RawNode& n) {
  auto id = syn::id_token(n);
  return id ? id->text_string() : std::string();
}

// The number of parameter specs of a function declaration; none without a signature or list.
std::optional<int> param_count(const RawNode& fn) {
  auto sign = syn::child(fn, GoNodeKind::FuncSign);
  if (!sign) return std::nullopt;
  auto params = syn::child(*sign, GoNodeKind::ParamList);
  if (!params) return std::nullopt;
  // Siblings that are not specs are skipped. The callers only compare the count with zero, and "no
  // list" stays distinct from "an empty list".
  int n = 0;
  for (auto c = params->first_child(); c; c = c->next_sibling())
    if (syn::is(*c, GoNodeKind::ParamSpec)) ++n;
  return n;
}

}  // namespace

// Whatever is not an alias spec becomes a Ty target, so callers must pass a type spec of one of
// the two kinds.
ExtRefTarget ext_ref_target_from_decl(const GoPackId& pid, const core::RawNode& spec) {
  const K k = syn::is(spec, GoNodeKind::TyAliasSpec) ? K::TyAlias : K::Ty;
  return ExtRefTarget{k, pid, id_text(spec), "", false};
}

// A declaration without a receiver is a Func; one whose receiver cannot be parsed gives nullopt.
// The type name is the one written in the receiver, so an alias is not followed here: that takes
// recv_base_of and the package's stub.
std::optional<ExtRefTarget> ext_ref_target_from_fn_decl(const GoPackId& pid,
                                                        const core::RawNode& fn) {
  auto recv = syn::child(fn, GoNodeKind::MethodReceiver);
  if (!recv) return ExtRefTarget{K::Func, pid, id_text(fn), "", false};
  auto info = go_lang::parse_method_recv(*recv);
  if (!info) return std::nullopt;
  return ExtRefTarget{K::Method, pid, id_text(fn), info->ty_name.text_string(), info->ptr};
}

// A name the stub defines as a type is kept before aliases are tried. With `type Alias = T`,
// "Alias" gives "T". A null stub, an unknown name or an alias without a receiver base gives the
// name back unchanged with false.
std::pair<std::string, bool> recv_base_of(const go_ty::PackStub* stub, std::string ty_name) {
  if (!stub || stub->lookup_ty(ty_name)) return {std::move(ty_name), false};
  if (auto e = stub->lookup_alias(ty_name))
    if (auto base = go_ty::recv_base_ty_name(*stub, stub->table().generic(e->decl).body))
      return {std::string(base->first), base->second};
  return {std::move(ty_name), false};
}

// The node stored depends on the target: the spec for a type, the identifier token for a field or
// variable, the element for an interface method, the whole declaration for a function or method.
// When a key repeats, the later declaration replaces the earlier one.
TopLevelTargets get_file_top_level_targets(const GoProjSnapshot& s, const go_lang::GoPack& pack,
                                           const go_lang::GoFile& file) {
  const GoPackId pid = pack.pid();
  auto stub = s.stub_provider().get_stub(pid);
  TopLevelTargets out;
  auto put = [&](K k, std::string name, std::string ty_name, bool ptr, const RawNode& n) {
    out.insert_or_assign(ExtRefTarget{k, pid, std::move(name), std::move(ty_name), ptr}, n);
  };
  auto put_target = [&](ExtRefTarget t, const RawNode& n) {
    out.insert_or_assign(std::move(t), n);
  };
  const std::string file_name = file.url().last_segment();
  const RawNode root = file.ast();
  // Only direct children of the root are visited, so declarations inside function bodies are not
  // collected.
  for (auto d = root.first_child(); d; d = d->next_sibling()) {
    if (syn::is(*d, GoNodeKind::TyDecl)) {
      for (auto spec = d->first_child(); spec; spec = spec->next_sibling()) {
        if (syn::is(*spec, GoNodeKind::TyAliasSpec)) {
          put_target(ext_ref_target_from_decl(pid, *spec), *spec);
          continue;
        }
        if (!syn::is(*spec, GoNodeKind::TyDefSpec)) continue;
        ExtRefTarget def = ext_ref_target_from_decl(pid, *spec);
        // Copied before def is moved into the map, since the members below are filed under this
        // name.
        const std::string name = def.name;
        put_target(std::move(def), *spec);
        auto ty = syn::type_child(*spec);
        if (!ty) continue;
        if (syn::is(*ty, GoNodeKind::IntfcType)) {
          for (auto e = ty->first_child(); e; e = e->next_sibling())
            if (syn::is(*e, GoNodeKind::MethodElem)) put(K::Method, id_text(*e), name, false, *e);
        } else if (syn::is(*ty, GoNodeKind::StructType)) {
          for (auto fs = ty->first_child(); fs; fs = fs->next_sibling()) {
            if (!syn::is(*fs, GoNodeKind::FieldSpec)) continue;
            // Embedded fields have no identifier list and get no entry. In `x, y int` each name
            // gets its own Field target.
            auto ids = syn::child(*fs, GoNodeKind::IdList);
            if (!ids) continue;
            for (auto id = ids->first_child(); id; id = id->next_sibling())
              if (syn::is_tok(*id, GoTokenKind::Id))
                put(K::Field, id->text_string(), name, false, *id);
          }
        }
      }
    } else if (syn::is(*d, GoNodeKind::VarDecl)) {
      for (auto spec = d->first_child(); spec; spec = spec->next_sibling()) {
        if (!syn::is(*spec, GoNodeKind::VarSpec)) continue;
        auto ids = syn::child(*spec, GoNodeKind::IdList);
        if (!ids) continue;
        for (auto id = ids->first_child(); id; id = id->next_sibling())
          if (syn::is_tok(*id, GoTokenKind::Id)) put(K::Var, id->text_string(), "", false, *id);
      }
    } else if (syn::is(*d, GoNodeKind::FnDecl)) {
      auto fn = ext_ref_target_from_fn_decl(pid, *d);
      if (!fn) continue;
      const std::string name = fn->name;
      if (fn->kind == K::Method) {
        // A receiver named by an alias is filed under the type of the package it stands for.
        auto [ty_name, ptr] = recv_base_of(stub.get(), std::move(fn->ty_name));
        // The target is a pointer one if either the alias or the receiver itself says so.
        put(K::Method, name, std::move(ty_name), ptr || fn->ptr, *d);
        continue;
      }
      const auto n = param_count(*d);
      // Only a main without parameters in package main is left out; elsewhere it is an ordinary
      // function. If the parameters cannot be counted, n is empty and the function is kept.
      if (n && *n == 0 && name == "main" && pack.name() == "main") continue;
      if (n && *n == 0 && name == "init") continue;
      if (go_lang::test_entry_of(file_name, *d)) continue;
      put(K::Func, name, "", false, *d);
    }
  }
  return out;
}

std::vector<std::pair<ExtRefTarget, core::RawNode>> file_top_level_target_list(
    const GoProjSnapshot& s, const go_lang::GoPack& pack, const go_lang::GoFile& file) {
  const TopLevelTargets m = get_file_top_level_targets(s, pack, file);
  // The pairs follow the map's iteration order, which need not be source order.
  return {m.begin(), m.end()};
}

TopLevelTargets get_pack_top_level_targets(const GoProjSnapshot& s, const go_lang::GoPack& pack) {
  TopLevelTargets out;
  for (const auto& file : pack.files()) {
    // A file whose package clause names another package (a program kept beside the package)
    // declares nothing of it.
    if (file.pack_name() != pack.name()) continue;
    // If two files declare the same target, the node from the file later in pack.files() wins.
    for (auto& [k, n] : get_file_top_level_targets(s, pack, file)) out.insert_or_assign(k, n);
  }
  return out;
}

}  // namespace qelvish::go_proj::find
