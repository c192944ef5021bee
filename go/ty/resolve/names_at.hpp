#pragma once
// The names visible at a place of a package's file, as the resolver's walks see them there:
// entries that resolve the package (and the function body around the place) with a listener
// that captures the names in scope (listeners.hpp), for completion, code commands and
// fragments.

#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "go/lang/module/go_pack.hpp"
#include "go/ty/resolve/resolve.hpp"
#include "go/ty/resolve/scope_event.hpp"

namespace qelvish::go_ty {

// The event a VisibleNamesListener waits for. Nodes are owning handles of the walked trees.
template <typename L>
struct TargetEvent {
  using Node = typename L::Node;
  struct Ref {
    Node node;
    std::optional<OwnedDeclRef> decl;
  };
  std::variant<ScopeKey<Node>, DeclSite<Node>, Ref> v;

  bool matches(const ResolveEvent<L>& ev) const {
    using E = ResolveEvent<L>;
    if (auto* t = std::get_if<ScopeKey<Node>>(&v)) {
      auto* o = std::get_if<typename E::ScopeOpened>(&ev.v);
      return o && o->key.kind == t->kind && o->key.ty_def == t->ty_def &&
             node_key(o->key.node) == node_key(t->node);
    }
    if (auto* t = std::get_if<DeclSite<Node>>(&v)) {
      auto* d = std::get_if<typename E::Declared>(&ev.v);
      return d && d->site.kind == t->kind && node_key(d->site.node) == node_key(t->node) &&
             d->site.node.kind() == t->node.kind();
    }
    const Ref& t = std::get<Ref>(v);
    auto* r = std::get_if<typename E::IdRef>(&ev.v);
    return r && node_key(r->node) == node_key(t.node) && r->decl == t.decl;
  }
};

// The names visible at a target event of one file: the package resolution, then the body of the
// function declaration `fn` (when given) with the completion listener. None when no walk
// reported the target.
std::optional<std::vector<OwnedDeclRef>> names_at_event(const go_lang::GoPack& pack,
                                                        const StubProvider& stubs,
                                                        TargetEvent<core::SharedLayer> target,
                                                        const std::optional<core::RawRef>& fn);

// The names visible at a node of one of the package's files, then the labels of the innermost
// function around it (in source order). skip_first passes over the declaration that holds the
// node. Without a capture point, or when none is reported, the file scope's names.
std::vector<OwnedDeclRef> resolve_at(const go_lang::GoPack& pack, const StubProvider& stubs,
                                     const core::RawNode& node, bool skip_first);
// The names of a file's scope: its imports and the package scope.
std::vector<OwnedDeclRef> resolve_at_part(const go_lang::GoPack& pack, const StubProvider& stubs,
                                          const go_lang::GoFile& file);
// The same for several files of the package, with one resolution of it (one list per file).
std::vector<std::vector<OwnedDeclRef>> resolve_at_parts(const go_lang::GoPack& pack,
                                                        const StubProvider& stubs,
                                                        std::span<const go_lang::GoFile> files);

// The names of the file scope of a file root of the resolved package: its imports and the
// package scope. A root without a file scope is a broken invariant (has_file_scope first).
std::vector<OwnedDeclRef> file_scope_names(const ResolveResult<core::SharedLayer>& res,
                                           const core::RawRef& root);
// The names heard at the event when the body of the FnDecl `fn` alone is walked into scratch
// records over the scopes of `resolved`; none when the walk did not reach the event. The walk
// interns the body's names into the resolution's interner, which it borrows: it only adds
// texts, so every identifier the resolution handed out keeps its text.
std::optional<std::vector<OwnedDeclRef>> names_in_body(ResolveResult<core::SharedLayer>& resolved,
                                                       const core::RawNode& root,
                                                       const core::RawRef& fn,
                                                       const ScopeEventAt<core::RawRef>& ev);

}  // namespace qelvish::go_ty
