// "Implement interface" on the name of a type that is no interface: the editor runs the lens
// command "zorvantic.impl.intfc" [document URL, type name], which lets the user pick the
// interface.
#include "core/lang_server/editor_uris.hpp"
#include "go/lang_server/command_api/command_api.hpp"
#include "go/lang_server/shortcuts/common.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_ls::shortcuts {
namespace {

namespace syn = go_ty::syn;
using go_lang::GoNodeKind;

class ImplIntfc final : public go_code_cmd::RawCodeCmd {
 public:
  std::string_view id() const override { return "shortcut.impl.intfc"; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    auto id = id_with_parent(ctx, GoNodeKind::TyDefSpec);
    if (!id) return;
    auto ty = syn::type_child(*id->parent());
    if (ty && syn::is(*ty, GoNodeKind::IntfcType)) return;
    offer(out, {"Implement interface",
                go_code_cmd::CmdKind::NoKind,
                nlohmann::json(id->text_string()),
                {}});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    std::string name = string_arg(args);
    return one_op(ctx,
                  go_code_cmd::ExecuteCmd{kImplIntfc,
                                          {nlohmann::json(lang_server::editor_uri(ctx.file.url())),
                                           nlohmann::json(std::move(name))}});
  }
};

}  // namespace

std::shared_ptr<const go_code_cmd::RawCodeCmd> impl_intfc_shortcut() {
  return std::make_shared<ImplIntfc>();
}

}  // namespace qelvish::go_ls::shortcuts
