// Reference search: choosing the packages, the per-package pre-filter and matching, and the
// parallel fan-out.

#include "go/proj/find/refs.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "core/core/base/log.hpp"
#include "core/core/base/memory.hpp"
#include "go/lang/parser/lexer.hpp"
#include "go/ty/resolve/syntax.hpp"
#include "go/ty/stubbuild/stub_build.hpp"

namespace qelvish::go_proj::find {

namespace {

using core::RawNode;
using go_lang::GoNodeKind;
using go_lang::GoPack;
using go_lang::GoTokenKind;
namespace syn = go_ty::syn;

const log::Logger& logger() {
  static const log::Logger lg = log::get("qelvish_go_proj::find");
  return lg;
}

core::Error cancelled_error() {
  return core::Error(std::string(kCancelledMsg));
}

bool is_cancelled(const CancelCheck& c) {
  return c && c();
}

bool is_top_decl(const RawNode& n) {
  return syn::is(n, GoNodeKind::ImportDecl) || syn::is(n, GoNodeKind::TyDecl) ||
         syn::is(n, GoNodeKind::VarDecl) || syn::is(n, GoNodeKind::FnDecl) ||
         syn::is(n, GoNodeKind::PackDecl) || syn::is(n, GoNodeKind::ErrDecl);
}

bool skips_token(GoTokenKind k) {
  return k == GoTokenKind::LineComment || k == GoTokenKind::MultiLineComment ||
         k == GoTokenKind::Ws;
}

enum class Need : std::uint8_t { Nothing, Resolve, Check };

// What a declaration's text asks for: a target name that is a member name, or is followed by
// ":", needs a full check; any other occurrence needs resolution.
Need prefilter(std::string_view text, const absl::flat_hash_map<std::string_view, bool>& names) {
  go_lang::GoLexer lx(text);
  Need need = Need::Nothing;
  lx.next_token();
  while (!lx.at_end()) {
    if (lx.kind() != GoTokenKind::Id) {
      lx.next_token();
      continue;
    }
    auto it = names.find(lx.token_text());
    lx.next_token();
    if (it == names.end()) continue;
    if (it->second) return Need::Check;
    while (!lx.at_end() && skips_token(lx.kind())) lx.next_token();
    if (!lx.at_end() && lx.kind() == GoTokenKind::Colon) return Need::Check;
    need = Need::Resolve;
  }
  return need;
}

bool mentions_any(std::string_view text, const absl::flat_hash_map<std::string_view, bool>& names) {
  for (const auto& [name, member] : names)
    if (text.find(name) != std::string_view::npos) return true;
  return false;
}

std::vector<NodeCtx> to_ctxs(const GoPack& pack, std::vector<RawNode> nodes) {
  std::vector<NodeCtx> out;
  out.reserve(nodes.size());
  for (RawNode& n : nodes) out.push_back(go_lang::node_ctx(pack, n));
  return out;
}

std::optional<GoPack> loaded_pack(const GoProjSnapshot& s, const GoPackId& id) {
  auto pd = s.packs.get(id);
  if (!pd || !pd->pack) return std::nullopt;
  return pd->pack;
}

// Runs `one` for every package on the pool and concatenates the lists in package order.
template <typename T, typename Fn>
std::vector<std::vector<T>> per_pack(const std::vector<GoPack>& packs, Fn one) {
  std::vector<std::vector<T>> parts(packs.size());
  tbb::parallel_for(std::size_t{0}, packs.size(), [&](std::size_t i) { parts[i] = one(packs[i]); });
  return parts;
}

}  // namespace

namespace {

using Names = absl::flat_hash_map<std::string_view, bool>;

// The names the pre-filter looks for, each marked when it is a member name.
Names names_of(std::span<const RefTargetView> targets) {
  Names names;
  for (const RefTargetView& t : targets) {
    const bool member = t.get_if<RefTargetView::Field>() || t.get_if<RefTargetView::Method>();
    names[ref_name(t)] |= member;
  }
  return names;
}

// The files of a package that a search reads: the member files whose text mentions a name. A
// file that mentions none has no identifier the pre-filter would take, so it is never parsed;
// the names it declares come from the package's stub.
struct PackPart {
  GoPack part;
  bool all = false;       // every file of the package
  std::size_t bytes = 0;  // the source size of the files
};

PackPart select_files(const GoPack& pack, const Names& names) {
  std::vector<go_lang::GoFile> files;
  std::size_t bytes = 0;
  for (const auto& file : pack.files()) {
    const core::SharedStr text = file.source_text();
    if (file.pack_name() != pack.name() || !mentions_any(*text, names)) continue;
    bytes += text->size();
    files.push_back(file);
  }
  if (files.size() == pack.files().size()) return PackPart{pack, true, bytes};
  return PackPart{GoPack::make(pack.pid(), pack.name(), std::move(files)), false, bytes};
}

// Bounds the source size of the packages searched at once, process-wide: their trees and
// checkers take a large multiple of it. A package larger than the whole budget is searched
// alone. Callers hold it only around a package's own work, inside an isolated region, so a
// thread never waits for budget that it holds itself.
class SourceBudget {
 public:
  class Lease {
   public:
    Lease(SourceBudget& b, std::size_t n) : b_(&b), n_(n) { b.acquire(n); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { b_->release(n_); }

   private:
    SourceBudget* b_;
    std::size_t n_;
  };

 private:
  static constexpr std::size_t kCap = std::size_t{6} << 20;
  static constexpr std::chrono::seconds kPatience{2};
  // A package that has waited for a while is let in before any newcomer, so that a large one is
  // not kept waiting for ever by a stream of small ones; short waits keep the order free, which
  // keeps the pool busy.
  void acquire(std::size_t n) {
    std::unique_lock lock(mu_);
    const auto fits = [&] { return used_ == 0 || used_ + n <= kCap; };
    if (!cv_.wait_for(lock, kPatience, [&] { return overdue_ == 0 && fits(); })) {
      ++overdue_;
      cv_.wait(lock, fits);
      --overdue_;
    }
    used_ += n;
  }
  void release(std::size_t n) {
    {
      std::lock_guard lock(mu_);
      used_ -= n;
    }
    cv_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::size_t used_ = 0;
  std::size_t overdue_ = 0;  // waiters past their patience
};

SourceBudget& source_budget() {
  static SourceBudget* b = new SourceBudget();
  return *b;
}

// The checker over the selected files, with the pre-filtered declarations resolved or checked.
std::unique_ptr<RefChecker> match_part(const ProjStubProvider& provider, const PackPart& p,
                                       const Names& names, const CancelCheck& cancelled) {
  auto stub = provider.get_stub(p.part.pid());
  if (!stub) return nullptr;
  auto cx = std::make_unique<RefChecker>(p.part, go_ty::copy_stub(*stub), provider, false,
                                         go_ty::RefSearchClient{.names_from_own_stub = !p.all});
  if (is_cancelled(cancelled)) return nullptr;
  for (const auto& file : p.part.files()) {
    if (file.pack_name() != p.part.name()) continue;
    const RawNode root = file.ast();
    const core::SharedStr text = file.text();
    for (auto d = root.first_child(); d; d = d->next_sibling()) {
      if (!is_top_decl(*d)) continue;
      if (is_cancelled(cancelled)) return nullptr;
      const core::TextRange r = d->range();
      const std::string_view src = std::string_view(*text).substr(r.start, r.len);
      const core::RawRef ref(*d);
      switch (prefilter(src, names)) {
        case Need::Nothing:
          break;
        case Need::Resolve:
          cx->resolve_decl_once(ref);
          break;
        case Need::Check:
          cx->check_decl_on_demand(ref);
          break;
      }
    }
  }
  return cx;
}

// One package's share of a search, within the source budget: `use` gets the checker (null when
// the package has no stub or the search was cancelled) while the budget is held. The checker
// reads a copy of the package: the trees it parses go with the copy instead of staying cached in
// the snapshot's files; trees parsed before are shared, not parsed again. Its nodes lie in files
// of the same texts as the snapshot's, so sites can name the snapshot's package.
template <typename Use>
auto with_pack_match(const ProjStubProvider& provider, const GoPack& pack, const Names& names,
                     const CancelCheck& cancelled, Use&& use) {
  return tbb::this_task_arena::isolate([&] {
    const PackPart p = select_files(pack.convert_to_shared(), names);
    if (p.bytes == 0) return use(nullptr);
    SourceBudget::Lease lease(source_budget(), p.bytes);
    return use(match_part(provider, p, names, cancelled));
  });
}

}  // namespace

std::unique_ptr<RefChecker> match_refs_in_pack(const ProjStubProvider& provider, const GoPack& pack,
                                               std::span<const RefTargetView> targets,
                                               const CancelCheck& cancelled) {
  const Names names = names_of(targets);
  return match_part(provider, select_files(pack, names), names, cancelled);
}

std::vector<NodeCtx> search_pack(const ProjStubProvider& provider, const RefTargetView& t,
                                 const GoPack& pack) {
  const std::span<const RefTargetView> targets(&t, 1);
  return with_pack_match(provider, pack, names_of(targets), {},
                         [&](std::unique_ptr<RefChecker> cx) -> std::vector<NodeCtx> {
                           if (!cx) return {};
                           // The sites name the snapshot's package and files (same texts), so a
                           // result keeps alive only the trees of the files that hold a site.
                           return to_ctxs(pack, cx->refs_to(t));
                         });
}

std::optional<LocalSite> local_site(const GoProjSnapshot& s, const RefTargetView& t) {
  const RefScope sc = ref_scope(t);
  const auto* local = std::get_if<RefScope::Local>(&sc.v);
  if (!local) return std::nullopt;
  auto pid = s.files.get(local->url);
  if (!pid) return std::nullopt;
  auto pack = loaded_pack(s, *pid);
  if (!pack) return std::nullopt;
  auto file = pack->file_by_url(local->url);
  if (!file) return std::nullopt;
  const RawNode root = file->ast();
  auto node = syn::live_node(root, local->id);
  if (!node) return std::nullopt;
  std::optional<RawNode> decl;
  for (std::optional<RawNode> a = node; a; a = a->parent())
    if (is_top_decl(*a)) decl = a;
  if (!decl) return std::nullopt;
  LocalSite site{*pack, *file, {}};
  if (syn::is(*decl, GoNodeKind::ImportDecl)) {
    // An imported package name is used all over its file, not in its import declaration.
    for (auto d = root.first_child(); d; d = d->next_sibling())
      if (is_top_decl(*d)) site.decls.push_back(*d);
  } else {
    site.decls.push_back(*decl);
  }
  return site;
}

std::vector<NodeCtx> find_refs_decl_local(const GoProjSnapshot& s, const RefTargetView& t) {
  if (!std::holds_alternative<RefScope::Local>(ref_scope(t).v))
    core::fatal("It should be decl local");
  std::optional<LocalSite> site = local_site(s, t);
  if (!site) return {};
  const ProjStubProvider provider = s.stub_provider();
  // Over the declaring file alone, started from a copy of the package's frozen stub; over the
  // whole package, with its stub built afresh, only when there is none.
  const GoPack& pack = site->pack;
  auto stub = provider.get_stub(pack.pid());
  auto cx = stub ? std::make_unique<RefChecker>(GoPack::make(pack.pid(), pack.name(), {site->file}),
                                                go_ty::copy_stub(*stub), provider, false,
                                                go_ty::RefSearchClient{.names_from_own_stub = true})
                 : go_ty::build_pack_stub<core::SharedLayer, go_ty::RefSearchClient>(pack, provider,
                                                                                     false);
  return refs_at_local_site(*cx, *site, t);
}

namespace {

using Done = std::expected<void, core::Error>;

Done path_each(const GoProjSnapshot& s, std::string_view path, const RefTargetView& t,
               const SiteSink& sink, const CancelCheck& cancelled) {
  log::Span span(logger(), "find_refs_path");
  const ProjStubProvider provider = s.stub_provider();
  std::size_t order = 0;
  for (GoPackKind k : {GoPackKind::Prod, GoPackKind::Test, GoPackKind::TestPack}) {
    if (is_cancelled(cancelled)) return std::unexpected(cancelled_error());
    auto pack = loaded_pack(s, GoPackId{std::string(path), k});
    if (!pack) continue;
    sink(order++, search_pack(provider, t, *pack));
  }
  return {};
}

Done global_each(const GoProjSnapshot& s, const RefTargetView& t, const SiteSink& sink,
                 const CancelCheck& cancelled) {
  log::Span span(logger(), "find_refs_global");
  const RefScope sc = ref_scope(t);
  const auto* pl = std::get_if<RefScope::PackLevel>(&sc.v);
  if (!pl) core::fatal("target should have package decl as its source");
  const GoPackId decl = pack_id(pl->pid);
  // The package "builtin" is served by the universe and has no package record of its own.
  const bool builtin = is_builtin_target(t);
  if (!builtin && !s.packs.get(decl)) return {};

  std::vector<GoPack> cands;
  if (builtin) {
    for (const auto& pd : s.packs.values())
      if (pd.active && pd.pack) cands.push_back(*pd.pack);
  } else {
    const bool member = t.get_if<RefTargetView::Field>() || t.get_if<RefTargetView::Method>();
    for (const PackRef& o : s.idxs.ident_idx.owners_with_key(std::string(ref_name(t)))) {
      const GoPackId& id = *o;
      auto pack = loaded_pack(s, id);
      if (!pack) continue;
      if (!member && !(id == decl) && !pack->import_ids().contains(decl)) continue;
      cands.push_back(std::move(*pack));
    }
  }
  logger()->debug("Considering {} packages", cands.size());
  const ProjStubProvider provider = s.stub_provider();

  std::atomic<bool> gave_up = false;
  tbb::parallel_for(std::size_t{0}, cands.size(), [&](std::size_t i) {
    if (gave_up.load(std::memory_order_relaxed)) return;
    if (is_cancelled(cancelled)) {
      gave_up = true;
      return;
    }
    sink(i, search_pack(provider, t, cands[i]));
  });
  // The trees and checkers of a wide search were freed on many pool threads; hand that memory
  // back to the system instead of leaving it with the threads' allocators.
  constexpr std::size_t kWideSearch = 16;
  if (cands.size() >= kWideSearch) memory::release_free_memory();
  if (gave_up) return std::unexpected(cancelled_error());
  return {};
}

// Runs a search through a sink that keeps each part at its order, then concatenates the parts.
template <typename Each>
RefsResult collect(Each&& each) {
  std::mutex mu;
  std::vector<std::vector<NodeCtx>> parts;
  Done done = each([&](std::size_t order, std::vector<NodeCtx>&& sites) {
    std::lock_guard lock(mu);
    if (parts.size() <= order) parts.resize(order + 1);
    parts[order] = std::move(sites);
  });
  if (!done) return std::unexpected(std::move(done.error()));
  std::vector<NodeCtx> out;
  for (auto& p : parts)
    out.insert(out.end(), std::make_move_iterator(p.begin()), std::make_move_iterator(p.end()));
  return out;
}

}  // namespace

RefsResult find_refs_path(const GoProjSnapshot& s, std::string_view path, const RefTargetView& t,
                          const CancelCheck& cancelled) {
  return collect([&](const SiteSink& sink) { return path_each(s, path, t, sink, cancelled); });
}

RefsResult find_refs_global(const GoProjSnapshot& s, const RefTargetView& t,
                            const CancelCheck& cancelled) {
  return collect([&](const SiteSink& sink) { return global_each(s, t, sink, cancelled); });
}

std::expected<void, core::Error> find_refs_each(const GoProjSnapshot& s, const GoPack& decl_pack,
                                                const RefTargetView& t, const SiteSink& sink,
                                                const CancelCheck& cancelled) {
  log::Span span(logger(), "find_refs");
  const RefScope sc = ref_scope(t);
  if (std::holds_alternative<RefScope::None>(sc.v)) return {};
  if (is_builtin_target(t)) return global_each(s, t, sink, cancelled);
  if (std::holds_alternative<RefScope::Local>(sc.v)) {
    if (is_cancelled(cancelled)) return std::unexpected(cancelled_error());
    sink(0, find_refs_decl_local(s, t));
    return {};
  }
  if (is_unexported_name(ref_name(t)))
    return path_each(s, decl_pack.pid().path, t, sink, cancelled);
  return global_each(s, t, sink, cancelled);
}

RefsResult find_refs(const GoProjSnapshot& s, const GoPack& decl_pack, const RefTargetView& t,
                     const CancelCheck& cancelled) {
  return collect(
      [&](const SiteSink& sink) { return find_refs_each(s, decl_pack, t, sink, cancelled); });
}

bool depends_on_decl_pack(DepsCtx& cx, const GoPackId& p, absl::flat_hash_set<GoPackId>& path) {
  // The result, and whether an import on the path was skipped on the way (a negative answer is
  // then only valid for this search, not for the memo).
  struct Walk {
    DepsCtx& cx;
    absl::flat_hash_set<GoPackId>& path;
    std::pair<bool, bool> go(const GoPackId& p, int depth) {
      if (cx.decl_pack.path == "builtin") return {true, false};
      if (p == cx.decl_pack || cx.reaching.contains(p)) return {true, false};
      if (cx.not_reaching.contains(p)) return {false, false};
      // Import chains are bounded; a deeper one counts as reaching, so nothing is lost.
      if (depth > 1000) return {true, false};
      path.insert(p);
      bool cut = false;
      if (auto pd = cx.snapshot->packs.get(p); pd && pd->pack) {
        for (const GoPackId& imp : pd->pack->import_ids()) {
          if (path.contains(imp)) {
            cut = true;
            continue;
          }
          auto [reaches, c] = go(imp, depth + 1);
          if (reaches) {
            cx.reaching.insert(p);
            return {true, false};
          }
          cut |= c;
        }
      }
      path.erase(p);
      if (!cut) cx.not_reaching.insert(p);
      return {false, cut};
    }
  } w{cx, path};
  return w.go(p, 0).first;
}

absl::flat_hash_set<GoPackId> get_packs_to_scan(const GoProjSnapshot& s, const GoPackId& decl_pack,
                                                const RefTargetSet& targets) {
  absl::flat_hash_set<GoPackId> out;
  for (GoPackKind k : {GoPackKind::Prod, GoPackKind::Test, GoPackKind::TestPack})
    out.insert(GoPackId{decl_pack.path, k});
  DepsCtx cx{decl_pack, &s, {}, {}};
  for (const RefTarget& t : targets) {
    if (t.get_if<RefTarget::Label>()) continue;
    const RefTargetView v = view(t);
    const std::string_view name = ref_name(v);
    if (is_unexported_name(name)) continue;
    const bool member = t.get_if<RefTarget::Field>() || t.get_if<RefTarget::Method>();
    for (const PackRef& o : s.idxs.ident_idx.owners_with_key(std::string(name))) {
      const GoPackId& id = *o;
      if (out.contains(id)) continue;
      if (member) {
        absl::flat_hash_set<GoPackId> path;
        if (depends_on_decl_pack(cx, id, path)) out.insert(id);
      } else if (auto pack = loaded_pack(s, id); pack && pack->import_ids().contains(decl_pack)) {
        out.insert(id);
      }
    }
  }
  return out;
}

namespace {

std::vector<RefTargetView> views_of(const RefTargetSet& targets) {
  std::vector<RefTargetView> out;
  out.reserve(targets.size());
  for (const RefTarget& t : targets) out.push_back(view(t));
  return out;
}

std::vector<GoPack> packs_of(const GoProjSnapshot& s, const absl::flat_hash_set<GoPackId>& ids) {
  std::vector<GoPack> out;
  for (const GoPackId& id : ids)
    if (auto p = loaded_pack(s, id)) out.push_back(std::move(*p));
  return out;
}

}  // namespace

std::expected<RefCounts, core::Error> get_ref_counts_opt(const GoProjSnapshot& s,
                                                         const GoPackId& decl_pack,
                                                         const RefTargetSet& targets,
                                                         const CancelCheck& cancelled) {
  log::Span span(logger(), "get_ref_counts_opt");
  const auto scan = get_packs_to_scan(s, decl_pack, targets);
  logger()->debug("{} packages to scan", scan.size());
  const std::vector<RefTargetView> views = views_of(targets);
  const Names names = names_of(views);
  const std::vector<GoPack> packs = packs_of(s, scan);
  const ProjStubProvider provider = s.stub_provider();
  std::atomic<bool> gave_up = false;
  using Counts = std::vector<std::pair<RefTargetView, std::size_t>>;
  auto parts =
      per_pack<std::pair<RefTargetView, std::size_t>>(packs, [&](const GoPack& p) -> Counts {
        if (gave_up.load(std::memory_order_relaxed) || is_cancelled(cancelled)) {
          gave_up = true;
          return {};
        }
        return with_pack_match(provider, p, names, cancelled,
                               [&](std::unique_ptr<RefChecker> cx) -> Counts {
                                 if (!cx) {
                                   if (is_cancelled(cancelled)) gave_up = true;
                                   return {};
                                 }
                                 Counts out;
                                 for (auto& [t, nodes] : cx->map_resolved_refs(views))
                                   out.emplace_back(t, nodes.size());
                                 return out;
                               });
      });
  if (gave_up) return std::unexpected(cancelled_error());
  RefCounts out;
  out.reserve(targets.size());
  for (const RefTarget& t : targets) out.emplace(t, 0);
  for (const auto& part : parts)
    for (const auto& [t, n] : part) {
      auto it = out.find(t);
      if (it == out.end()) core::fatal("get_ref_counts_opt: a count of a target outside the set");
      it->second += n;
    }
  return out;
}

RefsByTarget find_refs_batch(const GoProjSnapshot& s, const GoPackId& decl_pack,
                             const RefTargetSet& targets) {
  log::Span span(logger(), "find_refs_batch");
  if (!s.packs.get(decl_pack)) core::fatal("find_refs_batch: no declaring package");
  const auto scan = get_packs_to_scan(s, decl_pack, targets);
  logger()->debug("{} packages to scan", scan.size());
  const std::vector<RefTargetView> views = views_of(targets);
  const Names names = names_of(views);
  const std::vector<GoPack> packs = packs_of(s, scan);
  const ProjStubProvider provider = s.stub_provider();
  using Part = std::pair<RefTargetView, std::vector<NodeCtx>>;
  auto parts = per_pack<Part>(packs, [&](const GoPack& p) -> std::vector<Part> {
    return with_pack_match(provider, p, names, {},
                           [&](std::unique_ptr<RefChecker> cx) -> std::vector<Part> {
                             if (!cx) return {};
                             std::vector<Part> out;
                             for (auto& [t, nodes] : cx->map_resolved_refs(views))
                               out.emplace_back(t, to_ctxs(p, std::move(nodes)));
                             return out;
                           });
  });
  RefsByTarget out;
  for (const RefTarget& t : targets) out.emplace(t, std::vector<NodeCtx>{});
  for (auto& part : parts)
    for (auto& [t, refs] : part) {
      auto it = out.find(t);
      if (it == out.end()) core::fatal("find_refs_batch: a reference of a target outside the set");
      it->second.insert(it->second.end(), std::make_move_iterator(refs.begin()),
                        std::make_move_iterator(refs.end()));
    }
  return out;
}

}  // namespace qelvish::go_proj::find
