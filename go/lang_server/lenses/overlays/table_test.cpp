// Table-test lenses: one "debug test #i" lens per entry of a test's table.

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/lang_server/editor_uris.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/lang_server/lenses/overlays/run.hpp"
#include "go/query/nodes_at.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_ls::lenses::overlays {

namespace {

namespace syn = go_ty::syn;
using core::RawNode;
using go_lang::GoNodeKind;

// The line of the first statement of a loop body that does not sit on one line.
std::optional<std::uint32_t> table_loop_first_line(const RawNode& for_stmt,
                                                   const pos_conv::LineIndex& lines) {
  // Without a block there is no line to offer, and callers then add no lens for this loop.
  std::optional<RawNode> body = syn::child(for_stmt, GoNodeKind::BlockStmt);
  if (!body) return std::nullopt;
  const std::size_t start = body->offset();
  // The start and the end offset of the block are mapped to lines; equal lines mean the whole body
  // sits on one line, as in `for _, tt := range tests { run(tt) }`, and such a loop yields none.
  if (lines.offset_to_pos(start).line == lines.offset_to_pos(start + body->len()).line)
    return std::nullopt;
  // Children that are not statements are passed over, so a multi-line body without a statement
  // falls through to none.
  for (auto c = body->first_child(); c; c = c->next_sibling())
    if (syn::is_stmt(*c)) return lines.offset_to_pos(c->offset()).line;
  return std::nullopt;
}

// The value part of a composite literal, or none for anything else.
std::optional<RawNode> lit_value(const std::optional<RawNode>& e) {
  // Accepting an empty optional lets callers chain this onto range_expr without a check in
  // between.
  if (!e || !syn::is(*e, GoNodeKind::CompLitExpr)) return std::nullopt;
  return syn::child(*e, GoNodeKind::CompLitValueExpr);
}

// The expression after `range` of a `for` statement with a range clause.
std::optional<RawNode> range_expr(const RawNode& for_stmt) {
  std::optional<RawNode> clause = syn::child(for_stmt, GoNodeKind::RangeClauseStmt);
  if (!clause) return std::nullopt;
  return syn::expr_child(*clause);
}

// Full Unicode lower-casing of an identifier.
std::string lower(std::string_view s) {
  std::string out;
  std::int32_t i = 0;
  const auto n = static_cast<std::int32_t>(s.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    // U8_NEXT has already moved i past the ill-formed bytes when it sets c negative, so skipping
    // them still ends the loop.
    if (c < 0) continue;
    c = u_tolower(c);
    // u_tolower maps one code point to one code point, so four bytes hold any UTF-8 result.
    char buf[4];
    std::int32_t len = 0;
    UBool err = false;
    U8_APPEND(buf, len, 4, c, err);
    if (!err) out.append(buf, static_cast<std::size_t>(len));
  }
  return out;
}

// Built for one test function; cx and sink are borrowed and must outlive it.
struct TableCtx {
  const LensCtx& cx;
  LensSink& sink;
  std::string fn_name;

  // Adds one lens per KeyedElement of the table. Children of other kinds do not advance i, so the
  // numbers have no gaps: three entries give #0, #1 and #2, and all three commands carry the same
  // loop line.
  void push(const RawNode& value, std::uint32_t line) {
    std::int64_t i = 0;
    const std::string url = lang_server::editor_uri(cx.doc.url);
    for (auto e = value.first_child(); e; e = e->next_sibling()) {
      if (!syn::is(*e, GoNodeKind::KeyedElement)) continue;
      sink.add(*e, lsp::Command{"debug test #" + std::to_string(i), "zorvantic.debug.tableTest",
                                std::vector<lsp::Json>{lsp::Json(url), lsp::Json(fn_name),
                                                       lsp::Json(line), lsp::Json(i)}});
      ++i;
    }
  }
};

// The one identifier a `:=` declares whose lower-cased name ends in "tests" or "cases".
std::optional<RawNode> table_var(const RawNode& stmt) {
  if (!syn::is(stmt, GoNodeKind::AssignStmt) || !syn::is_short_decl_op(stmt)) return std::nullopt;
  std::optional<RawNode> lhs = syn::assign_side(stmt, false);
  if (!lhs) return std::nullopt;
  std::optional<RawNode> only;
  int n = 0;
  for (auto c = lhs->first_child(); c; c = c->next_sibling())
    if (syn::is_expr(*c)) {
      ++n;
      only = c;
    }
  // The count is tested first, so `only` is dereferenced only when it was set. `a, tests := f()`
  // has two expressions on the left and is refused.
  if (n != 1 || !syn::is(*only, GoNodeKind::IdExpr)) return std::nullopt;
  const std::string name = lower(only->text_string());
  // The name is already lower-cased: "myTests" becomes "mytests" and passes, while "testCase"
  // becomes "testcase" and matches neither suffix.
  if (name.size() < 5 || !(name.ends_with("tests") || name.ends_with("cases"))) return std::nullopt;
  return only;
}

// Walks the direct children of the function body and finds two shapes: a loop ranging over a
// literal, and a table variable followed by a loop over it. Loops nested in other statements are
// not visited. On a stop, the lenses added so far stay in the sink.
void scan_test_body(TableCtx& t, const RawNode& body) {
  const pos_conv::LineIndex& lines = t.sink.lines;
  std::optional<RawNode> s = body.first_child();
  while (s) {
    if (t.cx.should_stop()) return;
    if (syn::is(*s, GoNodeKind::ForStmt)) {
      if (auto line = table_loop_first_line(*s, lines))
        if (auto value = lit_value(range_expr(*s))) t.push(*value, *line);
      s = s->next_sibling();
      continue;
    }
    std::optional<RawNode> var = syn::is_stmt(*s) ? table_var(*s) : std::nullopt;
    if (!var) {
      s = s->next_sibling();
      continue;
    }
    std::optional<RawNode> loop;
    // The loop need not follow the variable directly; the first `for` after it among the siblings
    // is taken.
    for (auto n = s->next_sibling(); n; n = n->next_sibling())
      if (syn::is(*n, GoNodeKind::ForStmt)) {
        loop = n;
        break;
      }
    // Both shapes need a `for`, and none is left after this statement, so the rest of the body can
    // yield no lens.
    if (!loop) return;
    auto line = table_loop_first_line(*loop, lines);
    std::optional<RawNode> over = range_expr(*loop);
    std::optional<RawNode> rhs = syn::assign_side(*s, true);
    std::optional<RawNode> value = rhs ? lit_value(syn::expr_child(*rhs)) : std::nullopt;
    // The loop must range over a plain identifier spelled like the variable, and the right side
    // must be a composite literal, since its entries are what gets the lenses.
    if (line && over && syn::is(*over, GoNodeKind::IdExpr) &&
        over->text_string() == var->text_string() && value)
      t.push(*value, *line);
    // Scanning goes on after the loop whether or not it matched, so the statements between the
    // variable and the loop are not examined again.
    s = loop->next_sibling();
  }
}

}  // namespace

void provide_debug_table_test_overlays(const LensCtx& cx, LensSink& sink) {
  log::Span span(handlers::handlers_log(), "provide_debug_table_test_overlays");
  const RawNode root = cx.doc.file.ast();
  for (auto d = root.first_child(); d; d = d->next_sibling()) {
    if (cx.should_stop()) return;
    if (!go_query::is_test_func(cx.doc.file, *d)) continue;
    std::optional<RawNode> body = syn::child(*d, GoNodeKind::BlockStmt);
    if (!body) continue;
    TableCtx t{cx, sink, id_text(*d)};
    scan_test_body(t, *body);
  }
}

}  // namespace qelvish::go_ls::lenses::overlays
