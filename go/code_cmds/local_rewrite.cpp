/*
 * Answers questions about syntax subtrees and types, and picks the region to reprint after an
 * edit. The syntax questions share one pre-order walk, whose visitor returns false to skip a
 * node's children. The type questions first have the checker process the enclosing top-level
 * declaration, then read the type it recorded. The reprint region is worked out on the edited
 * tree, so the new node must already be in place.
 */
#include "go/code_cmds/local_rewrite.hpp"

#include "go/fmt/range.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/ty/check/checker.hpp"
#include "go/ty/rel/underlying.hpp"
#include "go/ty/ty/const_val.hpp"

namespace qelvish::go_code_cmds {

namespace {

using go_lang::GoNodeKind;
using go_lang::GoTokenKind;

bool is_comment(const core::RawNode& n) {
  return n.is_token_of(go_lang::raw(GoTokenKind::LineComment)) ||
         n.is_token_of(go_lang::raw(GoTokenKind::MultiLineComment));
}

template <typename Visit>
void walk(const core::RawNode& n, Visit&& visit) {
  if (!visit(n)) return;
  for (const core::RawNode& c : n.children()) walk(c, visit);
}

}  // namespace

// A kept node is skipped with its whole subtree, so comments inside it do not count. If `n` itself
// is kept, the result is false.
bool has_comment_outside(const core::RawNode& n, std::initializer_list<core::RawNode> kept) {
  bool found = false;
  walk(n, [&](const core::RawNode& c) {
    if (found) return false;
    for (const core::RawNode& k : kept)
      if (c == k) return false;
    if (is_comment(c)) found = true;
    return !found;
  });
  return found;
}

// Conversions such as `int(x)` share the call node kind and count as effects too. A function
// literal's body is skipped because evaluating the literal does not run it; calling it on the spot
// still counts, since the call node encloses the literal.
bool may_have_effects(const core::RawNode& n) {
  bool found = false;
  walk(n, [&](const core::RawNode& c) {
    if (found || c.is_composite(go_lang::raw(GoNodeKind::FnLitExpr))) return false;
    if (c.is_composite(go_lang::raw(GoNodeKind::AppExpr)) ||
        c.is_composite(go_lang::raw(GoNodeKind::RecvExpr)))
      found = true;
    return !found;
  });
  return found;
}

namespace {
using go_lang::AssignOp;
using go_lang::BinOp;
// Compound assignments from `+=` on, with the binary operators they apply.
constexpr std::pair<AssignOp, BinOp> kCompound[] = {
    {AssignOp::PlusAssign, BinOp::Plus},
    {AssignOp::MinusAssign, BinOp::Minus},
    {AssignOp::MultAssign, BinOp::Mult},
    {AssignOp::DivAssign, BinOp::Div},
    {AssignOp::ModAssign, BinOp::Mod},
    {AssignOp::BitAndAssign, BinOp::BitAnd},
    {AssignOp::BitOrAssign, BinOp::BitOr},
    {AssignOp::BitXorAssign, BinOp::BitXor},
    {AssignOp::LShiftAssign, BinOp::LShift},
    {AssignOp::RShiftAssign, BinOp::RShift},
    {AssignOp::BitAndNotAssign, BinOp::BitAndNot},
};
}  // namespace

std::optional<go_lang::BinOp> compound_bin_op(go_lang::AssignOp op) {
  for (const auto& [a, b] : kCompound)
    if (a == op) return b;
  return std::nullopt;
}

// Operators without a compound form, such as `&&` or `==`, give none.
std::optional<go_lang::AssignOp> compound_assign_of(go_lang::BinOp op) {
  for (const auto& [a, b] : kCompound)
    if (b == op) return a;
  return std::nullopt;
}

const go_ty::TyRec& checked_underlying(go_code_cmd::CmdChecker& checker, const core::RawNode& e) {
  core::RawNode top = e;
  // Climbs to the ancestor directly below the root; if `e` is already there, it stays the top.
  for (auto p = e.parent(); p && p->parent(); p = p->parent()) top = *p;
  checker.check_decl_on_demand(core::RawRef(top));
  const go_ty::TyId ty = checker.memo_node_ty(core::RawRef(e));
  return checker.table.rec(go_ty::underlying_ty(checker, ty));
}

go_ty::TyKind checked_underlying_kind(go_code_cmd::CmdChecker& checker, const core::RawNode& e) {
  return checked_underlying(checker, e).kind;
}

bool checked_is_numeric(go_code_cmd::CmdChecker& checker, const core::RawNode& e) {
  const go_ty::TyRec& r = checked_underlying(checker, e);
  // The recorded type can be read here because checked_underlying has already checked the
  // declaration.
  const std::uint8_t cnst = checker.table.cnst_kind_of(checker.memo_node_ty(core::RawRef(e)));
  if (cnst != go_ty::kNoConst) return go_ty::numeric_rank(cnst) > 0;
  // For an untyped type `b` holds a constant kind plus one, with 0 for no kind: `b` 3 means kind
  // 2. Without the `b > 0` test, 0 would wrap to 255.
  if (r.kind == go_ty::TyKind::Untyped)
    return r.b > 0 && go_ty::numeric_rank(static_cast<std::uint8_t>(r.b - 1)) > 0;
  if (r.kind != go_ty::TyKind::Basic) return false;
  const auto k = static_cast<go_ty::BasicKind>(r.b);
  return go_ty::is_integer_kind(k) || go_ty::is_float_kind(k) || go_ty::is_complex_kind(k);
}

namespace {

// Whether a token between two top-level declarations ends their section: a blank line.
bool ends_section(const core::StNode& t) {
  return t.is_token_of(go_lang::raw(GoTokenKind::Ws)) && t.text().find("\n\n") != std::string::npos;
}

// The farthest declaration next to `top` in one direction before a blank line.
template <typename Step>
core::StNode section_end(const core::StNode& top, Step step) {
  core::StNode last = top;
  for (std::optional<core::StNode> c = step(top); c; c = step(*c)) {
    if (ends_section(*c)) break;
    // Tokens, comments included, are stepped over but never become the end.
    if (!c->is_token()) last = *c;
  }
  return last;
}

}  // namespace

// With A and B on adjacent lines, then a blank line and C, an edit in B covers A through B. A node
// with no ancestor directly below a root, such as the root itself, is returned alone.
std::vector<core::StNode> reprint_region(const core::StNode& n) {
  std::optional<core::StNode> top;
  for (std::optional<core::StNode> c = n; c; c = c->parent())
    if (c->parent() && !c->parent()->parent()) top = c;
  if (!top) return {n};
  const core::StNode first =
      section_end(*top, [](const core::StNode& c) { return c.prev_sibling(); });
  const core::StNode last =
      section_end(*top, [](const core::StNode& c) { return c.next_sibling(); });
  const core::StNode root = top->root();
  return go_fmt::range_cover(root, first.offset(), last.offset() + last.len());
}

}  // namespace qelvish::go_code_cmds
