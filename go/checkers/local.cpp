/*
 * Visits each node of the file once and hands statements and calls to the rule for their kind.
 * Rules read the types, bindings and constant values held by the type checker and write plain
 * errors through report. Type questions go through recorded, then expr_ty for a single value, then
 * und for the underlying type; an empty answer leaves the point unjudged, so one unknown type does
 * not set off further errors. Errors gather in a local list that reaches the caller's once the
 * walk is over.
 */
#include "go/checkers/local.hpp"

#include "core/core/base/log.hpp"
#include "go/checkers/assign.hpp"
#include "go/lang/ast/typed.hpp"
#include "go/ty/rel/ty_set.hpp"
#include "go/ty/rel/underlying.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_checkers {

using core::RawRef;
using go_checker::Diag;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;
using go_ty::BasicKind;
using go_ty::ConstKind;
using go_ty::TyData;
using go_ty::TyId;
namespace syn = go_ty::syn;

namespace {

// Depends on the order of BasicKind: the kinds up to Int64 must all be integers, and integer kinds
// placed after it are named one by one. A non-integer kind inserted before Int64 would pass as an
// integer.
bool is_int_kind(BasicKind k) {
  return static_cast<int>(k) <= static_cast<int>(BasicKind::Int64) || k == BasicKind::Uint ||
         k == BasicKind::Int || k == BasicKind::UintPtr;
}
// Works by exclusion, so the complex kinds count as numeric, and so would a new kind until it is
// excluded here.
bool is_numeric_kind(BasicKind k) {
  return k != BasicKind::Bool && k != BasicKind::String && k != BasicKind::Comparable;
}

class Walk {
 public:
  Walk(go_checker::FileTyChecker& cx, std::vector<Diag>& out) : cx_(cx), t_(cx.table), out_(out) {}

  void node(const RawRef& n) {
    // Tokens must leave before the switch, which reads the kind as a GoNodeKind.
    if (n.is_token()) return;
    switch (static_cast<GoNodeKind>(n.kind().kind)) {
      case GoNodeKind::AssignStmt:
        return rule_assign(n);
      case GoNodeKind::IncStmt:
      case GoNodeKind::DecStmt:
        return rule_inc_dec(n);
      case GoNodeKind::DeferStmt:
        return rule_call_stmt(n, "Defer should have exactly one call expression");
      case GoNodeKind::GoStmt:
        return rule_call_stmt(n, "Go should have exactly one call expression");
      case GoNodeKind::FallthroughStmt:
        return rule_fallthrough(n);
      case GoNodeKind::ForStmt:
        return rule_for(n);
      case GoNodeKind::SwitchStmt:
      case GoNodeKind::SelectStmt:
        return rule_defaults(n);
      case GoNodeKind::AppExpr:
        return builtin_call(n);
      default:
        return;
    }
  }

 private:
  void report(std::string msg, const RawRef& n) {
    out_.push_back(Diag::simple(std::move(msg), n.range()));
  }

  // The recorded type of a node; none when the checker did not record one, or when the type is
  // unknown (its error is reported where it starts, and nothing is judged from it here).
  std::optional<TyId> recorded(const RawRef& n) const {
    auto ty = cx_.node_ty(n);
    if (ty && go_ty::ty_is_unknown(cx_, *ty)) return std::nullopt;
    return ty;
  }

  // T(e): a comma-ok form's first value.
  std::optional<TyId> expr_ty(const RawRef& e) const {
    auto ty = recorded(e);
    if (!ty) return std::nullopt;
    // In v, ok := m[k] the index expression can carry a tuple type, as can x.(T) and <-ch; the
    // tuple's first element is then the type of v. A call with several results is not among these
    // forms and keeps its whole tuple.
    const bool comma_ok = syn::is(e, GoNodeKind::TyAssertExpr) || syn::is(e, GoNodeKind::IdxExpr) ||
                          (go_lang::UnaryExpr<RawRef>::can_cast(e) &&
                           go_lang::UnaryExpr<RawRef>::cast(e)->op() == go_lang::UnaryOp::Recv);
    const TyData d = t_.data_of(*ty);
    if (comma_ok)
      if (auto* tup = d.get_if<TyData::Tuple>()) {
        auto elems = t_.ty_list(tup->elems);
        if (!elems.empty()) return elems.front();
      }
    return ty;
  }
  // Looks through defined types: for a value of type Celsius float64 it answers float64. Rules
  // that test assignability of a single argument mostly start from expr_ty instead, since there
  // the defined type matters.
  std::optional<TyId> und(const RawRef& e) {
    auto ty = expr_ty(e);
    if (!ty) return std::nullopt;
    return go_ty::underlying_ty(cx_, *ty);
  }

  // Untyped numbers, constant or not (1 << s takes its type from where it is used).
  bool is_untyped_numeric(TyId ty) const {
    // Complex is left out on purpose of the callers: those that accept untyped complex constants
    // ask for that kind separately.
    const std::uint8_t k = go_ty::untyped_kind_of(t_, ty);
    return k == go_ty::cnst_byte(ConstKind::Int) || k == go_ty::cnst_byte(ConstKind::Rune) ||
           k == go_ty::cnst_byte(ConstKind::Float);
  }
  // Tests the type as given. A type defined over int gives nothing unless the caller has already
  // taken its underlying type.
  std::optional<BasicKind> basic(TyId ty) const {
    const TyData d = t_.data_of(ty);
    if (auto* b = d.get_if<TyData::Basic>()) return b->kind;
    return std::nullopt;
  }
  bool untyped_of(TyId ty, std::initializer_list<ConstKind> kinds) const {
    const std::uint8_t k = go_ty::untyped_kind_of(t_, ty);
    // A typed operand ends here, so int never matches ConstKind::Int; only the untyped kinds do.
    if (k == go_ty::kNoConst) return false;
    for (ConstKind c : kinds)
      if (k == go_ty::cnst_byte(c)) return true;
    return false;
  }

  // Numeric for ++/--: a numeric basic type, or a type parameter whose type set holds only
  // numeric types.
  bool numeric(TyId ut) {
    if (auto b = basic(ut)) return is_numeric_kind(*b);
    const go_ty::TySet set = go_ty::ty_set_of(cx_, ut);
    // An empty term list must fail here, or the loop below would run zero times and accept it.
    if (set.kind != go_ty::TySetKind::Terms || set.terms.empty()) return false;
    for (TyId term : std::vector<TyId>(set.terms)) {
      TyId inner = term;
      const TyData td = t_.data_of(term);
      // A term ~int is judged by the int inside it. So ~int | float64 is numeric, while ~int |
      // ~string fails at its second term.
      if (auto* tl = td.get_if<TyData::Tilde>()) inner = tl->ty;
      auto b = basic(go_ty::underlying_ty(cx_, inner));
      if (!b || !is_numeric_kind(*b)) return false;
    }
    return true;
  }

  void rule_assign(const RawRef& n) {
    const go_lang::AssignOp op = go_lang::assign_op(n);
    auto lhs = go_lang::assign_lhs(n);
    if (op == go_lang::AssignOp::VarDclAssign) {
      bool any_new = false;
      if (lhs)
        for (auto e = lhs->node().first_child(); e && !any_new; e = e->next_sibling()) {
          if (!syn::is(*e, GoNodeKind::IdExpr)) continue;
          auto id = syn::id_token(*e);
          // A name already bound to a declaration is a reuse. In a, err := f() with err declared
          // earlier in the same scope, a has no such binding and makes the statement valid; the
          // loop stops at the first new name.
          any_new = !id || !cx_.resolution.interned_ref_of_node(*id);
        }
      if (!any_new) report("Should define at least one new variable", n);
      return;
    }
    // Plain assignment may take lists on both sides. Only compound operators such as += go on to
    // the count.
    if (op == go_lang::AssignOp::Assign || op == go_lang::AssignOp::None) return;
    auto count = [](const RawRef& list) {
      int k = 0;
      for (auto e = list.first_child(); e; e = e->next_sibling())
        if (syn::is_expr(*e)) ++k;
      return k;
    };
    // Each side is judged separately, so a, b += 1, 2 gives two errors, one on each list.
    if (lhs && count(lhs->node()) != 1) report("Should be exactly one value", lhs->node());
    auto rhs = go_lang::assign_rhs(n);
    if (rhs && count(rhs->node()) != 1) report("Should be exactly one value", rhs->node());
  }

  void rule_inc_dec(const RawRef& n) {
    auto e = syn::expr_child(n);
    if (!e) return;
    auto ut = und(*e);
    // An operand of unknown type is left alone.
    if (!ut) return;
    if (!numeric(*ut)) report("Numeric type is expected", *e);
  }

  void rule_call_stmt(const RawRef& n, const char* msg) {
    auto e = syn::expr_child(n);
    if (!e) return report(msg, n);
    bool call = false;
    if (syn::is(*e, GoNodeKind::AppExpr))
      if (auto callee = syn::expr_child(*e)) {
        // A conversion has the same node kind as a call, so defer int(x) is told apart by its
        // callee, which is recorded as a type. A callee with no known type gets the benefit of the
        // doubt and counts as a call.
        auto ty = recorded(*callee);
        call = !ty || !t_.data_of(*ty).is<TyData::TyConst>();
      }
    if (!call) report(msg, *e);
  }

  // The last statement of a case clause, empty statements aside ("fallthrough;" is valid).
  void rule_fallthrough(const RawRef& n) {
    // Clauses and their statements are siblings in the tree, so the end of a clause shows as the
    // next clause's node. In the last clause no such node follows, and in a nested block the
    // siblings end with that block; both cases end in the report below.
    for (auto s = n.next_sibling(); s; s = s->next_sibling()) {
      if (syn::is_tok(*s, GoTokenKind::LineComment) ||
          syn::is_tok(*s, GoTokenKind::MultiLineComment) || syn::is_tok(*s, GoTokenKind::Ws) ||
          syn::is_tok(*s, GoTokenKind::Semicolon) || syn::is(*s, GoNodeKind::EmptyStmt))
        continue;
      if (syn::is(*s, GoNodeKind::SwitchCaseStmt) || syn::is(*s, GoNodeKind::SelectCaseStmt) ||
          syn::is(*s, GoNodeKind::DefaultCaseStmt))
        return;
      break;
    }
    report("Can't put fallthrough here", n);
  }

  void rule_for(const RawRef& n) {
    auto f = go_lang::ForStmt<RawRef>::cast(n);
    // Only the post statement is looked at; in for i := 0; i < n; i++ the declaration is the init
    // statement and stays valid.
    auto post = f ? f->post() : std::nullopt;
    if (post && syn::is(post->node(), GoNodeKind::AssignStmt) &&
        go_lang::assign_op(post->node()) == go_lang::AssignOp::VarDclAssign)
      report("Can't put short var decl here", post->node());
  }

  void rule_defaults(const RawRef& n) {
    // Only the body's direct children are counted. A switch nested inside a clause is judged on
    // its own visit, so its default does not add to this one.
    auto body = syn::child(n, GoNodeKind::BlockStmt);
    if (!body) return;
    std::vector<RawRef> defaults;
    for (auto c = body->first_child(); c; c = c->next_sibling())
      if (syn::is(*c, GoNodeKind::DefaultCaseStmt)) defaults.push_back(*c);
    // The first default is valid; each later one is reported.
    for (std::size_t i = 1; i < defaults.size(); ++i) report("Too many default cases", defaults[i]);
  }

  // ---- builtin calls ----

  void builtin_call(const RawRef& call) {
    auto callee = syn::expr_child(call);
    if (!callee || !syn::is(*callee, GoNodeKind::IdExpr)) return;
    auto id = syn::id_token(*callee);
    if (!id) return;
    auto ref = cx_.resolution.decl_ref_of_node(*id);
    if (!ref) return;
    auto* fn = ref->get_if<go_ty::RefTarget::Func>();
    // The binding decides, not the spelling: a function the program itself declares as len is left
    // to the ordinary call checks.
    if (!fn || fn->pid.path != "builtin") return;
    const std::string name(fn->name);
    const std::string text = callee->text_string();
    std::vector<RawRef> args;
    if (auto list = syn::child(call, GoNodeKind::ExprList))
      for (auto e = list->first_child(); e; e = e->next_sibling())
        if (syn::is_expr(*e)) args.push_back(*e);
    const std::size_t n = args.size();

    // Reports every argument from index k on and does not stop the rule: len(a, b, c) gives two
    // errors, for b and c, and a is still checked.
    auto unexpected = [&](std::size_t k) {
      for (std::size_t i = k; i < n; ++i) report("Unexpected argument", args[i]);
    };
    auto one = [&] { report("'" + text + "' should have exactly one argument", *callee); };
    auto two = [&] { report("'" + text + "' should have exactly two arguments", *callee); };
    auto at_least_one = [&] {
      report("'" + text + "' should have at least one argument", *callee);
    };
    auto invalid = [&](const RawRef& a) { report("Invalid '" + text + "' argment", a); };
    auto assignable = [&](TyId v, TyId t) { return is_assignable(cx_, v, t); };
    auto string_ty = [&] { return t_.mk_ty(TyData::Basic{BasicKind::String}); };
    // A type used as an argument is recorded as a TyConst wrapping it; this unwraps it. An
    // ordinary value and an argument of unknown type both give nothing, so callers ask recorded
    // again to tell the two apart.
    auto type_arg = [&](const RawRef& a) -> std::optional<TyId> {
      auto ty = recorded(a);
      if (!ty) return std::nullopt;
      const TyData d = t_.data_of(*ty);
      if (auto* c = d.get_if<TyData::TyConst>()) return c->ty;
      return std::nullopt;
    };
    // Any integer type sizes a make, a defined one too (as in Go), and so does an untyped
    // constant whose value is an integer (2.0, 1+0i); an untyped shift takes int from here.
    auto size = [&](const RawRef& a) {
      auto ty = und(a);
      if (!ty) return;
      const TyData d = t_.data_of(*ty);
      if (d.is<TyData::Intfc>()) return;
      if (auto* b = d.get_if<TyData::Basic>(); b && is_int_kind(b->kind)) return;
      if (untyped_of(*ty,
                     {ConstKind::Int, ConstKind::Rune, ConstKind::Float, ConstKind::Complex})) {
        // An untyped operand that is not a constant, such as 1 << s, has no value to test and
        // passes unless it is complex.
        if (t_.cnst_kind_of(*ty) == go_ty::kNoConst) {
          if (!untyped_of(*ty, {ConstKind::Complex})) return;
        } else {
          // The type cannot settle this, only the value can: 2.0 passes and 2.5 is reported. A
          // constant whose value is not known passes.
          auto v = cx_.consts.value(a);
          if (!v || v->as_int()) return;
        }
      }
      report("Invalid argument", a);
    };

    if (name == "new") {
      if (n == 0) return report("'new' should have one type argument", call);
      unexpected(1);
      // The second test keeps an argument of unknown type from being reported as a non-type.
      if (!type_arg(args[0]) && recorded(args[0]))
        report("The first argument to 'new' should be a type", call);
    } else if (name == "make") {
      if (n == 0) return report("'make' should have one type argument", call);
      auto ty = type_arg(args[0]);
      if (!ty) {
        if (recorded(args[0])) report("The first argument to 'make' should be a type", call);
        return;
      }
      // The underlying type is used so that a defined type such as type Set map[string]bool is
      // accepted as the map it is.
      const TyData u = t_.data_of(go_ty::underlying_ty(cx_, *ty));
      if (u.is<TyData::Slice>()) {
        // A slice takes a length and a capacity after the type; a map or channel below takes one
        // size.
        unexpected(3);
        if (n >= 2) size(args[1]);
        if (n >= 3) size(args[2]);
      } else if (u.is<TyData::Map>() || u.is<TyData::Chan>()) {
        unexpected(2);
        if (n >= 2) size(args[1]);
      } else {
        report("Can't use this type with 'make'", args[0]);
      }
    } else if (name == "len" || name == "cap") {
      const bool is_len = name == "len";
      unexpected(1);
      if (n == 0) return one();
      auto ut = und(args[0]);
      if (!ut) return;
      const TyData d = t_.data_of(*ut);
      bool ok = d.is<TyData::Arr>() || d.is<TyData::Slice>() || d.is<TyData::Intfc>() ||
                d.is<TyData::Chan>();
      // One pointer is looked through, and only to an array: *[4]int is accepted, *[]int is not.
      if (auto* p = d.get_if<TyData::Ptr>())
        ok = ok || t_.data_of(go_ty::underlying_ty(cx_, p->elem)).is<TyData::Arr>();
      // Maps and strings have a length but no capacity, so these are added for len alone.
      if (is_len)
        ok = ok || d.is<TyData::Map>() || basic(*ut) == BasicKind::String ||
             untyped_of(*ut, {ConstKind::String});
      if (!ok) invalid(args[0]);
    } else if (name == "min" || name == "max") {
      if (n == 0) return at_least_one();
      auto r = recorded(call);
      if (!r) return;
      for (const RawRef& a : args) {
        auto ta = expr_ty(a);
        if (!ta) continue;
        // Untyped numbers of different kinds may be mixed: in max(1, 2.5) the integer constant
        // passes without an assignability test. Other arguments must be assignable to the type
        // recorded for the whole call.
        if (is_untyped_numeric(*r) && is_untyped_numeric(*ta)) continue;
        if (!assignable(*ta, *r)) invalid(a);
      }
    } else if (name == "copy") {
      unexpected(2);
      // The count error does not end the rule by itself; the returns below do so once there is no
      // argument left to look at.
      if (n < 2) two();
      if (n == 0) return;
      auto u0 = und(args[0]);
      if (!u0) return;
      const TyData d0 = t_.data_of(*u0);
      auto* s = d0.get_if<TyData::Slice>();
      if (!s || n < 2) return;
      const TyId elem = s->elem;
      auto u1 = und(args[1]);
      if (!u1) return;
      const TyData d1 = t_.data_of(*u1);
      if (auto* s1 = d1.get_if<TyData::Slice>()) {
        // Element types are compared by id, with no conversion: a []int64 source for an []int
        // destination is reported. The branch below lets a string be the source when the elements
        // are bytes.
        if (s1->elem != elem) invalid(args[1]);
      } else if (!(basic(elem) == BasicKind::Uint8 && assignable(*u1, string_ty()))) {
        invalid(args[1]);
      }
    } else if (name == "real" || name == "imag") {
      unexpected(1);
      if (n == 0) return one();
      auto ut = und(args[0]);
      if (!ut) return;
      // For a type that is not basic this is empty and equals neither complex kind, which leaves
      // the untyped test to decide.
      auto b = basic(*ut);
      if (!(b == BasicKind::Complex64 || b == BasicKind::Complex128 ||
            untyped_of(*ut,
                       {ConstKind::Int, ConstKind::Rune, ConstKind::Float, ConstKind::Complex})))
        invalid(args[0]);
    } else if (name == "clear" || name == "close") {
      unexpected(1);
      if (n == 0) return one();
      auto ut = und(args[0]);
      if (!ut) return;
      const TyData d = t_.data_of(*ut);
      // The two builtins share everything but the accepted types: clear takes slices and maps,
      // close takes channels, and both let interfaces through.
      const bool ok = name == "clear"
                          ? d.is<TyData::Slice>() || d.is<TyData::Intfc>() || d.is<TyData::Map>()
                          : d.is<TyData::Chan>() || d.is<TyData::Intfc>();
      if (!ok) invalid(args[0]);
    } else if (name == "append") {
      if (n == 0) return at_least_one();
      auto s_ty = und(args[0]);
      if (!s_ty) return;
      const TyData sd = t_.data_of(*s_ty);
      if (sd.is<TyData::Intfc>()) return;
      auto* sl = sd.get_if<TyData::Slice>();
      if (!sl) return invalid(args[0]);
      const TyId elem = sl->elem;
      // In append(s, t...) the second argument is judged as a whole slice against the type of s,
      // not against its element type. The string case is append(b, "abc"...) with b a []byte.
      if (n == 2 && go_lang::followed_by_rest_args(args[1])) {
        auto u1 = und(args[1]);
        if (!u1) return;
        if (!(assignable(*u1, *s_ty) ||
              (basic(elem) == BasicKind::Uint8 && assignable(*u1, string_ty()))))
          invalid(args[1]);
        return;
      }
      for (std::size_t i = 1; i < n; ++i) {
        // A spread that did not take the two-argument path above is misplaced, as in append(s, x,
        // t...), and is reported whatever its type.
        if (go_lang::followed_by_rest_args(args[i])) {
          invalid(args[i]);
          continue;
        }
        auto ta = expr_ty(args[i]);
        if (ta && !assignable(*ta, elem)) invalid(args[i]);
      }
    } else if (name == "delete") {
      unexpected(2);
      if (n < 2) two();
      if (n == 0) return;
      auto u0 = und(args[0]);
      if (!u0) return;
      const TyData d = t_.data_of(*u0);
      // An interface here is not judged, as in append.
      if (d.is<TyData::Intfc>()) return;
      if (auto* m = d.get_if<TyData::Map>()) {
        if (n >= 2)
          if (auto t1 = expr_ty(args[1]); t1 && !assignable(*t1, m->key))
            report("Incompatible type", args[1]);
        return;
      }
      report("should be a map", args[0]);
    } else if (name == "complex") {
      unexpected(2);
      if (n == 0) return;
      enum Class { Untyped, F32, F64, Other };
      auto classify = [&](const RawRef& a) -> std::optional<Class> {
        auto ut = und(a);
        if (!ut) return std::nullopt;
        if (is_untyped_numeric(*ut)) return Untyped;
        // An untyped complex constant stands for a float when its imaginary part is zero (0i);
        // with its value unknown, nothing is judged.
        if (untyped_of(*ut, {ConstKind::Complex})) {
          auto v = cx_.consts.value(a);
          // So 0i and 3+0i are classed with the untyped numbers, while 2i falls through to Other.
          if (!v || v->kind != go_ty::ConstVal::Kind::Complex || v->im == 0) return Untyped;
        }
        auto b = basic(*ut);
        if (b == BasicKind::Float32) return F32;
        if (b == BasicKind::Float64) return F64;
        return Other;
      };
      auto c0 = classify(args[0]);
      if (!c0) return;
      // With one argument there is no pair to compare, so just its own class is judged.
      if (n == 1) {
        if (*c0 == Other) invalid(args[0]);
        return;
      }
      auto c1 = classify(args[1]);
      if (!c1) return;
      // The second argument must be a float or untyped number, and an untyped side adapts to the
      // other: with x a float32, complex(x, 1) passes, while pairing x with a float64 is reported
      // on the second argument.
      if (!(*c1 != Other && (*c0 == *c1 || *c0 == Untyped || *c1 == Untyped))) invalid(args[1]);
    }
  }

  // All three members are borrowed, and t_ is the table inside cx_, so a Walk must not outlive the
  // checker or the list it was given.
  go_checker::FileTyChecker& cx_;
  go_ty::TyTable& t_;
  std::vector<Diag>& out_;
};

}  // namespace

void LocalChecker::check(const go_checker::FileCheckCtx& ctx, go_checker::FileTyChecker& cx,
                         std::vector<Diag>& out) const {
  static const log::Logger lg = log::get("qelvish_go_checkers::local");
  log::Span span(lg, "local_checker");
  // The caller's list is untouched until the walk has finished, then the errors are moved over in
  // the order found.
  std::vector<Diag> diags;
  Walk w(cx, diags);
  const core::RawNode root = ctx.file.ast();
  for (RawRef n : RawRef(root).descendants()) w.node(n);
  for (auto& d : diags) out.push_back(std::move(d));
}

}  // namespace qelvish::go_checkers
