// "Change signature..." on the name of a top-level function or method: the editor runs the lens
// command "zorvantic.change.sign" [document URL, target], the signature dialogue.
#include "core/lang_server/editor_uris.hpp"
#include "go/lang/module/test_entry.hpp"
#include "go/lang_server/command_api/command_api.hpp"
#include "go/lang_server/shortcuts/common.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_ls::shortcuts {

namespace syn = go_ty::syn;
using go_lang::GoNodeKind;

// The target of the top-level function or method named at the cursor (shared with the move
// shortcut).
std::optional<ExtRefTarget> top_fn_target_at(const CmdCtx& ctx) {
  auto id = id_with_parent(ctx, GoNodeKind::FnDecl);
  if (!id) return std::nullopt;
  auto fn = id->parent();
  auto top = fn->parent();
  if (!top || !syn::is(*top, GoNodeKind::Root)) return std::nullopt;
  return fn_decl_target(ctx.pack.pid(), *fn);
}

// The editor operation that runs a lens command about a declaration.
EditorBasedChange target_cmd(const CmdCtx& ctx, std::string_view name, const ExtRefTarget& t) {
  return go_code_cmd::ExecuteCmd{std::string(name),
                                 {nlohmann::json(lang_server::editor_uri(ctx.file.url())),
                                  go_proj::find::ext_ref_target_to_json(t)}};
}

namespace {

class ChangeSign final : public go_code_cmd::RawCodeCmd {
 public:
  std::string_view id() const override { return "shortcut.change.sign"; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    if (!refactorable(ctx)) return;
    auto t = top_fn_target_at(ctx);
    // go test fixes the signatures of its entry points.
    if (auto id = id_with_parent(ctx, GoNodeKind::FnDecl);
        t && id && go_lang::test_entry_of(ctx.file.url().last_segment(), *id->parent()))
      return;
    if (t)
      offer(out, {"Change signature...",
                  go_code_cmd::CmdKind::Refactor,
                  go_proj::find::ext_ref_target_to_json(*t),
                  {}});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    return one_op(ctx, target_cmd(ctx, kChangeSign, target_arg(args)));
  }
};

}  // namespace

std::shared_ptr<const go_code_cmd::RawCodeCmd> change_sign_shortcut() {
  return std::make_shared<ChangeSign>();
}

}  // namespace qelvish::go_ls::shortcuts
