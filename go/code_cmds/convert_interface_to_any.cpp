// convert.interface.to.any: the quick fix of "inspection.empty.interface" findings; one action
// per finding.
//
//   var x interface{}   ->   var x any
//
// Offered only where `any` is the predeclared alias: the package's language is Go 1.18 or later
// and no declaration of the file or the package is named `any` (that one would be found
// instead). An interface that is not empty, or holds a comment, is refused.

#include "go/code_cmd/args.hpp"
#include "go/code_cmd/common.hpp"
#include "go/code_cmds/checker_ids.hpp"
#include "go/code_cmds/names.hpp"
#include "go/lang/factory/factory.hpp"

namespace qelvish::go_code_cmds {

using namespace go_code_cmd;
using core::RawNode;
using go_lang::GoTokenKind;

namespace {

// Whether `any` names the predeclared type everywhere in the document.
bool any_is_predeclared(const CmdCtx& ctx) {
  if (!ctx.pack.lang().at_least(18)) return false;
  for (auto it = ctx.file.ast().descendants(); auto n = it.next();) {
    if (!n->is_token_of(raw(GoTokenKind::Id)) || n->text().view() != "any") continue;
    // Only a use may be named `any`; a name that declares (`any := 1` too) hides the alias.
    auto p = n->parent();
    if (!p || !p->is_composite(raw(go_lang::GoNodeKind::IdExpr)) || go_lang::is_assign_lhs(*p))
      return false;
  }
  return !pack_declares(ctx, "any");
}

class ConvertInterfaceToAny final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "convert.interface.to.any"; }

  void actions(const CmdCtx& ctx, std::span<const Diag> diags, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    const auto found = diags_with_id(diags, kEmptyIntfcId);
    if (found.empty() || !any_is_predeclared(ctx)) return;
    for (const Diag* d : found)
      if (auto node = diag_node(*d))
        offer(out,
              {"Convert 'interface {}' to 'any'", CmdKind::RefactorRewrite, encode_node_id(*node)});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    EditCopy copy(ctx);
    const auto intfc = copy.node_as<go_lang::IntfcType>(decode_node_id(args));
    for (const core::StNode& c : intfc.node().children())
      if (!c.is_token_of(raw(GoTokenKind::KwIntfc)) &&
          !c.is_token_of(raw(GoTokenKind::LeftCurly)) &&
          !c.is_token_of(raw(GoTokenKind::RightCurly)) && !c.is_token_of(raw(GoTokenKind::Ws)))
        throw_failed();
    auto any = go_lang::factory::mk_type(copy.root().model(), "any");
    if (!any) throw CmdFailure(CmdError::internal(any.error().message));
    intfc.node().replace_with(any->node());
    // The type got shorter: the columns of its field list or declaration group follow.
    copy.reprint({any->node()});
    return copy.finish();
  }
};

}  // namespace

std::shared_ptr<const RawCodeCmd> make_convert_interface_to_any() {
  return std::make_shared<ConvertInterfaceToAny>();
}

}  // namespace qelvish::go_code_cmds
