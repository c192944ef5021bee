// Every inspection over the production files of one large package (go/types, its dependencies'
// stubs built beforehand), throughput in source bytes per second:
// - BM_Inspections: the eight checkers over every file, the package's type-check context built
//   and every declaration checked once beforehand;
// - BM_OneInspection/i: the i-th checker of the list alone;
// - BM_CheckAndInspect: the whole file check as the server runs it per file: the context, the
//   file's declarations, then the checkers (all files of the package in turn).

#include <benchmark/benchmark.h>

#include <memory>
#include <typeinfo>
#include <vector>

#include "go/lang/ast/typed.hpp"
#include "go/lang_server/registry/registry.hpp"
#include "go/ty/stubbuild/stub_build.hpp"
#include "go/ty/tests/check_packs.hpp"

namespace {

using namespace qelvish;
using Cx = go_checker::FileTyChecker;

struct Corpus {
  std::vector<go_ty::testing::ListedPack> packs;
  std::unique_ptr<go_ty::testing::SlotProvider> stubs;
  const go_lang::GoPack* target = nullptr;
  std::int64_t bytes = 0;
  vdata::VData vd;
  std::unique_ptr<go_proj::GoProj> proj;
  go_ls::Registry reg;
};

const Corpus& corpus() {
  static Corpus* c = [] {
    auto* c = new Corpus;
    auto packs = go_ty::testing::go_list_packs("go/types");
    if (!packs) return c;
    c->packs = std::move(*packs);
    c->stubs = std::make_unique<go_ty::testing::SlotProvider>(c->packs);
    for (std::size_t i = 0; i < c->packs.size(); ++i) {
      const auto& p = c->packs[i].pack;
      for (const auto& f : p.files()) (void)f.ast();
      c->stubs->publish(i, go_ty::build_frozen_stub(p, *c->stubs));
      if (p.pid().path == "go/types") {
        c->target = &p;
        c->bytes = static_cast<std::int64_t>(c->packs[i].bytes);
      }
    }
    c->proj = std::make_unique<go_proj::GoProj>(c->vd.reader());
    go_config::GoLsConfig all;
    all.full_lsp = all.broken_refs_enabled = all.unused_imports_enabled = all.depr_refs_enabled =
        all.shadow_inspection_enabled = all.go_checks = true;
    c->reg = go_ls::Registry::build(all);
    return c;
  }();
  return *c;
}

void check_file_decls(Cx& cx, const go_lang::GoFile& f) {
  const core::RawNode root = f.ast();
  for (auto d = core::RawRef(root).first_child(); d; d = d->next_sibling())
    if (go_lang::Decl<core::RawRef>::can_cast(*d)) cx.check_decl_on_demand(*d);
}

// The target package's checker with every top-level declaration of every file checked, as an
// open-file check leaves it before the inspections run.
auto checked_target(const Corpus& c) {
  auto cx =
      go_ty::build_pack_stub<core::SharedLayer, go_ty::StubBuildClient>(*c.target, *c.stubs, false);
  for (const auto& f : c.target->files()) check_file_decls(*cx, f);
  return cx;
}

void BM_Inspections(benchmark::State& state) {
  const Corpus& c = corpus();
  if (!c.target) return state.SkipWithError("no Go toolchain");
  const go_proj::GoProjSnapshot snap = c.proj->snapshot();
  auto cx = checked_target(c);
  std::size_t diags = 0;
  for (auto _ : state)
    for (const auto& f : c.target->files()) {
      auto got = go_checker::run_checkers(*c.reg.checkers, {snap, *c.target, f}, *cx);
      diags = got.size();
      benchmark::DoNotOptimize(got.data());
    }
  state.SetBytesProcessed(state.iterations() * c.bytes);
  state.counters["diags_last_file"] = static_cast<double>(diags);
}
BENCHMARK(BM_Inspections)->Unit(benchmark::kMillisecond);

// One checker alone (state.range(0): its place in the registry's list), to see where time goes.
void BM_OneInspection(benchmark::State& state) {
  const Corpus& c = corpus();
  if (!c.target) return state.SkipWithError("no Go toolchain");
  const go_proj::GoProjSnapshot snap = c.proj->snapshot();
  auto cx = checked_target(c);
  const go_checker::CheckerList one = {(*c.reg.checkers).at(state.range(0))};
  for (auto _ : state)
    for (const auto& f : c.target->files()) {
      auto got = go_checker::run_checkers(one, {snap, *c.target, f}, *cx);
      benchmark::DoNotOptimize(got.data());
    }
  state.SetBytesProcessed(state.iterations() * c.bytes);
  const go_checker::Checker& ch = *one.front();
  state.SetLabel(typeid(ch).name());
}
BENCHMARK(BM_OneInspection)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

void BM_CheckAndInspect(benchmark::State& state) {
  const Corpus& c = corpus();
  if (!c.target) return state.SkipWithError("no Go toolchain");
  const go_proj::GoProjSnapshot snap = c.proj->snapshot();
  for (auto _ : state)
    for (const auto& f : c.target->files()) {
      auto cx = go_ty::build_pack_stub<core::SharedLayer, go_ty::StubBuildClient>(*c.target,
                                                                                  *c.stubs, false);
      check_file_decls(*cx, f);
      auto got = go_checker::run_checkers(*c.reg.checkers, {snap, *c.target, f}, *cx);
      benchmark::DoNotOptimize(got.data());
    }
  state.SetBytesProcessed(state.iterations() * c.bytes);
}
BENCHMARK(BM_CheckAndInspect)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
