// The top level of a file and the declarations: packages, imports, functions, types, variables
// and constants, and the signature, parameter, type-parameter and identifier-list rules that
// other rules share.

#include "go/fmt/lang/rules.hpp"

namespace qelvish::go_fmt::lang {

// Runs the rules from the file's root: file() lays out each top-level declaration through
// print_decl, which picks the method for its kind, and then settles the breaks between neighbours.
// The methods write little themselves: they record wishes in the Printer per node and side
// (spaces, indentation, alignment cells, section breaks), and the whitespace passes read these
// when they decide each gap. The rules for signatures, parameters and identifier lists are shared,
// so a change to one reaches every construct that calls it. Groups in parentheses get their extra
// layout only when both parentheses are there.
void record_items(Printer& p) {
  Rules(p).file(p.root());
}

// Works in three walks over the root's children: the inside of each declaration, then the spaces
// around top-level semicolons, then the breaks between declarations. The last walk comes after
// drop_semicolons and looks only at pairs of neighbouring declarations, so the first one gets no
// break request here.
void Rules::file(NodeId root) {
  for (NodeId c = t_.first_child(root); !c.is_null(); c = t_.next_sibling(c))
    if (is_decl(t_, c)) print_decl(c);
  for (NodeId c = t_.first_child(root); !c.is_null(); c = t_.next_sibling(c)) {
    if (is_tok(t_, c, K::Semicolon)) {
      p_.set_space(c, Side::Before, Space::Never);
      p_.set_space(c, Side::After, Space::Always);
    }
  }
  drop_semicolons(root);
  NodeId prev;
  for (NodeId c = t_.first_child(root); !c.is_null(); c = t_.next_sibling(c)) {
    if (!is_decl(t_, c)) continue;
    if (!prev.is_null()) {
      blank_line_breaks(c, prev);
      // A blank line after the package clause and between declarations of different kinds.
      const K pk = decl_token(prev), ck = decl_token(c);
      // Two line breaks make one blank line. An import after the package clause gets 2, a const
      // after a var gets 2 because decl_token tells them apart, and a func after a func gets 1.
      if (pk != K::Error && ck != K::Error)
        break_before(c, Break::Decl, pk == K::KwPackage || pk != ck ? 2 : 1);
    }
    // A declaration that decl_token maps to Error still becomes the previous one, so neither the
    // gap before it nor the gap after it gets a Break::Decl request.
    prev = c;
    if (is_node(t_, c, N::VarDecl) && ends_continued(c))
      if (NodeId last = last_code_leaf(c); !last.is_null()) p_.mark_unindent_after(last);
    // A function written over several lines starts a new alignment section.
    if (is_node(t_, c, N::FnDecl) && p_.spans_lines(c))
      if (NodeId lb = newline_before(c); !lb.is_null()) p_.mark_section_break(lb);
  }
}

// Tells whether an ungrouped var or const ends in values continued on a further line. A break
// counts when it is a direct child of the value list, or of the last value when that is a binary
// expression. So `var x = a +` with `b` on the next line gives true, while a break inside the
// parentheses of a closing call gives false.
bool Rules::ends_continued(NodeId d) const {
  if (!child_tok(t_, d, K::LeftParen).is_null()) return false;
  const NodeId spec = child_node(t_, d, N::VarSpec);
  // A missing spec passes its null on, so the one test below covers both a declaration without a
  // spec and a spec without values.
  const NodeId values = spec.is_null() ? spec : child_node(t_, spec, N::ExprList);
  if (values.is_null()) return false;
  const auto broken = [&](NodeId n) {
    for (NodeId c = t_.first_child(n); !c.is_null(); c = t_.next_sibling(c))
      if (is_newline_ws(t_, c)) return true;
    return false;
  };
  if (broken(values)) return true;
  // Commas, whitespace and comments are no expressions, so this ends on the last value whatever
  // follows it in the list.
  NodeId last;
  for (NodeId c = t_.first_child(values); !c.is_null(); c = t_.next_sibling(c))
    if (is_expr(t_, c)) last = c;
  return !last.is_null() && is_binary(t_, last) && broken(last);
}

// Gives the keyword that stands for a declaration's kind when neighbours are compared. Var and
// const share one node kind, so the keyword inside decides. The argument must be a node, as its
// kind is read without a test.
K Rules::decl_token(NodeId d) const {
  switch (*node_kind(t_, d)) {
    case N::PackDecl:
      return K::KwPackage;
    case N::ImportDecl:
      return K::KwImport;
    case N::TyDecl:
      return K::KwType;
    case N::FnDecl:
      return K::KwFunc;
    case N::VarDecl:
      return child_tok(t_, d, K::KwConst).is_null() ? K::KwVar : K::KwConst;
    default:
      return K::Error;  // broken: no rule around it
  }
}

void Rules::print_decl(NodeId d) {
  switch (*node_kind(t_, d)) {
    case N::PackDecl:
      if (NodeId kw = child_tok(t_, d, K::KwPackage); !kw.is_null())
        p_.set_space(kw, Side::After, Space::Always);
      return;
    case N::ImportDecl:
      return print_import_decl(d);
    case N::TyDecl:
      return print_ty_decl(d);
    case N::VarDecl:
      return print_var_decl(d);
    case N::FnDecl:
      return print_fn_decl(d);
    default:
      p_.keep(d);  // what could not be parsed keeps its layout
      return;
  }
}

void Rules::print_import_decl(NodeId d) {
  if (NodeId kw = child_tok(t_, d, K::KwImport); !kw.is_null())
    p_.set_space(kw, Side::After, Space::Always);
  for (NodeId s = t_.first_child(d); !s.is_null(); s = t_.next_sibling(s)) {
    if (!is_node(t_, s, N::ImportSpec)) continue;
    // The name before the path is a dot or an identifier. A spec with a path alone has neither,
    // and no space is recorded for it.
    NodeId name = child_tok(t_, s, K::Dot);
    if (name.is_null()) name = child_tok(t_, s, K::Id);
    if (!name.is_null()) p_.set_space(name, Side::After, Space::Always);
  }
  NodeId lp = child_tok(t_, d, K::LeftParen), rp = closer_tok(t_, d, K::RightParen);
  // With one parenthesis missing, as in a file with syntax errors, the group layout is skipped and
  // only the spaces recorded above apply.
  if (!lp.is_null() && !rp.is_null()) {
    const auto is_spec = [&](NodeId c) { return is_node(t_, c, N::ImportSpec); };
    bracketed(lp, rp, K::Semicolon, is_spec, true);
    group_breaks(lp, rp, is_spec);
    outdent_comments_before(rp);
    drop_semicolons(d);
  }
}

void Rules::print_fn_decl(NodeId d) {
  // Decides below whether the body may join the column of one-line bodies.
  const bool multi = p_.spans_lines(d);
  if (NodeId kw = child_tok(t_, d, K::KwFunc); !kw.is_null())
    p_.set_space(kw, Side::After, Space::Always);
  if (NodeId r = child_node(t_, d, N::MethodReceiver); !r.is_null()) {
    if (NodeId ps = child_node(t_, r, N::ParamSpec); !ps.is_null()) print_param_spec(1, ps);
    p_.set_space(r, Side::After, Space::Always);
  }
  // Between two code tokens Never adds no space but does not veto an Always from the other side;
  // next to a comment it does keep the space out.
  if (NodeId name = child_tok(t_, d, K::Id); !name.is_null())
    p_.set_space(name, Side::After, Space::Never);
  if (NodeId sign = child_node(t_, d, N::FuncSign); !sign.is_null()) print_func_sign(1, sign);
  if (NodeId tps = child_node(t_, d, N::TyParamList); !tps.is_null()) print_ty_param_list(tps);
  if (NodeId ls = child_tok(t_, d, K::LeftSquare); !ls.is_null())
    p_.set_space(ls, Side::After, Space::Never);
  if (NodeId rs = closer_tok(t_, d, K::RightSquare); !rs.is_null())
    p_.set_space(rs, Side::After, Space::Never);
  // A function may be declared without a body. When there is one, the call to block() has to stay
  // the left operand of the test below: it lays out the body, and with `!multi` first a function
  // over several lines would skip that.
  if (NodeId body = child_node(t_, d, N::BlockStmt); !body.is_null()) {
    p_.set_space(body, Side::Before, Space::Always);
    // The bodies of consecutive one-line functions line up in a column.
    if (block(body, BlockKind::FuncBody, d) && !multi) p_.add_cell(body);
  }
}

// Results come in two shapes: a second parameter list, as in `(a int) (n int, err error)`, or a
// bare type, as in `(a int) error`. Either one asks for a space after the parameters; a signature
// with neither, such as `(a int)`, records none there.
void Rules::print_func_sign(unsigned depth, NodeId f) {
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
    print_param_list(depth, params_list);
    if (!results.is_null() || !result_ty.is_null())
      p_.set_space(params_list, Side::After, Space::Always);
  }
  if (!results.is_null()) print_param_list(depth, results);
  if (!result_ty.is_null()) print_type(depth, result_ty);
}

// The space before the type is asked for only when names precede it: `a, b int` needs it, while in
// `(int, string)` each type begins its own parameter.
void Rules::print_param_spec(unsigned depth, NodeId ps) {
  const NodeId names = child_node(t_, ps, N::IdList);
  if (!names.is_null()) print_id_list(names);
  if (NodeId ty = child_type(t_, ps); !ty.is_null()) {
    print_type(depth, ty);
    if (!names.is_null()) p_.set_space(ty, Side::Before, Space::Always);
  }
}

void Rules::print_ty_param_list(NodeId l) {
  for (NodeId c = t_.first_child(l); !c.is_null(); c = t_.next_sibling(c)) {
    if (is_tok(t_, c, K::Comma)) {
      p_.set_space(c, Side::Before, Space::Never);
      p_.set_space(c, Side::After, Space::Always);
    } else if (is_node(t_, c, N::TyParamDecl)) {
      const NodeId constraint = child_node(t_, c, N::TyElem);
      // A name with its own constraint gets a space, as K does in `[K comparable, V any]`. In `[K,
      // V any]` K has none and is followed directly by the comma.
      if (NodeId name = child_tok(t_, c, K::Id); !name.is_null())
        p_.set_space(name, Side::After, constraint.is_null() ? Space::Never : Space::Always);
      if (!constraint.is_null()) print_ty_elem(constraint);
    }
  }
}

void Rules::print_id_list(NodeId l) {
  for (NodeId c = t_.first_child(l); !c.is_null(); c = t_.next_sibling(c)) {
    if (is_newline_ws(t_, c)) {
      // Names continued on another line start a new alignment section.
      p_.mark_section_break(c);
      continue;
    }
    if (!is_tok(t_, c, K::Comma)) continue;
    p_.set_space(c, Side::Before, Space::Never);
    // Looks past trivia for a further item, so a comma with nothing after it in the list gets no
    // space on its right.
    for (NodeId n = t_.next_sibling(c); !n.is_null(); n = t_.next_sibling(n)) {
      if (is_trivia(t_, n)) continue;
      p_.set_space(c, Side::After, Space::Always);
      break;
    }
  }
}

void Rules::print_ty_decl(NodeId d) {
  if (NodeId kw = child_tok(t_, d, K::KwType); !kw.is_null())
    p_.set_space(kw, Side::After, Space::Always);
  const NodeId lp = child_tok(t_, d, K::LeftParen), rp = closer_tok(t_, d, K::RightParen);
  const bool grouped = !lp.is_null() && !rp.is_null();
  const auto is_spec = [&](NodeId c) {
    return is_node(t_, c, N::TyDefSpec) || is_node(t_, c, N::TyAliasSpec);
  };
  for (NodeId s = t_.first_child(d); !s.is_null(); s = t_.next_sibling(s)) {
    if (is_node(t_, s, N::TyDefSpec)) {
      if (NodeId name = child_tok(t_, s, K::Id); !name.is_null()) {
        // The bracket of a type parameter list sits right against the name, as in `type T[P any]
        // struct{}`, while a plain definition such as `type T int` needs the space.
        if (NodeId tps = child_node(t_, s, N::TyParamList); !tps.is_null()) {
          print_ty_param_list(tps);
          p_.set_space(name, Side::After, Space::Never);
        } else {
          p_.set_space(name, Side::After, Space::Always);
        }
        if (grouped) p_.add_cell(name);
      }
      if (NodeId ls = child_tok(t_, s, K::LeftSquare); !ls.is_null()) {
        p_.set_space(ls, Side::Before, Space::Never);
        p_.set_space(ls, Side::After, Space::Never);
      }
      if (NodeId rs = closer_tok(t_, s, K::RightSquare); !rs.is_null()) {
        p_.set_space(rs, Side::Before, Space::Never);
        p_.set_space(rs, Side::After, Space::Always);
      }
      if (NodeId ty = child_type(t_, s); !ty.is_null()) {
        print_type(1, ty);
        if (grouped) p_.add_cell(ty);
      }
    } else if (is_node(t_, s, N::TyAliasSpec)) {
      if (NodeId name = child_tok(t_, s, K::Id); !name.is_null() && grouped) p_.add_cell(name);
      if (NodeId eq = child_tok(t_, s, K::Assign); !eq.is_null()) {
        p_.set_space(eq, Side::Before, Space::Always);
        p_.set_space(eq, Side::After, Space::Always);
        if (grouped) p_.add_cell(eq);
      }
      if (NodeId ty = child_type(t_, s); !ty.is_null()) print_type(1, ty);
    }
  }
  if (grouped) {
    bracketed(lp, rp, K::Semicolon, is_spec, true);
    group_breaks(lp, rp, is_spec);
    outdent_comments_before(rp);
    drop_semicolons(d);
  }
}

namespace {
// Per spec of a var or const group: whether a spec without a type still keeps an empty type
// cell, because a neighbour in its run of specs with values has a type.
std::vector<bool> keep_type_column(const RawTree& t, const std::vector<NodeId>& specs) {
  std::vector<bool> keep(specs.size(), false);
  // Index of the first spec in the current run of specs with values, or -1 outside a run. For `a =
  // 1`, `b int = 2`, `c` the run starts at 0, b sets `typed`, and c ends the run: keep becomes
  // true, true, false.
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
    // Has to follow the reset above, since the first spec of a run may be the one with the type. A
    // type seen outside a run has no effect, because the next run clears the flag.
    if (!child_type(t, specs[i]).is_null()) typed = true;
  }
  // A run that reaches the last spec meets no spec without values to close it, so its flags are
  // filled in here.
  if (run >= 0)
    for (std::size_t j = std::size_t(run); j < specs.size(); ++j) keep[j] = typed;
  return keep;
}
}  // namespace

void Rules::print_var_decl(NodeId d) {
  NodeId kw = child_tok(t_, d, K::KwVar);
  if (kw.is_null()) kw = child_tok(t_, d, K::KwConst);
  if (!kw.is_null()) p_.set_space(kw, Side::After, Space::Always);
  const NodeId lp = child_tok(t_, d, K::LeftParen), rp = closer_tok(t_, d, K::RightParen);
  const bool grouped = !lp.is_null() && !rp.is_null();
  std::vector<NodeId> specs;
  for (NodeId c = t_.first_child(d); !c.is_null(); c = t_.next_sibling(c))
    if (is_node(t_, c, N::VarSpec)) specs.push_back(c);
  // Runs parallel to `specs`: both are indexed by the same `i` below.
  const std::vector<bool> keep = keep_type_column(t_, specs);

  for (std::size_t i = 0; i < specs.size(); ++i) {
    const NodeId v = specs[i];
    // Counts the alignment cells this spec has been given, so that a trailing comment can fill up
    // to three. Every add_cell for the spec's own parts must be matched here, or the comment lands
    // in another column than its neighbours'.
    unsigned cells = 0;
    const NodeId names = child_node(t_, v, N::IdList);
    const NodeId ty = child_type(t_, v);
    const NodeId eq = child_tok(t_, v, K::Assign);
    if (!names.is_null()) {
      if (grouped) {
        p_.add_cell(names);
        cells = 1;
      }
      // The spec is named as owner because the indentation opened before the names is closed
      // before `=`, which lies outside the name list. A frame closed by another owner makes the
      // whole layout fail.
      p_.set_indent_owner(names, v);
      if (!grouped) {
        p_.push_op(names, Side::Before, IndentOp::IndentOnBreak);
        if (!eq.is_null()) p_.push_op(eq, Side::Before, IndentOp::Dedent);
      }
      print_id_list(names);
    }
    if (!ty.is_null()) {
      if (grouped) {
        p_.add_cell(ty);
        ++cells;
      }
      print_type(1, ty);
      p_.set_space(ty, Side::Before, Space::Always);
      if (!eq.is_null()) p_.set_space(ty, Side::After, Space::Always);
    }
    if (!eq.is_null()) {
      p_.set_space(eq, Side::Before, Space::Always);
      p_.set_space(eq, Side::After, Space::Always);
      if (grouped) {
        p_.add_cell(eq);
        ++cells;
        // At most three cells result: names, `=` and this empty one, which is added only when
        // there is no type cell.
        if (ty.is_null() && keep[i]) {
          // An empty cell where the neighbours have their type.
          p_.add_cell(eq);
          ++cells;
        }
      }
    }
    if (NodeId values = child_node(t_, v, N::ExprList); !values.is_null()) {
      // Values continued on further lines are one level deeper.
      p_.push_op(values, Side::Before, IndentOp::IndentOnBreak);
      p_.set_indent_owner(values, v);
      print_expr_list(1, values, ListCtx{});
    }
    // Trailing comment of a grouped spec: empty cells make up for the parts the spec lacks.
    // (Outside a group the comment is only a trailing comment, as Go's formatter has it.)
    if (!grouped) continue;
    // The first sibling that is not whitespace on the same line decides. A comment after `a = 1`
    // with no type column finds 2 cells and adds 1; after a bare `a` it finds 1 and adds 2; after
    // `a int = 1` it adds none.
    for (NodeId c = t_.next_sibling(v); !c.is_null(); c = t_.next_sibling(c)) {
      if (is_ws(t_, c) && !has_newline(text(t_, c))) continue;
      if (is_comment(t_, c) && !has_newline(text(t_, c)))
        for (; cells < 3; ++cells) p_.add_cell(c);
      break;
    }
  }
  if (grouped) {
    const auto is_spec = [&](NodeId c) { return is_node(t_, c, N::VarSpec); };
    // An empty group passes false as the last argument, unlike import and type groups, which pass
    // true whatever they hold.
    bracketed(lp, rp, K::Semicolon, is_spec, !specs.empty());
    group_breaks(lp, rp, is_spec);
    outdent_comments_before(rp);
    drop_semicolons(d);
  }
}

}  // namespace qelvish::go_fmt::lang
