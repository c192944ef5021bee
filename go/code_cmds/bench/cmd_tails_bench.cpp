// Two commands at sites of the Go toolchain where they used to be slow, each package loaded with
// its imports as the server loads it:
// - add.var.type offered on `var` of cmd/compile/internal/ssa's addressingmodes.go:115 (a map
//   literal of some hundred entries in a package of 500,000 lines), as a code-action request the
//   user invoked makes the offer: the pooled package checker, the declaration around the cursor
//   checked, then the command's actions. Reported: p50 and p95 of one offer, and of the command's
//   actions alone (the first offer also builds the pooled checker and checks the declaration).
// - the quick fixes of every "Unhandled error" finding of cmd/compile/internal/types2's api.go,
//   each run as for an editor that gets the edits in the action list. Reported: p50 and p95 of one
//   site (all its fixes run), and of one run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "go/checkers/tests/goroot_sample.hpp"
#include "go/code_cmd/raw_cmd.hpp"
#include "go/code_cmds/checker.hpp"
#include "go/query/pack_checker.hpp"
#include "tests/support/cmd_files.hpp"

namespace qelvish::go_code_cmds {
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_add_var_type();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_ignore_or_handle_unhandled_error();
}  // namespace qelvish::go_code_cmds

namespace {

using namespace qelvish;
using Clock = std::chrono::steady_clock;
using bench_support::ms_since;
using bench_support::percentile;

// The loaded sample and its package `path` (production kind) with the file named `name`.
struct TailsSite {
  std::unique_ptr<go_checkers::testing::GorootSample> loaded;
  const go_lang::GoPack* pack = nullptr;
  const go_lang::GoFile* file = nullptr;
};

TailsSite load_tails_site(std::string_view path, std::string_view name) {
  TailsSite s;
  s.loaded = go_checkers::testing::load_goroot_sample({std::string(path)}, false);
  if (!s.loaded) return s;
  for (const auto& lp : s.loaded->packs)
    if (lp.pack.pid().path == path && lp.pack.pid().kind == go_lang::GoPackKind::Prod)
      for (const auto& f : lp.pack.files())
        if (f.url().last_segment() == name) {
          s.pack = &lp.pack;
          s.file = &f;
        }
  return s;
}

// The byte offset where 1-based line `line` starts.
std::optional<std::uint32_t> line_start(std::string_view text, std::size_t line) {
  std::size_t at = 0;
  for (std::size_t l = 1; l < line; ++l) {
    at = text.find('\n', at);
    if (at == std::string_view::npos) return std::nullopt;
    ++at;
  }
  return static_cast<std::uint32_t>(at);
}

void BM_AddVarTypeOfferOnHugeVar(benchmark::State& state) {
  if (test_support::goroot().empty()) return state.SkipWithError("no Go toolchain");
  const TailsSite site = load_tails_site("cmd/compile/internal/ssa", "addressingmodes.go");
  if (!site.file) return state.SkipWithError("file not found");
  const core::SharedStr text = site.file->text();
  const auto at = line_start(*text, 115);
  if (!at || !std::string_view(*text).substr(*at).starts_with("var "))
    return state.SkipWithError("no var declaration at line 115");
  const go_code_cmd::CmdCtx ctx{site.loaded->snap, *site.pack, *site.file, {*at, 0}};
  const auto cmd = go_code_cmds::make_add_var_type();
  const std::vector<core::RawNode> toks = site.file->ast().tokens_at_offset(*at);
  std::vector<double> ms, actions_ms;
  std::size_t offered = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    std::shared_ptr<go_query::PackChecker> pc =
        go_query::cached_pack_checker(site.loaded->snap, *site.pack);
    go_query::check_enclosing_top_decl(*pc->cx, toks.front());
    std::vector<go_code_cmd::CmdAction> actions;
    const auto t1 = Clock::now();
    cmd->actions(ctx, {}, pc->cx.get(), actions);
    actions_ms.push_back(ms_since(t1));
    ms.push_back(ms_since(t0));
    offered = actions.size();
  }
  state.counters["offered"] = double(offered);
  state.counters["p50_ms"] = percentile(ms, 50);
  state.counters["p95_ms"] = percentile(ms, 95);
  state.counters["actions_p50_ms"] = percentile(actions_ms, 50);
  state.counters["actions_p95_ms"] = percentile(actions_ms, 95);
}

void BM_UnhandledErrorFixes(benchmark::State& state) {
  if (test_support::goroot().empty()) return state.SkipWithError("no Go toolchain");
  const TailsSite site = load_tails_site("cmd/compile/internal/types2", "api.go");
  if (!site.file) return state.SkipWithError("file not found");
  const go_code_cmds::CodeCmdChecker inspection({.unhandled_errors = true});
  std::vector<go_checker::Diag> findings;
  {
    auto pc = go_query::cached_pack_checker(site.loaded->snap, *site.pack);
    const go_checker::FileCheckCtx fctx{site.loaded->snap, *site.pack, *site.file};
    go_query::check_file_on_demand(*pc->cx, *site.file);
    inspection.check(fctx, *pc->cx, findings);
  }
  if (findings.empty()) return state.SkipWithError("no finding");
  const auto cmd = go_code_cmds::make_ignore_or_handle_unhandled_error();
  std::vector<double> site_ms, run_ms;
  std::size_t runs = 0;
  for (auto _ : state) {
    for (const go_checker::Diag& d : findings) {
      const auto t0 = Clock::now();
      const go_code_cmd::CmdCtx ctx{site.loaded->snap, *site.pack, *site.file, {d.start, d.len}};
      std::vector<go_code_cmd::CmdAction> actions;
      cmd->actions(ctx, std::span(&d, 1), nullptr, actions);
      for (const go_code_cmd::CmdAction& a : actions) {
        const auto t1 = Clock::now();
        const nlohmann::json args = nlohmann::json::parse(a.args.get().dump());
        auto out = cmd->exec_raw(ctx, args);
        run_ms.push_back(ms_since(t1));
        if (!out) return state.SkipWithError(out.error().message.c_str());
        benchmark::DoNotOptimize(out);
        ++runs;
      }
      site_ms.push_back(ms_since(t0));
    }
  }
  state.counters["sites"] = double(findings.size());
  state.counters["runs"] = double(runs);
  state.counters["site_p50_ms"] = percentile(site_ms, 50);
  state.counters["site_p95_ms"] = percentile(site_ms, 95);
  state.counters["run_p50_ms"] = percentile(run_ms, 50);
  state.counters["run_p95_ms"] = percentile(run_ms, 95);
}

}  // namespace

BENCHMARK(BM_AddVarTypeOfferOnHugeVar)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseRealTime();
BENCHMARK(BM_UnhandledErrorFixes)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_MAIN();
