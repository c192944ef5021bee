// The target finder: navigation-index lookups for package-level declarations, node lookups for
// declarations inside a file.

#include "go/proj/find/target_finder.hpp"

#include <absl/container/flat_hash_set.h>

#include "core/core/base/log.hpp"
#include "go/proj/proj.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_proj::find {

namespace {

using core::RawNode;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;
using go_lang::NodeCtx;
namespace syn = go_ty::syn;
using F = FoundTarget;

// Goes from the URL to its package, then the file, then the node. A target may be older than the
// snapshot, so a miss at any step is an ordinary none, unlike in entry_ctx.
std::optional<NodeCtx> local_lookup(const GoProjSnapshot& s, const url::Url& url, core::NodeId id) {
  auto pid = s.files.get(url);
  if (!pid) return std::nullopt;
  auto pd = s.packs.get(*pid);
  if (!pd || !pd->pack) return std::nullopt;
  auto file = pd->pack->file_by_url(url);
  if (!file) return std::nullopt;
  const RawNode root = file->ast();
  auto node = syn::live_node(root, id);
  if (!node) return std::nullopt;
  return NodeCtx{*pd->pack, std::move(*file), std::move(*node)};
}

// The node of a navigation entry; every failure is a broken invariant of the snapshot.
NodeCtx entry_ctx(const GoProjSnapshot& s, const GoPackId& pid, const NavEntry& e,
                  std::string_view what) {
  auto pd = s.packs.get(pid);
  if (!pd || !pd->pack) core::fatal("target_finder: can't get pack");
  auto file = pd->pack->file_by_url(e.url);
  if (!file) core::fatal("target_finder: no node ctx (" + std::string(what) + ")");
  auto node = syn::live_node(file->ast(), e.node);
  if (!node) core::fatal("target_finder: no node ctx (" + std::string(what) + ")");
  return NodeCtx{*pd->pack, std::move(*file), std::move(*node)};
}

// A package without an entry and an entry holding null both come back as null, so callers have one
// case to test.
std::shared_ptr<const NavIdx> nav_of(const GoProjSnapshot& s, const GoPackId& pid) {
  auto n = s.idxs->nav_idx.get(pid);
  return n ? *n : nullptr;
}

// A name that is not in the list gives none, while a listed name whose node can't be reached is
// fatal in entry_ctx. When several entries share the name, the first one is taken.
std::optional<NodeCtx> lookup_in(const GoProjSnapshot& s, const GoPackId& pid,
                                 std::span<const NavEntry> list, std::string_view name,
                                 std::string_view what) {
  auto hits = NavIdx::named(list, name);
  if (hits.empty()) return std::nullopt;
  return entry_ctx(s, pid, hits.front(), what);
}

const log::Logger& target_finder_log() {
  static const log::Logger lg = log::get("qelvish_go_proj::find");
  return lg;
}

std::string kind_name(const core::NodeKind& k) {
  // Token and node kinds share one number field; is_token() decides which enum the number belongs
  // to.
  if (k.is_token()) return std::string(go_lang::token_kind_name(static_cast<GoTokenKind>(k.kind)));
  return std::string(go_lang::node_kind_name(static_cast<GoNodeKind>(k.kind)));
}

// Fails with the typed-node cast message when the node is not of kind `k`.
void must_be(const RawNode& n, GoNodeKind k, std::string_view type_name) {
  if (!syn::is(n, k))
    core::fatal("Can't cast to " + std::string(type_name) + " (was " + kind_name(n.kind()) + ")");
}

F make(F::Kind k, NodeCtx decl, std::optional<RawNode> name = std::nullopt) {
  return F{k, std::move(decl), std::move(name)};
}

F make_ty(NodeCtx decl, F::TyKind k) {
  F f = make(F::Kind::Type, std::move(decl));
  f.ty_kind = k;
  return f;
}

// Accepts two shapes: an identifier expression, which is the declaration itself, or an identifier
// token in the name list of a variable or parameter spec. For `b` in `var a, b int` the result is
// the whole spec with the token `b` as its name. Anything else gives none rather than a fatal
// error.
std::optional<F> classify_var(NodeCtx c) {
  // A copy, since `c` is moved into the result while the token is still needed as the name.
  const RawNode n = c.node;
  if (syn::is(n, GoNodeKind::IdExpr)) return make(F::Kind::VarId, std::move(c));
  if (!syn::is_tok(n, GoTokenKind::Id)) return std::nullopt;
  auto list = n.parent();
  if (!list || !syn::is(*list, GoNodeKind::IdList)) return std::nullopt;
  auto spec = list->parent();
  if (!spec) return std::nullopt;
  F::Kind k;
  if (syn::is(*spec, GoNodeKind::VarSpec))
    k = F::Kind::VarSpec;
  else if (syn::is(*spec, GoNodeKind::ParamSpec))
    k = F::Kind::Param;
  else
    return std::nullopt;
  c.node = *spec;
  return make(k, std::move(c), n);
}

std::optional<F> find_ty(const GoProjSnapshot& s, const go_ty::TyTarget& t) {
  using T = go_ty::TyTarget;
  if (const auto* q = std::get_if<T::QName>(&t.v)) {
    const GoPackId pid = pack_id(q->pid);
    auto nav = nav_of(s, pid);
    if (!nav) return std::nullopt;
    // Defined types and aliases have separate lists in the index; the alias list is read only when
    // no defined type has the name.
    if (auto c = lookup_in(s, pid, nav->types, q->name, "ty")) {
      must_be(c->node, GoNodeKind::TyDefSpec, "TyDefSpec");
      return make_ty(std::move(*c), F::TyKind::Def);
    }
    if (auto c = lookup_in(s, pid, nav->aliases, q->name, "tyalias")) {
      must_be(c->node, GoNodeKind::TyAliasSpec, "TyAliasSpec");
      return make_ty(std::move(*c), F::TyKind::Alias);
    }
    return std::nullopt;
  }
  if (const auto* q = std::get_if<T::QNameTyVar>(&t.v)) {
    // A type parameter is found through its declaring type: for `T` of `type List[T any]`, first
    // `List`, then the entry of its parameter list whose identifier is `T`. Only a defined type is
    // accepted as the owner.
    auto decl = find_ty(s, T::QName{q->pid, q->decl_name});
    if (!decl || decl->ty_kind != F::TyKind::Def) return std::nullopt;
    auto params = syn::child(decl->decl.node, GoNodeKind::TyParamList);
    if (!params) return std::nullopt;
    for (auto p = params->first_child(); p; p = p->next_sibling()) {
      if (!syn::is(*p, GoNodeKind::TyParamDecl)) continue;
      auto id = syn::id_token(*p);
      if (id && id->text().view() == q->name) {
        // The parameter sits in the same file as its type, so the package and file are copied and
        // only the node changes.
        NodeCtx c = decl->decl;
        c.node = *p;
        return make_ty(std::move(c), F::TyKind::TyParam);
      }
    }
    return std::nullopt;
  }
  if (const auto* l = std::get_if<T::Local>(&t.v)) {
    auto c = local_lookup(s, l->url, l->id);
    if (!c) return std::nullopt;
    // A reference into `c`: each branch below tests it before moving `c` away and then returns, so
    // it is not read after a move.
    const RawNode& n = c->node;
    if (syn::is(n, GoNodeKind::TyDefSpec)) return make_ty(std::move(*c), F::TyKind::Def);
    if (syn::is(n, GoNodeKind::TyAliasSpec)) return make_ty(std::move(*c), F::TyKind::Alias);
    if (syn::is(n, GoNodeKind::TyParamDecl)) return make_ty(std::move(*c), F::TyKind::TyParam);
    if (syn::is(n, GoNodeKind::IdExpr)) return make_ty(std::move(*c), F::TyKind::IdExpr);
    // An unexpected node kind is logged and answered with none, where the package-level branch
    // above is fatal.
    target_finder_log()->warn("Unexpected target for TyRefTarget. Kind = {}", kind_name(n.kind()));
    return std::nullopt;
  }
  return std::nullopt;
}

// The field `name` of the struct type that the found type declaration `ty` declares.
std::optional<F> field_of_decl(const F& ty, std::string_view name) {
  // Only a struct written in the declaration itself counts: `type T struct{ ... }` has fields
  // here, while `type T U` gives none even if `U` is a struct.
  auto st = syn::type_child(ty.decl.node);
  if (!st || !syn::is(*st, GoNodeKind::StructType)) return std::nullopt;
  for (auto spec = st->first_child(); spec; spec = spec->next_sibling()) {
    if (!syn::is(*spec, GoNodeKind::FieldSpec)) continue;
    NodeCtx c = ty.decl;
    c.node = *spec;
    // A spec with a name list is matched by those names alone: `A, B int` asked for `B` gives the
    // spec and the token `B`. The `continue` below keeps its type from being taken for an embedded
    // field.
    if (auto ids = syn::child(*spec, GoNodeKind::IdList)) {
      for (auto id = ids->first_child(); id; id = id->next_sibling())
        if (syn::is_tok(*id, GoTokenKind::Id) && id->text().view() == name)
          return make(F::Kind::Field, std::move(c), *id);
      continue;
    }
    // No name list means an embedded field, which Go names after its type. The result carries no
    // name token, and found_name_token then returns none.
    auto emb = go_lang::child<go_lang::Type>(*spec);
    if (!emb) continue;
    auto base = go_lang::base_name(*emb);
    if (base && *base == name) return make(F::Kind::Field, std::move(c));
  }
  return std::nullopt;
}

std::optional<F> find_field(const GoProjSnapshot& s, const RefTargetView::Field& t) {
  auto ty = find_ty(s, t.ty);
  // Aliases are turned away here and answered by find_alias_struct_field instead.
  if (!ty || ty->ty_kind != F::TyKind::Def) return std::nullopt;
  return field_of_decl(*ty, t.name);
}

// The receiver name with aliases of the stub's own package followed to the type they name.
std::string follow_aliases(const go_ty::PackStub& stub, std::string name) {
  const go_ty::TyTable& tt = stub.table();
  const GoPackId& own_pid = stub.pack_id();
  absl::flat_hash_set<std::string> seen;
  // Each name is visited once, which ends a cycle: with `A` naming `B` and `B` naming `A`, the
  // walk goes A, B, A and stops at the repeated insert.
  while (seen.insert(name).second) {
    auto a = stub.lookup_alias(name);
    if (!a) break;
    go_ty::TyData d = tt.data_of(tt.generic(a->decl).body);
    // An alias of an instantiated generic type, such as `type A = G[int]`, is followed to the
    // generic type, as methods are declared on `G`.
    if (const auto* inst = d.get_if<go_ty::TyData::Inst>()) d = tt.data_of(inst->base);
    const auto* n = d.get_if<go_ty::TyData::Named>();
    // A type of another package, or one without a name, ends the walk with the last name of this
    // package: `type A = other.T` stays `A`.
    if (!n || n->path != own_pid.path || n->kind != own_pid.kind) break;
    name = std::string(n->name);
  }
  return name;
}

std::optional<F> method_in_stub(const GoProjSnapshot& s, const GoPackId& pid, std::string_view recv,
                                std::string_view name) {
  // The stub decides whether the method exists; the navigation index then supplies its node.
  // Either one missing gives none.
  auto stub = s.stub_provider().get_stub(pid);
  if (!stub) return std::nullopt;
  auto m = stub->lookup_method(recv, name);
  if (!m) return std::nullopt;
  // From here the id comes from the stub rather than from `pid`, so the index and the node are
  // read from the package the stub describes.
  auto nav = nav_of(s, stub->pack_id());
  if (!nav) return std::nullopt;
  // Index groups go by receiver name; the name recorded with the method, when there is one, takes
  // precedence over the name asked for.
  const NavGroup* g = nav->methods_of(m->recv_name ? *m->recv_name : recv);
  if (!g) return std::nullopt;
  auto c = lookup_in(s, stub->pack_id(), g->entries, name, "methods");
  if (!c) return std::nullopt;
  must_be(c->node, GoNodeKind::FnDecl, "FnDecl");
  F f = make(F::Kind::Method, std::move(*c));
  f.method_kind = F::MethodKind::FnDecl;
  return f;
}

std::optional<F> find_method(const GoProjSnapshot& s, const RefTargetView::Method& t) {
  // Methods of an interface are elements inside its type, not function declarations, so the syntax
  // is searched first. When no element matches, control falls through to the stub lookup below.
  if (auto ty = find_ty(s, t.recv_ty); ty && ty->ty_kind == F::TyKind::Def) {
    auto it = syn::type_child(ty->decl.node);
    if (it && syn::is(*it, GoNodeKind::IntfcType)) {
      for (auto e = it->first_child(); e; e = e->next_sibling()) {
        if (!syn::is(*e, GoNodeKind::MethodElem)) continue;
        auto id = syn::id_token(*e);
        if (!id || id->text().view() != t.name) continue;
        NodeCtx c = ty->decl;
        c.node = *e;
        F f = make(F::Kind::Method, std::move(c));
        f.method_kind = F::MethodKind::MethodElem;
        return f;
      }
    }
  }
  // Go allows method declarations only on package-level types, so a local type or a type parameter
  // has nothing more to look up.
  const auto* q = std::get_if<go_ty::TyTarget::QName>(&t.recv_ty.v);
  if (!q) return std::nullopt;
  const GoPackId pid = pack_id(q->pid);
  auto stub = s.stub_provider().get_stub(pid);
  if (!stub) return std::nullopt;
  const std::string recv = follow_aliases(*stub, std::string(q->name));
  if (auto f = method_in_stub(s, pid, recv, t.name)) return f;
  // Only a Prod package has a second place to look. The receiver name was already resolved with
  // the Prod stub and is reused as it is.
  if (pid.kind != GoPackKind::Prod) return std::nullopt;
  return method_in_stub(s, GoPackId{pid.path, GoPackKind::Test}, recv, t.name);
}

}  // namespace

std::optional<FoundTarget> find_target(const GoProjSnapshot& s, const RefTargetView& t) {
  using R = RefTargetView;
  using V = go_ty::VarTarget;
  if (const auto* v = t.get_if<R::Var>()) {
    if (const auto* p = std::get_if<V::Pack>(&v->target.v)) {
      auto c = local_lookup(s, p->url, p->id);
      if (!c) return std::nullopt;
      // A live node of the wrong kind is fatal here and for labels, while a missing node is an
      // ordinary none.
      must_be(c->node, GoNodeKind::ImportSpec, "ImportSpec");
      return make(F::Kind::Import, std::move(*c));
    }
    if (const auto* q = std::get_if<V::QName>(&v->target.v)) {
      const GoPackId pid = pack_id(q->pid);
      auto nav = nav_of(s, pid);
      if (!nav) return std::nullopt;
      auto c = lookup_in(s, pid, nav->vars, q->name, "var");
      if (!c) return std::nullopt;
      return classify_var(std::move(*c));
    }
    if (const auto* l = std::get_if<V::Local>(&v->target.v)) {
      auto c = local_lookup(s, l->url, l->id);
      if (!c) return std::nullopt;
      return classify_var(std::move(*c));
    }
    return std::nullopt;
  }
  if (const auto* f = t.get_if<R::Field>()) return find_field(s, *f);
  if (const auto* fn = t.get_if<R::Func>()) {
    const GoPackId pid = pack_id(fn->pid);
    auto nav = nav_of(s, pid);
    if (!nav) return std::nullopt;
    auto c = lookup_in(s, pid, nav->funcs, fn->name, "func");
    if (!c) return std::nullopt;
    must_be(c->node, GoNodeKind::FnDecl, "FnDecl");
    return make(F::Kind::Func, std::move(*c));
  }
  if (const auto* m = t.get_if<R::Method>()) return find_method(s, *m);
  if (const auto* ty = t.get_if<R::Ty>()) return find_ty(s, ty->target);
  // Both type targets share find_ty, which tells definitions and aliases apart by what it finds;
  // callers read `ty_kind`, not the kind of target they asked with.
  if (const auto* a = t.get_if<R::TyAlias>()) return find_ty(s, a->target);
  // Every other alternative has returned by now. A new alternative needs its own branch above, or
  // std::get throws here.
  const auto& l = std::get<R::Label>(t.v);
  auto c = local_lookup(s, l.url, l.id);
  if (!c) return std::nullopt;
  must_be(c->node, GoNodeKind::LabelStmt, "LabelStmt");
  return make(F::Kind::Label, std::move(*c));
}

std::optional<FoundTarget> find_alias_struct_field(const GoProjSnapshot& s,
                                                   const RefTargetView& t) {
  const auto* f = t.get_if<RefTargetView::Field>();
  if (!f) return std::nullopt;
  auto ty = find_ty(s, f->ty);
  // The opposite of the test in find_field, so for one field target at most one of the two lookups
  // answers.
  if (!ty || ty->ty_kind != F::TyKind::Alias) return std::nullopt;
  return field_of_decl(*ty, f->name);
}

std::optional<FoundTarget> find_ext_ref_target(const GoProjSnapshot& s, const ExtRefTarget& t) {
  return find_target(s, to_ref_target(t, s));
}

// The first identifier would be wrong for a spec with several names: `var a, b int` found by `b`
// would give `a`.
std::optional<core::RawNode> found_name_token(const FoundTarget& f) {
  // Specs found by one of their names carry it; every other declaration names itself with its
  // first identifier token (an import spec: its local name, when written).
  if (f.kind == F::Kind::VarSpec || f.kind == F::Kind::Param || f.kind == F::Kind::Field)
    return f.name;
  return syn::id_token(f.decl.node);
}

}  // namespace qelvish::go_proj::find
