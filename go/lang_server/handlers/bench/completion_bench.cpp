// Completion in full mode over the `cmd` module of the Go toolchain after its first
// synchronisation (BM_CompletionCmd; BM_CompletionTypingExpr below types in types2/expr.go).
// Positions: in 30 main-module packages spread over `cmd` (every k-th by import path), in the first
// file of each, right after the dot of the third selector inside a function body (dot context) and
// on the first identifier of the last statement of that body's function (simple context): 60
// positions. Each iteration asks all 60; counters give the p50 and p95 of one request in
// milliseconds.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/fs/fs_sync_multi.hpp"
#include "core/fs/tests/test_util.hpp"
#include "core/lsp/channel.hpp"
#include "go/lang/ast/children.hpp"
#include "go/lang_server/handlers/completion.hpp"
#include "go/proj/mod_sync.hpp"
#include "go/proj/proj.hpp"
#include "tests/support/go_corpus.hpp"
#include "tests/support/proc_status.hpp"

namespace {

using namespace qelvish;
using go_lang::GoNodeKind;

struct Workspace {
  fs::FsSyncMulti m;
  std::size_t slot = m.add_client();
  fs::FsClient fsc{m, slot};
  vdata::VData vd;
  go_proj::GoProj proj{vd.reader()};

  bool sync(const std::string& folder) {
    fsc.watch(fs::testing::file_url(folder));
    auto r = go_proj::sync_mods(folder, proj.sync, fsc, false, go_proj::ModTool::go());
    if (r.sync_error) return false;
    m.flush();
    auto w = vd.begin_write();
    go_proj::update_proj(proj, fsc);
    return true;
  }
};

struct Pos {
  std::string uri;
  lsp::Position pos;
};

lsp::Position pos_of(std::string_view text, std::size_t offset) {
  lsp::Position p;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++p.line;
      p.character = 0;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      p.character += static_cast<unsigned char>(text[i]) >= 0xF0 ? 2 : 1;
    }
  }
  return p;
}

std::vector<Pos> pick_positions(const go_proj::GoProjSnapshot& snap) {
  std::vector<go_lang::GoPack> packs;
  for (const auto& id : snap.packs.keys()) {
    auto pd = snap.packs.get(id);
    if (pd && pd->pack && pd->role == go_proj::ModRole::Main && !pd->pack->files().empty() &&
        id.kind == go_lang::GoPackKind::Prod)
      packs.push_back(*pd->pack);
  }
  std::sort(packs.begin(), packs.end(),
            [](const auto& a, const auto& b) { return a.pid().path < b.pid().path; });
  std::vector<Pos> out;
  const std::size_t step = std::max<std::size_t>(1, packs.size() / 45);
  for (std::size_t i = 0; i < packs.size() && out.size() < 60; i += step) {
    const go_lang::GoFile& f = packs[i].files().front();
    const core::RawNode root = f.ast();
    const std::string text = *f.text();
    int sels = 0;
    std::optional<std::size_t> dot, simple;
    for (core::RawRef n : core::RawRef(root).descendants()) {
      if (dot) break;
      if (!n.is_composite(go_lang::raw(GoNodeKind::SelExpr))) continue;
      bool in_body = false;
      for (auto a = n.parent(); a; a = a->parent())
        if (a->is_composite(go_lang::raw(GoNodeKind::BlockStmt))) in_body = true;
      if (!in_body || ++sels < 3) continue;
      auto tok = go_lang::child_token(n, go_lang::GoTokenKind::Dot);
      if (!tok) continue;
      dot = tok->offset() + 1;
      for (auto a = n.parent(); a; a = a->parent())
        if (a->is_composite(go_lang::raw(GoNodeKind::BlockStmt)) && a->parent() &&
            a->parent()->is_composite(go_lang::raw(GoNodeKind::FnDecl))) {
          for (core::RawRef t : a->descendants())
            if (t.is_token_of(go_lang::raw(go_lang::GoTokenKind::Id))) simple = t.offset();
          break;
        }
    }
    if (!dot || !simple) continue;
    const std::string uri(f.url().as_str());
    out.push_back({uri, pos_of(text, *dot)});
    out.push_back({uri, pos_of(text, *simple)});
  }
  return out;
}

// The items of an answer, a plain array or a list.
std::size_t item_count(
    const std::variant<std::vector<lsp::CompletionItem>, lsp::CompletionList>& r) {
  if (const auto* l = std::get_if<lsp::CompletionList>(&r)) return l->items.size();
  return std::get<std::vector<lsp::CompletionItem>>(r).size();
}

// The `cmd` module, synchronised once for every benchmark of the run.
Workspace* cmd_workspace(benchmark::State& state) {
  static std::unique_ptr<Workspace> ws;
  if (!ws) {
    ws = std::make_unique<Workspace>();
    if (!ws->sync(test_support::goroot() + "/src/cmd")) {
      state.SkipWithError("cmd module synchronisation failed");
      ws.reset();
      return nullptr;
    }
  }
  return ws.get();
}

void BM_CompletionCmd(benchmark::State& state) {
  Workspace* ws = cmd_workspace(state);
  if (!ws) return;
  const go_proj::GoProjSnapshot snap = ws->proj.snapshot();
  const auto positions = pick_positions(snap);
  lang_server::DocVersions versions(ws->vd.reader());
  auto [tx, rx] = lsp::make_channel<lsp::detail::DispatchEvent>();
  const lsp::Client client = lsp::Client::for_tests(tx);
  go_config::GoLsConfig cfg;
  cfg.full_lsp = true;
  std::vector<double> ms;
  std::size_t items = 0, answered = 0;
  for (auto _ : state) {
    for (const Pos& p : positions) {
      const auto t0 = std::chrono::steady_clock::now();
      auto r = go_ls::handlers::provide_completion(
          client, lsp::CompletionParams{{p.uri}, p.pos, std::nullopt}, snap, versions.view(), cfg);
      ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      if (r && *r) {
        items += item_count(**r);
        ++answered;
      }
    }
    while (rx.try_recv()) {
    }
  }
  std::sort(ms.begin(), ms.end());
  if (!ms.empty()) {
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
  }
  state.counters["positions"] = static_cast<double>(positions.size());
  state.counters["rss_mib"] = test_support::proc_status_mib("VmRSS");
  state.counters["peak_rss_mib"] = test_support::proc_status_mib("VmHWM");
  state.counters["answered"] =
      static_cast<double>(answered) / std::max<double>(1, state.iterations());
  state.counters["items"] = static_cast<double>(items) / std::max<double>(1, state.iterations());
}
BENCHMARK(BM_CompletionCmd)->Unit(benchmark::kMillisecond)->Iterations(3);

// Typing in cmd/compile/internal/types2/expr.go: at every 7th identifier inside a function body,
// the cursor one and then three characters into it (the prefix typed so far), and the same after
// the dot of every 3rd selector (`pkg.` or `x.` with a prefix of its name). Counters: p50 and p90
// of one request in milliseconds, and the mean number of items per answer, for identifiers
// (`id_*`) and for selectors (`sel_*`).
void BM_CompletionTypingExpr(benchmark::State& state) {
  Workspace* ws = cmd_workspace(state);
  if (!ws) return;
  const go_proj::GoProjSnapshot snap = ws->proj.snapshot();
  std::optional<go_lang::GoFile> file;
  for (const auto& id : snap.packs.keys()) {
    if (id.path != "cmd/compile/internal/types2" || id.kind != go_lang::GoPackKind::Prod) continue;
    if (auto pd = snap.packs.get(id); pd && pd->pack)
      for (const go_lang::GoFile& f : pd->pack->files())
        if (f.url().as_str().ends_with("/types2/expr.go")) file = f;
  }
  if (!file) {
    state.SkipWithError("types2/expr.go not found");
    return;
  }
  const std::string text = *file->text();
  const std::string uri(file->url().as_str());
  std::vector<lsp::Position> ids, sels;
  std::size_t n_id = 0, n_sel = 0;
  for (core::RawRef t : core::RawRef(file->ast()).descendants()) {
    if (!t.is_token_of(go_lang::raw(go_lang::GoTokenKind::Id)) || t.len() < 3) continue;
    bool in_body = false;
    for (auto a = t.parent(); a && !in_body; a = a->parent())
      in_body = a->is_composite(go_lang::raw(GoNodeKind::BlockStmt));
    if (!in_body) continue;
    auto prev = t.prev_leaf();
    const bool sel_name = prev && prev->is_token_of(go_lang::raw(go_lang::GoTokenKind::Dot));
    if (sel_name ? n_sel++ % 3 != 0 : n_id++ % 7 != 0) continue;
    for (std::size_t typed : {1, 3})
      (sel_name ? sels : ids).push_back(pos_of(text, t.offset() + typed));
  }
  lang_server::DocVersions versions(ws->vd.reader());
  auto [tx, rx] = lsp::make_channel<lsp::detail::DispatchEvent>();
  const lsp::Client client = lsp::Client::for_tests(tx);
  go_config::GoLsConfig cfg;
  cfg.full_lsp = true;
  struct Series {
    std::vector<double> ms;
    std::size_t items = 0, answers = 0;
  } id_s, sel_s;
  for (auto _ : state) {
    for (auto [positions, series] : {std::pair{&ids, &id_s}, std::pair{&sels, &sel_s}})
      for (const lsp::Position& p : *positions) {
        const auto t0 = std::chrono::steady_clock::now();
        auto r = go_ls::handlers::provide_completion(
            client, lsp::CompletionParams{{uri}, p, std::nullopt}, snap, versions.view(), cfg);
        series->ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
        ++series->answers;
        if (r && *r) series->items += item_count(**r);
      }
    while (rx.try_recv()) {
    }
  }
  for (auto [name, series] : {std::pair{"id", &id_s}, std::pair{"sel", &sel_s}}) {
    std::sort(series->ms.begin(), series->ms.end());
    if (series->ms.empty()) continue;
    const std::string n = name;
    state.counters[n + "_p50_ms"] = series->ms[series->ms.size() / 2];
    state.counters[n + "_p90_ms"] = series->ms[series->ms.size() * 9 / 10];
    state.counters[n + "_items"] =
        static_cast<double>(series->items) / static_cast<double>(series->answers);
    state.counters[n + "_positions"] = static_cast<double>(series->ms.size()) / state.iterations();
  }
}
BENCHMARK(BM_CompletionTypingExpr)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
