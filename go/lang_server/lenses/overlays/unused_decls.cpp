#include "go/lang_server/lenses/overlays/unused_decls.hpp"

#include <algorithm>
#include <atomic>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/core/base/fatal.hpp"
#include "go/proj/find/proj_lookups.hpp"
#include "go/proj/find/refs_batch.hpp"
#include "go/proj/pack_data.hpp"
#include "go/query/intfc_methods.hpp"

namespace qelvish::go_ls::lenses::overlays {

namespace find = go_proj::find;
using go_lang::GoPackKind;
using go_lang::NodeCtx;

namespace {

// How far one analysis got, phase by phase (each phase an equal share of the whole), and
// whether the user gave up.
class Steps {
 public:
  Steps(const UnusedWatch& w, std::size_t phases) : w_(w), phases_(phases) {}
  // Starts the next phase, of n steps.
  void phase(std::size_t n) {
    base_ = started_++ * kShare;
    size_ = n;
    done_ = 0;
    if (n == 0) report(base_ + kShare);
  }
  // One step of the phase is done (from any thread).
  void one() { report(base_ + kShare * ++done_ / std::max<std::size_t>(size_, 1)); }
  bool cancelled() const { return w_.cancelled && w_.cancelled(); }
  const find::CancelCheck& check() const { return w_.cancelled; }

 private:
  static constexpr std::size_t kShare = 1000;
  void report(std::size_t at) const {
    if (w_.progress) w_.progress(at, phases_ * kShare);
  }
  const UnusedWatch& w_;
  const std::size_t phases_;
  std::size_t started_ = 0, base_ = 0, size_ = 0;
  std::atomic<std::size_t> done_ = 0;
};

core::Error cancelled_error() {
  return core::Error(std::string(find::kCancelledMsg));
}

// Runs f(i) for every i below n on the pool, one step each; false when the user gave up. The
// work is isolated: a waiting thread takes no unrelated pool job.
template <typename F>
bool for_each_step(std::size_t n, Steps& steps, F&& f) {
  std::atomic<bool> gave_up = false;
  const bool contained = core::ContainScope::active();
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(std::size_t{0}, n, [&](std::size_t i) {
      if (gave_up.load(std::memory_order_relaxed) || steps.cancelled()) {
        gave_up = true;
        return;
      }
      core::ContainScope::inherit(contained, [&] {
        if (!f(i)) gave_up = true;
      });
      steps.one();
    });
  });
  return !gave_up;
}

// A candidate: a target with its declaring node.
struct Candidate {
  find::RefTarget target;
  core::RawNode node;
};

// One package's candidates: its top-level targets, each once, in source order (file, then
// offset), without the methods that implement an interface method of the project (never
// reported, so never searched).
std::vector<Candidate> candidates_of(const GoProjSnapshot& snap, const GoPack& pack,
                                     const find::TopLevelTargets& targets) {
  std::vector<Candidate> all;
  absl::flat_hash_map<find::RefTarget, std::size_t, find::RefTargetHash, find::RefTargetEq> at;
  for (const auto& [t, n] : targets) {
    find::RefTarget r = find::to_ref_target(t, snap);
    auto [it, fresh] = at.try_emplace(r, all.size());
    if (fresh)
      all.push_back(Candidate{std::move(r), n});
    else
      all[it->second].node = n;
  }
  std::sort(all.begin(), all.end(), [](const Candidate& a, const Candidate& b) {
    const core::UrlRef &ua = a.node.url(), &ub = b.node.url();
    const std::string_view sa = ua ? ua->as_str() : "", sb = ub ? ub->as_str() : "";
    return std::pair(sa, a.node.offset()) < std::pair(sb, b.node.offset());
  });
  std::vector<core::RawNode> methods;
  for (const Candidate& c : all)
    if (c.target.get_if<find::RefTarget::Method>()) methods.push_back(c.node);
  const go_query::MethodIntfcsMap impl = go_query::collect_method_intfcs(snap, pack, methods);
  std::erase_if(all, [&](const Candidate& c) { return impl.contains(go_query::node_key(c.node)); });
  return all;
}

find::RefTargetSet owned(const std::vector<find::RefTargetView>& views) {
  find::RefTargetSet out;
  for (const find::RefTargetView& v : views) out.insert(find::own(v));
  return out;
}

// The candidates of one declaring package.
struct DeclGroup {
  go_lang::GoPackId pid;
  std::vector<Candidate> candidates;
};

// Whether the uses in a package count.
using Counted = std::function<bool(const go_proj::PackData&)>;

// Searches each package of `work` for its targets; adds what is used to `used`.
std::expected<void, core::Error> search_packs(
    const GoProjSnapshot& snap,
    const std::vector<std::pair<GoPack, std::vector<find::RefTargetView>>>& work, Steps& steps,
    find::RefTargetSet& used) {
  const go_proj::ProjStubProvider provider = snap.stub_provider();
  std::vector<std::vector<find::RefTarget>> found(work.size());
  const bool done = for_each_step(work.size(), steps, [&](std::size_t i) {
    auto got = find::targets_used_in_pack(provider, work[i].first, work[i].second, steps.check());
    if (!got) return false;
    found[i] = std::move(*got);
    return true;
  });
  if (!done) return std::unexpected(cancelled_error());
  for (auto& part : found)
    for (find::RefTarget& t : part) used.insert(std::move(t));
  return {};
}

// The candidates of `groups` that no package whose uses count refers to. Most uses of a
// declaration lie in its own import path, so the packages of each path are searched first, for
// the candidates of that path; the exported candidates left are then looked for in the other
// packages that can see them (find::get_packs_to_scan), each searched once for all the targets
// it can see. Unexported ones can be used in their own path only.
std::expected<find::RefTargetSet, core::Error> unreferenced(const GoProjSnapshot& snap,
                                                            const std::vector<DeclGroup>& groups,
                                                            const Counted& counted, Steps& steps) {
  auto loaded = [&](const go_lang::GoPackId& id) -> std::optional<GoPack> {
    std::optional<go_proj::PackData> d = snap.packs.get(id);
    if (!d || !d->pack || !counted(*d)) return std::nullopt;
    return d->pack;
  };
  // Round one: each path's packages, for the path's candidates.
  absl::flat_hash_map<std::string, std::vector<find::RefTargetView>> by_path;
  for (const DeclGroup& g : groups)
    for (const Candidate& c : g.candidates) by_path[g.pid.path].push_back(find::view(c.target));
  std::vector<std::pair<GoPack, std::vector<find::RefTargetView>>> work;
  for (const auto& [path, views] : by_path)
    for (GoPackKind k : {GoPackKind::Prod, GoPackKind::Test, GoPackKind::TestPack})
      if (auto p = loaded(go_lang::GoPackId{path, k})) work.emplace_back(std::move(*p), views);
  steps.phase(work.size());
  find::RefTargetSet used;
  if (auto r = search_packs(snap, work, steps, used); !r) return std::unexpected(r.error());

  // Round two: the exported candidates left, in the packages of other paths that can see them.
  absl::flat_hash_map<go_lang::GoPackId, std::vector<find::RefTargetView>> by_pack;
  for (const DeclGroup& g : groups) {
    // The views borrow from the groups' targets, which outlive the search.
    std::vector<find::RefTargetView> left;
    for (const Candidate& c : g.candidates)
      if (!used.contains(c.target) &&
          !find::is_unexported_name(find::ref_name(find::view(c.target))))
        left.push_back(find::view(c.target));
    if (left.empty()) continue;
    for (const go_lang::GoPackId& id : find::get_packs_to_scan(snap, g.pid, owned(left))) {
      if (id.path == g.pid.path) continue;
      auto& views = by_pack[id];
      views.insert(views.end(), left.begin(), left.end());
    }
  }
  work.clear();
  for (auto& [id, views] : by_pack)
    if (auto p = loaded(id)) work.emplace_back(std::move(*p), std::move(views));
  steps.phase(work.size());
  if (auto r = search_packs(snap, work, steps, used); !r) return std::unexpected(r.error());

  find::RefTargetSet out;
  for (const DeclGroup& g : groups)
    for (const Candidate& c : g.candidates)
      if (!used.contains(c.target)) out.insert(c.target);
  return out;
}

// The unused candidates of the groups, group by group in candidate order.
UnusedResult unused_of(const GoProjSnapshot& snap, const std::vector<GoPack>& packs,
                       const std::vector<DeclGroup>& groups, const Counted& counted, Steps& steps) {
  auto unused = unreferenced(snap, groups, counted, steps);
  if (!unused) return std::unexpected(std::move(unused.error()));
  std::vector<NodeCtx> out;
  for (std::size_t i = 0; i < groups.size(); ++i)
    for (const Candidate& c : groups[i].candidates)
      if (unused->contains(c.target)) out.push_back(go_lang::node_ctx(packs[i], c.node));
  return out;
}

// The groups of the given packages' targets (each target in the first group that has it).
std::vector<DeclGroup> groups_of(std::vector<std::vector<Candidate>> per_pack,
                                 const std::vector<GoPack>& packs) {
  std::vector<DeclGroup> groups;
  find::RefTargetSet seen;
  for (std::size_t i = 0; i < packs.size(); ++i) {
    std::erase_if(per_pack[i], [&](const Candidate& c) { return !seen.insert(c.target).second; });
    groups.push_back(DeclGroup{packs[i].pid(), std::move(per_pack[i])});
  }
  return groups;
}

bool every_pack(const go_proj::PackData&) {
  return true;
}

}  // namespace

UnusedResult find_unused_decls(const GoProjSnapshot& snap, const GoPack& pack,
                               const find::TopLevelTargets& targets, const UnusedWatch& watch) {
  Steps steps(watch, 2);
  std::vector<std::vector<Candidate>> per_pack{candidates_of(snap, pack, targets)};
  const std::vector<GoPack> packs{pack};
  return unused_of(snap, packs, groups_of(std::move(per_pack), packs), every_pack, steps);
}

UnusedResult find_unused_in_path(const GoProjSnapshot& snap, std::string_view path,
                                 const UnusedWatch& watch) {
  Steps steps(watch, 2);
  std::vector<GoPack> packs;
  std::vector<std::vector<Candidate>> per_pack;
  for (GoPackKind k : {GoPackKind::Prod, GoPackKind::Test, GoPackKind::TestPack}) {
    std::optional<go_proj::PackData> d = snap.packs.get(go_lang::GoPackId{std::string(path), k});
    if (!d || !d->pack) continue;
    per_pack.push_back(
        candidates_of(snap, *d->pack, find::get_pack_top_level_targets(snap, *d->pack)));
    packs.push_back(*d->pack);
  }
  return unused_of(snap, packs, groups_of(std::move(per_pack), packs), every_pack, steps);
}

UnusedResult find_unused_in_ws(const GoProjSnapshot& snap, const UnusedWatch& watch) {
  const std::vector<GoPack> packs = find::main_module_packs(snap);
  handlers::handlers_log()->info("Need to process {} packs", packs.size());
  Steps steps(watch, 3);
  steps.phase(packs.size());
  std::vector<std::vector<Candidate>> per_pack(packs.size());
  const bool listed = for_each_step(packs.size(), steps, [&](std::size_t i) {
    per_pack[i] = candidates_of(snap, packs[i], find::get_pack_top_level_targets(snap, packs[i]));
    return true;
  });
  if (!listed) return std::unexpected(cancelled_error());
  // Uses from other modules do not count.
  return unused_of(
      snap, packs, groups_of(std::move(per_pack), packs),
      [](const go_proj::PackData& d) { return d.role == go_tools::ModRole::Main; }, steps);
}

}  // namespace qelvish::go_ls::lenses::overlays
