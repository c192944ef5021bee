// State-thread cost of the document events: one-character edits in a 1 MB document, through the
// real file-system mirror (the file is watched and its text read, as the project does).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/fs/fs_sync_multi.hpp"
#include "core/lang_server/docs.hpp"

namespace qelvish::lang_server {
namespace {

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

// A folder holding the document on disk, watched by one mirror client that has read it.
struct WatchedFolder {
  std::string dir;
  fs::FsSyncMulti multi;
  explicit WatchedFolder(const std::string& text) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qelvish-bench-XXXXXX").string();
    dir = std::filesystem::canonical(::mkdtemp(tmpl.data())).string();
    std::ofstream(dir + "/big.go", std::ios::binary) << text;
    auto c = multi.add_client();
    multi.watch(c, Url::parse_own("file://" + dir));
    multi.fs().load_text(Url::parse_own("file://" + dir + "/big.go"), true);
  }
  ~WatchedFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void run(benchmark::State& state, bool file) {
  std::string text = go_like_text(1 << 20);
  WatchedFolder w(text);
  FsDocMirror m(w.multi);
  const std::string uri = file ? "file://" + w.dir + "/big.go" : "untitled:big";
  DocStore s;
  lsp::DidOpenTextDocumentParams o;
  o.textDocument.uri = uri;
  o.textDocument.languageId = "go";
  o.textDocument.version = 1;
  o.textDocument.text = text;
  s.apply(m, o);
  int32_t v = 1;
  uint32_t lines = static_cast<uint32_t>(s.get(*s.open_urls().begin())->lines.size());
  for (auto _ : state) {
    ++v;
    s.apply(m, one_char(uri, v, 3 + (static_cast<uint32_t>(v) * 7919u) % (lines - 5)));
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["doc_bytes"] = static_cast<double>(text.size());
}

// A file URL: the store, the mirror (whole-text compare, file change, flush to the client) and
// the versioned map.
void BM_DidChangeOneChar1MbFile(benchmark::State& state) {
  run(state, true);
}
// Another scheme: the store alone.
void BM_DidChangeOneChar1MbUntitled(benchmark::State& state) {
  run(state, false);
}

BENCHMARK(BM_DidChangeOneChar1MbFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DidChangeOneChar1MbUntitled)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qelvish::lang_server

BENCHMARK_MAIN();
