// "Show implemented methods" on the name of a method with a body: the interface methods it
// implements.
//
//   func (c Circle) Area() float64 {...}   cursor on Area -> a chooser of
//                                           "$(symbol-method)Shape.Area  (example.com/geo)"
#include "go/lang/ast/access.hpp"
#include "go/lang_server/shortcuts/common.hpp"
#include "go/query/intfc_methods.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_ls::shortcuts {
namespace {

namespace syn = go_ty::syn;
using go_lang::GoNodeKind;

// The action carries the method's target as JSON, and exec_raw finds the FnDecl again from it
// before it asks for the interface methods. A cursor that moves in between therefore does not
// change the answer.
class ShowMethodImplMethods final : public go_code_cmd::RawCodeCmd {
 public:
  std::string_view id() const override { return "shortcut.show.method.impl.methods"; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    for (const core::RawNode& t : tokens_at(ctx)) {
      if (!syn::is_tok(t, go_lang::GoTokenKind::Id)) continue;
      auto fn = t.parent();
      // The identifier has to be a direct child of the FnDecl, so names used inside the body do
      // not match.
      if (!fn || !syn::is(*fn, GoNodeKind::FnDecl)) continue;
      auto recv = syn::child(*fn, GoNodeKind::MethodReceiver);
      // A plain function such as main() has no receiver and is passed over, as is a method without
      // a body.
      if (!recv || !syn::child(*fn, GoNodeKind::BlockStmt)) continue;
      // The first such token decides: an unreadable receiver offers nothing.
      auto target = fn_decl_target(ctx.pack.pid(), *fn);
      if (target)
        offer(out, {"Show implemented methods",
                    go_code_cmd::CmdKind::NoKind,
                    go_proj::find::ext_ref_target_to_json(*target),
                    {}});
      return;
    }
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    std::optional<FoundTarget> f = found_decl(ctx, args, GoNodeKind::FnDecl);
    if (!f) return no_op(ctx);
    std::vector<ExtRefTarget> methods =
        go_query::find_method_intfc_methods(ctx.snap, ctx.pack, f->decl.node);
    // The labels begin with the interface's name, so that name is the sort key.
    sort_targets(methods, &ExtRefTarget::ty_name, false);
    std::vector<NavItem> items = decl_items(
        ctx.snap, methods,
        [](const ExtRefTarget& t, const FoundTarget& d) {
          // The declaration has to be a method element, as it stands inside an interface; a method
          // target that leads to an FnDecl is not accepted.
          return t.kind == ExtRefTarget::Kind::Method &&
                 syn::is(d.decl.node, GoNodeKind::MethodElem);
        },
        [](const ExtRefTarget& t, const FoundTarget& d) {
          // The type name comes from the target and the method name from the declaration: Shape
          // and Area give "$(symbol-method)Shape.Area".
          return "$(symbol-method)" + t.ty_name + "." + name_of(d.decl.node);
        });
    return one_op(ctx, nav_chooser_or_title("Implemented Methods", std::move(items),
                                            "No Implemented Methods", f->decl.node));
  }
};

}  // namespace

std::shared_ptr<const go_code_cmd::RawCodeCmd> show_method_impl_methods_shortcut() {
  return std::make_shared<ShowMethodImplMethods>();
}

}  // namespace qelvish::go_ls::shortcuts
