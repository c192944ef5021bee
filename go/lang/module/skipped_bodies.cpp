/*
 * Finds the bodies kept as single SkippedBody tokens and lexes their text for identifiers, since
 * the tree has no nodes inside them. The tree walk yields each body with its offset, and the
 * identifier walk over a whole tree feeds those texts to the per-body lexer loop. The name test
 * lexes one body by itself and stops at the first match.
 */
#include "go/lang/module/skipped_bodies.hpp"

#include "go/lang/parser/kinds.hpp"
#include "go/lang/parser/lexer.hpp"

namespace qelvish::go_lang {

void for_each_skipped_body(const core::RawTree& t,
                           const std::function<void(std::uint32_t, std::string_view)>& f) {
  const core::NodeId root = t.root();
  if (root.is_null()) return;
  // A skipped body is the only token of kind SkippedBody in a function declaration's block:
  // root > FnDecl > BlockStmt > SkippedBody.
  std::uint32_t pos = 0;
  // Offsets come from adding up the lengths of earlier siblings, so each child must be counted,
  // whether or not it is a function. With a first declaration of length 20, the second starts at
  // 20; if 10 bytes precede its block, the block starts at 30.
  for (core::NodeId d = t.first_child(root); !d.is_null(); d = t.next_sibling(d)) {
    const std::uint32_t decl_end = pos + t.len(d);
    if (t.kind(d).is_composite(raw(GoNodeKind::FnDecl))) {
      std::uint32_t at = pos;
      for (core::NodeId b = t.first_child(d); !b.is_null(); b = t.next_sibling(b)) {
        if (t.kind(b).is_composite(raw(GoNodeKind::BlockStmt))) {
          std::uint32_t in = at;
          for (core::NodeId k = t.first_child(b); !k.is_null(); k = t.next_sibling(k)) {
            if (t.kind(k).is_token_of(raw(GoTokenKind::SkippedBody))) f(in, t.token_text(k));
            in += t.len(k);
          }
        }
        at += t.len(b);
      }
    }
    pos = decl_end;
  }
}

void for_each_body_ident(std::string_view body, const std::function<void(std::string_view)>& f) {
  GoLexer lx(body);
  // The first next_token loads the first token; kind and text are read only after at_end has been
  // checked.
  for (lx.next_token(); !lx.at_end(); lx.next_token())
    if (lx.kind() == GoTokenKind::Id) f(lx.token_text());
}

void for_each_skipped_body_ident(const core::RawTree& t,
                                 const std::function<void(std::string_view)>& f) {
  for_each_skipped_body(
      t, [&](std::uint32_t, std::string_view body) { for_each_body_ident(body, f); });
}

bool skipped_body_mentions(std::string_view body, std::string_view name) {
  // A name absent from the raw text cannot be a token, so most of the cost of lexing is spared. A
  // hit proves nothing yet: "len" is also found in "length" or in a comment, hence the token loop.
  // The empty name needs its own test because find reports it at position 0.
  if (name.empty() || body.find(name) == std::string_view::npos) return false;
  GoLexer lx(body);
  for (lx.next_token(); !lx.at_end(); lx.next_token())
    if (lx.kind() == GoTokenKind::Id && lx.token_text() == name) return true;
  return false;
}

}  // namespace qelvish::go_lang
