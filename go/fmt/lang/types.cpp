// Type expressions. The parts of array, slice, map, channel, function, struct and interface
// types are laid out at depth 1 whatever the depth of the type; the names, types, tags and
// trailing comments of the fields of a struct written over several lines are alignment cells.

#include <algorithm>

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
// line break before `}` ending the alignment. Go's printer keeps a body on one line when the
// source has it on one line, without comments, and it is empty or has one small member (at most
// 30 columns: `struct{ x int }`); else each member goes on a line of its own, with one blank
// after the keyword. False, with the body kept as it is, when a brace is missing.
bool Rules::body_braces(NodeId s, K keyword, std::span<const NodeId> members, NodeId& lc,
                        NodeId& rc) {
  const Space inner = members.empty() ? Space::Default : Space::Always;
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
  bool comments = false;
  for (NodeId l = t_.next_leaf(lc); !l.is_null() && l != rc && !comments; l = t_.next_leaf(l))
    comments = is_comment(t_, l);
  bool one_line = p_.start_line(lc) == p_.start_line(rc) && !comments && members.size() <= 1;
  if (one_line && members.size() == 1) {
    constexpr std::uint32_t kMaxSize = 30;
    const NodeId m = members[0];
    std::uint32_t size = 0;
    if (is_node(t_, m, N::FieldSpec)) {
      const NodeId ty = child_type(t_, m);
      one_line = child_node(t_, m, N::FieldTag).is_null() && !ty.is_null();
      if (one_line) size = (child_node(t_, m, N::IdList).is_null() ? 0 : 1) + laid_out_size(ty);
    } else if (is_node(t_, m, N::MethodElem)) {
      // The name, a blank and the method's type as `func(...)`.
      const NodeId sign = child_node(t_, m, N::FuncSign);
      size = 1 + 4 + (sign.is_null() ? 0 : laid_out_size(sign));
    } else if (is_node(t_, m, N::TyElem)) {
      size = laid_out_size(m);
    } else {
      one_line = false;
    }
    one_line = one_line && size <= kMaxSize;
  }
  if (NodeId kw = child_tok(t_, s, keyword); !kw.is_null())
    p_.set_space(kw, Side::After, one_line ? Space::Never : Space::Always);
  drop_semicolons(s);
  if (!one_line) {
    group_breaks(lc, rc, [&](NodeId c) {
      return std::find(members.begin(), members.end(), c) != members.end();
    });
    p_.set_break(rc, Break::Forced, 1);
  }
  return true;
}

void Rules::struct_type(NodeId s) {
  // The types and names first: the one-line test measures them.
  absl::InlinedVector<NodeId, 8> fields;
  for (NodeId f = t_.first_child(s); !f.is_null(); f = t_.next_sibling(f)) {
    if (!is_node(t_, f, N::FieldSpec)) continue;
    fields.push_back(f);
    const NodeId names = child_node(t_, f, N::IdList);
    if (!names.is_null()) print_id_list(names);
    if (NodeId ty = child_type(t_, f); !ty.is_null()) {
      if (!names.is_null()) p_.set_space(ty, Side::Before, Space::Always);
      print_type(1, ty);
    }
  }
  NodeId lc, rc;
  const bool braces = body_braces(s, K::KwStruct, fields, lc, rc);
  // The first line break anywhere after `{` begins a new alignment section; when a field
  // follows `{` on its line, the break Go's printer puts before that field.
  if (!lc.is_null()) {
    const NodeId after = t_.next_sibling(lc);
    const NodeId first = after.is_null() ? NodeId() : t_.next_sibling(after);
    if (!first.is_null() && is_ws(t_, after) && !is_newline_ws(t_, after) &&
        is_node(t_, first, N::FieldSpec)) {
      p_.mark_section_break(after);
    } else {
      for (NodeId c = after; !c.is_null(); c = t_.next_sibling(c))
        if (is_newline_ws(t_, c)) {
          p_.mark_section_break(c);
          break;
        }
    }
  }
  if (!braces) return;
  bracketed(
      lc, rc, K::Semicolon, [&](NodeId c) { return is_node(t_, c, N::FieldSpec); }, true);
  // Fields line up in columns when each is on a line of its own (the source's lines, or Go's
  // printer splitting them).
  const bool align = p_.spans_lines(s) || fields.size() > 1;
  for (NodeId f = t_.first_child(s); !f.is_null(); f = t_.next_sibling(f)) {
    if (!is_node(t_, f, N::FieldSpec)) continue;
    unsigned cells = 0;
    const NodeId names = child_node(t_, f, N::IdList);
    if (!names.is_null()) {
      if (align) p_.add_cell(names);
      cells = 1;
    }
    if (NodeId ty = child_type(t_, f); !ty.is_null()) {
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
  absl::InlinedVector<NodeId, 8> elems;
  for (NodeId c = t_.first_child(s); !c.is_null(); c = t_.next_sibling(c)) {
    if (!is_elem(c)) continue;
    elems.push_back(c);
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
  NodeId lc, rc;
  if (!body_braces(s, K::KwIntfc, elems, lc, rc)) return;
  bracketed(lc, rc, K::Semicolon, is_elem, true);
}

}  // namespace qelvish::go_fmt::lang
