#include "go/lang/module/body_edit.hpp"

#include <algorithm>
#include <string_view>

#include "core/core/model/raw/raw_node.hpp"
#include "go/lang/parser/kinds.hpp"

namespace qelvish::go_lang {

namespace {

// The body (a block) of a function declaration, or null.
core::NodeId fn_body(const core::RawTree& t, core::NodeId decl) {
  for (core::NodeId c = t.last_child(decl); !c.is_null(); c = t.prev_sibling(c))
    if (t.kind(c).is_composite(raw(GoNodeKind::BlockStmt))) return c;
  return core::NodeId::null();
}

}  // namespace

std::optional<BodyEdit> body_only_edit(const GoFile& old, const GoFile& now) {
  if (!old.parsed()) return std::nullopt;
  const std::string_view a = *old.source_text();
  const std::string_view b = *now.source_text();
  if (a == b) return std::nullopt;
  // The changed part: a[p, a.size() - s) became b[p, b.size() - s).
  const std::size_t shorter = std::min(a.size(), b.size());
  const std::size_t p = static_cast<std::size_t>(
      std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(shorter), b.begin()).first -
      a.begin());
  std::size_t s = 0;
  while (s < shorter - p && a[a.size() - 1 - s] == b[b.size() - 1 - s]) ++s;
  const std::size_t old_end = a.size() - s;

  const core::RawNode old_root = old.ast();
  const core::RawTree& ot = old_root.tree();
  // The top-level function whose body holds the change, braces excluded.
  core::NodeId decl = core::NodeId::null();
  std::size_t index = 0, count = 0;
  for (core::NodeId c = ot.first_child(old_root.id()); !c.is_null(); c = ot.next_sibling(c)) {
    const core::TextRange r = ot.range(c);
    if (decl.is_null() && r.start <= p && old_end <= r.end()) {
      if (!ot.kind(c).is_composite(raw(GoNodeKind::FnDecl))) return std::nullopt;
      decl = c;
      index = count;
    }
    ++count;
  }
  if (decl.is_null()) return std::nullopt;
  const core::NodeId body = fn_body(ot, decl);
  if (body.is_null()) return std::nullopt;
  const core::TextRange br = ot.range(body);
  if (br.len < 2 || a[br.start] != '{' || a[br.end() - 1] != '}') return std::nullopt;
  if (p < br.start + 1 || old_end > br.end() - 1) return std::nullopt;

  const std::int64_t delta =
      static_cast<std::int64_t>(b.size()) - static_cast<std::int64_t>(a.size());
  const core::RawNode new_root = now.ast();
  const core::RawTree& nt = new_root.tree();
  // The same top-level nodes: before the function at their places, after it shifted.
  std::size_t i = 0;
  core::NodeId c = nt.first_child(new_root.id());
  for (core::NodeId o = ot.first_child(old_root.id()); !o.is_null();
       o = ot.next_sibling(o), c = nt.next_sibling(c), ++i) {
    if (c.is_null() || !(ot.kind(o) == nt.kind(c))) return std::nullopt;
    const core::TextRange orr = ot.range(o);
    const core::TextRange nr = nt.range(c);
    const std::int64_t shift = i > index ? delta : 0;
    const std::int64_t grow = i == index ? delta : 0;
    if (std::int64_t(nr.start) != std::int64_t(orr.start) + shift ||
        std::int64_t(nr.len) != std::int64_t(orr.len) + grow)
      return std::nullopt;
    if (i == index) {
      const core::NodeId nb = fn_body(nt, c);
      if (nb.is_null()) return std::nullopt;
      const core::TextRange nbr = nt.range(nb);
      if (nbr.start != br.start || std::int64_t(nbr.end()) != std::int64_t(br.end()) + delta)
        return std::nullopt;
    }
  }
  if (!c.is_null()) return std::nullopt;
  return BodyEdit{static_cast<std::uint32_t>(ot.range(decl).start), delta};
}

}  // namespace qelvish::go_lang
