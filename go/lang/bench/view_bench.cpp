// The typed node view over the Go toolchain's sources (outside testdata): a
// walk that converts every node to the sum types and reads the headers of
// if / for / switch statements, binary operators and method receivers, once
// over owning handles (RawNode: an atomic step per handle copy) and once over
// borrowed ones (RawRef: none).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "go/lang/ast/ast.hpp"
#include "go/lang/parser/parser.hpp"
#include "tests/support/go_corpus.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qelvish;
using namespace qelvish::go_lang;
using core::RawNode;

struct Corpus {
  std::vector<RawNode> roots;
  std::size_t bytes = 0;
};

const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus out;
    const std::string src = test_support::goroot_src();
    if (src.empty()) return out;
    for (const auto& p : test_support::go_files(src, true)) {
      core::SharedStr text = core::make_shared_str(test_support::read_file(p));
      out.bytes += text->size();
      core::RawTree t = parse_go_file(text, nullptr);
      t.compute_len(t.root());
      const core::NodeId r = t.root();
      out.roots.emplace_back(core::share_tree(std::move(t)), r);
    }
    return out;
  }();
  return c;
}

// Converts every node and reads a few accessors; returns a checksum.
template <typename N>
std::size_t walk(const N& root) {
  std::size_t sum = 0;
  for (auto d = root.descendants(); auto n = d.next();) {
    if (n->is_token()) continue;
    if (auto s = Stmt<N>::cast_ref(*n)) {
      sum += static_cast<std::size_t>(s->kind());
      if (auto i = s->template get_if<IfStmt<N>>())
        sum += i->cond().has_value() + i->init().has_value();
      if (auto f = s->template get_if<ForStmt<N>>()) sum += f->clauses().cond.has_value();
      if (auto w = s->template get_if<SwitchStmt<N>>()) sum += w->tag_stmt().has_value();
      if (auto a = s->template get_if<AssignStmt<N>>()) sum += static_cast<std::size_t>(a->op());
    } else if (auto e = Expr<N>::cast_ref(*n)) {
      sum += static_cast<std::size_t>(e->kind());
      if (auto b = e->template get_if<BinExpr<N>>()) sum += static_cast<std::size_t>(b->op());
    } else if (auto r = MethodReceiver<N>::cast_ref(*n)) {
      sum += r->parse().has_value();
    }
  }
  return sum;
}

// The walk over every file, with handles of type N (RawNode or RawRef).
template <typename N>
void BM_TypedWalk(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.roots.empty()) {
    state.SkipWithError("no Go toolchain sources");
    return;
  }
  std::size_t check = 0;
  for (auto _ : state) {
    std::size_t sum = 0;
    for (const RawNode& r : c.roots) sum += walk(N(r));
    benchmark::DoNotOptimize(sum);
    check = sum;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
  state.counters["files"] = static_cast<double>(c.roots.size());
  // Both handle types must see the same tree: equal checksums.
  state.counters["checksum"] = static_cast<double>(check);
}
BENCHMARK_TEMPLATE(BM_TypedWalk, core::RawNode)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_TEMPLATE(BM_TypedWalk, core::RawRef)->Unit(benchmark::kMillisecond)->Iterations(3);
// Four threads walking the same trees at once, as request workers do: owning handles then
// contend for the trees' reference counts.
BENCHMARK_TEMPLATE(BM_TypedWalk, core::RawNode)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Threads(4)
    ->UseRealTime();
BENCHMARK_TEMPLATE(BM_TypedWalk, core::RawRef)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Threads(4)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
