/*
 * Decides which interface methods a method declaration implements, and the reverse for one
 * interface. A cheap syntactic shape first narrows the project's interfaces to candidates; the
 * type checker then confirms each candidate once per receiver and interface. The single-method
 * lookup runs the same path with one declaration.
 */
#include "go/query/intfc_methods.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "go/lang/ast/access.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/proj/find/proj_lookups.hpp"
#include "go/proj/find/top_level.hpp"
#include "go/proj/proj.hpp"
#include "go/query/pack_checker.hpp"
#include "go/ty/rel/implements.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_query {

namespace syn = go_ty::syn;
namespace find = go_proj::find;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;

// `a, b int, c string` gives 2 + 1 = 3, and `int, string` gives 1 + 1 = 2, since a spec without
// names still declares one parameter.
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
  // Clamped because a plain cast would wrap 65,536 parameters to 0.
  return std::uint16_t(std::min<std::size_t>(n, UINT16_MAX));
}

// A bare result type counts as 1; otherwise the second ParamList holds the results, and without
// one the count stays 0. `Read(p []byte) (n int, err error)` gives Read with 1 and 2.
go_ty::MethodShape method_shape(std::string_view name, const core::RawNode& sign) {
  go_ty::MethodShape s{std::string(name), 0, 0};
  if (auto params = syn::child(sign, GoNodeKind::ParamList)) s.params = count_params(*params);
  if (syn::type_child(sign))
    s.results = 1;
  else if (auto results = syn::child(sign, GoNodeKind::ParamList, 1))
    s.results = count_params(*results);
  return s;
}

MethodIntfcsMap collect_method_intfcs(const go_proj::GoProjSnapshot& snap,
                                      const go_lang::GoPack& pack,
                                      const std::vector<core::RawNode>& decls) {
  using Group = std::pair<std::string, find::IntfcCandidate>;
  // Methods are grouped by receiver name and interface so that the costly check runs once per
  // pair. `order` keeps the groups as first met, which iterating the hash map would not.
  absl::flat_hash_map<Group, std::vector<core::RawNode>> groups;
  std::vector<Group> order;
  for (const core::RawNode& d : decls) {
    if (!syn::is(d, GoNodeKind::FnDecl)) continue;
    std::optional<core::RawNode> recv = syn::child(d, GoNodeKind::MethodReceiver);
    if (!recv) continue;
    auto info = go_lang::parse_method_recv(*recv);
    if (!info) continue;
    std::optional<core::RawNode> sign = syn::child(d, GoNodeKind::FuncSign);
    if (!sign) continue;
    std::optional<core::RawNode> name_tok = syn::id_token(d);
    const std::string name = name_tok ? name_tok->text_string() : std::string();
    const std::string recv_name = info->ty_name.text_string();
    for (find::IntfcCandidate& c : find::lookup_intfc_candidates(snap, method_shape(name, *sign))) {
      Group g{recv_name, std::move(c)};
      auto [it, fresh] = groups.try_emplace(g);
      // The map took a copy of `g` as its key, so moving it here is fine.
      if (fresh) order.push_back(std::move(g));
      it->second.push_back(d);
    }
  }
  MethodIntfcsMap out;
  // Without candidates no checker is fetched.
  if (groups.empty()) return out;
  std::shared_ptr<PackChecker> pc = cached_pack_checker(snap, pack);
  go_ty::TyTable& table = pc->cx->table;
  const auto stub = snap.stub_provider().get_stub(pack.pid());
  for (const Group& g : order) {
    // The receiver may be written through an alias; the check needs the name of the type behind
    // it.
    const std::string base = find::recv_base_of(stub.get(), g.first).first;
    const go_ty::TyId ty =
        table.mk_ty(go_ty::TyData::Named{pack.pid().path, pack.pid().kind, base});
    const go_ty::TyId it =
        table.mk_ty(go_ty::TyData::Named{g.second.pid.path, g.second.pid.kind, g.second.name});
    // Equal shapes are only a hint: parameter types may differ, or the type may lack another
    // method of the interface.
    if (!go_ty::ty_or_ptr_implements(*pc->cx, ty, it)) continue;
    for (const core::RawNode& m : groups[g]) {
      std::optional<core::RawNode> name_tok = syn::id_token(m);
      // One method can match several interfaces, so later groups add to the entry that the first
      // one made.
      auto& e = out.try_emplace(node_key(m), MethodIntfcs{m, {}}).first->second;
      e.intfc_methods.insert(find::ExtRefTarget{find::ExtRefTarget::Kind::Method, g.second.pid,
                                                name_tok ? name_tok->text_string() : "",
                                                g.second.name, false});
    }
  }
  return out;
}

// One declaration is enough, because the implementation check looks at the receiver type and not
// at `decls`.
std::vector<find::ExtRefTarget> find_method_intfc_methods(const go_proj::GoProjSnapshot& snap,
                                                          const go_lang::GoPack& pack,
                                                          const core::RawNode& fn_decl) {
  MethodIntfcsMap m = collect_method_intfcs(snap, pack, {fn_decl});
  auto it = m.find(node_key(fn_decl));
  if (it == m.end()) return {};
  return std::vector<find::ExtRefTarget>(it->second.intfc_methods.begin(),
                                         it->second.intfc_methods.end());
}

// Finds the implementations of the whole interface and then picks out one method; a name with no
// entry there gives an empty list.
std::vector<find::ExtRefTarget> intfc_method_impls(const go_proj::GoProjSnapshot& snap,
                                                   go_ty::TyCtx& cx, std::string_view intfc,
                                                   std::string_view method) {
  std::optional<find::IntfcImpls> impls = find::find_intfc_impls(snap, cx, intfc);
  if (!impls) return {};
  auto it = impls->methods.find(std::string(method));
  if (it == impls->methods.end()) return {};
  return {it->second.begin(), it->second.end()};
}

}  // namespace qelvish::go_query
