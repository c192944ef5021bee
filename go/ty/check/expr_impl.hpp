#pragma once
// Expression typing, written once over the tree layer and the resolver client.
//
// compute_expr_ty dispatches on the expression's kind. Every sub-expression is typed through
// TyChecker::memo_node_ty, never directly, so each node is computed once per checker and
// dependency cycles end in the memo's loop error. Multi-value expressions (calls with several
// results, receives, comma-ok index and assertion forms) have Tuple types; operands take their
// first value. An expression that denotes a type has the type TyConst of that type. Nothing here
// fails outward: whatever cannot be typed becomes an Err type.
//
// Besides types, two things are left in the checker: a selector records what its name resolves
// to (a field, a method, or nothing) in the resolution, and a call records the instantiated
// function type of its callee. Composite literals give their nested brace values the element
// types they stand for and record which field each struct key names.

#include <string>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include "go/lang/ast/access.hpp"
#include "go/ty/check/check_memos.hpp"
#include "go/ty/check/expr.hpp"
#include "go/ty/check/expr_ops.hpp"
#include "go/ty/rel/alias.hpp"
#include "go/ty/rel/generic.hpp"
#include "go/ty/rel/members.hpp"
#include "go/ty/rel/underlying.hpp"
#include "go/ty/resolve/resolver.hpp"
#include "go/ty/stub/universe.hpp"
#include "go/ty/ty/copy.hpp"
#include "go/ty/ty/text.hpp"
#include "go/ty/ty/visit.hpp"

namespace qelvish::go_ty {

namespace expr_detail {

using go_lang::GoNodeKind;
using go_lang::GoTokenKind;

inline constexpr std::string_view kCalcErr = "Can't calculate expr type";

// Brace values nested deeper than this inside one literal are typed without element types.
inline constexpr int kMaxLitNesting = 200;
// Pointer types followed when a literal's type is a pointer (type T *T is endless).
inline constexpr int kMaxLitPtrHops = 8;
// The longest owner text a "member not found" message quotes.
inline constexpr std::size_t kMaxOwnerText = 200;

template <typename N>
bool is_kind(const N& n, GoNodeKind k) {
  return n.kind().is_composite(go_lang::raw(k));
}

template <typename L, typename C>
class ExprTyper {
 public:
  using Ref = typename L::Ref;
  using Cx = TyChecker<L, C>;
  using ExprV = go_lang::Expr<Ref>;
  using V = go_lang::ExprVariant;

  explicit ExprTyper(Cx& cx) : cx_(cx), ctx_(cx), t_(cx.table) {}

  TyId expr_ty(const Ref& n) {
    switch (ExprV::variant_of(n.kind())) {
      case V::Id:
        return id_ty(n);
      case V::Unary:
        return unary_ty(n);
      case V::Bin:
        return bin_ty(n);
      case V::Parens:
      case V::TySwitchGuard: {
        auto inner = nth_expr(n, 0);
        if (!inner) return calc_err(n);
        return first_ty(*inner);
      }
      case V::IntLit:
        return untyped_ty(t_, ConstKind::Int);
      case V::RuneLit:
        return untyped_ty(t_, ConstKind::Rune);
      case V::FloatLit:
        return untyped_ty(t_, ConstKind::Float);
      case V::ImLit:
        return untyped_ty(t_, ConstKind::Complex);
      case V::StrLit:
        return untyped_ty(t_, ConstKind::String);
      case V::CompLit:
        return comp_lit_ty(n);
      case V::CompLitValue:
        type_bare_lit_value(n);
        return calc_err(n);
      case V::FnLit:
        return fn_lit_ty(n);
      case V::Sel:
        return sel_ty(n);
      case V::Idx:
        return idx_ty(n);
      case V::Slice:
        return slice_ty(n);
      case V::TyAssert:
        return ty_assert_ty(n);
      case V::App:
        return app_ty(n);
      case V::Type:
        // A type in an expression (a conversion's callee): an array length in it is an
        // expression to type too.
        cx_.check_ty_expr(n);
        return t_.mk_ty(TyData::TyConst{cx_.ty_from_node(n)});
      case V::NONE:
        break;
    }
    return calc_err(n);
  }

  // Gives the brace value `value` and everything in it the types that the literal type `lit`
  // gives them.
  void comp_lit_value(TyId lit, const Ref& value, int nesting) {
    for (int hop = 0;; ++hop) {
      cx_.record_node_ty(value, lit);
      const TyId u = underlying_ty(ctx_, lit);
      const TyData d = t_.data_of(u);
      // A brace value standing for a pointer's target (the elided &T of []*T{{...}}).
      if (const auto* p = d.get_if<TyData::Ptr>(); p && hop < kMaxLitPtrHops) {
        lit = p->elem;
        continue;
      }
      if (nesting >= kMaxLitNesting) {
        type_elements(value);
        return;
      }
      switch (d.kind()) {
        case TyKind::Arr:
        case TyKind::Slice: {
          const TyId elem =
              d.is<TyData::Arr>() ? d.as<TyData::Arr>().elem : d.as<TyData::Slice>().elem;
          for_each_element(value, [&](std::optional<Ref> key, std::optional<Ref> val) {
            if (key) cx_.memo_node_ty(*key);
            if (val) lit_part(elem, *val, nesting);
          });
          return;
        }
        case TyKind::Map: {
          const auto m = d.as<TyData::Map>();
          for_each_element(value, [&](std::optional<Ref> key, std::optional<Ref> val) {
            if (key) lit_part(m.key, *key, nesting);
            if (val) lit_part(m.value, *val, nesting);
          });
          return;
        }
        case TyKind::Struct:
          struct_lit_value(lit, d.as<TyData::Struct>().fields, value, nesting);
          return;
        default:
          type_elements(value);
          return;
      }
    }
  }

 private:
  // ---- small helpers ----

  TyId calc_err(const Ref& n) {
    if (!cx_.detailed_msgs) return t_.mk_ty(TyData::Err{kCalcErr});
    std::string msg(kCalcErr);
    msg += " for ";
    msg += short_node_text(n);
    return t_.mk_ty(TyData::Err{msg});
  }

  std::optional<Ref> nth_expr(const Ref& n, std::size_t k) {
    auto e = go_lang::child_nth<go_lang::Expr>(n, k);
    if (!e) return std::nullopt;
    return std::move(*e).into_node();
  }
  std::optional<Ref> expr_list(const Ref& n) {
    for (std::optional<Ref> c = n.first_child(); c; c = c->next_sibling())
      if (is_kind(*c, GoNodeKind::ExprList)) return c;
    return std::nullopt;
  }
  template <typename Fn>
  void for_each_expr(const Ref& list, Fn&& fn) {
    for (std::optional<Ref> c = list.first_child(); c; c = c->next_sibling())
      if (ExprV::can_cast(*c)) fn(*c);
  }
  std::optional<Ref> id_token(const Ref& n) { return go_lang::child_token(n, GoTokenKind::Id); }

  TyId first_ty(const Ref& e) { return tuple_first_or_self(t_, cx_.memo_node_ty(e)); }

  bool is_own_pack(const PackIdView& pid) const {
    return pid.kind == cx_.pack_id().kind && pid.path == cx_.pack_id().path;
  }

  void record_ref(const Ref& tok, const std::optional<RefTarget>& d) {
    Resolver<L, C>(cx_.resolution, cx_.client).record_id_ref_str(tok, d);
  }

  // The stub that holds a package's declarations: the builder for the checked package.
  template <typename Fn>
  auto with_stub(const PackIdView& pid, Fn&& fn) -> decltype(fn(std::declval<const PackStub&>())) {
    if (is_own_pack(pid)) return fn(static_cast<const PackStub&>(cx_.stub));
    std::shared_ptr<const Stub> s =
        cx_.provider.get_stub(GoPackId{std::string(pid.path), pid.kind});
    if (!s) return {};
    return fn(static_cast<const PackStub&>(*s));
  }
  std::optional<TyId> lookup_pack_var_ty(const PackIdView& pid, std::string_view name) {
    return with_stub(pid, [&](const PackStub& s) -> std::optional<TyId> {
      auto e = s.lookup_var_const(name);
      if (!e) return std::nullopt;
      return copy_ty(s.table(), e->ty, t_);
    });
  }
  std::optional<SignId> lookup_pack_func_sign(const PackIdView& pid, std::string_view name) {
    return with_stub(pid, [&](const PackStub& s) -> std::optional<SignId> {
      auto e = s.lookup_func(name);
      if (!e) return std::nullopt;
      return copy_sign(s.table(), e->func.sign, t_);
    });
  }

  // ---- identifiers ----

  TyId id_ty(const Ref& n) {
    auto tok = id_token(n);
    if (!tok) return calc_err(n);
    const DeclRef* d = cx_.resolution.interned_ref_of_node(*tok);
    if (!d) return calc_err(n);
    const RefTarget r = view_decl_ref(*d, cx_.resolution.interner);
    if (const auto* v = r.get_if<RefTarget::Var>()) return var_ty(n, *tok, *v);
    if (const auto* f = r.get_if<RefTarget::Func>()) {
      auto s = lookup_pack_func_sign(f->pid, f->name);
      if (!s) return calc_err(n);
      return t_.mk_ty(TyData::Func{*s});
    }
    const TyTarget* target = nullptr;
    std::string_view name;
    if (const auto* ty = r.get_if<RefTarget::Ty>()) {
      target = &ty->target;
      name = ty->name;
    } else if (const auto* al = r.get_if<RefTarget::TyAlias>()) {
      target = &al->target;
      name = al->name;
    }
    if (!target) return calc_err(n);
    if (const auto* q = std::get_if<TyTarget::QName>(&target->v))
      return t_.mk_ty(TyData::TyConst{t_.mk_ty(TyData::Named{q->pid.path, q->pid.kind, q->name})});
    if (const auto* loc = std::get_if<TyTarget::Local>(&target->v))
      return t_.mk_ty(TyData::TyConst{mk_local_ty(t_, cx_.pack_id(), *tok, name, loc->id)});
    return calc_err(n);
  }

  TyId var_ty(const Ref& n, const Ref& tok, const RefTarget::Var& v) {
    if (const auto* p = std::get_if<VarTarget::Pack>(&v.target.v))
      return t_.mk_ty(TyData::Pack{p->path});
    if (const auto* q = std::get_if<VarTarget::QName>(&v.target.v)) {
      if (is_own_pack(q->pid))
        if (auto decl = cx_.resolution.pack_decl_node_by_name(q->name))
          if (auto ty = cx_.decl_node_ty(L::ref(*decl))) return *ty;
      if (auto ty = lookup_pack_var_ty(q->pid, q->name)) return *ty;
      return calc_err(n);
    }
    if (const auto* loc = std::get_if<VarTarget::Local>(&v.target.v)) {
      if (auto ty = cx_.ts_clause_var_ty(tok)) return *ty;
      if (auto decl = cx_.node_at(loc->url, loc->id))
        if (auto ty = cx_.decl_node_ty(*decl)) return *ty;
      return calc_err(n);
    }
    return t_.mk_ty(TyData::Named{kBuiltinPath, GoPackKind::Prod, "any"});
  }

  // ---- operators ----

  TyId unary_ty(const Ref& n) {
    auto operand = nth_expr(n, 0);
    if (!operand) return calc_err(n);
    const TyId ty = first_ty(*operand);
    const int op = static_cast<int>(n.kind().kind) - go_lang::raw(GoNodeKind::UnaryPlusExpr);
    switch (static_cast<go_lang::UnaryOp>(op)) {
      case go_lang::UnaryOp::Plus:
      case go_lang::UnaryOp::Minus:
      case go_lang::UnaryOp::BitComp:
        return ty;
      case go_lang::UnaryOp::Addr:
        return t_.mk_ty(TyData::Ptr{ty});
      case go_lang::UnaryOp::Not: {
        const TyData d = t_.data_of(underlying_ty(ctx_, ty));
        const auto* b = d.get_if<TyData::Basic>();
        if ((b && b->kind == BasicKind::Bool) ||
            untyped_kind_of(t_, ty) == cnst_byte(ConstKind::Bool))
          return ty;
        // An operand whose type is unknown already carries its error.
        if (d.is<TyData::Err>()) return ty;
        return calc_err(n);
      }
      case go_lang::UnaryOp::Star: {
        const TyData d = t_.data_of(underlying_ty(ctx_, ty));
        if (const auto* p = d.get_if<TyData::Ptr>()) return p->elem;
        if (const auto* c = d.get_if<TyData::TyConst>())
          return t_.mk_ty(TyData::TyConst{t_.mk_ty(TyData::Ptr{c->ty})});
        return calc_err(n);
      }
      case go_lang::UnaryOp::Recv: {
        const TyData d = t_.data_of(underlying_ty(ctx_, ty));
        if (const auto* ch = d.get_if<TyData::Chan>()) return comma_ok_ty(t_, ch->elem);
        if (const auto* c = d.get_if<TyData::TyConst>()) {
          const TyData cd = t_.data_of(c->ty);
          if (const auto* ch = cd.get_if<TyData::Chan>(); ch && ch->dir == ChanDirection::Bidi)
            return t_.mk_ty(
                TyData::TyConst{t_.mk_ty(TyData::Chan{ChanDirection::Receive, ch->elem})});
        }
        return calc_err(n);
      }
    }
    // A unary node of another kind is malformed syntax, not a fault of ours.
    return calc_err(n);
  }

  static bool is_bin(const Ref& n) { return ExprV::variant_of(n.kind()) == V::Bin; }

  // The first two expression children of a node.
  std::pair<std::optional<Ref>, std::optional<Ref>> operands(const Ref& n) {
    std::pair<std::optional<Ref>, std::optional<Ref>> out;
    for (std::optional<Ref> c = n.first_child(); c; c = c->next_sibling()) {
      if (!ExprV::can_cast(*c)) continue;
      if (!out.first) {
        out.first = c;
      } else {
        out.second = c;
        break;
      }
    }
    return out;
  }

  TyId bin_ty(const Ref& n) {
    // Operator chains are typed bottom-up from an explicit stack, so that a + b + ... + z does
    // not nest one typing inside the next. Operands typed before are not visited again.
    absl::InlinedVector<Ref, 4> stack;
    absl::InlinedVector<Ref, 4> post;
    auto visit = [&](const Ref& cur) {
      auto [a, b] = operands(cur);
      for (std::optional<Ref>* c : {&a, &b}) {
        if (!*c || cx_.node_ty(**c)) continue;
        if (is_bin(**c)) {
          stack.push_back(**c);
          post.push_back(**c);
        } else {
          cx_.memo_node_ty(**c);
        }
      }
    };
    visit(n);
    while (!stack.empty()) {
      Ref cur = std::move(stack.back());
      stack.pop_back();
      visit(cur);
    }
    for (auto it = post.rbegin(); it != post.rend(); ++it) cx_.memo_node_ty(*it);

    auto [lhs, rhs] = operands(n);
    std::optional<TyId> l, r;
    if (lhs) l = first_ty(*lhs);
    if (rhs) r = first_ty(*rhs);
    if (!l || !r) return calc_err(n);
    const int op = static_cast<int>(n.kind().kind) - go_lang::raw(GoNodeKind::LogicOrExpr);
    const auto bop = static_cast<go_lang::BinOp>(op);
    const TyId res = bin_op_ty(ctx_, bop, *l, *r);
    settle_operands(bop, *lhs, *l, *rhs, *r, res);
    return res;
  }

  // Untyped values among the operands take the type the operation gives them: the other
  // operand's in a comparison (their default types when both are untyped), the typed result's
  // in arithmetic. A shift's operands keep theirs until its own context decides.
  void settle_operands(go_lang::BinOp op, const Ref& lhs, TyId l, const Ref& rhs, TyId r,
                       TyId res) {
    using go_lang::BinOp;
    auto typed = [&](TyId t) {
      return untyped_kind_of(t_, t) == kNoConst && !t_.data_of(t).is<TyData::Err>();
    };
    if (op >= BinOp::Eq && op <= BinOp::Gte) {
      cx_.settle_untyped(lhs, typed(r) ? std::optional(r) : std::nullopt);
      cx_.settle_untyped(rhs, typed(l) ? std::optional(l) : std::nullopt);
      return;
    }
    if (op == BinOp::LShift || op == BinOp::RShift || !typed(res)) return;
    cx_.settle_untyped(lhs, res);
    cx_.settle_untyped(rhs, res);
  }

  // ---- selectors ----

  TyId sel_ty(const Ref& n) {
    auto operand = nth_expr(n, 0);
    if (!operand) return calc_err(n);
    const TyId ty = first_ty(*operand);
    auto tok = id_token(n);
    if (!tok) return calc_err(n);
    const auto name_text = tok->text();
    const std::string_view name(name_text);
    const TyId base = deref_ptr_or_self(t_, ty);
    const TyData d = t_.data_of(base);
    // A member of a value that has no type names nothing either: the operand's error goes on
    // as it is, so a chain `a.a.a…` carries one message instead of quoting each inner one.
    if (d.is<TyData::Err>()) {
      record_ref(*tok, std::nullopt);
      return base;
    }
    if (const auto* p = d.get_if<TyData::Pack>()) return pack_member_ty(p->path, name);
    if (const auto* c = d.get_if<TyData::TyConst>()) {
      const TyId recv = c->ty;
      auto m = find_member(ctx_, recv, name);
      if (!m) return member_not_found(*tok, name, recv);
      record_ref(*tok, view_owned_decl_ref(m->decl));
      const TyData md = t_.data_of(m->ty);
      const auto* f = md.get_if<TyData::Func>();
      if (!f) return t_.mk_ty(TyData::Err{"Function expected"});
      // A method expression takes the receiver as its first parameter.
      const Sign s = t_.sign(f->sign);
      const auto ps = t_.ty_list(s.params);
      std::vector<TyId> params;
      params.reserve(ps.size() + 1);
      params.push_back(recv);
      params.insert(params.end(), ps.begin(), ps.end());
      const TyList pl = t_.intern_ty_list(params);
      return t_.mk_ty(TyData::Func{t_.intern_sign(Sign{s.tparams, pl, s.results})});
    }
    if (cx_.memos->members_fixed) {
      const CheckMemos::Member& m = member_of(base, name);
      if (!m.m) return member_not_found(*tok, name, base);
      Resolver<L, C>(cx_.resolution, cx_.client).record_id_ref(*tok, m.decl, nullptr, std::nullopt);
      return m.m->ty;
    }
    auto m = find_member(ctx_, base, name);
    if (!m) return member_not_found(*tok, name, base);
    record_ref(*tok, view_owned_decl_ref(m->decl));
    return m->ty;
  }

  // find_member once per operand type and name (CheckMemos::members).
  const CheckMemos::Member& member_of(TyId base, std::string_view name) {
    const std::pair<TyId, std::uint32_t> key{base, cx_.resolution.interner.intern(name)};
    if (auto it = cx_.memos->members.find(key); it != cx_.memos->members.end()) return it->second;
    CheckMemos::Member m{find_member(ctx_, base, name), std::nullopt};
    if (m.m) m.decl = intern_decl_ref(view_owned_decl_ref(m.m->decl), cx_.resolution.interner);
    return cx_.memos->members.try_emplace(key, std::move(m)).first->second;
  }

  TyId member_not_found(const Ref& tok, std::string_view name, TyId owner) {
    record_ref(tok, std::nullopt);
    std::string msg = "Can't find member ";
    msg += name;
    msg += " in type ";
    // The owner's text may quote messages of error types inside it; bounded, so that messages
    // built from messages stay small.
    std::string owner_text;
    write_ty_debug(t_, owner, owner_text);
    if (owner_text.size() > kMaxOwnerText) {
      std::size_t cut = kMaxOwnerText;
      while (cut > 0 && (static_cast<unsigned char>(owner_text[cut]) & 0xC0) == 0x80) --cut;
      owner_text.resize(cut);
      owner_text += "...";
    }
    msg += owner_text;
    return t_.mk_ty(TyData::Err{msg});
  }

  // A name selected from an imported package: its Prod stub, then, for an external test
  // package of the same path, the in-package test stub.
  TyId pack_member_ty(std::string_view path, std::string_view name) {
    if (!is_unexported_name(name)) {
      if (auto ty = pack_member_in(PackIdView{path, GoPackKind::Prod}, name)) return *ty;
      const GoPackId& own = cx_.pack_id();
      if (own.kind == GoPackKind::TestPack && own.path == path)
        if (auto ty = pack_member_in(PackIdView{path, GoPackKind::Test}, name)) return *ty;
    }
    std::string msg = "Can't find ";
    msg += name;
    msg += " in ";
    msg += path;
    return t_.mk_ty(TyData::Err{msg});
  }

  std::optional<TyId> pack_member_in(const PackIdView& pid, std::string_view name) {
    return with_stub(pid, [&](const PackStub& s) -> std::optional<TyId> {
      if (auto e = s.lookup_var_const(name)) return copy_ty(s.table(), e->ty, t_);
      if (s.lookup_alias(name) || s.lookup_ty(name)) {
        const GoPackId& sp = s.pack_id();
        return t_.mk_ty(TyData::TyConst{t_.mk_ty(TyData::Named{sp.path, sp.kind, name})});
      }
      if (auto f = s.lookup_func(name))
        return t_.mk_ty(TyData::Func{copy_sign(s.table(), f->func.sign, t_)});
      return std::nullopt;
    });
  }

  // ---- calls ----

  TyId app_ty(const Ref& n) {
    auto list = expr_list(n);
    std::vector<Ref> arg_exprs;
    if (list)
      for_each_expr(*list, [&](const Ref& e) {
        cx_.memo_node_ty(e);
        arg_exprs.push_back(e);
      });
    auto callee = nth_expr(n, 0);
    if (!callee) return calc_err(n);

    if (auto b = builtin_ty(*callee, arg_exprs)) return *b;
    if (auto u = unsafe_generic_ty(*callee, arg_exprs)) return *u;

    const TyId ct = first_ty(*callee);
    const TyData cd = t_.data_of(ct);
    if (const auto* c = cd.get_if<TyData::TyConst>()) return conversion_ty(c->ty, arg_exprs);

    auto sign = callable_sign(ctx_, ct);
    if (!sign) return calc_err(n);

    SignId inst = *sign;
    // Only a generic callee has anything to infer from its arguments.
    if (!t_.sign(*sign).tparams.empty()) {
      std::vector<InferArg> args;
      args.reserve(arg_exprs.size());
      for (const Ref& e : arg_exprs) args.push_back(call_arg(e));
      // f(g()) passes every result of g when f takes several parameters.
      if (t_.sign(*sign).params.size() >= 2 && arg_exprs.size() == 1 &&
          ExprV::variant_of(arg_exprs[0].kind()) == V::App && !args[0].spread) {
        const TyData ad = t_.data_of(args[0].ty);
        if (const auto* tu = ad.get_if<TyData::Tuple>()) {
          const auto elems = t_.ty_list(tu->elems);
          std::vector<InferArg> spread;
          spread.reserve(elems.size());
          for (TyId e : elems) spread.push_back(InferArg{e, false});
          args = std::move(spread);
        }
      }
      const std::vector<TyId> inferred = infer_ty_args(ctx_, *sign, args);
      const TyList l = t_.intern_ty_list(inferred);
      const Sign s = t_.sign(*sign);
      inst = instantiate_sign(t_, s, l);
    }
    cx_.record_call_inst(*callee, t_.mk_ty(TyData::Func{inst}));
    const Sign s = t_.sign(inst);
    settle_args(arg_exprs, s);
    if (s.results.size() == 1) return t_.ty_list(s.results)[0];
    return t_.mk_ty(TyData::Tuple{s.results});
  }

  // Untyped values passed as arguments take their parameters' types (a variadic parameter's
  // element type unless the argument is spread).
  void settle_args(const std::vector<Ref>& args, const Sign& s) {
    const auto ps = t_.ty_list(s.params);
    const std::vector<TyId> params(ps.begin(), ps.end());
    if (params.empty()) return;
    const TyData last = t_.data_of(params.back());
    const auto* tail = last.get_if<TyData::Slice>();
    const bool variadic = tail && tail->variadic;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (i + 1 < params.size() || (i + 1 == params.size() && !variadic)) {
        cx_.settle_untyped(args[i], params[i]);
      } else if (variadic && !go_lang::followed_by_rest_args(args[i])) {
        cx_.settle_untyped(args[i], tail->elem);
      }
    }
  }

  // The size arguments of make are ints; the values appended to a slice take its element type.
  void settle_builtin_args(std::string_view name, const std::vector<Ref>& args) {
    if (name == "make") {
      const TyId int_ty = t_.mk_ty(TyData::Basic{BasicKind::Int});
      for (std::size_t i = 1; i < args.size(); ++i) cx_.settle_untyped(args[i], int_ty);
    } else if (name == "append" && !args.empty()) {
      const TyData d = t_.data_of(underlying_ty(ctx_, strip_cnst(t_, first_ty(args[0]))));
      if (const auto* sl = d.get_if<TyData::Slice>())
        for (std::size_t i = 1; i < args.size(); ++i)
          if (!go_lang::followed_by_rest_args(args[i])) cx_.settle_untyped(args[i], sl->elem);
    }
  }

  // An argument as inference takes it: comma-ok forms give their first value, and a typed
  // constant passes as its plain type (untyped ones keep their kind).
  InferArg call_arg(const Ref& e) {
    TyId ty = cx_.memo_node_ty(e);
    const V v = ExprV::variant_of(e.kind());
    if (is_kind(e, GoNodeKind::RecvExpr) || v == V::Idx || v == V::TyAssert)
      ty = tuple_first_or_self(t_, ty);
    if (!t_.data_of(ty).is<TyData::Untyped>()) ty = strip_cnst(t_, ty);
    return InferArg{ty, go_lang::followed_by_rest_args(e)};
  }

  std::optional<TyId> builtin_ty(const Ref& callee, const std::vector<Ref>& args) {
    if (!is_kind(callee, GoNodeKind::IdExpr)) return std::nullopt;
    auto tok = id_token(callee);
    if (!tok) return std::nullopt;
    const DeclRef* d = cx_.resolution.interned_ref_of_node(*tok);
    if (!d) return std::nullopt;
    const auto* f = d->get_if<DeclRef::Func>();
    if (!f || f->pid.kind != GoPackKind::Prod ||
        cx_.resolution.interner.get(f->pid.path) != kBuiltinPath)
      return std::nullopt;
    const auto text = tok->text();
    std::vector<TyId> tys;
    tys.reserve(args.size());
    for (const Ref& a : args) tys.push_back(first_ty(a));
    auto res = builtin_result_ty(ctx_, std::string_view(text), tys);
    if (res) settle_builtin_args(std::string_view(text), args);
    return res;
  }

  // unsafe.Slice(p, n) is a []T for p of type *T, and unsafe.SliceData(s) a *T for s of type
  // []T: generic in effect, though the unsafe package declares them over ArbitraryType.
  std::optional<TyId> unsafe_generic_ty(const Ref& callee, const std::vector<Ref>& args) {
    if (!is_kind(callee, GoNodeKind::SelExpr) || args.empty()) return std::nullopt;
    auto tok = id_token(callee);
    const DeclRef* d = tok ? cx_.resolution.interned_ref_of_node(*tok) : nullptr;
    const auto* f = d ? d->get_if<DeclRef::Func>() : nullptr;
    if (!f || cx_.resolution.interner.get(f->pid.path) != "unsafe") return std::nullopt;
    const std::string_view name = cx_.resolution.interner.get(f->name);
    const TyData a = t_.data_of(underlying_ty(ctx_, strip_cnst(t_, first_ty(args[0]))));
    if (name == "Slice")
      if (const auto* p = a.get_if<TyData::Ptr>()) return t_.mk_ty(TyData::Slice{false, p->elem});
    if (name == "SliceData")
      if (const auto* s = a.get_if<TyData::Slice>()) return t_.mk_ty(TyData::Ptr{s->elem});
    return std::nullopt;
  }

  // T(x): a constant x converted to a basic type stays a constant, of the kind of T; an untyped
  // value that is no constant takes the type T.
  TyId conversion_ty(TyId target, const std::vector<Ref>& args) {
    if (args.empty()) return target;
    cx_.settle_untyped(args[0], target);
    const std::uint8_t k = t_.cnst_kind_of(first_ty(args[0]));
    if (k == kNoConst) return target;
    const TyData u = t_.data_of(underlying_ty(ctx_, target));
    const auto* b = u.get_if<TyData::Basic>();
    if (!b || b->kind == BasicKind::Comparable) return target;
    return t_.with_cnst_kind(target, cnst_byte(const_kind_of_basic(b->kind)));
  }

  static ConstKind const_kind_of_basic(BasicKind k) {
    switch (k) {
      case BasicKind::Bool:
        return ConstKind::Bool;
      case BasicKind::String:
        return ConstKind::String;
      case BasicKind::Float32:
      case BasicKind::Float64:
        return ConstKind::Float;
      case BasicKind::Complex64:
      case BasicKind::Complex128:
        return ConstKind::Complex;
      default:
        return ConstKind::Int;
    }
  }

  // ---- index, slice, assertion ----

  TyId idx_ty(const Ref& n) {
    auto list = expr_list(n);
    std::vector<TyId> index_tys;
    if (list) for_each_expr(*list, [&](const Ref& e) { index_tys.push_back(first_ty(e)); });
    auto base = nth_expr(n, 0);
    if (!base) return calc_err(n);
    TyId bt = first_ty(*base);
    const TyData bd = t_.data_of(bt);
    if (const auto* p = bd.get_if<TyData::Ptr>()) bt = p->elem;
    const TyId u = underlying_ty(ctx_, bt);
    const TyData d = t_.data_of(u);
    if (const auto* f = d.get_if<TyData::Func>(); f && list) {
      if (!t_.sign(f->sign).tparams.empty()) {
        std::vector<TyId> targs;
        for (std::optional<Ref> c = list->first_child(); c; c = c->next_sibling())
          if (go_lang::Type<Ref>::can_cast(*c)) targs.push_back(cx_.ty_from_node(*c));
        const TyList l = t_.intern_ty_list(targs);
        if (auto inst = instantiate_inst(ctx_, u, l)) return *inst;
      }
    }
    if (const auto* c = d.get_if<TyData::TyConst>()) {
      const TyId generic = c->ty;
      std::vector<TyId> targs;
      targs.reserve(index_tys.size());
      for (TyId a : index_tys) {
        const TyData ad = t_.data_of(a);
        const auto* ac = ad.get_if<TyData::TyConst>();
        if (!ac) return t_.mk_ty(TyData::Err{"Type expected"});
        targs.push_back(ac->ty);
      }
      const TyList l = t_.intern_ty_list(targs);
      return t_.mk_ty(TyData::TyConst{t_.mk_ty(TyData::Inst{generic, l})});
    }
    if (auto e = index_elem_ty(ctx_, u, go_lang::is_assign_lhs(n))) {
      // An untyped index takes the map's key type, or int.
      std::optional<Ref> idx;
      if (list) for_each_expr(*list, [&](const Ref& e) { idx = idx ? idx : e; });
      if (idx)
        cx_.settle_untyped(*idx, d.is<TyData::Map>() ? d.as<TyData::Map>().key
                                                     : t_.mk_ty(TyData::Basic{BasicKind::Int}));
      return *e;
    }
    return calc_err(n);
  }

  TyId slice_ty(const Ref& n) {
    for (std::size_t k = 1; k < 4; ++k)
      if (auto b = nth_expr(n, k)) {
        cx_.memo_node_ty(*b);
        cx_.settle_untyped(*b, t_.mk_ty(TyData::Basic{BasicKind::Int}));
      }
    auto base = nth_expr(n, 0);
    if (!base) return calc_err(n);
    if (auto r = slice_result_ty(ctx_, first_ty(*base))) return *r;
    return calc_err(n);
  }

  TyId ty_assert_ty(const Ref& n) {
    auto operand = nth_expr(n, 0);
    if (operand) cx_.memo_node_ty(*operand);
    std::optional<Ref> ty_node;
    if (auto asserted = nth_expr(n, 1); asserted && go_lang::Type<Ref>::can_cast(*asserted))
      ty_node = asserted;
    return comma_ok_ty(t_, cx_.ty_from_node(ty_node));
  }

  // ---- literals ----

  TyId comp_lit_ty(const Ref& n) {
    std::optional<Ref> ty_node, value;
    for (std::optional<Ref> c = n.first_child(); c; c = c->next_sibling()) {
      if (!value && is_kind(*c, GoNodeKind::CompLitValueExpr))
        value = c;
      else if (!ty_node && go_lang::Type<Ref>::can_cast(*c))
        ty_node = c;
    }
    // The literal's type is walked too: an array length in it is an expression to type.
    if (ty_node) cx_.check_ty_expr(*ty_node);
    TyId lit = cx_.ty_from_node(ty_node);
    // [...]T{...}: the elements give the length.
    if (ty_node && value && is_kind(*ty_node, GoNodeKind::ArrayType) &&
        go_lang::child_token(*ty_node, GoTokenKind::RestArgs)) {
      const TyData d = t_.data_of(lit);
      if (const auto* a = d.get_if<TyData::Arr>())
        lit = t_.mk_ty(TyData::Arr{cx_.consts.lit_len(*value), a->elem});
    }
    if (value) comp_lit_value(lit, *value, 0);
    return lit;
  }

  // The key (when the element has two expressions) and the value of each element.
  template <typename Fn>
  void for_each_element(const Ref& value, Fn&& fn) {
    for (std::optional<Ref> e = value.first_child(); e; e = e->next_sibling()) {
      if (!is_kind(*e, GoNodeKind::KeyedElement)) continue;
      auto first = nth_expr(*e, 0);
      if (!first) continue;
      auto second = nth_expr(*e, 1);
      if (second)
        fn(first, second);
      else
        fn(std::nullopt, first);
    }
  }

  void type_elements(const Ref& value) {
    for_each_element(value, [&](std::optional<Ref> key, std::optional<Ref> val) {
      if (key) cx_.memo_node_ty(*key);
      if (val) cx_.memo_node_ty(*val);
    });
  }

  void type_bare_lit_value(const Ref& n) { type_elements(n); }

  // One part of an element: a nested brace value takes the element type, anything else is
  // typed on its own.
  void lit_part(TyId ty, const Ref& part, int nesting) {
    if (is_kind(part, GoNodeKind::CompLitValueExpr)) {
      comp_lit_value(ty, part, nesting + 1);
    } else {
      cx_.memo_node_ty(part);
      cx_.settle_untyped(part, ty);
    }
  }

  void struct_lit_value(TyId lit, RecList fields, const Ref& value, int nesting) {
    absl::flat_hash_map<std::string_view, TyId> by_name;
    for (FieldId f : t_.field_list(fields)) {
      const FieldView fv = t_.field_of(f);
      by_name[fv.name] = fv.ty;
    }
    // Keys name fields of the type whose declaration holds the struct: through aliases,
    // defined types (type M L) and instances, as selectors do.
    const std::optional<OwnedTyTarget> owner = struct_fields_owner(ctx_, lit);
    for_each_element(value, [&](std::optional<Ref> key, std::optional<Ref> val) {
      if (key && is_kind(*key, GoNodeKind::IdExpr)) {
        if (auto tok = id_token(*key)) {
          const auto text = tok->text();
          const std::string_view name(text);
          auto it = by_name.find(name);
          if (it != by_name.end()) {
            if (owner)
              record_ref(*tok, view_owned_decl_ref(OwnedDeclRef::Field{*owner, std::string(name)}));
            else
              record_ref(*tok, std::nullopt);
            lit_part(it->second, *val, nesting);
            return;
          }
          record_ref(*tok, std::nullopt);
        }
      }
      if (key) cx_.memo_node_ty(*key);
      if (val) cx_.memo_node_ty(*val);
    });
  }

  // ---- function literals ----

  TyId fn_lit_ty(const Ref& n) {
    std::optional<Ref> body, sign;
    for (std::optional<Ref> c = n.first_child(); c; c = c->next_sibling()) {
      if (!body && is_kind(*c, GoNodeKind::BlockStmt)) body = c;
      if (!sign && is_kind(*c, GoNodeKind::FuncSign)) sign = c;
    }
    if (body) cx_.check_stmt(*body);
    if (!sign) return calc_err(n);
    cx_.check_sign(*sign);
    auto conv = cx_.conv_ctx();
    return t_.mk_ty(TyData::Func{sign_from_func_sign<L>(conv, *sign)});
  }

  Cx& cx_;
  // The same context, seen without syntax (keeps the type walks' calls non-dependent).
  TyCtx& ctx_;
  TyTable& t_;
};

}  // namespace expr_detail

template <typename L, typename C>
TyId compute_expr_ty(TyChecker<L, C>& cx, const typename L::Ref& expr) {
  return expr_detail::ExprTyper<L, C>(cx).expr_ty(expr);
}

}  // namespace qelvish::go_ty
