#include "go/lang_server/lenses/overlays/run.hpp"

#include <chrono>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "core/core/base/guard.hpp"
#include "core/lang_server/editor_uris.hpp"
#include "core/url/file_path.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/lang_server/command_api/command_api.hpp"
#include "go/proj/find/target_finder.hpp"
#include "go/query/nodes_at.hpp"
#include "go/tools/env.hpp"
#include "go/tools/test_run.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_ls::lenses::overlays {

namespace syn = go_ty::syn;
namespace find = go_proj::find;
using go_lang::GoNodeKind;

void provide_run_debug_main_overlays(const LensCtx& cx, bool full_lsp, LensSink& sink) {
  log::Span span(handlers::handlers_log(), "provide_run_debug_main_overlays");
  if (cx.doc.file.pack_name() != "main") return;
  const auto& pid = cx.doc.pack.pid();
  std::optional<find::FoundTarget> f = find::find_target(
      cx.snap, find::RefTargetView::Func{find::view(pid), std::string_view("main")});
  if (!f || !(f->decl.file.url() == cx.doc.url)) return;
  const core::RawNode& fn = f->decl.node;
  if (!syn::is(fn, GoNodeKind::FnDecl) || syn::child(fn, GoNodeKind::MethodReceiver)) return;
  std::optional<core::RawNode> sign = syn::child(fn, GoNodeKind::FuncSign);
  if (!sign || syn::type_child(*sign) || syn::child(*sign, GoNodeKind::ParamList, 1)) return;
  // Only the editor's extension runs a program.
  const auto caps = cx.client.editor_caps();
  if (!caps->declares(kRunMain) && !caps->declares("qelvish.go/apply-editor-based-change")) return;
  const std::string url = lang_server::editor_uri(cx.doc.url);
  for (const char* mode : {"run", "debug"}) {
    if (full_lsp && std::string_view(mode) == "debug") continue;
    sink.add(fn, lsp::Command{std::string("\u27a4 ") + mode, kRunMain,
                              std::vector<lsp::Json>{lsp::Json(mode), lsp::Json(url)}});
  }
}

void provide_test_overlays(const LensCtx& cx, bool full_lsp, LensSink& sink) {
  log::Span span(handlers::handlers_log(), "provide_test_overlays");
  if (!full_lsp) return;
  // The editor runs the test when it can; else the server does.
  const char* cmd = cx.client.editor_caps()->declares(kRunTest) ? kRunTest : kGoTest;
  const core::RawNode root = cx.doc.file.ast();
  for (auto d = root.first_child(); d; d = d->next_sibling()) {
    if (!go_query::is_test_func(cx.doc.file, *d)) continue;
    sink.add(
        *d, lsp::Command{"\u27a4 run", cmd,
                         std::vector<lsp::Json>{lsp::Json("run"), lsp::Json(cx.doc.pack.pid().path),
                                                lsp::Json(id_text(*d))}});
  }
}

namespace {

// How much of a failing run the message shows.
constexpr std::size_t kFailureLines = 12;
constexpr std::size_t kFailureLineBytes = 300;

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// The first lines of a failing `go test` run: from the first failed test ("--- FAIL: ...", with
// what it reported) or panic, else the build errors on standard error, else the start of the
// output; up to the summary ("FAIL", "exit status 1"), at most kFailureLines lines.
std::string first_failure_lines(const go_tools::GoToolError& e) {
  const std::vector<std::string_view> out = lines_of(e.stdout);
  std::size_t from = out.size();
  for (std::size_t i = 0; i < out.size() && from == out.size(); ++i)
    if (out[i].starts_with("--- FAIL: ") || out[i].starts_with("panic: ")) from = i;
  std::vector<std::string_view> lines;
  if (from < out.size())
    lines.assign(out.begin() + static_cast<std::ptrdiff_t>(from), out.end());
  else
    lines = lines_of(e.stderr.empty() ? std::string_view(e.stdout) : std::string_view(e.stderr));
  std::string msg;
  std::size_t n = 0;
  for (std::string_view line : lines) {
    if (line == "FAIL" || line.starts_with("exit status ")) break;
    if (line.empty() && n == 0) continue;
    if (n++ == kFailureLines) {
      msg += "\u2026\n";
      break;
    }
    if (line.size() > kFailureLineBytes) {
      // Cut on a character boundary: the output is UTF-8, and so must the message be.
      std::size_t end = kFailureLineBytes;
      while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
      line = line.substr(0, end);
    }
    msg += line;
    msg += '\n';
  }
  while (msg.ends_with('\n')) msg.pop_back();
  return msg.empty() ? go_tools::go_error_text(e) : msg;
}

// The folder of a package of the project with the import path `path`.
std::optional<std::string> pack_folder(const GoProjSnapshot& snap, const std::string& path) {
  for (go_lang::GoPackKind kind :
       {go_lang::GoPackKind::Prod, go_lang::GoPackKind::Test, go_lang::GoPackKind::TestPack}) {
    std::optional<go_proj::PackData> d = snap.packs.get(go_lang::GoPackId{path, kind});
    if (!d || !d->pack || d->pack->files().empty()) continue;
    std::optional<url::Url> dir = d->pack->files().front().url().parent();
    if (!dir) continue;
    if (std::optional<std::string> p = url::file_url_to_path(*dir)) return p;
  }
  return std::nullopt;
}

}  // namespace

CmdAnswer go_test_cmd(const lsp::Client& client, const GoProjSnapshot& snap,
                      const std::string& mode, const std::string& pack_path,
                      const std::string& test_name) {
  log::Span span(handlers::handlers_log(), "go_test_cmd");
  if (mode != "run" && mode != "Run")
    return std::unexpected(lsp::refusal("go_test: a " + mode +
                                        " run needs the editor's extension (zorvantic.run.test)"));
  std::optional<std::string> dir = pack_folder(snap, pack_path);
  if (!dir) return std::unexpected(lsp::refusal("go_test: no package " + pack_path));
  go_tools::Command cmd{"go", {"test", "-run", "^" + test_name + "$", "."}, *dir, {}};
  // A test may build and run for minutes: the command answers at once, and the outcome comes
  // as a message when the run ends, so no request waits for it.
  auto run = [client, cmd = std::move(cmd), pack_path, test_name] {
    const auto start = std::chrono::steady_clock::now();
    auto ran = go_tools::run_go_cmd(cmd, std::chrono::minutes(10));
    std::string msg;
    int type = 3;
    if (!ran) {
      msg = test_name + ": FAIL\n" + first_failure_lines(ran.error());
      type = 1;
    } else if (std::optional<go_tools::NoTestRan> none = go_tools::no_test_ran(ran->out)) {
      // The run passed and ran nothing: the test is gone, or was never one.
      msg = test_name + ": no test ran: " +
            (*none == go_tools::NoTestRan::NoTestsToRun
                 ? "go test found no test " + test_name + " in " + pack_path
                 : pack_path + " has no test files");
      type = 2;
    } else {
      msg = test_name + ": ok (" + std::to_string(handlers::elapsed_ms(start)) + " ms)";
    }
    client.notify("window/showMessage", lsp::Json{{"message", msg}, {"type", type}});
  };
  auto guarded = [run = std::move(run)] {
    core::run_guarded("go test run", run, [](const core::Failure& f) {
      handlers::handlers_log()->error("go_test: the run failed: {}", f.message);
    });
  };
  try {
    std::thread(guarded).detach();
  } catch (const std::system_error&) {
    guarded();
  }
  return lsp::Json(nullptr);
}

}  // namespace qelvish::go_ls::lenses::overlays
