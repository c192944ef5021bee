// The resolver of the code-command node context (names visible at one event).
#include "go/ty/resolve/listeners.hpp"
#include "go/ty/resolve/resolve_impl.hpp"

namespace qelvish::go_ty {
// Instantiates the resolver for this listener here; resolve_at and names_in_body below run it.
template class Resolver<core::SharedLayer, NodeCtxListener>;
}  // namespace qelvish::go_ty

#include "go/lang/ctx/node_ctx.hpp"
#include "go/ty/resolve/scope_event.hpp"

namespace qelvish::go_ty {

namespace {

// The target event of a scope event found in the syntax, with owning handles.
TargetEvent<core::SharedLayer> target_of(const ScopeEventAt<core::RawRef>& ev) {
  return std::visit(
      [](const auto& e) -> TargetEvent<core::SharedLayer> {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ScopeKey<core::RawRef>>)
          return {ScopeKey<core::RawNode>{e.kind, e.node.to_owned(), e.ty_def}};
        else
          return {DeclSite<core::RawNode>{e.kind, e.node.to_owned()}};
      },
      ev);
}

}  // namespace

// Resolves the package once and reads the names of each file from that result. The lists match
// files by index; a file without a file scope keeps an empty list.
std::vector<std::vector<OwnedDeclRef>> resolve_at_parts(const go_lang::GoPack& pack,
                                                        const StubProvider& stubs,
                                                        std::span<const go_lang::GoFile> files) {
  std::vector<std::vector<OwnedDeclRef>> out(files.size());
  if (files.empty()) return out;
  ResolveResult<core::SharedLayer> res = resolve_pack(pack, stubs);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const core::RawNode root = files[i].ast();
    const core::RawRef r(root);
    if (res.has_file_scope(r)) out[i] = visible_decl_refs(res.scope_of_node(r), res.interner);
  }
  return out;
}

// One file in gives one list out, so front is valid.
std::vector<OwnedDeclRef> resolve_at_part(const go_lang::GoPack& pack, const StubProvider& stubs,
                                          const go_lang::GoFile& file) {
  return std::move(resolve_at_parts(pack, stubs, std::span(&file, 1)).front());
}

// Finds the scope event before the node, resolves with a listener waiting for that event, and
// returns the names it captured. Without an event or a capture, the names of the file scope stand
// in.
std::vector<OwnedDeclRef> resolve_at(const go_lang::GoPack& pack, const StubProvider& stubs,
                                     const core::RawNode& node, bool skip_first) {
  using R = Resolver<core::SharedLayer, NodeCtxListener>;
  const go_lang::NodeCtx ctx = go_lang::node_ctx(pack, node);
  const core::RawRef at(node);
  std::vector<OwnedDeclRef> out;
  if (auto ev = scope_event_before(at, skip_first, true)) {
    TargetEvent<core::SharedLayer> target = target_of(*ev);
    NodeCtxListener listener(std::move(target));
    ResolveResult<core::SharedLayer> res = R::resolve_file(pack, stubs, listener);
    std::optional<core::RawRef> fn;
    // The search starts at the node itself, so a node that is a function declaration counts as its
    // own function.
    for (std::optional<core::RawRef> a = at; a; a = a->parent())
      if (resolve_detail::is(*a, go_lang::GoNodeKind::FnDecl)) {
        fn = a;
        break;
      }
    // The body is resolved into the same result and with the same listener, so an event inside the
    // function can still be captured after the file pass.
    if (fn) R::resolve_fn_body(res, listener, *fn);
    if (listener.captured)
      out = std::move(*listener.captured);
    else
      out = resolve_at_part(pack, stubs, ctx.file);
  } else {
    out = resolve_at_part(pack, stubs, ctx.file);
  }
  // A Go label is in scope throughout its function body, so labels are collected from the whole
  // body whatever the event, and added after the other names.
  if (auto body = enclosing_fn_body(at)) {
    std::vector<BasicDeclRef<std::string>> labels;
    collect_fn_labels(*body, labels);
    for (auto& l : labels) out.push_back(std::move(l));
  }
  return out;
}

std::vector<OwnedDeclRef> file_scope_names(const ResolveResult<core::SharedLayer>& res,
                                           const core::RawRef& root) {
  return visible_decl_refs(res.scope_of_node(root), res.interner);
}

// Resolves one function body on top of a finished resolution, using a scratch result so that the
// body's records do not go into resolved. fn must lie in the tree of root, the one tree scratch
// has records for.
std::optional<std::vector<OwnedDeclRef>> names_in_body(ResolveResult<core::SharedLayer>& resolved,
                                                       const core::RawNode& root,
                                                       const core::RawRef& fn,
                                                       const ScopeEventAt<core::RawRef>& ev) {
  ResolveResult<core::SharedLayer> scratch;
  scratch.pack = resolved.pack;
  scratch.stubs = resolved.stubs;
  scratch.share_scopes_of(resolved);
  const core::RawTree* tree = tree_ptr(root);
  scratch.records.add_tree(tree, tree->node_count());
  // The names in the shared scopes are read through resolved's interner, so scratch borrows it by
  // swapping. Until it is given back, resolved holds the empty one and must not be used to read
  // names.
  std::swap(scratch.interner, resolved.interner);
  // The destructor swaps the interners back on each way out, exceptions included. It is declared
  // after scratch and so runs before scratch is destroyed.
  struct GiveBack {
    intern::Interner& a;
    intern::Interner& b;
    ~GiveBack() { std::swap(a, b); }
  } give_back{scratch.interner, resolved.interner};
  NodeCtxListener listener(target_of(ev));
  Resolver<core::SharedLayer, NodeCtxListener>::resolve_fn_body(scratch, listener, fn);
  // None when the event was not met; unlike resolve_at, this adds no labels and does not fall back
  // to the file scope.
  return std::move(listener.captured);
}

}  // namespace qelvish::go_ty
