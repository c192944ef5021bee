/*
 * Applies each edit to the tree at once and logs what its inverse needs, so undo can replay the
 * log backwards.
 */
#include "go/fmt/core/edits.hpp"

namespace qelvish::go_fmt {

void Edits::detach(NodeId n) {
  // Recorded first, since parent and next sibling are read from the links that detaching cuts.
  steps_.push_back({Kind::Detach, n, t_.parent(n), t_.next_sibling(n), {}});
  t_.detach(n);
}

void Edits::insert(NodeId parent, NodeId n, NodeId before) {
  t_.insert_child(parent, n, before);
  steps_.push_back({Kind::Insert, n, parent, before, {}});
}

void Edits::set_text(NodeId tok, std::string_view text) {
  steps_.push_back({Kind::Text, tok, {}, {}, std::string(t_.token_text(tok))});
  t_.set_token_text(tok, text);
}

void Edits::undo() {
  for (auto s = steps_.rbegin(); s != steps_.rend(); ++s) {
    switch (s->kind) {
      case Kind::Detach:
        // Detaching a, then b, from a b c logs a before b, b before c; backwards, b is linked
        // again before a needs it.
        t_.insert_child(s->parent, s->n, s->before);
        break;
      case Kind::Insert:
        t_.detach(s->n);
        break;
      case Kind::Text:
        t_.set_token_text(s->n, s->text);
        break;
    }
  }
  steps_.clear();
}

}  // namespace qelvish::go_fmt
