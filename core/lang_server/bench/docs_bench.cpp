// State-thread cost of the document events: one-character edits in a 1 MB document.

#include <benchmark/benchmark.h>

#include <string>

#include "core/lang_server/docs.hpp"

namespace qelvish::lang_server {
namespace {

// Keeps the text as a mirror would: the store hands it the whole joined text every time.
struct HoldingMirror final : DocMirror {
  SharedText last;
  void add_doc(const Url&, SharedText t) override { last = std::move(t); }
  void change_doc(const Url&, SharedText t) override {
    // A mirror compares the new text with the one it holds before recording a change.
    if (!last || *last != *t) last = std::move(t);
  }
  void rm_doc(const Url&) override { last.reset(); }
  void flush() override {}
};

std::string go_like_text(size_t bytes) {
  std::string line = "\tresult := compute(alpha, beta, gamma) + offset // a comment\n";
  std::string s = "package main\n\nfunc main() {\n";
  while (s.size() < bytes) s += line;
  s += "}\n";
  return s;
}

lsp::DidChangeTextDocumentParams one_char(const std::string& uri, int32_t v, uint32_t line) {
  lsp::DidChangeTextDocumentParams p;
  p.textDocument.uri = uri;
  p.textDocument.version = v;
  lsp::TextDocumentContentChangeEvent e;
  e.range = lsp::Range{{line, 5}, {line, 5}};
  e.text = "x";
  p.contentChanges.push_back(e);
  return p;
}

void run(benchmark::State& state, const std::string& uri) {
  DocStore s;
  HoldingMirror m;
  std::string text = go_like_text(1 << 20);
  lsp::DidOpenTextDocumentParams o;
  o.textDocument.uri = uri;
  o.textDocument.languageId = "go";
  o.textDocument.version = 1;
  o.textDocument.text = text;
  s.apply(m, o);
  int32_t v = 1;
  uint32_t lines = static_cast<uint32_t>(s.get(*s.open_urls().begin())->lines.size());
  for (auto _ : state) {
    s.apply(m, one_char(uri, ++v, 3 + (static_cast<uint32_t>(v) * 7919u) % (lines - 5)));
    if (v % 64 == 0) s.gc();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["doc_bytes"] = static_cast<double>(text.size());
}

// A file URL: the store, the mirror's whole text and the versioned map.
void BM_DidChangeOneChar1MbFile(benchmark::State& state) { run(state, "file:///w/big.go"); }
// Another scheme: the store alone.
void BM_DidChangeOneChar1MbUntitled(benchmark::State& state) { run(state, "untitled:big"); }

BENCHMARK(BM_DidChangeOneChar1MbFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DidChangeOneChar1MbUntitled)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qelvish::lang_server

BENCHMARK_MAIN();
