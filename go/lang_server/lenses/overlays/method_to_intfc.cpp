/*
 * Links methods to the interface methods they implement, in two halves joined only by an
 * ExtRefTarget. The provider searches once for all the document's declarations and puts that
 * target into the command of a lens over each match. When the lens is used, the command handler
 * resolves the target in the snapshot it is given, searches again for that one method and passes
 * the result to the references view. No search result is kept between the two, so the list shown
 * can differ from the count in the title.
 */
#include "go/lang_server/lenses/overlays/method_to_intfc.hpp"

#include <algorithm>
#include <chrono>

#include "go/lang/ast/access.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/lang_server/command_api/command_api.hpp"
#include "go/lang_server/lenses/cmds/intfc_impls.hpp"
#include "go/lang_server/lenses/refs_view/refs_view.hpp"
#include "go/proj/find/target_finder.hpp"
#include "go/proj/find/top_level.hpp"
#include "go/query/intfc_methods.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_ls::lenses::overlays {

namespace syn = go_ty::syn;
namespace find = go_proj::find;
using go_lang::GoNodeKind;
using K = ExtRefTarget::Kind;

void provide_method_to_intfcs_overlays(const LensCtx& cx, LensSink& sink) {
  log::Span span(handlers::handlers_log(), "provide_method_to_intfcs_overlays");
  const core::RawNode root = cx.doc.file.ast();
  std::vector<core::RawNode> decls;
  for (auto d = root.first_child(); d; d = d->next_sibling()) decls.push_back(*d);
  go_query::MethodIntfcsMap found = go_query::collect_method_intfcs(cx.snap, cx.doc.pack, decls);
  if (found.empty() || cx.should_stop()) return;
  // These pointers refer to values inside `found`, which must stay alive and unmodified until the
  // last loop ends.
  std::vector<const go_query::MethodIntfcs*> order;
  for (const auto& [k, m] : found) order.push_back(&m);
  // Sorting by offset adds the lenses in source order, whatever order the map yields.
  std::sort(order.begin(), order.end(),
            [](const go_query::MethodIntfcs* a, const go_query::MethodIntfcs* b) {
              return a->method.offset() < b->method.offset();
            });
  const auto& pid = cx.doc.pack.pid();
  const auto stub = cx.snap.stub_provider().get_stub(pid);
  for (const go_query::MethodIntfcs* m : order) {
    std::optional<core::RawNode> recv = syn::child(m->method, GoNodeKind::MethodReceiver);
    auto info = recv ? go_lang::parse_method_recv(*recv) : std::nullopt;
    if (!info) continue;
    // The target takes the type name the lookup in the package stub returns, not the receiver's
    // text as written. It is marked as a pointer when either the lookup or the written receiver
    // says so.
    auto [ty_name, ptr] = find::recv_base_of(stub.get(), info->ty_name.text_string());
    ptr = ptr || info->ptr;
    const std::size_t n = m->intfc_methods.size();
    std::string title = "impls " + std::to_string(n) + " intfc method" + (n == 1 ? "" : "s");
    sink.add(m->method,
             mk_target_cmd(std::move(title), kShowMethodIntfcs, cx.doc.url,
                           ExtRefTarget{K::Method, pid, id_text(m->method), ty_name, ptr}));
  }
}

CmdAnswer show_method_intfcs_cmd(const lsp::Client& client, const GoProjSnapshot& snap,
                                 const handlers::DocCtx& doc, const go_config::GoLsConfig& config,
                                 const ExtRefTarget& target) {
  log::Span span(handlers::handlers_log(), "show_method_intfcs_cmd");
  const auto start = std::chrono::steady_clock::now();
  // The lens names a method that later edits may have removed or changed: the user is told,
  // as for any stale lens.
  std::optional<find::FoundTarget> f = find::find_ext_ref_target(snap, target);
  if (!f) return std::unexpected(lsp::refusal("method_to_intfc: can't find target"));
  const core::RawNode& fn = f->decl.node;
  // The target comes from the command's arguments and may resolve to something other than a
  // method, so both the declaration kind and a readable receiver are checked before the search.
  if (!syn::is(fn, GoNodeKind::FnDecl))
    return std::unexpected(lsp::refusal("method_to_intfc: can't find method func"));
  std::optional<core::RawNode> recv = syn::child(fn, GoNodeKind::MethodReceiver);
  if (!recv || !go_lang::parse_method_recv(*recv))
    return std::unexpected(lsp::refusal("method_to_intfc: should have a receiver"));
  // The search uses the package in which the target was found, which need not be the document's
  // own.
  const std::vector<ExtRefTarget> methods =
      cmds::sorted_targets(go_query::find_method_intfc_methods(snap, f->decl.pack, fn));
  const refs_view::ShowRefsOptions opts{"feature.lens.method-intfcs", start, config.use_refs_view,
                                        false};
  return answer_of(refs_view::show_refs_targets(
      client, snap, doc, methods, std::string("Interface Method Implementations"), target, opts));
}

}  // namespace qelvish::go_ls::lenses::overlays
