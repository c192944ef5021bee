/*
 * Turns what package stubs declare into TyMember values and single PackMethod answers. Ids read
 * straight from a stub belong to the stub's own table, so signatures and variable types are copied
 * into cx.table before they are handed out. Method lists take another path: the context's lookups
 * build them and the code here just wraps them as members. A stub of another package is held by a
 * shared_ptr while it is read.
 */
#include "go/ty/rel/stub_members.hpp"

#include <memory>

#include "go/ty/rel/rel_util.hpp"
#include "go/ty/ty/copy.hpp"

namespace qelvish::go_ty {

// The view points into the string held by decl, so it must not outlive the member or a change to
// it.
std::string_view TyMember::name() const {
  return std::visit([](const auto& r) -> std::string_view { return r.name; }, decl.v);
}

namespace {

// The stub that holds `pack`'s declarations: the builder for the current package, the
// provider's stub otherwise (held in `keep` for the caller's use); null when unknown.
const PackStub* source_of(TyCtx& cx, const GoPackId& pack, std::shared_ptr<const Stub>& keep) {
  // The builder belongs to the context, so keep stays empty here; in the other case the returned
  // pointer is good for as long as keep holds the stub.
  if (pack == cx.pack_id()) return &cx.stub;
  keep = cx.provider.get_stub(pack);
  return keep.get();
}

std::optional<PackMethod> method_in(TyCtx& cx, const PackStub& src, std::string_view ty,
                                    std::string_view method) {
  std::optional<StubMethodView> m = src.lookup_method(ty, method);
  if (!m) return std::nullopt;
  return PackMethod{std::string(ty), copy_sign(src.table(), m->sign, cx.table), m->ptr};
}

OwnedTyTarget qname(const GoPackId& pack, std::string_view name) {
  OwnedTyTarget::QName q;
  q.pid = BasicPackId<std::string>{pack.path, pack.kind};
  q.name = std::string(name);
  return OwnedTyTarget(std::move(q));
}

}  // namespace

std::optional<PackMethod> lookup_pack_method(TyCtx& cx, const GoPackId& pack, std::string_view ty,
                                             std::string_view method) {
  const GoPackId& cur = cx.pack_id();
  if (pack == cur) {
    // A miss does not return yet: the method may still be declared by the test variant, which is
    // tried below.
    if (auto r = method_in(cx, cx.stub, ty, method)) return r;
  } else if (std::shared_ptr<const Stub> s = cx.provider.get_stub(pack)) {
    if (auto r = method_in(cx, *s, ty, method)) return r;
  }
  // With path p, asking for p as Prod while p as Test is checked reads the builder, and while p as
  // TestPack is checked reads the provider's stub of p as Test. The package's own stub was tried
  // first, so its method wins.
  if (pack.path == cur.path && pack.kind == GoPackKind::Prod) {
    if (cur.kind == GoPackKind::Test) return method_in(cx, cx.stub, ty, method);
    if (cur.kind == GoPackKind::TestPack)
      if (std::shared_ptr<const Stub> s = cx.provider.get_stub({pack.path, GoPackKind::Test}))
        return method_in(cx, *s, ty, method);
  }
  return std::nullopt;
}

std::vector<TyMember> method_members(std::vector<MethodDesc> descs) {
  std::vector<TyMember> out;
  out.reserve(descs.size());
  for (MethodDesc& d : descs) out.push_back(TyMember{OwnedDeclRef(std::move(d.decl)), d.ty});
  return out;
}

std::vector<TyMember> methods_of_named(TyCtx& cx, const GoPackId& pack, std::string_view ty) {
  return method_members(cx.lookup_pack_member_or_variant(pack, ty));
}

std::vector<TyMember> methods_in_pack(TyCtx& cx, const GoPackId& stub_pack, const GoPackId& owner,
                                      std::string_view ty) {
  return method_members(cx.pack_ty_methods(stub_pack, ty, owner));
}

std::vector<TyMember> pack_members(TyCtx& cx, const GoPackId& pack) {
  std::vector<TyMember> out;
  std::shared_ptr<const Stub> keep;
  const PackStub* src = source_of(cx, pack, keep);
  if (!src) return out;
  const TyTable& st = src->table();
  TyTable& t = cx.table;
  BasicPackId<std::string> pid{pack.path, pack.kind};
  for (const FuncEntry& f : src->funcs()) {
    SignId s = copy_sign(st, f.func.sign, t);
    out.push_back(TyMember{OwnedDeclRef::Func{pid, std::string(f.name)}, t.mk_ty(TyData::Func{s})});
  }
  for (const VarConstEntry& v : src->vars_consts()) {
    BasicVarTarget<std::string>::QName q{pid, std::string(v.name)};
    out.push_back(TyMember{OwnedDeclRef::Var{std::string(v.name), BasicVarTarget<std::string>(q)},
                           copy_ty(st, v.ty, t)});
  }
  // The declared body is not copied: the member's type names the declaration by path, kind and
  // name, and whoever needs the body looks it up.
  auto ty_const = [&](std::string_view name) {
    return t.mk_ty(TyData::TyConst{t.mk_ty(TyData::Named{pack.path, pack.kind, name})});
  };
  for (const TyEntry& a : src->aliases())
    out.push_back(TyMember{OwnedDeclRef::TyAlias{std::string(a.name), qname(pack, a.name)},
                           ty_const(a.name)});
  for (const TyEntry& e : src->tys())
    out.push_back(
        TyMember{OwnedDeclRef::Ty{std::string(e.name), qname(pack, e.name)}, ty_const(e.name)});
  return out;
}

}  // namespace qelvish::go_ty
