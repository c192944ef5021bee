/*
 * Turns a NodeCmdSpec into a command: its offer picks a node in the shared tree, the node's id
 * travels in the action's arguments, and its body edits the node with that id in an editable copy.
 * Helpers serve bodies that need types or scopes: checker_around fetches the pooled checker, and
 * visible_defs reads names from that checker's resolution, resolving afresh where the resolution
 * cannot answer. A body gives up by calling stop, which throws.
 */
#include "go/code_cmds/stmt_rewrites.hpp"

#include <string>
#include <type_traits>
#include <variant>

#include "go/code_cmd/args.hpp"
#include "go/lang/ast/node_kind.hpp"
#include "go/lang/ctx/node_ctx.hpp"
#include "go/proj/snapshot.hpp"
#include "go/query/pack_checker.hpp"
#include "go/ty/check/checker.hpp"
#include "go/ty/labels/labels.hpp"
#include "go/ty/resolve/names_at.hpp"
#include "go/ty/resolve/scope_event.hpp"

#include "core/core/base/log.hpp"

namespace qelvish::go_code_cmds {

// The reason reaches the log only: throw_failed is given no text, so what the caller sees does not
// depend on `what`.
void stop(std::string_view cmd, std::string_view what) {
  static const log::Logger lg = log::get("qelvish_go_code_cmds::stmt_rewrites");
  lg->warn("{}: {}", cmd, what);
  go_code_cmd::throw_failed();
}

// Null comes back for a file that is not checked, for a pool that gives no checker, and for a
// std::exception thrown on the way, so callers must test the handle.
CheckerHandle checker_around(const go_code_cmd::CmdCtx& ctx, const core::RawNode& n) {
  if (!go_code_cmd::file_checked(ctx)) return nullptr;
  try {
    std::shared_ptr<go_query::PackChecker> pc = go_query::cached_pack_checker(ctx.snap, ctx.pack);
    if (!pc || !pc->cx) return nullptr;
    go_query::check_enclosing_top_decl(*pc->cx, n);
    // The handle keeps the pooled record, which hands the checker back when dropped.
    return CheckerHandle(pc, pc->cx.get());
  } catch (const std::exception& e) {
    static const log::Logger lg = log::get("qelvish_go_code_cmds::stmt_rewrites");
    lg->warn("no type check for the command: {}", e.what());
    return nullptr;
  }
}

namespace {

// The FnDecl that holds the node (the node itself counts).
std::optional<core::RawRef> fn_decl_around(const core::RawRef& at) {
  for (std::optional<core::RawRef> a = at; a; a = a->parent())
    if (go_lang::is_node(*a, go_lang::GoNodeKind::FnDecl)) return a;
  return std::nullopt;
}

// Whether the event is the site of a package-level declaration: there every name of the file's
// scope is visible, whatever the file declared before it.
bool package_level_site(const go_ty::ScopeEventAt<core::RawRef>& ev) {
  // A spec in a top-level `var` climbs from the spec to VarDecl to the file node, which has no
  // parent, so the answer is true. In a function body the climb ends on a node that still has a
  // parent.
  const auto* site = std::get_if<go_ty::DeclSite<core::RawRef>>(&ev);
  if (!site) return false;
  std::optional<core::RawRef> up = site->node.parent();
  if (up && (go_lang::is_node(*up, go_lang::GoNodeKind::VarDecl) ||
             go_lang::is_node(*up, go_lang::GoNodeKind::TyDecl)))
    up = up->parent();
  return up && !up->parent();
}

}  // namespace

std::vector<go_ty::OwnedDeclRef> visible_defs(const go_code_cmd::CmdCtx& ctx,
                                              go_code_cmd::CmdChecker& cx, const core::RawNode& n) {
  const go_proj::ProjStubProvider stubs(ctx.snap.stub_provider());
  go_ty::ResolveResult<core::SharedLayer>& resolved = cx.resolution;
  const core::RawRef at(n);
  const core::RawNode root = go_lang::node_ctx(ctx.pack, n).file.ast();
  const core::RawRef file_root(root);
  // Without a file scope for this file the resolution has nothing to read, so the names are
  // resolved from the package stubs instead.
  if (!resolved.has_file_scope(file_root)) return go_ty::resolve_at(ctx.pack, stubs, n, false);
  const auto ev = go_ty::scope_event_before(at, false, true);
  std::vector<go_ty::OwnedDeclRef> out;
  if (!ev || package_level_site(*ev)) {
    // Outside every local scope: the file's scope as the resolution holds it.
    out = go_ty::file_scope_names(resolved, file_root);
  } else {
    // In a function body, the body alone; scopes that only the package walk opens (a function
    // literal in a package-level value, type parameters) are resolved again.
    const auto fn = fn_decl_around(at);
    // Both the node and the scope event before it must lie in a FnDecl. If either does not, or the
    // walk of the body gives nothing, the full resolve below answers.
    const core::RawRef ev_node = std::visit([](const auto& e) { return e.node; }, *ev);
    auto names = fn && fn_decl_around(ev_node) ? go_ty::names_in_body(resolved, root, *fn, *ev)
                                               : std::nullopt;
    if (!names) return go_ty::resolve_at(ctx.pack, stubs, n, false);
    out = std::move(*names);
  }
  // Labels are no part of the scope names gathered above, so they are appended for both branches.
  // The early returns hand back the list of resolve_at as it is.
  if (auto body = go_ty::enclosing_fn_body(at)) {
    std::vector<go_ty::OwnedDeclRef> labels;
    go_ty::collect_fn_labels(*body, labels);
    for (auto& l : labels) out.push_back(std::move(l));
  }
  return out;
}

go_code_cmd::CodeCmdResult finish_with_caret(const go_code_cmd::EditCopy& copy, Caret caret) {
  std::vector<go_code_cmd::EditorBasedChange> changes;
  if (caret) changes.push_back(go_code_cmd::caret_at(*caret));
  return copy.finish(std::move(changes));
}

namespace {

class NodeCmd final : public go_code_cmd::RawCodeCmd {
 public:
  explicit NodeCmd(const NodeCmdSpec& spec) : spec_(spec) {}
  std::string_view id() const override { return spec_.id; }
  void actions(const go_code_cmd::CmdCtx& ctx, std::span<const go_code_cmd::Diag> diags,
               go_code_cmd::CmdChecker*, std::vector<go_code_cmd::CmdAction>& out) const override {
    // When diag_offer is set it alone decides, and the range start is not looked at; `offer` may
    // then be null.
    const Offer n = spec_.diag_offer ? spec_.diag_offer(ctx.file.ast(), diags)
                                     : spec_.offer(ctx.file.ast(), ctx.range.start);
    if (n) offer(out, {std::string(spec_.title), spec_.kind, go_code_cmd::encode_node_id(*n)});
  }
  go_code_cmd::CmdOutcome exec_raw(const go_code_cmd::CmdCtx& ctx,
                                   const nlohmann::json& args) const override {
    go_code_cmd::EditCopy copy(ctx);
    const core::StNode node = copy.node(go_code_cmd::decode_node_id(args));
    // The body runs while the arguments are evaluated, so its edits are in the copy before finish
    // is called on it.
    return finish_with_caret(copy, spec_.body(copy, node));
  }

 private:
  // The copied spec still holds string views, so the id and title must outlive the command; string
  // literals do.
  NodeCmdSpec spec_;
};

}  // namespace

std::shared_ptr<const go_code_cmd::RawCodeCmd> make_node_cmd(const NodeCmdSpec& spec) {
  return std::make_shared<NodeCmd>(spec);
}

}  // namespace qelvish::go_code_cmds
