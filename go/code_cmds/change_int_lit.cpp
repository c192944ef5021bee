// change.int.lit: `1000` -> `1_000`, `1_000` -> `1000`, `0755` -> `0o755`, `0o755` -> `0755`
#include "go/code_cmd/common.hpp"
#include "go/code_cmds/args.hpp"
#include "go/code_cmds/local_rewrite.hpp"
#include "go/lit_forms/lit_forms.hpp"

namespace qelvish::go_code_cmds {

namespace {

using namespace go_code_cmd;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;
using go_lang::raw;

// The kind of change is chosen once, in actions, and travels with the literal's node id in the
// arguments; exec_raw applies that change and does not choose again.
class ChangeIntLit final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "change.int.lit"; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    for (const core::RawNode& t : tokens_at_start(ctx)) {
      // Only decimal and octal tokens pass, so a literal such as `0xFF` is skipped here.
      const bool dec = t.is_token_of(raw(GoTokenKind::DecIntLit));
      if (!dec && !t.is_token_of(raw(GoTokenKind::OctIntLit))) continue;
      auto p = t.parent();
      if (!p || !p->is_composite(raw(GoNodeKind::IntLitExpr))) continue;
      // The first integer literal decides, whether or not it gives an action.
      auto change = go_lit_forms::int_lit_change_for(
          dec ? GoTokenKind::DecIntLit : GoTokenKind::OctIntLit, t.text().view());
      if (change)
        offer(out, {std::string(go_lit_forms::change_int_lit_title(*change)),
                    CmdKind::RefactorRewrite, encode_arg(ChangeIntLitData{p->id(), *change})});
      return;
    }
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    const auto d = decode_arg<ChangeIntLitData>(args);
    EditCopy copy(ctx);
    const auto lit = copy.node_as<go_lang::IntLitExpr>(d.lit);
    auto tok = lit.node().first_child();
    if (!tok || !tok->is_token()) throw_failed();
    // The new text is computed from the token in the copy; when the change does not fit that text,
    // the command fails before the tree is touched.
    auto text = go_lit_forms::change_int_lit_text(tok->text(), d.change);
    if (!text) throw_failed();
    // Separator changes keep a decimal literal decimal (`1000` to `1_000`), while the other
    // changes work on octal ones (`0755` to `0o755`). The new token needs its kind stated, as it
    // is not lexed from the text here.
    const bool seps =
        d.change == IntLitChange::AddDigitSeps || d.change == IntLitChange::RemoveDigitSeps;
    core::StNode fresh = copy.root().model().new_token(
        raw(seps ? GoTokenKind::DecIntLit : GoTokenKind::OctIntLit), *text);
    // The old token marks the position, so the new one goes in before the old one is detached.
    tok->insert_before(fresh);
    tok->detach();
    copy.reprint(reprint_region(lit.node()));
    return copy.finish();
  }
};

}  // namespace

std::shared_ptr<const RawCodeCmd> make_change_int_lit() {
  return std::make_shared<ChangeIntLit>();
}

}  // namespace qelvish::go_code_cmds
