#include "go/lang_server/lenses/overlays/run.hpp"

#include <chrono>
#include <system_error>
#include <thread>

#include "core/core/base/guard.hpp"
#include "core/lang_server/editor_uris.hpp"
#include "core/url/file_path.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/lang_server/command_api/command_api.hpp"
#include "go/proj/find/target_finder.hpp"
#include "go/query/nodes_at.hpp"
#include "go/tools/env.hpp"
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
    if (!go_query::is_test_func(*d)) continue;
    sink.add(
        *d, lsp::Command{"\u27a4 run", cmd,
                         std::vector<lsp::Json>{lsp::Json("run"), lsp::Json(cx.doc.pack.pid().path),
                                                lsp::Json(id_text(*d))}});
  }
}

namespace {

// The last `max` bytes of `text` on a line start, trimmed.
std::string tail_lines(const std::string& text, std::size_t max) {
  std::string_view t = text;
  while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.remove_suffix(1);
  if (t.size() > max) {
    t.remove_prefix(t.size() - max);
    if (auto nl = t.find('\n'); nl != std::string_view::npos) t.remove_prefix(nl + 1);
  }
  return std::string(t);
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
  auto run = [client, cmd = std::move(cmd), test_name] {
    const auto start = std::chrono::steady_clock::now();
    auto ran = go_tools::run_go_cmd(cmd, std::chrono::minutes(10));
    std::string msg;
    int type = 3;
    if (ran) {
      msg = test_name + ": ok (" + std::to_string(handlers::elapsed_ms(start)) + " ms)";
    } else {
      const std::string out =
          ran.error().stdout.empty() ? go_tools::go_error_text(ran.error()) : ran.error().stdout;
      msg = test_name + ": FAIL\n" + tail_lines(out, 2000);
      type = 1;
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
