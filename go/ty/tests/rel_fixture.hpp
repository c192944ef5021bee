#pragma once
// A type context without syntax for the type-walk tests: the current package's stub filled by
// hand, other packages' stubs (and the universe) behind a map provider, and local declarations
// answered from maps keyed by node id.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "go/ty/cx/ty_ctx.hpp"
#include "go/ty/stub/universe.hpp"
#include "go/ty/tests/fixtures.hpp"
#include "go/ty/ty/text.hpp"

namespace qelvish::go_ty::testing {

inline constexpr std::string_view kCur = "example.com/p";
inline constexpr std::string_view kOther = "example.com/q";

// Fills one package's stub builder.
struct PackFill {
  StubBuilder b;
  Mk m{b.table_mut()};

  PackFill(std::string name, std::string_view path, GoPackKind k = GoPackKind::Prod)
      : b(std::move(name), GoPackId{std::string(path), k}) {}

  TyTable& t() { return b.table_mut(); }
  // A Named type of this package.
  TyId self(std::string_view name) { return m.named(b.pack_id().path, name, b.pack_id().kind); }
  TyId named(std::string_view path, std::string_view name) { return m.named(path, name); }
  GenericId decl(TyId body, std::vector<TParamPart> tps = {}) {
    return t().intern_generic(GenericDecl{t().intern_params(tps), body});
  }
  void ty(std::string_view name, TyId body, std::vector<TParamPart> tps = {}) {
    b.insert_ty(name, decl(body, std::move(tps)));
  }
  void alias(std::string_view name, TyId body, std::vector<TParamPart> tps = {}) {
    b.insert_alias(name, decl(body, std::move(tps)));
  }
  void method(std::string_view recv, std::string_view name, SignId sign, bool ptr = false) {
    b.insert_method(recv, std::nullopt, name, ptr, sign);
  }
  TyId any() { return m.builtin("any"); }
  TyId int_() { return m.builtin("int"); }
  TyId string_() { return m.builtin("string"); }
};

// A context over a hand-filled current package, with local declarations by node id.
class FakeCtx : public TyCtx {
 public:
  FakeCtx(StubBuilder stub, const StubProvider& provider)
      : TyCtx(std::move(stub), provider, false) {}

  std::optional<GenericId> generic_decl_of_node(const url::Url&, core::NodeId n) override {
    return find(local_defs, n);
  }
  std::optional<GenericId> alias_decl_ty(const url::Url&, core::NodeId n) override {
    return find(local_aliases, n);
  }
  std::optional<TyId> underlying_of_local(const url::Url&, core::NodeId n) override {
    auto it = local_params.find(n.raw);
    if (it == local_params.end()) return std::nullopt;
    return it->second;
  }

  // A Local type of the current package declared at node `n`.
  TyId local(std::string_view name, std::uint32_t n) {
    return table.mk_ty(TyData::Local{pack_id().path, pack_id().kind, file, name, core::NodeId{n}});
  }

  std::map<std::uint32_t, GenericId> local_defs;
  std::map<std::uint32_t, GenericId> local_aliases;
  std::map<std::uint32_t, TyId> local_params;
  url::Url file = url::Url::parse("file:///w/p/a.go").value();

 private:
  static std::optional<GenericId> find(const std::map<std::uint32_t, GenericId>& m,
                                       core::NodeId n) {
    auto it = m.find(n.raw);
    if (it == m.end()) return std::nullopt;
    return it->second;
  }
};

// The provider of a test: the universe plus whatever stubs a test adds.
struct Universe {
  MapProvider provider;
  Universe() { provider.add(build_universe()); }
};

// The universe and the context of the current package over it: a fixture adds the other
// packages' stubs to `u.provider`, then finishes with the current package.
struct RelFx {
  Universe u;
  std::unique_ptr<FakeCtx> cx;
  void finish(PackFill& p) { cx = std::make_unique<FakeCtx>(std::move(p.b), u.provider); }
};

inline std::string dbg(const TyTable& t, TyId id) {
  return ty_debug_string(t, id);
}

}  // namespace qelvish::go_ty::testing
