// Type expressions. The parts of array, slice, map, channel, function, struct and interface
// types are laid out at depth 1 whatever the depth of the type; the names, types, tags and
// trailing comments of the fields of a struct written over several lines are alignment cells.

#include "go/fmt/lang/rules.hpp"

namespace qelvish::go_fmt::lang {

namespace {
void both(Printer& p, NodeId n, Space before, Space after) {
  if (n.is_null()) return;
  p.set_space(n, Side::Before, before);
  p.set_space(n, Side::After, after);
}
}  // namespace

void Rules::print_type(unsigned depth, NodeId ty) {
  const auto k = node_kind(t_, ty);
  if (!k) return;
  switch (*k) {
    case N::IdExpr:
      return;
    case N::SelExpr:
    case N::IdxExpr:
    case N::ParensExpr:
    case N::StarExpr:
    case N::UnaryBitCompExpr:
      return print_expr(depth, ty);
    case N::ArrayType: {
      const NodeId ls = child_tok(t_, ty, K::LeftSquare), rs = closer_tok(t_, ty, K::RightSquare);
      if (NodeId elem = type_after(t_, rs); !elem.is_null()) print_type(1, elem);
      if (!ls.is_null())
        for (NodeId c = t_.next_sibling(ls); !c.is_null() && c != rs; c = t_.next_sibling(c))
          if (is_expr(t_, c)) {
            print_expr(1, c);
            break;
          }
      if (!ls.is_null()) p_.set_space(ls, Side::After, Space::Never);
      both(p_, rs, Space::Never, Space::Never);
      return;
    }
    case N::SliceType:
      if (NodeId elem = child_type(t_, ty); !elem.is_null()) print_type(1, elem);
      if (NodeId ls = child_tok(t_, ty, K::LeftSquare); !ls.is_null())
        p_.set_space(ls, Side::After, Space::Never);
      both(p_, closer_tok(t_, ty, K::RightSquare), Space::Never, Space::Never);
      both(p_, child_tok(t_, ty, K::RestArgs), Space::Never, Space::Never);
      return;
    case N::MapType: {
      const NodeId ls = child_tok(t_, ty, K::LeftSquare), rs = closer_tok(t_, ty, K::RightSquare);
      if (NodeId key = type_after(t_, ls); !key.is_null()) print_type(1, key);
      if (NodeId val = type_after(t_, rs); !val.is_null()) print_type(1, val);
      if (NodeId kw = child_tok(t_, ty, K::KwMap); !kw.is_null())
        p_.set_space(kw, Side::After, Space::Never);
      both(p_, ls, Space::Never, Space::Never);
      both(p_, rs, Space::Never, Space::Never);
      return;
    }
    case N::ChanType: {
      if (NodeId elem = child_type(t_, ty); !elem.is_null()) print_type(1, elem);
      const NodeId kw = child_tok(t_, ty, K::KwChan);
      if (kw.is_null()) return;
      const NodeId arrow = child_tok(t_, ty, K::ChanDir);
      bool send = false;
      for (NodeId c = t_.next_sibling(kw); !c.is_null(); c = t_.next_sibling(c))
        if (c == arrow) send = true;
      if (arrow.is_null()) {
        both(p_, kw, Space::Never, Space::Always);
      } else if (send) {
        both(p_, kw, Space::Never, Space::Never);
        both(p_, arrow, Space::Never, Space::Always);
      } else {
        both(p_, kw, Space::Never, Space::Always);
        both(p_, arrow, Space::Never, Space::Never);
      }
      return;
    }
    case N::FnType:
      if (NodeId kw = child_tok(t_, ty, K::KwFunc); !kw.is_null())
        p_.set_space(kw, Side::After, Space::Never);
      if (NodeId sign = child_node(t_, ty, N::FuncSign); !sign.is_null()) print_func_sign(1, sign);
      return;
    case N::StructType:
      return struct_type(ty);
    case N::IntfcType:
      return intfc_type(ty);
    default:
      return;
  }
}

void Rules::print_ty_elem(NodeId e) {
  for (NodeId c = t_.first_child(e); !c.is_null(); c = t_.next_sibling(c)) {
    if (is_tok(t_, c, K::BitOr))
      both(p_, c, Space::Always, Space::Always);
    else if (is_type(t_, c))
      print_type(1, c);
  }
}

// The braces of a struct or interface body: a blank inside each when the body has members, the
// line break before `}` ending the alignment, and one blank after the keyword when the body is
// written over several lines. False, with the body kept as it is, when a brace is missing.
bool Rules::body_braces(NodeId s, K keyword, bool has_members, NodeId& lc, NodeId& rc) {
  const Space inner = has_members ? Space::Always : Space::Default;
  lc = child_tok(t_, s, K::LeftCurly);
  rc = closer_tok(t_, s, K::RightCurly);
  if (!lc.is_null()) p_.set_space(lc, Side::After, inner);
  if (!rc.is_null()) {
    p_.set_space(rc, Side::Before, inner);
    if (NodeId lb = newline_before(rc); !lb.is_null()) p_.mark_section_break(lb);
  }
  if (lc.is_null() || rc.is_null()) {
    p_.keep(s);  // a body without its braces keeps the layout of its source
    return false;
  }
  bool multi_line = false;
  for (NodeId c = t_.next_sibling(lc); !c.is_null() && c != rc; c = t_.next_sibling(c))
    multi_line |= is_newline_ws(t_, c);
  if (NodeId kw = child_tok(t_, s, keyword); !kw.is_null())
    p_.set_space(kw, Side::After, multi_line ? Space::Always : Space::Never);
  return true;
}

void Rules::struct_type(NodeId s) {
  NodeId lc, rc;
  const bool braces =
      body_braces(s, K::KwStruct, !child_node(t_, s, N::FieldSpec).is_null(), lc, rc);
  // The first line break anywhere after `{` begins a new alignment section.
  if (!lc.is_null())
    for (NodeId c = t_.next_sibling(lc); !c.is_null(); c = t_.next_sibling(c))
      if (is_newline_ws(t_, c)) {
        p_.mark_section_break(c);
        break;
      }
  if (!braces) return;
  bracketed(
      lc, rc, K::Semicolon, [&](NodeId c) { return is_node(t_, c, N::FieldSpec); }, true);
  const bool align = p_.spans_lines(s);
  for (NodeId f = t_.first_child(s); !f.is_null(); f = t_.next_sibling(f)) {
    if (!is_node(t_, f, N::FieldSpec)) continue;
    unsigned cells = 0;
    const NodeId names = child_node(t_, f, N::IdList);
    if (!names.is_null()) {
      print_id_list(names);
      if (align) p_.add_cell(names);
      cells = 1;
    }
    if (NodeId ty = child_type(t_, f); !ty.is_null()) {
      if (!names.is_null()) p_.set_space(ty, Side::Before, Space::Always);
      print_type(1, ty);
      if (align) p_.add_cell(ty);
      ++cells;
    }
    if (NodeId tag = child_node(t_, f, N::FieldTag); !tag.is_null()) {
      if (cells > 0) p_.set_space(tag, Side::Before, Space::Always);
      if (align) p_.add_cell(tag);
      ++cells;
    }
    for (NodeId c = t_.next_sibling(f); !c.is_null() && is_trivia(t_, c); c = t_.next_sibling(c)) {
      if (!is_comment(t_, c)) continue;
      if (align)
        for (; cells < 2; ++cells) p_.add_cell(c);
      break;
    }
  }
}

void Rules::intfc_type(NodeId s) {
  const auto is_elem = [&](NodeId c) {
    return is_node(t_, c, N::MethodElem) || is_node(t_, c, N::TyElem) || is_node(t_, c, N::ErrElem);
  };
  bool has_elems = false;
  for (NodeId c = t_.first_child(s); !c.is_null(); c = t_.next_sibling(c)) has_elems |= is_elem(c);
  NodeId lc, rc;
  if (!body_braces(s, K::KwIntfc, has_elems, lc, rc)) return;
  bracketed(lc, rc, K::Semicolon, is_elem, true);
  for (NodeId c = t_.first_child(s); !c.is_null(); c = t_.next_sibling(c)) {
    if (is_node(t_, c, N::MethodElem)) {
      if (NodeId name = child_tok(t_, c, K::Id); !name.is_null())
        p_.set_space(name, Side::After, Space::Never);
      if (NodeId sign = child_node(t_, c, N::FuncSign); !sign.is_null()) print_func_sign(1, sign);
    } else if (is_node(t_, c, N::TyElem)) {
      print_ty_elem(c);
    } else if (is_node(t_, c, N::ErrElem)) {
      p_.keep(c);
    }
  }
}

}  // namespace qelvish::go_fmt::lang
