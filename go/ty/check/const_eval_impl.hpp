/*
 * Works out the values of Go constant expressions from syntax and resolved names, along with the
 * array lengths and type sizes that depend on them. `eval` recurses over an expression; a name
 * goes through `eval_id` to `name_value`, which finds the declaring spec with `spec_place` and
 * calls `eval` again, while names of other packages are read from stubs. `len`, `cap` and the
 * `unsafe` functions need an operand's type, which `written_ty` takes from the way the operand is
 * written and `layout` measures. Answers for names and specs are memoised by node, and a depth
 * counter shared by the recursive methods bounds nesting. Failure of any kind is an empty
 * optional, which means "not known to be constant" and carries no error message.
 */
#pragma once
// Definitions of the constant evaluator (const_eval.hpp).

#include <algorithm>
#include <string>

#include "go/lang/ast/access.hpp"
#include "go/ty/check/const_eval.hpp"
#include "go/ty/check/ty_conv.hpp"
#include "go/ty/rel/alias.hpp"
#include "go/ty/rel/members.hpp"
#include "go/ty/rel/underlying.hpp"
#include "go/ty/resolve/node_map.hpp"
#include "go/ty/resolve/syntax.hpp"
#include "go/ty/stub/universe.hpp"
#include "go/ty/ty/copy.hpp"

namespace qelvish::go_ty {

template <typename L>
struct ConstEval<L>::Memo {
  // An empty optional stored here is an answer too: the name was tried and has no known constant
  // value, so it is not evaluated again.
  NodeMap<std::optional<ConstVal>> names;
  // Filled for a whole group at once by `spec_place`.
  NodeMap<SpecPlace> places;
  // Names whose evaluation is on the call stack right now; meeting one again means that the
  // constant depends on itself.
  NodeSet in_progress;
};

template <typename L>
ConstEval<L>::ConstEval(const ResolveResult<L>& res, TyCtx& cx)
    : res_(res), cx_(cx), memo_(std::make_unique<Memo>()) {}

template <typename L>
ConstEval<L>::~ConstEval() = default;

// Keys hold the tree's pointer, so an entry left behind could be taken for a node of another tree
// that later lives at the same address. Entries keyed by nodes of other trees stay as they are,
// including values that were computed through this tree.
template <typename L>
void ConstEval<L>::forget_tree(const core::RawTree* tree) {
  auto of_tree = [tree](const auto& e) { return e.first.tree == tree; };
  absl::erase_if(memo_->names, of_tree);
  absl::erase_if(memo_->places, of_tree);
  absl::erase_if(memo_->in_progress, [tree](const NodeKey& k) { return k.tree == tree; });
}

// Counts one level of recursion for as long as it lives, on every way out of the scope. `eval`,
// `name_value` and `written_ty` share the one counter, so a chain that alternates between them is
// bounded as a whole. Copying is deleted because a copy would decrement the counter without having
// incremented it.
template <typename L>
struct ConstEval<L>::DepthGuard {
  explicit DepthGuard(int& d) : d_(d) { ++d_; }
  ~DepthGuard() { --d_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  bool too_deep() const { return d_ > kMaxConstEvalDepth; }
  int& d_;
};

namespace const_detail {

using go_lang::ExprVariant;
using syn::GoNodeKind;
using syn::GoTokenKind;

// `k` counts from zero and goes down at expression children alone, so operators, commas and other
// tokens do not shift the position. For `a + b` and k = 1, `a` lowers k to 0, the operator is
// skipped and `b` is returned.
template <typename N>
std::optional<N> nth_expr(const N& n, int k) {
  for (std::optional<N> c = n.first_child(); c; c = c->next_sibling())
    if (syn::is_expr(*c) && k-- == 0) return c;
  return std::nullopt;
}

// A call without an argument list gives an empty vector, the same as one with an empty list.
template <typename N>
std::vector<N> call_args(const N& call) {
  std::vector<N> out;
  if (auto list = syn::child(call, GoNodeKind::ExprList))
    for (std::optional<N> e = list->first_child(); e; e = e->next_sibling())
      if (syn::is_expr(*e)) out.push_back(*e);
  return out;
}

// `var` and `const` declarations share one node kind; the keyword token is what tells them apart.
template <typename N>
bool is_const_decl(const N& decl) {
  return syn::is(decl, GoNodeKind::VarDecl) && syn::token(decl, GoTokenKind::KwConst).has_value();
}

}  // namespace const_detail

// Turns a resolver's (file, node id) pair back into a node. Files of the package and parsed trees
// are matched by index, so the two lists must stay in the same order; the loop stops at the
// shorter one.
template <typename L>
std::optional<typename L::Ref> ConstEval<L>::node_at(const url::Url& file, core::NodeId id) const {
  if (!res_.pack) return std::nullopt;
  const auto& files = res_.pack->files();
  for (std::size_t i = 0; i < files.size() && i < res_.trees.size(); ++i) {
    if (files[i].url().as_str() != file.as_str()) continue;
    auto root = L::root(res_.trees[i]);
    if (!root) return std::nullopt;
    return syn::live_node(L::ref(*root), id);
  }
  return std::nullopt;
}

// The context carries this evaluator, so a conversion that needs a constant works with the same
// memos and the same depth count as the evaluation that started it.
template <typename L>
TyId ConstEval<L>::conv(const Ref& ty) {
  const bool verbose = false;
  TyConvCtx<L> cx{res_, cx_.table, cx_.provider, verbose, false, 0, this};
  return ty_from_node<L>(cx, std::optional<Ref>(ty));
}

// Looks through defined types: for `type Level uint8` the answer is the kind of `uint8`. Structs,
// pointers and types in error give nothing.
template <typename L>
std::optional<BasicKind> ConstEval<L>::basic_of(TyId ty) {
  const TyData d = cx_.table.data_of(underlying_ty(cx_, ty));
  if (const auto* b = d.get_if<TyData::Basic>()) return b->kind;
  return std::nullopt;
}

// Reads a constant that another package's stub has already evaluated. A variable, or a constant
// stored without a value, gives nothing.
template <typename L>
std::optional<ConstVal> ConstEval<L>::stub_value(const GoPackId& pack, std::string_view name) {
  std::shared_ptr<const Stub> s = cx_.provider.get_stub(pack);
  if (!s) return std::nullopt;
  auto e = s->lookup_var_const(name);
  if (!e || !e->is_const || !e->value) return std::nullopt;
  return *e->value;
}

// Evaluates the constant declared by an identifier token, climbing from the name to its list, spec
// and declaration; a name declared in any other way is no constant. With `A, B = iota, iota*10`
// followed by a line `C, D`, the name D has index 1, iota 1 and the first spec as its source, so
// `iota*10` is evaluated to 10.
template <typename L>
std::optional<ConstVal> ConstEval<L>::name_value(const Ref& name) {
  using namespace const_detail;
  const NodeKey key = node_key(name);
  if (auto it = memo_->names.find(key); it != memo_->names.end()) return it->second;
  // The inner call leaves the memo alone; the outer call for the same name, still running, stores
  // the final answer.
  if (!memo_->in_progress.insert(key).second) return std::nullopt;  // a cycle: invalid code
  DepthGuard g(depth_);
  std::optional<ConstVal> out;
  // The steps sit in a lambda so that each early return still reaches the lines below it, which
  // clear the in-progress mark and store the result. A plain return from the method would leave
  // the name marked as a cycle for good.
  [&] {
    if (g.too_deep() || !syn::is_tok(name, GoTokenKind::Id)) return;
    auto ids = name.parent();
    if (!ids || !syn::is(*ids, GoNodeKind::IdList)) return;
    auto spec = ids->parent();
    if (!spec || !syn::is(*spec, GoNodeKind::VarSpec)) return;
    auto decl = spec->parent();
    if (!decl || !is_const_decl(*decl)) return;
    // Position of the name among the identifiers of its list; commas are not counted.
    int index = 0;
    for (std::optional<Ref> c = ids->first_child(); c && c->id() != name.id();
         c = c->next_sibling())
      index += syn::is_tok(*c, GoTokenKind::Id);
    const SpecPlace place = spec_place(*spec);
    // A null source means that there is no expression to take: the spec has no values and either
    // nothing before it to repeat or a type of its own.
    if (place.source.is_null()) return;
    std::optional<Ref> source = syn::live_node(*spec, place.source);
    if (!source) return;
    // The iota belongs to the spec that declares the name, even when the expression comes from an
    // earlier one; that is what makes repeated lines count upwards.
    const int iota = place.iota;
    // Dereferenced below without a test because `spec_place` names a spec as source only when it
    // has an expression list.
    auto list = syn::child(*source, GoNodeKind::ExprList);
    auto e = nth_expr(*list, index);
    // The source has fewer expressions than this spec has names.
    if (!e) return;
    out = eval(*e, iota);
    if (!out) return;
    // A typed constant takes its type's basic kind; a type not known (yet) leaves the value
    // as it is, so that no answer depends on how far the package's stub has been filled.
    if (auto ty = syn::type_child(*source))
      if (auto b = basic_of(conv(*ty))) out = const_convert(*out, *b);
  }();
  memo_->in_progress.erase(key);
  // Looked up afresh, since evaluating the expression may have added other names and invalidated
  // any iterator taken earlier.
  memo_->names[key] = out;
  return out;
}

// Gives a spec its iota and the spec whose expressions it uses. For the lines `A = iota`, `B`, `C
// = "x"`, `D` the iotas are 0, 1, 2, 3 and the sources A, A, C, C. A null source is inherited by
// later lines without values until one has values again.
template <typename L>
typename ConstEval<L>::SpecPlace ConstEval<L>::spec_place(const Ref& spec) {
  if (auto it = memo_->places.find(node_key(spec)); it != memo_->places.end()) return it->second;
  // Every spec of the group is placed in one walk forwards (the tree finds an earlier sibling
  // only by such a walk): every spec of a long group is placed once.
  const auto place = [&](const Ref& s, SpecPlace at) {
    // A spec with values is its own source; one without repeats the source before it, unless
    // it names a type (typed names without values: invalid).
    SpecPlace p{at.iota + 1, at.source};
    if (syn::child(s, syn::GoNodeKind::ExprList))
      p.source = s.id();
    else if (syn::type_child(s))
      p.source = core::NodeId{};
    memo_->places[node_key(s)] = p;
    return p;
  };
  // Starts at -1 because `place` adds one before storing, which gives the first spec iota 0.
  const SpecPlace first{-1, core::NodeId{}};
  const std::optional<Ref> group = spec.parent();
  if (!group) return place(spec, first);
  SpecPlace at = first;
  for (std::optional<Ref> c = group->first_child(); c; c = c->next_sibling())
    if (syn::is(*c, syn::GoNodeKind::VarSpec)) at = place(*c, at);
  if (auto it = memo_->places.find(node_key(spec)); it != memo_->places.end()) return it->second;
  // Reached when the walk did not meet the spec among its parent's specs; it is then placed as if
  // it stood alone.
  return place(spec, first);
}

// Accepts an untyped numeric constant if it can be read as an integer, but a typed one only if its
// type is an integer type: `const n float64 = 4` is refused.
template <typename L>
std::optional<std::uint64_t> ConstEval<L>::arr_len(const Ref& expr) {
  auto v = value(expr);
  if (!v || !v->is_numeric()) return std::nullopt;
  if (v->basic && !is_integer_kind(*v->basic)) return std::nullopt;
  auto n = v->as_int();
  // Checked while the value is still a signed 128-bit number; after the cast a negative length
  // would look like a huge positive one.
  if (!n || *n < 0 || *n > static_cast<__int128>(INT64_MAX)) return std::nullopt;
  return static_cast<std::uint64_t>(*n);
}

// Counts as Go does for `[...]T{...}`: an element without a key follows the one before it, a key
// sets the position, and the length is the highest index plus one. For `{5: a, b, 1: c}` the
// indices are 5, 6 and 1, so `next` becomes 6, 7 and 2 and the length is 7. No elements give 0,
// and a single key that cannot be evaluated makes the length unknown.
template <typename L>
std::optional<std::uint64_t> ConstEval<L>::lit_len(const Ref& value) {
  using namespace const_detail;
  __int128 next = 0, len = 0;
  for (std::optional<Ref> el = value.first_child(); el; el = el->next_sibling()) {
    if (!syn::is(*el, GoNodeKind::KeyedElement)) continue;
    if (nth_expr(*el, 1)) {
      auto key = nth_expr(*el, 0);
      // Written with `this->` because the parameter `value` hides the method of that name.
      auto k = key ? this->value(*key) : std::nullopt;
      auto i = k && k->is_numeric() ? k->as_int() : std::nullopt;
      if (!i || *i < 0 || *i > static_cast<__int128>(INT64_MAX)) return std::nullopt;
      next = *i;
    }
    ++next;
    len = std::max(len, next);
  }
  // A key of INT64_MAX passes the test above but makes the length one larger; the 128-bit counter
  // holds that number so that it can be refused here.
  if (len > static_cast<__int128>(INT64_MAX)) return std::nullopt;
  return static_cast<std::uint64_t>(len);
}

// `iota` is the index of the enclosing const spec, or negative where iota has no meaning. It is
// handed down to sub-expressions, but not to the constants they name, which use the iota of their
// own spec.
template <typename L>
std::optional<ConstVal> ConstEval<L>::eval(const Ref& e, int iota) {
  using namespace const_detail;
  DepthGuard g(depth_);
  if (g.too_deep()) return std::nullopt;
  // Text is copied for literals alone, so walking through operators and names builds no strings
  // from the source.
  const std::string text = [&] {
    switch (go_lang::Expr<Ref>::variant_of(e.kind())) {
      case ExprVariant::IntLit:
      case ExprVariant::FloatLit:
      case ExprVariant::ImLit:
      case ExprVariant::RuneLit:
      case ExprVariant::StrLit:
        return e.text_string();
      default:
        return std::string();
    }
  }();
  switch (go_lang::Expr<Ref>::variant_of(e.kind())) {
    case ExprVariant::IntLit:
      return int_lit_value(text);
    case ExprVariant::FloatLit:
      return float_lit_value(text);
    case ExprVariant::ImLit:
      return imag_lit_value(text);
    case ExprVariant::RuneLit:
      return rune_lit_value(text);
    case ExprVariant::StrLit:
      return str_lit_value(text);
    case ExprVariant::Parens: {
      auto in = nth_expr(e, 0);
      return in ? eval(*in, iota) : std::nullopt;
    }
    case ExprVariant::Unary: {
      auto in = nth_expr(e, 0);
      if (!in) return std::nullopt;
      auto v = eval(*in, iota);
      if (!v) return std::nullopt;
      // The operator is the distance from the first unary node kind, so the unary node kinds and
      // `UnaryOp` must keep the same order. The binary case below relies on the same match,
      // starting at `LogicOrExpr`.
      const int op = static_cast<int>(e.kind().kind) - go_lang::raw(GoNodeKind::UnaryPlusExpr);
      return const_unary(static_cast<go_lang::UnaryOp>(op), *v);
    }
    case ExprVariant::Bin: {
      auto a = nth_expr(e, 0), b = nth_expr(e, 1);
      if (!a || !b) return std::nullopt;
      auto x = eval(*a, iota);
      // Both operands must have values; there is no short cut for `true || x` when x is unknown.
      if (!x) return std::nullopt;
      auto y = eval(*b, iota);
      if (!y) return std::nullopt;
      const int op = static_cast<int>(e.kind().kind) - go_lang::raw(GoNodeKind::LogicOrExpr);
      return const_binary(static_cast<go_lang::BinOp>(op), *x, *y);
    }
    case ExprVariant::Id:
      return eval_id(e, iota);
    case ExprVariant::Sel:
      return eval_sel(e);
    case ExprVariant::App:
      return eval_call(e, iota);
    default:
      return std::nullopt;
  }
}

// Decides by what the name resolves to and not by its spelling, so a package's own `true` or
// `iota` is not mistaken for the predeclared one.
template <typename L>
std::optional<ConstVal> ConstEval<L>::eval_id(const Ref& e, int iota) {
  auto tok = syn::id_token(e);
  if (!tok) return std::nullopt;
  const DeclRef* d = res_.interned_ref_of_node(*tok);
  if (!d) return std::nullopt;
  const RefTarget r = view_decl_ref(*d, res_.interner);
  const auto* v = r.get_if<RefTarget::Var>();
  if (!v) return std::nullopt;
  if (const auto* q = std::get_if<VarTarget::QName>(&v->target.v)) {
    if (q->pid.kind == GoPackKind::Prod && q->pid.path == kBuiltinPath) {
      if (q->name == "true" || q->name == "false") return ConstVal::of_bool(q->name == "true");
      // Outside a const spec the iota passed in is negative, and the name then has no value.
      if (q->name == "iota" && iota >= 0) return ConstVal::of_int(iota);
      return std::nullopt;
    }
    const GoPackId& own = cx_.pack_id();
    // Constants of the package being checked are evaluated from their declarations, so the answer
    // does not depend on whether its stub holds them yet.
    if (q->pid.kind == own.kind && q->pid.path == own.path) {
      auto decl = res_.pack_decl_node_by_name(q->name);
      if (!decl) return std::nullopt;
      return name_value(L::ref(*decl));
    }
    return stub_value(GoPackId{std::string(q->pid.path), q->pid.kind}, q->name);
  }
  // Declarations inside functions are found by file and node. A local variable also arrives here
  // and gets no value, because `name_value` accepts const declarations only.
  if (const auto* loc = std::get_if<VarTarget::Local>(&v->target.v)) {
    auto decl = node_at(loc->url, loc->id);
    if (!decl) return std::nullopt;
    return name_value(*decl);
  }
  return std::nullopt;
}

// Handles `pkg.Name`, where the qualifier is a plain identifier that resolves to an imported
// package. A field selected from a value is not a constant and ends at the `pk` test.
template <typename L>
std::optional<ConstVal> ConstEval<L>::eval_sel(const Ref& e) {
  using namespace const_detail;
  auto qual = nth_expr(e, 0);
  auto name_tok = syn::id_token(e);
  if (!qual || !name_tok || !syn::is(*qual, GoNodeKind::IdExpr)) return std::nullopt;
  auto qtok = syn::id_token(*qual);
  const DeclRef* d = qtok ? res_.interned_ref_of_node(*qtok) : nullptr;
  const auto* var = d ? d->template get_if<DeclRef::Var>() : nullptr;
  const auto* pk = var ? std::get_if<InternedVarTarget::Pack>(&var->target.v) : nullptr;
  if (!pk) return std::nullopt;
  const std::string path(res_.interner.get(pk->path));
  const std::string name = name_tok->text_string();
  if (auto v = stub_value(GoPackId{path, GoPackKind::Prod}, name)) return v;
  const GoPackId& own = cx_.pack_id();
  // An external test package can also use constants declared in the in-package test files of the
  // same path; the ordinary package is asked first.
  if (own.kind == GoPackKind::TestPack && own.path == path)
    return stub_value(GoPackId{path, GoPackKind::Test}, name);
  return std::nullopt;
}

// Tells a conversion from a function call: the result is the target type, or nothing when the
// callee does not denote a type.
template <typename L>
std::optional<TyId> ConstEval<L>::callee_ty(const Ref& callee) {
  using namespace const_detail;
  Ref c = callee;
  // (T)(x): the parentheses around a type.
  for (int i = 0; i < 8 && syn::is(c, GoNodeKind::ParensExpr); ++i) {
    auto in = nth_expr(c, 0);
    if (!in) return std::nullopt;
    c = *in;
  }
  if (syn::is(c, GoNodeKind::IdExpr)) {
    auto tok = syn::id_token(c);
    const DeclRef* d = tok ? res_.interned_ref_of_node(*tok) : nullptr;
    if (!d || !(d->template get_if<DeclRef::Ty>() || d->template get_if<DeclRef::TyAlias>()))
      return std::nullopt;
    return conv(c);
  }
  if (syn::is(c, GoNodeKind::SelExpr)) {
    auto qual = nth_expr(c, 0);
    auto qtok = qual && syn::is(*qual, GoNodeKind::IdExpr) ? syn::id_token(*qual) : std::nullopt;
    const DeclRef* d = qtok ? res_.interned_ref_of_node(*qtok) : nullptr;
    const auto* var = d ? d->template get_if<DeclRef::Var>() : nullptr;
    if (!var || !std::get_if<InternedVarTarget::Pack>(&var->target.v)) return std::nullopt;
    const TyId t = conv(c);
    // `pkg.F(x)` and `pkg.T(x)` have the same syntax, so an error from the conversion is read as
    // "not a type" and not passed on.
    if (cx_.table.data_of(t).template is<TyData::Err>()) return std::nullopt;
    return t;
  }
  // Callees that can only be types, such as `[]byte`; whatever also counts as an expression has
  // been dealt with above or is no type.
  if (syn::is_type(c) && !syn::is_expr(c)) return conv(c);
  return std::nullopt;
}

// Tries the known builtins first and then a conversion; other calls are not constant. `fn` is set
// only when the name resolves to the builtin package or to `unsafe`, so a user's own function
// called `len` leaves it empty.
template <typename L>
std::optional<ConstVal> ConstEval<L>::eval_call(const Ref& e, int iota) {
  using namespace const_detail;
  auto callee = nth_expr(e, 0);
  if (!callee) return std::nullopt;
  const std::vector<Ref> args = call_args(e);
  // A call that spreads its last argument, as in `f(xs...)`, has no constant value.
  if (!args.empty() && go_lang::followed_by_rest_args(args.back())) return std::nullopt;
  // A builtin function, or a function of package unsafe.
  std::string fn;
  if (syn::is(*callee, GoNodeKind::IdExpr)) {
    auto tok = syn::id_token(*callee);
    const DeclRef* d = tok ? res_.interned_ref_of_node(*tok) : nullptr;
    if (const auto* f = d ? d->template get_if<DeclRef::Func>() : nullptr)
      if (f->pid.kind == GoPackKind::Prod && res_.interner.get(f->pid.path) == kBuiltinPath)
        fn = std::string(res_.interner.get(f->name));
  } else if (syn::is(*callee, GoNodeKind::SelExpr)) {
    auto qual = nth_expr(*callee, 0);
    auto qtok = qual && syn::is(*qual, GoNodeKind::IdExpr) ? syn::id_token(*qual) : std::nullopt;
    const DeclRef* d = qtok ? res_.interned_ref_of_node(*qtok) : nullptr;
    const auto* var = d ? d->template get_if<DeclRef::Var>() : nullptr;
    const auto* pk = var ? std::get_if<InternedVarTarget::Pack>(&var->target.v) : nullptr;
    auto name = syn::id_token(*callee);
    if (pk && name && res_.interner.get(pk->path) == "unsafe") fn = "unsafe." + name->text_string();
  }
  // Once a builtin is recognised, its answer is final and is never retried as a conversion.
  if (!fn.empty()) {
    if (args.size() != 1) return std::nullopt;
    if (fn == "len" || fn == "cap") {
      // Counts bytes, not characters: `len("é")` is 2 in UTF-8. A failed evaluation falls through
      // to the array case, since the operand may be an array variable.
      if (fn == "len")
        if (auto v = eval(args[0], iota); v && v->kind == ConstVal::Kind::String)
          return ConstVal::of_int(static_cast<__int128>(v->s.size()));
      // The length of an array (or of the array a pointer points to) is a constant.
      auto t = written_ty(args[0], iota);
      if (!t) return std::nullopt;
      TyId u = underlying_ty(cx_, *t);
      // One pointer is followed, so `len(p)` works for `p` of type `*[4]int` but not for a pointer
      // to a pointer.
      if (const TyData pd = cx_.table.data_of(u); pd.template is<TyData::Ptr>())
        u = underlying_ty(cx_, pd.template as<TyData::Ptr>().elem);
      const TyData d = cx_.table.data_of(u);
      const auto* a = d.template get_if<TyData::Arr>();
      if (!a || !a->len) return std::nullopt;
      return ConstVal::of_int(static_cast<__int128>(*a->len));
    }
    if (fn == "unsafe.Sizeof" || fn == "unsafe.Alignof") {
      auto t = written_ty(args[0], iota);
      if (!t) return std::nullopt;
      auto [size, align] = layout(*t, 0);
      if (!size) return std::nullopt;
      ConstVal v = ConstVal::of_int(fn == "unsafe.Sizeof" ? *size : align);
      // Marks the result as a typed `uintptr`; left unset, it would behave as an untyped integer
      // in later operations.
      v.basic = BasicKind::UintPtr;
      return v;
    }
    return std::nullopt;
  }
  // A conversion T(x) to a type whose underlying type is basic.
  if (args.size() != 1) return std::nullopt;
  auto t = callee_ty(*callee);
  if (!t) return std::nullopt;
  auto b = basic_of(*t);
  // A type that is known and not basic rules out a constant. A type that is still unknown does
  // not: the argument's value is then returned unconverted a few lines below.
  if (!b && !ty_is_unknown(cx_, *t)) return std::nullopt;  // no basic type: no constant
  auto v = eval(args[0], iota);
  if (!v || !b) return v;
  return const_convert(*v, *b);
}

// Finds the type a declared name gets from its own declaration: a short declaration, a parameter,
// or a var or const spec. A written type wins over the initialiser, and the initialiser is matched
// to the name by position.
template <typename L>
std::optional<TyId> ConstEval<L>::name_written_ty(const Ref& name) {
  using namespace const_detail;
  // x := e: the type the matching right-hand expression is written with.
  {
    Ref id = name;
    // On the left of `:=` the token sits inside an identifier expression; the comparison with the
    // list's children below needs that outer node.
    if (auto p = id.parent(); p && syn::is(*p, GoNodeKind::IdExpr)) id = *p;
    auto list = id.parent();
    auto stmt = list ? list->parent() : std::nullopt;
    if (list && stmt && syn::is(*list, GoNodeKind::ExprList) &&
        syn::is(*stmt, GoNodeKind::AssignStmt)) {
      auto lhs = syn::assign_side(*stmt, false);
      auto rhs = syn::assign_side(*stmt, true);
      // Plain assignment declares nothing, and a name in the right-hand list is a use and not the
      // declaration.
      if (!syn::is_short_decl_op(*stmt) || !lhs || !rhs || lhs->id() != list->id())
        return std::nullopt;
      int index = 0;
      for (std::optional<Ref> c = lhs->first_child(); c && c->id() != id.id();
           c = c->next_sibling())
        index += syn::is_expr(*c);
      auto e = nth_expr(*rhs, index);
      // In `a, b := f()` the name b has no expression of its own, so its type stays unknown here.
      if (!e) return std::nullopt;
      return written_ty(*e, -1);
    }
  }
  auto ids = name.parent();
  if (!ids || !syn::is(*ids, GoNodeKind::IdList)) return std::nullopt;
  auto spec = ids->parent();
  if (!spec) return std::nullopt;
  if (syn::is(*spec, GoNodeKind::ParamSpec)) {
    auto ty = syn::type_child(*spec);
    if (!ty) return std::nullopt;
    return conv(*ty);
  }
  if (!syn::is(*spec, GoNodeKind::VarSpec)) return std::nullopt;
  if (auto ty = syn::type_child(*spec)) return conv(*ty);
  auto decl = spec->parent();
  if (decl && is_const_decl(*decl)) {
    // An untyped constant: the default type of its value.
    auto v = name_value(name);
    if (!v) return std::nullopt;
    return cx_.table.mk_ty(TyData::Basic{default_basic_kind(*v)});
  }
  // var x = T{...}: the type the matching initialiser is written with.
  auto list = syn::child(*spec, GoNodeKind::ExprList);
  if (!list) return std::nullopt;
  int index = 0;
  for (std::optional<Ref> c = ids->first_child(); c && c->id() != name.id(); c = c->next_sibling())
    index += syn::is_tok(*c, GoTokenKind::Id);
  auto e = nth_expr(*list, index);
  if (!e) return std::nullopt;
  // A variable's initialiser is not part of a const spec, hence the iota of -1.
  return written_ty(*e, -1);
}

// Reads a type off the syntax without asking the checker for the operand's type, so it covers
// fewer forms than full expression typing. Nothing is memoised here: for `var a, b = b, a` this
// method and `name_written_ty` call each other until the depth limit ends the loop with no answer.
template <typename L>
std::optional<TyId> ConstEval<L>::written_ty(const Ref& e, int iota) {
  using namespace const_detail;
  DepthGuard g(depth_);
  if (g.too_deep()) return std::nullopt;
  switch (go_lang::Expr<Ref>::variant_of(e.kind())) {
    case ExprVariant::Parens: {
      auto in = nth_expr(e, 0);
      return in ? written_ty(*in, iota) : std::nullopt;
    }
    case ExprVariant::CompLit: {
      std::optional<Ref> ty, value;
      for (std::optional<Ref> c = e.first_child(); c; c = c->next_sibling()) {
        if (!value && syn::is(*c, GoNodeKind::CompLitValueExpr))
          value = c;
        else if (!ty && syn::is_type(*c))
          ty = c;
      }
      if (!ty) return std::nullopt;
      TyId t = conv(*ty);
      // [...]T{...}: the length comes from the elements.
      if (syn::is(*ty, GoNodeKind::ArrayType) && syn::token(*ty, GoTokenKind::RestArgs) && value) {
        const TyData d = cx_.table.data_of(t);
        // The array type is rebuilt with the counted length. If `lit_len` fails, the length stays
        // empty and `len` of the literal is not constant.
        if (const auto* a = d.template get_if<TyData::Arr>())
          t = cx_.table.mk_ty(TyData::Arr{lit_len(*value), a->elem});
      }
      return t;
    }
    case ExprVariant::App: {
      auto callee = nth_expr(e, 0);
      if (!callee) return std::nullopt;
      // Covers conversions; for a call to a function the callee is no type and the result is
      // empty.
      return callee_ty(*callee);
    }
    case ExprVariant::Id: {
      auto tok = syn::id_token(e);
      const DeclRef* d = tok ? res_.interned_ref_of_node(*tok) : nullptr;
      if (!d) return std::nullopt;
      if (d->template get_if<DeclRef::Ty>() || d->template get_if<DeclRef::TyAlias>())
        return std::nullopt;  // a type is no operand
      const RefTarget r = view_decl_ref(*d, res_.interner);
      const auto* v = r.get_if<RefTarget::Var>();
      if (!v) return std::nullopt;
      if (const auto* q = std::get_if<VarTarget::QName>(&v->target.v)) {
        const GoPackId& own = cx_.pack_id();
        if (q->pid.kind == own.kind && q->pid.path == own.path) {
          auto decl = res_.pack_decl_node_by_name(q->name);
          if (!decl) return std::nullopt;
          return name_written_ty(L::ref(*decl));
        }
        if (q->pid.path == kBuiltinPath) return std::nullopt;
        std::shared_ptr<const Stub> s =
            cx_.provider.get_stub(GoPackId{std::string(q->pid.path), q->pid.kind});
        auto entry = s ? s->lookup_var_const(q->name) : std::nullopt;
        if (!entry) return std::nullopt;
        // Type ids belong to the table that made them, so the type is copied from the stub's table
        // before use. The constant marking is dropped because a plain type is wanted.
        return strip_cnst(cx_.table, copy_ty(s->table(), entry->ty, cx_.table));
      }
      if (const auto* loc = std::get_if<VarTarget::Local>(&v->target.v)) {
        auto decl = node_at(loc->url, loc->id);
        if (!decl) return std::nullopt;
        return name_written_ty(*decl);
      }
      return std::nullopt;
    }
    case ExprVariant::Sel: {
      auto qual = nth_expr(e, 0);
      auto name = syn::id_token(e);
      auto qtok = qual && syn::is(*qual, GoNodeKind::IdExpr) ? syn::id_token(*qual) : std::nullopt;
      const DeclRef* d = qtok ? res_.interned_ref_of_node(*qtok) : nullptr;
      const auto* var = d ? d->template get_if<DeclRef::Var>() : nullptr;
      const auto* pk = var ? std::get_if<InternedVarTarget::Pack>(&var->target.v) : nullptr;
      if (!name) return std::nullopt;
      if (var && std::get_if<InternedVarTarget::Local>(&var->target.v)) {
        // A field of a local variable (function bodies are checked once the package's stub is
        // complete, so its types can be looked into).
        auto qt = written_ty(*qual, iota);
        if (!qt) return std::nullopt;
        auto m = find_member(cx_, *qt, name->text_string());
        // A method found under the name is refused; only a field has a type to measure here.
        if (!m || !m->decl.template get_if<OwnedDeclRef::Field>()) return std::nullopt;
        return m->ty;
      }
      if (!pk) return std::nullopt;
      std::shared_ptr<const Stub> s = cx_.provider.get_stub(
          GoPackId{std::string(res_.interner.get(pk->path)), GoPackKind::Prod});
      auto entry = s ? s->lookup_var_const(name->text_string()) : std::nullopt;
      if (!entry) return std::nullopt;
      return strip_cnst(cx_.table, copy_ty(s->table(), entry->ty, cx_.table));
    }
    default: {
      // A literal or constant operand: its default type.
      auto v = eval(e, iota);
      if (!v) return std::nullopt;
      return cx_.table.mk_ty(TyData::Basic{default_basic_kind(*v)});
    }
  }
}

// Returns size and alignment in bytes, with an empty size when any part is unknown. The caller
// must test the size first, as the alignment of 1 that comes with an unknown size is a filler.
template <typename L>
std::pair<std::optional<std::uint64_t>, std::uint64_t> ConstEval<L>::layout(TyId ty, int depth) {
  using Out = std::pair<std::optional<std::uint64_t>, std::uint64_t>;
  constexpr Out kUnknown{std::nullopt, 1};
  // Pointers and lengths are taken as 8 bytes, so the results are those of a 64-bit target.
  constexpr std::uint64_t kWord = 8;
  // Ends the recursion for a type that contains itself by value, which is invalid Go but can still
  // be asked about.
  if (depth > 64) return kUnknown;
  TyTable& t = cx_.table;
  const TyId e = expand_aliases_fresh(cx_, strip_cnst(t, ty));
  {
    // `unsafe.Pointer` is recognised by name, so this comes after aliases are expanded and before
    // the underlying type is taken, which would lose the name.
    const TyData d = t.data_of(e);
    if (const auto* n = d.template get_if<TyData::Named>();
        n && n->path == "unsafe" && n->name == "Pointer")
      return {kWord, kWord};
  }
  const TyData d = t.data_of(underlying_ty(cx_, e));
  switch (d.kind()) {
    case TyKind::Basic: {
      const BasicKind k = d.template as<TyData::Basic>().kind;
      auto size = basic_size(k);
      if (!size) return kUnknown;
      std::uint64_t align = std::min<std::uint64_t>(*size, kWord);
      // A `complex64` is two 4-byte floats and aligns like one of them, although its size of 8
      // would give 8 by the rule above.
      if (k == BasicKind::Complex64) align = 4;
      return {size, align};
    }
    case TyKind::Ptr:
    case TyKind::Map:
    case TyKind::Chan:
    case TyKind::Func:
      return {kWord, kWord};
    case TyKind::Slice:
      // A slice is a pointer, a length and a capacity; an interface, below, takes two words.
      return {3 * kWord, kWord};
    case TyKind::Intfc:
      return {2 * kWord, kWord};
    case TyKind::Arr: {
      const auto& a = d.template as<TyData::Arr>();
      if (!a.len) return kUnknown;
      auto [size, align] = layout(a.elem, depth + 1);
      if (!size) return kUnknown;
      // Refuses a product that does not fit in 64 bits. The zero test comes first to keep an
      // element of size 0 out of the division.
      if (*size != 0 && *a.len > UINT64_MAX / *size) return kUnknown;
      return {*size * *a.len, align};
    }
    case TyKind::Struct: {
      std::uint64_t off = 0, max_align = 1;
      const auto fields = t.field_list(d.template as<TyData::Struct>().fields);
      // The ids are copied because the recursive calls work on the same type table and may add to
      // it while the loop runs.
      const std::vector<FieldId> ids(fields.begin(), fields.end());
      for (FieldId f : ids) {
        auto [size, align] = layout(t.field(f).ty, depth + 1);
        if (!size) return kUnknown;
        // Rounds the offset up to the field's alignment, then adds its size. For fields `uint8`,
        // `uint32`, `uint8` the offset goes to 1, then from 4 to 8, then to 9.
        off = (off + align - 1) / align * align + *size;
        max_align = std::max(max_align, align);
      }
      // The end is padded to the largest alignment so that array elements stay aligned: the 9
      // bytes of that example become 12. A struct without fields gives size 0 and alignment 1.
      return {(off + max_align - 1) / max_align * max_align, max_align};
    }
    default:
      return kUnknown;
  }
}

}  // namespace qelvish::go_ty
