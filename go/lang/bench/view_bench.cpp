// The typed node view over the Go toolchain's sources (outside testdata): a
// walk that converts every node to the sum types and reads the headers of
// if / for / switch statements, binary operators and method receivers.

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
std::size_t walk(const RawNode& root) {
  std::size_t sum = 0;
  for (auto d = root.descendants(); auto n = d.next();) {
    if (n->is_token()) continue;
    if (auto s = Stmt<RawNode>::cast_ref(*n)) {
      sum += static_cast<std::size_t>(s->kind());
      if (auto i = s->get_if<IfStmt<RawNode>>()) sum += i->cond().has_value() + i->init().has_value();
      if (auto f = s->get_if<ForStmt<RawNode>>()) sum += f->clauses().cond.has_value();
      if (auto w = s->get_if<SwitchStmt<RawNode>>()) sum += w->tag_stmt().has_value();
      if (auto a = s->get_if<AssignStmt<RawNode>>()) sum += static_cast<std::size_t>(a->op());
    } else if (auto e = Expr<RawNode>::cast_ref(*n)) {
      sum += static_cast<std::size_t>(e->kind());
      if (auto b = e->get_if<BinExpr<RawNode>>()) sum += static_cast<std::size_t>(b->op());
    } else if (auto r = MethodReceiver<RawNode>::cast_ref(*n)) {
      sum += r->parse().has_value();
    }
  }
  return sum;
}

void BM_TypedWalk(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.roots.empty()) {
    state.SkipWithError("no Go toolchain sources");
    return;
  }
  for (auto _ : state) {
    std::size_t sum = 0;
    for (const RawNode& r : c.roots) sum += walk(r);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
  state.counters["files"] = static_cast<double>(c.roots.size());
}
BENCHMARK(BM_TypedWalk)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
