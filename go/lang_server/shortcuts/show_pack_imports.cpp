// "Show package imports": the import specifications that import the document's package.
//
//   package lib   cursor on the clause -> a chooser of "$(file)main.go  example.com/app", ...
//                 (or "No Package imports" at the clause)
#include <limits>

#include "core/url/percent.hpp"
#include "go/lang_server/shortcuts/common.hpp"
#include "go/proj/find/pack_imports.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_ls::shortcuts {
namespace {

namespace syn = go_ty::syn;
using go_lang::GoNodeKind;

// The last segment of the URL's path, percent-decoded.
std::string file_name(const url::Url& u) {
  // Decoding comes before the split, so an encoded slash separates too: "/w/a%2Fb.go" gives
  // "b.go".
  std::string path = url::percent_decode(u.path());
  const auto slash = path.rfind('/');
  // A path that ends in a slash gives an empty name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The argument here is the raw id of the clause's node, not a target in JSON. It has meaning only
// for the syntax tree of ctx.file, so exec_raw checks the number, the node and its kind before it
// searches.
class ShowPackImports final : public go_code_cmd::RawCodeCmd {
 public:
  std::string_view id() const override { return "shortcut.show.pack.imports"; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    for (const core::RawNode& t : tokens_at(ctx)) {
      // Climbing the parents lets the keyword `package` and the name behind it both lead to the
      // clause.
      for (std::optional<core::RawNode> n = t.parent(); n; n = n->parent()) {
        if (!syn::is(*n, GoNodeKind::PackDecl)) continue;
        offer(out, {"Show package imports",
                    go_code_cmd::CmdKind::NoKind,
                    nlohmann::json(n->id().raw),
                    {}});
        // Two tokens can touch the cursor; leaving here keeps the offer to one.
        return;
      }
    }
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    // Negative numbers, fractions and objects are refused here, before the conversion.
    if (!args.is_number_unsigned()) go_code_cmd::throw_invalid("raw_code_cmd: failed from_value");
    const auto id = args.get<std::uint64_t>();
    std::optional<core::RawNode> clause;
    // The range is checked before the narrowing cast: 4294967296 would become 0 and name a
    // different node.
    if (id <= std::numeric_limits<std::uint32_t>::max())
      clause = syn::live_node(ctx.file.ast(), core::NodeId{static_cast<std::uint32_t>(id)});
    // An id can also belong to a live node of another kind, which is refused like a missing one.
    if (!clause || !syn::is(*clause, GoNodeKind::PackDecl))
      go_code_cmd::throw_invalid("shortcut.show.pack.imports: no package clause under the node id");
    std::vector<NavTarget> targets;
    // The search goes by package path. The entries keep the order of the search, since nothing
    // sorts them here.
    for (go_lang::NodeCtx& occ : go_proj::find::find_pack_imports(ctx.snap, ctx.pack.pid().path)) {
      targets.push_back(NavTarget{"$(file)" + file_name(occ.file.url()), occ.pack.pid().path,
                                  std::nullopt, occ.file, occ.node, std::nullopt});
    }
    return one_op(ctx, nav_chooser_or_title("Package Imports", to_nav_items(std::move(targets)),
                                            "No Package imports", *clause));
  }
};

}  // namespace

std::shared_ptr<const go_code_cmd::RawCodeCmd> show_pack_imports_shortcut() {
  return std::make_shared<ShowPackImports>();
}

}  // namespace qelvish::go_ls::shortcuts
