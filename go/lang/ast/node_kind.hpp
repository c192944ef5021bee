#pragma once
// Whether a node is a composite of a given Go node kind, or a token of a given Go token kind:
// the one test of kind that walks over either tree layer use, for a handle (RawNode, RawRef,
// StNode) or for a bare core::NodeKind.

#include "core/core/model/raw/node.hpp"
#include "go/lang/parser/kinds.hpp"

namespace qelvish::go_lang {

inline bool is_node(core::NodeKind k, GoNodeKind n) {
  return k.is_composite(raw(n));
}
inline bool is_token(core::NodeKind k, GoTokenKind t) {
  return k.is_token_of(raw(t));
}

template <typename N>
requires requires(const N& n) {
  n.kind();
}
bool is_node(const N& n, GoNodeKind k) {
  return is_node(n.kind(), k);
}
template <typename N>
requires requires(const N& n) {
  n.kind();
}
bool is_token(const N& n, GoTokenKind t) {
  return is_token(n.kind(), t);
}

}  // namespace qelvish::go_lang
