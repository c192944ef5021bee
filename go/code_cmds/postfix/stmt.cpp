// postfix.stmt: an expression statement `x.<word>` becomes a statement built around `x`.
//
//   ready.for    =>  for ready {
//                    }
//   v.switch     =>  switch v {
//                    }
//   err.return   =>  return err
//   f().defer    =>  defer f()
//
// Parentheses around the operand are dropped. "for" is offered for booleans, "switch" for
// comparable operands and those with nil, "return" where the operand gives exactly the results
// of the enclosing function, "defer" for calls that are no conversions.

#include "go/code_cmds/args.hpp"
#include "go/code_cmds/postfix/common.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/ty/check/checker.hpp"
#include "go/ty/rel/alias.hpp"
#include "go/ty/rel/underlying.hpp"

namespace qelvish::go_code_cmds {

namespace {

using namespace postfix;
using go_code_cmd::CmdChecker;
using go_code_cmd::CmdOutcome;
using go_lang::GoNodeKind;
using go_ty::TyData;

// The result types of the function or function literal around `n`; none outside one or when a
// result type is not known.
std::optional<std::vector<go_ty::TyId>> results_around(CmdChecker& checker,
                                                       const core::RawNode& n) {
  for (auto p = n.parent(); p; p = p->parent()) {
    const bool lit = p->is_composite(go_lang::raw(GoNodeKind::FnLitExpr));
    if (!lit && !p->is_composite(go_lang::raw(GoNodeKind::FnDecl))) continue;
    auto sign = go_lang::child<go_lang::FuncSign>(*p);
    if (!sign) return std::nullopt;
    std::vector<go_ty::TyId> out;
    if (auto ty = sign->result_ty()) {
      out.push_back(
          go_ty::expand_aliases_fresh(checker, checker.ty_from_node(core::RawRef(ty->node()))));
    } else if (auto list = sign->result_params()) {
      for (const auto& spec : go_lang::children<go_lang::ParamSpec>(list->node())) {
        auto ty = spec.ty();
        if (!ty) return std::nullopt;
        const go_ty::TyId t =
            go_ty::expand_aliases_fresh(checker, checker.ty_from_node(core::RawRef(ty->node())));
        std::size_t names = 0;
        if (auto ids = go_lang::child<go_lang::IdList>(spec.node()))
          for (auto c = ids->node().first_child(); c; c = c->next_sibling())
            if (c->is_token_of(go_lang::raw(go_lang::GoTokenKind::Id))) ++names;
        out.insert(out.end(), std::max<std::size_t>(names, 1), t);
      }
    }
    for (go_ty::TyId t : out)
      if (checker.table.data_of(t).is<TyData::Err>()) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

// Whether an untyped constant of kind `cnst` converts implicitly to the basic kind `k`.
bool untyped_fits(std::uint8_t cnst, go_ty::BasicKind k) {
  using go_ty::BasicKind;
  using go_ty::cnst_byte;
  using go_ty::ConstKind;
  const bool integer = k <= BasicKind::Int64 || k == BasicKind::Uint || k == BasicKind::Int ||
                       k == BasicKind::UintPtr;
  const bool flt = k == BasicKind::Float32 || k == BasicKind::Float64;
  const bool cpx = k == BasicKind::Complex64 || k == BasicKind::Complex128;
  if (cnst == cnst_byte(ConstKind::String)) return k == BasicKind::String;
  if (cnst == cnst_byte(ConstKind::Bool)) return k == BasicKind::Bool;
  if (cnst == cnst_byte(ConstKind::Int) || cnst == cnst_byte(ConstKind::Rune))
    return integer || flt || cpx;
  if (cnst == cnst_byte(ConstKind::Float)) return flt || cpx;
  if (cnst == cnst_byte(ConstKind::Complex)) return cpx;
  return false;
}

// Whether `return x` type-checks: x gives the enclosing function's results, of identical types
// (an untyped constant: of a basic type it converts to).
bool return_fits(CmdChecker& checker, const Operand& op) {
  if (!op.ty) return true;
  auto results = results_around(checker, op.sel);
  if (!results) return false;
  const OperandTy& t = *op.ty;
  go_ty::TyTable& table = checker.table;
  if (t.mode == OperandTy::Mode::Multi) {
    const auto elems = table.ty_list(table.data_of(t.ty).as<TyData::Tuple>().elems);
    return std::equal(elems.begin(), elems.end(), results->begin(), results->end());
  }
  if (!t.value() || results->size() != 1) return false;
  const go_ty::TyId want = results->front();
  if (t.ty == want) return true;
  if (t.cnst == go_ty::kNoConst || !table.data_of(t.ty).is<TyData::Untyped>()) return false;
  const TyData u = table.data_of(go_ty::underlying_ty(checker, want));
  const auto* b = u.get_if<TyData::Basic>();
  return b && untyped_fits(t.cnst, b->kind);
}

// Whether `defer x` type-checks and keeps the function's flow: x is a call (parentheses aside)
// that converts nothing and is no panic, whose statement may end a function that must return.
bool defer_fits(CmdChecker* checker, const core::RawNode& e) {
  core::RawNode cur = e;
  while (cur.is_composite(go_lang::raw(GoNodeKind::ParensExpr))) {
    auto inner = go_lang::child<go_lang::Expr>(cur);
    if (!inner) return false;
    cur = inner->node();
  }
  if (!cur.is_composite(go_lang::raw(GoNodeKind::AppExpr))) return false;
  auto callee = go_lang::child<go_lang::Expr>(cur);
  if (!callee) return false;
  if (callee->node().text_string() == "panic") return false;
  if (!checker) return true;
  const go_ty::TyId ty = checker->memo_node_ty(core::RawRef(callee->node()));
  return !checker->table.data_of(ty).is<TyData::TyConst>();
}

struct StmtForm {
  PostfixStmtKind kind;
  std::string_view key;
  std::string_view description;
};

constexpr StmtForm kStmtForms[] = {
    {PostfixStmtKind::For, "for", "for expr { }"},
    {PostfixStmtKind::Switch, "switch", "switch expr { }"},
    {PostfixStmtKind::Return, "return", "return expr"},
    {PostfixStmtKind::Defer, "defer", "defer expr"},
};

class PostfixStmt final : public go_code_cmd::RawCodeCmd {
 public:
  std::string_view id() const override { return "postfix.stmt"; }

  void postfix(const CmdCtx& ctx, const PostfixInput& input,
               std::vector<PostfixItem>& out) const override {
    auto op = operand_at(ctx, &input, true);
    if (!op || !op->expr) return;
    for (const StmtForm& f : kStmtForms) {
      bool fits = false;
      switch (f.kind) {
        case PostfixStmtKind::For:
          fits = op->allows([](const OperandTy& t) { return t.is_bool(); });
          break;
        case PostfixStmtKind::Switch:
          fits = op->allows([](const OperandTy& t) { return t.switchable(); });
          break;
        case PostfixStmtKind::Return:
          fits = return_fits(input.checker, *op);
          break;
        case PostfixStmtKind::Defer:
          fits = defer_fits(op->ty ? &input.checker : nullptr, *op->expr);
          break;
      }
      if (fits)
        push_item(out, id(),
                  {std::string(f.key), std::string(f.description), go_code_cmd::kItemSnippet,
                   encode_arg(PostfixStmtData{f.kind})});
    }
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    const auto data = decode_arg<PostfixStmtData>(args);
    PostfixEdit e(ctx, true, "postfix_stmt: no selector");
    switch (data.kind) {
      case PostfixStmtKind::For:
      case PostfixStmtKind::Switch: {
        const std::string kw = data.kind == PostfixStmtKind::For ? "for " : "switch ";
        const core::StNode s = e.replace_by_stmt(e.stmt(), kw + header_text(e.expr) + " {\n}");
        e.copy.reprint({s});
        return finish(e, caret_in_block(e, s));
      }
      case PostfixStmtKind::Return:
      case PostfixStmtKind::Defer: {
        const std::string kw = data.kind == PostfixStmtKind::Return ? "return " : "defer ";
        const core::StNode s = e.replace_by_stmt(e.stmt(), kw + strip_parens_text(e.expr));
        return finish(e, e.end_of(s));
      }
    }
    go_code_cmd::throw_invalid("postfix_stmt: unknown kind");
  }
};

}  // namespace

std::shared_ptr<const go_code_cmd::RawCodeCmd> make_postfix_stmt() {
  return std::make_shared<PostfixStmt>();
}

}  // namespace qelvish::go_code_cmds
