/*
 * Finds the places where code names a package-level member and rewrites them for another package
 * or name. A resolved definition is first reduced to a package member, then the parent of the
 * identifier token decides whether the place is bare or qualified; the tree walk puts each token
 * through both steps. The editing functions change the tree and the use's form, node and target
 * together, so set_pack and set_name can follow one another on the same use in either order.
 */
#include "go/code_mods/pack_use.hpp"
#include "core/core/base/algo.hpp"

#include "core/core/base/fatal.hpp"
#include "go/lang/ast/children.hpp"
#include "go/lang/ast/node_kind.hpp"
#include "go/lang/factory/factory.hpp"
#include "go/ty/check/checker.hpp"
#include "go/ty/stubbuild/stub_build.hpp"

namespace qelvish::go_code_mods {

using go_lang::GoNodeKind;
using go_lang::GoTokenKind;
using K = ExtRefTarget::Kind;

namespace {

using go_lang::is_node;

// Copies the viewed path into an owned string, so the resulting id does not depend on the
// resolver's storage.
GoPackId pack_id(const go_ty::PackIdView& p) {
  return GoPackId{std::string(p.path), p.kind};
}

// The qualified name a type target holds, if it is one.
const go_ty::TyTarget::QName* ty_qname(const go_ty::TyTarget& t) {
  return std::get_if<go_ty::TyTarget::QName>(&t.v);
}

// The first composite child: the operand of a selector.
template <typename N>
std::optional<N> first_composite(const N& n) {
  for (auto c = n.first_child(); c; c = c->next_sibling())
    if (!c->is_token()) return c;
  return std::nullopt;
}

// Decides from the token's position alone which form a use has; the target only rules out fields
// and methods. In `v.F`, with v a package variable and F a field, `v` yields an Id use through its
// own IdExpr, while `F` yields none because its target is a Field.
template <typename N>
std::optional<BasicPackUse<N>> classify(const N& id, const ExtRefTarget& target) {
  if (!id.is_token_of(go_lang::raw(GoTokenKind::Id))) return std::nullopt;
  if (target.kind == K::Field || target.kind == K::Method) return std::nullopt;
  auto parent = id.parent();
  if (!parent) return std::nullopt;
  // Only direct children are searched. In `q.Name` the token `q` sits one level down in the
  // operand's IdExpr, so the first Id directly under the SelExpr is `Name`. Comparing ids drops a
  // token that is not the naming one of its parent.
  auto first_id = go_lang::child_token(*parent, GoTokenKind::Id);
  if (!first_id || first_id->id() != id.id()) return std::nullopt;
  if (is_node(*parent, GoNodeKind::IdExpr)) return BasicPackUse<N>{UseForm::Id, *parent, target};
  if (is_node(*parent, GoNodeKind::SelExpr)) {
    auto operand = first_composite(*parent);
    // With fields and methods already gone, a selected name can only be a package member, and that
    // needs a plain identifier as its qualifier. Another operand means that the tree and the
    // resolution disagree.
    if (!operand || !is_node(*operand, GoNodeKind::IdExpr))
      core::fatal("pack_use: must be sel with id. but was " +
                  (operand ? std::string(go_lang::node_kind_name(
                                 static_cast<GoNodeKind>(operand->kind().kind)))
                           : "None"));
    return BasicPackUse<N>{UseForm::Sel, *parent, target};
  }
  return std::nullopt;
}

// Expects a Sel use: its operand must be an IdExpr, and both a missing and a different operand are
// fatal. An operand without an identifier token gives an empty string.
template <typename N>
std::string import_name_of(const BasicPackUse<N>& use) {
  auto operand = first_composite(use.node);
  if (!operand) core::fatal("pack use: no expr");
  if (!is_node(*operand, GoNodeKind::IdExpr)) core::fatal("pack_use: no id expr (import_name)");
  auto tok = go_lang::child_token(*operand, GoTokenKind::Id);
  return tok ? std::string(tok->text()) : std::string();
}

// A new expression from a fixed template, in the use's tree.
core::StNode made_expr(const core::StModel& tree, std::string_view text, GoNodeKind want) {
  auto e = go_lang::factory::mk_expr(tree, text);
  // The callers pass constant templates, so a parse that fails or gives another kind is a broken
  // invariant and not a matter of user input.
  if (!e || !is_node(e->node(), want)) core::fatal("internal error: entered unreachable code");
  return e->node();
}

// Puts `fresh` where `old` is; a detached old node (the root of a copied fragment) is only
// replaced in the handle.
void replace_node(core::StNode& old, const core::StNode& fresh) {
  if (old.parent()) {
    // The new node goes in first because the old one marks the position; once detached it could no
    // longer serve as the anchor.
    old.insert_before(fresh);
    old.detach();
  }
  old = fresh;
}

// Every use under the roots, pre-order.
template <typename L>
std::vector<BasicPackUse<typename L::Node>> uses_under(const go_ty::ResolveResult<L>& res,
                                                       const std::vector<typename L::Node>& roots) {
  using N = typename L::Node;
  std::vector<BasicPackUse<N>> out;
  for (const N& root : roots) {
    std::vector<N> stack{root};
    while (!stack.empty()) {
      N n = std::move(stack.back());
      stack.pop_back();
      // Tokens are the leaves where uses are found. One without a recorded resolution, such as
      // punctuation, adds nothing.
      if (n.is_token()) {
        if (auto d = res.decl_ref_of_node(typename L::Ref(n)))
          if (auto use = pack_use_of_ref(n, *d)) out.push_back(std::move(*use));
        continue;
      }
      const std::size_t at = stack.size();
      for (auto c = n.first_child(); c; c = c->next_sibling()) stack.push_back(*c);
      // Reverses just the children pushed now, so the first child is on top of the stack and is
      // popped next. For children a, b, c the stack ends in c, b, a, which yields document order
      // without recursion.
      std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(at), stack.end());
    }
  }
  return out;
}

}  // namespace

// Variables, types, aliases and the owners of fields and methods count only when their target
// holds a qualified name; that name supplies the package id. Functions carry their package id
// directly. Fields and methods also record the owning type's name, and methods whether the
// receiver is a pointer. They are returned here although classify later refuses them as uses.
std::optional<ExtRefTarget> pack_member_of_def(const go_ty::RefTarget& d) {
  using R = go_ty::RefTarget;
  if (const auto* v = d.get_if<R::Var>()) {
    const auto* q = std::get_if<go_ty::VarTarget::QName>(&v->target.v);
    if (!q) return std::nullopt;
    return ExtRefTarget{K::Var, pack_id(q->pid), std::string(v->name), {}, false};
  }
  if (const auto* f = d.get_if<R::Field>()) {
    const auto* q = ty_qname(f->ty);
    if (!q) return std::nullopt;
    return ExtRefTarget{K::Field, pack_id(q->pid), std::string(f->name), std::string(q->name),
                        false};
  }
  if (const auto* f = d.get_if<R::Func>())
    return ExtRefTarget{K::Func, pack_id(f->pid), std::string(f->name), {}, false};
  if (const auto* m = d.get_if<R::Method>()) {
    const auto* q = ty_qname(m->recv_ty);
    if (!q) return std::nullopt;
    return ExtRefTarget{K::Method, pack_id(q->pid), std::string(m->name), std::string(q->name),
                        m->ptr};
  }
  if (const auto* t = d.get_if<R::Ty>()) {
    const auto* q = ty_qname(t->target);
    if (!q) return std::nullopt;
    return ExtRefTarget{K::Ty, pack_id(q->pid), std::string(t->name), {}, false};
  }
  if (const auto* t = d.get_if<R::TyAlias>()) {
    const auto* q = ty_qname(t->target);
    if (!q) return std::nullopt;
    return ExtRefTarget{K::TyAlias, pack_id(q->pid), std::string(t->name), {}, false};
  }
  return std::nullopt;
}

std::optional<StPackUse> pack_use_at_id(const core::StNode& id, const ExtRefTarget& target) {
  return classify(id, target);
}

std::optional<PackUse> pack_use_of_ref(const core::RawNode& id, const go_ty::RefTarget& def) {
  auto target = pack_member_of_def(def);
  if (!target) return std::nullopt;
  return classify(id, *target);
}

std::optional<StPackUse> pack_use_of_ref(const core::StNode& id, const go_ty::RefTarget& def) {
  auto target = pack_member_of_def(def);
  if (!target) return std::nullopt;
  return classify(id, *target);
}

std::vector<PackUse> collect_file_pack_uses(const go_ty::StubProvider& stubs,
                                            const go_lang::GoPack& pack,
                                            const go_lang::GoFile& file) {
  // Checked, not only resolved: the checker tells the field keys of composite literals from
  // package-level names.
  auto cx = go_ty::build_pack_stub<core::SharedLayer, go_ty::StubBuildClient>(pack, stubs, false);
  const core::RawNode root = file.ast();
  // Checking fills the resolution that is read below, so it has to come first. Only this file's
  // declarations are checked on demand, since only its tokens are walked.
  for (auto c = root.first_child(); c; c = c->next_sibling())
    if (go_lang::Decl<core::RawNode>::can_cast(*c)) cx->check_decl_on_demand(core::RawRef(*c));
  const go_ty::ResolveResult<core::SharedLayer>& res = cx->resolution;
  return pack_uses_in(res, {root});
}

std::vector<PackUse> pack_uses_in(const go_ty::ResolveResult<core::SharedLayer>& res,
                                  const std::vector<core::RawNode>& roots) {
  return uses_under(res, roots);
}

std::vector<StPackUse> pack_uses_in(const go_ty::ResolveResult<core::StLayer>& res,
                                    const std::vector<core::StNode>& roots) {
  return uses_under(res, roots);
}

std::string import_name(const PackUse& use) {
  return import_name_of(use);
}
std::string import_name(const StPackUse& use) {
  return import_name_of(use);
}

// Four cases follow from the current form and the new name. A Sel use with a name keeps its node
// and changes the qualifier token; an Id use with a name becomes a SelExpr; a Sel use with an
// empty name becomes an IdExpr; an Id use with an empty name changes only its package id.
void set_pack(StPackUse& use, std::string_view name, const GoPackId& pid) {
  use.target.pid = pid;
  const core::StModel& tree = use.node.model();
  if (!name.empty() && use.form == UseForm::Sel) {
    auto operand = first_composite(use.node);
    if (!operand) core::fatal("pack_use: no expr in sel (set_pack)");
    if (!is_node(*operand, GoNodeKind::IdExpr))
      core::fatal("pack_use: no id expr in sel (set_pack)");
    auto tok = go_lang::child_token(*operand, GoTokenKind::Id);
    if (!tok) core::fatal("pack_use: no id in sel (set_pack)");
    // Leaves the tree untouched when the qualifier already has this text.
    if (tok->text() != name) tok->set_token_text(name);
    return;
  }
  if (!name.empty()) {
    // Turns `Foo` into `bar.Foo` for the name "bar": in the template `a.b`, `a` becomes `bar` and
    // `b` takes the text now in the tree. Reading the tree rather than the target keeps an earlier
    // set_name in effect.
    const core::StNode sel = made_expr(tree, "a.b", GoNodeKind::SelExpr);
    auto operand = first_composite(sel);
    if (!operand || !is_node(*operand, GoNodeKind::IdExpr))
      core::fatal("pack_use: no id expr (set_pack)");
    auto q = go_lang::child_token(*operand, GoTokenKind::Id);
    auto sel_name = go_lang::child_token(sel, GoTokenKind::Id);
    auto old_name = go_lang::child_token(use.node, GoTokenKind::Id);
    if (!q || !sel_name) core::fatal("pack_use: no id (set_pack)");
    q->set_token_text(name);
    sel_name->set_token_text(old_name ? old_name->text() : std::string());
    // Also moves the handle to the new node; the form must change with it, because later calls
    // choose their case by the form.
    replace_node(use.node, sel);
    use.form = UseForm::Sel;
    return;
  }
  // Drops the qualifier: `bar.Foo` becomes `Foo`, built from the template `a` with the selected
  // name's text.
  if (use.form == UseForm::Sel) {
    const core::StNode id = made_expr(tree, "a", GoNodeKind::IdExpr);
    auto tok = go_lang::child_token(id, GoTokenKind::Id);
    if (!tok) core::fatal("pack_use: no id (set_pack)");
    auto old_name = go_lang::child_token(use.node, GoTokenKind::Id);
    tok->set_token_text(old_name ? old_name->text() : std::string());
    replace_node(use.node, id);
    use.form = UseForm::Id;
  }
}

// Works for both forms, since the Id directly under the node is the member's name in an IdExpr and
// in a SelExpr alike.
void set_name(StPackUse& use, std::string_view name) {
  use.target.name = std::string(name);
  auto tok = go_lang::child_token(use.node, GoTokenKind::Id);
  if (!tok) core::fatal("pack_use: no name token (set_name)");
  tok->set_token_text(name);
}

// Carries form and target over from the shared use and takes only the node from the other tree.
// The id must be attached there and its node must have the kind that the form implies; otherwise
// the two trees no longer correspond, which is fatal.
StPackUse use_counterpart(const PackUse& use, const core::StModel& tree, core::NodeId id) {
  auto n = core::StNode::if_attached(tree, id);
  if (!n) core::fatal("pack_use: can't get counterpart");
  const GoNodeKind want = use.form == UseForm::Id ? GoNodeKind::IdExpr : GoNodeKind::SelExpr;
  if (!is_node(*n, want)) core::fatal("pack_use: counterpart of another kind");
  return StPackUse{use.form, *n, use.target};
}

}  // namespace qelvish::go_code_mods
