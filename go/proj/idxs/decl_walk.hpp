#pragma once
// Internal to the index builders. The walk shared by the documentation and deprecation tables:
// every documented package-level declaration of a package with its key and the text taken from
// the comments above it. One entry of a grouped declaration takes its own text, else the
// group's.

#include <optional>
#include <string>

#include "core/core/model/raw/raw_ref.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/proj/idxs/decl_key.hpp"
#include "go/proj/idxs/files.hpp"

namespace qelvish::go_proj::decl_walk {

// The text of the node's first Id token child; empty when it has none.
inline std::string_view first_id_text(const core::RawRef& n) {
  auto id = go_lang::child_token(n, go_lang::GoTokenKind::Id);
  return id ? id->tree().token_text(id->id()) : std::string_view();
}

// text(RawNode) -> optional<string> reads a node's comments; put(DeclKey, string) files an
// entry (a later one replaces an equal key). With `fields`, the fields of struct types are
// visited too (their own comments only).
template <typename Text, typename Put>
void walk(const go_lang::GoPack& pack, bool fields, Text&& text, Put&& put) {
  using core::RawRef;
  using go_lang::GoTokenKind;
  const GoPackId& pid = pack.pid();
  auto text_at = [&](const RawRef& n) { return text(n.to_owned()); };
  // The spec's text, else the declaration's (read once, on demand).
  auto spec_or_decl = [&](const RawRef& spec, const RawRef& decl,
                          std::optional<std::optional<std::string>>& decl_text) {
    if (auto t = text_at(spec)) return t;
    if (!decl_text) decl_text = text_at(decl);
    return *decl_text;
  };
  for_each_built_file(pack, [&](const go_lang::GoFile&, const core::RawNode& root_node) {
    const RawRef root(root_node);
    for (auto c = root.first_child(); c; c = c->next_sibling()) {
      switch (go_lang::Decl<RawRef>::variant_of(c->kind())) {
        case go_lang::DeclVariant::FnDecl: {
          auto t = text_at(*c);
          if (!t) break;
          const std::string_view name = first_id_text(*c);
          if (auto recv = go_lang::child<go_lang::MethodReceiver>(*c)) {
            auto info = go_lang::parse_method_recv(recv->node());
            if (!info) break;
            const std::string_view ty = info->ty_name.tree().token_text(info->ty_name.id());
            put(method_key(pid, ty, name, info->ptr), std::move(*t));
          } else {
            put(func_key(pid, name), std::move(*t));
          }
          break;
        }
        case go_lang::DeclVariant::VarDecl: {
          std::optional<std::optional<std::string>> decl_text;
          for (auto s = c->first_child(); s; s = s->next_sibling()) {
            if (!go_lang::VarSpec<RawRef>::can_cast(*s)) continue;
            auto t = spec_or_decl(*s, *c, decl_text);
            if (!t) continue;
            auto ids = go_lang::child<go_lang::IdList>(*s);
            if (!ids) continue;
            for (auto id = ids->node().first_child(); id; id = id->next_sibling())
              if (id->is_token_of(go_lang::raw(GoTokenKind::Id)))
                put(var_key(pid, id->tree().token_text(id->id())), *t);
          }
          break;
        }
        case go_lang::DeclVariant::TyDecl: {
          std::optional<std::optional<std::string>> decl_text;
          for (auto s = c->first_child(); s; s = s->next_sibling()) {
            const bool alias = go_lang::TyAliasSpec<RawRef>::can_cast(*s);
            if (!alias && !go_lang::TyDefSpec<RawRef>::can_cast(*s)) continue;
            const std::string_view name = first_id_text(*s);
            if (auto t = spec_or_decl(*s, *c, decl_text))
              put(alias ? ty_alias_key(pid, name) : ty_key(pid, name), std::move(*t));
            if (!fields || alias) continue;
            auto ty = go_lang::child<go_lang::Type>(*s);
            if (!ty || ty->kind() != go_lang::TypeVariant::StructType) continue;
            for (auto f = ty->node().first_child(); f; f = f->next_sibling()) {
              if (!go_lang::FieldSpec<RawRef>::can_cast(*f)) continue;
              auto t = text_at(*f);
              if (!t) continue;
              if (auto ids = go_lang::child<go_lang::IdList>(*f)) {
                for (auto id = ids->node().first_child(); id; id = id->next_sibling())
                  if (id->is_token_of(go_lang::raw(GoTokenKind::Id)))
                    put(field_key(pid, name, id->tree().token_text(id->id())), *t);
              } else if (auto fty = go_lang::child<go_lang::Type>(*f)) {
                if (auto base = go_lang::base_name(*fty)) put(field_key(pid, name, *base), *t);
              }
            }
          }
          break;
        }
        default:
          break;
      }
    }
  });
}

}  // namespace qelvish::go_proj::decl_walk
