#include "go/lang_server/lenses/overlays/unused_decls.hpp"

#include <algorithm>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/core/model/raw/raw_ref.hpp"
#include "go/lang/module/skipped_bodies.hpp"
#include "go/proj/find/proj_lookups.hpp"
#include "go/proj/find/refs_batch.hpp"
#include "go/query/intfc_methods.hpp"
#include "go/query/pack_checker.hpp"

namespace qelvish::go_ls::lenses::overlays {

namespace find = go_proj::find;
using go_lang::GoPackKind;
using go_lang::NodeCtx;

namespace {

// The targets with their declaring nodes, in source order (file, then offset), one per target.
std::vector<std::pair<find::RefTarget, core::RawNode>> ref_targets(
    const GoProjSnapshot& snap, const find::TopLevelTargets& targets) {
  std::vector<std::pair<find::RefTarget, core::RawNode>> out;
  absl::flat_hash_map<find::RefTarget, std::size_t, find::RefTargetHash, find::RefTargetEq> at;
  for (const auto& [t, n] : targets) {
    find::RefTarget r = find::to_ref_target(t, snap);
    auto [it, fresh] = at.try_emplace(r, out.size());
    if (fresh)
      out.emplace_back(std::move(r), n);
    else
      out[it->second].second = n;
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    const core::UrlRef &ua = a.second.url(), &ub = b.second.url();
    const std::string_view sa = ua ? ua->as_str() : "", sb = ub ? ub->as_str() : "";
    return std::pair(sa, a.second.offset()) < std::pair(sb, b.second.offset());
  });
  return out;
}

std::vector<core::RawNode> nodes_of(const find::TopLevelTargets& targets) {
  std::vector<core::RawNode> out;
  out.reserve(targets.size());
  for (const auto& [t, n] : targets) out.push_back(n);
  return out;
}

struct WsTarget {
  find::RefTarget target;
  NodeCtx node;
};

std::vector<WsTarget> collect_ws_targets(const GoProjSnapshot& snap, const GoPack& pack) {
  const find::TopLevelTargets targets = find::get_pack_top_level_targets(snap, pack);
  const go_query::MethodIntfcsMap impl =
      go_query::collect_method_intfcs(snap, pack, nodes_of(targets));
  std::vector<WsTarget> out;
  for (auto& [t, n] : ref_targets(snap, targets))
    if (!impl.contains(go_query::node_key(n)))
      out.push_back(WsTarget{t, go_lang::node_ctx(pack, n)});
  return out;
}

std::vector<find::RefTarget> collect_ws_used_targets(const GoProjSnapshot& snap, const GoPack& pack,
                                                     const std::vector<go_ty::RefTarget>& all) {
  go_query::PackChecker pc = go_query::build_pack_checker(snap, pack);
  for (const GoFile& f : pack.files())
    if (f.pack_name() == pack.name()) go_query::check_file_on_demand(*pc.cx, f);
  std::vector<find::RefTarget> out;
  for (auto& [t, nodes] : pc.cx->map_resolved_refs(all))
    if (!nodes.empty()) out.push_back(find::own(t));
  // The skipped function bodies of a huge file bind nothing: a name one of them spells counts
  // as used.
  absl::flat_hash_set<std::string_view> spelled;
  std::optional<absl::flat_hash_set<std::string_view>> names;
  for (const GoFile& f : pack.files()) {
    if (f.pack_name() != pack.name() || !f.bodies_skipped()) continue;
    if (!names) {
      names.emplace();
      for (const go_ty::RefTarget& t : all) names->insert(find::ref_name(t));
    }
    go_lang::for_each_skipped_body_ident(f.ast().tree(), [&](std::string_view id) {
      if (auto it = names->find(id); it != names->end()) spelled.insert(*it);
    });
  }
  if (!spelled.empty())
    for (const go_ty::RefTarget& t : all)
      if (spelled.contains(find::ref_name(t))) out.push_back(find::own(t));
  return out;
}

}  // namespace

std::vector<NodeCtx> find_unused_decls(const GoProjSnapshot& snap, const GoPack& pack,
                                       const find::TopLevelTargets& targets) {
  const auto a = ref_targets(snap, targets);
  find::RefTargetSet set;
  for (const auto& [t, n] : a) set.insert(t);
  auto counts = find::get_ref_counts_opt(snap, pack.pid(), set);
  std::vector<core::RawNode> unused;
  if (counts)
    for (const auto& [t, n] : a) {
      auto it = counts->find(t);
      if (it != counts->end() && it->second == 0) unused.push_back(n);
    }
  const go_query::MethodIntfcsMap impl = go_query::collect_method_intfcs(snap, pack, unused);
  std::vector<NodeCtx> out;
  for (const core::RawNode& n : unused)
    if (!impl.contains(go_query::node_key(n))) out.push_back(go_lang::node_ctx(pack, n));
  return out;
}

std::vector<NodeCtx> find_unused_in_path(const GoProjSnapshot& snap, std::string_view path) {
  std::vector<NodeCtx> out;
  for (GoPackKind k : {GoPackKind::Prod, GoPackKind::Test, GoPackKind::TestPack}) {
    std::optional<go_proj::PackData> d = snap.packs.get(go_lang::GoPackId{std::string(path), k});
    if (!d || !d->pack) continue;
    auto part = find_unused_decls(snap, *d->pack, find::get_pack_top_level_targets(snap, *d->pack));
    std::move(part.begin(), part.end(), std::back_inserter(out));
  }
  return out;
}

std::vector<NodeCtx> find_unused_in_ws(const GoProjSnapshot& snap) {
  const std::vector<GoPack> packs = find::main_module_packs(snap);
  handlers::handlers_log()->info("Need to process {} packs", packs.size());
  const bool contained = core::ContainScope::active();

  std::vector<std::vector<WsTarget>> found(packs.size());
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(std::size_t{0}, packs.size(), [&](std::size_t i) {
      core::ContainScope::inherit(contained,
                                  [&] { found[i] = collect_ws_targets(snap, packs[i]); });
    });
  });
  absl::flat_hash_map<find::RefTarget, NodeCtx, find::RefTargetHash, find::RefTargetEq> w;
  std::vector<find::RefTarget> order;
  for (auto& part : found)
    for (WsTarget& t : part) {
      auto [it, fresh] = w.insert_or_assign(t.target, std::move(t.node));
      if (fresh) order.push_back(std::move(t.target));
    }
  found.clear();
  std::vector<go_ty::RefTarget> all;
  all.reserve(order.size());
  for (const find::RefTarget& t : order) all.push_back(find::view(t));

  std::vector<std::vector<find::RefTarget>> used(packs.size());
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(std::size_t{0}, packs.size(), [&](std::size_t i) {
      core::ContainScope::inherit(contained,
                                  [&] { used[i] = collect_ws_used_targets(snap, packs[i], all); });
    });
  });
  for (const auto& part : used)
    for (const find::RefTarget& t : part) w.erase(t);
  std::vector<NodeCtx> out;
  for (const find::RefTarget& t : order)
    if (auto it = w.find(t); it != w.end()) out.push_back(it->second);
  return out;
}

}  // namespace qelvish::go_ls::lenses::overlays
