/*
 * Fits a code fragment from one package into a place in another. The source package is checked
 * around the fragment, the members it uses become import candidates, and the resulting plan gives
 * each package the qualifier to write, where an empty one means a bare name. Only then is the
 * subtree copied into the target tree, where renames and qualifiers are applied through a map from
 * source nodes to their copies. The helpers exist for shared and for editable trees and share
 * their logic through templates.
 */
#include "go/code_mods/adapt_frag.hpp"

#include "go/code_mods/pass_var_rename.hpp"
#include "go/code_mods/scope_names.hpp"
#include "go/proj/pack_data.hpp"
#include "go/proj/snapshot.hpp"
#include "go/ty/check/checker.hpp"
#include "go/ty/stubbuild/stub_build.hpp"

namespace qelvish::go_code_mods {

using K = ExtRefTarget::Kind;
using Checker = go_ty::TyChecker<core::SharedLayer, go_ty::StubBuildClient>;

namespace {

// Two ids name one package when their paths agree and both or neither are external tests.
bool same_pack(const GoPackId& a, const GoPackId& b) {
  // The production package and its in-package test variant count as one: {p, Prod} and {p, Test}
  // match, while {p, Test} and {p, TestPack} do not.
  return a.path == b.path && (a.kind == GoPackKind::TestPack) == (b.kind == GoPackKind::TestPack);
}

std::optional<std::string> pack_name(const go_proj::GoProjSnapshot& snap, const std::string& path,
                                     GoPackKind kind) {
  auto data = go_proj::snap_pack(snap, GoPackId{path, kind});
  if (!data || !data->pack) return std::nullopt;
  return data->pack->name();
}

template <typename N>
std::optional<N> outermost_decl(const N& node) {
  // Climbs to the root and overwrites the result at each declaration, so the last one met, the
  // outermost, wins. The node itself counts; with no declaration on the way the result is none.
  std::optional<N> out;
  for (std::optional<N> n = node; n; n = n->parent())
    if (go_lang::Decl<N>::can_cast(*n)) out = n;
  return out;
}

// The package of the fragments, checked around each of them.
std::unique_ptr<Checker> frag_checker(const go_ty::StubProvider& stubs, const go_lang::GoPack& pack,
                                      const std::vector<core::RawNode>& roots) {
  // Only the declarations that hold a root are checked, which spares the rest of the package. A
  // root outside any declaration is passed over, and its uses may then lack a resolution.
  auto cx = go_ty::build_pack_stub<core::SharedLayer, go_ty::StubBuildClient>(pack, stubs, false);
  for (const core::RawNode& r : roots)
    if (auto top = top_level_decl_of(r)) cx->check_decl_on_demand(core::RawRef(*top));
  return cx;
}

template <typename N>
std::vector<ImportCandidate> candidates_of(const std::vector<BasicPackUse<N>>& uses,
                                           const GoPackId& target,
                                           const go_proj::GoProjSnapshot& snap) {
  std::vector<ImportCandidate> out;
  for (const BasicPackUse<N>& use : uses) {
    const ExtRefTarget& t = use.target;
    // Fields and methods are reached through a value or type and need no import of their own.
    if (t.kind == K::Field || t.kind == K::Method) continue;
    if (same_pack(t.pid, target)) continue;
    const std::string& path = t.pid.path;
    // A bare name shows no qualifier to reuse, so the package's declared name is looked up, first
    // in the production package and then in its test variant.
    if (use.form == UseForm::Id) {
      std::optional<std::string> name;
      if (path == "builtin")
        name = "builtin";
      else if (!(name = pack_name(snap, path, GoPackKind::Prod)))
        name = pack_name(snap, path, GoPackKind::Test);
      // A package the snapshot does not hold: its last path element.
      if (!name) name = path.substr(path.rfind('/') + 1);
      // One candidate is added per use and repeats are not removed here, unlike in adapt_file.
      out.push_back(ImportCandidate{path, std::move(*name), false});
    } else {
      std::string q = import_name(use);
      const std::optional<std::string> declared = path == "builtin"
                                                      ? std::optional<std::string>("builtin")
                                                      : pack_name(snap, path, GoPackKind::Prod);
      // The written qualifier is explicit when it differs from the declared name: a package
      // declared as store but written `st.Open` gives st, explicit. When the declared name is
      // unknown, it is not marked.
      const bool is_explicit = declared && *declared != q;
      out.push_back(ImportCandidate{path, std::move(q), is_explicit});
    }
  }
  return out;
}

template <typename N>
std::vector<BasicPackUse<N>> self_uses(const std::vector<BasicPackUse<N>>& uses,
                                       const ImportChanges& plan) {
  std::vector<BasicPackUse<N>> out;
  // An empty qualifier marks a member written bare in the target. Uses of packages the plan does
  // not name are left out.
  for (const BasicPackUse<N>& use : uses)
    if (const std::string* q = planned_qualifier(plan, use.target.pid); q && q->empty())
      out.push_back(use);
  return out;
}

}  // namespace

std::vector<PackUse> frag_pack_uses(const go_ty::StubProvider& stubs, const go_lang::GoPack& pack,
                                    const std::vector<core::RawNode>& roots) {
  // The temporary checker lives until the end of this expression, long enough for pack_uses_in to
  // read its resolution.
  return pack_uses_in(frag_checker(stubs, pack, roots)->resolution, roots);
}

// Looks up the exact id, then lets a test variant fall back to the production entry of its path;
// an external test package gets no fallback. Null means not planned, whereas an empty string is a
// valid answer. The pointer leads into the plan, so it holds only while plan.names stays
// unchanged.
const std::string* planned_qualifier(const ImportChanges& plan, const GoPackId& pid) {
  if (auto it = plan.names.find(pid); it != plan.names.end()) return &it->second;
  if (pid.kind != GoPackKind::TestPack)
    if (auto it = plan.names.find(GoPackId{pid.path, GoPackKind::Prod}); it != plan.names.end())
      return &it->second;
  return nullptr;
}

std::vector<StPackUse> frag_pack_uses(const go_ty::StubProvider& stubs,
                                      const go_lang::StGoPack& pack,
                                      const std::vector<core::StNode>& roots) {
  auto cx = go_ty::build_pack_stub<core::StLayer, go_ty::SourceModClient>(pack, stubs, false);
  for (const core::StNode& r : roots)
    if (auto top = top_level_decl_of(r)) cx->check_decl_on_demand(*top);
  return pack_uses_in(cx->resolution, roots);
}

std::vector<PackUse> frag_self_uses(const std::vector<PackUse>& uses, const ImportChanges& plan) {
  return self_uses(uses, plan);
}
std::vector<StPackUse> frag_self_uses(const std::vector<StPackUse>& uses,
                                      const ImportChanges& plan) {
  return self_uses(uses, plan);
}

std::vector<ImportCandidate> frag_import_candidates(const std::vector<PackUse>& uses,
                                                    const GoPackId& target,
                                                    const go_proj::GoProjSnapshot& snap) {
  return candidates_of(uses, target, snap);
}
std::vector<ImportCandidate> frag_import_candidates(const std::vector<StPackUse>& uses,
                                                    const GoPackId& target,
                                                    const go_proj::GoProjSnapshot& snap) {
  return candidates_of(uses, target, snap);
}

std::optional<core::RawNode> top_level_decl_of(const core::RawNode& node) {
  return outermost_decl(node);
}
std::optional<core::StNode> top_level_decl_of(const core::StNode& node) {
  return outermost_decl(node);
}

// Gives back the copied root and the imports the copy needs; adding those imports is left to the
// caller.
std::expected<AdaptedFrag, core::Error> adapt_frag(const go_proj::GoProjSnapshot& snap,
                                                   const go_lang::NodeCtx& src,
                                                   const go_lang::NodeCtx& target,
                                                   const core::StModel& target_tree) {
  const go_proj::ProjStubProvider stubs = snap.stub_provider();
  const std::vector<core::RawNode> roots{src.node};
  const std::vector<PackUse> uses =
      pack_uses_in(frag_checker(stubs, src.pack, roots)->resolution, roots);
  const GoPackId& tpid = target.pack.pid();
  const std::vector<Def> defs = defs_at_node(stubs, target);
  const std::vector<ImportCandidate> cands = frag_import_candidates(uses, tpid, snap);
  const ImportRules rules = ImportRules::of_snapshot(snap, tpid);
  ImportChanges plan = calc_import_changes(tpid, defs, cands, &rules);
  // Only the first refusal is reported. Nothing has been written to the target tree yet, so an
  // error leaves it as it was.
  if (!plan.ok())
    return std::unexpected(core::Error("adapt_frag: " + plan.refused.front().message));

  // Local declarations of the fragment must not capture a qualifier or a member that is
  // written without one in the target.
  RenameMap renames;
  const std::optional<core::RawNode> decl = top_level_decl_of(src.node);
  const auto scope = scope_of(src.node);
  // Without an enclosing declaration or a scope there are no local names to rename, and the map
  // stays empty.
  if (decl && scope) {
    std::vector<std::string> avoided;
    // Example: a bare `Max` of package calc becomes `calc.Max`, and a local variable calc in the
    // fragment would capture it, so calc is reserved. Empty qualifiers are no names; for those the
    // member names are reserved in the next loop.
    for (const auto& [pid, name] : plan.names.entries())
      if (!name.empty()) avoided.push_back(name);
    for (const PackUse& use : frag_self_uses(uses, plan)) avoided.push_back(use.target.name);
    RenamePassInput in{
        &stubs, src.pack, {*decl}, collect_scope_names(stubs, src.pack, src.file), {}};
    in.reservations.push_back(Reservation{*scope, std::move(avoided)});
    renames = collect_var_renames(in);
  }

  // Filled during the copy, from source ids to ids in the target tree. The renames and uses were
  // found on the source and are translated through it.
  CopyMap copies;
  const core::NodeId root_copy = target_tree.write([&](core::RawTree& dst) {
    return core::RawTree::copy_subtree_to_with_map(src.node.tree(), src.node.id(), dst, copies);
  });
  apply_renames(target_tree, renames_in_copy(renames, copies));

  core::StNode root(target_tree, root_copy);
  for (const PackUse& use : uses) {
    const core::NodeId id = copy_of(copies, use.node.id());
    StPackUse st = use_counterpart(use, target_tree, id);
    const K k = st.target.kind;
    // Kinds not listed here, such as fields and methods, keep their spelling.
    if (k != K::Ty && k != K::TyAlias && k != K::Var && k != K::Func) continue;
    const std::string* q = planned_qualifier(plan, use.target.pid);
    if (!q) core::fatal("adapt_frag: can't find import for pid: " + use.target.pid.to_string());
    set_pack(st, *q, tpid);
    // Setting the qualifier can leave the use at another node. If the fragment is nothing but that
    // use, as with a lone `Max`, the root has to follow, or the caller would get the old node.
    if (id == root_copy) root = st.node;
  }
  return AdaptedFrag{std::move(root), std::move(plan.new_imports)};
}

}  // namespace qelvish::go_code_mods
