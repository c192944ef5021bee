// Comma-separated lists: expression lists, composite literal values and parameter lists.
//
// Where a list breaks its lines, the line breaks decide the alignment sections: a break before
// an element ends the open columns when the element, or the one before it, spans several lines,
// when the element shares no line with the element before it but that one shared its line with
// another, or when its size differs too much from the sizes of the elements of the section so
// far (sizes above 40 bytes whose ratio to the geometric mean reaches 2.5 either way). The
// values of key: value elements that begin their lines are alignment cells.

#include <cmath>

#include <absl/container/inlined_vector.h>
#include <utility>

#include "go/fmt/lang/rules.hpp"

namespace qelvish::go_fmt::lang {

namespace {
constexpr std::uint32_t kSmallSize = 40;
constexpr double kRatio = 2.5;
// How many nodes from a composite value on are fetched ahead of its walks.
constexpr std::uint32_t kPrefetched = 256;
}  // namespace

void Rules::print_expr_list(unsigned depth, NodeId l, const ListCtx& ctx) {
  absl::InlinedVector<NodeId, 8> elems;
  for (NodeId c = t_.first_child(l); !c.is_null(); c = t_.next_sibling(c)) {
    if (is_tok(t_, c, K::Comma)) {
      p_.set_space(c, Side::Before, Space::Never);
      p_.set_space(c, Side::After, Space::Always);
    } else if (is_expr(t_, c)) {
      elems.push_back(c);
    }
  }
  list_layout(depth, l, elems, ctx);
}

void Rules::print_comp_lit_value(NodeId v) {
  // One pass: the braces, the elements, and every comma's spacing (before Never, after Always).
  NodeId lc, rc;
  absl::InlinedVector<NodeId, 8> elems;
  // The walks below read every child again and again: their records are fetched at once.
  if (const NodeId last = p_.last_child(v); !last.is_null() && last.raw > v.raw)
    p_.prefetch(v, std::min<std::uint32_t>(last.raw - v.raw + 1, kPrefetched));
  for (NodeId c = t_.first_child(v); !c.is_null(); c = t_.entry(c).next_sibling) {
    const core::NodeEntry& e = t_.entry(c);
    if (e.tag == go_lang::raw(N::KeyedElement)) {
      elems.push_back(c);
    } else if (e.tag == go_lang::kGoTokenMarker) {
      const auto k = static_cast<K>(e.token_kind);
      if (k == K::Comma) {
        p_.set_space(c, Side::Before, Space::Never);
        p_.set_space(c, Side::After, Space::Always);
      } else if (k == K::LeftCurly && lc.is_null()) {
        lc = c;
      } else if (k == K::RightCurly && rc.is_null()) {
        rc = c;
      }
    }
  }
  if (!lc.is_null()) p_.set_space(lc, Side::After, Space::Default);
  if (!rc.is_null()) p_.set_space(rc, Side::Before, elems.empty() ? Space::Default : Space::Never);
  if (!lc.is_null() && !rc.is_null()) {
    bracketed(
        lc, rc, K::Comma, [&](NodeId c) { return is_node(t_, c, N::KeyedElement); }, true);
    // The separator spacing of the bracketed layout leaves a comma before the brace alone;
    // here every comma has a blank after it.
    for (NodeId c = p_.prev_sibling(rc); !c.is_null() && c != lc; c = p_.prev_sibling(c)) {
      if (is_tok(t_, c, K::Comma)) p_.set_space(c, Side::After, Space::Always);
      if (!is_trivia(t_, c)) break;
    }
  }
  ListCtx ctx;
  ctx.sizes_known = !lc.is_null() && !rc.is_null();
  ctx.opener = lc;
  ctx.closer = rc;
  ctx.comp_lit = true;
  list_layout(1, v, elems, ctx);
}

Rules::KeyedParts Rules::keyed_element(NodeId e) {
  // One walk over the children finds the parts; the expressions are laid out after the colon's
  // spacing is set, in order.
  KeyedParts parts;
  int exprs = 0;
  for (NodeId c = t_.first_child(e); !c.is_null(); c = t_.next_sibling(c)) {
    if (is_expr(t_, c)) {
      if (exprs == 0) parts.key = c;
      if (exprs == 1) parts.value = c;
      ++exprs;
    } else if (parts.colon.is_null() && is_tok(t_, c, K::Colon)) {
      parts.colon = c;
    }
  }
  if (!parts.colon.is_null()) {
    p_.set_space(parts.colon, Side::Before, Space::Never);
    p_.set_space(parts.colon, Side::After, Space::Always);
  }
  if (exprs <= 2) {
    if (!parts.key.is_null()) print_expr(1, parts.key);
    if (!parts.value.is_null()) print_expr(1, parts.value);
  } else {
    for (NodeId c = t_.first_child(e); !c.is_null(); c = t_.next_sibling(c))
      if (is_expr(t_, c)) print_expr(1, c);
  }
  return parts;
}

namespace {
// Whether a composite literal has no elements (a struct type with fields is never empty).
bool is_empty_composite(const RawTree& t, NodeId e) {
  if (is_node(t, e, N::CompLitExpr)) {
    const NodeId ty = child_type(t, e);
    if (!ty.is_null() && is_node(t, ty, N::StructType) &&
        !child_node(t, ty, N::FieldSpec).is_null())
      return false;
    const NodeId v = child_node(t, e, N::CompLitValueExpr);
    return !v.is_null() && is_empty_composite(t, v);
  }
  return is_node(t, e, N::CompLitValueExpr) && child_node(t, e, N::KeyedElement).is_null();
}
}  // namespace

void Rules::list_layout(unsigned depth, NodeId container, std::span<const NodeId> elems,
                        const ListCtx& ctx) {
  if (elems.empty()) return;
  // Lines are counted from 1 here, 0 standing for an unknown line.
  const auto line_of = [&](NodeId n) { return p_.start_line(n) + 1; };
  const auto breaks_between = [&](NodeId from, NodeId to, auto&& f) {
    for (NodeId c = t_.next_sibling(from); !c.is_null() && c != to; c = t_.next_sibling(c))
      if (is_newline_ws(t_, c)) f(c);
  };
  std::uint32_t prev_line = ctx.opener.is_null() ? 0 : line_of(ctx.opener);
  int prev_break = -1;
  if (!ctx.opener.is_null() && p_.end_line(ctx.opener) < p_.start_line(elems[0])) {
    // The first element on a later line than the opening token starts a section. The line
    // break lies between the opener and the list, or inside the list before its first element.
    const NodeId parent = t_.parent(ctx.opener);
    NodeId stop = container == parent ? elems[0] : container;
    bool found = false;
    breaks_between(ctx.opener, stop, [&](NodeId lb) {
      p_.mark_section_break(lb);
      found = true;
    });
    if (found) prev_break = 0;
  }
  // Sizes only matter where an element begins a line below the one before it.
  bool sized = false;
  if (ctx.sizes_known) {
    std::uint32_t before = prev_line;
    for (NodeId x : elems) {
      const std::uint32_t line = line_of(x);
      if (0 < before && before < line) {
        sized = true;
        break;
      }
      before = line;
    }
  }
  std::uint32_t size = 0;
  double ln_sum = 0;
  std::uint32_t count = 0;
  const std::size_t n = elems.size();
  for (std::size_t i = 0; i < n; ++i) {
    const NodeId x = elems[i];
    const std::uint32_t line = line_of(x);
    bool pair = false;
    NodeId key, value;
    if (ctx.comp_lit) {
      const KeyedParts parts = keyed_element(x);
      pair = !parts.colon.is_null();
      key = parts.key;
      value = pair ? parts.value : NodeId::null();
    } else {
      print_expr(depth, x);
    }
    // The size of the element on one line (the key's size for key: value), or none when it
    // spans several lines or the list's bounds are unknown.
    const std::uint32_t prev_size = size;
    size = 0;
    if (sized) {
      bool fits = !p_.spans_lines(x);
      if (!fits && pair && !key.is_null() && !value.is_null() && !p_.spans_lines(key) &&
          is_empty_composite(t_, value))
        fits = true;  // an empty literal written over two lines is kept with its neighbours
      if (fits) {
        const NodeId measured = pair ? key : (ctx.comp_lit ? key : x);
        if (!measured.is_null()) size = laid_out_size(measured);
      }
    }
    bool new_section = true;
    if (prev_size > 0 && size > 0) {
      if (count == 0 || (prev_size <= kSmallSize && size <= kSmallSize)) {
        new_section = false;
      } else {
        const double mean = std::exp(ln_sum / double(count));
        const double ratio = double(size) / mean;
        new_section = kRatio * ratio <= 1 || kRatio <= ratio;
      }
    }
    const bool needs_break = 0 < prev_line && prev_line < line;
    if (i > 0 && needs_break) {
      const std::uint32_t feeds = p_.start_line(x) - p_.end_line(elems[i - 1]);
      if (feeds > 0) {
        const bool section = new_section || prev_break + 1 < int(i);
        if (section) breaks_between(elems[i - 1], x, [&](NodeId lb) { p_.mark_section_break(lb); });
        prev_break = int(i);
        if (section || feeds >= 2) {
          ln_sum = 0;
          count = 0;
        }
      }
    }
    if (n > 1 && pair && size > 0 && needs_break && !value.is_null()) p_.add_cell(value);
    if (size > 0) {
      ln_sum += std::log(double(size));
      ++count;
    }
    prev_line = line;
  }
  // A closing token on a later line than the last element starts a new section, on the line
  // right after it.
  if (!ctx.closer.is_null() && p_.end_line(elems.back()) < p_.start_line(ctx.closer)) {
    if (NodeId lb = newline_before(ctx.closer); !lb.is_null()) p_.mark_section_break(lb);
    p_.set_break(ctx.closer, Break::Forced, 1);
  }
}

void Rules::print_param_list(unsigned depth, NodeId l) {
  const NodeId lp = child_tok(t_, l, K::LeftParen), rp = closer_tok(t_, l, K::RightParen);
  if (!lp.is_null()) p_.set_space(lp, Side::After, Space::Default);
  if (!rp.is_null()) p_.set_space(rp, Side::Before, Space::Never);
  for (NodeId c = t_.first_child(l); !c.is_null(); c = t_.next_sibling(c)) {
    if (!is_node(t_, c, N::ParamSpec)) continue;
    p_.set_indent_owner(c, l);
    if (NodeId names = child_node(t_, c, N::IdList); !names.is_null())
      p_.set_indent_owner(names, l);
    print_param_spec(depth, c);
    section_break_after(c, K::Comma);
  }
  if (lp.is_null() || rp.is_null()) return;
  bracketed(
      lp, rp, K::Comma, [&](NodeId c) { return is_node(t_, c, N::ParamSpec); }, true);
}

std::uint32_t Rules::laid_out_size(NodeId n, NodeId stop) {
  if (is_token(t_, n)) return is_trivia(t_, n) ? 0 : std::uint32_t(text(t_, n).size());
  // Memo: the size + 1 in the node's scratch word (the layout clears the words as it goes).
  if (const std::uint32_t memo = std::as_const(p_).scratch(n); memo != 0 && stop.is_null())
    return memo - 1;
  std::uint32_t size = 0;
  NodeId prev;
  for (NodeId c = t_.first_child(n); !c.is_null() && c != stop; c = t_.next_sibling(c)) {
    if (is_trivia(t_, c) || is_empty_semi(t_, c)) continue;
    if (!prev.is_null() && (p_.space_of(prev, Side::After) == Space::Always ||
                            p_.space_of(c, Side::Before) == Space::Always))
      ++size;
    size += laid_out_size(c);
    prev = c;
  }
  if (!stop.is_null()) return size;
  p_.scratch(n) = size + 1;
  memos_.push_back(n);
  return size;
}

}  // namespace qelvish::go_fmt::lang
