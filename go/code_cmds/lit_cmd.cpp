#include "go/code_cmds/lit_cmd.hpp"

#include <nlohmann/json.hpp>

#include "go/code_cmd/args.hpp"
#include "go/code_cmd/common.hpp"
#include "go/code_cmds/local_rewrite.hpp"
#include "go/lang/factory/factory.hpp"

namespace qelvish::go_code_cmds {

namespace {

using namespace go_code_cmd;
using go_lang::raw;

class LitConversionCmd final : public RawCodeCmd {
 public:
  explicit LitConversionCmd(const LitConversion& c) : c_(c) {}

  std::string_view id() const override { return c_.id; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    auto lit = first_token_match(ctx, [&](const core::RawNode& t) -> std::optional<core::RawNode> {
      auto p = t.parent();
      if (!p || !p->is_composite(raw(c_.lit)) || !fits(t)) return std::nullopt;
      if (!c_.convert(t.text().view())) return std::nullopt;
      return p;
    });
    if (lit)
      offer(out, {std::string(c_.title), CmdKind::RefactorRewrite, encode_node_id(lit->id())});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    EditCopy copy(ctx);
    core::StNode lit = copy.node(decode_node_id(args));
    if (!lit.is_composite(raw(c_.lit))) throw_cast(go_lang::node_kind_name(c_.lit), lit.kind());
    auto tok = lit.first_child();
    if (!tok || tok->next_sibling() || !fits(*tok)) throw_failed();
    auto text = c_.convert(tok->text());
    if (!text) throw_failed();
    auto made = go_lang::factory::mk_expr(copy.root().model(), *text);
    if (!made) throw CmdFailure(CmdError::internal(made.error().message));
    core::StNode fresh = made->node();
    lit.replace_with(fresh);
    copy.reprint(reprint_region(fresh));
    return copy.finish();
  }

 private:
  template <typename N>
  bool fits(const N& t) const {
    if (!t.is_token()) return false;
    if (c_.token) return t.is_token_of(raw(*c_.token));
    return t.is_token_of(raw(go_lang::GoTokenKind::StringLit)) ||
           t.is_token_of(raw(go_lang::GoTokenKind::RawStringLit)) ||
           t.is_token_of(raw(go_lang::GoTokenKind::RuneLit));
  }

  LitConversion c_;
};

}  // namespace

std::shared_ptr<const go_code_cmd::RawCodeCmd> make_lit_conversion_cmd(const LitConversion& c) {
  return std::make_shared<LitConversionCmd>(c);
}

}  // namespace qelvish::go_code_cmds
