#pragma once
// Name resolution: binds every identifier of a Go package's files to the declaration it names.
//
// A resolution fills one ResolveResult, on one thread except for the body pass of a large package
// (resolve_fn_bodies for a client that hears no events), whose tasks run on the TBB pool: they only
// read the package and file scopes and each writes the records of its own bodies' identifiers, so
// the stub provider must answer get_stub from several threads at once. resolve_file builds the
// package scope (universe, the Prod stub of an in-package test package, the package's own top-level
// names; last insertion wins), one frozen import map per file, and walks the package-level
// declarations of every file whose package clause names the package (types, var/const types and
// values, function signatures). Function bodies are resolved on demand into the same result with
// resolve_fn_body. Names are looked up from the innermost local scope outwards (first
// declaration in a scope wins), then in the file's imports, then in the package scope.
//
// The resolver is one template over the tree layer L (core/core/model/layer.hpp) and a client C
// (its listener). A client whose kListens is false costs nothing: no event is made. A listening
// client gets notify(event, scope, result) calls in walk order: ScopeOpened after a construct's
// own names are declared and before anything in it is walked, Declared after a local
// declaration site's names are declared, IdRef just before an identifier is recorded with a
// current scope. Events carry borrowed handles: a listener that keeps a node takes an owning
// one (core::to_owned). Each client is one explicit instantiation (inst_*.cpp).
//
// Nothing in a Go file makes the resolver fail: unbound names are recorded as unresolved,
// missing parts of broken code are skipped, and nesting deeper than kMaxResolveDepth is not
// descended into. Broken invariants of our own (no universe stub, a scope_of_node call for a
// node that is no file root of the package) are fatal.
//
// This header holds what the resolver's clients read: the result, the events and the client
// types. The scopes and the walks themselves (Scope, Resolver) are in resolver.hpp, which the
// instantiations and listeners include.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/intern/interner.hpp"
#include "go/lang/module/go_pack.hpp"
#include "go/ty/resolve/nodes.hpp"
#include "go/ty/resolve/records.hpp"
#include "go/ty/stub/stub.hpp"
#include "go/ty/ty/decl_ref.hpp"

namespace qelvish::go_ty {

// Nesting of statements, expressions and types deeper than this is not walked.
inline constexpr int kMaxResolveDepth = 400;

// A declaration reference with owned texts, as listeners receive and keep it.
using OwnedDeclRef = BasicDeclRef<std::string>;
OwnedDeclRef to_owned_decl_ref(const RefTarget& r);
// The view of an owned reference (texts borrowed from it).
RefTarget view_owned_decl_ref(const OwnedDeclRef& r);
// The interned name of any reference.
std::uint32_t decl_ref_name(const DeclRef& r);

// What opened a local scope.
enum class ScopeKind : std::uint8_t {
  FuncSign,
  FuncDecl,
  FuncLit,
  TyDef,
  If,
  Switch,
  For,
  Block,
  SwitchCase,
  SelectCase,
  DefaultCase,
};
std::string_view scope_kind_name(ScopeKind k);

// The kind and node of a local scope; for TyDef, `ty_def` tells a definition from an alias.
template <typename N>
struct ScopeKey {
  ScopeKind kind;
  N node;
  bool ty_def = false;
  friend bool operator==(const ScopeKey& a, const ScopeKey& b) {
    return a.kind == b.kind && a.ty_def == b.ty_def && node_key(a.node) == node_key(b.node);
  }
};

// A local declaration site whose names the statement walk declares.
enum class DeclSiteKind : std::uint8_t { VarSpec, TySpec, AssignStmt, RangeClause };

template <typename N>
struct DeclSite {
  DeclSiteKind kind;
  N node;
};

// Interned name -> declaration: the package scope and the import map of a file (resolver.hpp).
struct ScopeNames;
// File root -> the file's frozen import map (resolver.hpp).
struct FileScopes;
// Package-level name -> declaring node (resolver.hpp).
template <typename Node>
struct PackDecls;

// A name bound in a local scope; ts_case is the type-switch clause whose implicit variable it is.
struct Binding {
  DeclRef decl;
  std::optional<core::NodeId> ts_case;
  // The resolver's record of this binding (its pool index + 1; 0 before the first), which every
  // identifier naming the binding shares.
  mutable std::uint32_t rec = 0;
};

// A scope: a local scope or the shared file scope that ends every chain (resolver.hpp).
template <typename L>
class Scope;

// What a bare identifier may name: Var, Func, Ty and TyAlias pass; Field, Method, Label do not.
std::optional<DeclRef> binding_to_decl_ref(std::optional<DeclRef> d);

// A name is unexported when empty, or its first character is "_" or a lower-case letter.
bool is_unexported_name(std::string_view name);

// The result of resolving one package. Keeps every file tree of the package alive.
template <typename L>
struct ResolveResult {
  using Node = typename L::Node;
  using Ref = typename L::Ref;

  ResolveResult();
  ~ResolveResult();
  ResolveResult(ResolveResult&&) noexcept;
  ResolveResult& operator=(ResolveResult&&) noexcept;

  intern::Interner interner;
  std::optional<go_lang::BasicGoPack<L>> pack;
  const StubProvider* stubs = nullptr;
  std::shared_ptr<const ScopeNames> pack_scope;
  // File root -> the file's frozen import map; one entry per file of the package. Never null
  // (but in a moved-from result).
  std::unique_ptr<FileScopes> file_scopes;
  // Package-level name -> declaring node (type spec, FnDecl, or a var/const identifier). Never
  // null (but in a moved-from result).
  std::unique_ptr<PackDecls<Node>> pack_decls;
  // Identifier token -> what it names, unresolved tokens, and the FnDecls whose bodies were
  // walked (each is walked once per resolution).
  IdRecords records;
  // The trees of the package's files, in file order.
  std::vector<typename L::Tree> trees;

  // Shares the package scope and the import maps of `base` (a resolution of the same package).
  void share_scopes_of(const ResolveResult& base);
  // The file scope of a file root of the package; any other node is a broken invariant.
  Scope<L> scope_of_node(const Ref& root) const;
  bool has_file_scope(const Ref& root) const;
  // What an identifier token was recorded with; none when it has no entry.
  std::optional<RefTarget> decl_ref_of_node(const Ref& id) const {
    const IdRecords::Rec* r = records.rec(node_key(id));
    if (!r) return std::nullopt;
    return view_decl_ref(r->decl, interner);
  }
  const DeclRef* interned_ref_of_node(const Ref& id) const {
    const IdRecords::Rec* r = records.rec(node_key(id));
    return r ? &r->decl : nullptr;
  }
  std::optional<core::NodeId> ts_case_of_node(const Ref& id) const {
    const IdRecords::Rec* r = records.rec(node_key(id));
    return r ? r->ts_case : std::nullopt;
  }
  bool is_unresolved(const Ref& id) const { return records.is_unresolved(node_key(id)); }
  // How many identifier tokens got a record (resolved or unresolved).
  std::size_t recorded_count() const { return records.count(); }
  std::optional<Node> pack_decl_node_by_name(std::string_view name) const;
};

extern template struct ResolveResult<core::SharedLayer>;
extern template struct ResolveResult<core::StLayer>;

// Whether an identifier token of the resolution names something other than a struct field (a
// field key of a composite literal does): false for a token without a record, or a field.
// Tokens of different trees are different keys even when their node ids agree.
template <typename L>
bool has_non_field_decl_ref(const ResolveResult<L>& res, const typename L::Ref& id) {
  const DeclRef* d = res.interned_ref_of_node(id);
  return d && !d->template get_if<DeclRef::Field>();
}

// What the walks tell a listening client.
template <typename L>
struct ResolveEvent {
  using Ref = typename L::Ref;
  // An identifier is about to be recorded with this declaration (none: unresolved).
  struct IdRef {
    Ref node;
    std::optional<OwnedDeclRef> decl;
  };
  // A local scope was opened; its construct's own names are declared in it.
  struct ScopeOpened {
    ScopeKey<Ref> key;
  };
  // The names of a local declaration site were declared in the current scope.
  struct Declared {
    DeclSite<Ref> site;
  };
  std::variant<IdRef, ScopeOpened, Declared> v;
};

// A client of the resolver. With kListens set it must have
//   void notify(ResolveEvent<L>&& ev, const Scope<L>& scope, const ResolveResult<L>& state);
// and it may have
//   void on_declared(const DeclRef& d, const ResolveResult<L>& state);
// which hears every name a scope opening or a declaration site produces, before its event.
// A listening client that sets kIdRefs to false hears no IdRef events (each costs an owned copy
// of the declaration it names).
template <typename C>
concept ResolveClient = requires {
  { C::kListens } -> std::convertible_to<bool>;
};

template <typename C>
constexpr bool hears_id_refs() {
  if constexpr (!C::kListens)
    return false;
  else if constexpr (requires { C::kIdRefs; })
    return C::kIdRefs;
  else
    return true;
}

// Clients whose listener ignores every event. One type per client so that each has its own
// instantiation.
struct SilentClient {
  static constexpr bool kListens = false;
};
struct StubBuildClient : SilentClient {};  // project stub build and request handlers
// Reference search. With names_from_own_stub set, the package may hold only some of its files:
// the package scope takes every package-level name from the package's own stub, and names
// declared in the files left out are typed from that stub.
struct RefSearchClient : SilentClient {
  bool names_from_own_stub = false;
};
struct DataflowClient : SilentClient {};   // the data-flow inspection
struct SourceModClient : SilentClient {};  // source modifications (editable layer)

// The project stub build and request handlers: shared trees, no events.
ResolveResult<core::SharedLayer> resolve_pack(const go_lang::GoPack& pack,
                                              const StubProvider& stubs);
// Resolves the body of every function declaration of every member file, in file and source order.
void resolve_all_fn_bodies(ResolveResult<core::SharedLayer>& res);

}  // namespace qelvish::go_ty
