#include "go/code_cmds/checker.hpp"
#include "core/core/base/algo.hpp"

#include <map>

#include "core/core/base/log.hpp"
#include "go/code_cmds/args.hpp"
#include "go/code_cmds/queries.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/ast/node_kind.hpp"
#include "go/lang/parser/lexer.hpp"
#include "go/ty/check/checker.hpp"
#include "go/ty/rel/underlying.hpp"
#include "go/ty/ty/text.hpp"
#include "go/ty/ty/visit.hpp"

namespace qelvish::go_code_cmds {

namespace {

using go_lang::is_node;
using go_lang::is_token;

using core::RawRef;
using go_checker::Diag;
using go_checker::DiagSeverity;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;
using go_ty::TyData;
using go_ty::TyId;

// ---- redundant parentheses ----

// The nearest leaf before / after the node whose text is not empty (automatic semicolons are
// empty tokens and separate nothing).
std::optional<RawRef> text_leaf_before(const RawRef& n) {
  std::optional<RawRef> l = n.prev_leaf();
  while (l && l->len() == 0) l = l->prev_leaf();
  return l;
}
std::optional<RawRef> text_leaf_after(const RawRef& n) {
  std::optional<RawRef> l = n.next_leaf();
  while (l && l->len() == 0) l = l->next_leaf();
  return l;
}
// The first / last leaf of the subtree whose text is not empty.
std::optional<RawRef> first_text_leaf(const RawRef& n) {
  const core::TextRange r = n.range();
  for (std::optional<RawRef> l = n.first_leaf(); l && l->range().start < r.end();
       l = l->next_leaf())
    if (l->len() > 0) return l;
  return std::nullopt;
}
std::optional<RawRef> last_text_leaf(const RawRef& n) {
  const core::TextRange r = n.range();
  for (std::optional<RawRef> l = n.last_leaf(); l && l->range().start >= r.start;
       l = l->prev_leaf())
    if (l->len() > 0) return l;
  return std::nullopt;
}

// Whether the text of `a` directly followed by the text of `b` reads as other tokens than
// those two: `-` `-x` gives `--`, `return` `x` one identifier, `/` `*p` a comment.
bool would_fuse(const RawRef& a, const RawRef& b) {
  const std::string at = a.text_string(), bt = b.text_string();
  const std::string both = at + bt;
  go_lang::GoLexer lx(both);
  lx.next_token();
  if (lx.at_end() || lx.len() != at.size()) return true;
  lx.next_token();
  return lx.at_end() || lx.start() != at.size() || lx.len() != bt.size();
}

// Whether the node lies in the header of an if, for or switch statement (not inside a block or a
// function literal there): a composite literal of a named type needs parentheses there.
bool in_ctrl_header(const RawRef& n) {
  for (std::optional<RawRef> p = n.parent(); p; p = p->parent()) {
    if (is_node(*p, GoNodeKind::BlockStmt) || is_node(*p, GoNodeKind::FnLitExpr)) return false;
    if (is_node(*p, GoNodeKind::IfStmt) || is_node(*p, GoNodeKind::ForStmt) ||
        is_node(*p, GoNodeKind::SwitchStmt))
      return true;
  }
  return false;
}

bool contains_comp_lit(const RawRef& n) {
  for (RawRef d : n.descendants())
    if (is_node(d, GoNodeKind::CompLitExpr)) return true;
  return false;
}

bool has_ancestor(const RawRef& n, GoNodeKind k) {
  for (std::optional<RawRef> p = n.parent(); p; p = p->parent())
    if (is_node(*p, k)) return true;
  return false;
}

// The first leaf after the node that is not a Ws token.
std::optional<RawRef> next_non_ws(const RawRef& n) {
  std::optional<RawRef> l = n.next_leaf();
  while (l && is_token(*l, GoTokenKind::Ws)) l = l->next_leaf();
  return l;
}

// The last token inside the parentheses, before `)`, that is not a Ws token.
std::optional<RawRef> last_inner_non_ws(const RawRef& parens) {
  RawRef close = parens.last_leaf();
  std::optional<RawRef> l = close.prev_leaf();
  while (l && is_token(*l, GoTokenKind::Ws)) l = l->prev_leaf();
  return l;
}

// ---- types ----

// The number of results before a final `error` of a call's type; none when it has none.
std::optional<std::uint64_t> error_result_count(const go_ty::TyTable& t, TyId ty) {
  const TyData d = t.data_of(ty);
  if (const auto* tup = d.get_if<TyData::Tuple>()) {
    const auto elems = t.ty_list(tup->elems);
    if (elems.empty() || !is_error_ty(t, elems.back())) return std::nullopt;
    return elems.size() - 1;
  }
  if (is_error_ty(t, ty)) return 0;
  return std::nullopt;
}

constexpr std::string_view kFmtPrinters[] = {"Print", "Printf", "Println"};

bool is_fmt_printer(const go_checker::FileTyChecker& cx, const RawRef& callee) {
  std::optional<RawRef> id;
  if (is_node(callee, GoNodeKind::IdExpr) || is_node(callee, GoNodeKind::SelExpr))
    id = go_lang::child_token(callee, GoTokenKind::Id);
  if (!id) return false;
  const core::CowStr name_text = id->text();
  const std::string_view name = name_text;
  if (std::find(std::begin(kFmtPrinters), std::end(kFmtPrinters), name) == std::end(kFmtPrinters))
    return false;
  if (auto ref = cx.resolution.decl_ref_of_node(*id))
    if (const auto* fn = ref->get_if<go_ty::RefTarget::Func>())
      return fn->pid.path == "fmt" && fn->name == name;
  if (!is_node(callee, GoNodeKind::SelExpr)) return false;
  auto operand = go_lang::child<go_lang::Expr>(callee);
  if (!operand) return false;
  auto ty = cx.node_ty(operand->node());
  if (!ty) return false;
  const TyData d = cx.table.data_of(*ty);
  const auto* pack = d.get_if<TyData::Pack>();
  return pack && pack->path == "fmt";
}

// Whether `any` in the file would be the predeclared empty interface: the module's language is
// Go 1.18 or later, the package declares no `any`, and every `any` the file mentions is the
// predeclared one (a local declaration, a use of another one or an import named so rules it out).
bool predeclared_any_usable(const go_checker::FileCheckCtx& ctx,
                            const go_checker::FileTyChecker& cx, const RawRef& root) {
  if (!ctx.pack.lang().at_least(18) || cx.resolution.pack_decl_node_by_name("any")) return false;
  for (RawRef n : root.descendants()) {
    if (!is_token(n, GoTokenKind::Id) || n.text() != std::string_view("any")) continue;
    auto ref = cx.resolution.decl_ref_of_node(n);
    if (!ref) return false;
    const go_ty::TyTarget* target = nullptr;
    if (const auto* a = ref->get_if<go_ty::RefTarget::TyAlias>()) target = &a->target;
    if (const auto* t = ref->get_if<go_ty::RefTarget::Ty>()) target = &t->target;
    const auto* q = target ? std::get_if<go_ty::TyTarget::QName>(&target->v) : nullptr;
    if (!q || q->pid.path != "builtin" || q->name != "any") return false;
  }
  return true;
}

class Walk {
 public:
  Walk(const CodeCmdCheckerFlags& flags, const go_checker::FileCheckCtx& ctx,
       go_checker::FileTyChecker& cx, std::vector<Diag>& out)
      : flags_(flags), ctx_(ctx), cx_(cx), out_(out) {}

  // `any_usable`: an empty interface may be written `any` in this file.
  void run(const RawRef& root, bool any_usable) {
    for (RawRef n : root.descendants()) {
      if (n.is_token()) continue;
      if (flags_.empty_intfcs && any_usable && is_node(n, GoNodeKind::IntfcType)) empty_intfc(n);
      if (flags_.redundant_parens && is_node(n, GoNodeKind::ParensExpr) && redundant_parens(n))
        out_.push_back(Diag::with_node("Redundant parenthesis", DiagSeverity::Warning, n.range(),
                                       go_checker::kRedundantParenId, n.id()));
      if ((flags_.unhandled_errors || flags_.iterable_expr_stmts) &&
          is_node(n, GoNodeKind::ExprStmt))
        expr_stmt(n);
    }
  }

 private:
  void empty_intfc(const RawRef& n) {
    for (std::optional<RawRef> c = n.first_child(); c; c = c->next_sibling())
      if (go_lang::IntfcElem<RawRef>::can_cast(*c)) return;
    out_.push_back(Diag::with_node("'any' could be used instead of 'interface {}'",
                                   DiagSeverity::Hint, n.range(), kEmptyIntfcId, n.id()));
  }

  // Whether the expression statement is the tag of a switch, the condition of an if or a for,
  // or the communication of a select case: an expression of Go's syntax there, no statement of
  // its own that a fix could replace.
  static bool in_header(const RawRef& s) {
    auto p = s.parent();
    if (!p) return false;
    if (is_node(*p, GoNodeKind::SwitchStmt)) {
      auto tag = go_lang::SwitchStmt<RawRef>::unchecked(*p).tag_stmt();
      return tag && tag->node() == s;
    }
    if (is_node(*p, GoNodeKind::IfStmt)) {
      auto cond = go_lang::IfStmt<RawRef>::unchecked(*p).cond();
      return cond && cond->node().parent() == std::optional<RawRef>(s);
    }
    if (is_node(*p, GoNodeKind::ForStmt)) {
      auto cond = go_lang::ForStmt<RawRef>::unchecked(*p).clauses().cond;
      return cond && cond->node() == s;
    }
    return is_node(*p, GoNodeKind::SelectCaseStmt);
  }

  void expr_stmt(const RawRef& s) {
    if (in_header(s)) return;
    auto x = go_lang::child<go_lang::Expr>(s);
    if (!x) return;
    const std::optional<TyId> ty = cx_.node_ty(x->node());
    if (!ty) return;
    if (flags_.unhandled_errors) unhandled_error(s, x->node(), *ty);
    if (flags_.iterable_expr_stmts) iterable(s, x->node(), *ty);
  }

  void unhandled_error(const RawRef& s, const RawRef& x, TyId ty) {
    const std::optional<std::uint64_t> res_count = error_result_count(cx_.table, ty);
    if (!res_count || !is_node(x, GoNodeKind::AppExpr)) return;
    auto callee = go_lang::child<go_lang::Expr>(x);
    if (callee && is_fmt_printer(cx_, callee->node())) return;
    go_checker::UnhandledErrorData data{s.id(), *res_count, ret_count(s)};
    out_.push_back(Diag{"Unhandled error",
                        DiagSeverity::Hint,
                        x.range().start,
                        x.range().len,
                        std::string(go_checker::kUnhandledErrorId),
                        encode_arg(data),
                        {}});
  }

  // The number of results before a final `error` of the innermost function around the
  // statement; none when it has no results or its last result is no `error`.
  std::optional<std::uint64_t> ret_count(const RawRef& s) {
    std::optional<RawRef> fn;
    for (std::optional<RawRef> a = s.parent(); a && !fn; a = a->parent())
      if (is_node(*a, GoNodeKind::FnDecl) || is_node(*a, GoNodeKind::FnLitExpr)) fn = a;
    if (!fn) return std::nullopt;
    auto [it, fresh] = ret_counts_.try_emplace(fn->id());
    if (!fresh) return it->second;
    auto sign = go_lang::child<go_lang::FuncSign>(*fn);
    if (!sign) return std::nullopt;
    auto conv = cx_.conv_ctx();
    const go_ty::SignId sid = go_ty::sign_from_func_sign<core::SharedLayer>(conv, sign->node());
    const auto results = cx_.table.ty_list(cx_.table.sign(sid).results);
    if (results.empty() || !is_error_ty(cx_.table, results.back())) return it->second;
    // The fixes that return write the other results' zero values: without one (a type that
    // does not resolve) they are not offered.
    const auto q = go_ty::PackQualifier::stubs(ctx_.pack.pid().path, cx_.provider);
    for (std::size_t i = 0; i + 1 < results.size(); ++i)
      if (!zero_value(cx_, ctx_.file, results[i], q)) return it->second;
    it->second = results.size() - 1;
    return it->second;
  }

  void iterable(const RawRef& s, const RawRef& x, TyId ty) {
    // The checker types a receive as its comma-ok pair; as a statement it is the value alone.
    const TyData own = cx_.table.data_of(ty);
    if (is_node(x, GoNodeKind::RecvExpr))
      if (const auto* tup = own.get_if<TyData::Tuple>()) {
        const auto elems = cx_.table.ty_list(tup->elems);
        if (elems.empty()) return;
        ty = elems.front();
      }
    const TyData d = cx_.table.data_of(go_ty::underlying_ty(cx_, ty));
    go_checker::IterableKind kind;
    if (d.is<TyData::Arr>() || d.is<TyData::Slice>())
      kind = go_checker::IterableKind::ArrayLike;
    else if (d.is<TyData::Map>())
      kind = go_checker::IterableKind::Map;
    else if (const auto* ch = d.get_if<TyData::Chan>()) {
      // A send-only channel cannot be ranged over.
      if (ch->dir == go_ty::ChanDirection::Send) return;
      kind = go_checker::IterableKind::Channel;
    } else
      return;
    out_.push_back(Diag{"Could be iterated over",
                        DiagSeverity::Hint,
                        x.range().start,
                        x.range().len,
                        std::string(go_checker::kCouldBeIteratedOverId),
                        encode_arg(go_checker::CouldBeIteratedOverData{s.id(), kind}),
                        {}});
  }

  const CodeCmdCheckerFlags& flags_;
  const go_checker::FileCheckCtx& ctx_;
  go_checker::FileTyChecker& cx_;
  std::vector<Diag>& out_;
  std::map<core::NodeId, std::optional<std::uint64_t>> ret_counts_;
};

}  // namespace

bool redundant_parens(const RawRef& p) {
  auto parent = p.parent();
  if (!parent) return false;
  auto inner = go_lang::child<go_lang::Expr>(p);
  if (!inner) return false;
  const RawRef e = inner->node();
  // Precedence: outside an expression parentheses group nothing; the operand of a primary
  // expression is kept (`(*p).f`, `(f)(x)`), and so is a binary expression inside another
  // expression.
  if (go_lang::Expr<RawRef>::can_cast(*parent)) {
    if (is_node(*parent, GoNodeKind::SelExpr) || is_node(*parent, GoNodeKind::IdxExpr) ||
        is_node(*parent, GoNodeKind::SliceExpr) || is_node(*parent, GoNodeKind::TyAssertExpr) ||
        is_node(*parent, GoNodeKind::TySwitchGuardExpr) || is_node(*parent, GoNodeKind::AppExpr) ||
        go_lang::BinExpr<RawRef>::can_cast(e))
      return false;
  }
  // `if x == (T{}) {`: the parentheses keep the literal's braces apart from the block.
  if (auto after = next_non_ws(p); after && is_token(*after, GoTokenKind::LeftCurly))
    if (auto last = last_inner_non_ws(p); last && is_token(*last, GoTokenKind::RightCurly))
      for (std::optional<RawRef> a = last->parent(); a; a = a->parent())
        if (is_node(*a, GoNodeKind::CompLitExpr)) return false;
  // Anywhere in an if, for or switch header a composite literal may need them
  // (`if (T{}) == x {`).
  if (in_ctrl_header(p) && contains_comp_lit(e)) return false;
  // `chan (<-chan int)` is a channel of receive-only channels, `chan <-chan int` a send-only
  // channel of channels.
  if (is_node(*parent, GoNodeKind::ChanType) && is_node(e, GoNodeKind::ChanType)) return false;
  // `[P (*C)]` could read as an array length once bare.
  if (has_ancestor(p, GoNodeKind::TyParamList)) return false;
  // Removing the parentheses (and the blanks inside them) puts the tokens around them next to
  // the expression's own: `-(-x)`, `return(x)`, `a/(*p)` and `1(...)` would read differently.
  if (auto before = text_leaf_before(p); before && !is_token(*before, GoTokenKind::Ws))
    if (auto first = first_text_leaf(e); first && would_fuse(*before, *first)) return false;
  if (auto after = text_leaf_after(p); after && !is_token(*after, GoTokenKind::Ws))
    if (auto last = last_text_leaf(e); last && would_fuse(*last, *after)) return false;
  return true;
}

void CodeCmdChecker::check(const go_checker::FileCheckCtx& ctx, go_checker::FileTyChecker& cx,
                           std::vector<Diag>& out) const {
  if (!flags_.unhandled_errors && !flags_.iterable_expr_stmts && !flags_.empty_intfcs &&
      !flags_.redundant_parens)
    return;
  static const log::Logger lg = log::get("qelvish_go_code_cmds::checker");
  log::Span span(lg, "code_cmds_checker");
  const core::RawNode root = ctx.file.ast();
  const RawRef r(root);
  Walk(flags_, ctx, cx, out).run(r, flags_.empty_intfcs && predeclared_any_usable(ctx, cx, r));
}

std::optional<std::string> zero_value(go_checker::FileTyChecker& cx, const go_lang::GoFile& file,
                                      TyId ty, const go_ty::PackQualifier& q) {
  const go_ty::TyTable& t = cx.table;
  const TyData own = t.data_of(ty);
  std::string text;
  if (const auto* l = own.get_if<TyData::Local>(); l && is_ty_param_decl(file, l->file, l->node)) {
    if (!go_ty::write_ty_as_go(t, ty, q, text)) return std::nullopt;
    return "*new(" + text + ")";
  }
  bool ty_var = false;
  go_ty::visit_ty(t, ty, ty_var);
  const bool own_nilable = own.is<TyData::Ptr>() || own.is<TyData::Slice>() ||
                           own.is<TyData::Map>() || own.is<TyData::Chan>() ||
                           own.is<TyData::Func>();
  if (own_nilable) return "nil";
  if (ty_var) {
    // A type parameter, or a type made of one: its zero value has no literal.
    if (!go_ty::write_ty_as_go(t, ty, q, text)) return std::nullopt;
    return "*new(" + text + ")";
  }
  const TyData u = t.data_of(go_ty::underlying_ty(cx, ty));
  if (const auto* b = u.get_if<TyData::Basic>()) {
    if (b->kind == go_ty::BasicKind::Bool) return "false";
    if (b->kind == go_ty::BasicKind::String) return "\"\"";
    if (b->kind == go_ty::BasicKind::Comparable) return std::nullopt;
    return "0";
  }
  if (u.is<TyData::Struct>() || u.is<TyData::Arr>()) {
    if (!go_ty::write_ty_as_go(t, ty, q, text)) return std::nullopt;
    return text + "{}";
  }
  if (const auto* n = u.get_if<TyData::Named>(); n && n->path == "unsafe") return "nil";
  for (bool nilable : {u.is<TyData::Ptr>(), u.is<TyData::Slice>(), u.is<TyData::Map>(),
                       u.is<TyData::Chan>(), u.is<TyData::Func>(), u.is<TyData::Intfc>()})
    if (nilable) return "nil";
  return std::nullopt;
}

bool is_error_ty(const go_ty::TyTable& t, go_ty::TyId ty) {
  const go_ty::TyData d = t.data_of(ty);
  const auto* n = d.get_if<go_ty::TyData::Named>();
  return n && n->path == "builtin" && n->kind == go_lang::GoPackKind::Prod && n->name == "error";
}

}  // namespace qelvish::go_code_cmds
