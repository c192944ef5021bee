#pragma once
// The resolver event nearest before a node: the opening of the scope that holds it, or (with
// with_decls) the last local declaration site before it in that scope. Walks that start at such
// an event see the names visible at the node: completion, code commands and source
// modifications choose their capture target with it.

#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "go/lang/ast/children.hpp"
#include "go/ty/resolve/resolve.hpp"

namespace qelvish::go_ty {

template <typename N>
using ScopeEventAt = std::variant<ScopeKey<N>, DeclSite<N>>;

// skip_first: the declaration that holds the node itself is not a result (a cursor inside
// `x := f(|)` must not see x). Tokens of whitespace, comments and semicolons stand for the
// place after the statement before; that statement's own names count once a semicolon ended it.
template <typename N>
std::optional<ScopeEventAt<N>> scope_event_before(const N& node, bool skip_first, bool with_decls) {
  using go_lang::GoNodeKind;
  using go_lang::GoTokenKind;
  auto is = [](const N& n, GoNodeKind k) { return n.kind().is_composite(go_lang::raw(k)); };
  auto trivia = [](const N& n) {
    const core::NodeKind k = n.kind();
    return k.is_token_of(go_lang::raw(GoTokenKind::LineComment)) ||
           k.is_token_of(go_lang::raw(GoTokenKind::MultiLineComment)) ||
           k.is_token_of(go_lang::raw(GoTokenKind::Ws)) ||
           (k.is_token_of(go_lang::raw(GoTokenKind::Semicolon)) && n.len() == 0);
  };
  auto stmt_like = [&](const N& n) {
    const core::NodeKind k = n.kind();
    if (k.is_token()) return false;
    return (k.kind >= go_lang::raw(GoNodeKind::ExprStmt) &&
            k.kind <= go_lang::raw(GoNodeKind::ErrStmt)) ||
           is(n, GoNodeKind::TyDecl) || is(n, GoNodeKind::VarDecl) || is(n, GoNodeKind::VarSpec);
  };
  // The scope a composite opens, if any.
  auto opens = [&](const N& x) -> std::optional<ScopeKey<N>> {
    if (x.is_token()) return std::nullopt;
    switch (static_cast<GoNodeKind>(x.kind().kind)) {
      case GoNodeKind::TyAliasSpec:
        return ScopeKey<N>{ScopeKind::TyDef, x, false};
      case GoNodeKind::TyDefSpec:
        return ScopeKey<N>{ScopeKind::TyDef, x, true};
      case GoNodeKind::FnDecl:
        return ScopeKey<N>{ScopeKind::FuncDecl, x};
      case GoNodeKind::FnLitExpr:
        return ScopeKey<N>{ScopeKind::FuncLit, x};
      case GoNodeKind::IfStmt:
        return ScopeKey<N>{ScopeKind::If, x};
      case GoNodeKind::SwitchStmt:
        return ScopeKey<N>{ScopeKind::Switch, x};
      case GoNodeKind::ForStmt:
        return ScopeKey<N>{ScopeKind::For, x};
      case GoNodeKind::BlockStmt: {
        auto p = x.parent();
        if (p && (is(*p, GoNodeKind::FnDecl) || is(*p, GoNodeKind::FnLitExpr))) return std::nullopt;
        return ScopeKey<N>{ScopeKind::Block, x};
      }
      case GoNodeKind::SwitchCaseStmt:
        return ScopeKey<N>{ScopeKind::SwitchCase, x};
      case GoNodeKind::SelectCaseStmt:
        return ScopeKey<N>{ScopeKind::SelectCase, x};
      case GoNodeKind::DefaultCaseStmt:
        return ScopeKey<N>{ScopeKind::DefaultCase, x};
      default:
        return std::nullopt;
    }
  };

  // The siblings before the node the walk steps back from, gathered by one walk forwards from
  // the parent's first child (the tree finds an earlier sibling only by such a walk), so that
  // stepping back over a block of thousands of statements stays linear.
  std::vector<N> earlier;
  const auto prev_of = [&earlier](const N& n) -> std::optional<N> {
    if (earlier.empty() || !(earlier.back() == n)) {
      earlier.clear();
      auto up = n.parent();
      if (!up) return std::nullopt;
      for (std::optional<N> c = up->first_child(); c && !(*c == n); c = c->next_sibling())
        earlier.push_back(*c);
    } else {
      earlier.pop_back();
    }
    if (earlier.empty()) return std::nullopt;
    return earlier.back();
  };

  auto semicolon = [](const N& n) {
    return n.kind().is_token_of(go_lang::raw(GoTokenKind::Semicolon));
  };
  N x = node;
  // A statement that a semicolon (written, or implied by the line end) ends before the node is
  // an earlier sibling: its names are visible, as on the line after `x := 1` or after the
  // `i := 0;` of a for clause. One without its semicolon is still being written (`x := f(`).
  std::optional<N> ended;
  if ((trivia(node) || semicolon(node)) && prev_of(node)) {
    bool passed_semicolon = false;
    while (trivia(x) || semicolon(x)) {
      passed_semicolon = passed_semicolon || semicolon(x);
      if (auto p = prev_of(x))
        x = *p;
      else
        break;
    }
    if (passed_semicolon && !x.is_token()) ended = x;
    skip_first = false;
  }
  // Bounded by the tree: every step moves to a parent or an earlier sibling.
  for (;;) {
    // Climb to a scope opener or a statement.
    for (;;) {
      if (ended) break;  // examined below as the sibling before the node
      if (auto k = opens(x)) {
        // A function body's block is a statement of the function: step back from it.
        return ScopeEventAt<N>(std::move(*k));
      }
      const bool body = is(x, GoNodeKind::BlockStmt);  // a function body here (opens() said no)
      if (stmt_like(x) || body) break;
      auto p = x.parent();
      if (!p) return std::nullopt;
      x = *p;
    }
    // Step back over earlier siblings.
    for (;;) {
      std::optional<N> p = ended ? std::exchange(ended, std::nullopt) : prev_of(x);
      if (!p) {
        auto up = x.parent();
        if (!up) return std::nullopt;
        x = *up;
        break;  // continue climbing
      }
      const N& q = *p;
      if (is(q, GoNodeKind::VarSpec) || is(q, GoNodeKind::TyDefSpec) ||
          is(q, GoNodeKind::TyAliasSpec) || is(q, GoNodeKind::AssignStmt) ||
          is(q, GoNodeKind::RangeClauseStmt)) {
        if (with_decls && !skip_first) {
          const DeclSiteKind k = is(q, GoNodeKind::VarSpec)           ? DeclSiteKind::VarSpec
                                 : is(q, GoNodeKind::AssignStmt)      ? DeclSiteKind::AssignStmt
                                 : is(q, GoNodeKind::RangeClauseStmt) ? DeclSiteKind::RangeClause
                                                                      : DeclSiteKind::TySpec;
          return ScopeEventAt<N>(DeclSite<N>{k, q});
        }
        x = q;
        skip_first = false;
        continue;
      }
      if (is(q, GoNodeKind::VarDecl) || is(q, GoNodeKind::TyDecl)) {
        std::optional<N> last;
        for (auto c = q.first_child(); c; c = c->next_sibling())
          if (is(*c, GoNodeKind::VarSpec) || is(*c, GoNodeKind::TyDefSpec) ||
              is(*c, GoNodeKind::TyAliasSpec))
            last = c;
        if (last) {
          // The group's last spec is the nearest declaration site.
          if (with_decls && !skip_first) {
            const DeclSiteKind k =
                is(*last, GoNodeKind::VarSpec) ? DeclSiteKind::VarSpec : DeclSiteKind::TySpec;
            return ScopeEventAt<N>(DeclSite<N>{k, *last});
          }
          x = *last;
          skip_first = false;
          continue;
        }
      }
      if (is(q, GoNodeKind::SwitchCaseStmt))
        return ScopeEventAt<N>(ScopeKey<N>{ScopeKind::SwitchCase, q});
      if (is(q, GoNodeKind::SelectCaseStmt))
        return ScopeEventAt<N>(ScopeKey<N>{ScopeKind::SelectCase, q});
      if (is(q, GoNodeKind::DefaultCaseStmt))
        return ScopeEventAt<N>(ScopeKey<N>{ScopeKind::DefaultCase, q});
      x = q;
      skip_first = false;
    }
  }
}

}  // namespace qelvish::go_ty
