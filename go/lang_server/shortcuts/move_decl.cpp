// "Move..." on the name of a top-level function, method, type, alias, variable or constant: the
// editor runs the lens command "zorvantic.move.decl" [document URL, target], the move dialogue.
//
//   var a, b int   cursor on b -> "zorvantic.move.decl" with the target Var b
#include "go/lang_server/command_api/command_api.hpp"
#include "go/lang_server/shortcuts/common.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_ls::shortcuts {

std::optional<ExtRefTarget> top_fn_target_at(const CmdCtx& ctx);
EditorBasedChange target_cmd(const CmdCtx& ctx, std::string_view name, const ExtRefTarget& t);

namespace {

namespace syn = go_ty::syn;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;

// Whether the nearest ancestor of kind `decl` is a direct child of the file's root.
bool top_level_in(const core::RawNode& n, GoNodeKind decl) {
  for (std::optional<core::RawNode> p = n.parent(); p; p = p->parent()) {
    if (!syn::is(*p, decl)) continue;
    auto root = p->parent();
    return root && syn::is(*root, GoNodeKind::Root);
  }
  return false;
}

std::optional<ExtRefTarget> move_target_at(const CmdCtx& ctx) {
  if (auto t = top_fn_target_at(ctx)) return t;
  const std::vector<core::RawNode> toks = tokens_at(ctx);
  for (const core::RawNode& t : toks) {
    if (!syn::is_tok(t, GoTokenKind::Id)) continue;
    auto spec = t.parent();
    if (!spec) continue;
    const bool def = syn::is(*spec, GoNodeKind::TyDefSpec);
    if (!def && !syn::is(*spec, GoNodeKind::TyAliasSpec)) continue;
    // The first identifier naming a type spec decides.
    if (!top_level_in(*spec, GoNodeKind::TyDecl)) break;
    return ExtRefTarget{def ? ExtRefTarget::Kind::Ty : ExtRefTarget::Kind::TyAlias, ctx.pack.pid(),
                        t.text_string(), "", false};
  }
  for (const core::RawNode& t : toks) {
    if (!syn::is_tok(t, GoTokenKind::Id)) continue;
    auto list = t.parent();
    if (!list || !syn::is(*list, GoNodeKind::IdList)) continue;
    auto spec = list->parent();
    if (!spec || !syn::is(*spec, GoNodeKind::VarSpec)) continue;
    if (!top_level_in(*spec, GoNodeKind::VarDecl)) continue;
    return ExtRefTarget{ExtRefTarget::Kind::Var, ctx.pack.pid(), t.text_string(), "", false};
  }
  return std::nullopt;
}

class MoveDecl final : public go_code_cmd::RawCodeCmd {
 public:
  std::string_view id() const override { return "shortcut.move.decl"; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    if (!refactorable(ctx)) return;
    if (auto t = move_target_at(ctx))
      offer(out, {"Move...",
                  go_code_cmd::CmdKind::Refactor,
                  go_proj::find::ext_ref_target_to_json(*t),
                  {}});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    return one_op(ctx, target_cmd(ctx, kMoveDecl, target_arg(args)));
  }
};

}  // namespace

std::shared_ptr<const go_code_cmd::RawCodeCmd> move_decl_shortcut() {
  return std::make_shared<MoveDecl>();
}

}  // namespace qelvish::go_ls::shortcuts
