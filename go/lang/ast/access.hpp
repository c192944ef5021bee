#pragma once
// Named accessors of the typed node types: statement headers, assignments,
// declarations, types and expressions. Each accessor is a member of its typed
// type (IfStmt<N>::cond, BinExpr<N>::op ...) and works on both layers; the few
// edits (set_op) exist on the editable layer only.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "go/lang/ast/walks.hpp"
#include "go/lang/parser/str_lit.hpp"

namespace qelvish::go_lang {

// ---- operator enumerations ----

enum class BinOp : std::uint8_t {
  LogicOr,
  LogicAnd,
  Eq,
  NotEq,
  Lt,
  Lte,
  Gt,
  Gte,
  Plus,
  Minus,
  BitOr,
  BitXor,
  Mult,
  Div,
  Mod,
  LShift,
  RShift,
  BitAnd,
  BitAndNot
};
enum class UnaryOp : std::uint8_t { Plus, Minus, Not, BitComp, Star, Addr, Recv };
enum class ChanTypeDir : std::uint8_t { Both = 0, Send = 1, Recv = 2 };

// Assignment operators 0..12; 13 stands for none.
enum class AssignOp : std::uint8_t {
  Assign,
  VarDclAssign,
  PlusAssign,
  MinusAssign,
  MultAssign,
  DivAssign,
  ModAssign,
  BitAndAssign,
  BitOrAssign,
  BitXorAssign,
  LShiftAssign,
  RShiftAssign,
  BitAndNotAssign,
  None
};

static_assert(static_cast<int>(AssignOp::None) - static_cast<int>(AssignOp::PlusAssign) ==
              token_group::CompoundAssign.size());

inline GoTokenKind bin_op_token(BinOp op) {
  return kBinOpTokens[static_cast<int>(op)];
}
inline std::uint8_t bin_op_precedence(BinOp op) {
  return kBinOpPrecedence[static_cast<int>(op)];
}
// The operator token of each unary operator.
inline GoTokenKind unary_op_token(UnaryOp op) {
  static constexpr GoTokenKind tokens[] = {
      GoTokenKind::Plus, GoTokenKind::Minus,  GoTokenKind::Not,    GoTokenKind::BitXor,
      GoTokenKind::Mult, GoTokenKind::BitAnd, GoTokenKind::ChanDir};
  return tokens[static_cast<int>(op)];
}
inline AssignOp assign_op_of_token(GoTokenKind k) {
  if (k == GoTokenKind::Assign) return AssignOp::Assign;
  if (k == GoTokenKind::VarDclAssign) return AssignOp::VarDclAssign;
  if (is_compound_assign(k))
    return static_cast<AssignOp>(static_cast<int>(AssignOp::PlusAssign) +
                                 token_group::CompoundAssign.index(k));
  return AssignOp::None;
}
inline GoTokenKind assign_op_token_kind(AssignOp op) {
  if (op == AssignOp::Assign) return GoTokenKind::Assign;
  if (op == AssignOp::VarDclAssign) return GoTokenKind::VarDclAssign;
  return token_group::CompoundAssign.at(static_cast<int>(op) -
                                        static_cast<int>(AssignOp::PlusAssign));
}
inline std::string_view assign_op_text(AssignOp op) {
  return token_fixed_text(assign_op_token_kind(op));
}

template <typename N>
struct ForClauses {
  std::optional<Stmt<N>> init, cond, post;
};

// What a method receiver reads as.
template <typename N>
struct RecvInfo {
  N ty_name;                           // the Id token of the base type name
  std::optional<N> name;               // the receiver's name
  std::optional<ExprList<N>> ty_args;  // type arguments of an instantiated receiver type
  bool ptr = false;
};

// ---- free accessors shared by several typed types ----

// The ExprList nearest before / after the assignment operator.
template <typename N>
std::optional<ExprList<N>> assign_lhs(const N& n) {
  auto op = assign_op_token(n);
  if (!op) return std::nullopt;
  for (std::optional<N> c = op->prev_sibling(); c; c = c->prev_sibling())
    if (auto l = ExprList<N>::cast_ref(*c)) return l;
  return std::nullopt;
}
template <typename N>
std::optional<ExprList<N>> assign_rhs(const N& n) {
  auto op = assign_op_token(n);
  if (!op) return std::nullopt;
  for (std::optional<N> c = op->next_sibling(); c; c = c->next_sibling())
    if (auto l = ExprList<N>::cast_ref(*c)) return l;
  return std::nullopt;
}
template <typename N>
AssignOp assign_op(const N& n) {
  auto op = assign_op_token(n);
  if (!op) return AssignOp::None;
  return assign_op_of_token(static_cast<GoTokenKind>(op->kind().kind));
}
template <typename N>
bool is_var_dcl_assign_token(const N& n) {
  return assign_op(n) == AssignOp::VarDclAssign;
}

// Whether n is a direct element of the left-hand side of an assignment or range clause.
template <typename N>
bool is_assign_lhs(const N& n) {
  auto l = n.parent();
  if (!l || !ast_detail::is_node_kind(l->kind(), GoNodeKind::ExprList)) return false;
  auto p = l->parent();
  if (!p) return false;
  const core::NodeKind k = p->kind();
  if (ast_detail::is_node_kind(k, GoNodeKind::AssignStmt)) {
    auto lhs = assign_lhs(*p);
    return lhs && lhs->node() == *l;
  }
  return ast_detail::is_node_kind(k, GoNodeKind::RangeClauseStmt);
}

// The base type name a type expression refers to (pkg.T -> T, *List[int] -> List).
template <typename N>
std::optional<std::string> base_name(const Type<N>& t) {
  switch (t.kind()) {
    case TypeVariant::NamedType:
      return t.node().text_string();
    case TypeVariant::SelType: {
      auto id = child_token(t.node(), GoTokenKind::Id);
      return id ? id->text_string() : std::string();
    }
    case TypeVariant::TyInstType:
    case TypeVariant::ParensType:
    case TypeVariant::PtrType: {
      auto inner = child<Type>(t.node());
      if (!inner) return std::nullopt;
      return base_name(*inner);
    }
    default:
      return std::nullopt;
  }
}
template <typename N>
std::optional<std::string> ty_expr_name(const Type<N>& t) {
  return base_name(t);
}
template <typename N>
std::optional<std::string> embedded_field_name(const Type<N>& t) {
  return base_name(t);
}

// Classifies a receiver type.
template <typename N>
std::optional<RecvInfo<N>> parse_recv_ty(std::optional<N> recv_name, const Type<N>& t) {
  switch (t.kind()) {
    case TypeVariant::NamedType: {
      auto id = child_token(t.node(), GoTokenKind::Id);
      if (!id) return std::nullopt;
      return RecvInfo<N>{std::move(*id), std::move(recv_name), std::nullopt, false};
    }
    case TypeVariant::TyInstType: {
      auto base = child<Type>(t.node());
      if (!base || base->kind() != TypeVariant::NamedType) return std::nullopt;
      auto id = child_token(base->node(), GoTokenKind::Id);
      if (!id) return std::nullopt;
      return RecvInfo<N>{std::move(*id), std::move(recv_name), child<ExprList>(t.node()), false};
    }
    case TypeVariant::PtrType: {
      auto inner = child<Type>(t.node());
      if (!inner) return std::nullopt;
      auto r = parse_recv_ty(std::move(recv_name), *inner);
      if (r) r->ptr = true;
      return r;
    }
    case TypeVariant::ParensType: {
      // func (*(T)) M() and func ((T)) M(): the parentheses change nothing.
      auto inner = child<Type>(t.node());
      if (!inner) return std::nullopt;
      return parse_recv_ty(std::move(recv_name), *inner);
    }
    default:
      return std::nullopt;
  }
}

// Reads a MethodReceiver.
template <typename N>
std::optional<RecvInfo<N>> parse_method_recv(const N& recv) {
  auto spec = child<ParamSpec>(recv);
  if (!spec) return std::nullopt;
  auto ty = child<Type>(spec->node());
  if (!ty) return std::nullopt;
  std::optional<N> name;
  if (auto ids = child<IdList>(spec->node())) name = child_token(ids->node(), GoTokenKind::Id);
  return parse_recv_ty(std::move(name), *ty);
}

// Type parameters of a type spec or function declaration (a FuncSign reads
// its declaration's list).
template <typename N>
std::optional<TyParamList<N>> decl_ty_params(const N& n) {
  if (ast_detail::is_node_kind(n.kind(), GoNodeKind::FuncSign)) {
    auto p = n.parent();
    if (!p || !ast_detail::is_node_kind(p->kind(), GoNodeKind::FnDecl)) return std::nullopt;
    return child<TyParamList>(*p);
  }
  return child<TyParamList>(n);
}

// The type as an IdExpr when its node is one.
template <typename N>
std::optional<IdExpr<N>> as_id_expr(Type<N> t) {
  return IdExpr<N>::cast(std::move(t).into_node());
}

// The first Id token among a list of handles (consumed front to back).
template <typename N>
std::optional<N> next_id_token(std::vector<N>& handles, std::size_t& pos) {
  while (pos < handles.size()) {
    N& h = handles[pos++];
    if (h.kind().is_token_of(raw(GoTokenKind::Id))) return std::move(h);
  }
  return std::nullopt;
}

// The first Expr of the node's first ExprList child; must exist.
template <typename N>
Expr<N> first_list_expr(const N& n) {
  return req_nth_child(n, 0);
}

// The short variable declaration (":=") that declares the name n.
template <typename N>
std::optional<AssignStmt<N>> short_var_decl_of(const N& n) {
  N cur = n;
  for (;;) {
    auto p = cur.parent();
    if (!p) return std::nullopt;
    const core::NodeKind k = p->kind();
    if (ast_detail::is_node_kind(k, GoNodeKind::AssignStmt)) {
      if (assign_op(*p) == AssignOp::VarDclAssign) return AssignStmt<N>::unchecked(std::move(*p));
      return std::nullopt;
    }
    if (ast_detail::is_node_kind(k, GoNodeKind::IdExpr)) {
      cur = std::move(*p);
      continue;
    }
    if (ast_detail::is_node_kind(k, GoNodeKind::ExprList)) {
      auto q = p->parent();
      if (!q || !ast_detail::is_node_kind(q->kind(), GoNodeKind::AssignStmt)) return std::nullopt;
      if (assign_op(*q) != AssignOp::VarDclAssign) return std::nullopt;
      auto lhs = assign_lhs(*q);
      if (!lhs || !(lhs->node() == *p)) return std::nullopt;
      return AssignStmt<N>::unchecked(std::move(*q));
    }
    return std::nullopt;
  }
}

namespace ast_detail {
// Replaces `old_tok` by a new token of kind k with the kind's fixed text.
inline void replace_token(const core::StNode& old_tok, GoTokenKind k) {
  core::StNode tok = old_tok.model().new_token(raw(k), token_fixed_text(k));
  old_tok.insert_before(tok);
  old_tok.detach();
}
}  // namespace ast_detail

// ---- accessor mixins ----

#define QELVISH_SELF_NODE                          \
  const N& n_() const {                            \
    return static_cast<const Self&>(*this).node(); \
  }

template <typename Self, typename N>
struct TypedAccess<typed_tag::ImportSpec, Self, N> {
  QELVISH_SELF_NODE
  // The import path, unquoted.
  std::optional<std::string> path() const {
    if (auto s = child_token(n_(), GoTokenKind::StringLit))
      return unescape_go_str(s->text_string());
    if (auto s = child_token(n_(), GoTokenKind::RawStringLit))
      return remove_backquotes(s->text_string());
    return std::nullopt;
  }
  // The written package name: none for a dot import or without a name, "_" for a blank import.
  std::optional<std::string> alias_text() const {
    if (child_token(n_(), GoTokenKind::Dot)) return std::nullopt;
    if (auto id = child_token(n_(), GoTokenKind::Id)) return id->text_string();
    return std::nullopt;
  }
  std::optional<std::string> name() const { return alias_text(); }
};

template <typename Self, typename N>
struct TypedAccess<typed_tag::IfStmt, Self, N> {
  QELVISH_SELF_NODE
  std::optional<Stmt<N>> init() const {
    std::vector<Stmt<N>> hs = IfHeaderStmts<N>(n_()).collect();
    if (hs.empty()) return std::nullopt;
    if (hs.size() == 1 && hs[0].kind() == StmtVariant::ExprStmt) return std::nullopt;
    return std::move(hs[0]);
  }
  std::optional<Expr<N>> cond() const {
    std::optional<Stmt<N>> last;
    IfHeaderStmts<N> it(n_());
    while (auto s = it.next()) last = std::move(s);
    if (!last || last->kind() != StmtVariant::ExprStmt) return std::nullopt;
    return child<Expr>(last->node());
  }
  std::optional<BlockStmt<N>> then_block() const {
    for (std::optional<N> c = n_().first_child(); c; c = c->next_sibling()) {
      if (c->kind().is_token_of(raw(GoTokenKind::KwElse))) return std::nullopt;
      if (auto b = BlockStmt<N>::cast_ref(*c)) return b;
    }
    return std::nullopt;
  }
  std::optional<BlockStmt<N>> else_block() const {
    return after_token<BlockStmt>(n_(), GoTokenKind::KwElse);
  }
  // The if statement that follows else.
  std::optional<IfStmt<N>> else_if() const {
    return after_token<IfStmt>(n_(), GoTokenKind::KwElse);
  }
};

template <typename Self, typename N>
struct TypedAccess<typed_tag::ForStmt, Self, N> {
  QELVISH_SELF_NODE
  ForClauses<N> clauses() const {
    if (child<RangeClauseStmt>(n_())) return {};
    std::vector<N> items = StmtChildren<N>(n_()).collect();
    std::vector<Stmt<N>> stmts;
    for (const N& i : items)
      if (auto s = Stmt<N>::cast_ref(i)) stmts.push_back(std::move(*s));
    const auto semi = [&](std::size_t i) {
      return i < items.size() && items[i].kind().is_token_of(raw(GoTokenKind::Semicolon));
    };
    const auto stmt = [&](std::size_t i) { return i < items.size() && !semi(i); };
    const auto s = [&](std::size_t i) -> std::optional<Stmt<N>> {
      if (i < stmts.size()) return stmts[i];
      return std::nullopt;
    };
    if (items.size() == 1 && stmt(0)) return {std::nullopt, s(0), std::nullopt};
    if (stmt(0) && semi(1) && semi(2)) return {s(0), std::nullopt, s(1)};
    if (semi(0) && semi(1)) return {std::nullopt, std::nullopt, s(0)};
    if (semi(0)) return {std::nullopt, s(0), s(1)};
    return {s(0), s(1), s(2)};
  }
  std::optional<Stmt<N>> init() const { return clauses().init; }
  std::optional<Stmt<N>> post() const { return clauses().post; }
  std::optional<Expr<N>> cond() const {
    auto c = clauses().cond;
    if (!c || c->kind() != StmtVariant::ExprStmt) return std::nullopt;
    return child<Expr>(c->node());
  }
  std::optional<BlockStmt<N>> body() const { return child<BlockStmt>(n_()); }
};

template <typename Self, typename N>
struct TypedAccess<typed_tag::SwitchStmt, Self, N> {
  QELVISH_SELF_NODE
  std::vector<Stmt<N>> header_stmts() const {
    return collect_header_stmts(children_until_body(n_()));
  }
  // The header split at its semicolon: the statement before it is the init statement, the one
  // after it holds the tag. Without a semicolon the only statement holds the tag, so in
  // `switch x := f(); {}` the assignment is the init and the tag is absent.
  struct Header {
    std::optional<Stmt<N>> init, tag;
  };
  Header header() const {
    Header h;
    bool semi = false;
    auto pair = children_until_body(n_());
    while (auto c = pair.children.next()) {
      if (pair.body && *c == pair.body->node()) continue;
      if (c->kind().is_token_of(raw(GoTokenKind::Semicolon))) {
        if (!semi && h.tag) h.init = std::exchange(h.tag, std::nullopt);
        semi = true;
        continue;
      }
      if (auto st = Stmt<N>::cast(std::move(*c))) {
        auto& slot = h.tag;
        if (!slot) slot = std::move(*st);
      }
    }
    return h;
  }
  std::optional<Stmt<N>> init() const { return header().init; }
  std::optional<Stmt<N>> tag_stmt() const { return header().tag; }
  // The first expression right of the operator of an assigning tag statement.
  std::optional<Expr<N>> assign_rhs_expr() const {
    auto tag = tag_stmt();
    if (!tag || tag->kind() != StmtVariant::AssignStmt) return std::nullopt;
    auto rhs = assign_rhs(tag->node());
    if (!rhs) return std::nullopt;
    return child<Expr>(rhs->node());
  }
  // The name a type-switch guard binds (switch v := x.(type)).
  std::optional<std::string> ty_switch_guard() const {
    auto tag = tag_stmt();
    if (!tag || tag->kind() != StmtVariant::AssignStmt) return std::nullopt;
    if (assign_op(tag->node()) != AssignOp::VarDclAssign) return std::nullopt;
    auto lhs = assign_lhs(tag->node());
    if (!lhs) return std::nullopt;
    auto e = child<Expr>(lhs->node());
    if (!e || e->kind() != ExprVariant::Id) return std::nullopt;
    auto id = child_token(e->node(), GoTokenKind::Id);
    if (!id) return std::nullopt;
    return id->text_string();
  }
  std::optional<BlockStmt<N>> body() const { return child<BlockStmt>(n_()); }
};

template <typename N>
std::optional<Expr<N>> assign_rhs_expr(const SwitchStmt<N>& s) {
  return s.assign_rhs_expr();
}

#define QELVISH_ASSIGN_ACCESS                                                                    \
  std::optional<ExprList<N>> lhs() const {                                                       \
    return assign_lhs(n_());                                                                     \
  }                                                                                              \
  std::optional<ExprList<N>> rhs() const {                                                       \
    return assign_rhs(n_());                                                                     \
  }                                                                                              \
  AssignOp op() const {                                                                          \
    return assign_op(n_());                                                                      \
  }                                                                                              \
  bool is_short_var_decl() const {                                                               \
    return assign_op(n_()) == AssignOp::VarDclAssign;                                            \
  }                                                                                              \
  /* Replaces the operator token (editable layer); the operands stay. */                         \
  void set_op(AssignOp op) const requires std::same_as<N, core::StNode> {                        \
    auto tok = assign_op_token(n_());                                                            \
    if (!tok) ast_detail::missing_value();                                                       \
    core::StNode nt = tok->model().new_token(raw(assign_op_token_kind(op)), assign_op_text(op)); \
    tok->insert_before(nt);                                                                      \
    tok->detach();                                                                               \
  }

template <typename Self, typename N>
struct TypedAccess<typed_tag::AssignStmt, Self, N> {
  QELVISH_SELF_NODE
  QELVISH_ASSIGN_ACCESS
  // The right-hand expression at position i (counting expressions only), or none.
  std::optional<Expr<N>> rhs_at(std::size_t i) const {
    auto r = assign_rhs(n_());
    if (!r) return std::nullopt;
    return child_nth<Expr>(r->node(), i);
  }
};
template <typename Self, typename N>
struct TypedAccess<typed_tag::RangeClauseStmt, Self, N> {
  QELVISH_SELF_NODE
  QELVISH_ASSIGN_ACCESS
  // The range expression: the first Expr after the range keyword.
  std::optional<Expr<N>> range_expr() const { return expr_after_token(n_(), GoTokenKind::KwRange); }
};
#undef QELVISH_ASSIGN_ACCESS

template <typename Self, typename N>
struct TypedAccess<typed_tag::SendStmt, Self, N> {
  QELVISH_SELF_NODE
  std::optional<Expr<N>> chan() const { return expr_before_token(n_(), GoTokenKind::ChanDir); }
  std::optional<Expr<N>> value() const { return expr_after_token(n_(), GoTokenKind::ChanDir); }
};

template <typename Self, typename N>
struct TypedAccess<typed_tag::FuncSign, Self, N> {
  QELVISH_SELF_NODE
  std::optional<ParamList<N>> params() const { return child<ParamList>(n_()); }
  std::optional<ParamList<N>> result_params() const { return child_nth<ParamList>(n_(), 1); }
  // The single unnamed result type written without parentheses.
  std::optional<Type<N>> result_ty() const { return child<Type>(n_()); }
};

template <typename Self, typename N>
struct TypedAccess<typed_tag::FnDecl, Self, N> {
  QELVISH_SELF_NODE
  std::optional<FuncSign<N>> sign() const { return child<FuncSign>(n_()); }
  std::optional<BlockStmt<N>> body() const { return child<BlockStmt>(n_()); }
  std::optional<MethodReceiver<N>> recv() const { return child<MethodReceiver>(n_()); }
  std::optional<TyParamList<N>> ty_params() const { return child<TyParamList>(n_()); }
};

#define QELVISH_TY_PARAMS_ACCESS                        \
  std::optional<TyParamList<N>> ty_param_list() const { \
    return child<TyParamList>(n_());                    \
  }
template <typename Self, typename N>
struct TypedAccess<typed_tag::TySpec, Self, N> {
  QELVISH_SELF_NODE
  QELVISH_TY_PARAMS_ACCESS
};
template <typename Self, typename N>
struct TypedAccess<typed_tag::TyAliasSpec, Self, N> {
  QELVISH_SELF_NODE
  QELVISH_TY_PARAMS_ACCESS
};
template <typename Self, typename N>
struct TypedAccess<typed_tag::TyDefSpec, Self, N> {
  QELVISH_SELF_NODE
  QELVISH_TY_PARAMS_ACCESS
};
#undef QELVISH_TY_PARAMS_ACCESS

#define QELVISH_ELEM_TY_ACCESS                             \
  std::optional<Type<N>> elem_ty() const {                 \
    return ty_after_token(n_(), GoTokenKind::RightSquare); \
  }
template <typename Self, typename N>
struct TypedAccess<typed_tag::MapType, Self, N> {
  QELVISH_SELF_NODE
  QELVISH_ELEM_TY_ACCESS
  std::optional<Type<N>> key_ty() const { return ty_after_token(n_(), GoTokenKind::LeftSquare); }
};
template <typename Self, typename N>
struct TypedAccess<typed_tag::ArrayType, Self, N> {
  QELVISH_SELF_NODE
  QELVISH_ELEM_TY_ACCESS
  std::optional<Expr<N>> len_expr() const {
    return expr_after_token(n_(), GoTokenKind::LeftSquare);
  }
};
template <typename Self, typename N>
struct TypedAccess<typed_tag::SliceType, Self, N> {
  QELVISH_SELF_NODE
  QELVISH_ELEM_TY_ACCESS
};
#undef QELVISH_ELEM_TY_ACCESS

// The element type of an array or slice type, the value type of a map type.
template <typename N>
std::optional<Type<N>> elem_ty(const N& n) {
  return ty_after_token(n, GoTokenKind::RightSquare);
}

template <typename Self, typename N>
struct TypedAccess<typed_tag::ChanType, Self, N> {
  QELVISH_SELF_NODE
  std::optional<ChanTypeDir> dir() const {
    auto kw = child_token(n_(), GoTokenKind::KwChan);
    if (!kw) return std::nullopt;
    auto arrow = child_token(n_(), GoTokenKind::ChanDir);
    if (!arrow) return ChanTypeDir::Both;
    for (std::optional<N> c = kw->next_sibling(); c; c = c->next_sibling())
      if (*c == *arrow) return ChanTypeDir::Send;
    return ChanTypeDir::Recv;
  }
  std::optional<Type<N>> elem_ty() const { return child<Type>(n_()); }
};

template <typename Self, typename N>
struct TypedAccess<typed_tag::BinExpr, Self, N> {
  QELVISH_SELF_NODE
  BinOp op() const {
    const core::NodeKind k = n_().kind();
    if (k.is_token() || !is_binary_kind(static_cast<GoNodeKind>(k.kind)))
      core::fatal("go_ast: not a bin op");
    return static_cast<BinOp>(node_group::Binary.index(static_cast<GoNodeKind>(k.kind)));
  }
  std::optional<Expr<N>> lhs() const { return child<Expr>(n_()); }
  std::optional<Expr<N>> rhs() const { return child_nth<Expr>(n_(), 1); }
  // Replaces the operator token and the node kind (editable layer).
  void set_op(BinOp op) const requires std::same_as<N, core::StNode> {
    auto old = first_non_trivia_token(n_());
    if (!old) ast_detail::missing_value();
    ast_detail::replace_token(*old, bin_op_token(op));
    n_().set_kind(raw(bin_node_kind(static_cast<int>(op))));
  }
};

template <typename Self, typename N>
struct TypedAccess<typed_tag::UnaryExpr, Self, N> {
  QELVISH_SELF_NODE
  UnaryOp op() const {
    const core::NodeKind k = n_().kind();
    if (k.is_token() || !is_unary_kind(static_cast<GoNodeKind>(k.kind)))
      core::fatal("go_ast: not an unary op");
    return static_cast<UnaryOp>(node_group::Unary.index(static_cast<GoNodeKind>(k.kind)));
  }
  std::optional<Expr<N>> operand() const { return child<Expr>(n_()); }
};

template <typename Self, typename N>
struct TypedAccess<typed_tag::CompLitExpr, Self, N> {
  QELVISH_SELF_NODE
  std::optional<CompLitValueExpr<N>> value() const { return child<CompLitValueExpr>(n_()); }
  std::optional<Type<N>> ty() const { return child<Type>(n_()); }
};

template <typename Self, typename N>
struct TypedAccess<typed_tag::TyAssertExpr, Self, N> {
  QELVISH_SELF_NODE
  // The asserted type: the second Expr child read as a Type.
  std::optional<Type<N>> ty() const {
    auto e = child_nth<Expr>(n_(), 1);
    if (!e) return std::nullopt;
    return Type<N>::cast(std::move(*e).into_node());
  }
  std::optional<Expr<N>> operand() const { return child<Expr>(n_()); }
};

template <typename Self, typename N>
struct TypedAccess<typed_tag::Type, Self, N> {
  std::optional<std::string> base_name() const {
    return go_lang::base_name(static_cast<const Self&>(*this));
  }
};

template <typename Self, typename N>
struct TypedAccess<typed_tag::StrLitExpr, Self, N> {
  QELVISH_SELF_NODE
  // The text without its delimiters; escapes are left as written.
  std::string content() const {
    std::string t = n_().text_string();
    std::size_t b = 0, e = t.size();
    if (e > 0 && (t[0] == '"' || t[0] == '`')) b = 1;
    if (t.size() > 1 && (t.back() == '"' || t.back() == '`')) --e;
    if (b >= e) return std::string();
    return t.substr(b, e - b);
  }
  bool is_raw() const {
    auto c = n_().first_child();
    if (!c) ast_detail::missing_value();
    return c->kind().is_token_of(raw(GoTokenKind::RawStringLit));
  }
  // The string the literal denotes: for a raw literal the text between the backquotes without
  // its carriage returns (Go discards them), for an interpreted one the text between the quotes
  // with its escapes decoded (\xff and octal escapes are single bytes).
  std::string value() const {
    auto c = n_().first_child();
    if (!c) ast_detail::missing_value();
    const std::string t = c->text_string();
    if (!c->kind().is_token_of(raw(GoTokenKind::RawStringLit))) return unescape_go_str(t);
    std::string out;
    const std::size_t e = t.size() > 1 && t.back() == '`' ? t.size() - 1 : t.size();
    for (std::size_t i = t.empty() || t[0] != '`' ? 0 : 1; i < e; ++i)
      if (t[i] != '\r') out += t[i];
    return out;
  }
};

template <typename Self, typename N>
struct TypedAccess<typed_tag::ExprList, Self, N> {
  QELVISH_SELF_NODE
  // Detaches the expression `elem`, a child of this list, with the separators that belong to it:
  // the siblings between it and the next expression; for the last expression those between the
  // previous expression and it; for the only expression none (editable layer).
  void remove(const N& elem) const requires std::same_as<N, core::StNode> {
    if (!(elem.parent() == std::optional<N>(n_())))
      core::fatal("assertion failed: elem.parent() == list");
    std::vector<N> seps;
    std::optional<N> other;
    for (std::optional<N> c = elem.next_sibling(); c && !other; c = c->next_sibling()) {
      if (Expr<N>::can_cast(*c))
        other = c;
      else
        seps.push_back(*c);
    }
    if (!other) {
      seps.clear();
      for (std::optional<N> c = elem.prev_sibling(); c && !other; c = c->prev_sibling()) {
        if (Expr<N>::can_cast(*c))
          other = c;
        else
          seps.push_back(*c);
      }
      if (!other) seps.clear();
    }
    elem.detach();
    for (const N& s : seps) s.detach();
  }
};

// The first Id of the first IdList child; must exist.
template <typename N>
N req_name(const N& spec) {
  auto ids = child<IdList>(spec);
  if (!ids) ast_detail::missing_value();
  auto id = child_token(ids->node(), GoTokenKind::Id);
  if (!id) ast_detail::missing_value();
  return std::move(*id);
}

template <typename Self, typename N>
struct TypedAccess<typed_tag::ParamSpec, Self, N> {
  QELVISH_SELF_NODE
  N req_name() const { return go_lang::req_name(n_()); }
  std::optional<Type<N>> ty() const { return child<Type>(n_()); }
};

template <typename Self, typename N>
struct TypedAccess<typed_tag::MethodReceiver, Self, N> {
  QELVISH_SELF_NODE
  std::optional<RecvInfo<N>> parse() const { return parse_method_recv(n_()); }
};

template <typename Self, typename N>
struct TypedAccess<typed_tag::VarDecl, Self, N> {
  QELVISH_SELF_NODE
  bool is_const() const { return child_token(n_(), GoTokenKind::KwConst).has_value(); }
  std::vector<VarSpec<N>> specs() const { return children<VarSpec>(n_()); }
};

template <typename Self, typename N>
struct TypedAccess<typed_tag::ImportDecl, Self, N> {
  QELVISH_SELF_NODE
  std::vector<ImportSpec<N>> specs() const { return children<ImportSpec>(n_()); }
};

#undef QELVISH_SELF_NODE

// The if statement whose header holds the node (shared layer): a direct child
// of the if statement, or a brace of one of its blocks.
std::optional<IfStmt<core::RawNode>> if_stmt_of_header(const core::RawNode& n);

// Adds the text of every node of kind `kind` in the subtree to `out`, unless
// the text is empty or begins with "_" or a lower-case letter.
template <typename Set>
void collect_exported_names(const core::RawNode& n, core::NodeKind kind, Set& out);
bool is_exported_name(std::string_view name);

template <typename Set>
void collect_exported_names(const core::RawNode& n, core::NodeKind kind, Set& out) {
  const core::RawTree& t = n.tree();
  core::IdDescendants d(t, n.id());
  for (core::NodeId id = d.next(); !id.is_null(); id = d.next()) {
    if (!(t.kind(id) == kind)) continue;
    core::CowStr text = t.text(id);
    if (is_exported_name(text.view())) out.insert(core::make_shared_str(std::string(text.view())));
  }
}

}  // namespace qelvish::go_lang
