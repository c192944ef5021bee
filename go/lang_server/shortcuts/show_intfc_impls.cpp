// "Show implementations" on the name of an interface type: the types that implement it.
//
//   type Shape interface{ Area() float64 }   cursor on Shape -> a chooser of
//                                             "$(symbol-class)Circle  (example.com/geo)", ...
#include "go/lang_server/handlers/common.hpp"
#include "go/lang_server/shortcuts/common.hpp"
#include "go/proj/find/intfc_impl.hpp"
#include "go/query/pack_checker.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_ls::shortcuts {
namespace {

namespace syn = go_ty::syn;
using go_lang::GoNodeKind;

// Both steps work on one JSON target: actions puts the type's target into the action, exec_raw
// gets it back as `args` and looks the declaration up again. The class has no fields, so nothing
// about the cursor is kept between the two calls.
class ShowIntfcImpls final : public go_code_cmd::RawCodeCmd {
 public:
  std::string_view id() const override { return "shortcut.show.intfc.impls"; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    // With true the helper answers for an interface type; the commands for other types pass false.
    if (auto t = ty_def_target_at(ctx, true))
      offer(out, {"Show implementations",
                  go_code_cmd::CmdKind::NoKind,
                  go_proj::find::ext_ref_target_to_json(*t),
                  {}});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    std::optional<FoundTarget> f = found_decl(ctx, args, GoNodeKind::TyDefSpec);
    if (!f) return no_op(ctx);
    std::vector<ExtRefTarget> types;
    {
      // The checker is held for this block alone; the targets are copied into `types`, which
      // outlives it.
      std::shared_ptr<go_query::PackChecker> pc = go_query::cached_pack_checker(ctx.snap, ctx.pack);
      if (auto impls = go_proj::find::find_intfc_impls(ctx.snap, *pc->cx, name_of(f->decl.node)))
        types.assign(impls->types.begin(), impls->types.end());
    }
    // The order ignores case: alpha comes before Zed, though 'Z' is the smaller byte.
    sort_targets(types, &ExtRefTarget::name, true);
    std::vector<NavItem> items = ty_def_items(ctx.snap, types, "$(symbol-class)");
    // Without any implementing type the items are empty and the answer is the note "No
    // Implementations" at the declaration.
    return one_op(ctx, nav_chooser_or_title("Implementations", std::move(items),
                                            "No Implementations", f->decl.node));
  }
};

}  // namespace

std::shared_ptr<const go_code_cmd::RawCodeCmd> show_intfc_impls_shortcut() {
  return std::make_shared<ShowIntfcImpls>();
}

}  // namespace qelvish::go_ls::shortcuts
