// References at 60 fixed positions of the Go toolchain's `cmd` module (GOROOT/src/cmd, loaded
// once), the way a references request runs after its target is known: the declaration is found,
// then every reference is searched.
//
// The positions: eight named uses of common member names and package-level names (the field
// `Error` of the go command's package loader, `Write` of io.Writer and of bytes.Buffer, the
// fields `Reg` and `Offset` of obj.Addr, `PtrSize` as a package variable and as a field, the
// interface method `Pos` of types2's Object), then four from each of 13 files: identifiers in
// function bodies, sorted into locals, package-level names, members of concrete types and
// interface methods, one of each class per file taken from a fixed place in its list (a class
// a file lacks gives its turn to the next). Names of the universe (`int`, `len`) are no class
// here: their search reads every package. The packages of the position files keep their
// trees, as those of open documents do in the server; every other package's trees are dropped
// after loading.
//
// Each iteration searches every position once; the first iteration is reported apart (what the
// caches hold is then only what loading and earlier positions left). Counters: p50, p90 and max
// of one search in milliseconds over all iterations, the first iteration's p90 and max, the
// slowest named position, the p90 and max of the process CPU time one search took (threads
// summed; on a loaded machine the steadier figure), the references found per iteration and the
// resident memory.
// A second benchmark times the reference counts of two large files' declarations (below).
// REFS_BENCH_VERBOSE=1 prints every search; the other switches are described where they are read.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include <tbb/global_control.h>

#include "go/lang/parser/kinds.hpp"
#include "go/proj/find/refs_batch.hpp"
#include "go/proj/find/search_trees.hpp"
#include "go/proj/find/target_finder.hpp"
#include "go/proj/find/top_level.hpp"
#include "go/proj/testing/proj_fixture.hpp"
#include "go/ty/resolve/syntax.hpp"
#include "tests/support/go_corpus.hpp"
#include "tests/support/proc_status.hpp"

namespace {

using namespace qelvish;
using namespace qelvish::go_proj;
using namespace qelvish::go_proj::find;
namespace syn = go_ty::syn;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;

// A use named by its file, its 1-based line and the identifier's text (the first on the line).
struct Named {
  const char* file;
  int line;
  const char* name;
};
const Named kNamed[] = {
    {"go/internal/load/pkg.go", 758, "Error"},           // field promoted from PackagePublic
    {"internal/bio/must.go", 30, "Write"},               // io.Writer.Write
    {"internal/goobj/funcinfo.go", 35, "Write"},         // bytes.Buffer.Write
    {"internal/obj/x86/asm6.go", 2060, "Reg"},           // obj.Addr.Reg
    {"internal/obj/x86/obj6.go", 157, "Offset"},         // obj.Addr.Offset
    {"compile/internal/ssagen/ssa.go", 518, "PtrSize"},  // types.PtrSize
    {"link/internal/ld/data.go", 403, "PtrSize"},        // sys.Arch.PtrSize
    {"compile/internal/types2/decl.go", 15, "Pos"},      // types2.Object.Pos
};

const char* const kFiles[] = {
    "go/internal/load/pkg.go",
    "go/internal/work/exec.go",
    "go/internal/modload/load.go",
    "compile/internal/types2/expr.go",
    "compile/internal/ssa/rewrite.go",
    "compile/internal/ssagen/ssa.go",
    "compile/internal/noder/reader.go",
    "compile/internal/ir/fmt.go",
    "link/internal/ld/data.go",
    "internal/obj/x86/asm6.go",
    "internal/obj/arm64/asm7.go",
    "asm/internal/asm/parse.go",
    "cgo/gcc.go",
};

enum Class { kLocal, kPackLevel, kMember, kIntfcMethod, kClasses };
const char* const kClassNames[] = {"local", "package", "member", "interface method"};

struct FileIds;

struct Position {
  std::string where;  // file:line:name
  Class cls = kLocal;
  bool named = false;
  go_lang::GoPack pack;
  RefTarget t;
  FileIds* file = nullptr;  // the checker that named the target
};

bool verbose() {
  static const bool v = std::getenv("REFS_BENCH_VERBOSE") != nullptr;
  return v;
}

std::optional<core::RawNode> top_decl_of(const core::RawNode& n) {
  std::optional<core::RawNode> top;
  for (std::optional<core::RawNode> a = n; a; a = a->parent()) {
    auto p = a->parent();
    if (p && syn::is(*p, GoNodeKind::Root)) top = a;
  }
  return top;
}

std::optional<Class> class_of(const GoProjSnapshot& s, const RefTarget& t) {
  const RefTargetView v = view(t);
  // Names of the universe (int, len) are searched in every package: a class of their own, left
  // out; so is the blank identifier, which has no references.
  if (is_builtin_target(v) || std::holds_alternative<RefScope::None>(ref_scope(v).v))
    return std::nullopt;
  if (std::holds_alternative<RefScope::Local>(ref_scope(v).v))
    return t.get_if<RefTarget::Label>() ? std::nullopt : std::optional(kLocal);
  if (t.get_if<RefTarget::Field>()) return kMember;
  if (t.get_if<RefTarget::Method>()) {
    auto f = find_target(s, v);
    if (!f) return std::nullopt;
    return f->method_kind == FoundTarget::MethodKind::MethodElem ? kIntfcMethod : kMember;
  }
  return kPackLevel;
}

// The identifiers of one file with their targets, as a references request at each would see them.
struct FileIds {
  go_lang::GoPack pack;
  go_lang::GoFile file;
  std::unique_ptr<RefChecker> cx;
  std::unique_ptr<ProjStubProvider> provider;

  std::optional<RefTarget> target_at(const core::RawNode& id) {
    auto top = top_decl_of(id);
    if (!top) return std::nullopt;
    cx->check_decl_on_demand(core::RawRef(*top));
    auto r = cx->resolution.decl_ref_of_node(core::RawRef(id));
    if (!r) return std::nullopt;
    return own(*r);
  }
};

struct World {
  std::unique_ptr<go_proj::testing::ProjFixture> fx;
  GoProjSnapshot snap;
  std::vector<Position> positions;
  std::vector<std::unique_ptr<FileIds>> files;
};

FileIds* open_file(World& w, const std::string& rel) {
  auto f = w.fx->file(rel);
  if (!f) return nullptr;
  auto out = std::make_unique<FileIds>(FileIds{
      f->first, f->second, nullptr, std::make_unique<ProjStubProvider>(w.snap.stub_provider())});
  auto stub = out->provider->get_stub(out->pack.pid());
  if (!stub) return nullptr;
  out->cx = std::make_unique<RefChecker>(out->pack, go_ty::copy_stub(stub), *out->provider, false);
  w.files.push_back(std::move(out));
  return w.files.back().get();
}

std::string place_of(const go_lang::GoFile& file, const std::string& rel, const core::RawNode& id) {
  const core::SharedStr file_text = file.text();
  const std::string_view text(*file_text);
  const auto line = 1 + std::count(text.begin(), text.begin() + id.offset(), '\n');
  return rel + ":" + std::to_string(line) + ":" + id.text_string();
}

void pick_named(World& w) {
  for (const Named& n : kNamed) {
    auto fi = open_file(w, n.file);
    if (!fi) continue;
    const core::SharedStr file_text = fi->file.text();
    const std::string_view text(*file_text);
    std::size_t at = 0;
    for (int l = 1; l < n.line && at != std::string_view::npos; ++l) at = text.find('\n', at) + 1;
    const std::size_t end = text.find('\n', at);
    std::optional<core::RawNode> id;
    for (const core::RawNode& t : fi->file.ast().descendants()) {
      if (!syn::is_tok(t, GoTokenKind::Id) || t.offset() < at || t.offset() >= end) continue;
      if (t.text_string() == n.name) {
        id = t;
        break;
      }
    }
    if (!id) continue;
    auto t = fi->target_at(*id);
    if (!t) continue;
    auto cls = class_of(w.snap, *t);
    if (!cls) continue;
    w.positions.push_back(
        {place_of(fi->file, n.file, *id), *cls, true, fi->pack, std::move(*t), fi});
  }
}

void pick_spread(World& w) {
  int turn = 0;
  for (const char* rel : kFiles) {
    auto fi = open_file(w, rel);
    if (!fi) continue;
    std::vector<core::RawNode> by_class[kClasses];
    std::vector<RefTarget> targets[kClasses];
    for (const core::RawNode& n : fi->file.ast().descendants()) {
      if (!syn::is_tok(n, GoTokenKind::Id)) continue;
      auto p = n.parent();
      if (!p || !(syn::is(*p, GoNodeKind::IdExpr) || syn::is(*p, GoNodeKind::SelExpr))) continue;
      auto top = top_decl_of(n);
      if (!top || !syn::is(*top, GoNodeKind::FnDecl)) continue;
      auto t = fi->target_at(n);
      if (!t) continue;
      auto cls = class_of(w.snap, *t);
      if (!cls) continue;
      by_class[*cls].push_back(n);
      targets[*cls].push_back(std::move(*t));
    }
    int taken = 0;
    for (int k = 0; k < kClasses && taken < 4; ++k) {
      const int c = (turn + k) % kClasses;
      if (by_class[c].empty()) continue;
      // A fixed place in the class list, moving with the file's turn.
      const std::size_t i = by_class[c].size() * std::size_t(1 + (turn + taken) % 3) / 4;
      w.positions.push_back(
          {place_of(fi->file, rel, by_class[c][i]), Class(c), false, fi->pack, targets[c][i], fi});
      ++taken;
    }
    // A file with fewer than four classes fills its share from the classes it has.
    for (int c = 0; taken < 4 && c < kClasses; ++c)
      for (std::size_t i = by_class[c].size() / 8; taken < 4 && i < by_class[c].size();
           i += std::max<std::size_t>(1, by_class[c].size() / 5)) {
        w.positions.push_back({place_of(fi->file, rel, by_class[c][i]), Class(c), false, fi->pack,
                               targets[c][i], fi});
        ++taken;
      }
    ++turn;
  }
}

World& world() {
  static World* w = [] {
    auto* w = new World();
    // The project names files by their canonical paths (GOROOT may be a symbolic link).
    std::error_code ec;
    const auto cmd = std::filesystem::canonical(test_support::goroot() + "/src/cmd", ec);
    if (ec) return w;
    w->fx = go_proj::testing::ProjFixture::open_folder(cmd.string());
    if (!w->fx->sync()) return w;
    // The position files are the open documents: their packages keep their trees.
    PackIdSet keep;
    for (const char* rel : kFiles)
      if (auto f = w->fx->file(rel)) keep.insert(f->first.pid());
    for (const Named& n : kNamed)
      if (auto f = w->fx->file(n.file)) keep.insert(f->first.pid());
    w->fx->drop_parsed_trees(keep);
    w->snap = w->fx->snapshot();
    pick_named(*w);
    pick_spread(*w);
    if (verbose())
      for (const Position& p : w->positions)
        std::fprintf(stderr, "%-18s %s\n", kClassNames[p.cls], p.where.c_str());
    return w;
  }();
  return *w;
}

// REFS_BENCH_DUMP=<file:line:name> searches that position only and prints the places found;
// REFS_BENCH_DUMP=all prints them for every position.
bool dump_at(const Position& p) {
  static const char* at = std::getenv("REFS_BENCH_DUMP");
  return at && (p.where == at || std::string_view(at) == "all");
}

void dump(const Position& p, const std::vector<NodeCtx>& refs) {
  for (const NodeCtx& c : refs)
    std::fprintf(stderr, "= %s %s:%u\n", p.where.c_str(),
                 std::string(c.file.url().as_str()).c_str(), unsigned(c.node.offset()));
}

// REFS_BENCH_PERF_CTL=<fifo> names the control fifo of `perf record --control fifo:<fifo> -D -1`:
// the profiler then records the searches only, not the loading.
void perf_ctl(const char* cmd) {
  static const char* fifo = std::getenv("REFS_BENCH_PERF_CTL");
  if (!fifo) return;
  if (std::FILE* f = std::fopen(fifo, "w")) {
    std::fputs(cmd, f);
    std::fclose(f);
  }
}

double process_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double percentile(std::vector<double> ms, std::size_t pct) {
  if (ms.empty()) return 0;
  std::sort(ms.begin(), ms.end());
  return ms[std::min(ms.size() - 1, ms.size() * pct / 100)];
}

void BM_RefsAtPositionsCmd(benchmark::State& state) {
  static tbb::global_control stacks(tbb::global_control::thread_stack_size, 64u << 20);
  if (test_support::goroot().empty()) return state.SkipWithError("no Go toolchain");
  World& w = world();
  if (w.positions.size() < 60) return state.SkipWithError("fewer than 60 positions found");
  std::vector<double> all, first, cpu;
  double named_max = 0;
  std::size_t refs = 0;
  bool first_pass = true;
  perf_ctl("enable\n");
  for (auto _ : state) {
    for (const Position& p : w.positions) {
      if (std::getenv("REFS_BENCH_DUMP") && !dump_at(p)) continue;
      std::size_t found = 0;
      const auto t0 = std::chrono::steady_clock::now();
      const double cpu0 = process_cpu_ms();
      const RefTargetView t = view(p.t);
      auto decl = find_target(w.snap, t);
      // As a request does: a target declared in the file at hand is searched with the checker
      // that named it, any other through the snapshot.
      std::optional<LocalSite> local = local_site(w.snap, t);
      if (local && &local->pack.files() == &p.pack.files()) {
        if (RefsResult r = refs_at_local_site(*p.file->cx, *local, t)) {
          found = r->size();
          if (dump_at(p)) dump(p, *r);
        }
      } else if (auto r = find_refs(w.snap, p.pack, t)) {
        found = r->size();
        if (dump_at(p)) dump(p, *r);
      }
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      const double cpu_ms = process_cpu_ms() - cpu0;
      benchmark::DoNotOptimize(decl);
      refs += found;
      all.push_back(ms);
      cpu.push_back(cpu_ms);
      if (first_pass) first.push_back(ms);
      if (p.named) named_max = std::max(named_max, ms);
      if (verbose())
        std::fprintf(stderr, "%9.2f ms %9.2f cpu %6zu refs  %-16s %s\n", ms, cpu_ms, found,
                     kClassNames[p.cls], p.where.c_str());
    }
    first_pass = false;
  }
  perf_ctl("disable\n");
  state.counters["p50_ms"] = percentile(all, 50);
  state.counters["p90_ms"] = percentile(all, 90);
  state.counters["max_ms"] = percentile(all, 100);
  state.counters["first_p90_ms"] = percentile(first, 90);
  state.counters["first_max_ms"] = percentile(first, 100);
  state.counters["named_max_ms"] = named_max;
  state.counters["cpu_p90_ms"] = percentile(cpu, 90);
  state.counters["cpu_max_ms"] = percentile(cpu, 100);
  state.counters["positions"] = double(w.positions.size());
  state.counters["refs"] = double(refs) / double(state.iterations());
  state.counters["rss_mib"] = test_support::proc_status_mib("VmRSS");
}
BENCHMARK(BM_RefsAtPositionsCmd)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The reference counts of every top-level declaration of a file but its struct fields, as the
// lenses and inlay hints of a whole file ask for them, for load/pkg.go and ssagen/ssa.go (whose
// packages keep their trees, as open documents do). Each iteration counts each file twice: first
// with no tree kept by earlier searches (`cold_ms`, `cold_cpu_ms`: the importers are parsed), then
// again with the trees the first count kept (`kept_ms`). Counters are the slowest over the files
// and iterations; `targets` is the number counted per iteration. REFS_BENCH_VERBOSE=1 prints each
// count with the sum of the references counted.
void BM_FileCountsCmd(benchmark::State& state) {
  static tbb::global_control stacks(tbb::global_control::thread_stack_size, 64u << 20);
  if (test_support::goroot().empty()) return state.SkipWithError("no Go toolchain");
  World& w = world();
  if (!w.fx) return state.SkipWithError("no cmd module");
  const char* const files[] = {"go/internal/load/pkg.go", "compile/internal/ssagen/ssa.go"};
  double cold = 0, cold_cpu = 0, kept = 0;
  std::size_t counted = 0;
  for (auto _ : state) {
    counted = 0;
    for (const char* rel : files) {
      auto f = w.fx->file(rel);
      if (!f) return state.SkipWithError("file not found");
      RefTargetSet set;
      for (const auto& [t, n] : get_file_top_level_targets(w.snap, f->first, f->second))
        if (t.kind != ExtRefTarget::Kind::Field) set.insert(to_ref_target(t, w.snap));
      counted += set.size();
      search_trees().clear();
      for (int pass = 0; pass < 2; ++pass) {
        const auto t0 = std::chrono::steady_clock::now();
        const double cpu0 = process_cpu_ms();
        auto counts = get_ref_counts_opt(w.snap, f->first.pid(), set);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        const double cpu_ms = process_cpu_ms() - cpu0;
        std::size_t refs = 0;
        if (counts)
          for (const auto& [t, n] : *counts) refs += n;
        if (verbose())
          std::fprintf(stderr, "%9.2f ms %9.2f cpu %6zu targets %6zu refs %s %s\n", ms, cpu_ms,
                       set.size(), refs, pass == 0 ? "cold" : "kept", rel);
        if (pass == 0) {
          cold = std::max(cold, ms);
          cold_cpu = std::max(cold_cpu, cpu_ms);
        } else {
          kept = std::max(kept, ms);
        }
      }
    }
  }
  state.counters["cold_ms"] = cold;
  state.counters["cold_cpu_ms"] = cold_cpu;
  state.counters["kept_ms"] = kept;
  state.counters["targets"] = double(counted);
}
BENCHMARK(BM_FileCountsCmd)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
