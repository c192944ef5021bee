/*
 * Answers questions about types declared inside bodies by going back to their syntax: a file URL
 * and a node id lead to a live node, the function around it is resolved, and the node is converted
 * to a type or a generic declaration. Results are kept by node key in the maps of `memos`, and the
 * receiver walk hands over its answer through such a map too. The second half starts from resolved
 * references: it finds the literal that declares a member of an unnamed struct or interface type
 * by comparing types, and it collects the tokens that refer to given targets.
 */
#pragma once
// Definitions of TyChecker's answers about Local types (types declared inside function bodies
// and type parameters), of selects_ptr_method, and of the syntax behind fields of unnamed struct
// types and resolved references.

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include <absl/container/flat_hash_set.h>

#include "go/lang/ast/access.hpp"
#include "go/ty/check/checker_impl.hpp"
#include "go/ty/ty/copy.hpp"
#include "go/ty/ty/subst.hpp"
#include "go/ty/ty/text.hpp"

namespace qelvish::go_ty {

// Files and trees are parallel lists: the position of the URL among the package's files is the
// index of its tree. An unknown URL, a file without a tree and an empty tree slot give none.
template <typename L, typename C>
std::optional<typename L::Ref> TyChecker<L, C>::node_at(const url::Url& file,
                                                        core::NodeId node) const {
  const auto& files = pack.files();
  const std::string_view key = file.as_str();
  // The binary search needs the files sorted by the text of their URLs. It stops at the first URL
  // not less than the key, so equality is still tested below.
  auto it =
      std::lower_bound(files.begin(), files.end(), key,
                       [](const auto& f, std::string_view k) { return f.url().as_str() < k; });
  if (it == files.end() || it->url().as_str() != key) return std::nullopt;
  const std::size_t i = static_cast<std::size_t>(it - files.begin());
  if (i >= resolution.trees.size()) return std::nullopt;
  auto root = L::root(resolution.trees[i]);
  if (!root) return std::nullopt;
  return syn::live_node(L::ref(*root), node);
}

namespace check_detail {

// The top-level declaration that holds a node (or is it); none for a node outside any.
template <typename N>
std::optional<N> top_decl_of(const N& node) {
  // The test looks at the parent, so a token inside a function body climbs to the FnDecl directly
  // under the root, while the root itself, having no parent, gives none.
  for (std::optional<N> p = node; p; p = p->parent()) {
    auto up = p->parent();
    if (up && syn::is(*up, syn::GoNodeKind::Root)) return p;
  }
  return std::nullopt;
}

}  // namespace check_detail

// A declaration inside a function body converts against the body's names: resolve them first.
template <typename L, typename C>
void TyChecker<L, C>::resolve_enclosing_fn(const Ref& node) {
  // For a node under another kind of top-level declaration, or under none, this does nothing.
  std::optional<Ref> top = check_detail::top_decl_of(node);
  if (top && syn::is(*top, syn::GoNodeKind::FnDecl)) resolve_decl_once(*top);
}

template <typename L, typename C>
std::optional<GenericId> TyChecker<L, C>::generic_decl_of_node(const url::Url& file,
                                                               core::NodeId id) {
  auto node = node_at(file, id);
  if (!node) return std::nullopt;
  const NodeKey key = node_key(*node);
  // The map holds a none for a node that is not a TyDefSpec, so finding the key settles the
  // question even when the value is empty.
  if (auto it = memos->local_generic_decls.find(key); it != memos->local_generic_decls.end())
    return it->second;
  std::optional<GenericId> g;
  if (syn::is(*node, syn::GoNodeKind::TyDefSpec)) {
    resolve_enclosing_fn(*node);
    TyConvCtx<L> cx = conv_ctx();
    g = generic_from_ty_spec<L>(cx, *node);
  }
  // The entry is written by key after the conversion, not through the iterator from above, since
  // the conversion can change the map.
  memos->local_generic_decls[key] = g;
  return g;
}

template <typename L, typename C>
std::optional<GenericId> TyChecker<L, C>::alias_decl_ty(const url::Url& file, core::NodeId id) {
  auto node = node_at(file, id);
  if (!node) return std::nullopt;
  const NodeKey key = node_key(*node);
  // An alias is answered by its own map and a defined type by local_generic_decls, so a TyDefSpec
  // gives none here.
  if (!syn::is(*node, syn::GoNodeKind::TyAliasSpec)) {
    memos->local_alias_decls[key] = std::nullopt;
    return std::nullopt;
  }
  if (auto it = memos->local_alias_decls.find(key); it != memos->local_alias_decls.end())
    return it->second;
  resolve_enclosing_fn(*node);
  TyConvCtx<L> cx = conv_ctx();
  const GenericId g = generic_from_ty_spec<L>(cx, *node);
  memos->local_alias_decls[key] = g;
  return g;
}

// For a type parameter the answer is its constraint. The node is either the parameter's
// declaration or, in a method, the identifier in the receiver's type arguments that names it; a
// node of another kind gives none.
template <typename L, typename C>
std::optional<TyId> TyChecker<L, C>::underlying_of_local(const url::Url& file, core::NodeId id) {
  auto node = node_at(file, id);
  if (!node) return std::nullopt;
  const NodeKey key = node_key(*node);
  if (auto it = memos->local_decl_tys.find(key); it != memos->local_decl_tys.end())
    return it->second;
  if (syn::is(*node, syn::GoNodeKind::TyParamDecl)) {
    // A declaration without a constraint element of its own leaves this empty, and the none is
    // recorded like a real answer.
    std::optional<TyId> c;
    if (auto elem = syn::child(*node, syn::GoNodeKind::TyElem)) {
      resolve_enclosing_fn(*node);
      TyConvCtx<L> cx = conv_ctx();
      c = constraint_of_ty_elem<L>(cx, *elem);
    }
    memos->local_decl_tys[key] = c;
    return c;
  }
  if (syn::is(*node, syn::GoNodeKind::IdExpr)) {
    // The call's own result is none whatever it finds. It writes the constraints of the receiver's
    // arguments into the map, so the answer is read from there by a second lookup.
    underlying_of_recv_arg(*node);
    if (auto it = memos->local_decl_tys.find(key); it != memos->local_decl_tys.end())
      return it->second;
  }
  // Reached also when the receiver could not be matched with a declared type; the recorded none
  // spares the next request the same climb.
  memos->local_decl_tys[key] = std::nullopt;
  return std::nullopt;
}

// Records the constraints of every type argument of the receiver that names `id`: the receiver
// type's parameters paired with the receiver's arguments by position.
template <typename L, typename C>
std::optional<TyId> TyChecker<L, C>::underlying_of_recv_arg(const Ref& id) {
  using K = syn::GoNodeKind;
  // A receiver belongs to a function declaration, so function literals on the way up are passed
  // over.
  std::optional<Ref> fn;
  for (std::optional<Ref> p = id; p; p = p->parent())
    if (syn::is(*p, K::FnDecl)) {
      fn = p;
      break;
    }
  if (!fn) return std::nullopt;
  auto recv = syn::child(*fn, K::MethodReceiver);
  if (!recv) return std::nullopt;
  auto info = go_lang::parse_method_recv(*recv);
  if (!info || !info->ty_args) return std::nullopt;
  const auto base_text = info->ty_name.text();
  // The constraints are not written in the receiver: they come from the package stub's declaration
  // of the type, found by its base name.
  auto entry = stub.lookup_ty(std::string_view(base_text));
  if (!entry) return std::nullopt;
  const TyTable& src = stub.table();
  const GenericDecl& decl = src.generic(entry->decl);
  const auto params = src.param_list(decl.tparams);

  std::vector<Ref> args;
  for (std::optional<Ref> a = info->ty_args->node().first_child(); a; a = a->next_sibling())
    if (syn::is_type(*a)) args.push_back(*a);

  // Maps the declared parameter names to the receiver's own. For `type Pair[K, V any]` and the
  // receiver `Pair[A, B]`, K is bound to the node of A and V to the node of B.
  TyVarBinding binding{{}, pack_id(), tree_url(id)};
  const std::size_t n = std::min(args.size(), params.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!syn::is(args[i], K::IdExpr)) continue;
    binding.decls[std::string(src.str(src.param(params[i]).name))] =
        BoundTyParam{args[i].id(), args[i].text_string()};
  }
  // A separate loop, because a constraint may mention a later parameter: in `[S ~[]E, E any]` the
  // constraint of S needs the binding of E.
  for (std::size_t i = 0; i < params.size(); ++i) {
    const Param& p = src.param(params[i]);
    std::optional<TyId> c;
    // The constraint's id belongs to the stub's table, so the type is copied into the checker's
    // table before its variables are replaced there.
    if (auto pc = p.constraint()) c = bind_ty_vars(table, binding, copy_ty(src, *pc, table));
    // There may be fewer arguments than parameters, so the index is tested before the argument is
    // read.
    if (i < n && syn::is(args[i], K::IdExpr)) memos->local_decl_tys[node_key(args[i])] = c;
  }
  return std::nullopt;
}

// Tells whether selecting on the node picks a method marked `ptr` while the node is not a pointer
// itself, as in `v.M()` where M is declared on *T and v is a T.
template <typename L, typename C>
bool TyChecker<L, C>::selects_ptr_method(const Ref& node) {
  // A node that is not an expression has no value type to look at and goes straight to the
  // selector test.
  if (syn::is_expr(node)) {
    const TyId t = memo_node_ty(node);
    if (table.data_of(t).template is<TyData::Ptr>()) return false;
  }
  auto sel = node.parent();
  if (!sel || !syn::is(*sel, syn::GoNodeKind::SelExpr)) return false;
  auto name = syn::id_token(*sel);
  if (!name) return false;
  const DeclRef* ref = resolution.interned_ref_of_node(*name);
  if (!ref) return false;
  const auto* m = ref->template get_if<DeclRef::Method>();
  return m && m->ptr;
}

namespace check_detail {

// The field spec of a struct type literal that declares `name`: its name token, or the spec of
// an embedded field whose type's base name it is.
template <typename N>
std::optional<N> struct_field_named(const N& st, std::string_view name) {
  using K = syn::GoNodeKind;
  for (std::optional<N> spec = st.first_child(); spec; spec = spec->next_sibling()) {
    if (!syn::is(*spec, K::FieldSpec)) continue;
    // A spec can declare several names, as in `a, b int`; the result is the matching name's token,
    // not the spec. A spec with a name list is not tried as an embedded field.
    if (auto ids = syn::child(*spec, K::IdList)) {
      for (std::optional<N> id = ids->first_child(); id; id = id->next_sibling())
        if (syn::is_tok(*id, syn::GoTokenKind::Id) && std::string_view(id->text()) == name)
          return id;
      continue;
    }
    if (auto emb = go_lang::child<go_lang::Type>(*spec))
      if (auto base = go_lang::base_name(*emb); base && *base == name) return spec;
  }
  return std::nullopt;
}

// The name token of the method `name` that an interface type literal declares itself.
template <typename N>
std::optional<N> intfc_method_named(const N& it, std::string_view name) {
  for (std::optional<N> e = it.first_child(); e; e = e->next_sibling()) {
    if (!syn::is(*e, syn::GoNodeKind::MethodElem)) continue;
    auto id = syn::id_token(*e);
    if (id && std::string_view(id->text()) == name) return id;
  }
  return std::nullopt;
}

}  // namespace check_detail

// The reference holds the owner's type and the member's name but no position, so the declaration
// is found by looking for a literal of the same type that declares the name. A token without a
// reference, or with an owner that is not an unnamed type, gives none.
template <typename L, typename C>
std::optional<typename L::Ref> TyChecker<L, C>::anon_member_decl(const Ref& tok,
                                                                 const std::optional<Ref>& near) {
  const DeclRef* ref = resolution.interned_ref_of_node(tok);
  if (!ref) return std::nullopt;
  const InternedTyTarget* owner = nullptr;
  std::uint32_t name_id = 0;
  bool intfc = false;
  if (const auto* f = ref->template get_if<DeclRef::Field>()) {
    owner = &f->ty;
    name_id = f->name;
  } else if (const auto* m = ref->template get_if<DeclRef::Method>()) {
    owner = &m->recv_ty;
    name_id = m->name;
    intfc = true;
  }
  const auto* anon = owner ? std::get_if<InternedTyTarget::Anon>(&owner->v) : nullptr;
  if (!anon) return std::nullopt;
  const std::string name(resolution.interner.get(name_id));
  // Aliases and constness are removed on both sides and both types live in one interned table, so
  // comparing ids is enough to compare the types.
  const TyId want = expand_aliases_fresh(*this, strip_cnst(table, anon->ty));
  const std::optional<Ref> from = near ? near : tok;
  if (auto f = member_in_literals(name, intfc, from, [&](TyId ty) {
        return expand_aliases_fresh(*this, strip_cnst(table, ty)) == want;
      }))
    return f;
  // An array length that the package's stub could not evaluate (a Sizeof of a type declared
  // further on) is unknown in the reference's type but known in the literal's.
  const std::string want_text = ty_debug_string(table, want);
  // The looser comparison concerns array lengths alone, so a type whose text has no array ends the
  // search here.
  if (want_text.find("arr(") == std::string::npos) return std::nullopt;
  return member_in_literals(name, intfc, from, [&](TyId ty) {
    return ty_debug_texts_match(
        ty_debug_string(table, expand_aliases_fresh(*this, strip_cnst(table, ty))), want_text);
  });
}

// The same search for a type known by its debug text, which does not depend on the ids of this
// checker's table. `want` must have the form that ty_debug_string gives after alias expansion.
template <typename L, typename C>
std::optional<typename L::Ref> TyChecker<L, C>::anon_member_decl_of(
    std::string_view name, bool intfc, std::string_view want, const std::optional<Ref>& near) {
  const auto text = [&](TyId ty) {
    return ty_debug_string(table, expand_aliases_fresh(*this, strip_cnst(table, ty)));
  };
  // The exact comparison goes through every place before the loose one starts. In a single pass, a
  // nearby literal that matches loosely would win over an exact match further away.
  if (auto f = member_in_literals(name, intfc, near, [&](TyId ty) { return text(ty) == want; }))
    return f;
  // Array lengths that one side could not evaluate (see anon_member_decl).
  if (want.find("arr(") == std::string_view::npos) return std::nullopt;
  return member_in_literals(name, intfc, near,
                            [&](TyId ty) { return ty_debug_texts_match(text(ty), want); });
}

// Searches outwards from `near`: its subtree, its top-level declaration, its whole tree, then the
// other trees. The first match wins, so of several literals of the same type the closest group is
// preferred. Without `near`, just the loop over the trees runs.
template <typename L, typename C>
template <typename Same>
std::optional<typename L::Ref> TyChecker<L, C>::member_in_literals(std::string_view name,
                                                                   bool intfc,
                                                                   const std::optional<Ref>& near,
                                                                   const Same& same) {
  const syn::GoNodeKind lit_kind = intfc ? syn::GoNodeKind::IntfcType : syn::GoNodeKind::StructType;
  const std::optional<Ref> top = near ? check_detail::top_decl_of(*near) : std::nullopt;
  auto search = [&](const Ref& under, const std::optional<Ref>& skip) -> std::optional<Ref> {
    core::Descendants<Ref> d(under);
    while (auto n = d.next()) {
      if (!syn::is(*n, lit_kind)) continue;
      // Passes over what the previous step has searched. Ranges are comparable within one tree,
      // hence the tree test first. With a skipped range 40..60, a literal at 45..50 is left out
      // but one at 30..70 around it is still examined.
      if (skip && tree_ptr(*n) == tree_ptr(*skip) && skip->range().covers(n->range())) continue;
      // The literal of a defined type declares that type's members, never an unnamed type's,
      // even where the two types have the same shape.
      if (auto up = n->parent(); up && syn::is(*up, syn::GoNodeKind::TyDefSpec)) continue;
      auto f = intfc ? check_detail::intfc_method_named(*n, name)
                     : check_detail::struct_field_named(*n, name);
      // The name is tested before the type, so a body is resolved and a literal converted just for
      // candidates that declare the member.
      if (!f) continue;
      resolve_enclosing_fn(*n);
      if (same(ty_from_node(*n))) return f;
    }
    return std::nullopt;
  };
  if (near)
    if (auto f = search(*near, std::nullopt)) return f;
  if (top)
    if (auto f = search(*top, near)) return f;
  std::optional<Ref> own_root;
  // The last node reached by climbing is the root. This also covers a `near` whose tree is not
  // among the resolution's trees.
  for (std::optional<Ref> p = near; p; p = p->parent()) own_root = p;
  if (own_root)
    if (auto f = search(*own_root, top)) return f;
  for (const auto& tree : resolution.trees) {
    auto root = L::root(tree);
    if (!root) continue;
    const Ref r = L::ref(*root);
    if (own_root && tree_ptr(r) == tree_ptr(*own_root)) continue;
    if (auto f = search(r, std::nullopt)) return f;
  }
  return std::nullopt;
}

// Groups the referring tokens by target, in the order in which targets are first met; a target
// without references has no entry. For targets A, B and tokens B, A, B the result is B with two
// nodes, then A with one.
template <typename L, typename C>
std::vector<std::pair<RefTarget, std::vector<typename L::Node>>> TyChecker<L, C>::map_resolved_refs(
    std::span<const RefTarget> targets, const std::optional<Ref>& within) const {
  std::vector<std::pair<RefTarget, std::vector<Node>>> out;
  if (targets.empty()) return out;
  // The index in `out` of a target's entry, or -1 until its first reference is found.
  std::vector<int> slot(targets.size(), -1);
  // A reference's token spells its target's name: tokens are picked by text first.
  absl::flat_hash_set<std::string_view> names;
  for (const RefTarget& t : targets)
    names.insert(std::visit([](const auto& x) -> std::string_view { return x.name; }, t.v));
  const auto walk = [&](const Ref& top) {
    core::Descendants<Ref> d(top);
    while (auto n = d.next()) {
      if (!syn::is_tok(*n, syn::GoTokenKind::Id)) continue;
      const auto text = n->text();
      if (!names.contains(std::string_view(text))) continue;
      const DeclRef* r = resolution.interned_ref_of_node(*n);
      if (!r) continue;
      const RefTarget v = view_decl_ref(*r, resolution.interner);
      for (std::size_t i = 0; i < targets.size(); ++i) {
        if (!(targets[i] == v)) continue;
        if (slot[i] < 0) {
          slot[i] = static_cast<int>(out.size());
          out.emplace_back(targets[i], std::vector<Node>{});
        }
        out[static_cast<std::size_t>(slot[i])].second.push_back(L::own(*n));
        // The first equal target takes the token, so a duplicate in `targets` gets no entry of its
        // own.
        break;
      }
    }
  };
  // A given subtree replaces the walk over the package's trees.
  if (within) {
    walk(*within);
    return out;
  }
  for (const auto& tree : resolution.trees)
    if (auto root = L::root(tree)) walk(L::ref(*root));
  return out;
}

}  // namespace qelvish::go_ty
