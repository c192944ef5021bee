#pragma once
// Tree walks of the typed view: typed child iterations, the header walks of
// if / for / switch statements, typed steps upwards, the import specs of a
// file and the separator searches of list editing. Both handle layers.

#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "go/lang/ast/children.hpp"

namespace qelvish::go_lang {

// Children that cast to Type and are IdExprs, as plain handles; over the
// children of an optional node.
template <typename N>
class TypeChildren : public core::StepIter<TypeChildren<N>, N> {
 public:
  explicit TypeChildren(const std::optional<N>& parent) {
    if (parent) cur_ = parent->first_child();
  }
  std::optional<N> next() {
    while (cur_) {
      std::optional<N> c = std::exchange(cur_, cur_->next_sibling());
      const core::NodeKind k = c->kind();
      if (Type<N>::variant_of(k) != TypeVariant::NONE &&
          ast_detail::is_node_kind(k, GoNodeKind::IdExpr))
        return c;
    }
    return std::nullopt;
  }

 private:
  std::optional<N> cur_;
};

// Children that cast to T, one step at a time (children<T> collects them).
template <template <class> class T, typename N>
class TypedChildren : public core::StepIter<TypedChildren<T, N>, T<N>> {
 public:
  explicit TypedChildren(const std::optional<N>& parent) {
    if (parent) cur_ = parent->first_child();
  }
  std::optional<T<N>> next() {
    while (cur_) {
      std::optional<N> c = std::exchange(cur_, cur_->next_sibling());
      if (auto t = T<N>::cast(std::move(*c))) return t;
    }
    return std::nullopt;
  }

 private:
  std::optional<N> cur_;
};

// Children that cast to Expr, over the children of an optional node.
template <typename N>
class ExprChildren : public core::StepIter<ExprChildren<N>, Expr<N>> {
 public:
  explicit ExprChildren(const std::optional<N>& parent) {
    if (parent) cur_ = parent->first_child();
  }
  // Starts at a first child (or none) directly.
  static ExprChildren from_first(std::optional<N> first) {
    ExprChildren it(std::nullopt);
    it.cur_ = std::move(first);
    return it;
  }
  std::optional<Expr<N>> next() {
    while (cur_) {
      std::optional<N> c = std::exchange(cur_, cur_->next_sibling());
      if (auto e = Expr<N>::cast(std::move(*c))) return e;
    }
    return std::nullopt;
  }
  // Skips n expressions; returns how many of them were missing.
  std::size_t advance_by(std::size_t n) {
    while (n > 0 && next()) --n;
    return n;
  }

 private:
  std::optional<N> cur_;
};

template <typename N>
std::optional<Expr<N>> expr_children_next(ExprChildren<N>& it) {
  return it.next();
}
// The expressions of a list node (the node's Expr children).
template <typename N>
ExprChildren<N> expr_children(const std::optional<N>& list) {
  return ExprChildren<N>(list);
}

// Header items of a for statement: statement children (without the range
// clause and the body) and Semicolon tokens.
template <typename N>
class StmtChildren : public core::StepIter<StmtChildren<N>, N> {
 public:
  explicit StmtChildren(const N& parent) : cur_(parent.first_child()) {}
  std::optional<N> next() {
    while (cur_) {
      std::optional<N> c = std::exchange(cur_, cur_->next_sibling());
      const core::NodeKind k = c->kind();
      if (k.is_token()) {
        if (k.kind == raw(GoTokenKind::Semicolon)) return c;
        continue;
      }
      const auto nk = static_cast<GoNodeKind>(k.kind);
      if (nk == GoNodeKind::TyDecl || nk == GoNodeKind::VarDecl) return c;
      if (node_group::Stmt.contains(nk) && nk != GoNodeKind::RangeClauseStmt &&
          nk != GoNodeKind::BlockStmt)
        return c;
    }
    return std::nullopt;
  }

 private:
  std::optional<N> cur_;
};

// Header statements of an if statement, up to its then-block.
template <typename N>
class IfHeaderStmts : public core::StepIter<IfHeaderStmts<N>, Stmt<N>> {
 public:
  explicit IfHeaderStmts(const N& if_stmt) : cur_(if_stmt.first_child()) {}
  std::optional<Stmt<N>> next() {
    if (done_) return std::nullopt;
    while (cur_) {
      std::optional<N> c = std::exchange(cur_, cur_->next_sibling());
      const core::NodeKind k = c->kind();
      if (ast_detail::is_token_kind(k, GoTokenKind::KwElse) ||
          ast_detail::is_node_kind(k, GoNodeKind::BlockStmt) ||
          ast_detail::is_node_kind(k, GoNodeKind::IfStmt)) {
        done_ = true;
        cur_.reset();
        return std::nullopt;
      }
      if (auto s = Stmt<N>::cast(std::move(*c))) return s;
    }
    return std::nullopt;
  }

 private:
  std::optional<N> cur_;
  bool done_ = false;
};

template <typename N>
std::optional<Stmt<N>> if_header_stmts_next(IfHeaderStmts<N>& it) {
  return it.next();
}

// A node's children walk paired with its first BlockStmt child.
template <typename N>
struct ChildrenUntilBody {
  core::SiblingIter<N> children;
  std::optional<BlockStmt<N>> body;
};
template <typename N>
ChildrenUntilBody<N> children_until_body(const N& n) {
  return ChildrenUntilBody<N>{n.children(), child<BlockStmt>(n)};
}
// Every statement child except the body itself.
template <typename N>
std::vector<Stmt<N>> collect_header_stmts(ChildrenUntilBody<N> pair) {
  std::vector<Stmt<N>> out;
  while (auto c = pair.children.next()) {
    if (pair.body && *c == pair.body->node()) continue;
    if (auto s = Stmt<N>::cast(std::move(*c))) out.push_back(std::move(*s));
  }
  return out;
}

// For each handle of a list, its parent when that is a SelExpr (with
// `stmt_only`: only a SelExpr whose own parent is an ExprStmt).
template <typename N>
class ParentsOfKind : public core::StepIter<ParentsOfKind<N>, SelExpr<N>> {
 public:
  ParentsOfKind(std::vector<N> nodes, bool stmt_only)
      : nodes_(std::move(nodes)), stmt_only_(stmt_only) {}
  std::optional<SelExpr<N>> next() {
    while (i_ < nodes_.size()) {
      auto p = nodes_[i_++].parent();
      if (!p) continue;
      auto sel = SelExpr<N>::cast(std::move(*p));
      if (!sel) continue;
      if (!stmt_only_) return sel;
      auto gp = sel->node().parent();
      if (gp && ast_detail::is_node_kind(gp->kind(), GoNodeKind::ExprStmt)) return sel;
    }
    return std::nullopt;
  }

 private:
  std::vector<N> nodes_;
  std::size_t i_ = 0;
  bool stmt_only_;
};

// The nearest node at or above n that casts to T.
template <template <class> class T, typename N>
std::optional<T<N>> ancestor(const N& n) {
  for (std::optional<N> c = n; c; c = c->parent())
    if (auto t = T<N>::cast_ref(*c)) return t;
  return std::nullopt;
}

// The node's parent when it is a BlockStmt.
template <typename N>
std::optional<BlockStmt<N>> parent_block(const N& n) {
  auto p = n.parent();
  if (!p) return std::nullopt;
  return BlockStmt<N>::cast(std::move(*p));
}

// The import specs of a file's import declarations (those between the package
// clause and the first other declaration), without the blank imports.
template <typename N>
class ImportSpecs : public core::StepIter<ImportSpecs<N>, ImportSpec<N>> {
 public:
  explicit ImportSpecs(const N& root) : root_children_(root.first_child()) {}
  std::optional<ImportSpec<N>> next() {
    if (done_) return std::nullopt;
    for (;;) {
      while (decl_children_) {
        std::optional<N> c = std::exchange(decl_children_, decl_children_->next_sibling());
        if (auto spec = ImportSpec<N>::cast(std::move(*c))) {
          auto alias = spec->alias_text();
          if (alias && *alias == "_") continue;
          return spec;
        }
      }
      std::optional<Decl<N>> decl;
      while (root_children_ && !decl) {
        std::optional<N> c = std::exchange(root_children_, root_children_->next_sibling());
        decl = Decl<N>::cast(std::move(*c));
      }
      if (!decl) {
        done_ = true;
        return std::nullopt;
      }
      if (first_phase_ && decl->kind() == DeclVariant::PackDecl) continue;
      first_phase_ = false;
      if (decl->kind() != DeclVariant::ImportDecl) {
        done_ = true;
        return std::nullopt;
      }
      decl_children_ = decl->node().first_child();
    }
  }

 private:
  std::optional<N> root_children_;
  std::optional<N> decl_children_;
  bool first_phase_ = true;
  bool done_ = false;
};

template <typename N>
std::optional<ImportSpec<N>> import_specs_next(ImportSpecs<N>& it) {
  return it.next();
}

// From `start` (inclusive) along one sibling link over trivia: the first other node when it
// is a Semicolon token.
template <typename Link, typename N>
std::optional<N> semicolon_along(std::optional<N> start) {
  for (std::optional<N> c = std::move(start); c; c = Link::step(*c)) {
    const core::NodeKind k = c->kind();
    if (ast_detail::is_trivia_kind(k)) continue;
    if (ast_detail::is_token_kind(k, GoTokenKind::Semicolon)) return c;
    return std::nullopt;
  }
  return std::nullopt;
}
template <typename N>
std::optional<N> prev_semicolon(std::optional<N> start) {
  return semicolon_along<core::links::Prev>(std::move(start));
}
template <typename N>
std::optional<N> next_semicolon(std::optional<N> start) {
  return semicolon_along<core::links::Next>(std::move(start));
}

// The start node, then its following siblings up to (not including) `end`;
// to the last sibling when `end` is not among them.
template <typename N>
class SiblingRun : public core::StepIter<SiblingRun<N>, N> {
 public:
  SiblingRun() = default;
  SiblingRun(N start, N end) : start_(std::move(start)), end_(std::move(end)) {}
  std::optional<N> next() {
    if (!start_) return std::nullopt;
    if (!started_) {
      started_ = true;
      cur_ = start_;
      return cur_;
    }
    if (!cur_) return std::nullopt;
    cur_ = cur_->next_sibling();
    if (cur_ && *cur_ == *end_) cur_.reset();
    return cur_;
  }

 private:
  std::optional<N> start_, end_, cur_;
  bool started_ = false;
};

// The case clause's switch: the parent BlockStmt's parent SwitchStmt.
template <typename N>
std::optional<SwitchStmt<N>> enclosing_switch(const N& n) {
  auto p = n.parent();
  if (!p || !ast_detail::is_node_kind(p->kind(), GoNodeKind::BlockStmt)) return std::nullopt;
  auto g = p->parent();
  if (!g) return std::nullopt;
  return SwitchStmt<N>::cast(std::move(*g));
}
template <typename N>
std::optional<SwitchStmt<N>> case_clause_switch(const N& n) {
  return enclosing_switch(n);
}

// The first ExprStmt of the subtree (pre-order, the node included), or the
// second one with `second`; fewer is a broken invariant.
template <typename N>
ExprStmt<N> find_expr_stmt(const N& n, bool second) {
  bool skip = second;
  for (auto d = n.descendants(); auto c = d.next();) {
    if (!ExprStmt<N>::can_cast(*c)) continue;
    if (skip) {
      skip = false;
      continue;
    }
    return ExprStmt<N>::unchecked(std::move(*c));
  }
  ast_detail::missing_value();
}

// Handles hashed by node id; equal when tree and id are equal.
struct NodeIdHash {
  template <typename N>
  std::size_t operator()(const N& n) const {
    return std::hash<core::NodeId>()(n.id());
  }
};
template <typename N>
using NodeSet = std::unordered_set<N, NodeIdHash>;

// Whether the node is a FnDecl listed in the set.
template <typename N>
bool is_listed_fn_decl(const N& n, const NodeSet<N>& set) {
  return ast_detail::is_node_kind(n.kind(), GoNodeKind::FnDecl) && set.contains(n);
}

// The node kind of a typed value, consuming it.
template <typename T>
core::NodeKind into_kind(T value) {
  return std::move(value).into_node().kind();
}

// Node kinds of declarations that introduce a name.
template <typename N>
bool is_named_decl(const N& n) {
  const core::NodeKind k = n.kind();
  return ast_detail::is_node_kind(k, GoNodeKind::FnDecl) ||
         ast_detail::is_node_kind(k, GoNodeKind::VarSpec) ||
         ast_detail::is_node_kind(k, GoNodeKind::TyAliasSpec) ||
         ast_detail::is_node_kind(k, GoNodeKind::TyDefSpec);
}

// Whether the node's parent is the file root.
template <typename N>
bool is_top_level(const N& n) {
  auto p = n.parent();
  return p && ast_detail::is_node_kind(p->kind(), GoNodeKind::Root);
}

}  // namespace qelvish::go_lang
