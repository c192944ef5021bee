/*
 * Turns Go type-expression syntax into interned type ids by recursive descent. ty_from_node is the
 * hub: it picks a branch by the node's type variant, and the helpers for structs, interfaces,
 * instantiations and signatures call back into it for their parts. Leaves are names, looked up
 * through the resolution's references or, for a selector, through package stubs. Nothing is
 * reported on failure; an Err type takes the place of the bad part and the composite around it is
 * still built. The context carries the one mutable counter, the nesting depth, which all of these
 * calls share.
 */
#pragma once
// Definitions of the type-expression conversion (ty_conv.hpp).

#include <string>
#include <vector>

#include "go/ty/check/const_eval.hpp"
#include "go/ty/check/ty_conv.hpp"
#include "go/ty/resolve/nodes.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_ty {

namespace conv_detail {

// Without `verbose` the message is constant, so all such failures intern to one type; with it,
// failures on nodes with different first lines become different types.
template <typename L>
TyId fail(TyConvCtx<L>& cx, const typename L::Ref& n) {
  if (!cx.verbose) return cx.table.mk_ty(TyData::Err{"Can't create type"});
  const std::string msg = "Can't create type for " + short_node_text(n);
  return cx.table.mk_ty(TyData::Err{msg});
}

template <typename L>
TyId no_type(TyConvCtx<L>& cx) {
  return cx.table.mk_ty(TyData::Err{"No Type"});
}

template <typename L>
TyId conv_opt(TyConvCtx<L>& cx, const std::optional<typename L::Ref>& n) {
  return ty_from_node<L>(cx, n);
}

// The TyParamDecl named `name` in the type-parameter list of a declaring node.
template <typename N>
std::optional<N> ty_param_decl_named(const N& decl, std::string_view name) {
  // Answers nullopt both for a declaration without a type-parameter list and for a name missing
  // from it; of two parameters with the same name the first one wins.
  auto list = syn::child(decl, syn::GoNodeKind::TyParamList);
  if (!list) return std::nullopt;
  for (std::optional<N> p = list->first_child(); p; p = p->next_sibling()) {
    if (!syn::is(*p, syn::GoNodeKind::TyParamDecl)) continue;
    auto id = syn::id_token(*p);
    if (id && std::string_view(id->text()) == name) return p;
  }
  return std::nullopt;
}

// Converts a plain name by way of the reference recorded on its Id token. The reference must be to
// a type or an alias, and its target then decides the form: a package-level name becomes Named, a
// package-level declaration's type parameter becomes TyVar or Local, and a declaration in the same
// tree is judged by the kind of its declaring node.
template <typename L>
TyId named_ty(TyConvCtx<L>& cx, const typename L::Ref& n) {
  using Ref = typename L::Ref;
  auto tok = syn::id_token(n);
  if (!tok) return fail(cx, n);
  const DeclRef* ref = cx.res.interned_ref_of_node(*tok);
  if (!ref) return fail(cx, n);
  const auto& in = cx.res.interner;
  const InternedTyTarget* target = nullptr;
  bool alias = false;
  if (auto* t = ref->template get_if<DeclRef::Ty>()) {
    target = &t->target;
  } else if (auto* a = ref->template get_if<DeclRef::TyAlias>()) {
    target = &a->target;
    alias = true;
  }
  if (!target) return fail(cx, n);
  if (auto* q = std::get_if<InternedTyTarget::QName>(&target->v))
    return cx.table.mk_ty(TyData::Named{in.get(q->pid.path), q->pid.kind, in.get(q->name)});
  if (auto* tv = std::get_if<InternedTyTarget::QNameTyVar>(&target->v)) {
    const std::string_view name = in.get(tv->name);
    if (cx.ty_vars) return cx.table.mk_ty(TyData::TyVar{name});
    // A type parameter of a package-level declaration is one Local, declared by its TyParamDecl.
    if (auto decl = cx.res.pack_decl_node_by_name(in.get(tv->decl_name))) {
      const Ref d = L::ref(*decl);
      // Anchoring the Local at the declaration rather than at this use is what gives all uses of
      // `T` in `func F[T any](a, b T)` the same id.
      if (auto p = ty_param_decl_named(d, name))
        return mk_local_ty(cx.table, cx.res.pack->pid(), *p, name, p->id());
    }
    // With no declaration to anchor to, the using node stands in for it, so two uses of the name
    // get two different types.
    return mk_local_ty(cx.table, cx.res.pack->pid(), n, name, n.id());
  }
  if (auto* loc = std::get_if<InternedTyTarget::Local>(&target->v)) {
    // The declaring node lies in the identifier's own tree.
    std::optional<Ref> d = syn::live_node(n, loc->id);
    if (!d) return fail(cx, n);
    const std::string_view ref_name = alias ? in.get(ref->template get_if<DeclRef::TyAlias>()->name)
                                            : in.get(ref->template get_if<DeclRef::Ty>()->name);
    // An alias is not expanded here: the result is a Local at the alias's own node, under the name
    // the reference holds.
    if (alias) return mk_local_ty(cx.table, cx.res.pack->pid(), *d, ref_name, loc->id);
    if (syn::is(*d, syn::GoNodeKind::TyParamDecl)) {
      auto id = syn::id_token(*d);
      const auto text = id ? id->text() : decltype(id->text())();
      const std::string_view pname(text);
      auto list = d->parent();
      // Looks two levels up, from the parameter to its list to the owner of the list. A parameter
      // owned by a type or alias spec must be a TyVar even without `ty_vars`, because
      // generic_from_ty_spec stores the body beside the parameter names. A function's own
      // parameter fails this test and becomes a Local.
      const bool in_ty_spec = list && syn::is(*list, syn::GoNodeKind::TyParamList) &&
                              list->parent() &&
                              (syn::is(*list->parent(), syn::GoNodeKind::TyDefSpec) ||
                               syn::is(*list->parent(), syn::GoNodeKind::TyAliasSpec));
      if (in_ty_spec || cx.ty_vars) return cx.table.mk_ty(TyData::TyVar{pname});
      return mk_local_ty(cx.table, cx.res.pack->pid(), *d, pname, loc->id);
    }
    // Go also lets a bare identifier introduce a type parameter, as `K` does in the receiver `(m
    // *Map[K])`; it follows the same TyVar or Local choice as a function's parameter.
    if (syn::is(*d, syn::GoNodeKind::IdExpr)) {
      const auto text = d->text();
      if (cx.ty_vars) return cx.table.mk_ty(TyData::TyVar{std::string_view(text)});
      return mk_local_ty(cx.table, cx.res.pack->pid(), *d, std::string_view(text), loc->id);
    }
    if (syn::is(*d, syn::GoNodeKind::TyDefSpec)) {
      auto id = syn::id_token(*d);
      const auto text = id ? id->text() : decltype(id->text())();
      return mk_local_ty(cx.table, cx.res.pack->pid(), *d, std::string_view(text), loc->id);
    }
    return fail(cx, n);
  }
  return fail(cx, n);
}

// Converts `pkg.Name`. The qualifier must resolve to an imported package, and the name must be
// found as a type or alias in one of that package's stubs; otherwise the result is the failure
// type.
template <typename L>
TyId sel_ty(TyConvCtx<L>& cx, const typename L::Ref& n) {
  auto qual = syn::type_child(n);
  if (!qual || !syn::is(*qual, syn::GoNodeKind::IdExpr)) return fail(cx, n);
  auto qtok = syn::id_token(*qual);
  if (!qtok) return fail(cx, n);
  const DeclRef* ref = cx.res.interned_ref_of_node(*qtok);
  const auto* var = ref ? ref->template get_if<DeclRef::Var>() : nullptr;
  const auto* pk = var ? std::get_if<InternedVarTarget::Pack>(&var->target.v) : nullptr;
  if (!pk) return fail(cx, n);
  const std::string_view path = cx.res.interner.get(pk->path);
  if (path == "C") {
    // Every type selected from the pseudo-package is one type.
    const auto qt = qual->text();
    // The type is named after the qualifier, not the selected name, so `C.int` and `C.long` get
    // the same id.
    return cx.table.mk_ty(TyData::Named{"C", GoPackKind::Prod, std::string_view(qt)});
  }
  // The selected name: the Id token child of the selector itself.
  auto sel = syn::id_token(n);
  if (!sel) return fail(cx, n);
  const auto sel_text = sel->text();
  const std::string_view name(sel_text);
  GoPackId cands[2] = {GoPackId{std::string(path), GoPackKind::Prod},
                       GoPackId{std::string(path), GoPackKind::Test}};
  const GoPackId& cur = cx.res.pack->pid();
  // The second candidate counts only when the current package is the TestPack of the same path,
  // which may also use what the Test variant declares. Prod is asked first, so a name present in
  // both is the Prod one, and the kind that matched becomes part of the type's identity.
  const int ncand = (cur.kind == GoPackKind::TestPack && cur.path == path) ? 2 : 1;
  for (int i = 0; i < ncand; ++i) {
    auto stub = cx.stubs.get_stub(cands[i]);
    if (!stub) continue;
    if (stub->lookup_ty(name) || stub->lookup_alias(name))
      return cx.table.mk_ty(TyData::Named{path, cands[i].kind, name});
  }
  return fail(cx, n);
}

// Each name in a field spec becomes its own field over one shared type, and an embedded type
// becomes a field flagged 1. For example `struct { a, b int; *p.T }` gives a and b with flag 0,
// then T with flag 1.
template <typename L>
TyId struct_ty(TyConvCtx<L>& cx, const typename L::Ref& n) {
  using Ref = typename L::Ref;
  std::vector<Field> fields;
  for (std::optional<Ref> c = n.first_child(); c; c = c->next_sibling()) {
    if (!syn::is(*c, syn::GoNodeKind::FieldSpec)) continue;
    auto ty_node = syn::type_child(*c);
    const TyId ty = ty_from_node<L>(cx, ty_node);
    if (auto ids = syn::child(*c, syn::GoNodeKind::IdList)) {
      for (std::optional<Ref> id = ids->first_child(); id; id = id->next_sibling()) {
        if (!syn::is_tok(*id, syn::GoTokenKind::Id)) continue;
        const auto t = id->text();
        fields.push_back(Field{cx.table.intern_str(std::string_view(t)), 0, ty});
      }
    } else if (ty_node) {
      // An embedded type that yields no base name still takes its place in the field list, under
      // an empty name.
      const std::string name = ty_base_name(*ty_node).value_or(std::string());
      fields.push_back(Field{cx.table.intern_str(name), 1, ty});
    }
  }
  return cx.table.mk_ty(TyData::Struct{cx.table.intern_fields(fields)});
}

template <typename L>
TyId intfc_ty(TyConvCtx<L>& cx, const typename L::Ref& n) {
  using Ref = typename L::Ref;
  std::vector<TyId> embedded;
  std::vector<Method> methods;
  for (std::optional<Ref> c = n.first_child(); c; c = c->next_sibling()) {
    if (syn::is(*c, syn::GoNodeKind::TyElem)) {
      embedded.push_back(constraint_of_ty_elem<L>(cx, *c));
    } else if (syn::is(*c, syn::GoNodeKind::MethodElem)) {
      auto sign = syn::child(*c, syn::GoNodeKind::FuncSign);
      // A method without a signature node is dropped, whereas one without a name token is kept
      // under an empty name.
      if (!sign) continue;
      auto id = syn::id_token(*c);
      const auto t = id ? id->text() : decltype(id->text())();
      const std::uint32_t name = cx.table.intern_str(std::string_view(t));
      methods.push_back(Method{name, sign_from_func_sign<L>(cx, *sign)});
    }
  }
  return cx.table.mk_ty(
      TyData::Intfc{cx.table.intern_ty_list(embedded), cx.table.intern_methods(methods)});
}

template <typename L>
TyId inst_ty(TyConvCtx<L>& cx, const typename L::Ref& n) {
  using Ref = typename L::Ref;
  auto list = syn::child(n, syn::GoNodeKind::ExprList);
  if (!list) return fail(cx, n);
  std::vector<TyId> args;
  // Arguments are parsed as an expression list, so whatever is not a type is skipped. The list can
  // then be shorter than the one written, and nothing here compares it with the base's parameter
  // count.
  for (std::optional<Ref> c = list->first_child(); c; c = c->next_sibling())
    if (syn::is_type(*c)) args.push_back(ty_from_node<L>(cx, c));
  const TyId base = ty_from_node<L>(cx, syn::type_child(n));
  return cx.table.mk_ty(TyData::Inst{base, cx.table.intern_ty_list(args)});
}

// The length of an ArrayType node: the value of the expression between its brackets.
template <typename L>
std::optional<std::uint64_t> arr_len(TyConvCtx<L>& cx, const typename L::Ref& n) {
  using Ref = typename L::Ref;
  auto open = syn::token(n, syn::GoTokenKind::LeftSquare);
  if (!open) return std::nullopt;
  for (std::optional<Ref> c = open->next_sibling(); c; c = c->next_sibling()) {
    // Stops at the bracket, so that for `[...]T` the element type is not mistaken for the length.
    if (syn::is_tok(*c, syn::GoTokenKind::RightSquare)) return std::nullopt;
    if (!syn::is_expr(*c)) continue;
    // Once an evaluator is present its answer is final, even when it is "unknown"; the literal
    // path below serves contexts without one.
    if (cx.consts) return cx.consts->arr_len(*c);
    if (!syn::is(*c, syn::GoNodeKind::IntLitExpr)) return std::nullopt;
    auto v = int_lit_value(c->text_string());
    // The range check is made on the wide value, before the narrowing cast: 0 and INT64_MAX are
    // accepted, and anything larger leaves the length unknown.
    if (!v || v->i < 0 || v->i > static_cast<__int128>(INT64_MAX)) return std::nullopt;
    return static_cast<std::uint64_t>(v->i);
  }
  return std::nullopt;
}

// Direction follows from token order: in `chan<- int` the arrow comes after the keyword, giving
// Send, and in `<-chan int` it comes before, giving Receive. With either token absent the channel
// is bidirectional.
template <typename L>
ChanDirection chan_dir(const typename L::Ref& n) {
  auto kw = syn::token(n, syn::GoTokenKind::KwChan);
  auto arrow = syn::token(n, syn::GoTokenKind::ChanDir);
  if (!kw || !arrow) return ChanDirection::Bidi;
  return arrow->offset() > kw->offset() ? ChanDirection::Send : ChanDirection::Receive;
}

}  // namespace conv_detail

template <typename L>
TyId ty_from_node(TyConvCtx<L>& cx, const std::optional<typename L::Ref>& ty) {
  using namespace conv_detail;
  using go_lang::TypeVariant;
  if (!ty) return no_type(cx);
  const auto& n = *ty;
  // Tested before the increment, so this early return leaves the counter balanced. Starting from
  // depth 0, 300 nested levels convert and the 301st becomes the error type.
  if (cx.depth >= kMaxTyConvDepth) return fail(cx, n);
  ++cx.depth;
  // Undoes the increment on every way out of the switch, exceptions included; a missed decrement
  // would make later conversions with the same context hit the limit too early.
  struct Leave {
    int& d;
    ~Leave() { --d; }
  } leave{cx.depth};
  TyTable& t = cx.table;
  switch (syn::type_variant(n)) {
    case TypeVariant::ParensType:
      // Parentheses leave no trace: `(int)` and `int` have the same id.
      return ty_from_node<L>(cx, syn::type_child(n));
    case TypeVariant::PtrType:
      return t.mk_ty(TyData::Ptr{ty_from_node<L>(cx, syn::type_child(n))});
    case TypeVariant::ArrayType: {
      // The element is sought after the closing bracket because in `[N]T` the length is an
      // identifier too and could be taken for the type child.
      const TyId elem = ty_from_node<L>(cx, syn::type_after(n, syn::GoTokenKind::RightSquare));
      return t.mk_ty(TyData::Arr{arr_len<L>(cx, n), elem});
    }
    case TypeVariant::SliceType: {
      // A `...T` parameter arrives as a slice variant as well; the flag keeps it distinct from
      // `[]T`.
      const bool variadic = syn::token(n, syn::GoTokenKind::RestArgs).has_value();
      return t.mk_ty(TyData::Slice{variadic, ty_from_node<L>(cx, syn::type_child(n))});
    }
    case TypeVariant::MapType: {
      // The brackets tell the two types apart: in `map[string]int` the key is the type after `[`
      // and the value the type after `]`.
      const TyId key = ty_from_node<L>(cx, syn::type_after(n, syn::GoTokenKind::LeftSquare));
      const TyId value = ty_from_node<L>(cx, syn::type_after(n, syn::GoTokenKind::RightSquare));
      return t.mk_ty(TyData::Map{key, value});
    }
    case TypeVariant::ChanType:
      return t.mk_ty(TyData::Chan{chan_dir<L>(n), ty_from_node<L>(cx, syn::type_child(n))});
    case TypeVariant::FnType: {
      auto sign = syn::child(n, syn::GoNodeKind::FuncSign);
      if (!sign) return fail(cx, n);
      return t.mk_ty(TyData::Func{sign_from_func_sign<L>(cx, *sign)});
    }
    case TypeVariant::UndType:
      return t.mk_ty(TyData::Tilde{ty_from_node<L>(cx, syn::type_child(n))});
    case TypeVariant::StructType:
      return struct_ty(cx, n);
    case TypeVariant::IntfcType:
      return intfc_ty(cx, n);
    case TypeVariant::TyInstType:
      return inst_ty(cx, n);
    case TypeVariant::NamedType:
      return named_ty(cx, n);
    case TypeVariant::SelType:
      return sel_ty(cx, n);
    default:
      // A method of an interface type: its signature is a function type.
      if (syn::is(n, syn::GoNodeKind::FuncSign))
        return t.mk_ty(TyData::Func{sign_from_func_sign<L>(cx, n)});
      return fail(cx, n);
  }
}

template <typename L>
std::vector<TyId> tys_of_param_list(TyConvCtx<L>& cx, const typename L::Ref& list) {
  using Ref = typename L::Ref;
  std::vector<TyId> out;
  for (std::optional<Ref> p = list.first_child(); p; p = p->next_sibling()) {
    if (!syn::is(*p, syn::GoNodeKind::ParamSpec)) continue;
    // Converted once per spec and repeated for each name: `(a, b int, c string)` gives int, int,
    // string, while an unnamed parameter adds its type once.
    const TyId ty = ty_from_node<L>(cx, syn::type_child(*p));
    auto ids = syn::child(*p, syn::GoNodeKind::IdList);
    if (!ids) {
      out.push_back(ty);
      continue;
    }
    for (std::optional<Ref> id = ids->first_child(); id; id = id->next_sibling())
      if (syn::is_tok(*id, syn::GoTokenKind::Id)) out.push_back(ty);
  }
  return out;
}

template <typename L>
SignId sign_from_func_sign(TyConvCtx<L>& cx, const typename L::Ref& sign) {
  std::vector<TyId> params;
  if (auto p = syn::child(sign, syn::GoNodeKind::ParamList)) params = tys_of_param_list<L>(cx, *p);
  std::vector<TyId> results;
  // A type directly under the signature is a single bare result. Otherwise results are in the
  // second parameter list (index 1), as in `func(int) (string, error)`; index 0 holds the
  // parameters. With neither, the result list stays empty.
  if (auto r = syn::type_child(sign))
    results.push_back(ty_from_node<L>(cx, r));
  else if (auto rl = syn::child(sign, syn::GoNodeKind::ParamList, 1))
    results = tys_of_param_list<L>(cx, *rl);
  return cx.table.mk_sign_from_lists(params, results);
}

template <typename L>
std::vector<TyId> tys_of_type_list(TyConvCtx<L>& cx, const std::optional<typename L::Ref>& first) {
  std::vector<TyId> out;
  // The walk goes over raw siblings, so separators such as `|` have to be filtered out; an absent
  // `first` gives an empty list.
  for (std::optional<typename L::Ref> c = first; c; c = c->next_sibling())
    if (syn::is_type(*c)) out.push_back(ty_from_node<L>(cx, c));
  return out;
}

template <typename L>
TyId constraint_of_ty_elem(TyConvCtx<L>& cx, const typename L::Ref& ty_elem) {
  const std::vector<TyId> terms = tys_of_type_list<L>(cx, ty_elem.first_child());
  // A lone term is not wrapped, so `~int` has the same id here as anywhere else, while `int |
  // string` becomes a Union of two and an element without terms an empty Union.
  if (terms.size() == 1) return terms[0];
  return cx.table.mk_ty(TyData::Union{cx.table.intern_ty_list(terms)});
}

// Peels pointers, parentheses and instantiations down to a name, and drops a package qualifier:
// `*pkg.List[int]` gives `List`. A selector lacking its name token gives an empty string, while a
// type with no name to take, such as a map, gives nullopt.
template <typename N>
std::optional<std::string> ty_base_name(const N& ty) {
  using go_lang::TypeVariant;
  switch (syn::type_variant(ty)) {
    case TypeVariant::NamedType:
      return ty.text_string();
    case TypeVariant::SelType: {
      auto id = syn::id_token(ty);
      return id ? id->text_string() : std::string();
    }
    case TypeVariant::TyInstType:
    case TypeVariant::ParensType:
    case TypeVariant::PtrType: {
      // Iterative: a long chain of pointers must not exhaust the stack.
      std::optional<N> inner = syn::type_child(ty);
      // The bound matches the conversion's nesting limit; a chain still unresolved after that many
      // steps has no name.
      for (int i = 0; inner && i < kMaxTyConvDepth; ++i) {
        const auto v = syn::type_variant(*inner);
        if (v == TypeVariant::NamedType) return inner->text_string();
        if (v == TypeVariant::SelType) {
          auto id = syn::id_token(*inner);
          return id ? id->text_string() : std::string();
        }
        if (v != TypeVariant::TyInstType && v != TypeVariant::ParensType &&
            v != TypeVariant::PtrType)
          return std::nullopt;
        inner = syn::type_child(*inner);
      }
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

// Node ids are meaningful only within one tree, so the tree's url is part of the identity and `at`
// must come from the tree that `node` belongs to. The name is part of it as well: callers must
// pass the same name for the same declaration, or it splits into two types.
template <typename N>
TyId mk_local_ty(TyTable& t, const GoPackId& pack, const N& at, std::string_view name,
                 core::NodeId node) {
  return t.mk_ty(TyData::Local{pack.path, pack.kind, tree_url(at), name, node});
}

template <typename L>
GenericId generic_from_ty_spec(TyConvCtx<L>& cx, const typename L::Ref& spec) {
  using Ref = typename L::Ref;
  std::vector<std::string> names;
  // Runs parallel to `names`: each parameter pushes one entry to both, with nullopt for a missing
  // constraint, so that the index pairing below holds.
  std::vector<std::optional<TyId>> constraints;
  if (auto list = syn::child(spec, syn::GoNodeKind::TyParamList)) {
    for (std::optional<Ref> p = list->first_child(); p; p = p->next_sibling()) {
      if (!syn::is(*p, syn::GoNodeKind::TyParamDecl)) continue;
      auto id = syn::id_token(*p);
      names.push_back(id ? id->text_string() : std::string());
      auto elem = syn::child(*p, syn::GoNodeKind::TyElem);
      constraints.push_back(elem ? std::optional<TyId>(constraint_of_ty_elem<L>(cx, *elem))
                                 : std::nullopt);
    }
  }
  // The body names its parameters as TyVars when the spec is local to a function or `ty_vars` is
  // set; for a package-level spec without `ty_vars` they come out as Locals instead.
  const TyId body = ty_from_node<L>(cx, syn::type_child(spec));
  std::vector<TParamPart> parts;
  parts.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    parts.push_back(TParamPart{names[i], constraints[i]});
  return cx.table.intern_generic(GenericDecl{cx.table.intern_params(parts), body});
}

}  // namespace qelvish::go_ty
