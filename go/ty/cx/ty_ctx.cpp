/*
 * Finds declarations by package and name and hands them back as ids of the context's own table.
 * The by-name lookups go through with_source, which picks the stub to read, and then copy what
 * they find, since ids of a stub's table mean nothing in `table`. Type and alias declarations of
 * the current package go through copy_own_decl, which reuses an earlier copy; those of other
 * packages are copied on each call, so caching them is up to the caller.
 */
#include "go/ty/cx/ty_ctx.hpp"

#include <memory>

#include "go/ty/cx/ty_ctx_memo.hpp"
#include "go/ty/ty/copy.hpp"

namespace qelvish::go_ty {

TyCtx::TyCtx(StubBuilder s, const StubProvider& p, bool detailed)
    : stub(std::move(s)),
      provider(p),
      detailed_msgs(detailed),
      rel_memo(std::make_unique<Memo>()) {}

// Defaulted here because destroying the unique_ptr needs the full definition of Memo, which the
// class header only declares.
TyCtx::~TyCtx() = default;

namespace {

// Runs `fn` on the stub that holds `pack`'s declarations: the builder for the current package,
// the provider's frozen stub for any other; none when the provider does not know the package.
template <typename Fn>
auto with_source(TyCtx& cx, const GoPackId& pack, Fn&& fn) -> decltype(fn(cx.stub)) {
  if (pack == cx.pack_id()) return fn(static_cast<const PackStub&>(cx.stub));
  // The shared pointer keeps the frozen stub alive while `fn` runs; a result must therefore hold
  // copies, not views into the stub.
  std::shared_ptr<const Stub> s = cx.provider.get_stub(pack);
  // An unknown package gives the empty value of fn's result type: no id, or an empty method list.
  if (!s) return {};
  return fn(static_cast<const PackStub&>(*s));
}

}  // namespace

GenericId TyCtx::copy_own_decl(GenericId decl) {
  auto& copies = rel_memo->own_decl_copies;
  if (auto it = copies.find(decl.v); it != copies.end()) return it->second;
  GenericId copy = copy_generic(stub.table(), decl, table);
  copies.emplace(decl.v, copy);
  return copy;
}

std::optional<TyId> TyCtx::lookup_pack_ty(const GoPackId& pack, std::string_view name) {
  return with_source(*this, pack, [&](const PackStub& src) -> std::optional<TyId> {
    auto e = src.lookup_ty(name);
    if (!e) return std::nullopt;
    // Only the body is returned, so a generic type's parameters are dropped here;
    // lookup_pack_ty_decl keeps them.
    if (&src == &stub) return table.generic(copy_own_decl(e->decl)).body;
    return copy_ty(src.table(), src.table().generic(e->decl).body, table);
  });
}

std::optional<GenericId> TyCtx::lookup_pack_alias(const GoPackId& pack, std::string_view name) {
  return with_source(*this, pack, [&](const PackStub& src) -> std::optional<GenericId> {
    auto e = src.lookup_alias(name);
    if (!e) return std::nullopt;
    if (&src == &stub) return copy_own_decl(e->decl);
    return copy_generic(src.table(), e->decl, table);
  });
}

std::optional<GenericId> TyCtx::lookup_pack_ty_decl(const GoPackId& pack, std::string_view name) {
  return with_source(*this, pack, [&](const PackStub& src) -> std::optional<GenericId> {
    auto e = src.lookup_ty(name);
    if (!e) return std::nullopt;
    if (&src == &stub) return copy_own_decl(e->decl);
    return copy_generic(src.table(), e->decl, table);
  });
}

std::vector<MethodDesc> TyCtx::pack_ty_methods(const GoPackId& pack, std::string_view ty,
                                               const GoPackId& decl_pack) {
  return with_source(*this, pack, [&](const PackStub& src) {
    std::vector<MethodDesc> out;
    for (const StubMethodView& m : src.methods_of_ty(ty)) {
      BasicTyTarget<std::string>::QName q;
      q.pid = BasicPackId<std::string>{decl_pack.path, decl_pack.kind};
      // A method that records no receiver name of its own is filed under the name asked for.
      q.name = std::string(m.recv_name ? *m.recv_name : ty);
      SignId sign = copy_sign(src.table(), m.sign, table);
      MethodDesc d{std::string(m.name),
                   {BasicTyTarget<std::string>(std::move(q)), std::string(m.name), m.ptr},
                   table.mk_ty(TyData::Func{sign})};
      out.push_back(std::move(d));
    }
    return out;
  });
}

std::vector<MethodDesc> TyCtx::lookup_pack_member_or_variant(const GoPackId& pack,
                                                             std::string_view ty) {
  std::vector<MethodDesc> out = pack_ty_methods(pack, ty, pack);
  // The package's in-package tests may declare methods of its types: the in-package test package
  // sees them, and so does the external test package.
  const GoPackId& cur = pack_id();
  if (pack.path == cur.path && pack.kind == GoPackKind::Prod &&
      (cur.kind == GoPackKind::Test || cur.kind == GoPackKind::TestPack)) {
    GoPackId test{pack.path, GoPackKind::Test};
    // Passing `pack` as the declaring package makes these references name the Prod package,
    // although the methods are read from the Test stub. When TestPack `a/b` asks for a type of
    // Prod `a/b`, it gets the Prod methods followed by the Test ones.
    for (MethodDesc& d : pack_ty_methods(test, ty, pack)) out.push_back(std::move(d));
  }
  return out;
}

std::optional<GenericId> TyCtx::generic_decl_of_node(const url::Url&, core::NodeId) {
  return std::nullopt;
}
std::optional<GenericId> TyCtx::alias_decl_ty(const url::Url&, core::NodeId) {
  return std::nullopt;
}
std::optional<TyId> TyCtx::underlying_of_local(const url::Url&, core::NodeId) {
  return std::nullopt;
}

}  // namespace qelvish::go_ty
