// The top level of a file and the declarations: packages, imports, functions, types, variables
// and constants, and the signature, parameter, type-parameter and identifier-list rules that
// other rules share.

#include "go/fmt/lang/rules.hpp"

namespace qelvish::go_fmt::lang {

void record_items(Printer& p) {
  Rules(p).file(p.root());
}

void Rules::file(NodeId root) {
  for (NodeId c = t_.first_child(root); !c.is_null(); c = t_.next_sibling(c))
    if (is_decl(t_, c)) decl(c);
  for (NodeId c = t_.first_child(root); !c.is_null(); c = t_.next_sibling(c)) {
    if (is_tok(t_, c, K::Semicolon)) {
      p_.space(c, Side::Before, Space::None);
      p_.space(c, Side::After, Space::One);
    }
  }
  NodeId prev;
  for (NodeId c = t_.first_child(root); !c.is_null(); c = t_.next_sibling(c)) {
    if (!is_decl(t_, c)) continue;
    if (!prev.is_null()) mark_blank_lines(c, prev);
    prev = c;
    // A function written over several lines starts a new alignment section.
    if (is_node(t_, c, N::FnDecl) && p_.spans_lines(c))
      if (NodeId lb = line_break_before(c); !lb.is_null()) p_.align_break(lb);
  }
}

void Rules::decl(NodeId d) {
  switch (*node_kind(t_, d)) {
    case N::PackDecl:
      if (NodeId kw = child_tok(t_, d, K::KwPackage); !kw.is_null())
        p_.space(kw, Side::After, Space::One);
      return;
    case N::ImportDecl:
      return import_decl(d);
    case N::TyDecl:
      return ty_decl(d);
    case N::VarDecl:
      return var_decl(d);
    case N::FnDecl:
      return fn_decl(d);
    default:
      p_.keep(d);  // what could not be parsed keeps its layout
      return;
  }
}

void Rules::import_decl(NodeId d) {
  if (NodeId kw = child_tok(t_, d, K::KwImport); !kw.is_null())
    p_.space(kw, Side::After, Space::One);
  for (NodeId s = t_.first_child(d); !s.is_null(); s = t_.next_sibling(s)) {
    if (!is_node(t_, s, N::ImportSpec)) continue;
    NodeId name = child_tok(t_, s, K::Dot);
    if (name.is_null()) name = child_tok(t_, s, K::Id);
    if (!name.is_null()) p_.space(name, Side::After, Space::One);
  }
  NodeId lp = child_tok(t_, d, K::LeftParen), rp = child_tok(t_, d, K::RightParen);
  if (!lp.is_null() && !rp.is_null())
    bracketed(
        lp, rp, K::Semicolon, [&](NodeId c) { return is_node(t_, c, N::ImportSpec); }, true);
}

void Rules::fn_decl(NodeId d) {
  const bool multi = p_.spans_lines(d);
  if (NodeId kw = child_tok(t_, d, K::KwFunc); !kw.is_null()) p_.space(kw, Side::After, Space::One);
  if (NodeId r = child_node(t_, d, N::MethodReceiver); !r.is_null()) {
    if (NodeId ps = child_node(t_, r, N::ParamSpec); !ps.is_null()) param_spec(1, ps);
    p_.space(r, Side::After, Space::One);
  }
  if (NodeId name = child_tok(t_, d, K::Id); !name.is_null())
    p_.space(name, Side::After, Space::None);
  if (NodeId sign = child_node(t_, d, N::FuncSign); !sign.is_null()) func_sign(1, sign);
  if (NodeId tps = child_node(t_, d, N::TyParamList); !tps.is_null()) ty_params(tps);
  if (NodeId ls = child_tok(t_, d, K::LeftSquare); !ls.is_null())
    p_.space(ls, Side::After, Space::None);
  if (NodeId rs = child_tok(t_, d, K::RightSquare); !rs.is_null())
    p_.space(rs, Side::After, Space::None);
  if (NodeId body = child_node(t_, d, N::BlockStmt); !body.is_null()) {
    // The bodies of consecutive one-line functions line up in a column.
    if (!multi) p_.anchor(body);
    p_.space(body, Side::Before, Space::One);
    stmt(body);
  }
}

void Rules::func_sign(unsigned depth, NodeId f) {
  NodeId params_list = child_node(t_, f, N::ParamList);
  NodeId results = NodeId::null();
  if (!params_list.is_null()) {
    for (NodeId c = t_.next_sibling(params_list); !c.is_null(); c = t_.next_sibling(c))
      if (is_node(t_, c, N::ParamList)) {
        results = c;
        break;
      }
  }
  const NodeId result_ty = child_type(t_, f);
  if (!params_list.is_null()) {
    params(depth, params_list);
    if (!results.is_null() || !result_ty.is_null()) p_.space(params_list, Side::After, Space::One);
  }
  if (!results.is_null()) params(depth, results);
  if (!result_ty.is_null()) type(depth, result_ty);
}

void Rules::param_spec(unsigned depth, NodeId ps) {
  const NodeId names = child_node(t_, ps, N::IdList);
  if (!names.is_null()) id_list(names);
  if (NodeId ty = child_type(t_, ps); !ty.is_null()) {
    type(depth, ty);
    if (!names.is_null()) p_.space(ty, Side::Before, Space::One);
  }
}

void Rules::ty_params(NodeId l) {
  for (NodeId c = t_.first_child(l); !c.is_null(); c = t_.next_sibling(c)) {
    if (is_tok(t_, c, K::Comma)) {
      p_.space(c, Side::Before, Space::None);
      p_.space(c, Side::After, Space::One);
    } else if (is_node(t_, c, N::TyParamDecl)) {
      const NodeId constraint = child_node(t_, c, N::TyElem);
      if (NodeId name = child_tok(t_, c, K::Id); !name.is_null())
        p_.space(name, Side::After, constraint.is_null() ? Space::None : Space::One);
      if (!constraint.is_null()) ty_elem(constraint);
    }
  }
}

void Rules::id_list(NodeId l) {
  for (NodeId c = t_.first_child(l); !c.is_null(); c = t_.next_sibling(c)) {
    if (is_line_break(t_, c)) {
      // Names continued on another line start a new alignment section.
      p_.align_break(c);
      continue;
    }
    if (!is_tok(t_, c, K::Comma)) continue;
    p_.space(c, Side::Before, Space::None);
    for (NodeId n = t_.next_sibling(c); !n.is_null(); n = t_.next_sibling(n)) {
      if (is_trivia(t_, n)) continue;
      p_.space(c, Side::After, Space::One);
      break;
    }
  }
}

void Rules::ty_decl(NodeId d) {
  if (NodeId kw = child_tok(t_, d, K::KwType); !kw.is_null()) p_.space(kw, Side::After, Space::One);
  const NodeId lp = child_tok(t_, d, K::LeftParen), rp = child_tok(t_, d, K::RightParen);
  const bool grouped = !lp.is_null() && !rp.is_null();
  const auto is_spec = [&](NodeId c) {
    return is_node(t_, c, N::TyDefSpec) || is_node(t_, c, N::TyAliasSpec);
  };
  for (NodeId s = t_.first_child(d); !s.is_null(); s = t_.next_sibling(s)) {
    if (is_node(t_, s, N::TyDefSpec)) {
      if (NodeId name = child_tok(t_, s, K::Id); !name.is_null()) {
        if (NodeId tps = child_node(t_, s, N::TyParamList); !tps.is_null()) {
          ty_params(tps);
          p_.space(name, Side::After, Space::None);
        } else {
          p_.space(name, Side::After, Space::One);
        }
        if (grouped) p_.anchor(name);
      }
      if (NodeId ls = child_tok(t_, s, K::LeftSquare); !ls.is_null()) {
        p_.space(ls, Side::Before, Space::None);
        p_.space(ls, Side::After, Space::None);
      }
      if (NodeId rs = child_tok(t_, s, K::RightSquare); !rs.is_null()) {
        p_.space(rs, Side::Before, Space::None);
        p_.space(rs, Side::After, Space::One);
      }
      if (NodeId ty = child_type(t_, s); !ty.is_null()) {
        type(1, ty);
        if (grouped) p_.anchor(ty);
      }
    } else if (is_node(t_, s, N::TyAliasSpec)) {
      if (NodeId name = child_tok(t_, s, K::Id); !name.is_null() && grouped) p_.anchor(name);
      if (NodeId eq = child_tok(t_, s, K::Assign); !eq.is_null()) {
        p_.space(eq, Side::Before, Space::One);
        p_.space(eq, Side::After, Space::One);
        if (grouped) p_.anchor(eq);
      }
      if (NodeId ty = child_type(t_, s); !ty.is_null()) type(1, ty);
    }
  }
  if (grouped) bracketed(lp, rp, K::Semicolon, is_spec, true);
}

namespace {
// Per spec of a var or const group: whether a spec without a type still keeps an empty type
// cell, because a neighbour in its run of specs with values has a type.
std::vector<bool> keep_type_column(const RawTree& t, const std::vector<NodeId>& specs) {
  std::vector<bool> keep(specs.size(), false);
  std::ptrdiff_t run = -1;
  bool typed = false;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    if (!child_node(t, specs[i], N::ExprList).is_null()) {
      if (run < 0) {
        run = std::ptrdiff_t(i);
        typed = false;
      }
    } else if (run >= 0) {
      for (std::size_t j = std::size_t(run); j < i; ++j) keep[j] = typed;
      run = -1;
    }
    if (!child_type(t, specs[i]).is_null()) typed = true;
  }
  if (run >= 0)
    for (std::size_t j = std::size_t(run); j < specs.size(); ++j) keep[j] = typed;
  return keep;
}
}  // namespace

void Rules::var_decl(NodeId d) {
  NodeId kw = child_tok(t_, d, K::KwVar);
  if (kw.is_null()) kw = child_tok(t_, d, K::KwConst);
  if (!kw.is_null()) p_.space(kw, Side::After, Space::One);
  const NodeId lp = child_tok(t_, d, K::LeftParen), rp = child_tok(t_, d, K::RightParen);
  const bool grouped = !lp.is_null() && !rp.is_null();
  std::vector<NodeId> specs;
  for (NodeId c = t_.first_child(d); !c.is_null(); c = t_.next_sibling(c))
    if (is_node(t_, c, N::VarSpec)) specs.push_back(c);
  const std::vector<bool> keep = keep_type_column(t_, specs);

  for (std::size_t i = 0; i < specs.size(); ++i) {
    const NodeId v = specs[i];
    unsigned cells = 0;
    const NodeId names = child_node(t_, v, N::IdList);
    const NodeId ty = child_type(t_, v);
    const NodeId eq = child_tok(t_, v, K::Assign);
    if (!names.is_null()) {
      if (grouped) {
        p_.anchor(names);
        cells = 1;
      }
      p_.set_owner(names, v);
      if (!grouped) {
        p_.push(names, Side::Before, Indent::OnBreak);
        if (!eq.is_null()) p_.push(eq, Side::Before, Indent::Close);
      }
      id_list(names);
    }
    if (!ty.is_null()) {
      if (grouped) {
        p_.anchor(ty);
        ++cells;
      }
      type(1, ty);
      p_.space(ty, Side::Before, Space::One);
      if (!eq.is_null()) p_.space(ty, Side::After, Space::One);
    }
    if (!eq.is_null()) {
      p_.space(eq, Side::Before, Space::One);
      p_.space(eq, Side::After, Space::One);
      if (grouped) {
        p_.anchor(eq);
        ++cells;
        if (ty.is_null() && keep[i]) {
          // An empty cell where the neighbours have their type.
          p_.anchor(eq);
          ++cells;
        }
      }
    }
    if (NodeId values = child_node(t_, v, N::ExprList); !values.is_null()) {
      // Values continued on further lines are one level deeper.
      p_.push(values, Side::Before, Indent::OnBreak);
      p_.set_owner(values, v);
      expr_list(1, values, ListCtx{});
    }
    // Trailing comment of a grouped spec: empty cells make up for the parts the spec lacks.
    // (Outside a group the comment is only a trailing comment, as Go's formatter has it.)
    if (!grouped) continue;
    for (NodeId c = t_.next_sibling(v); !c.is_null(); c = t_.next_sibling(c)) {
      if (is_ws(t_, c) && !has_newline(text(t_, c))) continue;
      if (is_comment(t_, c) && !has_newline(text(t_, c)))
        for (; cells < 3; ++cells) p_.anchor(c);
      break;
    }
  }
  if (grouped)
    bracketed(
        lp, rp, K::Semicolon, [&](NodeId c) { return is_node(t_, c, N::VarSpec); }, !specs.empty());
}

}  // namespace qelvish::go_fmt::lang
