// "Rename" on any identifier: the editor starts its rename at the cursor.
#include "core/lang_server/editor_uris.hpp"
#include "go/lang_server/handlers/common.hpp"
#include "go/lang_server/shortcuts/common.hpp"
#include "go/query/nodes_at.hpp"

namespace qelvish::go_ls::shortcuts {
namespace {

// Stores neither name nor target: the position is read from the request both when offering and
// when running, so the cursor sent with the run decides what is renamed.
class Rename final : public go_code_cmd::RawCodeCmd {
 public:
  std::string_view id() const override { return "shortcut.rename"; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    if (go_query::find_id_at_offset(ctx.file, ctx.range.start))
      offer(out, {"Rename", go_code_cmd::CmdKind::Refactor, nlohmann::json(nullptr), {}});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    // Null is what actions stored, so any other value did not come from this action and is
    // rejected as invalid parameters.
    if (!args.is_null()) go_code_cmd::throw_invalid("raw_code_cmd: failed from_value");
    return one_op(ctx, go_code_cmd::InvokeRename{ctx.range.start});
  }
};

}  // namespace

std::shared_ptr<const go_code_cmd::RawCodeCmd> rename_shortcut() {
  return std::make_shared<Rename>();
}

}  // namespace qelvish::go_ls::shortcuts
