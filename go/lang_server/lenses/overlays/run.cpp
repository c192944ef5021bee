#include "go/lang_server/lenses/overlays/run.hpp"

#include "core/lang_server/editor_uris.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/lang_server/command_api/command_api.hpp"
#include "go/proj/find/target_finder.hpp"
#include "go/query/nodes_at.hpp"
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
  const core::RawNode root = cx.doc.file.ast();
  for (auto d = root.first_child(); d; d = d->next_sibling()) {
    if (!go_query::is_test_func(*d)) continue;
    sink.add(
        *d, lsp::Command{"\u27a4 run", kRunTest,
                         std::vector<lsp::Json>{lsp::Json("run"), lsp::Json(cx.doc.pack.pid().path),
                                                lsp::Json(id_text(*d))}});
  }
}

}  // namespace qelvish::go_ls::lenses::overlays
