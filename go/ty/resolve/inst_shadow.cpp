// The resolver of the shadowing inspection, and its listener.
#include "go/ty/resolve/resolve_impl.hpp"
#include "go/ty/resolve/shadow.hpp"

namespace qelvish::go_ty {

template class Resolver<core::SharedLayer, ShadowListener>;

using go_lang::GoNodeKind;
using resolve_detail::child_of;
using resolve_detail::id_token;
using resolve_detail::is;
using resolve_detail::is_id_token;

// Records a site when its name is already bound in outer or further out. Callers pass the parent
// of the declaring scope, so a declaration never finds itself.
void ShadowListener::check_name(ShadowSiteKind kind, const core::RawRef& node,
                                const core::RawRef& name_node, std::string_view name,
                                const Scope<L>& outer, const ResolveResult<L>& state) {
  // The blank identifier binds nothing, and err and ok are exempt: a nested "err := f()" gives no
  // record.
  if (name == "_" || name == "err" || name == "ok") return;
  // Only looks the text up and adds nothing: a text the interner does not know cannot be bound in
  // any scope.
  auto id = state.interner.lookup(name);
  if (!id) return;
  const DeclRef* d = outer.lookup(*id);
  if (!d) return;
  // The records are read after the walk has ended, so they own their nodes, and the reference is
  // spelled out in text instead of interner ids.
  records.push_back(ShadowRecord{ShadowSite{kind, node.to_owned(), name_node.to_owned()},
                                 to_owned_decl_ref(view_decl_ref(*d, state.interner))});
}

void ShadowListener::check_sign(const core::RawRef& sign, const Scope<L>& outer,
                                const ResolveResult<L>& state) {
  // A signature can hold two parameter lists, the parameters at 0 and the results at 1, so named
  // results are checked as well. In "x, y int" both names share one ParamSpec and are checked one
  // by one.
  for (int i = 0; i < 2; ++i) {
    auto list = resolve_detail::nth_child_of(sign, GoNodeKind::ParamList, i);
    if (!list) continue;
    for (auto p = list->first_child(); p; p = p->next_sibling()) {
      if (!is(*p, GoNodeKind::ParamSpec)) continue;
      auto ids = child_of(*p, GoNodeKind::IdList);
      if (!ids) continue;
      for (auto t = ids->first_child(); t; t = t->next_sibling())
        if (is_id_token(*t)) check_name(ShadowSiteKind::Param, *p, *t, t->text(), outer, state);
    }
  }
}

void ShadowListener::notify(ResolveEvent<L>&& ev, const Scope<L>& scope,
                            const ResolveResult<L>& state) {
  // Package-level declarations stop here, as they have no enclosing scope to shadow. The parent
  // test also makes the dereference below valid.
  if (scope.is_file() || !scope.parent()) return;
  const Scope<L>& outer = *scope.parent();
  // Parameters and type parameters are read off the syntax when the function's scope opens. At
  // that point scope is the function's own, so outer is what surrounds the function: a parameter
  // named like an import or a package-level name is found there.
  if (auto* o = std::get_if<ResolveEvent<L>::ScopeOpened>(&ev.v)) {
    const core::RawRef& n = o->key.node;
    if (o->key.kind == ScopeKind::FuncDecl) {
      if (auto sign = child_of(n, GoNodeKind::FuncSign)) check_sign(*sign, outer, state);
      if (auto tps = child_of(n, GoNodeKind::TyParamList))
        for (auto d = tps->first_child(); d; d = d->next_sibling())
          if (is(*d, GoNodeKind::TyParamDecl))
            if (auto t = id_token(*d))
              check_name(ShadowSiteKind::TyParam, *d, *d, t->text(), outer, state);
    } else if (o->key.kind == ScopeKind::FuncLit) {
      if (auto sign = child_of(n, GoNodeKind::FuncSign)) check_sign(*sign, outer, state);
    }
    return;
  }
  // From here on only declarations inside functions matter; identifier records are ignored.
  auto* dcl = std::get_if<ResolveEvent<L>::Declared>(&ev.v);
  if (!dcl) return;
  const core::RawRef& n = dcl->site.node;
  switch (dcl->site.kind) {
    // One event covers the whole spec: "var a, b int" leads to two checks with the same node and
    // different name nodes.
    case DeclSiteKind::VarSpec:
      if (auto ids = child_of(n, GoNodeKind::IdList))
        for (auto t = ids->first_child(); t; t = t->next_sibling())
          if (is_id_token(*t)) check_name(ShadowSiteKind::VarSpec, n, *t, t->text(), outer, state);
      return;
    case DeclSiteKind::TySpec: {
      auto t = id_token(n);
      const core::CowStr name = t ? t->text() : core::CowStr();
      check_name(ShadowSiteKind::TySpec, n, n, name, outer, state);
      return;
    }
    case DeclSiteKind::AssignStmt: {
      // Only := declares; a plain assignment writes to a variable that exists already, so it
      // shadows nothing.
      if (go_lang::assign_op(n) != go_lang::AssignOp::VarDclAssign) return;
      auto lhs = go_lang::assign_lhs(n);
      if (!lhs) return;
      for (auto e = lhs->node().first_child(); e; e = e->next_sibling())
        if (is(*e, GoNodeKind::IdExpr))
          if (auto t = id_token(*e))
            check_name(ShadowSiteKind::ShortVar, n, *e, t->text(), outer, state);
      return;
    }
    case DeclSiteKind::RangeClause:
      return;
  }
}

// Builds the message from the kind of the shadowed declaration. is_const matters only for a
// variable reference that is not an import: a constant n gives "Declaration shadows constant n".
std::string shadow_message(const OwnedDeclRef& d, bool is_const) {
  std::string what = std::visit(
      [&](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, OwnedDeclRef::Var>) {
          if (auto* p = std::get_if<BasicVarTarget<std::string>::Pack>(&v.target.v))
            return "imported package " + v.name + " (" + p->path + ")";
          return (is_const ? "constant " : "variable ") + v.name;
        } else if constexpr (std::is_same_v<V, OwnedDeclRef::Field>) {
          return "field " + v.name;
        } else if constexpr (std::is_same_v<V, OwnedDeclRef::Func>) {
          return "function " + v.name;
        } else if constexpr (std::is_same_v<V, OwnedDeclRef::Method>) {
          return "method " + v.name;
        } else if constexpr (std::is_same_v<V, OwnedDeclRef::Ty>) {
          return "type " + v.name;
        } else if constexpr (std::is_same_v<V, OwnedDeclRef::TyAlias>) {
          const auto* q = std::get_if<BasicTyTarget<std::string>::QName>(&v.target.v);
          // An alias is worded as a type when it points into the builtin package and
          // is_go_alias_name rejects its name; otherwise it stays a type alias.
          const bool predeclared_ty = q && q->pid.path == kBuiltinPath && !is_go_alias_name(v.name);
          return (predeclared_ty ? "type " : "type alias ") + v.name;
        } else {
          return "label " + v.name;
        }
      },
      d.v);
  return "Declaration shadows " + what;
}

// Where a node can declare several names, only the name is marked, so the diagnostics of "x, y
// int" do not overlap. Types and type parameters mark their whole declaration.
core::TextRange shadow_range(const ShadowSite& site) {
  switch (site.kind) {
    case ShadowSiteKind::VarSpec:
    case ShadowSiteKind::Param:
    case ShadowSiteKind::ShortVar:
      return site.name.range();
    default:
      return site.node.range();
  }
}

namespace {

// Whether the declaring identifier of a var or const spec stands in a const declaration.
bool in_const_decl(const std::optional<core::RawNode>& id) {
  // Climbs from the identifier to its list, the spec and the declaration. In "const a, b = 1, 2"
  // both names reach the same VarDecl. That node kind serves var and const alike, so the keyword
  // decides.
  if (!id) return false;
  auto list = id->parent();
  auto spec = list ? list->parent() : std::nullopt;
  auto decl = spec ? spec->parent() : std::nullopt;
  return decl && is(*decl, GoNodeKind::VarDecl) &&
         go_lang::child_token(*decl, go_lang::GoTokenKind::KwConst).has_value();
}

// Whether a variable reference names a constant: one declared in the package (at package level
// or in a function) by a const declaration, or a constant of another package's stub (a dot
// import, the universe).
bool names_constant(const OwnedDeclRef& d, const go_lang::GoPack& pack,
                    const ResolveResult<core::SharedLayer>& res, const StubProvider& stubs) {
  using VT = BasicVarTarget<std::string>;
  const auto* v = d.get_if<OwnedDeclRef::Var>();
  if (!v) return false;
  if (const auto* l = std::get_if<VT::Local>(&v->target.v))
    return in_const_decl(pack.node_at(l->url, l->id));
  const auto* q = std::get_if<VT::QName>(&v->target.v);
  if (!q) return false;
  const GoPackId pid{q->pid.path, q->pid.kind};
  // The package under check has its own syntax to look at, so only other packages are asked for
  // through their stubs.
  if (pid == pack.pid()) return in_const_decl(res.pack_decl_node_by_name(q->name));
  auto stub = stubs.get_stub(pid);
  if (!stub) return false;
  auto e = stub->lookup_var_const(q->name);
  return e && e->is_const;
}

// A provider that notes every answer of another one.
class NotingProvider final : public StubProvider {
 public:
  explicit NotingProvider(const StubProvider& in) : in_(in) {}
  std::shared_ptr<const Stub> get_stub(const GoPackId& id) const override {
    auto s = in_.get_stub(id);
    // Null answers are noted too, so a stub that appears later counts as a change.
    read.emplace_back(id, s);
    return s;
  }
  // Mutable because get_stub is const in the interface.
  mutable std::vector<std::pair<GoPackId, std::shared_ptr<const Stub>>> read;

 private:
  const StubProvider& in_;
};

}  // namespace

ShadowScopes::ShadowScopes(const go_lang::GoPack& pack, const StubProvider& stubs) {
  NotingProvider noting(stubs);
  // What this listener hears is dropped; the records come from the listener of each check_file.
  ShadowListener none;
  base_ = Resolver<core::SharedLayer, ShadowListener>::resolve_scopes(pack, noting, none);
  // The provider used here is a local of this constructor, so a pointer to it must not stay
  // behind.
  base_.stubs = nullptr;  // each check brings its own
  read_ = std::move(noting.read);
}

// Tells whether the scopes may be reused: the package must be the same one, and every stub asked
// for while building must still be the same object. A rebuilt stub with equal content counts as
// changed.
bool ShadowScopes::serves(const go_lang::GoPack& pack, const StubProvider& stubs) const {
  // The scopes hold their package, so no other package can take its address meanwhile.
  if (&pack.files() != &base_.pack->files()) return false;
  // read_ keeps the noted stubs alive, so a new stub cannot turn up at an old one's address and
  // pass as unchanged.
  for (const auto& [id, stub] : read_)
    if (stubs.get_stub(id) != stub) return false;
  return true;
}

GoPackId ShadowScopes::pid() const {
  return base_.pack->pid();
}

std::vector<ShadowDiag> ShadowScopes::check_file(const url::Url& file,
                                                 const StubProvider& stubs) const {
  using R = Resolver<core::SharedLayer, ShadowListener>;
  const go_lang::GoPack pack(*base_.pack);
  const auto& files = pack.files();
  std::size_t index = 0;
  while (index < files.size() && !(files[index].url() == file)) ++index;
  // A file the package does not count has no declarations walked, hence no records.
  if (index == files.size() || !pack.counts(files[index])) return {};
  // A resolution of this check's own over the shared scopes: the same ids for the same texts,
  // the frozen scope maps, and a record table for the one tree its walks visit. The
  // package-level declaring nodes stay in the base.
  ResolveResult<core::SharedLayer> res;
  // Order matters, because the shared scopes are keyed by the base's ids. With three base texts
  // they get 0, 1 and 2 again, and a name first met in this file goes after them, into this
  // check's interner and not the base's.
  for (std::uint32_t i = 0; i < base_.interner.size(); ++i)
    res.interner.intern(base_.interner.get(i));
  res.pack = base_.pack;
  res.stubs = &stubs;
  res.share_scopes_of(base_);
  res.trees = base_.trees;
  const core::RawTree* tree = res.trees[index].get();
  res.records.add_tree(tree, tree->node_count());

  ShadowListener listener;
  R::resolve_pack_decls_of(res, listener, index);
  // Function bodies follow the package-level declarations, with the same listener. A tree without
  // a root has no bodies to walk.
  auto root = core::RawRef::root_of(*tree);
  for (auto d = root ? root->first_child() : std::nullopt; d; d = d->next_sibling())
    if (is(*d, GoNodeKind::FnDecl)) R::resolve_fn_body(res, listener, *d);
  std::vector<ShadowDiag> out;
  for (const ShadowRecord& r : listener.records) {
    // Keeps the diagnostics to the requested file, whatever else the walks reported.
    if (&r.site.node.tree() != tree) continue;
    const ShadowSite& s = r.site;
    // The id tells apart names that share a declaration: "x, y int" yields two diagnostics with
    // two different nodes.
    const core::NodeId node = s.kind == ShadowSiteKind::TySpec || s.kind == ShadowSiteKind::TyParam
                                  ? s.node.id()
                                  : s.name.id();
    out.push_back(ShadowDiag{
        shadow_range(s), shadow_message(r.shadowed, names_constant(r.shadowed, pack, base_, stubs)),
        node});
  }
  return out;
}

// Builds the scopes for a single check. To check several files, keep one ShadowScopes and ask
// serves before each reuse.
std::vector<ShadowDiag> check_file_shadows(const go_lang::GoPack& pack, const url::Url& file,
                                           const StubProvider& stubs) {
  return ShadowScopes(pack, stubs).check_file(file, stubs);
}

}  // namespace qelvish::go_ty
