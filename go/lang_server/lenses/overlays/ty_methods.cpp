/*
 * Takes the methods of a type from the package stub, for the count in the lens and again for the
 * list behind it. No type checker is asked for on either path. The lens passes on a target of kind
 * Ty, and the command turns its name into one Method target per stub entry before showing them.
 */
#include "go/lang_server/lenses/overlays/ty_methods.hpp"

#include <chrono>

#include "go/lang_server/command_api/command_api.hpp"
#include "go/lang_server/lenses/refs_view/refs_view.hpp"

namespace qelvish::go_ls::lenses::overlays {

using K = ExtRefTarget::Kind;

std::vector<ExtRefTarget> ty_method_targets(const GoProjSnapshot& snap,
                                            const go_lang::GoPackId& pid, std::string_view ty) {
  std::vector<ExtRefTarget> out;
  const auto stub = snap.stub_provider().get_stub(pid);
  if (!stub) return out;
  // The strings are copied because the stub handle is local to this function. An entry without a
  // receiver name of its own gets the type name that was asked for.
  for (const go_ty::StubMethodView& m : stub->methods_of_ty(ty))
    out.push_back(ExtRefTarget{K::Method, pid, std::string(m.name),
                               std::string(m.recv_name ? *m.recv_name : ty), m.ptr});
  return out;
}

void provide_ty_methods_overlays(const LensCtx& cx, LensSink& sink) {
  log::Span span(handlers::handlers_log(), "provide_ty_methods_overlays");
  // One stub serves all definitions of the file; without it no lens is added.
  const auto stub = cx.snap.stub_provider().get_stub(cx.doc.pack.pid());
  if (!stub) return;
  for (const core::RawNode& def : non_intfc_ty_defs(cx.doc.file.ast())) {
    const std::string name = id_text(def);
    const std::size_t n = stub->methods_of_ty(name).size();
    if (n == 0) continue;
    sink.add(def, mk_target_cmd(handlers::fmt_count_label(n, "method"), kShowTyMethods, cx.doc.url,
                                ExtRefTarget{K::Ty, cx.doc.pack.pid(), name}));
  }
}

CmdAnswer show_ty_methods_cmd(const lsp::Client& client, const GoProjSnapshot& snap,
                              const handlers::DocCtx& doc, const go_config::GoLsConfig& config,
                              const ExtRefTarget& target) {
  log::Span span(handlers::handlers_log(), "show_ty_methods_cmd");
  const auto start = std::chrono::steady_clock::now();
  // The editor sent a target of another kind: its arguments are at fault, not the server.
  if (target.kind != K::Ty)
    return std::unexpected(lsp::LspError("ty_methods: " + target.name + " is no defined type",
                                         lsp::ErrorKind::InvalidParams));
  // The package comes from the document, and only the name is read from the target here. A missing
  // stub gives an empty list, which goes on to the view and is not turned into an error.
  const std::vector<ExtRefTarget> methods = ty_method_targets(snap, doc.pack.pid(), target.name);
  const refs_view::ShowRefsOptions opts{"feature.lens.methods", start, config.use_refs_view, false};
  return answer_of(refs_view::show_refs_targets(client, snap, doc, methods,
                                                std::string("Methods for type"), target, opts));
}

}  // namespace qelvish::go_ls::lenses::overlays
