#include "go/lang/module/body_edit.hpp"

#include <algorithm>
#include <string_view>

#include "core/core/base/common_ends.hpp"
#include "core/core/model/raw/raw_node.hpp"
#include "go/lang/module/predeclared.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/lang/parser/parser.hpp"

namespace qelvish::go_lang {

namespace {

// The body (a block) of a function declaration, or null.
core::NodeId fn_body(const core::RawTree& t, core::NodeId decl) {
  for (core::NodeId c = t.last_child(decl); !c.is_null(); c = t.prev_sibling(c))
    if (t.kind(c).is_composite(raw(GoNodeKind::BlockStmt))) return c;
  return core::NodeId::null();
}

// The shape of the text after `delta` bytes changed in the body of the declaration
// `was.decls[index]`, now `decl` of `t`: the declarations after it moved, the others as they
// were.
std::shared_ptr<const TopShape> shape_after_body_edit(const TopShape& was, std::size_t index,
                                                      std::int64_t delta, const core::RawTree& t,
                                                      core::NodeId decl) {
  auto shape = std::make_shared<TopShape>(was);
  const auto moved = [delta](std::uint32_t v) { return std::uint32_t(std::int64_t(v) + delta); };
  TopShape::Decl& d = shape->decls[index];
  d.len = moved(d.len);
  d.body_len = moved(d.body_len);
  d.predeclared_non_refs = predeclared_non_refs(t, decl);
  for (std::size_t i = index + 1; i < shape->decls.size(); ++i) {
    shape->decls[i].start = moved(shape->decls[i].start);
    if (shape->decls[i].has_body) shape->decls[i].body_start = moved(shape->decls[i].body_start);
  }
  shape->predeclared_non_refs = 0;
  for (const TopShape::Decl& e : shape->decls)
    shape->predeclared_non_refs |= e.predeclared_non_refs;
  return shape;
}

// Gives `now` the tree of its text made from `old`'s tree, when `old` holds one and the edit
// allows it (fn_decl_reparsed), so that the large file a user types in is not parsed whole
// again; else `now` parses on first use as ever.
void reuse_old_tree(const GoFile& old, const GoFile& now, const TopShape& was, std::size_t index,
                    std::int64_t delta) {
  if (now.parsed() || now.bodies_skipped() || old.bodies_skipped()) return;
  const std::optional<core::RawNode> root = old.parsed_ast();
  if (!root) return;
  const core::RawTree& t = root->tree();
  if (t.root() != root->id()) return;
  core::NodeId decl = core::NodeId::null();
  for (core::NodeId c = t.first_child(t.root()); !c.is_null(); c = t.next_sibling(c))
    if (t.offset(c) == was.decls[index].start && !t.is_token(c)) {
      decl = c;
      break;
    }
  if (decl.is_null()) return;
  std::optional<core::RawTree> tree = fn_decl_reparsed(t, decl, now.source_text(), delta);
  if (!tree) return;
  // The declaration keeps its id: the nodes before it are the old ones.
  auto shape = shape_after_body_edit(was, index, delta, *tree, decl);
  now.adopt_parse(std::move(*tree), std::move(shape));
}

}  // namespace

std::shared_ptr<const TopShape> top_shape_of(const core::RawTree& t, core::NodeId root) {
  auto shape = std::make_shared<TopShape>();
  // Exactly sized: a record keeps its shape for its life, and a file of half a million
  // declarations makes a shape of megabytes. Comments and white space between declarations are
  // left out (a change there is no body edit, and the text after a body parses as before).
  auto trivia = [&](core::NodeId c) {
    const core::NodeKind k = t.kind(c);
    return k.is_token() && is_trivia(static_cast<GoTokenKind>(k.kind));
  };
  std::size_t n = 0;
  for (core::NodeId c = t.first_child(root); !c.is_null(); c = t.next_sibling(c)) n += !trivia(c);
  shape->decls.reserve(n);
  for (core::NodeId c = t.first_child(root); !c.is_null(); c = t.next_sibling(c)) {
    if (trivia(c)) continue;
    const core::TextRange r = t.range(c);
    TopShape::Decl d{t.kind(c), r.start, r.len};
    if (t.kind(c).is_composite(raw(GoNodeKind::FnDecl)))
      if (const core::NodeId body = fn_body(t, c); !body.is_null()) {
        const core::TextRange br = t.range(body);
        d.has_body = true;
        d.body_start = br.start;
        d.body_len = br.len;
      }
    d.predeclared_non_refs = predeclared_non_refs(t, c);
    shape->decls.push_back(d);
  }
  shape->predeclared_non_refs = 0;
  for (const TopShape::Decl& d : shape->decls)
    shape->predeclared_non_refs |= d.predeclared_non_refs;
  return shape;
}

std::optional<BodyEdit> body_only_edit(const GoFile& old, const GoFile& now) {
  const std::shared_ptr<const TopShape> was = old.top_shape();
  if (!was) return std::nullopt;
  const std::string_view a = *old.source_text();
  const std::string_view b = *now.source_text();
  if (a == b) return std::nullopt;
  // The changed part: a[p, a.size() - s) became b[p, b.size() - s).
  const auto [p, s] = core::common_ends(a, b);
  const std::size_t old_end = a.size() - s;

  // The top-level function whose body holds the change, braces excluded.
  std::size_t index = was->decls.size();
  for (std::size_t i = 0; i < was->decls.size(); ++i) {
    const TopShape::Decl& d = was->decls[i];
    if (d.start <= p && old_end <= std::size_t(d.start) + d.len) {
      if (!d.kind.is_composite(raw(GoNodeKind::FnDecl))) return std::nullopt;
      index = i;
      break;
    }
  }
  if (index == was->decls.size()) return std::nullopt;
  const TopShape::Decl& fn = was->decls[index];
  if (!fn.has_body) return std::nullopt;
  const std::size_t body_end = std::size_t(fn.body_start) + fn.body_len;
  if (fn.body_len < 2 || a[fn.body_start] != '{' || a[body_end - 1] != '}') return std::nullopt;
  if (p < fn.body_start + 1 || old_end > body_end - 1) return std::nullopt;

  const std::int64_t delta =
      static_cast<std::int64_t>(b.size()) - static_cast<std::int64_t>(a.size());
  reuse_old_tree(old, now, *was, index, delta);
  (void)now.ast();
  const std::shared_ptr<const TopShape> is = now.top_shape();
  if (!is || is->decls.size() != was->decls.size()) return std::nullopt;
  // The same top-level nodes: before the function at their places, after it shifted.
  for (std::size_t i = 0; i < was->decls.size(); ++i) {
    const TopShape::Decl& o = was->decls[i];
    const TopShape::Decl& n = is->decls[i];
    if (!(o.kind == n.kind)) return std::nullopt;
    const std::int64_t shift = i > index ? delta : 0;
    const std::int64_t grow = i == index ? delta : 0;
    if (std::int64_t(n.start) != std::int64_t(o.start) + shift ||
        std::int64_t(n.len) != std::int64_t(o.len) + grow)
      return std::nullopt;
    if (i == index && (!n.has_body || n.body_start != o.body_start ||
                       std::int64_t(n.body_start) + n.body_len != std::int64_t(body_end) + delta))
      return std::nullopt;
  }
  return BodyEdit{fn.start, delta, std::uint32_t(p), std::uint32_t(b.size() - s)};
}

}  // namespace qelvish::go_lang
