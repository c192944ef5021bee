/*
 * Lists the type parameters of a declaration and of an extra span as names read from a TyTable,
 * adds a prefix to them on request, and pairs such names with the type nodes of a syntax tree.
 */
#include "go/ty/ty/names.hpp"

#include "go/lang/ast/access.hpp"
#include "go/lang/ast/typed.hpp"

namespace qelvish::go_ty {

bool is_exported_name(std::string_view name) {
  return go_lang::is_exported_name(name);
}

std::vector<TParamName> tparam_names(const TyTable& t, std::optional<GenericId> decl,
                                     std::span<const ParamId> extra) {
  std::vector<TParamName> out;
  auto add = [&](ParamId pid) {
    const Param& p = t.param(pid);
    out.push_back({p.has_constraint != 0, t.str(p.name)});
  };
  // With a declaration of K, V and an extra T the result is K, V, T; an equal name on both sides
  // is kept twice.
  if (decl)
    for (ParamId pid : t.param_list(t.generic(*decl).tparams)) add(pid);
  for (ParamId pid : extra) add(pid);
  return out;
}

std::vector<std::string> prefixed_tparam_names(const TyTable& t, std::optional<GenericId> decl,
                                               std::span<const ParamId> extra,
                                               std::string_view prefix) {
  std::vector<std::string> out;
  for (const TParamName& n : tparam_names(t, decl, extra)) {
    std::string s(prefix);
    s += n.name;
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<std::pair<std::string_view, core::RawNode>> tparam_arg_pairs(
    const TyTable& t, std::span<const ParamId> tparams, const core::RawNode& node) {
  std::vector<std::pair<std::string_view, core::RawNode>> out;
  std::size_t i = 0;
  for (std::optional<core::RawNode> c = node.first_child(); c && i < tparams.size();
       c = c->next_sibling()) {
    // A skipped child uses up no parameter, since i moves only with a pair: K, V against three
    // type children give two pairs.
    if (!go_lang::Type<core::RawNode>::can_cast(*c)) continue;
    out.emplace_back(t.str(t.param(tparams[i]).name), *c);
    ++i;
  }
  return out;
}

}  // namespace qelvish::go_ty
