/*
 * Types the expressions, declarations and parameters of one package on demand and keeps each
 * answer in the shared memos, keyed by syntax node. A request looks in node_tys first, then marks
 * its node in in_progress; meeting that mark again means the type depends on itself, and an error
 * type is stored until the outer request writes its own answer. Specs are typed as a whole: the
 * spec's key gets a placeholder that marks it done, and the types go under the keys of its name
 * tokens, where later lookups read them. Untyped non-constant values are settled in a second step,
 * once the types of the names they initialise are known. When a new pack differs just in function
 * bodies, the checker is carried over by dropping the entries of the replaced trees.
 */
#pragma once
// Definitions of TyChecker: construction, the memo protocol, declarations and parameter specs.
// Statement walks are in stmt_impl.hpp, Local types in local_impl.hpp.

#include <string>
#include <type_traits>
#include <vector>

#include "go/lang/module/body_edit.hpp"
#include "go/ty/check/check_memos.hpp"
#include "go/ty/check/checker.hpp"
#include "go/ty/check/expr.hpp"
#include "go/ty/check/expr_ops.hpp"
#include "go/ty/check/ty_conv_impl.hpp"
#include "go/ty/cx/ty_ctx_memo.hpp"
#include "go/ty/rel/alias.hpp"
#include "go/ty/rel/underlying.hpp"
#include "go/ty/resolve/resolver.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_ty {

// Counts the checker's nesting of requests; past the bound a request answers an error type.
template <typename L, typename C>
struct TyChecker<L, C>::DepthGuard {
  // The count goes up before too_deep is asked, so a request includes itself: one running at
  // exactly kMaxCheckDepth still goes on, the next level does not. The destructor takes the count
  // down on every way out, early returns included.
  explicit DepthGuard(int& d) : d_(d) { ++d_; }
  ~DepthGuard() { --d_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  bool too_deep() const { return d_ > kMaxCheckDepth; }
  int& d_;
};

inline constexpr std::string_view kTooDeepMsg = "Nesting too deep";

// The parameters pack_ and client_ have been moved from by the time resolution is built, so
// resolve_file is given the members pack and client instead.
template <typename L, typename C>
TyChecker<L, C>::TyChecker(Pack pack_, StubBuilder stub_, const StubProvider& provider_,
                           bool detailed_msgs_, C client_)
    : TyCtx(std::move(stub_), provider_, detailed_msgs_),
      pack(std::move(pack_)),
      client(std::move(client_)),
      resolution(Resolver<L, C>::resolve_file(pack, provider_, client)),
      memos(std::make_unique<CheckMemos>()) {
  if constexpr (L::kEditable) {
#ifndef NDEBUG
    // Debug builds note the edit generation of each tree as it was when resolved; assert_unedited
    // compares against it later.
    for (const auto& tree : resolution.trees)
      if (auto root = L::root(tree)) memos->edit_gens[tree_ptr(*root)] = tree.edit_generation();
#endif
  }
}

// Moves the checker to a new version of its pack without starting again, and answers whether it
// could. The first loop just compares and the second changes state, so a false answer leaves the
// checker as it was and the caller can still use it for the old pack. For an editable layer the
// answer is always false.
template <typename L, typename C>
bool TyChecker<L, C>::take_body_edits(const Pack& now) {
  if constexpr (L::kEditable) {
    (void)now;
    return false;
  } else {
    const auto& was = pack.files();
    const auto& files = now.files();
    // Files are paired by index below, so the two packs must agree in identity and in number of
    // files before any pair is compared.
    if (!(now.pid() == pack.pid()) || now.name() != pack.name() || !(now.lang() == pack.lang()) ||
        was.size() != files.size())
      return false;
    std::vector<std::size_t> edited;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const auto &a = was[i], &b = files[i];
      if (a.same_record(b)) continue;
      // Everything outside the text that this checker's results may rest on must match: imports,
      // package name, and whether the file is in the build and counts for the pack. An old file
      // that was not parsed is refused too.
      if (!(a.url() == b.url()) || a.pack_name() != b.pack_name() || a.imports() != b.imports() ||
          a.in_build() != b.in_build() || pack.counts(a) != now.counts(b) || !a.parsed())
        return false;
      // A record with identical text still counts as edited, because its tree is a different
      // object and the memo keys hold the tree's address.
      if (*a.source_text() != *b.source_text() && !go_lang::body_only_edit(a, b)) return false;
      edited.push_back(i);
    }
    for (std::size_t i : edited) {
      // The address of the old tree serves purely as an identity for finding its entries. Every
      // memo keyed by node has to be cleared here: an entry left behind could answer for a later
      // tree placed at the same address. A new memo with NodeKey keys needs its own line in this
      // list.
      const core::RawTree* old = tree_ptr(was[i].ast());
      auto of_old = [old](const auto& e) { return e.first.tree == old; };
      absl::erase_if(memos->node_tys, of_old);
      absl::erase_if(memos->call_insts, of_old);
      absl::erase_if(memos->local_generic_decls, of_old);
      absl::erase_if(memos->local_alias_decls, of_old);
      absl::erase_if(memos->local_decl_tys, of_old);
      absl::erase_if(memos->checked, of_old);
      absl::erase_if(memos->prev_specs, of_old);
      absl::erase_if(memos->in_progress, [old](const NodeKey& k) { return k.tree == old; });
      consts.forget_tree(old);
      // The resolution is updated file by file under the same index i, which the equal file counts
      // checked above make valid.
      Resolver<L, C>::take_new_tree(resolution, client, i, files[i].ast(), now.counts(files[i]));
    }
    // Assigned after the loop, since the loop still reads the old files through `was`.
    pack = now;
    resolution.pack = now;
    // Walks of types memoise by type only; local types of the old trees could share ids with
    // new ones.
    rel_memo->foreign_ty_decls = {};
    rel_memo->foreign_alias_decls = {};
    rel_memo->alias_free = {};
    memos->members = {};
    return true;
  }
}

// In debug builds of an editable layer, stops the program if the node's tree has changed since
// construction, because the memos would then describe syntax that is gone. A tree without a
// recorded generation passes. In other builds this does nothing.
template <typename L, typename C>
void TyChecker<L, C>::assert_unedited(const Ref& node) const {
#ifndef NDEBUG
  if constexpr (L::kEditable) {
    auto it = memos->edit_gens.find(tree_ptr(node));
    if (it != memos->edit_gens.end() && it->second != node.model().edit_generation())
      core::fatal("checker: a tree was edited after the checker was made");
  }
#endif
  (void)node;
}

template <typename L, typename C>
TyChecker<L, C>::~TyChecker() = default;

template <typename L, typename C>
TyId TyChecker<L, C>::expand(TyId ty) {
  return expand_aliases_fresh(*this, ty);
}

template <typename L, typename C>
TyId TyChecker<L, C>::err_ty(std::string_view msg) {
  return table.mk_ty(TyData::Err{msg});
}

// The node's text is added just when detailed messages are on; otherwise all errors of one sort
// carry the same message whatever node they came from.
template <typename L, typename C>
TyId TyChecker<L, C>::err_ty_for(std::string_view msg, const Ref& node) {
  if (!detailed_msgs) return err_ty(msg);
  std::string m(msg);
  m += ": ";
  m += short_node_text(node);
  return err_ty(m);
}

// Made on first use and then reused, so every place that lacks a type gives the same id.
template <typename L, typename C>
TyId TyChecker<L, C>::missing_ty() {
  if (!missing_ty_) missing_ty_ = err_ty("");
  return *missing_ty_;
}

template <typename L, typename C>
TyId TyChecker<L, C>::loop_err_ty(const Ref& node) {
  if (!detailed_msgs) return err_ty("Loop in type deps");
  std::string m = "Loop in type dependencies. Can't calculate. Node: ";
  m += short_node_text(node);
  return err_ty(m);
}

template <typename L, typename C>
TyId TyChecker<L, C>::ty_from_node(const std::optional<Ref>& ty) {
  TyConvCtx<L> cx = conv_ctx();
  return go_ty::ty_from_node<L>(cx, ty);
}

// ---- memo ----

template <typename L, typename C>
TyId TyChecker<L, C>::memo_node_ty(const Ref& expr) {
  // Types an expression once. The order matters: the memo is read before in_progress, so after a
  // loop has been found a further request gets the stored loop error instead of going round again.
  if constexpr (L::kEditable) assert_unedited(expr);
  const NodeKey key = node_key(expr);
  if (auto it = memos->node_tys.find(key); it != memos->node_tys.end()) return it->second;
  // The expression is already being typed further up the stack. The loop error is stored to end
  // the recursion, and the outer call overwrites it at its end; in_progress is left alone because
  // the mark belongs to that outer call.
  if (!memos->in_progress.insert(key).second) {
    const TyId e = loop_err_ty(expr);
    memos->node_tys[key] = e;
    return e;
  }
  DepthGuard g(depth_);
  TyId t;
  if (g.too_deep())
    t = err_ty(kTooDeepMsg);
  else
    t = expand(compute_expr_ty<L, C>(*this, expr));
  // Looked up afresh by key, since typing the expression can add entries to the map and so
  // invalidate any iterator taken before.
  memos->node_tys[key] = t;
  memos->in_progress.erase(key);
  return t;
}

// Gives an untyped value that is not a constant, such as the shift in `var x int64 = 1 << s`, the
// type its context asks for, and passes that type down to the operands that share it. Without a
// target, or with an interface or untyped one, the default type of the value's kind is used.
// Untyped constants are left as they are. The expression must have been typed already, otherwise
// nothing happens.
template <typename L, typename C>
void TyChecker<L, C>::settle_untyped(const Ref& expr, std::optional<TyId> target) {
  using ExprV = go_lang::Expr<Ref>;
  using V = go_lang::ExprVariant;
  using go_lang::BinOp;
  // Untyped but with no constant kind: this test picks the nodes that may be rewritten. Once a
  // node has a typed result it fails the test, so settling the same expression again changes
  // nothing.
  auto is_value = [&](TyId t) {
    return table.cnst_kind_of(t) == kNoConst && untyped_kind_of(table, t) != kNoConst;
  };
  auto it = memos->node_tys.find(node_key(expr));
  if (it == memos->node_tys.end() || !is_value(it->second)) return;
  const std::uint8_t kind = untyped_kind_of(table, it->second);
  // The type every node of the value takes.
  std::optional<TyId> final;
  if (target) {
    const TyId plain = strip_cnst(table, *target);
    const TyData u = table.data_of(underlying_ty(*this, plain));
    if (const auto* b = u.template get_if<TyData::Basic>()) {
      const bool bool_target = b->kind == BasicKind::Bool;
      const bool numeric_target =
          !bool_target && b->kind != BasicKind::String && b->kind != BasicKind::Comparable;
      const bool bool_value = kind == cnst_byte(ConstKind::Bool);
      const bool numeric_value =
          !bool_value && kind != cnst_byte(ConstKind::String) && kind != cnst_byte(ConstKind::Unk);
      // A value that does not fit keeps its type: the mismatch is the assignment's to report.
      if (!(bool_value && bool_target) && !(numeric_value && numeric_target)) return;
      // The declared type itself is taken, not its underlying type: with `type D int64`, a shift
      // assigned to a D becomes D.
      final = plain;
    } else if (table.data_of(plain).template is<TyData::TyVar>() ||
               (!u.template is<TyData::Intfc>() && !u.template is<TyData::Untyped>())) {
      return;
    }
  }
  if (!final) final = default_ty_of_kind(table, kind);
  if (!final) return;
  // Uses an explicit work list, so a long chain of operators does not deepen the call stack. For
  // `(1 << s) + 2` with target int64, the sum, the parentheses and the shift become int64; the
  // constants 1 and 2 fail is_value and keep their types, and s is not visited.
  std::vector<Ref> work{expr};
  while (!work.empty()) {
    const Ref n = std::move(work.back());
    work.pop_back();
    auto at = memos->node_tys.find(node_key(n));
    if (at == memos->node_tys.end() || !is_value(at->second)) continue;
    at->second = *final;
    auto operand = [&](std::size_t k) -> std::optional<Ref> {
      auto e = go_lang::child_nth<go_lang::Expr>(n, k);
      if (!e) return std::nullopt;
      return std::move(*e).into_node();
    };
    switch (ExprV::variant_of(n.kind())) {
      case V::Parens:
      case V::Unary:
        if (auto o = operand(0)) work.push_back(*o);
        break;
      case V::Bin: {
        // Turns the node kind into an operator by its distance from LogicOrExpr, which needs the
        // binary expression kinds to stand in the same unbroken order as BinOp.
        const auto op = static_cast<BinOp>(static_cast<int>(n.kind().kind) -
                                           go_lang::raw(go_lang::GoNodeKind::LogicOrExpr));
        // A comparison's own result is settled, but its operands have a type unrelated to that
        // boolean, so the walk stops here.
        if (op >= BinOp::Eq && op <= BinOp::Gte) break;
        if (auto o = operand(0)) work.push_back(*o);
        // The right operand of a shift is a count with its own type; just the left one shares the
        // type of the result.
        if (op != BinOp::LShift && op != BinOp::RShift)
          if (auto o = operand(1)) work.push_back(*o);
        break;
      }
      default:
        break;
    }
  }
}

// Reads the memo without typing anything; none means that the node has no entry yet.
template <typename L, typename C>
std::optional<TyId> TyChecker<L, C>::node_ty(const Ref& node) const {
  if constexpr (L::kEditable) assert_unedited(node);
  if (auto it = memos->node_tys.find(node_key(node)); it != memos->node_tys.end())
    return it->second;
  return std::nullopt;
}

// Replaces any earlier entry, with aliases expanded and the constant kind removed, so it does not
// suit a node whose constant kind is still needed.
template <typename L, typename C>
void TyChecker<L, C>::record_node_ty(const Ref& node, TyId ty) {
  memos->node_tys[node_key(node)] = strip_cnst(table, expand(ty));
}

template <typename L, typename C>
std::optional<TyId> TyChecker<L, C>::call_inst_ty(const Ref& callee) const {
  if (auto it = memos->call_insts.find(node_key(callee)); it != memos->call_insts.end())
    return it->second;
  return std::nullopt;
}

template <typename L, typename C>
void TyChecker<L, C>::record_call_inst(const Ref& callee, TyId ty) {
  memos->call_insts[node_key(callee)] = ty;
}

template <typename L, typename C>
std::optional<TyId> TyChecker<L, C>::callee_ty(const Ref& callee) const {
  // The type recorded for this particular call comes first, as node_ty holds the callee's own type
  // before instantiation.
  if (auto t = call_inst_ty(callee)) return t;
  return node_ty(callee);
}

// ---- declarations ----

template <typename L, typename C>
void TyChecker<L, C>::resolve_decl_once(const Ref& decl) {
  const NodeKey key = node_key(decl);
  if (memos->checked.contains(key)) return;
  if (syn::is(decl, syn::GoNodeKind::FnDecl))
    Resolver<L, C>::resolve_fn_body(resolution, client, decl);
  memos->checked.emplace(key, false);
}

template <typename L, typename C>
void TyChecker<L, C>::check_decl_on_demand(const Ref& decl) {
  if constexpr (L::kEditable) assert_unedited(decl);
  const NodeKey key = node_key(decl);
  // An entry holding false does not stop the check, as the declaration has then been resolved but
  // not walked.
  if (auto it = memos->checked.find(key); it != memos->checked.end() && it->second) return;
  resolve_decl_once(decl);
  using K = syn::GoNodeKind;
  if (syn::is(decl, K::TyDecl)) {
    check_ty_decl(decl);
  } else if (syn::is(decl, K::VarDecl)) {
    for (std::optional<Ref> spec = decl.first_child(); spec; spec = spec->next_sibling()) {
      if (!syn::is(*spec, K::VarSpec)) continue;
      if (auto list = syn::child(*spec, K::ExprList))
        for (std::optional<Ref> e = list->first_child(); e; e = e->next_sibling())
          if (syn::is_expr(*e)) memo_node_ty(*e);
      if (auto ty = syn::type_child(*spec)) check_ty_expr(*ty);
    }
  } else if (syn::is(decl, K::FnDecl)) {
    if (auto sign = syn::child(decl, K::FuncSign)) check_sign(*sign);
    if (auto recv = syn::child(decl, K::MethodReceiver))
      if (auto spec = syn::child(*recv, K::ParamSpec))
        if (auto ty = syn::type_child(*spec)) check_ty_expr(*ty);
    if (auto params = syn::child(decl, K::TyParamList)) check_ty_params(*params);
    if (auto body = syn::child(decl, K::BlockStmt)) check_stmt(*body);
  }
  // Set after the whole walk and through the key, because checking the body can add entries to
  // `checked` and move the one found earlier.
  memos->checked[key] = true;
}

// Appends the types that a list of values gives to the names on its left. The number of entries
// can differ from the number of expressions, so callers must check their index against out.size().
template <typename L, typename C>
void TyChecker<L, C>::init_expr_tys(const Ref& list, bool keep_const, std::vector<TyId>& out) {
  int n = 0;
  // Expressions are counted first because a tuple is spread just when it stands alone: `a, b :=
  // f()` with f returning (int, error) yields both types, while in `a, b := f(), g()` each call
  // yields its first element.
  for (std::optional<Ref> e = list.first_child(); e; e = e->next_sibling()) n += syn::is_expr(*e);
  for (std::optional<Ref> e = list.first_child(); e; e = e->next_sibling()) {
    if (!syn::is_expr(*e)) continue;
    const TyId t = memo_node_ty(*e);
    const auto [d, k] = table.data_of_with_cnst(t);
    if (const auto* tup = d.template get_if<TyData::Tuple>()) {
      const auto elems = table.ty_list(tup->elems);
      // The untyped boolean of a comma-ok pair takes its default type.
      auto typed = [&](TyId e) {
        const std::uint8_t uk = untyped_kind_of(table, e);
        if (uk == kNoConst) return e;
        const auto def = default_ty_of_kind(table, uk);
        return def ? *def : missing_ty();
      };
      // The elements are copied before the loop because `typed` can create new types in the table
      // that owns the list.
      if (n == 1)
        for (TyId e : std::vector<TyId>(elems.begin(), elems.end())) out.push_back(typed(e));
      else if (!elems.empty())
        out.push_back(elems[0]);
      continue;
    }
    // Untyped constants (kept in a constant declaration) and untyped values take their
    // default types.
    if (const std::uint8_t uk = untyped_kind_of(table, t); uk != kNoConst) {
      // `const c = 1` keeps its untyped constant type so that later uses can still adapt it, while
      // `var x = 1` falls through to the default type.
      if (keep_const && k != kNoConst) {
        out.push_back(t);
        continue;
      }
      const auto def = default_ty_of_kind(table, uk);
      out.push_back(def ? *def : missing_ty());
      continue;
    }
    out.push_back(keep_const ? t : strip_cnst(table, t));
  }
}

namespace check_detail {

// Whether a VarSpec repeats the spec before it: no values, and not both names and a type.
template <typename N>
bool repeats_previous(const N& spec) {
  if (syn::child(spec, syn::GoNodeKind::ExprList)) return false;
  return !(syn::child(spec, syn::GoNodeKind::IdList) && syn::type_child(spec));
}
// The node `id` of the tree that holds `n`.
template <typename N>
N node_of_tree(const N& n, core::NodeId id) {
  if constexpr (std::is_same_v<N, core::StNode>)
    return core::StNode(n.model(), id);
  else
    return N(n.tree(), id);
}
// The VarSpec before `spec` in its group. The tree finds an earlier sibling only by a walk from
// the first: the answers for the whole group come from one walk and are kept in `memos`.
template <typename N>
std::optional<N> previous_spec(CheckMemos& memos, const N& spec) {
  const std::optional<N> group = spec.parent();
  if (!group) return std::nullopt;
  auto it = memos.prev_specs.find(node_key(spec));
  if (it != memos.prev_specs.end()) {
    if (it->second.is_null()) return std::nullopt;
    N p = node_of_tree(spec, it->second);
    // A kept id is used if it still names a VarSpec under the same parent; otherwise the group is
    // walked again and its entries are rewritten.
    if (syn::is(p, syn::GoNodeKind::VarSpec) && p.parent() == group) return p;
  }
  core::NodeId last;
  std::optional<N> found;
  for (std::optional<N> c = group->first_child(); c; c = c->next_sibling()) {
    if (!syn::is(*c, syn::GoNodeKind::VarSpec)) continue;
    if (*c == spec && !last.is_null()) found = node_of_tree(spec, last);
    memos.prev_specs[node_key(*c)] = last;
    last = c->id();
  }
  return found;
}
template <typename N>
bool is_const_decl(const std::optional<N>& decl) {
  return decl && syn::is(*decl, syn::GoNodeKind::VarDecl) &&
         syn::token(*decl, syn::GoTokenKind::KwConst).has_value();
}

}  // namespace check_detail

// Types all the names of one spec together and stores each type under its Id token. The work has
// three steps: gather types in `tys`, in name order; adjust their constant kind; write them to the
// names. Callers read the result with node_ty on the name, not from the spec's own entry.
template <typename L, typename C>
void TyChecker<L, C>::check_decl_with_deps(bool is_const, const Ref& spec) {
  using K = syn::GoNodeKind;
  const NodeKey key = node_key(spec);
  if (memos->node_tys.contains(key)) return;
  const bool const_decl = check_detail::is_const_decl(spec.parent());

  // A long group of implicitly repeated constants is typed front to back, so that typing its
  // last name never recurses once per spec.
  if (const_decl && check_detail::repeats_previous(spec)) {
    // For `const (A = iota; B; C; D)`, asking for D collects C and B and stops at A, which has a
    // value. B is then typed first, going back one step to A, then C, then D, each finding its
    // predecessor done.
    std::vector<Ref> chain;
    for (std::optional<Ref> p = check_detail::previous_spec(*memos, spec); p;
         p = check_detail::previous_spec(*memos, *p)) {
      if (memos->node_tys.contains(node_key(*p)) || memos->in_progress.contains(node_key(*p)))
        break;
      if (!check_detail::repeats_previous(*p)) break;
      chain.push_back(*p);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) check_decl_with_deps(is_const, *it);
    // Typing the earlier specs may have led back to this one and finished it.
    if (memos->node_tys.contains(key)) return;
  }

  std::vector<TyId> tys;
  // In `const a, b = 2, 1<<a`, typing the second value asks for a and arrives here. The value 2 is
  // already in the memo, so a gets its type; 1<<a is still in progress, so b gets the missing type
  // for now. The outer call then finishes 1<<a and writes both names again.
  if (!memos->in_progress.insert(key).second) {
    // Asked for again while the spec is being typed: one of its names is used in the value of
    // another (const a, b = 2, 1<<a). Each name takes what its declared type or its own value
    // gives; the value being typed gives the loop error until the outer typing replaces it.
    memos->node_tys[key] = loop_err_ty(spec);
    DepthGuard g(depth_);
    auto list = syn::child(spec, K::ExprList);
    auto ids = syn::child(spec, K::IdList);
    if (!g.too_deep() && list && ids) {
      if (auto ty_node = syn::type_child(spec)) {
        for (std::optional<Ref> id = ids->first_child(); id; id = id->next_sibling())
          if (syn::is_tok(*id, syn::GoTokenKind::Id)) tys.push_back(ty_from_node(ty_node));
      } else {
        init_expr_tys(*list, const_decl, tys);
        // A value that leads back into the loop gives no message of its own.
        for (TyId& t : tys)
          if (table.data_of(t).template is<TyData::Err>()) t = missing_ty();
      }
    }
  } else {
    DepthGuard g(depth_);
    auto list = syn::child(spec, K::ExprList);
    if (!g.too_deep()) {
      // The values are typed even when the spec declares a type, so that each has an entry for
      // settle_values and other readers.
      if (list)
        for (std::optional<Ref> e = list->first_child(); e; e = e->next_sibling())
          if (syn::is_expr(*e)) memo_node_ty(*e);
      auto ids = syn::child(spec, K::IdList);
      auto ty_node = syn::type_child(spec);
      if (ids && ty_node) {
        const TyId t = ty_from_node(ty_node);
        int n = 0;
        for (std::optional<Ref> id = ids->first_child(); id; id = id->next_sibling())
          n += syn::is_tok(*id, syn::GoTokenKind::Id);
        if (list && const_decl) {
          std::vector<TyId> inits;
          init_expr_tys(*list, true, inits);
          const TyId plain = strip_cnst(table, t);
          for (int i = 0; i < n; ++i) {
            // The declared type takes over the constant kind of its value: `const x int64 = 5`
            // gives int64 marked with the kind of 5. A name without a matching constant value gets
            // the declared type alone.
            const std::uint8_t k =
                i < static_cast<int>(inits.size()) ? table.cnst_kind_of(inits[i]) : kNoConst;
            tys.push_back(k != kNoConst ? table.with_cnst_kind(plain, k) : t);
          }
        } else {
          tys.assign(static_cast<std::size_t>(n), t);
        }
      } else if (list) {
        init_expr_tys(*list, const_decl, tys);
      } else if (const_decl) {
        // A repeated constant takes its types from the names of the spec before it, position by
        // position. Just the types are copied; the values can differ, as they do with iota.
        if (auto prev = check_detail::previous_spec(*memos, spec)) {
          check_decl_with_deps(is_const, *prev);
          if (auto pids = syn::child(*prev, K::IdList))
            for (std::optional<Ref> id = pids->first_child(); id; id = id->next_sibling())
              if (syn::is_tok(*id, syn::GoTokenKind::Id))
                if (auto t = node_ty(*id)) tys.push_back(*t);
        }
      }
    }
    // The empty tuple carries no type information; its presence makes the test at the top return
    // early. It also replaces a loop error that a nested request may have left.
    memos->node_tys[key] = expand(table.mk_ty(TyData::Tuple{table.empty_list()}));
    memos->in_progress.erase(key);
  }

  // Names of constants must carry a constant kind, so one without it gets Unk; names of variables
  // must not, so theirs is removed.
  for (TyId& t : tys) {
    const bool cnst = table.cnst_kind_of(t) != kNoConst;
    if (is_const)
      t = cnst ? t : table.with_cnst_kind(t, cnst_byte(ConstKind::Unk));
    else
      t = strip_cnst(table, t);
  }
  std::size_t i = 0;
  std::vector<TyId> name_tys;
  if (auto ids = syn::child(spec, K::IdList))
    for (std::optional<Ref> id = ids->first_child(); id; id = id->next_sibling()) {
      if (!syn::is_tok(*id, syn::GoTokenKind::Id)) continue;
      // Surplus names, and all names when the nesting was too deep, get the missing type, so every
      // name ends up with an entry.
      const TyId t = i < tys.size() ? expand(tys[i]) : missing_ty();
      memos->node_tys[node_key(*id)] = t;
      name_tys.push_back(t);
      ++i;
    }
  // Untyped values take the types of the names they initialise.
  if (!is_const) settle_values(syn::child(spec, K::ExprList), name_tys);
}

template <typename L, typename C>
void TyChecker<L, C>::settle_values(const std::optional<Ref>& list, std::span<const TyId> tys) {
  if (!list) return;
  std::vector<Ref> exprs;
  for (std::optional<Ref> e = list->first_child(); e; e = e->next_sibling())
    if (syn::is_expr(*e)) exprs.push_back(*e);
  // Values and names are paired just when their numbers match; in `a, b := f()` one call feeds two
  // names and there is nothing to settle.
  if (exprs.size() != tys.size()) return;
  for (std::size_t k = 0; k < exprs.size(); ++k) settle_untyped(exprs[k], tys[k]);
}

// Types the right side first and then gives the results to the left side by position. The
// statement's own entry marks it done, as with a spec.
template <typename L, typename C>
void TyChecker<L, C>::check_short_var_decl(const Ref& stmt) {
  const NodeKey key = node_key(stmt);
  if (memos->node_tys.contains(key)) return;
  std::vector<TyId> tys;
  if (!memos->in_progress.insert(key).second) {
    memos->node_tys[key] = loop_err_ty(stmt);
  } else {
    if (auto rhs = syn::assign_side(stmt, true)) init_expr_tys(*rhs, false, tys);
    memos->node_tys[key] = expand(table.mk_ty(TyData::Tuple{table.empty_list()}));
    memos->in_progress.erase(key);
  }
  auto lhs = syn::assign_side(stmt, false);
  if (!lhs) return;
  std::size_t i = 0;
  std::vector<TyId> lhs_tys;
  for (std::optional<Ref> e = lhs->first_child(); e; e = e->next_sibling()) {
    if (!syn::is_expr(*e)) continue;
    const TyId t = i < tys.size() ? tys[i] : missing_ty();
    ++i;
    // try_emplace leaves an existing entry alone, so an expression on the left that already has a
    // type keeps it, and that type is what its value is settled to.
    lhs_tys.push_back(memos->node_tys.try_emplace(node_key(*e), expand(t)).first->second);
  }
  // Untyped values take the types of the names on the left: a new name's default type, or the
  // type of the variable it assigns again.
  settle_values(syn::assign_side(stmt, true), lhs_tys);
}

// Returns the type as written and stores a possibly different one for the names. For `xs ...int`
// the caller gets the variadic slice, which a signature needs, while xs itself is recorded as
// []int.
template <typename L, typename C>
TyId TyChecker<L, C>::check_param_spec(const Ref& spec) {
  const NodeKey key = node_key(spec);
  if (auto it = memos->node_tys.find(key); it != memos->node_tys.end()) return it->second;
  TyId t;
  if (!memos->in_progress.insert(key).second) {
    t = loop_err_ty(spec);
    memos->node_tys[key] = t;
  } else {
    auto ty_node = syn::type_child(spec);
    t = ty_node ? expand(ty_from_node(ty_node))
                : err_ty_for("Can't calculate type for param spec", spec);
    memos->node_tys[key] = t;
    memos->in_progress.erase(key);
  }
  if (auto ids = syn::child(spec, syn::GoNodeKind::IdList)) {
    TyId name_ty = strip_cnst(table, expand(t));
    // Inside the body a variadic parameter `xs ...T` is a plain slice []T.
    if (const TyData d = table.data_of(name_ty); const auto* s = d.get_if<TyData::Slice>()) {
      if (s->variadic) name_ty = table.mk_ty(TyData::Slice{false, s->elem});
    }
    for (std::optional<Ref> id = ids->first_child(); id; id = id->next_sibling())
      if (syn::is_tok(*id, syn::GoTokenKind::Id)) memos->node_tys[node_key(*id)] = name_ty;
  }
  return t;
}

// None means that the token is not a name in a variable or parameter spec, so the caller may try
// something else. For such a name the answer is always a type, the missing one if typing left no
// entry.
template <typename L, typename C>
std::optional<TyId> TyChecker<L, C>::spec_name_ty(const Ref& name) {
  using K = syn::GoNodeKind;
  if (!syn::is_tok(name, syn::GoTokenKind::Id)) return std::nullopt;
  auto ids = name.parent();
  if (!ids || !syn::is(*ids, K::IdList)) return std::nullopt;
  auto spec = ids->parent();
  if (!spec) return std::nullopt;
  if (syn::is(*spec, K::VarSpec)) {
    check_decl_with_deps(check_detail::is_const_decl(spec->parent()), *spec);
  } else if (syn::is(*spec, K::ParamSpec)) {
    check_param_spec(*spec);
  } else {
    return std::nullopt;
  }
  if (auto t = node_ty(name)) return t;
  return missing_ty();
}

template <typename L, typename C>
std::optional<TyId> TyChecker<L, C>::decl_node_ty(const Ref& node) {
  if (auto t = spec_name_ty(node)) return t;
  // A call with several results stands here for its first one.
  if (syn::is_expr(node)) return tuple_first_or_self(table, memo_node_ty(node));
  return std::nullopt;
}

// Finds the type of the variable in `switch v := x.(type)` within one clause. For an x of type
// any, v is int under `case int`, but any under `case int, string`, `case nil` and `default`.
template <typename L, typename C>
std::optional<TyId> TyChecker<L, C>::ts_clause_var_ty(const Ref& id_token) {
  auto clause_id = resolution.ts_case_of_node(id_token);
  if (!clause_id) return std::nullopt;
  auto clause = syn::live_node(id_token, *clause_id);
  if (!clause || !syn::is(*clause, syn::GoNodeKind::SwitchCaseStmt)) return std::nullopt;
  // One listed type (not nil): the variable has that type.
  std::optional<Ref> only;
  int count = 0;
  if (auto list = syn::child(*clause, syn::GoNodeKind::ExprList))
    for (std::optional<Ref> e = list->first_child(); e; e = e->next_sibling())
      if (syn::is_expr(*e) && count++ == 0) only = e;
  if (count == 1) {
    const TyId t = memo_node_ty(*only);
    const TyData d = table.data_of(t);
    // An entry that names a type is typed as TyConst, which holds the type meant; nil is not, so
    // it falls through to the operand's type.
    if (const auto* c = d.template get_if<TyData::TyConst>()) return c->ty;
  }
  // Several types, nil, or a default clause: the type of the guard's operand.
  for (std::optional<Ref> p = clause->parent(); p; p = p->parent()) {
    // The nearest enclosing switch decides. If it has no type switch guard the answer is none, and
    // switches further out are not tried.
    if (!syn::is(*p, syn::GoNodeKind::SwitchStmt)) continue;
    for (std::optional<Ref> h = p->first_child(); h; h = h->next_sibling()) {
      std::optional<Ref> e;
      if (syn::is(*h, syn::GoNodeKind::AssignStmt)) {
        if (auto rhs = syn::assign_side(*h, true)) e = syn::expr_child(*rhs);
      } else if (syn::is(*h, syn::GoNodeKind::ExprStmt)) {
        e = syn::expr_child(*h);
      }
      if (!e || !syn::is(*e, syn::GoNodeKind::TySwitchGuardExpr)) continue;
      auto operand = syn::expr_child(*e);
      if (!operand) return std::nullopt;
      return tuple_first_or_self(table, memo_node_ty(*operand));
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace qelvish::go_ty
