#pragma once
// The resolver's scopes and walks (see resolve.hpp for the contract): the maps behind a
// ResolveResult, Scope, and the Resolver template whose clients are instantiated in inst_*.cpp.
// Included by the instantiations, the listeners and the type checker's definitions; clients that
// only read a resolution include resolve.hpp.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "go/ty/labels/label_scope.hpp"
#include "go/ty/resolve/node_map.hpp"
#include "go/ty/resolve/resolve.hpp"

namespace qelvish::go_ty {

struct ScopeNames : absl::flat_hash_map<std::uint32_t, DeclRef> {
  using flat_hash_map::flat_hash_map;
};

struct FileScopes : NodeMap<std::shared_ptr<const ScopeNames>> {
  using NodeMap<std::shared_ptr<const ScopeNames>>::flat_hash_map;
};

template <typename Node>
struct PackDecls : absl::flat_hash_map<std::string, Node> {
  using absl::flat_hash_map<std::string, Node>::flat_hash_map;
};

// A scope: either a local scope (key, parent, names) or the shared file scope that ends every
// chain (the package scope and the file's imports, both frozen). A local scope lives while its
// construct is walked; its parent outlives it.
template <typename L>
class Scope {
 public:
  using Ref = typename L::Ref;
  using Names = absl::flat_hash_map<std::uint32_t, Binding>;

  Scope(std::shared_ptr<const ScopeNames> pack, std::shared_ptr<const ScopeNames> file)
      : pack_(std::move(pack)), file_(std::move(file)) {}
  Scope(ScopeKey<Ref> key, const Scope* parent) : key_(std::move(key)), parent_(parent) {}
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  bool is_file() const { return !key_.has_value(); }
  // The key of a local scope; none for the file scope.
  const std::optional<ScopeKey<Ref>>& key() const { return key_; }
  const Scope* parent() const { return parent_; }
  // Names bound in this local scope (empty for the file scope).
  const Names& names() const { return names_; }
  // The file scope's maps (null for a local scope).
  const ScopeNames* pack_names() const { return pack_.get(); }
  const ScopeNames* file_names() const { return file_.get(); }

  // Binds the reference under its own name unless this scope binds that name already (the
  // first declaration wins). Returns whether it was bound. The file scope is frozen.
  bool declare(DeclRef decl, std::optional<core::NodeId> ts_case = std::nullopt) {
    if (is_file()) core::fatal("resolver: declare into the file scope");
    return names_.try_emplace(decl_ref_name(decl), Binding{std::move(decl), ts_case}).second;
  }
  // Binds the reference under its own name, in place of a binding of that name this scope
  // holds: a type-switch guard's name is a new variable even where the init statement before it
  // declared the same name (`switch e := f(); e := e.(type)`).
  void redeclare(DeclRef decl) {
    if (is_file()) core::fatal("resolver: declare into the file scope");
    names_.insert_or_assign(decl_ref_name(decl), Binding{std::move(decl), std::nullopt});
  }
  // This scope only; the file scope answers from its imports, never from the package scope.
  std::optional<Binding> get_local(std::uint32_t name) const {
    if (is_file()) {
      auto it = file_->find(name);
      if (it == file_->end()) return std::nullopt;
      return Binding{it->second, std::nullopt};
    }
    auto it = names_.find(name);
    if (it == names_.end()) return std::nullopt;
    return it->second;
  }
  bool binds_local(std::uint32_t name) const {
    return is_file() ? file_->contains(name) : names_.contains(name);
  }
  // The innermost binding along the chain: local scopes, then imports, then the package scope.
  const DeclRef* lookup(std::uint32_t name) const {
    for (const Scope* s = this; s; s = s->parent_) {
      if (s->is_file()) {
        if (auto it = s->file_->find(name); it != s->file_->end()) return &it->second;
        if (auto it = s->pack_->find(name); it != s->pack_->end()) return &it->second;
        return nullptr;
      }
      if (auto it = s->names_.find(name); it != s->names_.end()) return &it->second.decl;
    }
    return nullptr;
  }
  // The innermost binding of a name, and the local binding it is (null in the file scope).
  struct Hit {
    const DeclRef* decl = nullptr;
    const Binding* local = nullptr;
  };
  Hit find(std::uint32_t name) const {
    for (const Scope* s = this; s; s = s->parent_) {
      if (s->is_file()) {
        if (auto it = s->file_->find(name); it != s->file_->end()) return {&it->second, nullptr};
        if (auto it = s->pack_->find(name); it != s->pack_->end()) return {&it->second, nullptr};
        return {};
      }
      if (auto it = s->names_.find(name); it != s->names_.end())
        return {&it->second.decl, &it->second};
    }
    return {};
  }
  std::optional<DeclRef> lookup_cloned(std::uint32_t name) const {
    if (const DeclRef* d = lookup(name)) return *d;
    return std::nullopt;
  }
  // The type-switch clause of the innermost local binding of the name; none at the file scope.
  std::optional<core::NodeId> lookup_ts_case(std::uint32_t name) const {
    for (const Scope* s = this; s && !s->is_file(); s = s->parent_)
      if (auto it = s->names_.find(name); it != s->names_.end()) return it->second.ts_case;
    return std::nullopt;
  }

 private:
  std::optional<ScopeKey<Ref>> key_;
  const Scope* parent_ = nullptr;
  Names names_;
  std::shared_ptr<const ScopeNames> pack_, file_;
};

template <typename L>
ResolveResult<L>::ResolveResult()
    : file_scopes(std::make_unique<FileScopes>()),
      pack_decls(std::make_unique<PackDecls<Node>>()) {}

template <typename L>
ResolveResult<L>::~ResolveResult() = default;

template <typename L>
ResolveResult<L>::ResolveResult(ResolveResult&&) noexcept = default;

template <typename L>
ResolveResult<L>& ResolveResult<L>::operator=(ResolveResult&&) noexcept = default;

template <typename L>
void ResolveResult<L>::share_scopes_of(const ResolveResult& base) {
  pack_scope = base.pack_scope;
  *file_scopes = *base.file_scopes;
}

template <typename L>
inline Scope<L> ResolveResult<L>::scope_of_node(const Ref& root) const {
  auto it = file_scopes->find(node_key(root));
  if (it == file_scopes->end()) core::fatal("no entry found for key");
  return Scope<L>(pack_scope, it->second);
}

template <typename L>
inline bool ResolveResult<L>::has_file_scope(const Ref& root) const {
  return file_scopes->contains(node_key(root));
}

template <typename L>
inline std::optional<typename L::Node> ResolveResult<L>::pack_decl_node_by_name(
    std::string_view name) const {
  auto it = pack_decls->find(std::string(name));
  if (it == pack_decls->end()) return std::nullopt;
  return it->second;
}

// Every name a scope lists, by its text, as a view into the resolution's interner `in`: a local
// scope's own names; for the file scope, the file's imports and the package-level names (an
// import hides a package-level name of the same text, as lookups see it). The views live as
// long as the interner.
template <typename L>
absl::flat_hash_map<std::string_view, RefTarget> scope_names_view(const Scope<L>& scope,
                                                                  const intern::Interner& in) {
  absl::flat_hash_map<std::string_view, RefTarget> out;
  if (!scope.is_file()) {
    for (const auto& [name, b] : scope.names())
      out.emplace(in.get(name), view_decl_ref(b.decl, in));
    return out;
  }
  for (const ScopeNames* names : {scope.file_names(), scope.pack_names()})
    if (names)
      for (const auto& [name, d] : *names) out.try_emplace(in.get(name), view_decl_ref(d, in));
  return out;
}

// The labels of one function body, declared when a label reference first needs them (most bodies
// have none, and looking for them walks every statement).
template <typename Ref>
struct FnLabels {
  std::optional<Ref> body;
  std::optional<LabelScope> scope;
};

// Interned names shared by the tasks of one parallel body pass (resolve_impl.hpp).
class SharedNames;

// The walks. One object per resolution step; it borrows the result and the client.
template <typename L, ResolveClient C>
class Resolver {
 public:
  using Ref = typename L::Ref;
  using Node = typename L::Node;
  using ScopeT = Scope<L>;
  using Result = ResolveResult<L>;

  Resolver(Result& res, C& client) : res_(res), client_(client), rec_(res.records) {}

  // Resolves a package: scopes, import maps, package-level declarations (no function bodies).
  static Result resolve_file(const go_lang::BasicGoPack<L>& pack, const StubProvider& stubs,
                             C& client);
  // The first part of resolve_file alone: the package scope and the import maps, no declaration
  // walked. With resolve_pack_decls_of for one file and resolve_fn_body for its bodies, a client
  // that needs one file's records pays for the package's names, not for its other files.
  static Result resolve_scopes(const go_lang::BasicGoPack<L>& pack, const StubProvider& stubs,
                               C& client);
  // The package-level declarations of the file at `index` of the package, as resolve_file walks
  // them (none for a file the package does not count).
  static void resolve_pack_decls_of(Result& res, C& client, std::size_t index);
  // The file at `index` of the resolved package was parsed again into the tree of `now` after
  // edits inside function bodies only (its package clause, imports and package-level
  // declarations read as before, those ahead of the edit with the same node ids). The resolution
  // moves over to the new tree: the old tree's records are forgotten, its import map and its
  // package-level names are carried over, and the file's package-level declarations (`member`:
  // the package counts the file) are walked again; bodies wait for resolve_fn_body as usual.
  static void take_new_tree(Result& res, C& client, std::size_t index, const Node& now,
                            bool member);
  // The body pass of one FnDecl of a file of the resolved package (its FuncDecl scope under the
  // file scope, labels, statements). A node that is not a FnDecl of such a file is ignored.
  static void resolve_fn_body(Result& res, C& client, const Ref& fn_decl);
  // The bodies of several FnDecls, as resolve_fn_body walks them. A client that hears no events
  // gets large batches split into tasks on the TBB pool; the records come out the same.
  static void resolve_fn_bodies(Result& res, C& client, const std::vector<Ref>& fns);

  // ---- the walks ----
  void walk_pack_decls(const Ref& root, const ScopeT& file_scope);
  void walk_member_pack_decls(std::size_t index);
  void resolve_fn_sign(const Ref& fn, const ScopeT& file_scope);
  void resolve_fn_body(const Ref& fn, const ScopeT& file_scope);
  void resolve_stmts(const Ref& node, ScopeT& scope, FnLabels<Ref>& labels);
  void resolve_stmt(const Ref& stmt, ScopeT& scope, FnLabels<Ref>& labels);
  void resolve_block(const Ref& block, const ScopeT& enclosing, FnLabels<Ref>& labels);
  void resolve_label_ref(const std::optional<Ref>& tok, FnLabels<Ref>& labels);
  void resolve_expr(const Ref& expr, const ScopeT& scope);
  void resolve_ty_expr(const Ref& ty, const ScopeT& scope);
  void resolve_sign_tys(const Ref& sign, const ScopeT& scope);
  void resolve_param_tys(const Ref& list, const ScopeT& scope);
  void resolve_ty_spec(const Ref& spec, const ScopeT& scope);
  void resolve_ty_param_constraints(const Ref& list, const ScopeT& scope);

  // ---- scopes and declarations ----
  // Declares the names the key's construct introduces in `s` (a fresh local scope) and notifies.
  void open_scope(ScopeT& s);
  void declare_key_names(ScopeT& s);
  void declare_local_names(const DeclSite<Ref>& site, ScopeT& s);

  // ---- records ----
  // Records what an identifier token names (none: unresolved). With a scope, the listener hears
  // an IdRef first. A later record of a token replaces an earlier one.
  void record_id_ref(const Ref& id, std::optional<DeclRef> decl, const ScopeT* scope,
                     std::optional<core::NodeId> ts_case);
  // The type checker's entry: no event, no type-switch clause.
  void record_id_ref_str(const Ref& id, const std::optional<RefTarget>& decl);
  // Records an identifier that names a scope binding (none: unresolved), sharing one record among
  // all identifiers that name the same binding with the same type-switch clause.
  void record_hit(const Ref& id, const typename ScopeT::Hit& hit, const ScopeT* scope,
                  std::optional<core::NodeId> ts_case);

 private:
  struct DepthGuard {
    explicit DepthGuard(int& d) : d_(d) { ++d_; }
    ~DepthGuard() { --d_; }
    bool too_deep() const { return d_ > kMaxResolveDepth; }
    int& d_;
  };

  void notify(ResolveEvent<L>&& ev, const ScopeT& scope);
  void notify_declared(const DeclSite<Ref>& site, const ScopeT& scope);
  const url::Url& url_of(const Ref& n);
  DeclRef local_var(std::string_view name, const Ref& decl_node);
  // Declares a name the construct or site introduces; a client with on_declared(decl, result)
  // hears every such name, in declaring order, before the ScopeOpened or Declared event.
  // replace: in place of a binding of the name this scope holds (see Scope::redeclare).
  void declare_name(ScopeT& s, DeclRef d, bool replace = false);
  void declare_ty_params(const std::optional<Ref>& list, std::optional<std::string_view> generic,
                         ScopeT& s);
  void declare_recv_ty_args(const Ref& fn, ScopeT& s);
  void declare_sign_params(const Ref& sign, ScopeT& s);
  void declare_short_var_lhs(const std::optional<Ref>& lhs, ScopeT& s, bool replace = false);
  void resolve_plain_id(const Ref& tok, const ScopeT& scope);
  void resolve_assign_lhs(const std::optional<Ref>& lhs, bool short_decl, const ScopeT& scope);
  void resolve_sel(const Ref& sel, const ScopeT& scope);
  void resolve_sel_ty(const Ref& sel, const ScopeT& scope);
  void resolve_fn_lit(const Ref& lit, const ScopeT& scope);
  // The scope of a function declaration or literal, and its body with its own labels.
  void resolve_fn_scope(const Ref& fn, ScopeKind kind, const ScopeT& parent);
  void bind_recv_ty_params(const Ref& fn, const ScopeT& file_scope);
  std::optional<std::uint32_t> lookup_name(std::string_view text) const;
  std::uint32_t intern_name(std::string_view text);
  DeclRef intern_ref(const RefTarget& r);
  std::string_view name_text(std::uint32_t id) const;
  // The stub of an import path (an interned text), Prod or Test; null when there is none. Kept
  // for the life of this object.
  const Stub* stub_of(std::uint32_t path, bool test);

  Result& res_;
  C& client_;
  IdRecords::Writer rec_;
  // Records made from bindings of the frozen file scopes (package names and imports), by address.
  absl::flat_hash_map<const DeclRef*, std::uint32_t> frozen_recs_;
  absl::flat_hash_map<std::uint64_t, std::shared_ptr<const Stub>> stubs_;
  // Set while tasks of a parallel body pass share the interner.
  SharedNames* shared_ = nullptr;
  int depth_ = 0;
  const core::RawTree* url_tree_ = nullptr;
  std::optional<url::Url> url_;
};

// Free entries over the walks above.
template <typename L, ResolveClient C>
ResolveResult<L> resolve_file(const go_lang::BasicGoPack<L>& pack, const StubProvider& stubs,
                              C& client) {
  return Resolver<L, C>::resolve_file(pack, stubs, client);
}
template <typename L, ResolveClient C>
void resolve_fn_body(ResolveResult<L>& res, C& client, const typename L::Ref& fn_decl) {
  Resolver<L, C>::resolve_fn_body(res, client, fn_decl);
}

extern template class Resolver<core::SharedLayer, StubBuildClient>;
extern template class Resolver<core::SharedLayer, RefSearchClient>;
extern template class Resolver<core::SharedLayer, DataflowClient>;
extern template class Resolver<core::StLayer, SourceModClient>;

}  // namespace qelvish::go_ty
