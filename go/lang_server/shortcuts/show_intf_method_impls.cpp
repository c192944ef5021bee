// "Show method implementations" on a method of an interface type: the methods implementing it.
//
//   type Shape interface{ Area() float64 }   cursor on Area -> a chooser of
//                                             "$(symbol-method)Circle.Area  (example.com/geo)"
#include "go/lang/ast/access.hpp"
#include "go/lang_server/handlers/common.hpp"
#include "go/lang_server/shortcuts/common.hpp"
#include "go/proj/find/intfc_impl.hpp"
#include "go/query/pack_checker.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_ls::shortcuts {
namespace {

namespace syn = go_ty::syn;
using go_lang::GoNodeKind;

// The TyDefSpec of an interface method element; none when it is not inside one.
std::optional<core::RawNode> intfc_spec_of(const core::RawNode& elem) {
  // Exactly two levels are climbed, so the interface must be the defined type itself. An interface
  // written inline, say as the type of a struct field, gives none: it has no type name to search
  // by.
  auto intfc = elem.parent();
  if (!intfc || !syn::is(*intfc, GoNodeKind::IntfcType)) return std::nullopt;
  auto spec = intfc->parent();
  if (!spec || !syn::is(*spec, GoNodeKind::TyDefSpec)) return std::nullopt;
  return spec;
}

// Offering records only which interface method was meant; the costly search for implementations
// waits until the user picks the action.
class ShowIntfcMethodImpls final : public go_code_cmd::RawCodeCmd {
 public:
  std::string_view id() const override { return "shortcut.show.intfc.method.impls"; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    auto id = id_with_parent(ctx, GoNodeKind::MethodElem);
    if (!id) return;
    auto elem = id->parent();
    auto spec = intfc_spec_of(*elem);
    if (!spec) return;
    // For an interface method, ty_name carries the interface's name instead of a receiver's: the
    // cursor on Area in Shape gives name Area, ty_name Shape and ptr false.
    ExtRefTarget t{ExtRefTarget::Kind::Method, ctx.pack.pid(), name_of(*elem), name_of(*spec),
                   false};
    offer(out, {"Show method implementations",
                go_code_cmd::CmdKind::NoKind,
                go_proj::find::ext_ref_target_to_json(t),
                {}});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    // The target is resolved again because the code may have changed since the offer. If the
    // method is gone, or no longer sits directly in a defined interface, the answer is empty and
    // not an error.
    std::optional<FoundTarget> f = found_decl(ctx, args, GoNodeKind::MethodElem);
    if (!f) return no_op(ctx);
    std::optional<core::RawNode> spec = intfc_spec_of(f->decl.node);
    if (!spec) return no_op(ctx);
    std::vector<ExtRefTarget> methods;
    {
      // The block bounds how long this call holds the shared checker: the targets are copied into
      // methods, and pc is released before the sorting and lookups below.
      std::shared_ptr<go_query::PackChecker> pc = go_query::cached_pack_checker(ctx.snap, ctx.pack);
      // The search covers the whole interface and groups its results by method name, so only the
      // entry for the chosen method is taken. No result or no entry leaves methods empty.
      if (auto impls = go_proj::find::find_intfc_impls(ctx.snap, *pc->cx, name_of(*spec)))
        if (auto it = impls->methods.find(name_of(f->decl.node)); it != impls->methods.end())
          methods.assign(it->second.begin(), it->second.end());
    }
    // Ordered by receiver type without regard to case, so that circle and Circle end up next to
    // each other.
    sort_targets(methods, &ExtRefTarget::ty_name, true);
    std::vector<NavItem> items = decl_items(
        ctx.snap, methods,
        [](const ExtRefTarget&, const FoundTarget& d) {
          // This filter guards the label function below, which dereferences the parsed receiver
          // unchecked; loosening it here would break the label.
          if (!syn::is(d.decl.node, GoNodeKind::FnDecl)) return false;
          auto recv = syn::child(d.decl.node, GoNodeKind::MethodReceiver);
          return recv && go_lang::parse_method_recv(*recv).has_value();
        },
        [](const ExtRefTarget&, const FoundTarget& d) {
          auto recv = syn::child(d.decl.node, GoNodeKind::MethodReceiver);
          auto info = go_lang::parse_method_recv(*recv);
          return "$(symbol-method)" + info->ty_name.text_string() + "." + name_of(d.decl.node);
        });
    // Tests the items and not methods, because decl_items drops targets that are not found or fail
    // the filter, so a non-empty search can still end with nothing to show.
    if (items.empty())
      return one_op(ctx, go_code_cmd::AnnotateLine{"No Implementations", f->decl.node.range().start,
                                                   go_code_cmd::AnnotationKind::Info});
    return one_op(ctx, mk_nav_chooser_cmd("Implementations", std::move(items)));
  }
};

}  // namespace

std::shared_ptr<const go_code_cmd::RawCodeCmd> show_intfc_method_impls_shortcut() {
  return std::make_shared<ShowIntfcMethodImpls>();
}

}  // namespace qelvish::go_ls::shortcuts
