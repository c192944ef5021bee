// merge.string.literals: `"ab" + "cd"` -> `"abcd"`, `x + "a" + "b"` -> `x + "ab"`
#include "go/code_cmd/args.hpp"
#include "go/code_cmd/common.hpp"
#include "go/code_cmds/local_rewrite.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/factory/factory.hpp"
#include "go/lit_forms/lit_forms.hpp"

namespace qelvish::go_code_cmds {

namespace {

using namespace go_code_cmd;
using go_lang::ExprVariant;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;
using go_lang::raw;

// The two literals a `+` joins: its operands, or the right operand of its left operand and its
// own right operand (`x + "a" + "b"` is `(x + "a") + "b"`). `inner` is that left operand and
// `kept` its own left operand, x.
template <typename N>
struct Seam {
  N first, second;
  std::optional<N> inner, kept;
};

template <typename N>
std::optional<Seam<N>> seam_of(const N& plus) {
  if (!plus.is_composite(raw(GoNodeKind::PlusExpr))) return std::nullopt;
  auto bin = go_lang::BinExpr<N>::from_node(plus);
  auto l = bin.lhs();
  auto r = bin.rhs();
  if (!l || !r || r->kind() != ExprVariant::StrLit) return std::nullopt;
  if (l->kind() == ExprVariant::StrLit)
    return Seam<N>{l->node(), r->node(), std::nullopt, std::nullopt};
  if (!l->node().is_composite(raw(GoNodeKind::PlusExpr))) return std::nullopt;
  auto inner = go_lang::BinExpr<N>::from_node(l->node());
  auto il = inner.lhs();
  auto ir = inner.rhs();
  if (!il || !ir || ir->kind() != ExprVariant::StrLit) return std::nullopt;
  return Seam<N>{ir->node(), r->node(), l->node(), il->node()};
}

template <typename N>
std::optional<go_lit_forms::MergedStrLit> merged(const Seam<N>& s) {
  return go_lit_forms::merge_str_lits(s.first.text_string(), s.second.text_string());
}

class MergeStringLiterals final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "merge.string.literals"; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    auto bin = first_token_match(ctx, [](const core::RawNode& t) -> std::optional<core::RawNode> {
      if (!t.is_token_of(raw(GoTokenKind::Plus))) return std::nullopt;
      auto p = t.parent();
      if (!p) return std::nullopt;
      auto s = seam_of(*p);
      if (!s || !merged(*s)) return std::nullopt;
      // The literals, the `+` and what lies between them go; a comment there would be lost.
      if (s->kept ? has_comment_outside(*p, {*s->kept}) : has_comment_outside(*p))
        return std::nullopt;
      return p;
    });
    if (bin)
      offer(out, {"Merge string literals", CmdKind::RefactorRewrite, encode_node_id(bin->id())});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    EditCopy copy(ctx);
    const auto outer = copy.node_as<go_lang::BinExpr>(decode_node_id(args));
    auto s = seam_of(outer.node());
    if (!s) throw_failed();
    auto m = merged(*s);
    if (!m) throw_failed();
    auto made = go_lang::factory::mk_expr(copy.root().model(), m->text);
    if (!made) throw CmdFailure(CmdError::internal(made.error().message));
    core::StNode lit = made->node();
    if (!s->inner) {
      outer.node().replace_with(lit);
    } else {
      // x + "a" + "b": the inner sum keeps x and takes the joined literal.
      s->inner->detach();
      s->first.replace_with(lit);
      outer.node().replace_with(*s->inner);
    }
    copy.reprint(reprint_region(lit));
    return copy.finish({caret_at(copy.offset_of(lit) + m->seam)});
  }
};

}  // namespace

std::shared_ptr<const RawCodeCmd> make_merge_string_literals() {
  return std::make_shared<MergeStringLiterals>();
}

}  // namespace qelvish::go_code_cmds
