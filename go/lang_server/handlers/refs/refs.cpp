#include "go/lang_server/handlers/refs/refs.hpp"

#include <mutex>

#include "core/core/model/raw/raw_ref.hpp"
#include "go/lang/ast/access.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/query/nodes_at.hpp"
#include "go/query/pack_checker.hpp"
#include "go/ty/rel/alias.hpp"
#include "go/ty/resolve/syntax.hpp"
#include "go/ty/ty/text.hpp"

namespace qelvish::go_ls::refs {

namespace find = go_proj::find;
namespace syn = go_ty::syn;
using core::RawNode;
using find::TyRefTarget;
using find::VarRefTarget;
using go_lang::GoNodeKind;
using go_lang::GoPackKind;
using go_lang::GoTokenKind;

std::optional<RefTarget> ref_target_at(const GoProjSnapshot& snap, const go_lang::GoPack& pack,
                                       const RawNode& id) {
  std::shared_ptr<go_query::PackChecker> pc = go_query::cached_pack_checker(snap, pack);
  return ref_target_at(*pc->cx, id);
}

namespace {

// Whether the identifier is the key of a keyed element (`x: v`): name resolution binds it to
// whatever `x` names in scope, and only the type check tells a field of a struct literal.
bool is_key_id(const RawNode& id) {
  std::optional<RawNode> x = id.parent();
  return x && syn::is(*x, GoNodeKind::IdExpr) && syn::is_element_key(*x);
}

// What `id` refers to, with any checker over its file (the package's, or one of the file alone).
template <typename Cx>
std::optional<RefTarget> target_with(Cx& cx, const RawNode& id) {
  const std::optional<RawNode> decl = go_query::enclosing_top_decl(id);
  // A local variable is named once the body is resolved, without the type check of the body,
  // which costs seconds in a generated function of a million lines. A literal's key that spells
  // a local variable may name a field instead.
  if (decl) {
    cx.resolve_decl_once(core::RawRef(*decl));
    std::optional<go_ty::RefTarget> r = cx.resolution.decl_ref_of_node(core::RawRef(id));
    const auto* var = r ? std::get_if<go_ty::RefTarget::Var>(&r->v) : nullptr;
    if (var && std::holds_alternative<go_ty::VarTarget::Local>(var->target.v) && !is_key_id(id))
      return find::own(*r);
    cx.check_decl_on_demand(core::RawRef(*decl));
  }
  std::optional<go_ty::RefTarget> r = cx.resolution.decl_ref_of_node(core::RawRef(id));
  if (!r) return std::nullopt;
  // Owned: the recorded reference borrows its texts from the checker.
  return find::own(*r);
}

}  // namespace

std::optional<RefTarget> ref_target_at(go_query::HandlerChecker& cx, const RawNode& id) {
  return target_with(cx, id);
}

namespace {

bool is_top_level(const RawNode& decl) {
  std::optional<RawNode> p = decl.parent();
  return p && syn::is(*p, GoNodeKind::Root);
}

std::string id_text(const RawNode& n) {
  std::optional<RawNode> id = syn::id_token(n);
  return id ? id->text_string() : std::string();
}

find::PackIdOwned owned(const go_lang::GoPackId& pid) {
  return find::PackIdOwned{pid.path, pid.kind};
}

// The package that declares a method's receiver type: a method of an in-package test file on a
// type of the non-test files belongs to the production package.
go_lang::GoPackId recv_pack(const GoProjSnapshot& snap, const go_lang::GoPackId& pid,
                            std::string_view ty_name) {
  if (pid.kind != GoPackKind::Test) return pid;
  std::shared_ptr<const go_ty::Stub> stub = snap.stub_provider().get_stub(pid);
  if (stub && stub->lookup_ty(ty_name)) return pid;
  return go_lang::GoPackId{pid.path, GoPackKind::Prod};
}

// The TyDefSpec above `n` through the kinds of `chain` (each the parent of the one before),
// and the TyDecl that holds it. None when a parent is missing or of another kind.
struct SpecInDecl {
  RawNode spec;
  RawNode decl;
};
std::optional<SpecInDecl> spec_through(const RawNode& n, std::initializer_list<GoNodeKind> chain) {
  std::optional<RawNode> cur = n;
  for (GoNodeKind k : chain) {
    cur = cur->parent();
    if (!cur || !syn::is(*cur, k)) return std::nullopt;
  }
  std::optional<RawNode> spec = cur->parent();
  if (!spec || !syn::is(*spec, GoNodeKind::TyDefSpec)) return std::nullopt;
  std::optional<RawNode> decl = spec->parent();
  if (!decl || !syn::is(*decl, GoNodeKind::TyDecl)) return std::nullopt;
  return SpecInDecl{*spec, *decl};
}

}  // namespace

std::optional<RefTarget> decl_target_at(const GoProjSnapshot& snap, const go_lang::GoPack& pack,
                                        const RawNode& id) {
  if (!syn::is_tok(id, GoTokenKind::Id)) return std::nullopt;
  std::optional<RawNode> parent = id.parent();
  if (!parent) return std::nullopt;
  const core::UrlRef& url_ref = id.url();
  if (!url_ref) return std::nullopt;
  const url::Url& url = *url_ref;
  const go_lang::GoPackId& pid = pack.pid();
  const std::string text = id.text_string();
  const RawNode& p = *parent;
  auto local_var = [&](const RawNode& at) {
    return RefTarget(RefTarget::Var{text, VarRefTarget(VarRefTarget::Local{url, at.id()})});
  };

  if (syn::is(p, GoNodeKind::FnDecl)) {
    const std::string name = id_text(p);
    std::optional<RawNode> recv = syn::child(p, GoNodeKind::MethodReceiver);
    if (!recv) return RefTarget(RefTarget::Func{owned(pid), name});
    auto info = go_lang::parse_method_recv(*recv);
    if (!info) return std::nullopt;
    const std::string ty_name = info->ty_name.text_string();
    return RefTarget(RefTarget::Method{
        TyRefTarget(TyRefTarget::QName{owned(recv_pack(snap, pid, ty_name)), ty_name}), name,
        info->ptr});
  }
  if (syn::is(p, GoNodeKind::IdList)) {
    std::optional<RawNode> g = p.parent();
    if (!g) return std::nullopt;
    if (syn::is(*g, GoNodeKind::VarSpec)) {
      std::optional<RawNode> decl = g->parent();
      if (!decl) return std::nullopt;
      if (syn::is(*decl, GoNodeKind::VarDecl) && is_top_level(*decl))
        return RefTarget(RefTarget::Var{text, VarRefTarget(VarRefTarget::QName{owned(pid), text})});
      return local_var(id);
    }
    if (syn::is(*g, GoNodeKind::ParamSpec)) return local_var(id);
    if (syn::is(*g, GoNodeKind::FieldSpec)) {
      std::optional<SpecInDecl> at = spec_through(*g, {GoNodeKind::StructType});
      if (!at) return std::nullopt;
      if (is_top_level(at->decl))
        return RefTarget(
            RefTarget::Field{TyRefTarget(TyRefTarget::QName{owned(pid), id_text(at->spec)}), text});
      return RefTarget(RefTarget::Field{TyRefTarget(TyRefTarget::Local{url, at->spec.id()}), text});
    }
    return std::nullopt;
  }
  if (syn::is(p, GoNodeKind::IdExpr)) {
    // The name a short variable declaration or a `:=` range clause declares.
    std::optional<RawNode> list = p.parent();
    if (!list || !syn::is(*list, GoNodeKind::ExprList)) return std::nullopt;
    std::optional<RawNode> stmt = list->parent();
    if (!stmt) return std::nullopt;
    if (!syn::is_short_decl_op(*stmt)) return std::nullopt;
    if (syn::is(*stmt, GoNodeKind::AssignStmt)) {
      if (syn::assign_side(*stmt, false) != list) return std::nullopt;
      return local_var(p);
    }
    if (syn::is(*stmt, GoNodeKind::RangeClauseStmt)) {
      if (syn::child(*stmt, GoNodeKind::ExprList) != list) return std::nullopt;
      return local_var(p);
    }
    return std::nullopt;
  }
  if (syn::is(p, GoNodeKind::TyDefSpec) || syn::is(p, GoNodeKind::TyAliasSpec)) {
    std::optional<RawNode> decl = p.parent();
    if (!decl || !syn::is(*decl, GoNodeKind::TyDecl)) return std::nullopt;
    bool def = syn::is(p, GoNodeKind::TyDefSpec);
    if (pid.path == "builtin") def = snap.universe && snap.universe->lookup_ty(text);
    // A type declared in a function is named by its spec, as the resolver records it.
    const TyRefTarget target = is_top_level(*decl)
                                   ? TyRefTarget(TyRefTarget::QName{owned(pid), text})
                                   : TyRefTarget(TyRefTarget::Local{url, p.id()});
    if (def) return RefTarget(RefTarget::Ty{text, target});
    return RefTarget(RefTarget::TyAlias{text, target});
  }
  if (syn::is(p, GoNodeKind::MethodElem)) {
    std::optional<SpecInDecl> at = spec_through(p, {GoNodeKind::IntfcType});
    if (!at) return std::nullopt;
    const TyRefTarget recv = is_top_level(at->decl)
                                 ? TyRefTarget(TyRefTarget::QName{owned(pid), id_text(at->spec)})
                                 : TyRefTarget(TyRefTarget::Local{url, at->spec.id()});
    return RefTarget(RefTarget::Method{recv, text, false});
  }
  if (syn::is(p, GoNodeKind::ImportSpec)) {
    // The name an import spec gives the package, as the resolver declares it in the file.
    auto path = go_lang::ImportSpec<RawNode>::unchecked(p).path();
    if (!path) return std::nullopt;
    return RefTarget(RefTarget::Var{text, VarRefTarget(VarRefTarget::Pack{*path, url, p.id()})});
  }
  if (syn::is(p, GoNodeKind::LabelStmt)) return RefTarget(RefTarget::Label{text, url, p.id()});
  if (syn::is(p, GoNodeKind::TyParamDecl)) {
    std::optional<SpecInDecl> at = spec_through(p, {GoNodeKind::TyParamList});
    if (!at) return std::nullopt;
    if (is_top_level(at->decl))
      return RefTarget(RefTarget::Ty{
          text, TyRefTarget(TyRefTarget::QNameTyVar{owned(pid), id_text(at->spec), text})});
    return RefTarget(RefTarget::Ty{text, TyRefTarget(TyRefTarget::Local{url, p.id()})});
  }
  return std::nullopt;
}

namespace {

// The operand of a selector, call, index, slice, dereference or parenthesised expression: its
// first child that is no token.
std::optional<core::RawNode> operand_of(const core::RawNode& n) {
  for (std::optional<core::RawNode> c = n.first_child(); c; c = c->next_sibling())
    if (!c->is_token()) return c;
  return std::nullopt;
}

// The n-th expression (0-based) among the children of an expression list.
std::optional<core::RawNode> nth_expr(const core::RawNode& list, std::size_t n) {
  for (std::optional<core::RawNode> c = list.first_child(); c; c = c->next_sibling())
    if (syn::is_expr(*c) && n-- == 0) return c;
  return std::nullopt;
}

// The position of `x` among the expressions of its list (its parent).
std::size_t expr_index(const core::RawNode& x) {
  std::size_t i = 0;
  for (std::optional<core::RawNode> c = x.prev_sibling(); c; c = c->prev_sibling())
    if (syn::is_expr(*c)) ++i;
  return i;
}

// The value that `list` gives the i-th name declared with it: its i-th expression, or its only
// one (a call with several results, a comma-ok form).
std::optional<core::RawNode> value_for(const core::RawNode& list, std::size_t i) {
  std::optional<core::RawNode> v = nth_expr(list, i);
  if (!v || nth_expr(list, 1) == std::nullopt) v = nth_expr(list, 0);
  return v;
}

// The expression whose value a variable declared without a type takes its type from: the value
// of a variable spec or short declaration, the ranged expression of a range clause. None for a
// variable with a written type, or any other declaration.
std::optional<core::RawNode> init_expr(const find::FoundTarget& f) {
  using Kind = find::FoundTarget::Kind;
  const core::RawNode& d = f.decl.node;
  if (f.kind == Kind::VarSpec) {
    if (!f.name || syn::type_child(d)) return std::nullopt;
    std::optional<core::RawNode> values = syn::child(d, GoNodeKind::ExprList);
    if (!values) return std::nullopt;
    std::size_t i = 0;
    for (std::optional<core::RawNode> c = f.name->prev_sibling(); c; c = c->prev_sibling())
      if (syn::is_tok(*c, go_lang::GoTokenKind::Id)) ++i;
    return value_for(*values, i);
  }
  if (f.kind != Kind::VarId || !syn::is(d, GoNodeKind::IdExpr)) return std::nullopt;
  std::optional<core::RawNode> stmt = d.parent();
  std::size_t i = 0;
  if (stmt && syn::is(*stmt, GoNodeKind::ExprList)) {
    i = expr_index(d);
    stmt = stmt->parent();
  }
  if (!stmt) return std::nullopt;
  if (syn::is(*stmt, GoNodeKind::RangeClauseStmt))
    return syn::expr_after(*stmt, go_lang::GoTokenKind::KwRange);
  if (!syn::is(*stmt, GoNodeKind::AssignStmt) || !syn::is_short_decl_op(*stmt)) return std::nullopt;
  std::optional<core::RawNode> values = syn::assign_side(*stmt, true);
  if (!values) return std::nullopt;
  return value_for(*values, i);
}

// Where the operand of the selector around `id` leads: the declaration its chain is rooted in
// (`a.S` of `a.S.F`, also through indexes, calls, dereferences, address-of and further members
// of unnamed types, as in `a.S.Inner.F`, `a.L[i].F`, `a.Get().F`), or the expression that
// spells the type itself (a composite literal). A variable of the package declared without a
// type leads on to its value, or to what a range clause ranges over, so that a type literal of
// the selected value is reached even when an identical literal comes first. `foreign` tells a
// declaration of another package: the walk stops there.
struct OperandRoot {
  go_lang::NodeCtx at;
  bool foreign = false;
};

std::optional<OperandRoot> operand_root(const GoProjSnapshot& snap, go_query::HandlerChecker& cx,
                                        const go_lang::GoPack& pack, const go_lang::GoFile& at,
                                        const core::RawNode& id) {
  std::optional<core::RawNode> sel = id.parent();
  if (!sel || !syn::is(*sel, GoNodeKind::SelExpr)) return std::nullopt;
  std::optional<core::RawNode> x = operand_of(*sel);
  go_lang::GoFile file = at;
  // Bounded: each step goes one node down the operand chain or on to a declaration's value.
  for (int steps = 0; x && steps < 64; ++steps) {
    if (syn::is(*x, GoNodeKind::ParensExpr) || syn::is(*x, GoNodeKind::AppExpr) ||
        syn::is(*x, GoNodeKind::IdxExpr) || syn::is(*x, GoNodeKind::SliceExpr) ||
        syn::is(*x, GoNodeKind::StarExpr) || syn::is(*x, GoNodeKind::AddrExpr) ||
        syn::is(*x, GoNodeKind::RecvExpr)) {
      x = operand_of(*x);
      continue;
    }
    if (syn::is(*x, GoNodeKind::CompLitExpr)) return OperandRoot{{pack, file, *x}};
    std::optional<core::RawNode> name;
    if (syn::is(*x, GoNodeKind::SelExpr) || syn::is(*x, GoNodeKind::IdExpr))
      for (std::optional<core::RawNode> c = x->first_child(); c; c = c->next_sibling())
        if (syn::is_tok(*c, go_lang::GoTokenKind::Id)) name = c;
    if (!name) return std::nullopt;
    std::optional<find::RefTarget> t = ref_target_at(cx, *name);
    if (!t) return std::nullopt;
    if (std::optional<find::FoundTarget> found = find::find_target(snap, *t)) {
      if (found->decl.pack.pid() != cx.pack.pid()) return OperandRoot{found->decl, true};
      std::optional<core::RawNode> value = init_expr(*found);
      if (!value) return OperandRoot{found->decl};
      file = found->decl.file;
      x = value;
      continue;
    }
    // A member of an unnamed type itself: its own operand leads on.
    if (!syn::is(*x, GoNodeKind::SelExpr)) return std::nullopt;
    x = operand_of(*x);
  }
  return std::nullopt;
}

// Where a member of an unnamed type that another package declares is declared: the type literal
// with the member's name and the same type, found by the checker of the package where the
// operand's declaration lies, nearest that declaration first.
std::optional<go_lang::NodeCtx> foreign_anon_member(const GoProjSnapshot& snap,
                                                    go_query::HandlerChecker& cx,
                                                    const find::RefTarget& target,
                                                    const go_lang::NodeCtx& root) {
  std::optional<go_ty::TyId> owner;
  std::string_view name;
  bool intfc = false;
  if (const auto* f = std::get_if<find::RefTarget::Field>(&target.v)) {
    if (const auto* a = std::get_if<find::TyRefTarget::Anon>(&f->ty.v)) owner = a->ty;
    name = f->name;
  } else if (const auto* m = std::get_if<find::RefTarget::Method>(&target.v)) {
    if (const auto* a = std::get_if<find::TyRefTarget::Anon>(&m->recv_ty.v)) owner = a->ty;
    name = m->name;
    intfc = true;
  }
  if (!owner) return std::nullopt;
  const std::string want = go_ty::ty_debug_string(
      cx.table, go_ty::expand_aliases_fresh(cx, go_ty::strip_cnst(cx.table, *owner)));
  std::shared_ptr<go_query::PackChecker> other = go_query::cached_pack_checker(snap, root.pack);
  const std::optional<core::RawRef> near = other->cx->node_at(root.file.url(), root.node.id());
  auto member = other->cx->anon_member_decl_of(name, intfc, want, near);
  if (!member || !member->url()) return std::nullopt;
  std::optional<go_lang::GoFile> file = root.pack.file_by_url(*member->url());
  if (!file) return std::nullopt;
  return go_lang::NodeCtx{root.pack, *file, member->to_owned()};
}

}  // namespace

std::optional<go_lang::NodeCtx> anon_member_decl_at(const GoProjSnapshot& snap,
                                                    go_query::HandlerChecker& cx,
                                                    const go_lang::GoPack& pack,
                                                    const go_lang::GoFile& file,
                                                    const RefTarget& target, const RawNode& id) {
  std::optional<OperandRoot> root = operand_root(snap, cx, pack, file, id);
  if (root && root->foreign)
    if (auto m = foreign_anon_member(snap, cx, target, root->at)) return m;
  std::optional<core::RawRef> near;
  if (root && !root->foreign) near = cx.node_at(root->at.file.url(), root->at.node.id());
  auto member = cx.anon_member_decl(core::RawRef(id), near);
  if (!member || !member->url()) return std::nullopt;
  std::optional<go_lang::GoFile> decl_file = pack.file_by_url(*member->url());
  if (!decl_file) return std::nullopt;
  return go_lang::NodeCtx{pack, *decl_file, member->to_owned()};
}

namespace {

// Whether a target is a member of an unnamed struct or interface type.
bool is_anon_member(const RefTarget& t) {
  if (const auto* f = std::get_if<RefTarget::Field>(&t.v))
    return std::holds_alternative<TyRefTarget::Anon>(f->ty.v);
  if (const auto* m = std::get_if<RefTarget::Method>(&t.v))
    return std::holds_alternative<TyRefTarget::Anon>(m->recv_ty.v);
  return false;
}

// `id` itself when it names a field or method that a struct or interface type literal without a
// name declares (`tests := []struct{ name string }`).
std::optional<RawNode> anon_member_name(const RawNode& id) {
  if (!syn::is_tok(id, GoTokenKind::Id)) return std::nullopt;
  std::optional<RawNode> p = id.parent();
  std::optional<RawNode> lit;
  if (p && syn::is(*p, GoNodeKind::IdList)) {
    std::optional<RawNode> spec = p->parent();
    if (!spec || !syn::is(*spec, GoNodeKind::FieldSpec)) return std::nullopt;
    lit = spec->parent();
    if (!lit || !syn::is(*lit, GoNodeKind::StructType)) return std::nullopt;
  } else if (p && syn::is(*p, GoNodeKind::MethodElem)) {
    lit = p->parent();
    if (!lit || !syn::is(*lit, GoNodeKind::IntfcType)) return std::nullopt;
  } else {
    return std::nullopt;
  }
  std::optional<RawNode> up = lit->parent();
  if (up && (syn::is(*up, GoNodeKind::TyDefSpec) || syn::is(*up, GoNodeKind::TyAliasSpec)))
    return std::nullopt;
  return id;
}

bool same_place(const RawNode& a, const RawNode& b) {
  const core::UrlRef &x = a.url(), &y = b.url();
  return a.offset() == b.offset() && x && y && *x == *y;
}

// The references of a member of an unnamed struct or interface type whose literal lies in this
// package. Such a type has no name the search could follow, so the selectors and literal keys
// that spell the member's name are checked one by one: each whose member the checker finds
// declared by the same literal is a reference. A literal in a function's body is only searched
// in that body (its type cannot be named elsewhere), any other in every file of the package and,
// for an exported member, in the packages that import it. A literal of another package is not
// searched: false.
std::expected<bool, core::Error> find_anon_member_refs(
    const GoProjSnapshot& snap, const go_lang::GoPack& use_pack, const RawNode& id,
    std::optional<RefTarget> target, const OnTarget& on_target, const find::SiteSink& sink,
    const find::CancelCheck& cancelled) {
  std::shared_ptr<go_query::PackChecker> pc = go_query::cached_pack_checker(snap, use_pack);
  std::optional<go_lang::NodeCtx> at;
  if (std::optional<RawNode> own = anon_member_name(id)) {
    if (!own->url()) return false;
    std::optional<go_lang::GoFile> f = use_pack.file_by_url(*own->url());
    if (!f) return false;
    at = go_lang::NodeCtx{use_pack, *f, *own};
  } else {
    // This checker may not have checked the declaration around `id` yet.
    if (!target || !ref_target_at(*pc->cx, id) || !id.url()) return false;
    std::optional<go_lang::GoFile> f = use_pack.file_by_url(*id.url());
    if (!f) return false;
    at = anon_member_decl_at(snap, *pc->cx, use_pack, *f, *target, id);
    if (!at) return false;
  }
  // From here on, everything is read in the package that declares the literal.
  const go_lang::GoPack& pack = at->pack;
  if (pack.pid() != use_pack.pid()) pc = go_query::cached_pack_checker(snap, pack);
  go_query::HandlerChecker& cx = *pc->cx;
  const std::optional<RawNode> decl = at->node;
  const std::optional<go_lang::GoFile> decl_file = at->file;
  // The member's name token, or the spec of an embedded field.
  const bool is_token = decl->is_token();
  std::optional<RawNode> owner = decl->parent();
  if (is_token && owner && syn::is(*owner, GoNodeKind::IdList)) owner = owner->parent();
  if (!is_token) owner = decl;
  if (!owner) return false;
  const bool method = syn::is(*owner, GoNodeKind::MethodElem);
  FoundTarget found{method ? FoundTarget::Kind::Method : FoundTarget::Kind::Field,
                    go_lang::NodeCtx{pack, *decl_file, *owner},
                    is_token && !method ? decl : std::nullopt, FoundTarget::TyKind::Def,
                    FoundTarget::MethodKind::MethodElem};
  const std::string name =
      is_token ? decl->text_string() : id.text_string();  // an embedded field's name is its use's
  if (!target) {
    if (method)
      target = RefTarget(RefTarget::Method{TyRefTarget(TyRefTarget::Anon{}), name, false});
    else
      target = RefTarget(RefTarget::Field{TyRefTarget(TyRefTarget::Anon{}), name});
  }
  handlers::handlers_log()->info("Find references for {} of an unnamed type", name);
  if (on_target) on_target(*target, found);

  const auto cancelled_now = [&] { return cancelled && cancelled(); };
  // Every selector member and literal key that spells the name, in the files holding it.
  const auto each_candidate = [&](const go_lang::GoFile& file, const RawNode& under,
                                  const auto& f) {
    for (RawNode n : under.descendants()) {
      if (!syn::is_tok(n, GoTokenKind::Id) || std::string_view(n.text()) != name) continue;
      std::optional<RawNode> p = n.parent();
      if (!p) continue;
      // A selector's member is its own token; a key is an identifier expression.
      if (syn::is(*p, GoNodeKind::SelExpr) ||
          (syn::is(*p, GoNodeKind::IdExpr) && syn::is_element_key(*p)))
        f(file, n);
    }
  };
  const auto each_file = [&](const go_lang::GoPack& p, const auto& f) {
    for (const go_lang::GoFile& file : p.files()) {
      if (cancelled_now()) return false;
      const core::SharedStr text = file.text();
      if (!text || text->find(name) == std::string::npos) continue;
      each_candidate(file, file.ast(), f);
    }
    return true;
  };
  const auto cancelled_error = [] {
    return std::unexpected(core::Error(std::string(find::kCancelledMsg)));
  };

  std::vector<go_lang::NodeCtx> sites;
  const auto own_use = [&](const go_lang::GoFile& file, const RawNode& n) {
    // The declaration go to definition answers for the use.
    std::optional<RefTarget> t = ref_target_at(cx, n);
    if (!t || !is_anon_member(*t)) return;
    std::optional<go_lang::NodeCtx> m = anon_member_decl_at(snap, cx, pack, file, *t, n);
    if (m && same_place(m->node, *decl)) sites.push_back({pack, file, n});
  };
  const std::optional<RawNode> top = go_query::enclosing_top_decl(*decl);
  // A literal in a function's body; one in its signature is seen by the function's callers.
  const std::optional<RawNode> body = top && syn::is(*top, GoNodeKind::FnDecl)
                                          ? syn::child(*top, GoNodeKind::BlockStmt)
                                          : std::nullopt;
  const bool in_func = body && body->range().covers(decl->range());
  if (in_func)
    each_candidate(*decl_file, *body, own_use);
  else if (!each_file(pack, own_use))
    return cancelled_error();
  sink(0, std::move(sites));
  // An exported member of a literal at package level may be selected in the packages that
  // import this one (`cpu.X86.HasAVX2`). There the member's type is only known by its shape: a
  // use whose unnamed type has the literal's shape, and that no literal of its own package
  // declares, is a reference.
  std::optional<RawNode> lit = owner->parent();
  if (in_func || !top || !lit || !go_lang::is_exported_name(name)) return true;
  cx.resolve_decl_once(core::RawRef(*top));
  const auto shape = [](go_query::HandlerChecker& c, go_ty::TyId ty) {
    return go_ty::ty_debug_string(c.table,
                                  go_ty::expand_aliases_fresh(c, go_ty::strip_cnst(c.table, ty)));
  };
  const std::string want = shape(cx, cx.ty_from_node(core::RawRef(*lit)));
  std::size_t order = 1;
  for (const auto& o : snap.idxs->import_idx.owners_with_key(std::string(pack.pid().path))) {
    auto pd = snap.packs.get(*o);
    if (!pd || !pd->pack || pd->pack->pid() == pack.pid()) continue;
    const go_lang::GoPack& other = *pd->pack;
    std::shared_ptr<go_query::PackChecker> opc = go_query::cached_pack_checker(snap, other);
    go_query::HandlerChecker& ocx = *opc->cx;
    std::vector<go_lang::NodeCtx> found_there;
    const bool done = each_file(other, [&](const go_lang::GoFile& file, const RawNode& n) {
      std::optional<RefTarget> t = ref_target_at(ocx, n);
      if (!t || !is_anon_member(*t) || method != std::holds_alternative<RefTarget::Method>(t->v))
        return;
      if (ocx.anon_member_decl(core::RawRef(n))) return;  // a literal of that package
      const auto* f = std::get_if<RefTarget::Field>(&t->v);
      const auto* m = std::get_if<RefTarget::Method>(&t->v);
      const TyRefTarget& ty = f ? f->ty : m->recv_ty;
      if (shape(ocx, std::get<TyRefTarget::Anon>(ty.v).ty) == want)
        found_there.push_back({other, file, n});
    });
    if (!done) return cancelled_error();
    if (!found_there.empty()) sink(order++, std::move(found_there));
  }
  return true;
}

}  // namespace

std::optional<RawNode> get_decl_name_id(const FoundTarget& f) {
  if (f.kind == FoundTarget::Kind::Import)
    if (auto dot = syn::token(f.decl.node, GoTokenKind::Dot)) return dot;
  return find::found_name_token(f);
}

RawNode decl_site_node(const FoundTarget& f) {
  if (std::optional<RawNode> name = get_decl_name_id(f)) return std::move(*name);
  return f.decl.node;
}

std::expected<bool, core::Error> find_refs_for_id_each(const GoProjSnapshot& snap,
                                                       const go_lang::GoPack& pack,
                                                       const RawNode& id, const OnTarget& on_target,
                                                       const find::SiteSink& sink,
                                                       const find::CancelCheck& cancelled,
                                                       const find::TextSiteSink& text_sink) {
  log::Span span(handlers::handlers_log(), "find_refs_for_id");
  // The target is named by a kept checker of the package, else by a checker of the identifier's
  // file alone: a checker of the whole package parses every file of it first, hundreds of
  // milliseconds in a large package, for a search that reads other trees anyway.
  std::shared_ptr<go_query::PackChecker> pc = go_query::kept_pack_checker(snap, pack);
  const go_proj::ProjStubProvider provider = snap.stub_provider();
  std::unique_ptr<find::RefChecker> file_cx;
  std::optional<go_lang::GoFile> file;
  if (!pc && id.url()) file = pack.file_by_url(*id.url());
  if (file && &file->ast().tree() == &id.tree())
    file_cx = find::file_ref_checker(provider, pack, *file);
  if (!pc && !file_cx) pc = go_query::cached_pack_checker(snap, pack);
  const auto with_cx = [&](auto&& f) { return pc ? f(*pc->cx) : f(*file_cx); };
  std::optional<RefTarget> target = with_cx([&](auto& cx) { return target_with(cx, id); });
  if (!target) target = decl_target_at(snap, pack, id);
  if (target ? is_anon_member(*target) : anon_member_name(id).has_value()) {
    pc.reset();
    file_cx.reset();
    return find_anon_member_refs(snap, pack, id, std::move(target), on_target, sink, cancelled);
  }
  if (!target) return false;
  const find::RefTargetView t = find::view(*target);
  std::optional<FoundTarget> found = find::find_target(snap, t);
  if (!found) return false;
  handlers::handlers_log()->info("Find references for {}#{}", find::ref_name(t),
                                 int(target->tag()));
  if (on_target) on_target(*target, *found);
  const RawNode decl = decl_site_node(*found);
  // The search may hand back the declaration's naming token, possibly from another parse of the
  // same file: the place is compared, not the tree.
  const auto is_decl = [&](const RawNode& n) {
    const core::UrlRef &a = n.url(), &b = decl.url();
    return n.offset() == decl.offset() && a && b && *a == *b;
  };
  const auto take = [&](std::size_t order, std::vector<go_lang::NodeCtx>&& sites) {
    std::erase_if(sites, [&](const go_lang::NodeCtx& s) { return is_decl(s.node); });
    sink(order, std::move(sites));
  };
  std::optional<find::LocalSite> local = find::local_site(snap, t);
  if (local && &local->pack.files() == &pack.files() &&
      (pc || &local->file.ast().tree() == &id.tree())) {
    // Declared inside this package (with a file's checker: this file): the checker that named
    // the target finds the references too.
    if (cancelled && cancelled())
      return std::unexpected(core::Error(std::string(find::kCancelledMsg)));
    find::RefsResult sites =
        with_cx([&](auto& cx) { return find::refs_at_local_site(cx, *local, t); });
    if (!sites) return std::unexpected(std::move(sites.error()));
    take(0, std::move(*sites));
    return true;
  }
  pc.reset();
  file_cx.reset();
  find::TextSiteSink take_text;
  if (text_sink)
    take_text = [&](std::size_t order, std::vector<find::TextSites>&& sites) {
      const core::UrlRef& u = decl.url();
      for (find::TextSites& f : sites)
        if (u && f.file.url() == *u) std::erase(f.offsets, decl.offset());
      text_sink(order, std::move(sites));
    };
  auto done = find::find_refs_each(snap, pack, t, take, cancelled, take_text);
  if (!done) return std::unexpected(std::move(done.error()));
  return true;
}

std::expected<std::optional<RefsForId>, core::Error> find_refs_for_id(
    const GoProjSnapshot& snap, const go_lang::GoPack& pack, const RawNode& id,
    const find::CancelCheck& cancelled) {
  std::optional<RefsForId> out;
  std::mutex mu;
  std::vector<std::vector<go_lang::NodeCtx>> parts;
  auto found = find_refs_for_id_each(
      snap, pack, id,
      [&](const RefTarget& t, const FoundTarget& f) {
        out = RefsForId{t, f, {f.decl}};
      },
      [&](std::size_t order, std::vector<go_lang::NodeCtx>&& sites) {
        std::lock_guard lock(mu);
        if (parts.size() <= order) parts.resize(order + 1);
        parts[order] = std::move(sites);
      },
      cancelled);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found || !out) return std::optional<RefsForId>{};
  for (auto& p : parts) std::move(p.begin(), p.end(), std::back_inserter(out->sites));
  return out;
}

}  // namespace qelvish::go_ls::refs
