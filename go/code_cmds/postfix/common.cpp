/*
 * Serves both phases of a postfix command. For an offer, the selector is found in the document and
 * the checker's answer about its operand is condensed into an OperandTy, whose predicates tell
 * which templates fit. For execution, PostfixEdit finds the selector again from the cursor offset,
 * this time in an editable copy, where nodes parsed from text take the place of the old ones.
 * Offsets for the final selection have to be read after the last replacement, since they refer to
 * the new text. Failures during execution end in throw_invalid.
 */
#include "go/code_cmds/postfix/common.hpp"

#include "go/lang/ast/ast.hpp"
#include "go/lang/ast/node_kind.hpp"
#include "go/lang/factory/factory.hpp"
#include "go/ty/check/checker.hpp"
#include "go/ty/rel/underlying.hpp"

namespace qelvish::go_code_cmds::postfix {

using go_code_cmd::throw_invalid;
using go_lang::GoNodeKind;
using go_ty::BasicKind;
using go_ty::TyData;

namespace {

using go_lang::is_node;

// A template because offers work on raw nodes and execution on the nodes of the editable copy.
template <typename N>
std::optional<N> operand_of(const N& sel) {
  auto e = go_lang::child<go_lang::Expr>(sel);
  if (!e) return std::nullopt;
  return e->node();
}

}  // namespace

bool OperandTy::is_basic(BasicKind k) const {
  const auto* b = under.get_if<TyData::Basic>();
  // The mode is tested too because a type operand also has an underlying type: `string` written as
  // a type is not a string value.
  return value() && b && b->kind == k;
}

bool OperandTy::is_bool() const {
  if (!value()) return false;
  if (cnst == go_ty::cnst_byte(go_ty::ConstKind::Bool)) return true;
  // A comparison such as `a < b` is an untyped bool without a constant value, which neither the
  // constant kind nor the basic type would show.
  if (const auto* u = under.get_if<TyData::Untyped>())
    return u->kind == go_ty::cnst_byte(go_ty::ConstKind::Bool);
  return is_basic(BasicKind::Bool);
}

bool OperandTy::is_string() const {
  // The constant kind covers untyped literals, which have no basic type.
  return value() &&
         (cnst == go_ty::cnst_byte(go_ty::ConstKind::String) || is_basic(BasicKind::String));
}

bool OperandTy::nillable() const {
  // The literal nil has a mode of its own and does not pass.
  return value() &&
         (under.is<TyData::Ptr>() || under.is<TyData::Slice>() || under.is<TyData::Map>() ||
          under.is<TyData::Chan>() || under.is<TyData::Func>() || under.is<TyData::Intfc>());
}

bool OperandTy::lenable() const {
  if (!value()) return false;
  if (is_string() || under.is<TyData::Slice>() || under.is<TyData::Arr>() ||
      under.is<TyData::Map>() || under.is<TyData::Chan>())
    return true;
  // Go's len takes a pointer to an array but not a pointer to a slice or map. The element is
  // already reduced to its underlying type, so named array types count.
  return ptr_elem && ptr_elem->is<TyData::Arr>();
}

bool OperandTy::capable() const {
  if (!value()) return false;
  // Unlike len, Go's cap takes neither strings nor maps.
  if (under.is<TyData::Slice>() || under.is<TyData::Arr>() || under.is<TyData::Chan>()) return true;
  return ptr_elem && ptr_elem->is<TyData::Arr>();
}

bool OperandTy::rangeable() const {
  if (!value()) return false;
  // Channels must be settled before lenable, which accepts them in either direction, while a
  // send-only channel cannot be ranged over.
  if (const auto* c = under.get_if<TyData::Chan>()) return c->dir != go_ty::ChanDirection::Send;
  return lenable();
}

bool OperandTy::chan_recv() const {
  const auto* c = under.get_if<TyData::Chan>();
  return value() && c && c->dir != go_ty::ChanDirection::Send;
}

bool OperandTy::chan_send() const {
  const auto* c = under.get_if<TyData::Chan>();
  // Excluding only the receive-only direction lets bidirectional channels through; chan_recv does
  // the mirror image, so those pass both tests.
  return value() && c && c->dir != go_ty::ChanDirection::Receive;
}

bool OperandTy::switchable() const {
  // Comparable types and those with nil; arrays and structs are left out rather than checked
  // element by element.
  if (!value()) return false;
  // Must come before the type tests: an untyped constant has neither a basic nor a nillable
  // underlying type and would be refused.
  if (cnst != go_ty::kNoConst) return true;
  if (const auto* b = under.get_if<TyData::Basic>()) return b->kind != BasicKind::Comparable;
  return nillable();
}

bool OperandTy::makeable() const {
  return mode == Mode::Type &&
         (under.is<TyData::Slice>() || under.is<TyData::Map>() || under.is<TyData::Chan>());
}

std::optional<OperandTy> operand_ty(go_code_cmd::CmdChecker& checker, const core::RawNode& e) {
  const go_ty::TyId ty = checker.memo_node_ty(core::RawRef(e));
  go_ty::TyTable& t = checker.table;
  auto [data, cnst] = t.data_of_with_cnst(ty);
  OperandTy r;
  r.cnst = cnst;
  r.ty = go_ty::strip_cnst(t, ty);
  // No result means an unknown type, which Operand::allows takes as a yes to every template. The
  // early returns below differ: they give a known mode that fails the tests for a value.
  if (data.is<TyData::Err>()) return std::nullopt;
  if (data.is<TyData::Pack>()) {
    r.mode = OperandTy::Mode::Pack;
    return r;
  }
  if (data.is<TyData::Nil>()) {
    r.mode = OperandTy::Mode::Nil;
    return r;
  }
  if (const auto* tuple = data.get_if<TyData::Tuple>()) {
    // An empty tuple is a call without results; any other tuple counts as several values.
    r.mode = t.ty_list(tuple->elems).empty() ? OperandTy::Mode::NoValue : OperandTy::Mode::Multi;
    return r;
  }
  if (const auto* tc = data.get_if<TyData::TyConst>()) {
    r.mode = OperandTy::Mode::Type;
    // The operand denotes a type, so the type it stands for has to be put in before the underlying
    // type is computed. For `[]int` this makes `under` a slice, which makeable accepts.
    r.ty = tc->ty;
  }
  const go_ty::TyId under = go_ty::underlying_ty(checker, r.ty);
  r.under = t.data_of(under);
  // The type itself may be known while its underlying type is not; that counts as unknown too.
  if (r.under.is<TyData::Err>()) return std::nullopt;
  // A type parameter's operations depend on its constraint: treated as a value of no kind.
  if (r.under.is<TyData::TyVar>() || r.under.is<TyData::Union>() || r.under.is<TyData::Tilde>())
    r.under = TyData::Struct{};
  // For a pointer to a named type declared as [4]byte this stores the array description that
  // lenable and capable look for.
  if (const auto* p = r.under.get_if<TyData::Ptr>())
    r.ptr_elem = t.data_of(go_ty::underlying_ty(checker, p->elem));
  return r;
}

std::optional<Operand> operand_at(const CmdCtx& ctx, const PostfixInput* input, bool stmt_only) {
  auto sel = go_code_cmd::find_postfix_sel(ctx.file, ctx.range.start, stmt_only);
  if (!sel) return std::nullopt;
  Operand op{*sel, operand_of(*sel), false, std::nullopt};
  auto parent = sel->parent();
  // Computed whatever `stmt_only` says, so that a command offering both kinds of template can
  // choose by this flag.
  op.stmt =
      parent && is_node(*parent, GoNodeKind::ExprStmt) && go_code_cmd::stands_as_stmt(*parent);
  // Without `input` the type stays empty and allows() accepts everything.
  if (input && op.expr) op.ty = operand_ty(input->checker, *op.expr);
  return op;
}

void push_item(std::vector<PostfixItem>& out, std::string_view cmd_id, Template t) {
  // Values are matched by position, in an order that differs from that of Template's fields.
  out.push_back(PostfixItem{std::string(cmd_id), std::move(t.key), std::move(t.description),
                            std::move(t.detail), std::move(t.sort_text), t.kind,
                            std::move(t.data)});
}

core::StNode strip_parens_node(const core::StNode& e) {
  core::StNode cur = e;
  while (cur.is_composite(go_lang::raw(GoNodeKind::ParensExpr))) {
    auto inner = go_lang::child<go_lang::Expr>(cur);
    // Parentheses without an expression inside are returned as they are, so the result is always a
    // node.
    if (!inner) break;
    cur = inner->node();
  }
  return cur;
}

std::string strip_parens_text(const core::StNode& e) {
  return strip_parens_node(e).text_string();
}

std::string operand_text(const core::StNode& e) {
  // Without parentheses, `!` before `a && b` would negate only `a`. An operand already in
  // parentheses is not a binary expression and gets no second pair.
  if (go_lang::BinExpr<core::StNode>::cast_ref(e)) return "(" + e.text_string() + ")";
  return e.text_string();
}

// Whether a composite literal whose type is written as a (qualified) type name lies in the
// subtree outside parentheses and function literals; gofmt keeps the parentheses around such a
// header and drops any other.
bool has_bare_comp_lit(const core::StNode& n) {
  // In `if T{} == v {` Go would take the brace after `T` for the start of the block. The first
  // child that is no token is the literal's type: `T{}` and `pkg.T{}` give true, `[]int{1}` gives
  // false.
  if (n.is_composite(go_lang::raw(GoNodeKind::CompLitExpr))) {
    for (auto c = n.first_child(); c; c = c->next_sibling())
      if (!c->is_token())
        return c->is_composite(go_lang::raw(GoNodeKind::IdExpr)) ||
               c->is_composite(go_lang::raw(GoNodeKind::SelExpr));
    return false;
  }
  if (n.is_composite(go_lang::raw(GoNodeKind::ParensExpr)) ||
      n.is_composite(go_lang::raw(GoNodeKind::FnLitExpr)))
    return false;
  for (auto c = n.first_child(); c; c = c->next_sibling())
    if (!c->is_token() && has_bare_comp_lit(*c)) return true;
  return false;
}

std::string header_text(const core::StNode& e) {
  // Stripping first gives exactly one pair where it is needed: `((T{} == v))` becomes `(T{} ==
  // v)`, and `(a)` becomes `a`.
  const core::StNode s = strip_parens_node(e);
  if (has_bare_comp_lit(s)) return "(" + s.text_string() + ")";
  return s.text_string();
}

std::uint32_t caret_in_block(const PostfixEdit& e, const core::StNode& stmt) {
  // Only direct children are examined, so the body of a function literal in the header is not
  // mistaken for the statement's block.
  for (auto c = stmt.first_child(); c; c = c->next_sibling()) {
    if (!c->is_composite(go_lang::raw(GoNodeKind::BlockStmt))) continue;
    if (auto open = go_lang::child_token(*c, go_lang::GoTokenKind::LeftCurly))
      return e.end_of(*open);
  }
  throw_invalid("postfix: the new statement has no block");
}

// `copy` has to stay declared before `sel` and `expr`, whose initialisers use it. Both hold the
// root only until the body has found the real nodes.
PostfixEdit::PostfixEdit(const CmdCtx& ctx, bool stmt_only, std::string_view missing)
    : copy(ctx), sel(copy.root()), expr(copy.root()) {
  auto found = go_code_cmd::find_postfix_sel(ctx.file, ctx.range.start, stmt_only);
  if (!found) throw_invalid(std::string(missing));
  // The search ran on the file of the context; the id leads to the matching node of the copy, the
  // one that may be edited.
  sel = copy.node(found->id());
  auto e = operand_of(sel);
  if (!e) throw_invalid("postfix: no expression before the dot");
  expr = *e;
  // Taken as a string before any edit, so commands can build new code from it and then replace the
  // selector.
  expr_text = e->text_string();
}

core::StNode PostfixEdit::stmt() const {
  auto p = sel.parent();
  if (!p || !p->is_composite(go_lang::raw(GoNodeKind::ExprStmt)))
    throw_invalid("postfix: the selector is no statement");
  return *p;
}

core::StNode PostfixEdit::replace_by_expr(const core::StNode& old, const std::string& text) const {
  auto made = go_lang::factory::mk_expr(copy.root().model(), text);
  // A parse failure throws before the tree is touched.
  if (!made) throw_invalid("postfix: " + made.error().message);
  old.replace_with(made->node());
  // This node now stands in the copy, so start_of and end_of can be asked for its place.
  return made->node();
}

core::StNode PostfixEdit::replace_by_stmt(const core::StNode& old, const std::string& text) const {
  auto made = go_lang::factory::mk_stmt(copy.root().model(), text);
  if (!made) throw_invalid("postfix: " + made.error().message);
  old.replace_with(made->node());
  return made->node();
}

// For `append(xs, arg)` the caller passes the start of the call plus 11 and length 3, which
// selects `arg`.
go_code_cmd::CmdOutcome finish(const PostfixEdit& e, std::uint32_t start, std::uint32_t len) {
  return e.copy.finish({go_code_cmd::SetSelection{{start, len}}});
}

}  // namespace qelvish::go_code_cmds::postfix
