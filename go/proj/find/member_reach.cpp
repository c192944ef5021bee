#include "go/proj/find/member_reach.hpp"

#include <string>
#include <utility>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/node_hash_map.h>

#include "go/proj/find/refs_batch.hpp"
#include "go/proj/proj.hpp"
#include "go/ty/stub/stub.hpp"

namespace qelvish::go_proj::find {

namespace {

using go_ty::TyData;
using go_ty::TyId;
using go_ty::TyTable;

// The type names of the declaring path that exported declarations lead to; `all` when a walk
// met what it does not follow (every type of the path then counts as reached).
struct Reached {
  bool all = false;
  absl::flat_hash_set<std::string> names;

  void add(const Reached& r) {
    all |= r.all;
    if (!all) names.insert(r.names.begin(), r.names.end());
  }
};

// Types nest as deeply as their text; deeper ones count as reaching everything.
constexpr int kMaxDepth = 512;
// The types one instance looks at, over all its walks: the exported declarations of a package
// that much of a large project imports lead to most of its types, once per importer. Past the
// budget every type counts as reached, and the answers narrow nothing more.
constexpr std::size_t kTyBudget = 100'000;

}  // namespace

struct MemberReach::Impl {
  // What is known for the types of one declaring package.
  struct PerDecl {
    DepsCtx deps;
    // By package: what its exported declarations lead to, and what its imports' do.
    absl::node_hash_map<GoPackId, Reached> by_api;
    absl::node_hash_map<GoPackId, Reached> by_imports;
    absl::flat_hash_map<GoPackId, bool> importers;
  };

  const GoProjSnapshot& s;
  ProjStubProvider provider;
  absl::node_hash_map<GoPackId, PerDecl> decls;
  std::size_t budget = kTyBudget;

  // Whether named types of package `id` may lead to the declaring package's types: it is of the
  // declaring path, or reaches the declaring package through imports.
  static bool may_lead(PerDecl& pd, const GoPackId& id) {
    if (id.path == pd.deps.decl_pack.path) return true;
    absl::flat_hash_set<GoPackId> path;
    return depends_on_decl_pack(pd.deps, id, path);
  }

  // One walk over the exported declarations of one package, each named type once.
  struct ApiWalk {
    Impl& r;
    PerDecl& pd;
    Reached& out;
    absl::flat_hash_set<std::pair<GoPackId, std::string>> named_seen;
    absl::flat_hash_set<std::pair<const TyTable*, std::uint32_t>> tys_seen;

    void api(const GoPackId& id) {
      const auto stub = r.provider.get_stub(id);
      if (!stub) return;
      const TyTable& t = stub->table();
      for (const go_ty::TyEntry& e : stub->tys())
        if (!is_unexported_name(e.name)) named(id.path, id.kind, e.name, 0);
      for (const go_ty::TyEntry& e : stub->aliases())
        if (!is_unexported_name(e.name)) generic(t, e.decl, 0);
      for (const go_ty::VarConstEntry& e : stub->vars_consts())
        if (!is_unexported_name(e.name)) ty(t, e.ty, 0);
      for (const go_ty::FuncEntry& e : stub->funcs())
        if (!is_unexported_name(e.name)) sign(t, e.func.sign, 0);
    }

    void named(std::string_view path, go_lang::GoPackKind kind, std::string_view name, int depth) {
      GoPackId id{std::string(path), kind};
      if (path == pd.deps.decl_pack.path)
        out.names.emplace(name);
      else if (!may_lead(pd, id))
        return;
      if (!named_seen.emplace(id, std::string(name)).second) return;
      const auto stub = r.provider.get_stub(id);
      if (!stub) {
        out.all = true;
        return;
      }
      const TyTable& t = stub->table();
      if (auto e = stub->lookup_ty(name))
        generic(t, e->decl, depth + 1);
      else if (auto a = stub->lookup_alias(name))
        generic(t, a->decl, depth + 1);
      else
        out.all = true;
      for (const go_ty::StubMethodView& m : stub->methods_of_ty(name))
        if (!is_unexported_name(m.name)) sign(t, m.sign, depth + 1);
    }

    void generic(const TyTable& t, go_ty::GenericId g, int depth) {
      const go_ty::GenericDecl& d = t.generic(g);
      tparams(t, d.tparams, depth);
      ty(t, d.body, depth + 1);
    }

    void tparams(const TyTable& t, go_ty::RecList l, int depth) {
      for (go_ty::ParamId p : t.param_list(l))
        if (auto c = t.param(p).constraint()) ty(t, *c, depth + 1);
    }

    void sign(const TyTable& t, go_ty::SignId id, int depth) {
      const go_ty::Sign& sg = t.sign(id);
      tparams(t, sg.tparams, depth);
      for (TyId x : t.ty_list(sg.params)) ty(t, x, depth + 1);
      for (TyId x : t.ty_list(sg.results)) ty(t, x, depth + 1);
    }

    void tys(const TyTable& t, go_ty::TyList l, int depth) {
      for (TyId x : t.ty_list(l)) ty(t, x, depth + 1);
    }

    void ty(const TyTable& t, TyId id, int depth) {
      if (out.all) return;
      if (depth > kMaxDepth) {
        out.all = true;
        return;
      }
      if (!tys_seen.emplace(&t, id.v).second) return;
      if (r.budget == 0) {
        out.all = true;
        return;
      }
      --r.budget;
      const TyData d = t.data_of(id);
      if (const auto* n = d.get_if<TyData::Named>()) {
        named(n->path, n->kind, n->name, depth);
      } else if (d.is<TyData::Local>()) {
        // A type declared inside a function is not followed.
        out.all = true;
      } else if (const auto* x = d.get_if<TyData::Struct>()) {
        // Unexported fields are selected only in the package of the struct; embedded ones
        // promote exported members whatever their name.
        for (go_ty::FieldId f : t.field_list(x->fields)) {
          const go_ty::FieldView fv = t.field_of(f);
          if (fv.embedded || !is_unexported_name(fv.name)) ty(t, fv.ty, depth + 1);
        }
      } else if (const auto* x = d.get_if<TyData::Intfc>()) {
        tys(t, x->embedded, depth);
        for (go_ty::MethodId m : t.method_list(x->methods)) {
          const go_ty::Method& mr = t.method(m);
          if (!is_unexported_name(t.str(mr.name))) sign(t, mr.sign, depth + 1);
        }
      } else if (const auto* x = d.get_if<TyData::Arr>()) {
        ty(t, x->elem, depth + 1);
      } else if (const auto* x = d.get_if<TyData::Slice>()) {
        ty(t, x->elem, depth + 1);
      } else if (const auto* x = d.get_if<TyData::Ptr>()) {
        ty(t, x->elem, depth + 1);
      } else if (const auto* x = d.get_if<TyData::Func>()) {
        sign(t, x->sign, depth + 1);
      } else if (const auto* x = d.get_if<TyData::Map>()) {
        ty(t, x->key, depth + 1);
        ty(t, x->value, depth + 1);
      } else if (const auto* x = d.get_if<TyData::Chan>()) {
        ty(t, x->elem, depth + 1);
      } else if (const auto* x = d.get_if<TyData::Inst>()) {
        ty(t, x->base, depth + 1);
        tys(t, x->args, depth);
      } else if (const auto* x = d.get_if<TyData::TyConst>()) {
        ty(t, x->ty, depth + 1);
      } else if (const auto* x = d.get_if<TyData::Tuple>()) {
        tys(t, x->elems, depth);
      } else if (const auto* x = d.get_if<TyData::Union>()) {
        tys(t, x->terms, depth);
      } else if (const auto* x = d.get_if<TyData::Tilde>()) {
        ty(t, x->ty, depth + 1);
      }
    }
  };

  PerDecl& per_decl(const GoPackId& decl) {
    auto it = decls.find(decl);
    if (it == decls.end()) it = decls.try_emplace(decl, PerDecl{DepsCtx{decl, &s, {}, {}}}).first;
    return it->second;
  }

  const Reached& by_api(PerDecl& pd, const GoPackId& q) {
    if (auto it = pd.by_api.find(q); it != pd.by_api.end()) return it->second;
    Reached out;
    if (may_lead(pd, q)) ApiWalk{*this, pd, out, {}, {}}.api(q);
    return pd.by_api.try_emplace(q, std::move(out)).first->second;
  }

  // Whether package `p` imports the declaring package itself.
  bool imports_decl(PerDecl& pd, const GoPackId& p) {
    if (auto it = pd.importers.find(p); it != pd.importers.end()) return it->second;
    bool yes = true;
    if (auto pack = s.packs.get(p); pack && pack->pack)
      yes = any_import(*pack->pack, [&](const GoPackId& q) { return q == pd.deps.decl_pack; });
    pd.importers.emplace(p, yes);
    return yes;
  }

  const Reached& by_imports(PerDecl& pd, const GoPackId& p) {
    if (auto it = pd.by_imports.find(p); it != pd.by_imports.end()) return it->second;
    Reached out;
    if (auto pack = s.packs.get(p); pack && pack->pack)
      any_import(*pack->pack, [&](const GoPackId& q) {
        out.add(by_api(pd, q));
        return out.all;
      });
    else
      out.all = true;
    return pd.by_imports.try_emplace(p, std::move(out)).first->second;
  }
};

MemberReach::MemberReach(const GoProjSnapshot& s)
    : d_(std::make_unique<Impl>(Impl{s, s.stub_provider(), {}})) {}
MemberReach::~MemberReach() = default;

bool MemberReach::may_refer(const GoPackId& p, const RefTargetView& t) {
  if (is_builtin_target(t)) return true;
  const RefScope sc = ref_scope(t);
  const auto* pl = std::get_if<RefScope::PackLevel>(&sc.v);
  if (!pl || pl->pid.path == p.path) return true;
  // Unexported names are used in their own package only.
  if (is_unexported_name(ref_name(t))) return false;
  Impl::PerDecl& pd = d_->per_decl(pack_id(pl->pid));
  const go_ty::TyTarget* recv = nullptr;
  if (const auto* f = t.get_if<RefTargetView::Field>())
    recv = &f->ty;
  else if (const auto* m = t.get_if<RefTargetView::Method>())
    recv = &m->recv_ty;
  if (!recv) return d_->imports_decl(pd, p);
  const auto* q = std::get_if<go_ty::TyTarget::QName>(&recv->v);
  if (!q) return true;
  if (q->pid.path == p.path) return true;
  Impl::PerDecl& owner = d_->per_decl(pack_id(q->pid));
  // An exported type is itself an exported declaration of its package.
  if (!is_unexported_name(q->name) && d_->imports_decl(owner, p)) return true;
  const Reached& r = d_->by_imports(owner, p);
  return r.all || r.names.contains(std::string(q->name));
}

}  // namespace qelvish::go_proj::find
