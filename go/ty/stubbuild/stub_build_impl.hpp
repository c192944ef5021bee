/*
 * Fills a checker's stub from the syntax trees of its package. Written types are converted
 * directly into the stub's table, while types that need inference or alias expansion are first
 * worked out in the checker's own table and then carried over by copy or by name. The order
 * matters: methods need the complete set of type names, and the last pass overwrites var and const
 * entries that the first one created. The checker stays usable afterwards, with its member memo
 * reset.
 */
#pragma once
// Definitions of the stub builder (stub_build.hpp); included by the instantiation files only.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "go/lang/ast/access.hpp"
#include "go/ty/check/check_memos.hpp"
#include "go/ty/check/ty_conv.hpp"
#include "go/ty/rel/alias.hpp"
#include "go/ty/stubbuild/stub_build.hpp"
#include "go/ty/stubbuild/syntax.hpp"
#include "go/ty/ty/copy.hpp"

namespace qelvish::go_ty {

namespace stubbuild_detail {

template <typename L, typename C>
class StubPasses {
 public:
  using Ref = typename L::Ref;
  using Node = typename L::Node;

  // The converter resolves names through the checker but writes into the stub's table. Both it and
  // the passes borrow `cx`, which must outlive this object.
  explicit StubPasses(TyChecker<L, C>& cx)
      : cx_(cx), conv_{cx.resolution, cx.stub.table_mut(), cx.provider, cx.detailed_msgs, true, 0,
                       &cx.consts} {}

  void run() {
    // The roots stay owned here while the passes borrow them.
    std::vector<Node> roots;
    // The same roots serve the first and last pass; the last one treats a name that the first did
    // not enter as fatal.
    for (const auto& f : cx_.pack.files())
      if (cx_.pack.counts(f)) roots.push_back(f.ast());
    for (const Node& r : roots) declarations(L::ref(r));
    for (const auto& [fn, sign] : methods_)
      method(L::ref(fn), sign ? std::optional<Ref>(L::ref(*sign)) : std::nullopt);
    for (const Node& r : roots) var_const_tys(L::ref(r));
  }

 private:
  StubBuilder& stub() { return cx_.stub; }
  // Ids from this table must not be mixed with ids from cx_.table, since an id is only an index
  // into its own table.
  TyTable& st() { return cx_.stub.table_mut(); }

  // ---- pass one ----
  void declarations(const Ref& root) {
    for (std::optional<Ref> d = root.first_child(); d; d = d->next_sibling()) {
      if (is(*d, GoNodeKind::TyDecl)) {
        for (std::optional<Ref> s = d->first_child(); s; s = s->next_sibling()) {
          const bool def = is(*s, GoNodeKind::TyDefSpec);
          if (def || is(*s, GoNodeKind::TyAliasSpec)) ty_spec(*s, def);
        }
      } else if (is(*d, GoNodeKind::VarDecl)) {
        const bool is_const = child_tok(*d, GoTokenKind::KwConst).has_value();
        for (std::optional<Ref> s = d->first_child(); s; s = s->next_sibling())
          if (is(*s, GoNodeKind::VarSpec)) var_spec(*s, is_const);
      } else if (is(*d, GoNodeKind::FnDecl)) {
        fn_decl(*d);
      }
    }
  }

  void ty_spec(const Ref& spec, bool def) {
    const std::string name = id_text(spec);
    GenericId decl = generic_from_ty_spec(conv_, spec);
    if (!def) {
      stub().insert_alias(name, decl);
      return;
    }
    // If the two declarations cannot be merged, the later one is inserted as converted.
    if (auto prev = stub().lookup_ty(name))
      if (auto merged = same_generic_decl(st(), prev->decl, decl)) decl = *merged;
    stub().insert_ty(name, decl);
  }

  void var_spec(const Ref& spec, bool is_const) {
    TyId ty;
    if (auto t = first_type(spec)) {
      ty = ty_from_node(conv_, t);
    } else {
      // The short text is the same for all specs; the detailed one quotes the spec.
      const std::string msg =
          cx_.detailed_msgs ? "No type for " + spec.text_string() : std::string("No type");
      ty = st().mk_ty(TyData::Err{msg});
    }
    if (is_const) {
      // A constant with a plain written type is marked Unk until pass three finds its kind: `const
      // X uint8 = 5` is entered here as uint8 with kind Unk.
      if (st().cnst_kind_of(ty) == kNoConst)
        ty = st().with_cnst_kind(ty, cnst_byte(ConstKind::Unk));
    } else {
      ty = strip_cnst(st(), ty);
    }
    auto ids = child_of(spec, GoNodeKind::IdList);
    if (!ids) return;
    // Each identifier of the list gets the same type, so `var a, b int` enters a and b as int;
    // other tokens, such as commas, are skipped.
    for (std::optional<Ref> c = ids->first_child(); c; c = c->next_sibling())
      if (is_tok(*c, GoTokenKind::Id)) stub().insert_var_const(c->text_string(), ty, is_const);
  }

  // The parameters and results of a FuncSign, converted as written.
  void sign_parts(const Ref& sign, std::vector<TyId>& params, std::vector<TyId>& results) {
    // The first list holds the parameters. Results are either one bare type or a second list: `(a
    // int) (string, error)` gives params [int] and results [string, error].
    if (auto pl = nth_child_of(sign, GoNodeKind::ParamList, 0))
      params = tys_of_param_list(conv_, *pl);
    if (auto t = first_type(sign))
      results.push_back(ty_from_node(conv_, t));
    else if (auto rl = nth_child_of(sign, GoNodeKind::ParamList, 1))
      results = tys_of_param_list(conv_, *rl);
  }

  // The type parameters of a function: each name with its constraint; names written together
  // (`K, V any`) share the constraint written after the last of them.
  std::vector<std::pair<std::string, std::optional<TyId>>> fn_ty_params(const Ref& list) {
    std::vector<std::pair<std::string, std::optional<TyId>>> out;
    std::size_t pending = 0;  // names so far without a constraint
    for (std::optional<Ref> d = list.first_child(); d; d = d->next_sibling()) {
      if (!is(*d, GoNodeKind::TyParamDecl)) continue;
      out.emplace_back(id_text(*d), std::nullopt);
      if (auto el = child_of(*d, GoNodeKind::TyElem)) {
        const TyId c = constraint_of_ty_elem(conv_, *el);
        // For `K, V any`, K is added with no constraint and pending stays 0; at V the loop sets
        // entries 0 and 1 to any, and pending becomes 2, so a later constraint leaves them alone.
        // Names after the last constraint keep nullopt.
        for (std::size_t i = pending; i < out.size(); ++i) out[i].second = c;
        pending = out.size();
      }
    }
    return out;
  }

  void fn_decl(const Ref& fn) {
    auto sign = child_of(fn, GoNodeKind::FuncSign);
    if (child_of(fn, GoNodeKind::MethodReceiver)) {
      // Owning nodes are stored, because the refs of this walk are only borrowed and pass two runs
      // later.
      methods_.emplace_back(L::own(fn), sign ? std::optional<Node>(L::own(*sign)) : std::nullopt);
      return;
    }
    SignId sid;
    if (sign) {
      std::vector<std::pair<std::string, std::optional<TyId>>> tps;
      if (auto tpl = child_of(fn, GoNodeKind::TyParamList)) tps = fn_ty_params(*tpl);
      std::vector<TParamPart> parts;
      for (const auto& [n, c] : tps) parts.push_back(TParamPart{n, c});
      std::vector<TyId> params, results;
      sign_parts(*sign, params, results);
      sid = st().mk_sign_from_parts(parts, params, results);
    } else {
      // A function without a signature is still entered, so its name stays known.
      sid = st().mk_empty_sign();
    }
    stub().insert_func(id_text(fn), sid);
  }

  // ---- pass two ----
  void method(const Ref& fn, const std::optional<Ref>& sign) {
    auto recv = child_of(fn, GoNodeKind::MethodReceiver);
    if (!recv) return;
    auto info = go_lang::parse_method_recv(*recv);
    if (!info) return;
    SignId sid;
    if (sign) {
      // The receiver's type arguments that are plain names are the method's type parameters.
      std::vector<std::string> names;
      if (info->ty_args)
        for (std::optional<Ref> a = info->ty_args->node().first_child(); a; a = a->next_sibling())
          if (is(*a, GoNodeKind::IdExpr)) names.push_back(a->text_string());
      // A receiver names its type parameters without constraints, so for `*Pair[K, V]` the parts
      // are K and V, each with nullopt.
      std::vector<TParamPart> parts;
      for (const auto& n : names) parts.push_back(TParamPart{n, std::nullopt});
      std::vector<TyId> params, results;
      sign_parts(*sign, params, results);
      sid = st().mk_sign_from_parts(parts, params, results);
    } else {
      sid = st().mk_empty_sign();
    }
    const std::string written = info->ty_name.text_string();
    const std::string name = id_text(fn);
    const bool ptr = info->ptr;
    // A name defined as a type in this package needs no alias expansion.
    if (stub().lookup_ty(written)) {
      stub().insert_method(written, std::nullopt, name, ptr, sid);
      return;
    }
    // An alias (or an undeclared name): the type of this package it stands for, if any.
    const GoPackId& pid = cx_.pack_id();
    // Expansion works in the checker's table. Only a name is taken from its result, so nothing has
    // to be copied to the stub's table.
    const TyId named = cx_.table.mk_ty(TyData::Named{pid.path, pid.kind, written});
    const TyId expanded = expand_aliases_fresh(cx_, named);
    auto own_named = [&](TyId t) -> std::optional<std::string> {
      const TyData d = cx_.table.data_of(t);
      if (const auto* n = d.get_if<TyData::Named>())
        if (n->path == pid.path && n->kind == pid.kind) return std::string(n->name);
      return std::nullopt;
    };
    if (auto n = own_named(expanded)) {
      stub().insert_method(*n, written, name, ptr, sid);
      return;
    }
    const TyData d = cx_.table.data_of(expanded);
    if (const auto* p = d.get_if<TyData::Ptr>())
      if (auto n = own_named(p->elem)) {
        // The alias itself hides the pointer: with `type A = *T`, `func (a A) M()` is entered
        // under T, with A as the written name and the pointer flag forced to true.
        stub().insert_method(*n, written, name, true, sid);
        return;
      }
    // Whatever does not lead to a type of this package keeps the method under the name as written.
    stub().insert_method(written, std::nullopt, name, ptr, sid);
  }

  // ---- pass three ----
  void var_const_tys(const Ref& root) {
    for (std::optional<Ref> d = root.first_child(); d; d = d->next_sibling()) {
      if (!is(*d, GoNodeKind::VarDecl)) continue;
      const bool is_const = child_tok(*d, GoTokenKind::KwConst).has_value();
      for (std::optional<Ref> s = d->first_child(); s; s = s->next_sibling()) {
        if (!is(*s, GoNodeKind::VarSpec)) continue;
        const bool typed = first_type(*s).has_value();
        // A typed variable got its final type in pass one; a typed constant still lacks its kind
        // and value.
        if (typed && !is_const) continue;
        auto ids = child_of(*s, GoNodeKind::IdList);
        if (!ids) continue;
        // This must come before the type lookups below, which read what the checker recorded for
        // the identifiers.
        cx_.check_decl_with_deps(is_const, *s);
        for (std::optional<Ref> c = ids->first_child(); c; c = c->next_sibling()) {
          if (!is_tok(*c, GoTokenKind::Id)) continue;
          const std::string name = c->text_string();
          auto entry = stub().lookup_var_const(name);
          if (!entry) core::fatal("stub builder: a var/const name of pass one is missing");
          std::optional<TyId> got = cx_.node_ty(*c);
          if (!got) got = cx_.decl_node_ty(*c);
          if (!got) core::fatal("stub builder: the checker recorded no type for " + name);
          // The recorded id belongs to the checker's table and would mean something else in the
          // stub's.
          TyId ty = copy_ty(cx_.table, *got, st());
          if (typed) {
            // The written type wins and only the constant kind comes from the checker: an entry of
            // uint8 with kind Unk and a checked kind of Int gives uint8 with kind Int. Without a
            // checked kind the bare written type is stored.
            const TyId base = strip_cnst(st(), entry->ty);
            const std::uint8_t k = st().cnst_kind_of(ty);
            ty = k == kNoConst ? base : st().with_cnst_kind(base, k);
          } else if (!is_const) {
            // A variable initialised from a constant is not one itself, so the constant marking is
            // dropped.
            ty = strip_cnst(st(), ty);
          }
          stub().set_var_const_ty(name, ty);
          // A constant for which the checker holds no value keeps just its type.
          if (is_const)
            if (auto v = cx_.consts.name_value(*c)) stub().set_var_const_value(name, std::move(*v));
        }
      }
    }
  }

  TyChecker<L, C>& cx_;
  TyConvCtx<L> conv_;
  // Methods, with their FuncSign, in the order pass one meets them.
  std::vector<std::pair<Node, std::optional<Node>>> methods_;
};

}  // namespace stubbuild_detail

template <typename L, typename C>
std::unique_ptr<TyChecker<L, C>> build_pack_stub(const go_lang::BasicGoPack<L>& pack,
                                                 const StubProvider& provider, bool detailed_msgs) {
  auto cx = std::make_unique<TyChecker<L, C>>(pack, StubBuilder(pack.name(), pack.pid()), provider,
                                              detailed_msgs);
  // Methods and types are still being added while the passes run, so member lookups made meanwhile
  // may be incomplete. They are cleared before the memo is declared fixed; in the reverse order
  // stale entries would count as final.
  cx->memos->members_fixed = false;
  stubbuild_detail::StubPasses<L, C>(*cx).run();
  cx->memos->members.clear();
  cx->memos->members_fixed = true;
  return cx;
}

}  // namespace qelvish::go_ty
