// "Show methods" on the name of a type that is no interface: its methods, each described by its
// signature on one line.
//
//   type Circle struct{...}   cursor on Circle -> a chooser of "$(symbol-method)Area  () float64"
#include "go/lang_server/handlers/common.hpp"
#include "go/lang_server/handlers/refs/refs.hpp"
#include "go/lang_server/lenses/overlays/ty_methods.hpp"
#include "go/lang_server/shortcuts/common.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_ls::shortcuts {
namespace {

namespace syn = go_ty::syn;
using go_lang::GoNodeKind;

// The signature's text on one line: tabs and line breaks become blanks, runs of blanks one,
// no blank at either end.
std::string one_line(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(c);
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

class ShowTyMethods final : public go_code_cmd::RawCodeCmd {
 public:
  std::string_view id() const override { return "shortcut.show.ty.methods"; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    if (auto t = ty_def_target_at(ctx, false))
      offer(out, {"Show methods",
                  go_code_cmd::CmdKind::NoKind,
                  go_proj::find::ext_ref_target_to_json(*t),
                  {}});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    std::optional<FoundTarget> f = found_decl(ctx, args, GoNodeKind::TyDefSpec);
    if (!f) return no_op(ctx);
    std::vector<ExtRefTarget> methods =
        lenses::overlays::ty_method_targets(ctx.snap, ctx.pack.pid(), name_of(f->decl.node));
    sort_targets(methods, &ExtRefTarget::name, true);
    std::vector<NavTarget> targets;
    for (const ExtRefTarget& m : methods) {
      std::optional<FoundTarget> d = go_proj::find::find_ext_ref_target(ctx.snap, m);
      if (!d || !syn::is(d->decl.node, GoNodeKind::FnDecl)) continue;
      auto sign = syn::child(d->decl.node, GoNodeKind::FuncSign);
      if (!sign) continue;
      std::optional<core::RawNode> name = refs::get_decl_name_id(*d);
      targets.push_back(NavTarget{"$(symbol-method)" + m.name, one_line(sign->text_string()),
                                  std::nullopt, d->decl.file, d->decl.node,
                                  name ? *name : d->decl.node});
    }
    return one_op(ctx, nav_chooser_or_title("Methods", to_nav_items(std::move(targets)),
                                            "No Methods", f->decl.node));
  }
};

}  // namespace

std::shared_ptr<const go_code_cmd::RawCodeCmd> show_ty_methods_shortcut() {
  return std::make_shared<ShowTyMethods>();
}

}  // namespace qelvish::go_ls::shortcuts
