// extract.var executed in a large file of the Go toolchain: crypto/internal/nistec/fiat's
// p521_fiat64.go (about 5,500 lines), loaded with its imports as the server loads a package.
// The expression is the first call of the file's middle function body; each iteration runs the
// execution as the server does (type check of the declaration around it, names visible at the
// block's end, the edit of a private copy of the tree, reprint and line diff). Reported: p50
// and p95 of one execution in milliseconds.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "go/checkers/tests/goroot_sample.hpp"
#include "go/code_cmd/raw_cmd.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/ty/check/checker.hpp"
#include "go/ty/stubbuild/stub_build.hpp"

namespace qelvish::go_code_cmds {
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_extract_var();
}

namespace {

using namespace qelvish;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kPack = "crypto/internal/nistec/fiat";
constexpr std::string_view kFile = "p521_fiat64.go";

double pct(std::vector<double> v, int p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * p / 100)];
}

void BM_ExtractVarLargeFile(benchmark::State& state) {
  if (test_support::goroot().empty()) return state.SkipWithError("no Go toolchain");
  const auto loaded = go_checkers::testing::load_goroot_sample({std::string(kPack)}, false);
  if (!loaded) return state.SkipWithError("package not loaded");
  const go_lang::GoPack* pack = nullptr;
  const go_lang::GoFile* file = nullptr;
  for (const auto& lp : loaded->packs)
    if (lp.pack.pid().path == kPack && lp.pack.pid().kind == go_lang::GoPackKind::Prod)
      for (const auto& f : lp.pack.files())
        if (f.url().last_segment() == kFile) {
          pack = &lp.pack;
          file = &f;
        }
  if (!file) return state.SkipWithError("file not found");
  // The first call in the body of the middle function declaration.
  const core::RawNode root = file->ast();
  std::vector<core::RawNode> fns;
  for (const core::RawNode& c : root.children())
    if (c.is_composite(go_lang::raw(go_lang::GoNodeKind::FnDecl))) fns.push_back(c);
  if (fns.empty()) return state.SkipWithError("no function");
  std::optional<core::RawNode> call;
  for (const core::RawNode& d : fns[fns.size() / 2].descendants())
    if (d.is_composite(go_lang::raw(go_lang::GoNodeKind::AppExpr))) {
      call = d;
      break;
    }
  if (!call) return state.SkipWithError("no call");
  const go_code_cmd::CmdCtx ctx{loaded->snap, *pack, *file, {call->offset(), 0}};
  const auto cmd = go_code_cmds::make_extract_var();
  std::vector<go_code_cmd::CmdAction> actions;
  // Offered as for a request the user invoked, with the package's checker.
  const auto stubs = loaded->snap.stub_provider();
  auto cx = go_ty::build_pack_stub<core::SharedLayer, go_ty::StubBuildClient>(*pack, stubs, true);
  cmd->actions(ctx, {}, cx.get(), actions);
  if (actions.empty()) return state.SkipWithError("extract.var not offered");
  const nlohmann::json args = nlohmann::json::parse(actions[0].args.get().dump());
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto out = cmd->exec_raw(ctx, args);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (!out) return state.SkipWithError(out.error().message.c_str());
    benchmark::DoNotOptimize(out);
  }
  const core::SharedStr text = file->text();
  state.counters["lines"] = double(std::count(text->begin(), text->end(), '\n'));
  state.counters["p50_ms"] = pct(ms, 50);
  state.counters["p95_ms"] = pct(ms, 95);
}

}  // namespace

BENCHMARK(BM_ExtractVarLargeFile)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();
BENCHMARK_MAIN();
