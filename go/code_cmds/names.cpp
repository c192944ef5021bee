#include "go/code_cmds/names.hpp"

#include "core/core/base/fatal.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/naming/naming.hpp"
#include "go/proj/find/ref_target.hpp"
#include "go/ty/resolve/listeners.hpp"

namespace qelvish::go_code_cmds {

namespace {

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

std::string unique_name_among(const NameSet& taken, std::string_view base) {
  std::string name(base);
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
  if (go_lang::is_exported_name(name) && !p.empty()) p = go_lang::naming::capitalize(p);
  return p + go_lang::naming::capitalize(name);
}

}  // namespace qelvish::go_code_cmds
