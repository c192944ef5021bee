/*
 * Walks the syntax trees of a Go package and records, for each identifier use it reaches, the
 * declaration it names or that it is unresolved. resolve_scopes comes first: it builds the package
 * scope and one import map per file, and the package-level walk and the function bodies then look
 * names up in them. Statement, expression and type walks call each other and pass along a chain of
 * scopes that grows as declarations are met, so the order of steps inside a walk decides what a
 * name sees. Names are compared by interned identifier, and a text that was never interned cannot
 * have a declaration. Large body passes may run as parallel tasks, which share the interner
 * through SharedNames and write records through a Resolver of their own.
 */
#pragma once
// Definitions of the resolver walks. Included only by the instantiation files (inst_*.cpp).

#include <deque>
#include <mutex>
#include <string>

#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "go/lang/ast/access.hpp"
#include "go/ty/resolve/resolver.hpp"
#include "go/ty/resolve/syntax.hpp"
#include "go/ty/stub/universe.hpp"

namespace qelvish::go_ty {

namespace resolve_detail {

using go_lang::GoNodeKind;
using go_lang::GoTokenKind;
using syn::child_of;
using syn::first_type;
using syn::id_token;
using syn::is;
using syn::is_expr;
using syn::is_stmt;
using syn::is_type;
using syn::nth_child_of;

template <typename N>
bool is_id_token(const N& n) {
  return n.kind().is_token_of(go_lang::raw(GoTokenKind::Id));
}
template <typename N>
bool is_bin(const N& n) {
  // A range test over the enum: the binary operator kinds must stay contiguous from LogicOrExpr to
  // BitAndNotExpr. A kind inserted between them would be walked as a binary operator by
  // resolve_expr.
  const core::NodeKind k = n.kind();
  return !k.is_token() && k.kind >= go_lang::raw(GoNodeKind::LogicOrExpr) &&
         k.kind <= go_lang::raw(GoNodeKind::BitAndNotExpr);
}
template <typename N>
std::optional<N> nth_expr(const N& n, int k) {
  // k counts expression children only, because the && skips the decrement for tokens and other
  // nodes. In `x.(T)`, k = 1 passes over x, which lowers k to 0, and returns T.
  for (std::optional<N> c = n.first_child(); c; c = c->next_sibling())
    if (is_expr(*c) && k-- == 0) return c;
  return std::nullopt;
}
// The first child of kind T after the first token `tok`.
template <typename N, typename Pred>
std::optional<N> after_tok(const N& n, GoTokenKind tok, Pred pred) {
  // Only direct children are looked at, so brackets inside a nested type do not confuse the
  // search. For `map[[2]K]V`, the first "]" child is the map's own, and the type after it is V.
  std::optional<N> c = n.first_child();
  for (; c; c = c->next_sibling())
    if (c->kind().is_token_of(go_lang::raw(tok))) break;
  if (!c) return std::nullopt;
  for (c = c->next_sibling(); c; c = c->next_sibling())
    if (pred(*c)) return c;
  return std::nullopt;
}
// The length of an array type: an expression between "[" and "]"; none for "[...]".
template <typename N>
std::optional<N> array_len(const N& arr) {
  // Stopping at "]" keeps the element type from being taken for the length, since a plain name
  // such as `int` is an expression node too. `[N]int` gives N, while `[...]int` meets "]" without
  // an expression and gives none.
  bool open = false;
  for (std::optional<N> c = arr.first_child(); c; c = c->next_sibling()) {
    const core::NodeKind k = c->kind();
    if (k.is_token_of(go_lang::raw(GoTokenKind::LeftSquare)))
      open = true;
    else if (k.is_token_of(go_lang::raw(GoTokenKind::RightSquare)))
      return std::nullopt;
    else if (open && is_expr(*c))
      return c;
  }
  return std::nullopt;
}
// The switch statement of a case clause (the clause stands in the switch's body block).
template <typename N>
std::optional<N> case_clause_switch(const N& clause) {
  // The path is clause, BlockStmt, SwitchStmt. A clause that broken code left anywhere else gives
  // none, and resolve_block then binds no guard variable for it.
  auto b = clause.parent();
  if (!b || !is(*b, GoNodeKind::BlockStmt)) return std::nullopt;
  auto s = b->parent();
  if (!s || !is(*s, GoNodeKind::SwitchStmt)) return std::nullopt;
  return s;
}

template <typename N>
std::uint32_t intern_text(intern::Interner& in, const N& n) {
  // The text is held in a local so that the view taken from it stays valid even where a tree layer
  // returns an owned string. The same pattern recurs throughout the walks.
  const auto t = n.text();
  return in.intern(std::string_view(t));
}

// The two overloads let resolve_scopes and take_new_tree fill the list of trees without knowing
// the layer: the node type chooses the handle that keeps its tree alive.
inline core::SharedTree tree_of(const core::RawNode& n) {
  return n.shared_tree();
}
inline core::StModel tree_of(const core::StNode& n) {
  return n.model();
}

inline PackIdView pid_view(const GoPackId& p) {
  return PackIdView{p.path, p.kind};
}

// Which names of a stub a scope takes: all of them (the universe, the package's own), or the
// exported ones (a dot import).
enum class StubNames : std::uint8_t { All, Exported };

// Declares every entry of a stub in a map (types, aliases, vars/consts, funcs); the last
// insertion of a name wins. "init" functions are in no scope; the universe keeps the names that
// exist in the language version `lang`.
inline void declare_stub_decls(const PackStub& stub, intern::Interner& in, ScopeNames& map,
                               StubNames which, go_lang::GoVersion lang = {}) {
  const PackIdView pid = pid_view(stub.pack_id());
  // The universe is recognized by its path alone. Only for it does the language version filter
  // names; the stubs of ordinary packages ignore `lang`, which is why most callers leave it at the
  // default.
  const bool universe = stub.pack_id().path == kBuiltinPath;
  auto put = [&](std::string_view name, RefTarget r) {
    if (name.empty() || (which == StubNames::Exported && is_unexported_name(name))) return;
    if (universe && !predeclared_in(name, lang)) return;
    DeclRef d = intern_decl_ref(r, in);
    map.insert_or_assign(decl_ref_name(d), std::move(d));
  };
  // The sections are fetched into locals once, because their sizes are needed for the reservation
  // before any entry is declared.
  const std::vector<TyEntry> tys = stub.tys(), aliases = stub.aliases();
  const std::vector<VarConstEntry> vars = stub.vars_consts();
  const std::vector<FuncEntry> funcs = stub.funcs();
  // Sized once: a large package's names would otherwise grow the map many times.
  map.reserve(map.size() + tys.size() + aliases.size() + vars.size() + funcs.size());
  // The order of the sections is part of the result, since a later insertion replaces an earlier
  // one: a function beats a variable of the same name, and a variable beats a type.
  // declare_own_stub_decls repeats this order and must change with it.
  for (const TyEntry& e : tys)
    put(e.name, RefTarget(RefTarget::Ty{e.name, TyTarget(TyTarget::QName{pid, e.name})}));
  for (const TyEntry& e : aliases)
    put(e.name, RefTarget(RefTarget::TyAlias{e.name, TyTarget(TyTarget::QName{pid, e.name})}));
  for (const VarConstEntry& e : vars)
    put(e.name, RefTarget(RefTarget::Var{e.name, VarTarget(VarTarget::QName{pid, e.name})}));
  for (const FuncEntry& e : funcs)
    if (e.name != "init") put(e.name, RefTarget(RefTarget::Func{pid, e.name}));
}

// Calls f(decl_kind, node, name) for each package-level name of a file: type specs, var and
// const identifiers, functions (not methods, not "init", which is in no scope). Empty names are
// skipped.
template <typename N, typename F>
void for_each_pack_name(const N& root, F&& f) {
  // The kind passed to f is 0 for a type definition, 1 for an alias, 2 for a variable or constant
  // and 3 for a function; resolve_scopes turns these numbers into references. The node is the
  // spec, the identifier token or the FnDecl respectively. The name is a view that lasts only for
  // the call, so f must copy it to keep it.
  for (std::optional<N> d = root.first_child(); d; d = d->next_sibling()) {
    if (is(*d, GoNodeKind::TyDecl)) {
      for (std::optional<N> s = d->first_child(); s; s = s->next_sibling()) {
        const bool def = is(*s, GoNodeKind::TyDefSpec);
        if (!def && !is(*s, GoNodeKind::TyAliasSpec)) continue;
        auto id = id_token(*s);
        if (!id) continue;
        const auto t = id->text();
        if (!std::string_view(t).empty()) f(def ? 0 : 1, *s, std::string_view(t));
      }
    } else if (is(*d, GoNodeKind::VarDecl)) {
      for (std::optional<N> s = d->first_child(); s; s = s->next_sibling()) {
        if (!is(*s, GoNodeKind::VarSpec)) continue;
        auto ids = child_of(*s, GoNodeKind::IdList);
        if (!ids) continue;
        for (std::optional<N> i = ids->first_child(); i; i = i->next_sibling()) {
          if (!is_id_token(*i)) continue;
          const auto t = i->text();
          if (!std::string_view(t).empty()) f(2, *i, std::string_view(t));
        }
      }
    } else if (is(*d, GoNodeKind::FnDecl)) {
      // A method belongs to its receiver's type and not to the package scope, so a declaration
      // with a receiver is passed over before its name is read.
      if (child_of(*d, GoNodeKind::MethodReceiver)) continue;
      auto id = id_token(*d);
      if (!id) continue;
      const auto t = id->text();
      const std::string_view name(t);
      if (!name.empty() && name != "init") f(3, *d, name);
    }
  }
}

// The import specs a file's import map reads: the ImportDecls that follow the package clause,
// up to the first declaration of another kind.
template <typename N, typename F>
void for_each_import_spec(const N& root, F&& f) {
  // Set at the first ImportDecl. Until then package clauses are stepped over; afterwards a
  // PackDecl is judged like any other node.
  bool imports = false;
  for (std::optional<N> d = root.first_child(); d; d = d->next_sibling()) {
    if (d->is_token()) continue;
    if (is(*d, GoNodeKind::PackDecl) && !imports) continue;
    if (!is(*d, GoNodeKind::ImportDecl)) {
      // Only a node that is a declaration ends the search. Other nodes between the imports are
      // stepped over, so the imports after them are still found.
      if (go_lang::Decl<N>::variant_of(d->kind()) != go_lang::DeclVariant::NONE) return;
      continue;
    }
    imports = true;
    for (std::optional<N> s = d->first_child(); s; s = s->next_sibling())
      if (is(*s, GoNodeKind::ImportSpec)) f(*s);
  }
}

// Calls f(text) for every identifier token under a node, in source order.
template <typename N, typename F>
void for_each_id_text(const N& n, F&& f) {
  const core::RawTree& t = n.tree();
  // The last leaf is fixed first because next_leaf goes on past the end of the subtree. The loop
  // handles that leaf and then stops; the null test ends the walk when there is no further leaf.
  const core::NodeId last = t.last_leaf(n.id());
  for (core::NodeId id = t.first_leaf(n.id()); !id.is_null(); id = t.next_leaf(id)) {
    if (t.kind(id).is_token_of(go_lang::raw(GoTokenKind::Id))) f(t.token_text(id));
    if (id == last) break;
  }
}

// Declares the entries of a package's own frozen stub that an identifier of the package's trees
// can name, as declare_stub_decls(StubNames::All) declares them. The resolver looks a name up
// only by the text of an identifier of those trees, so its lookups answer the same as with every
// entry declared, at the cost of one pass over the trees' identifiers instead of one declaration
// per entry: much cheaper for a few files of a package with many names. Where the trees hold many
// more nodes than the stub has entries, every entry is declared.
template <typename N>
void declare_own_stub_decls(const Stub& stub, const std::vector<N>& roots, std::size_t nodes,
                            intern::Interner& in, ScopeNames& map) {
  // With 100 stub entries, trees of up to 1600 nodes take the path by identifiers, and from 1601
  // nodes on all entries are declared. Both paths answer the walks' lookups alike, so the factor
  // affects cost only.
  if (nodes > 16 * stub.decl_count()) return declare_stub_decls(stub, in, map, StubNames::All);
  const PackIdView pid = pid_view(stub.pack_id());
  // Holds views into the trees' own text, so that a name used many times costs one set of stub
  // lookups. The trees must stay alive while it is in use.
  absl::flat_hash_set<std::string_view> seen;
  for (const N& root : roots)
    for_each_id_text(root, [&](std::string_view text) {
      if (text.empty() || !seen.insert(text).second) return;
      // The last of the sections, in declare_stub_decls's order, that holds the name wins.
      std::optional<RefTarget> r;
      // These tests are deliberately not an else-chain: each section that holds the name
      // overwrites r. If a text is both a type and a function in the stub, the function remains,
      // as it does when all entries are declared.
      if (auto e = stub.lookup_ty(text))
        r = RefTarget(RefTarget::Ty{e->name, TyTarget(TyTarget::QName{pid, e->name})});
      if (auto e = stub.lookup_alias(text))
        r = RefTarget(RefTarget::TyAlias{e->name, TyTarget(TyTarget::QName{pid, e->name})});
      if (auto e = stub.lookup_var_const(text))
        r = RefTarget(RefTarget::Var{e->name, VarTarget(VarTarget::QName{pid, e->name})});
      // "init" may still come from the type, alias or variable sections; only the function of that
      // name is left out, as in declare_stub_decls.
      if (text != "init")
        if (auto e = stub.lookup_func(text)) r = RefTarget(RefTarget::Func{pid, e->name});
      if (!r) return;
      DeclRef d = intern_decl_ref(*r, in);
      map.insert_or_assign(decl_ref_name(d), std::move(d));
    });
}

// Source bytes of function bodies per task of a parallel body pass.
inline constexpr std::size_t kBodyTaskBytes = 32 * 1024;

}  // namespace resolve_detail

// The interner as the tasks of one parallel body pass share it. The interner itself is frozen for
// the pass, so lookups in it need no lock; a text it lacks gets the next free identifier in a
// locked overflow, and commit() adds the overflow to the interner under those same identifiers.
class SharedNames {
 public:
  // New identifiers start at the interner's size at this moment, so nothing may be added to the
  // interner between construction and commit(). With 1000 texts interned, the first missing text
  // gets 1000 and the second 1001.
  explicit SharedNames(intern::Interner& in)
      : in_(in), base_(static_cast<std::uint32_t>(in.size())) {}

  std::optional<std::uint32_t> lookup(std::string_view text) const {
    // Most texts are found here without the lock, because resolve_fn_bodies interns the
    // identifiers of the bodies beforehand. Only a miss has to look in the overflow.
    if (auto id = in_.lookup(text)) return id;
    std::lock_guard lock(mu_);
    auto it = ids_.find(text);
    if (it == ids_.end()) return std::nullopt;
    return it->second;
  }
  std::uint32_t intern(std::string_view text) {
    if (auto id = in_.lookup(text)) return *id;
    std::lock_guard lock(mu_);
    // The second look happens under the lock: two tasks may both have missed the same text in the
    // interner, and the later one must get the identifier handed to the earlier one.
    if (auto it = ids_.find(text); it != ids_.end()) return it->second;
    const auto id = static_cast<std::uint32_t>(base_ + texts_.size());
    // ids_ keys are views of the strings in texts_. A deque does not move its elements when it
    // grows at the end, so the keys and the views returned by get() stay valid until commit().
    ids_.emplace(texts_.emplace_back(text), id);
    return id;
  }
  std::string_view get(std::uint32_t id) const {
    if (id < base_) return in_.get(id);
    std::lock_guard lock(mu_);
    // An identifier beyond the overflow was not handed out by this object, so the call goes to the
    // interner itself.
    if (id - base_ >= texts_.size()) return in_.get(id);  // reports the foreign identifier
    return texts_[id - base_];
  }
  // After the pass: the overflow texts join the interner with the identifiers handed out.
  void commit() {
    // Interning in the order of texts_ reproduces the identifiers handed out, which records
    // already contain. A mismatch means that the interner changed during the pass, and those
    // records would then name wrong texts, so it is fatal.
    for (std::size_t i = 0; i < texts_.size(); ++i)
      if (in_.intern(texts_[i]) != base_ + i) core::fatal("resolver: shared names out of step");
    // Views obtained from get() for overflow texts end here. base_ is not advanced, so one object
    // serves a single pass.
    texts_.clear();
    ids_.clear();
  }

 private:
  intern::Interner& in_;
  // Splits the identifiers in two: those below it belong to the interner and are read without the
  // lock, those from it on are positions in texts_.
  const std::uint32_t base_;
  // Guards texts_ and ids_. It is mutable because the const lookups have to take it as well.
  mutable std::mutex mu_;
  std::deque<std::string> texts_;
  absl::flat_hash_map<std::string_view, std::uint32_t> ids_;
};

// ---- records ----

template <typename L, ResolveClient C>
void Resolver<L, C>::notify(ResolveEvent<L>&& ev, const ScopeT& scope) {
  // Discarded at compile time for a silent client, which therefore needs no notify member at all.
  if constexpr (C::kListens) client_.notify(std::move(ev), scope, res_);
}

template <typename L, ResolveClient C>
void Resolver<L, C>::notify_declared(const DeclSite<Ref>& site, const ScopeT& scope) {
  if constexpr (C::kListens)
    notify(ResolveEvent<L>{typename ResolveEvent<L>::Declared{site}}, scope);
}

template <typename L, ResolveClient C>
void Resolver<L, C>::record_id_ref(const Ref& id, std::optional<DeclRef> decl, const ScopeT* scope,
                                   std::optional<core::NodeId> ts_case) {
  // Only identifier tokens may be recorded. Passing the enclosing IdExpr would file the record
  // under a key that no reader asks for, so this is fatal.
  if (!resolve_detail::is_id_token(id))
    core::fatal("assertion failed: n.kind() == NodeKind::Token(GoTokenKind::Id)");
  // Identifiers without text come from broken code and are not indexed.
  if (id.len() == 0) return;
  if constexpr (hears_id_refs<C>()) {
    // A null scope suppresses the event but not the record. Labels are recorded this way, as they
    // live outside the lexical scopes.
    if (scope) {
      std::optional<OwnedDeclRef> owned;
      if (decl) owned = to_owned_decl_ref(view_decl_ref(*decl, res_.interner));
      notify(ResolveEvent<L>{typename ResolveEvent<L>::IdRef{id, std::move(owned)}}, *scope);
    }
  }
  // Stores a pool record of its own for each resolved token, and a later call for the same token
  // replaces the earlier one. bind_recv_ty_params depends on that replacement.
  rec_.set(node_key(id), std::move(decl), ts_case);
}

// Records a use of a binding that a scope lookup found. Unlike record_id_ref, it adds one pool
// record per binding and points every use at it, so a variable used a hundred times in a body
// costs one record and a hundred slots.
template <typename L, ResolveClient C>
void Resolver<L, C>::record_hit(const Ref& id, const typename ScopeT::Hit& hit, const ScopeT* scope,
                                std::optional<core::NodeId> ts_case) {
  // A shared record also stores the type-switch clause, so sharing is possible only when the
  // wanted clause equals the binding's own. An unresolved name, a local binding with another
  // clause, or a file or package name with a clause goes through record_id_ref instead.
  if (!hit.decl || (hit.local && ts_case != hit.local->ts_case) || (!hit.local && ts_case)) {
    record_id_ref(id, hit.decl ? std::optional<DeclRef>(*hit.decl) : std::nullopt, scope, ts_case);
    return;
  }
  if (!resolve_detail::is_id_token(id))
    core::fatal("assertion failed: n.kind() == NodeKind::Token(GoTokenKind::Id)");
  if (id.len() == 0) return;
  if constexpr (hears_id_refs<C>()) {
    if (scope) {
      std::optional<OwnedDeclRef> owned =
          to_owned_decl_ref(view_decl_ref(*hit.decl, res_.interner));
      notify(ResolveEvent<L>{typename ResolveEvent<L>::IdRef{id, std::move(owned)}}, *scope);
    }
  }
  // Local bindings carry their record number themselves. Declarations of the frozen package and
  // import maps cannot be written, so their numbers are kept in a side map keyed by the
  // declaration's address, which stays put because those maps no longer change.
  std::uint32_t& rec = hit.local ? hit.local->rec : frozen_recs_[hit.decl];
  // The stored number is the pool index plus one, leaving 0 to mean that there is no record yet.
  // If add returns index 0, rec becomes 1, and set_index gets 1 - 1 = 0 again for this and every
  // later use.
  if (rec == 0) rec = rec_.add(IdRecords::Rec{*hit.decl, ts_case}) + 1;
  rec_.set_index(node_key(id), rec - 1);
}

template <typename L, ResolveClient C>
void Resolver<L, C>::record_id_ref_str(const Ref& id, const std::optional<RefTarget>& decl) {
  std::optional<DeclRef> d;
  if (decl) d = intern_ref(*decl);
  // No scope is passed, so a listener hears no event for this record.
  record_id_ref(id, std::move(d), nullptr, std::nullopt);
}

// ---- scopes and declarations ----

template <typename L, ResolveClient C>
const url::Url& Resolver<L, C>::url_of(const Ref& n) {
  // The Url of the last tree is cached, since neighbouring nodes nearly always share one tree. The
  // returned reference is valid only until a call with a node of a different tree replaces it.
  const core::RawTree* t = tree_ptr(n);
  if (!url_ || url_tree_ != t) {
    // Tasks of a parallel pass take their own instance, so that copying it in every local
    // reference does not make them all count references on one shared counter.
    url_ = shared_ ? url::Url(tree_url(n).parsed()) : tree_url(n);
    url_tree_ = t;
  }
  return *url_;
}

template <typename L, ResolveClient C>
void Resolver<L, C>::declare_name(ScopeT& s, DeclRef d, bool replace) {
  // The hook is detected by its signature and called before the scope changes, so a client hears
  // also a name that the scope then ignores because it was bound there already.
  if constexpr (requires(C & c, const DeclRef& r, const Result& res) { c.on_declared(r, res); })
    client_.on_declared(d, res_);
  // declare keeps the first binding of a name in the scope, redeclare overrides it. Only the
  // type-switch guard asks for the override.
  if (replace)
    s.redeclare(std::move(d));
  else
    s.declare(std::move(d));
}

// Identifies a local variable by its file's url and the id of decl_node. Readers compare these
// ids, so a given declaration must be described by the same node everywhere: the token for var
// specs and parameters, the IdExpr for `:=`.
template <typename L, ResolveClient C>
DeclRef Resolver<L, C>::local_var(std::string_view name, const Ref& decl_node) {
  return intern_ref(RefTarget(
      RefTarget::Var{name, VarTarget(VarTarget::Local{url_of(decl_node), decl_node.id()})}));
}

// Every local scope passes through here right after construction and before anything is looked up
// in it. The scope must have a key, because the key's node decides which names are declared and is
// what the event reports.
template <typename L, ResolveClient C>
void Resolver<L, C>::open_scope(ScopeT& s) {
  declare_key_names(s);
  if constexpr (C::kListens)
    notify(ResolveEvent<L>{typename ResolveEvent<L>::ScopeOpened{*s.key()}}, s);
}

// Declares type parameters in one of two forms. With `generic` set, the target is made of the
// package, the owning type's name and the parameter's name, and so depends on no tree node;
// without it, the target is the parameter's node in this file. For a package-level `type List[T
// any]`, T is the type variable T of List.
template <typename L, ResolveClient C>
void Resolver<L, C>::declare_ty_params(const std::optional<Ref>& list,
                                       std::optional<std::string_view> generic, ScopeT& s) {
  using namespace resolve_detail;
  if (!list) return;
  for (std::optional<Ref> d = list->first_child(); d; d = d->next_sibling()) {
    if (!is(*d, GoNodeKind::TyParamDecl)) continue;
    auto id = id_token(*d);
    if (!id) continue;
    const auto t = id->text();
    const std::string_view name(t);
    if (name.empty()) continue;
    const RefTarget r =
        generic
            ? RefTarget(RefTarget::Ty{
                  name, TyTarget(TyTarget::QNameTyVar{pid_view(res_.pack->pid()), *generic, name})})
            : RefTarget(RefTarget::Ty{name, TyTarget(TyTarget::Local{url_of(*d), d->id()})});
    declare_name(s, intern_ref(r));
  }
}

template <typename L, ResolveClient C>
void Resolver<L, C>::declare_recv_ty_args(const Ref& fn, ScopeT& s) {
  using namespace resolve_detail;
  // For `func (l *List[T]) Push(v T)` this declares T as a local type at the IdExpr inside the
  // brackets. bind_recv_ty_params builds the same target from the same node, so uses in the body
  // and the receiver's own T agree.
  auto recv = child_of(fn, GoNodeKind::MethodReceiver);
  if (!recv) return;
  auto info = go_lang::parse_method_recv(*recv);
  if (!info || !info->ty_args) return;
  // Only plain names can be type parameters; any other argument is broken code.
  for (std::optional<Ref> a = info->ty_args->node().first_child(); a; a = a->next_sibling()) {
    if (!is(*a, GoNodeKind::IdExpr)) continue;
    const auto t = a->text();
    const std::string_view name(t);
    if (name.empty()) continue;
    declare_name(
        s,
        intern_ref(RefTarget(RefTarget::Ty{name, TyTarget(TyTarget::Local{url_of(*a), a->id()})})));
  }
}

template <typename L, ResolveClient C>
void Resolver<L, C>::declare_sign_params(const Ref& sign, ScopeT& s) {
  using namespace resolve_detail;
#pragma GCC diagnostic push
  // g++ 12 (sanitizer build) takes the inactive alternatives of the moved variant for unset.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  declare_name(s, intern_ref(RefTarget(RefTarget::Var{"_", VarTarget(VarTarget::Blank{})})));
#pragma GCC diagnostic pop
  // The first list holds the parameters and the second the parenthesized results, all in one
  // scope. `func f(a, b int) (n int, err error)` declares a, b, n and err after the blank. Unnamed
  // parameters have no IdList and declare nothing.
  for (int i = 0; i < 2; ++i) {
    auto list = nth_child_of(sign, GoNodeKind::ParamList, i);
    if (!list) continue;
    for (std::optional<Ref> p = list->first_child(); p; p = p->next_sibling()) {
      if (!is(*p, GoNodeKind::ParamSpec)) continue;
      auto ids = child_of(*p, GoNodeKind::IdList);
      if (!ids) continue;
      for (std::optional<Ref> id = ids->first_child(); id; id = id->next_sibling()) {
        if (!is_id_token(*id)) continue;
        const auto t = id->text();
        const std::string_view name(t);
        // "_" is skipped because it was declared above with a blank target, which identifiers
        // spelled "_" then resolve to.
        if (name.empty() || name == "_") continue;
        declare_name(s, local_var(name, *id));
      }
    }
  }
}

template <typename L, ResolveClient C>
void Resolver<L, C>::declare_key_names(ScopeT& s) {
  using namespace resolve_detail;
  const ScopeKey<Ref>& key = *s.key();
  const Ref& n = key.node;
  switch (key.kind) {
    // The signature scope holds type parameters only. Value parameters are left out so that in
    // `func f(string int, s string)` the second `string` still finds the type and not the
    // parameter.
    case ScopeKind::FuncSign:
      if (child_of(n, GoNodeKind::MethodReceiver))
        declare_recv_ty_args(n, s);
      else
        declare_ty_params(child_of(n, GoNodeKind::TyParamList), std::nullopt, s);
      return;
    // The body scope takes the receiver's name, its type arguments, the type parameters and the
    // signature's names, in that order. Because the first declaration of a name wins, the order
    // decides which one the body sees in broken code with duplicates.
    case ScopeKind::FuncDecl: {
      if (auto recv = child_of(n, GoNodeKind::MethodReceiver)) {
        if (auto spec = child_of(*recv, GoNodeKind::ParamSpec)) {
          if (auto ids = child_of(*spec, GoNodeKind::IdList)) {
            for (std::optional<Ref> id = ids->first_child(); id; id = id->next_sibling()) {
              if (!is_id_token(*id)) continue;
              const auto t = id->text();
              if (!std::string_view(t).empty())
                declare_name(s, local_var(std::string_view(t), *id));
            }
          }
        }
        declare_recv_ty_args(n, s);
      }
      declare_ty_params(child_of(n, GoNodeKind::TyParamList), std::nullopt, s);
      if (auto sign = child_of(n, GoNodeKind::FuncSign)) declare_sign_params(*sign, s);
      return;
    }
    case ScopeKind::FuncLit:
      if (auto sign = child_of(n, GoNodeKind::FuncSign)) declare_sign_params(*sign, s);
      return;
    case ScopeKind::TyDef: {
      // A package-level spec binds its parameters as type variables of its declaration.
      std::optional<std::string_view> generic;
      // Lives outside the inner blocks because `generic` is a view of it and is read by
      // declare_ty_params further down.
      std::optional<decltype(n.text())> spec_name;
      if (auto d = n.parent(); d && is(*d, GoNodeKind::TyDecl)) {
        if (auto r = d->parent(); r && is(*r, GoNodeKind::Root)) {
          auto id = id_token(n);
          // A package-level spec without a name gets an empty owner name; its parameters are still
          // declared as type variables and not as local types.
          spec_name.emplace(id ? id->text() : decltype(n.text())());
          generic = std::string_view(*spec_name);
        }
      }
      declare_ty_params(child_of(n, GoNodeKind::TyParamList), generic, s);
      return;
    }
    // If, switch, for, blocks and clauses have no names of their own at opening. Theirs are added
    // while their statements are walked.
    default:
      return;
  }
}

template <typename L, ResolveClient C>
void Resolver<L, C>::declare_short_var_lhs(const std::optional<Ref>& lhs, ScopeT& s, bool replace) {
  using namespace resolve_detail;
  if (!lhs) return;
  for (std::optional<Ref> e = lhs->first_child(); e; e = e->next_sibling()) {
    // Only plain names on the left side can be declared; something like `a.b` in a broken `:=` is
    // passed over.
    if (!is(*e, GoNodeKind::IdExpr)) continue;
    auto id = id_token(*e);
    if (!id) continue;
    const auto t = id->text();
    const std::string_view name(t);
    if (name.empty() || name == "_") continue;
    // The target is the IdExpr, not its token. Without `replace`, a name already bound in this
    // scope keeps its first declaration: in `a, err := f(); b, err := g()` the second statement
    // adds only b.
    declare_name(s, local_var(name, *e), replace);
  }
}

template <typename L, ResolveClient C>
void Resolver<L, C>::declare_local_names(const DeclSite<Ref>& site, ScopeT& s) {
  using namespace resolve_detail;
  const Ref& n = site.node;
  switch (site.kind) {
    // The var spec's identifiers are tokens directly under the IdList, so here the token itself is
    // the declaring node, unlike the IdExpr of a short declaration.
    case DeclSiteKind::VarSpec: {
      auto ids = child_of(n, GoNodeKind::IdList);
      if (!ids) return;
      for (std::optional<Ref> id = ids->first_child(); id; id = id->next_sibling()) {
        if (!is_id_token(*id)) continue;
        const auto t = id->text();
        const std::string_view name(t);
        if (name.empty() || name == "_") continue;
        declare_name(s, local_var(name, *id));
      }
      return;
    }
    case DeclSiteKind::TySpec: {
      auto id = id_token(n);
      if (!id) return;
      const auto t = id->text();
      const std::string_view name(t);
      if (name.empty()) return;
      // A local type is identified by its whole spec node. The spec's kind then decides between a
      // definition and an alias, with the same target for both.
      const TyTarget target(TyTarget::Local{url_of(n), n.id()});
      const RefTarget r = is(n, GoNodeKind::TyDefSpec)
                              ? RefTarget(RefTarget::Ty{name, target})
                              : RefTarget(RefTarget::TyAlias{name, target});
      declare_name(s, intern_ref(r));
      return;
    }
    case DeclSiteKind::AssignStmt:
      // A plain `=` or an operator assignment declares nothing. The caller still reports the site
      // afterwards, so a listener hears a Declared event for every assignment.
      if (go_lang::assign_op(n) != go_lang::AssignOp::VarDclAssign) return;
      if (auto lhs = go_lang::assign_lhs(n)) declare_short_var_lhs(lhs->node(), s);
      return;
    case DeclSiteKind::RangeClause:
      if (go_lang::assign_op(n) != go_lang::AssignOp::VarDclAssign) return;
      declare_short_var_lhs(child_of(n, GoNodeKind::ExprList), s);
      return;
  }
}

// ---- package entry ----

template <typename L, ResolveClient C>
ResolveResult<L> Resolver<L, C>::resolve_file(const go_lang::BasicGoPack<L>& pack,
                                              const StubProvider& stubs, C& client) {
  // All scopes are complete before the first declaration is walked, because a declaration may use
  // a name that a later file of the package declares. Function bodies are not walked here.
  Result res = resolve_scopes(pack, stubs, client);
  Resolver rs(res, client);
  for (std::size_t i = 0; i < pack.files().size(); ++i) rs.walk_member_pack_decls(i);
  return res;
}

template <typename L, ResolveClient C>
void Resolver<L, C>::resolve_pack_decls_of(Result& res, C& client, std::size_t index) {
  // Expects a result whose scopes are already filled, by resolve_scopes or by share_scopes_of. An
  // index outside the file list is a caller's error.
  if (index >= res.trees.size()) core::fatal("resolver: no file at that index");
  Resolver rs(res, client);
  rs.walk_member_pack_decls(index);
}

template <typename L, ResolveClient C>
void Resolver<L, C>::walk_member_pack_decls(std::size_t index) {
  const auto& files = res_.pack->files();
  // A file whose package clause names another package keeps its tree and import map but none of
  // its declarations are walked.
  if (!res_.pack->counts(files[index])) return;
  const std::optional<Node> root = L::root(res_.trees[index]);
  if (!root) core::fatal("resolver: a file tree without a root");
  const Ref r = L::ref(*root);
  walk_pack_decls(r, res_.scope_of_node(r));
}

template <typename L, ResolveClient C>
ResolveResult<L> Resolver<L, C>::resolve_scopes(const go_lang::BasicGoPack<L>& pack,
                                                const StubProvider& stubs, C& client) {
  using namespace resolve_detail;
  Result res;
  res.pack = pack;
  // Only the address is kept. The provider must outlive the result, since later body walks ask it
  // for stubs.
  res.stubs = &stubs;
  const GoPackId& pid = pack.pid();

  std::vector<Node> roots;
  roots.reserve(pack.files().size());
  // All files are entered, members or not, so one index means the same file in pack.files(), roots
  // and res.trees. The record table must know each tree before any walk writes to it.
  for (const auto& f : pack.files()) {
    roots.push_back(f.ast());
    res.trees.push_back(tree_of(roots.back()));
    const core::RawTree* t = tree_ptr(roots.back());
    res.records.add_tree(t, t->node_count());
  }
  auto member = [&](std::size_t i) { return pack.counts(pack.files()[i]); };

  // Package-level names and their declaring nodes; the last declaration of a name wins. The
  // names, with their kinds, are declared in the package scope below in this same order.
  std::vector<std::pair<int, std::string>> own_names;
  // The map keeps the last node of a name, while own_names keeps every occurrence in order.
  // Declaring them later in that order makes the package scope end with the same last declaration.
  // The texts are copied because the callback's view ends with the call.
  for (std::size_t i = 0; i < roots.size(); ++i) {
    if (!member(i)) continue;
    for_each_pack_name(L::ref(roots[i]), [&](int kind, const Ref& n, std::string_view name) {
      res.pack_decls->insert_or_assign(std::string(name), L::own(n));
      own_names.emplace_back(kind, name);
    });
  }

  // The package scope: universe, the Prod stub of an in-package test package, own names.
  auto pack_scope = std::make_shared<ScopeNames>();
  auto universe = stubs.get_stub(GoPackId{std::string(kBuiltinPath), GoPackKind::Prod});
  // Without the universe stub even `int` and `nil` would be unresolved everywhere, so this is
  // treated as a broken installation rather than as broken input.
  if (!universe) core::fatal("resolver: can't find builtin");
  declare_stub_decls(*universe, res.interner, *pack_scope, StubNames::All, pack.lang());
  // The layers are inserted from the outermost to the innermost: universe, production stub, own
  // names. A test file's own declaration thus replaces one from the production package, and both
  // replace a predeclared name such as `len`.
  if (pid.kind == GoPackKind::Test) {
    if (auto prod = stubs.get_stub(GoPackId{pid.path, GoPackKind::Prod}))
      declare_stub_decls(*prod, res.interner, *pack_scope, StubNames::All);
  }
  // Compiled only for a client type that has this member. The package's own stub goes in before
  // the names read from the files at hand, so a declaration seen in a tree still has the last
  // word.
  if constexpr (requires { client.names_from_own_stub; }) {
    if (client.names_from_own_stub)
      if (auto own_stub = stubs.get_stub(pid)) {
        if constexpr (std::is_same_v<L, core::SharedLayer>) {
          std::size_t nodes = 0;
          std::vector<Ref> refs;
          refs.reserve(roots.size());
          for (const Node& r : roots) {
            // The node total of all trees is compared with the size of the stub to choose the
            // cheaper way of declaring.
            nodes += tree_ptr(r)->node_count();
            refs.push_back(L::ref(r));
          }
          declare_own_stub_decls(*own_stub, refs, nodes, res.interner, *pack_scope);
        } else {
          declare_stub_decls(*own_stub, res.interner, *pack_scope, StubNames::All);
        }
      }
  }
  const PackIdView own = pid_view(pid);
  // The numbers come from for_each_pack_name, and anything other than 0, 1 or 2 is a function. The
  // views in r need to last only until intern_decl_ref has turned them into identifiers.
  for (const auto& [kind, text] : own_names) {
    const std::string_view name(text);
    RefTarget r =
        kind == 0   ? RefTarget(RefTarget::Ty{name, TyTarget(TyTarget::QName{own, name})})
        : kind == 1 ? RefTarget(RefTarget::TyAlias{name, TyTarget(TyTarget::QName{own, name})})
        : kind == 2 ? RefTarget(RefTarget::Var{name, VarTarget(VarTarget::QName{own, name})})
                    : RefTarget(RefTarget::Func{own, name});
    DeclRef d = intern_decl_ref(r, res.interner);
    pack_scope->insert_or_assign(decl_ref_name(d), std::move(d));
  }
  res.pack_scope = std::move(pack_scope);

  // One import map per file, whatever its package clause.
  res.file_scopes->reserve(roots.size());
  for (const Node& root : roots) {
    const Ref r = L::ref(root);
    auto map = std::make_shared<ScopeNames>();
    const url::Url url = tree_url(r);
    for_each_import_spec(r, [&](const Ref& spec) {
      auto path = go_lang::ImportSpec<Ref>::unchecked(spec).path();
      // An import without a readable path declares nothing, whatever name is written before it.
      if (!path) return;
      // An imported package is a variable whose target holds the import path, the file and the
      // import spec. resolve_sel and resolve_sel_ty recognize a qualifier by exactly this target.
      // If two imports of a file use one name, the later spec wins.
      auto put_pack = [&](std::string_view name) {
        if (name.empty()) return;
        DeclRef d = intern_decl_ref(
            RefTarget(RefTarget::Var{name, VarTarget(VarTarget::Pack{*path, url, spec.id()})}),
            res.interner);
        map->insert_or_assign(decl_ref_name(d), std::move(d));
      };
      // The four forms are tried in this order: dot import, explicit name, the pseudo-package "C",
      // and last a plain path. The first three never need the stub for the package's name; a dot
      // import reads the stub's declarations instead.
      if (spec.kind().is_composite(go_lang::raw(GoNodeKind::ImportSpec)) &&
          go_lang::child_token(spec, GoTokenKind::Dot)) {
        // Exported names only; an external test package sees those of the package's in-package
        // tests too.
        if (auto s = stubs.get_stub(GoPackId{*path, GoPackKind::Prod}))
          declare_stub_decls(*s, res.interner, *map, StubNames::Exported);
        if (pid.kind == GoPackKind::TestPack && pid.path == *path)
          if (auto s = stubs.get_stub(GoPackId{*path, GoPackKind::Test}))
            declare_stub_decls(*s, res.interner, *map, StubNames::Exported);
      } else if (auto id = id_token(spec)) {
        const auto t = id->text();
        put_pack(std::string_view(t));
      } else if (*path == "C") {
        put_pack("C");
      } else {
        // For a plain import the name comes from the stub, as it may differ from the last path
        // element: "math/rand/v2" is used as `rand`. When the provider has no stub, nothing is
        // bound, and uses of the qualifier become unresolved.
        if (auto s = stubs.get_stub(GoPackId{*path, GoPackKind::Prod})) put_pack(s->pack_name());
        if (pid.kind == GoPackKind::TestPack && pid.path == *path)
          if (auto s = stubs.get_stub(GoPackId{*path, GoPackKind::Test})) put_pack(s->pack_name());
      }
    });
    // An entry is made even for a file without imports. has_file_scope and scope_of_node rely on
    // finding every file root here.
    res.file_scopes->insert_or_assign(node_key(r), std::move(map));
  }
  return res;
}

template <typename L, ResolveClient C>
void Resolver<L, C>::take_new_tree(Result& res, C& client, std::size_t index, const Node& now,
                                   bool member) {
  using namespace resolve_detail;
  if (index >= res.trees.size()) core::fatal("resolver: no file at that index");
  const std::optional<Node> old_root = L::root(res.trees[index]);
  if (!old_root) core::fatal("resolver: a file tree without a root");
  const core::RawTree* old = tree_ptr(*old_root);
  const Ref r = L::ref(now);
  // Forgets what the old tree's tokens were recorded with and sizes an empty table for the new
  // one. The walked marks go too, so the bodies of this file can be walked again.
  res.records.replace_tree(old, tree_ptr(now), tree_ptr(now)->node_count());
  // The imports precede every body, so their nodes kept their ids.
  auto fs = res.file_scopes->find(node_key(*old_root));
  if (fs == res.file_scopes->end()) core::fatal("resolver: a file without its import map");
  // The frozen map is handed over instead of being rebuilt, so its specs must have the same node
  // ids in the new tree. Only the key changes from the old root to the new one.
  std::shared_ptr<const ScopeNames> imports = std::move(fs->second);
  res.file_scopes->erase(fs);
  res.file_scopes->insert_or_assign(node_key(r), std::move(imports));
  // The names this file declared last keep being this file's, at their new nodes.
  absl::flat_hash_set<std::string_view> ours;
  // The set borrows the keys of pack_decls. The loop below only overwrites values and inserts
  // nothing, which keeps these views valid.
  for (const auto& [name, n] : *res.pack_decls)
    if (tree_ptr(n) == old) ours.insert(name);
  if (!ours.empty())
    for_each_pack_name(r, [&](int, const Ref& n, std::string_view name) {
      // A name whose last declaration stands in another file is left alone. Names that appear only
      // in the new tree are not added either, and the package scope stays as it was, so this suits
      // a replacement that keeps the package-level declarations.
      if (ours.contains(name)) res.pack_decls->find(std::string(name))->second = L::own(n);
    });
  res.trees[index] = tree_of(now);
  // For a file that does not count as part of the package, only the bookkeeping is updated, just
  // as walk_member_pack_decls skips such files.
  if (!member) return;
  Resolver rs(res, client);
  rs.walk_pack_decls(r, res.scope_of_node(r));
}

template <typename L, ResolveClient C>
void Resolver<L, C>::walk_pack_decls(const Ref& root, const ScopeT& fs) {
  using namespace resolve_detail;
  for (std::optional<Ref> d = root.first_child(); d; d = d->next_sibling()) {
    if (is(*d, GoNodeKind::TyDecl)) {
      for (std::optional<Ref> s = d->first_child(); s; s = s->next_sibling())
        if (is(*s, GoNodeKind::TyDefSpec) || is(*s, GoNodeKind::TyAliasSpec))
          resolve_ty_spec(*s, fs);
    } else if (is(*d, GoNodeKind::VarDecl)) {
      for (std::optional<Ref> s = d->first_child(); s; s = s->next_sibling()) {
        if (!is(*s, GoNodeKind::VarSpec)) continue;
        // The declared names themselves get no record here; only the type and the initial values
        // are uses. Order between specs does not matter at package level, since all names are
        // already in the scope.
        if (auto t = first_type(*s)) resolve_ty_expr(*t, fs);
        if (auto vals = child_of(*s, GoNodeKind::ExprList))
          for (std::optional<Ref> e = vals->first_child(); e; e = e->next_sibling())
            if (is_expr(*e)) resolve_expr(*e, fs);
      }
    } else if (is(*d, GoNodeKind::FnDecl)) {
      // Only the signature. The body waits for resolve_fn_body, so a caller interested in one
      // function does not pay for the rest of the file.
      resolve_fn_sign(*d, fs);
    }
  }
}

template <typename L, ResolveClient C>
void Resolver<L, C>::resolve_fn_sign(const Ref& fn, const ScopeT& fs) {
  using namespace resolve_detail;
  auto sign = child_of(fn, GoNodeKind::FuncSign);
  if (!sign) return;
  // The receiver's type is resolved in the file scope, before any scope of the method exists. For
  // `func (l List[T]) Len() int` this also looks T up as an ordinary type, and bind_recv_ty_params
  // below corrects that record.
  if (auto recv = child_of(fn, GoNodeKind::MethodReceiver)) {
    if (auto spec = child_of(*recv, GoNodeKind::ParamSpec))
      if (auto t = first_type(*spec)) resolve_ty_expr(*t, fs);
    // A receiver that cannot be parsed ends the walk here; the types of the method's signature
    // then stay without records.
    if (!go_lang::parse_method_recv(*recv)) return;
    ScopeT s(ScopeKey<Ref>{ScopeKind::FuncSign, fn}, &fs);
    open_scope(s);
    resolve_sign_tys(*sign, s);
    // Must come after the receiver's type was walked, because the later record of a token replaces
    // the earlier one. In the other order T would end up unresolved, or bound to a package-level
    // type that happens to be called T.
    bind_recv_ty_params(fn, fs);
    return;
  }
  ScopeT s(ScopeKey<Ref>{ScopeKind::FuncSign, fn}, &fs);
  // All type parameters are declared before the constraints are walked, since a constraint may
  // mention a later one, as in `[S ~[]E, E any]`.
  open_scope(s);
  if (auto tpl = child_of(fn, GoNodeKind::TyParamList)) resolve_ty_param_constraints(*tpl, s);
  resolve_sign_tys(*sign, s);
}

// A receiver's type argument that is a plain name declares a type parameter of the method, as
// go/types does, whatever the base type calls its parameter there: the identifier is recorded as
// a reference to that declaration (itself), which the signature and the body refer to as well.
template <typename L, ResolveClient C>
void Resolver<L, C>::bind_recv_ty_params(const Ref& fn, const ScopeT& fs) {
  using namespace resolve_detail;
  auto recv = child_of(fn, GoNodeKind::MethodReceiver);
  if (!recv) return;
  auto info = go_lang::parse_method_recv(*recv);
  if (!info || !info->ty_args) return;
  for (std::optional<Ref> a = info->ty_args->node().first_child(); a; a = a->next_sibling()) {
    if (!is(*a, GoNodeKind::IdExpr)) continue;
    auto tok = id_token(*a);
    if (!tok) continue;
    const auto t = tok->text();
    const std::string_view name(t);
    if (name.empty()) continue;
    // The file scope is passed so that a listener hears this reference as well, as the second
    // event for the same token.
    record_id_ref(
        *tok,
        intern_ref(RefTarget(RefTarget::Ty{name, TyTarget(TyTarget::Local{url_of(*a), a->id()})})),
        &fs, std::nullopt);
  }
}

template <typename L, ResolveClient C>
void Resolver<L, C>::resolve_fn_body(Result& res, C& client, const Ref& fn) {
  using namespace resolve_detail;
  if (!is(fn, GoNodeKind::FnDecl)) return;
  auto root = fn.parent();
  // scope_of_node is fatal for a node that is no file root of the package, so this test has to
  // come first. A function of a foreign tree is ignored.
  if (!root || !res.has_file_scope(*root)) return;
  Resolver rs(res, client);
  // A body is walked once per resolution: walking it again would repeat its scopes and events.
  if (!rs.rec_.mark_walked(node_key(fn))) return;
  const ScopeT fs = res.scope_of_node(*root);
  rs.resolve_fn_body(fn, fs);
}

template <typename L, ResolveClient C>
void Resolver<L, C>::resolve_fn_bodies(Result& res, C& client, const std::vector<Ref>& fns) {
  using namespace resolve_detail;
  if constexpr (C::kListens || !std::is_same_v<L, core::SharedLayer>) {
    // Listeners hear events in walk order, and editable trees belong to one thread.
    for (const Ref& fn : fns) resolve_fn_body(res, client, fn);
  } else {
    // The bodies still to walk, in order, marked walked up front.
    std::vector<Ref> todo;
    {
      Resolver marker(res, client);
      for (const Ref& fn : fns) {
        if (!is(fn, GoNodeKind::FnDecl)) continue;
        auto root = fn.parent();
        if (!root || !res.has_file_scope(*root)) continue;
        if (!marker.rec_.mark_walked(node_key(fn))) continue;
        todo.push_back(fn);
      }
    }
    // Runs of consecutive bodies of about kBodyTaskBytes of source; one run is walked in place.
    std::vector<std::size_t> cuts{0};
    // With bodies of 20000, 20000 and 10000 bytes, the run reaches 40000 at the second, which is
    // over 32768, so a cut is made at 2 and the tasks are [0, 2) and [2, 3). The second condition
    // prevents an empty run after the last body.
    for (std::size_t i = 0, run = 0; i < todo.size(); ++i) {
      run += todo[i].len();
      if (run >= kBodyTaskBytes && i + 1 < todo.size()) {
        cuts.push_back(i + 1);
        run = 0;
      }
    }
    // With nothing to walk, cuts becomes {0, 0}: one empty task, which the sequential path below
    // finishes at once.
    cuts.push_back(todo.size());
    auto walk = [&](Resolver& rs, std::size_t begin, std::size_t end) {
      std::optional<Ref> root;
      std::optional<ScopeT> fs;
      for (std::size_t i = begin; i < end; ++i) {
        auto r = todo[i].parent();
        if (!root || !(node_key(*r) == node_key(*root))) {
          root = r;
          fs.emplace(res.pack_scope, res.file_scopes->find(node_key(*r))->second);
        }
        rs.resolve_fn_body(todo[i], *fs);
      }
    };
    const std::size_t tasks = cuts.size() - 1;
    // The smaller of the arena's size and the process-wide limit is what can really run. With one
    // thread the preparation for sharing would be wasted, so the bodies are walked in place with
    // the plain interner.
    const std::size_t threads = std::min<std::size_t>(
        tbb::this_task_arena::max_concurrency(),
        tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism));
    if (tasks <= 1 || threads <= 1) {
      Resolver rs(res, client);
      walk(rs, 0, todo.size());
      return;
    }
    // The tasks only read the interner: first intern, in order, every identifier text of the
    // bodies that it lacks. Texts the walks intern beyond those go to a shared overflow. Both
    // rounds are isolated: the waiting thread takes no unrelated pool job meanwhile.
    std::vector<std::vector<std::string_view>> fresh(tasks);
    tbb::this_task_arena::isolate([&] {
      tbb::parallel_for(std::size_t(0), tasks, [&](std::size_t t) {
        absl::flat_hash_set<std::string_view> seen;
        for (std::size_t i = cuts[t]; i < cuts[t + 1]; ++i)
          for_each_id_text(todo[i], [&](std::string_view text) {
            if (!res.interner.lookup(text) && seen.insert(text).second) fresh[t].push_back(text);
          });
      });
    });
    // Merging in task order makes the new identifiers the same from run to run, however the tasks
    // were scheduled. A text found by several tasks is interned once, as the later calls return
    // the existing identifier.
    for (const auto& f : fresh)
      for (std::string_view text : f) res.interner.intern(text);
    // declare_sign_params uses "_" even when no body spells it. Interning it now spares the tasks
    // the locked overflow.
    res.interner.intern("_");
    // Created after the last call to intern, since it takes the interner's size as the start of
    // the overflow.
    SharedNames names(res.interner);
    try {
      tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(std::size_t(0), tasks, [&](std::size_t t) {
          // Each task has its own Resolver and with it its own record writer, url cache and stub
          // cache. shared_ is set before the walk, because every name operation chooses its path
          // by it.
          Resolver rs(res, client);
          rs.shared_ = &names;
          walk(rs, cuts[t], cuts[t + 1]);
        });
      });
    } catch (...) {
      // Records made before the failure may name overflow texts: keep them readable.
      names.commit();
      throw;
    }
    names.commit();
  }
}

template <typename L, ResolveClient C>
const Stub* Resolver<L, C>::stub_of(std::uint32_t path, bool test) {
  // Path identifier and stub kind are packed into one key: path 7 gives 14 for the production stub
  // and 15 for the test stub.
  const std::uint64_t key = (std::uint64_t{path} << 1) | (test ? 1 : 0);
  auto it = stubs_.find(key);
  // The answer is stored even when it is null, so a package without a stub is asked for only once
  // per Resolver. The map holds the stub, and the returned pointer is valid as long as this entry
  // exists.
  if (it == stubs_.end())
    it = stubs_
             .emplace(key,
                      res_.stubs->get_stub(GoPackId{std::string(name_text(path)),
                                                    test ? GoPackKind::Test : GoPackKind::Prod}))
             .first;
  return it->second.get();
}

// The four functions from here on are the walks' only way to names inside bodies. Outside a
// parallel pass shared_ is null and they use the interner directly; inside one the interner must
// not change, so going around them would be a data race. An empty answer here means that nothing
// with this text was declared.
template <typename L, ResolveClient C>
std::optional<std::uint32_t> Resolver<L, C>::lookup_name(std::string_view text) const {
  return shared_ ? shared_->lookup(text) : res_.interner.lookup(text);
}

template <typename L, ResolveClient C>
std::uint32_t Resolver<L, C>::intern_name(std::string_view text) {
  return shared_ ? shared_->intern(text) : res_.interner.intern(text);
}

template <typename L, ResolveClient C>
DeclRef Resolver<L, C>::intern_ref(const RefTarget& r) {
  if (!shared_) return intern_decl_ref(r, res_.interner);
  // The callback sends every text of the reference to the shared names, so a package path or type
  // name missing from the interner also lands in the overflow.
  return intern_decl_ref(r, [this](std::string_view t) { return shared_->intern(t); });
}

template <typename L, ResolveClient C>
std::string_view Resolver<L, C>::name_text(std::uint32_t id) const {
  return shared_ ? shared_->get(id) : res_.interner.get(id);
}

template <typename L, ResolveClient C>
void Resolver<L, C>::resolve_fn_body(const Ref& fn, const ScopeT& fs) {
  resolve_fn_scope(fn, ScopeKind::FuncDecl, fs);
}

// Serves function declarations and literals alike. A function without a body still opens its
// scope, so its names are declared and a listener hears of it.
template <typename L, ResolveClient C>
void Resolver<L, C>::resolve_fn_scope(const Ref& fn, ScopeKind kind, const ScopeT& parent) {
  using namespace resolve_detail;
  ScopeT s(ScopeKey<Ref>{kind, fn}, &parent);
  open_scope(s);
  if (auto body = child_of(fn, GoNodeKind::BlockStmt)) {
    // Labels belong to one function, so each body starts with a fresh, still uncollected set. A
    // literal's `goto` thus cannot reach a label of the function around it.
    FnLabels<Ref> labels{*body, std::nullopt};
    // The statements are walked directly in the function's scope and not through resolve_block.
    // Parameters and the body's outermost names therefore share one scope, and `a, b := f()` in a
    // function with parameter a assigns a and declares only b.
    resolve_stmts(*body, s, labels);
  }
}

// ---- statements ----

template <typename L, ResolveClient C>
void Resolver<L, C>::resolve_stmts(const Ref& node, ScopeT& scope, FnLabels<Ref>& labels) {
  // Statements share the scope and are taken in order, so a declaration is visible to the
  // statements after it but not to those before.
  for (std::optional<Ref> c = node.first_child(); c; c = c->next_sibling())
    if (resolve_detail::is_stmt(*c)) resolve_stmt(*c, scope, labels);
}

template <typename L, ResolveClient C>
void Resolver<L, C>::resolve_label_ref(const std::optional<Ref>& tok, FnLabels<Ref>& labels) {
  // `break` and `continue` without a label arrive here with no token and record nothing.
  if (!tok) return;
  const auto t = tok->text();
  // The labels of the whole body are collected at the first reference, not at the start, so a
  // function without jumps to labels pays nothing. Collecting all of them at once lets a `goto`
  // find a label further down.
  if (!labels.scope) {
    labels.scope.emplace();
    if (labels.body)
      declare_fn_labels(
          *labels.body, [this](std::string_view t) { return intern_name(t); }, *labels.scope);
  }
  std::optional<DeclRef> d;
  if (auto id = lookup_name(std::string_view(t)); id && !labels.scope->empty())
    if (auto it = labels.scope->find(*id); it != labels.scope->end()) d = it->second;
  // A label that is not found is recorded as unresolved.
  record_id_ref(*tok, std::move(d), nullptr, std::nullopt);
}

template <typename L, ResolveClient C>
void Resolver<L, C>::resolve_assign_lhs(const std::optional<Ref>& lhs, bool short_decl,
                                        const ScopeT& scope) {
  using namespace resolve_detail;
  if (!lhs) return;
  for (std::optional<Ref> e = lhs->first_child(); e; e = e->next_sibling()) {
    // For `x.f, y[i] = 1, 2` both sides of each target are walked as uses, because an ordinary
    // assignment reads the operands of its targets.
    if (!is_expr(*e)) continue;
    if (short_decl && is(*e, GoNodeKind::IdExpr)) {
      // A name this very scope binds is assigned, not declared: it is a use.
      auto tok = id_token(*e);
      if (!tok) continue;
      const auto t = tok->text();
      auto id = lookup_name(std::string_view(t));
      // In `a, err := g()` with err already bound in this scope, err is recorded as a use and a
      // gets no record, since it is being declared. A binding in an outer scope does not count:
      // there `:=` makes a new variable.
      if (id && scope.binds_local(*id)) resolve_expr(*e, scope);
      continue;
    }
    resolve_expr(*e, scope);
  }
}

template <typename L, ResolveClient C>
void Resolver<L, C>::resolve_stmt(const Ref& st, ScopeT& scope, FnLabels<Ref>& labels) {
  using namespace resolve_detail;
  // The guard counts nesting for this call and is shared with the expression and type walks
  // through depth_. Past the limit the statement is left without records instead of exhausting the
  // stack.
  DepthGuard g(depth_);
  if (g.too_deep() || st.is_token()) return;
  auto walk_list = [&](const std::optional<Ref>& list) {
    if (!list) return;
    for (std::optional<Ref> e = list->first_child(); e; e = e->next_sibling())
      if (is_expr(*e)) resolve_expr(*e, scope);
  };
  switch (static_cast<GoNodeKind>(st.kind().kind)) {
    case GoNodeKind::ExprStmt:
    case GoNodeKind::GoStmt:
    case GoNodeKind::DeferStmt:
    case GoNodeKind::IncStmt:
    case GoNodeKind::DecStmt:
      if (auto e = nth_expr(st, 0)) resolve_expr(*e, scope);
      return;
    case GoNodeKind::SendStmt: {
      auto s = go_lang::SendStmt<Ref>::unchecked(st);
      if (auto c = s.chan()) resolve_expr(c->node(), scope);
      if (auto v = s.value()) resolve_expr(v->node(), scope);
      return;
    }
    case GoNodeKind::ReturnStmt:
      walk_list(child_of(st, GoNodeKind::ExprList));
      return;
    case GoNodeKind::BreakStmt:
    case GoNodeKind::ContinueStmt:
    case GoNodeKind::GotoStmt:
      resolve_label_ref(id_token(st), labels);
      return;
    case GoNodeKind::BlockStmt:
      resolve_block(st, scope, labels);
      return;
    case GoNodeKind::SelectStmt:
      // A select has no names of its own, so its block hangs directly on the surrounding scope;
      // the clauses get theirs in resolve_block.
      if (auto b = child_of(st, GoNodeKind::BlockStmt)) resolve_block(*b, scope, labels);
      return;
    case GoNodeKind::SwitchCaseStmt:
      // Only the expressions after `case`. The clause's statements are siblings of this node in
      // the switch's block, and resolve_block walks them in the clause's scope.
      walk_list(child_of(st, GoNodeKind::ExprList));
      return;
    case GoNodeKind::SelectCaseStmt:
      for (std::optional<Ref> c = st.first_child(); c; c = c->next_sibling())
        if (is_stmt(*c)) {
          // The first statement is the communication, such as `v := <-ch`. The caller passes the
          // clause's scope, so v is visible to the statements that follow in that clause and in no
          // other.
          resolve_stmt(*c, scope, labels);
          break;
        }
      return;
    case GoNodeKind::IfStmt: {
      ScopeT s(ScopeKey<Ref>{ScopeKind::If, st}, &scope);
      open_scope(s);
      auto v = go_lang::IfStmt<Ref>::unchecked(st);
      // The init statement declares into the if's own scope before the condition is walked. Both
      // branches and an `else if` are children of that scope, so in `if v, err := f(); err != nil`
      // the names also reach the else part.
      if (auto i = v.init()) resolve_stmt(i->node(), s, labels);
      if (auto c = v.cond()) resolve_expr(c->node(), s);
      if (auto b = v.then_block()) resolve_block(b->node(), s, labels);
      if (auto b = v.else_block()) resolve_block(b->node(), s, labels);
      if (auto e = child_of(st, GoNodeKind::IfStmt)) resolve_stmt(*e, s, labels);
      return;
    }
    case GoNodeKind::SwitchStmt: {
      ScopeT s(ScopeKey<Ref>{ScopeKind::Switch, st}, &scope);
      open_scope(s);
      auto h = go_lang::SwitchStmt<Ref>::unchecked(st).header();
      if (h.init) resolve_stmt(h.init->node(), s, labels);
      // A guard `v := x.(type)` arrives as the tag statement and declares v in the switch's scope.
      // resolve_block later finds it there and binds it again for each case.
      if (h.tag) resolve_stmt(h.tag->node(), s, labels);
      if (auto b = child_of(st, GoNodeKind::BlockStmt)) resolve_block(*b, s, labels);
      return;
    }
    case GoNodeKind::ForStmt: {
      ScopeT s(ScopeKey<Ref>{ScopeKind::For, st}, &scope);
      open_scope(s);
      auto v = go_lang::ForStmt<Ref>::unchecked(st);
      auto cl = v.clauses();
      if (cl.init) resolve_stmt(cl.init->node(), s, labels);
      // The walk goes init or range clause, condition, post statement, body. The loop's variables
      // are declared by the first of these and so are visible in all the rest, while names of the
      // body do not reach the post statement.
      if (auto r = child_of(st, GoNodeKind::RangeClauseStmt)) resolve_stmt(*r, s, labels);
      if (cl.cond && cl.cond->kind() == go_lang::StmtVariant::ExprStmt)
        if (auto e = nth_expr(cl.cond->node(), 0)) resolve_expr(*e, s);
      if (cl.post) resolve_stmt(cl.post->node(), s, labels);
      if (auto b = child_of(st, GoNodeKind::BlockStmt)) resolve_block(*b, s, labels);
      return;
    }
    case GoNodeKind::AssignStmt: {
      auto rhs = go_lang::assign_rhs(st);
      // The right side comes before the names are declared, so in `x := x + 1` the right x is the
      // outer one. Declaring first would bind the new variable to itself.
      if (rhs) walk_list(rhs->node());
      const bool short_decl = go_lang::assign_op(st) == go_lang::AssignOp::VarDclAssign;
      auto lhs = go_lang::assign_lhs(st);
      const DeclSite<Ref> site{DeclSiteKind::AssignStmt, st};
      // A type-switch guard `v := x.(type)` always declares v, also where the switch's init
      // statement declared a v in the same scope: its name is never a use.
      const std::optional<Ref> first_rhs = rhs ? nth_expr(rhs->node(), 0) : std::nullopt;
      if (short_decl && lhs && first_rhs && is(*first_rhs, GoNodeKind::TySwitchGuardExpr)) {
        declare_short_var_lhs(lhs->node(), scope, /*replace=*/true);
        notify_declared(site, scope);
        return;
      }
      // Uses on the left are recorded before the new names are declared. Afterwards binds_local
      // would be true for the new names too, and each would count as an assignment to itself.
      resolve_assign_lhs(lhs ? std::optional<Ref>(lhs->node()) : std::nullopt, short_decl, scope);
      declare_local_names(site, scope);
      notify_declared(site, scope);
      return;
    }
    case GoNodeKind::RangeClauseStmt: {
      // The ranged expression is a direct child while the loop variables stand in an ExprList, so
      // expression 0 is the operand. It is walked first: in `for _, x := range x` the operand is
      // the outer x.
      if (auto e = nth_expr(st, 0)) resolve_expr(*e, scope);
      const bool short_decl = go_lang::assign_op(st) == go_lang::AssignOp::VarDclAssign;
      resolve_assign_lhs(child_of(st, GoNodeKind::ExprList), short_decl, scope);
      const DeclSite<Ref> site{DeclSiteKind::RangeClause, st};
      declare_local_names(site, scope);
      notify_declared(site, scope);
      return;
    }
    case GoNodeKind::VarDecl:
      for (std::optional<Ref> sp = st.first_child(); sp; sp = sp->next_sibling()) {
        if (!is(*sp, GoNodeKind::VarSpec)) continue;
        // Type and values are walked before the spec's names are declared, one spec at a time. In
        // `var ( a = 1; b = a )` b sees the new a, while `var a = a` refers to an outer one.
        if (auto t = first_type(*sp)) resolve_ty_expr(*t, scope);
        walk_list(child_of(*sp, GoNodeKind::ExprList));
        const DeclSite<Ref> site{DeclSiteKind::VarSpec, *sp};
        declare_local_names(site, scope);
        notify_declared(site, scope);
      }
      return;
    case GoNodeKind::TyDecl:
      for (std::optional<Ref> sp = st.first_child(); sp; sp = sp->next_sibling()) {
        if (!is(*sp, GoNodeKind::TyDefSpec) && !is(*sp, GoNodeKind::TyAliasSpec)) continue;
        const DeclSite<Ref> site{DeclSiteKind::TySpec, *sp};
        // Opposite order to a var: the type's name is declared before its definition is walked, so
        // that `type node struct { next *node }` can refer to itself.
        declare_local_names(site, scope);
        notify_declared(site, scope);
        resolve_ty_spec(*sp, scope);
      }
      return;
    default:
      return;
  }
}

template <typename L, ResolveClient C>
void Resolver<L, C>::resolve_block(const Ref& block, const ScopeT& enclosing,
                                   FnLabels<Ref>& labels) {
  using namespace resolve_detail;
  DepthGuard g(depth_);
  if (g.too_deep()) return;
  // Two slots: a clause scope is opened before the previous scope is released.
  std::optional<ScopeT> slots[2];
  int cur = 0;
  // Statements that stand before the first clause, and all statements of an ordinary block, use
  // this scope.
  slots[cur].emplace(ScopeKey<Ref>{ScopeKind::Block, block}, &enclosing);
  open_scope(*slots[cur]);
  for (std::optional<Ref> c = block.first_child(); c; c = c->next_sibling()) {
    if (!is_stmt(*c)) continue;
    const bool sw = is(*c, GoNodeKind::SwitchCaseStmt);
    const bool sel = is(*c, GoNodeKind::SelectCaseStmt);
    const bool def = is(*c, GoNodeKind::DefaultCaseStmt);
    if (sw || sel || def) {
      const int next = 1 - cur;
      const ScopeKind k = sw    ? ScopeKind::SwitchCase
                          : sel ? ScopeKind::SelectCase
                                : ScopeKind::DefaultCase;
      // The parent is the enclosing scope and not the current slot, so clauses are siblings: a
      // name declared in one case is unknown in the next. In a body with clauses, the slot from
      // here on receives the statements up to the next clause.
      slots[next].emplace(ScopeKey<Ref>{k, *c}, &enclosing);
      open_scope(*slots[next]);
      // Released only after the next scope has been opened, so a listener sees the new clause
      // while the former scope still exists. With two slots, `next` is always the one freed by the
      // step before.
      slots[cur].reset();
      cur = next;
      if (sw) {
        // The guard variable of a type switch is bound again in each case clause.
        if (auto s = case_clause_switch(*c)) {
          if (auto name = go_lang::SwitchStmt<Ref>::unchecked(*s).ty_switch_guard()) {
            if (auto id = lookup_name(*name)) {
              // The clone refers to the same guard declaration but carries this clause's id. For
              // `case int: f(v)` the record of v holds the declaration of v and the node of `case
              // int`, from which a reader can tell the type v has there. A default clause has no
              // such binding and finds v in the enclosing scope, without a clause.
              if (auto d = enclosing.lookup_cloned(*id))
                slots[cur]->declare(std::move(*d), c->id());
            }
          }
        }
      }
    }
    // The clause node goes through here too, after the switch to its own scope, so its case
    // expressions or its communication are resolved there.
    resolve_stmt(*c, *slots[cur], labels);
  }
}

// ---- expressions ----

template <typename L, ResolveClient C>
void Resolver<L, C>::resolve_plain_id(const Ref& tok, const ScopeT& scope) {
  const auto t = tok.text();
  auto id = lookup_name(std::string_view(t));
  // A text unknown to the interner was never declared, so the search through the scopes can be
  // skipped.
  if (!id) {
    record_id_ref(tok, std::nullopt, &scope, std::nullopt);
    return;
  }
  // The search ends at the innermost binding of the name, which may be local or in the frozen
  // maps. hit.local is set for a local one only.
  auto hit = scope.find(*id);
  // As binding_to_decl_ref: fields, methods and labels are not named by a bare identifier.
  if (hit.decl) {
    const std::uint8_t tag = hit.decl->tag();
    // The hit is dropped, not passed over: no outer scope is searched, and the identifier becomes
    // unresolved.
    if (tag == 1 || tag == 3 || tag == 6) hit = {};
  }
  // Passing the binding's own clause satisfies the sharing condition of record_hit, so uses of one
  // binding share a record, also inside a type-switch case.
  record_hit(tok, hit, &scope, hit.local ? hit.local->ts_case : std::nullopt);
}

template <typename L, ResolveClient C>
void Resolver<L, C>::resolve_expr(const Ref& e, const ScopeT& scope) {
  using namespace resolve_detail;
  DepthGuard g(depth_);
  if (g.too_deep() || e.is_token()) return;
  if (is_bin(e)) {
    // Chains of binary operators are walked with a stack, not by recursion.
    absl::InlinedVector<Ref, 16> stack;
    stack.push_back(e);
    while (!stack.empty()) {
      Ref n = std::move(stack.back());
      stack.pop_back();
      int k = 0;
      // At most two operands per operator are taken, even if broken code left more expressions
      // under the node.
      for (std::optional<Ref> c = n.first_child(); c && k < 2; c = c->next_sibling()) {
        if (!is_expr(*c)) continue;
        ++k;
        if (is_bin(*c))
          stack.push_back(*c);
        else
          resolve_expr(*c, scope);
      }
    }
    return;
  }
  switch (static_cast<GoNodeKind>(e.kind().kind)) {
    case GoNodeKind::IdExpr:
      if (auto tok = id_token(e)) resolve_plain_id(*tok, scope);
      return;
    case GoNodeKind::UnaryPlusExpr:
    case GoNodeKind::UnaryMinusExpr:
    case GoNodeKind::UnaryNotExpr:
    case GoNodeKind::UnaryBitCompExpr:
    case GoNodeKind::StarExpr:
    case GoNodeKind::AddrExpr:
    case GoNodeKind::RecvExpr:
    case GoNodeKind::ParensExpr:
    case GoNodeKind::TySwitchGuardExpr:
      if (auto c = nth_expr(e, 0)) resolve_expr(*c, scope);
      return;
    case GoNodeKind::CompLitExpr:
      // The literal's type and its braces are walked separately. Nested values without a type of
      // their own, as in `[]T{{1}, {2}}`, arrive directly at the CompLitValueExpr case.
      if (auto t = first_type(e)) resolve_ty_expr(*t, scope);
      if (auto v = child_of(e, GoNodeKind::CompLitValueExpr)) resolve_expr(*v, scope);
      return;
    case GoNodeKind::CompLitValueExpr:
      for (std::optional<Ref> el = e.first_child(); el; el = el->next_sibling()) {
        if (!is(*el, GoNodeKind::KeyedElement)) continue;
        int k = 0;
        // An element has one expression or a key and a value. Nothing here knows the literal's
        // type, so a struct's field name is looked up like any other key and is unresolved if no
        // such name is in scope.
        for (std::optional<Ref> c = el->first_child(); c && k < 2; c = c->next_sibling()) {
          if (!is_expr(*c)) continue;
          ++k;
          resolve_expr(*c, scope);
        }
      }
      return;
    case GoNodeKind::FnLitExpr:
      resolve_fn_lit(e, scope);
      return;
    case GoNodeKind::SelExpr:
      resolve_sel(e, scope);
      return;
    case GoNodeKind::IdxExpr:
    case GoNodeKind::AppExpr:
      // Callee or operand first, then the list. Both forms share this code because their arguments
      // stand in the same kind of ExprList.
      if (auto c = nth_expr(e, 0)) resolve_expr(*c, scope);
      if (auto list = child_of(e, GoNodeKind::ExprList))
        for (std::optional<Ref> c = list->first_child(); c; c = c->next_sibling())
          if (is_expr(*c)) resolve_expr(*c, scope);
      return;
    case GoNodeKind::SliceExpr: {
      int k = 0;
      // The operand and up to three bounds, as in `s[a:b:c]`. Omitted bounds are simply absent, so
      // the count is only an upper limit.
      for (std::optional<Ref> c = e.first_child(); c && k < 4; c = c->next_sibling()) {
        if (!is_expr(*c)) continue;
        ++k;
        resolve_expr(*c, scope);
      }
      return;
    }
    case GoNodeKind::TyAssertExpr: {
      if (auto c = nth_expr(e, 0)) resolve_expr(*c, scope);
      // The asserted type is the second expression child and goes to the type walk, where only a
      // type name counts as a hit.
      if (auto t = nth_expr(e, 1); t && is_type(*t)) resolve_ty_expr(*t, scope);
      return;
    }
    // Types occur where an expression is expected, for example as the first argument of `make([]T,
    // n)`, and are handed to the type walk in the same scope.
    case GoNodeKind::ArrayType:
    case GoNodeKind::SliceType:
    case GoNodeKind::MapType:
    case GoNodeKind::ChanType:
    case GoNodeKind::StructType:
    case GoNodeKind::FnType:
    case GoNodeKind::IntfcType:
      resolve_ty_expr(e, scope);
      return;
    default:
      return;
  }
}

template <typename L, ResolveClient C>
void Resolver<L, C>::resolve_fn_lit(const Ref& lit, const ScopeT& scope) {
  using namespace resolve_detail;
  // The signature's types are resolved in the surrounding scope before the literal's parameters
  // exist, so a parameter's name cannot hide a type used by a later parameter.
  if (auto sign = child_of(lit, GoNodeKind::FuncSign)) resolve_sign_tys(*sign, scope);
  resolve_fn_scope(lit, ScopeKind::FuncLit, scope);
}

template <typename L, ResolveClient C>
void Resolver<L, C>::resolve_sel(const Ref& sel, const ScopeT& scope) {
  using namespace resolve_detail;
  // Resolves the name after the dot only where the operand is an imported package. For
  // `fmt.Println`, fmt is a variable with a package target, and Println is looked up in that
  // package's stub. For `p.Name` with a local p, Name is recorded as unresolved, because finding
  // fields and methods needs the type of p.
  auto operand = nth_expr(sel, 0);
  if (operand) resolve_expr(*operand, scope);
  auto name_tok = id_token(sel);
  if (!name_tok) return;
  std::optional<DeclRef> decl;
  if (operand && is(*operand, GoNodeKind::IdExpr)) {
    if (auto q = id_token(*operand)) {
      const auto qt = q->text();
      const auto qid = lookup_name(std::string_view(qt));
      const DeclRef* b = qid ? scope.lookup(*qid) : nullptr;
      const auto* var = b ? b->get_if<DeclRef::Var>() : nullptr;
      const auto* pack = var ? std::get_if<InternedVarTarget::Pack>(&var->target.v) : nullptr;
      const auto nt = name_tok->text();
      const std::string_view name(nt);
      // The qualifier is looked up through the scopes like any other name, so a local variable
      // called `fmt` hides the import, and its selections take the unresolved path.
      if (pack && !is_unexported_name(name)) {
        const std::string_view path = name_text(pack->path);
        const GoPackId& own = res_.pack->pid();
        // Round 0 asks the production stub. Round 1 asks the in-package test stub, and only when
        // an external test package selects from the very package it tests, as its test files may
        // export extra names. A hit in round 0 ends the loop.
        for (int k = 0; k < 2 && !decl; ++k) {
          if (k == 1 && !(own.kind == GoPackKind::TestPack && own.path == path)) break;
          const Stub* stub = stub_of(pack->path, k == 1);
          if (!stub) continue;
          const PackIdView pid = pid_view(stub->pack_id());
          // The sections exclude each other in a valid package, so the order matters only for
          // broken code: function, variable, type, alias.
          if (stub->lookup_func(name))
            decl = intern_ref(RefTarget(RefTarget::Func{pid, name}));
          else if (stub->lookup_var_const(name))
            decl =
                intern_ref(RefTarget(RefTarget::Var{name, VarTarget(VarTarget::QName{pid, name})}));
          else if (stub->lookup_ty(name))
            decl = intern_ref(RefTarget(RefTarget::Ty{name, TyTarget(TyTarget::QName{pid, name})}));
          else if (stub->lookup_alias(name))
            decl = intern_ref(
                RefTarget(RefTarget::TyAlias{name, TyTarget(TyTarget::QName{pid, name})}));
        }
      }
    }
  }
  record_id_ref(*name_tok, std::move(decl), &scope, std::nullopt);
}

// ---- type expressions ----

template <typename L, ResolveClient C>
void Resolver<L, C>::resolve_ty_expr(const Ref& t, const ScopeT& scope) {
  using namespace resolve_detail;
  DepthGuard g(depth_);
  if (g.too_deep() || t.is_token()) return;
  switch (static_cast<GoNodeKind>(t.kind().kind)) {
    case GoNodeKind::IdExpr: {
      auto tok = id_token(t);
      if (!tok) return;
      const auto text = tok->text();
      typename ScopeT::Hit hit;
      if (auto id = lookup_name(std::string_view(text))) {
        // Only a type or an alias may stand here. If the nearest binding of the name is something
        // else, the identifier is recorded as unresolved, and an outer type hidden by it is not
        // considered.
        hit = scope.find(*id);
        const DeclRef* b = hit.decl;
        if (!b || !(b->get_if<DeclRef::Ty>() || b->get_if<DeclRef::TyAlias>())) hit = {};
      }
      record_hit(*tok, hit, &scope, std::nullopt);
      return;
    }
    case GoNodeKind::SelExpr:
      resolve_sel_ty(t, scope);
      return;
    case GoNodeKind::IdxExpr:
      // A generic instantiation such as `Map[K, V]`: the base type first, then each type argument.
      if (auto b = first_type(t)) resolve_ty_expr(*b, scope);
      if (auto list = child_of(t, GoNodeKind::ExprList))
        for (std::optional<Ref> c = list->first_child(); c; c = c->next_sibling())
          if (is_type(*c)) resolve_ty_expr(*c, scope);
      return;
    case GoNodeKind::ParensExpr:
    case GoNodeKind::StarExpr:
    case GoNodeKind::SliceType:
    case GoNodeKind::ChanType:
    // This operator in a type position is the `~T` of a constraint; like a pointer or parentheses,
    // it only wraps one type.
    case GoNodeKind::UnaryBitCompExpr:
      if (auto c = first_type(t)) resolve_ty_expr(*c, scope);
      return;
    case GoNodeKind::ArrayType:
      // The element is the type after "]". The length is walked as an expression, since `[N]int`
      // names a constant there, which the type walk would reject.
      if (auto el = after_tok(t, GoTokenKind::RightSquare, [](const Ref& c) { return is_type(c); }))
        resolve_ty_expr(*el, scope);
      if (auto len = array_len(t)) resolve_expr(*len, scope);
      return;
    case GoNodeKind::MapType:
      if (auto k = after_tok(t, GoTokenKind::LeftSquare, [](const Ref& c) { return is_type(c); }))
        resolve_ty_expr(*k, scope);
      if (auto v = after_tok(t, GoTokenKind::RightSquare, [](const Ref& c) { return is_type(c); }))
        resolve_ty_expr(*v, scope);
      return;
    case GoNodeKind::StructType:
      for (std::optional<Ref> f = t.first_child(); f; f = f->next_sibling())
        if (is(*f, GoNodeKind::FieldSpec))
          if (auto ft = first_type(*f)) resolve_ty_expr(*ft, scope);
      return;
    case GoNodeKind::FnType:
      if (auto sign = child_of(t, GoNodeKind::FuncSign)) resolve_sign_tys(*sign, scope);
      return;
    case GoNodeKind::IntfcType:
      // A method element contributes the types of its signature. A type element contributes each
      // term of its union, so `~int | Named` visits both.
      for (std::optional<Ref> el = t.first_child(); el; el = el->next_sibling()) {
        if (is(*el, GoNodeKind::MethodElem)) {
          if (auto sign = child_of(*el, GoNodeKind::FuncSign)) resolve_sign_tys(*sign, scope);
        } else if (is(*el, GoNodeKind::TyElem)) {
          for (std::optional<Ref> c = el->first_child(); c; c = c->next_sibling())
            if (is_type(*c)) resolve_ty_expr(*c, scope);
        }
      }
      return;
    default:
      return;
  }
}

template <typename L, ResolveClient C>
void Resolver<L, C>::resolve_sel_ty(const Ref& sel, const ScopeT& scope) {
  using namespace resolve_detail;
  auto q = first_type(sel);
  auto name_tok = id_token(sel);
  // A selector whose left side is no plain name cannot be a package-qualified type. What can be
  // walked is walked, and the name is marked unresolved.
  if (!q || !is(*q, GoNodeKind::IdExpr)) {
    if (q) resolve_ty_expr(*q, scope);
    if (name_tok) record_id_ref(*name_tok, std::nullopt, &scope, std::nullopt);
    return;
  }
  auto qtok = id_token(*q);
  if (!qtok) return;
  const auto qt = qtok->text();
  const auto qid = lookup_name(std::string_view(qt));
  const DeclRef* b = qid ? scope.lookup(*qid) : nullptr;
  const auto* var = b ? b->get_if<DeclRef::Var>() : nullptr;
  const auto* pack = var ? std::get_if<InternedVarTarget::Pack>(&var->target.v) : nullptr;
  // In a type, only an imported package may stand before the dot. A qualifier that is a variable,
  // a type or unknown is itself recorded as unresolved, although resolve_sel would accept it as an
  // operand.
  if (!pack) {
    record_id_ref(*qtok, std::nullopt, &scope, std::nullopt);
    return;
  }
  const std::uint32_t path_id = pack->path;
  // The qualifier goes through record_hit and so shares one record with the other uses of the same
  // import.
  record_hit(*qtok, scope.find(*qid), &scope, std::nullopt);
  if (!name_tok) return;
  const auto nt = name_tok->text();
  const std::string_view name(nt);
  const std::string_view path = name_text(path_id);
  const GoPackId& own = res_.pack->pid();
  std::optional<DeclRef> decl;
  // The same two rounds as in resolve_sel, but only types and aliases are accepted: a function's
  // name in a type position is recorded as unresolved.
  for (int k = 0; k < 2 && !decl; ++k) {
    if (k == 1 && !(own.kind == GoPackKind::TestPack && own.path == path)) break;
    const Stub* stub = stub_of(path_id, k == 1);
    if (!stub) continue;
    const PackIdView pid = pid_view(stub->pack_id());
    if (stub->lookup_ty(name))
      decl = intern_ref(RefTarget(RefTarget::Ty{name, TyTarget(TyTarget::QName{pid, name})}));
    else if (stub->lookup_alias(name))
      decl = intern_ref(RefTarget(RefTarget::TyAlias{name, TyTarget(TyTarget::QName{pid, name})}));
  }
  record_id_ref(*name_tok, std::move(decl), &scope, std::nullopt);
}

template <typename L, ResolveClient C>
void Resolver<L, C>::resolve_sign_tys(const Ref& sign, const ScopeT& scope) {
  using namespace resolve_detail;
  // Results come in two forms: a second ParamList for `(n int, err error)`, or a bare type
  // directly under the signature for `func() int`. A valid signature has at most one of them, and
  // a missing one is skipped.
  if (auto p = nth_child_of(sign, GoNodeKind::ParamList, 0)) resolve_param_tys(*p, scope);
  if (auto r = nth_child_of(sign, GoNodeKind::ParamList, 1)) resolve_param_tys(*r, scope);
  if (auto t = first_type(sign)) resolve_ty_expr(*t, scope);
}

template <typename L, ResolveClient C>
void Resolver<L, C>::resolve_param_tys(const Ref& list, const ScopeT& scope) {
  using namespace resolve_detail;
  // Only types are visited. The parameter names are declared by declare_sign_params when the
  // body's scope opens.
  for (std::optional<Ref> p = list.first_child(); p; p = p->next_sibling())
    if (is(*p, GoNodeKind::ParamSpec))
      if (auto t = first_type(*p)) resolve_ty_expr(*t, scope);
}

template <typename L, ResolveClient C>
void Resolver<L, C>::resolve_ty_spec(const Ref& spec, const ScopeT& scope) {
  using namespace resolve_detail;
  // The scope is opened for every spec, generic or not, so a listener sees each type declaration.
  // The flag in the key tells a definition from an alias.
  ScopeT s(ScopeKey<Ref>{ScopeKind::TyDef, spec, is(spec, GoNodeKind::TyDefSpec)}, &scope);
  open_scope(s);
  // Constraints and the type itself see the parameters that open_scope declared. For `type Pair[K
  // comparable, V any] struct { k K; v V }` both field types find them in s, before any outer type
  // named K or V.
  if (auto tpl = child_of(spec, GoNodeKind::TyParamList)) resolve_ty_param_constraints(*tpl, s);
  if (auto t = first_type(spec)) resolve_ty_expr(*t, s);
}

template <typename L, ResolveClient C>
void Resolver<L, C>::resolve_ty_param_constraints(const Ref& list, const ScopeT& scope) {
  using namespace resolve_detail;
  for (std::optional<Ref> d = list.first_child(); d; d = d->next_sibling()) {
    if (!is(*d, GoNodeKind::TyParamDecl)) continue;
    // The parameter's name is passed over and only its constraint is walked. Each term of a union
    // such as `int | string` is a separate child and is resolved by itself.
    if (auto el = child_of(*d, GoNodeKind::TyElem))
      for (std::optional<Ref> c = el->first_child(); c; c = c->next_sibling())
        if (is_type(*c)) resolve_ty_expr(*c, scope);
  }
}

}  // namespace qelvish::go_ty
