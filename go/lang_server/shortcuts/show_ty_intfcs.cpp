// "Show implemented interfaces" on the name of a type that is no interface: the interfaces it
// implements.
//
//   type Circle struct{...}   cursor on Circle -> a chooser of
//                              "$(symbol-interface)Shape  (example.com/geo)", ...
#include "go/lang_server/handlers/common.hpp"
#include "go/lang_server/shortcuts/common.hpp"
#include "go/proj/find/intfc_impl.hpp"
#include "go/query/pack_checker.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_ls::shortcuts {
namespace {

namespace syn = go_ty::syn;
using go_lang::GoNodeKind;

// The reverse of the search for implementations: it starts from the concrete type and collects
// interfaces. The type travels as a JSON target from actions to exec_raw, which resolves it to a
// TyDefSpec again and answers with no operation if that fails.
class ShowTyIntfcs final : public go_code_cmd::RawCodeCmd {
 public:
  std::string_view id() const override { return "shortcut.show.ty.intfcs"; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    // With false the helper passes over interface types, and over an alias such as `type Al =
    // int`.
    if (auto t = ty_def_target_at(ctx, false))
      offer(out, {"Show implemented interfaces",
                  go_code_cmd::CmdKind::NoKind,
                  go_proj::find::ext_ref_target_to_json(*t),
                  {}});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    std::optional<FoundTarget> f = found_decl(ctx, args, GoNodeKind::TyDefSpec);
    if (!f) return no_op(ctx);
    std::vector<ExtRefTarget> intfcs;
    {
      // `pc` keeps the checker alive while find_ty_intfcs uses `*pc->cx`; the results are copied
      // out before the block ends.
      std::shared_ptr<go_query::PackChecker> pc = go_query::cached_pack_checker(ctx.snap, ctx.pack);
      auto found = go_proj::find::find_ty_intfcs(ctx.snap, *pc->cx, name_of(f->decl.node));
      intfcs.assign(found.begin(), found.end());
    }
    // Sorting without regard to case makes the order independent of the order of the search for
    // names that differ.
    sort_targets(intfcs, &ExtRefTarget::name, true);
    std::vector<NavItem> items = ty_def_items(ctx.snap, intfcs, "$(symbol-interface)");
    // A type without a match, such as one with no Area method where Shape asks for it, gets the
    // note at its declaration.
    return one_op(ctx, nav_chooser_or_title("Implemented Interfaces", std::move(items),
                                            "No Implemented Interfaces", f->decl.node));
  }
};

}  // namespace

std::shared_ptr<const go_code_cmd::RawCodeCmd> show_ty_intfcs_shortcut() {
  return std::make_shared<ShowTyIntfcs>();
}

}  // namespace qelvish::go_ls::shortcuts
