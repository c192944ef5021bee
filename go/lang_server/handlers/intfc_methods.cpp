/*
 * Finds the interface methods behind a method declaration in two stages, a cheap lookup by shape
 * and then an exact type check. method_shape reduces the signature to a name and two counts, using
 * count_params for both lists, and find_method_intfc_methods looks that shape up in the snapshot's
 * index. The package's type checker then tests the interfaces found and drops those the receiver's
 * type does not implement.
 */
#include "go/lang_server/handlers/intfc_methods.hpp"

#include <absl/container/flat_hash_set.h>

#include "go/lang/ast/access.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/lang_server/handlers/common.hpp"
#include "go/ty/rel/implements.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_ls::handlers {

namespace syn = go_ty::syn;
namespace find = go_proj::find;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;

// `a, b int, c string` counts 2 + 1 = 3, and the unnamed `int, string` counts 1 + 1 = 2.
std::uint16_t count_params(const core::RawNode& param_list) {
  std::size_t n = 0;
  for (std::optional<core::RawNode> c = param_list.first_child(); c; c = c->next_sibling()) {
    if (!syn::is(*c, GoNodeKind::ParamSpec)) continue;
    std::size_t names = 0;
    if (auto ids = syn::child(*c, GoNodeKind::IdList))
      for (std::optional<core::RawNode> t = ids->first_child(); t; t = t->next_sibling())
        if (syn::is_tok(*t, GoTokenKind::Id)) ++names;
    n += names ? names : 1;
  }
  // Clamped before narrowing, as a plain cast would wrap 65536 to 0.
  return std::uint16_t(std::min<std::size_t>(n, UINT16_MAX));
}

go_ty::MethodShape method_shape(std::string_view name, const core::RawNode& sign) {
  go_ty::MethodShape s{std::string(name), 0, 0};
  if (auto params = syn::child(sign, GoNodeKind::ParamList)) s.params = count_params(*params);
  // A bare result type counts as 1. Otherwise the second ParamList holds the results, the first
  // being the parameters, and without one the count stays 0.
  if (syn::type_child(sign))
    s.results = 1;
  else if (auto results = syn::child(sign, GoNodeKind::ParamList, 1))
    s.results = count_params(*results);
  return s;
}

std::vector<find::ExtRefTarget> find_method_intfc_methods(const go_proj::GoProjSnapshot& snap,
                                                          const go_lang::GoPack& pack,
                                                          const core::RawNode& fn_decl) {
  std::vector<find::ExtRefTarget> out;
  std::optional<core::RawNode> recv = syn::child(fn_decl, GoNodeKind::MethodReceiver);
  if (!recv) return out;
  auto info = go_lang::parse_method_recv(*recv);
  if (!info) return out;
  std::optional<core::RawNode> sign = syn::child(fn_decl, GoNodeKind::FuncSign);
  if (!sign) return out;
  const std::string recv_name = info->ty_name.text_string();
  std::optional<core::RawNode> name_tok = syn::id_token(fn_decl);
  const std::string name = name_tok ? name_tok->text_string() : std::string();

  // A set, so that an interface listed more than once is checked and answered once.
  absl::flat_hash_set<std::pair<go_lang::GoPackId, std::string>> candidates;
  for (auto& [owner, intfcs] : snap.idxs.intfc_method_idx.owner_entries(method_shape(name, *sign)))
    for (const std::string& intfc : intfcs) candidates.emplace(*owner, intfc);
  // Returns before the checker is fetched, so a method whose shape no interface shares costs only
  // the lookup.
  if (candidates.empty()) return out;

  std::shared_ptr<PackChecker> pc = cached_pack_checker(snap, pack);
  go_ty::TyTable& table = pc->cx->table;
  const go_ty::TyId ty =
      table.mk_ty(go_ty::TyData::Named{pack.pid().path, pack.pid().kind, recv_name});
  for (const auto& [pid, intfc] : candidates) {
    const go_ty::TyId it = table.mk_ty(go_ty::TyData::Named{pid.path, pid.kind, intfc});
    // Needed because a shape holds counts, not types: `Read(n int)` and `Read(p []byte)` have
    // equal parameter counts, and only this test tells them apart.
    if (go_ty::ty_or_ptr_implements_intfc(*pc->cx, ty, it))
      out.push_back(find::ExtRefTarget{find::ExtRefTarget::Kind::Method, pid, name, intfc, false});
  }
  return out;
}

}  // namespace qelvish::go_ls::handlers
