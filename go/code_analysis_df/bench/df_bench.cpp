// Function bodies lowered and analysed per second (reachability, sharing, liveness, reaching
// definitions) over the Go toolchain's sources. The packages are parsed and type-checked once,
// outside the timed loop.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "go/code_analysis_df/core/liveness.hpp"
#include "go/code_analysis_df/core/reaching_defs.hpp"
#include "go/code_analysis_df/go/file_check.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/ty/stubbuild/stub_build.hpp"
#include "go/ty/tests/fixtures.hpp"
#include "go/ty/tests/resolve_diff_corpus.hpp"

namespace qelvish::df {
namespace {

using Lowering = FnLowering<FileTyChecker>;

struct Corpus {
  std::vector<go_ty::testing::CorpusPack> packs;
  go_ty::testing::MapProvider prov;
  std::vector<std::unique_ptr<FileTyChecker>> checkers;
  // (checker index, function node)
  std::vector<std::pair<std::size_t, core::RawNode>> fns;
};

const Corpus& corpus() {
  static const Corpus* c = [] {
    auto* c = new Corpus;
    c->packs = go_ty::testing::goroot_packs();
    c->prov.add(go_ty::build_universe());
    for (const auto& p : c->packs) {
      try {
        auto cx = go_ty::build_pack_stub<core::SharedLayer, go_ty::StubBuildClient>(p.pack, c->prov,
                                                                                    true);
        const std::size_t k = c->checkers.size();
        for (const auto& f : p.pack.files()) {
          if (!p.pack.counts(f)) continue;
          const core::RawNode root = f.ast();
          for (auto d = root.first_child(); d; d = d->next_sibling()) {
            if (!go_lang::Decl<core::RawNode>::can_cast(*d)) continue;
            cx->check_decl_on_demand(core::RawRef(*d));
            core::Descendants<core::RawNode> walk(*d);
            while (auto n = walk.next())
              if (n->kind().is_composite(go_lang::raw(go_lang::GoNodeKind::FnDecl)) ||
                  n->kind().is_composite(go_lang::raw(go_lang::GoNodeKind::FnLitExpr)))
                c->fns.emplace_back(k, *n);
          }
        }
        c->checkers.push_back(std::move(cx));
      } catch (...) {
      }
      if (c->fns.size() > 40000) break;  // enough for a stable figure
    }
    return c;
  }();
  return *c;
}

// The work of the data-flow checker per function: the program, reachability, sharing, liveness;
// with `defs` also reaching definitions (the code commands' extra analysis).
void lower_and_analyse(benchmark::State& state, bool defs) {
  const Corpus& c = corpus();
  std::size_t bodies = 0;
  for (auto _ : state) {
    for (const auto& [k, fn] : c.fns) {
      auto p = Lowering::build_func_df(*c.checkers[k], core::RawRef(fn));
      if (!p) continue;
      ++bodies;
      auto reach = run_reachability(*p);
      auto sharing = run_sharing(*p);
      auto live = run_liveness({sharing, *p});
      benchmark::DoNotOptimize(reach);
      benchmark::DoNotOptimize(live);
      if (defs) {
        auto d = reaching_defs(*p);
        benchmark::DoNotOptimize(d);
      }
    }
  }
  state.counters["bodies/s"] =
      benchmark::Counter(static_cast<double>(bodies), benchmark::Counter::kIsRate);
}
void BM_LowerAndCheck(benchmark::State& state) {
  lower_and_analyse(state, false);
}
void BM_LowerAndAllAnalyses(benchmark::State& state) {
  lower_and_analyse(state, true);
}
BENCHMARK(BM_LowerAndCheck)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LowerAndAllAnalyses)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qelvish::df

BENCHMARK_MAIN();
