#pragma once
// Navigation written once over both handle layers. A handle type N (RawNode
// or StNode) provides:
//   std::optional<N> parent() / first_child() / last_child() / next_sibling() / prev_sibling()
//   const NodeKind kind() const;  bool is_token() const;  NodeId id() const;  const Lang& lang()
//   const bool operator==(const N&) const   (same tree object and same id)
// Every iteration has `std::optional<N> next()` and works in range-for.

#include <optional>
#include <utility>
#include <vector>

#include "core/core/model/raw/node.hpp"

namespace qelvish::core {

// Gives a class with `std::optional<T> next()` begin()/end() for range-for.
template <typename D, typename T>
class StepIter {
 public:
  struct Sentinel {};
  class Iterator {
   public:
    explicit Iterator(D* d) : d_(d), cur_(d->next()) {}
    const T& operator*() const { return *cur_; }
    const T* operator->() const { return &*cur_; }
    Iterator& operator++() {
      cur_ = d_->next();
      return *this;
    }
    bool operator==(Sentinel) const { return !cur_.has_value(); }

   private:
    D* d_;
    std::optional<T> cur_;
  };
  Iterator begin() { return Iterator(static_cast<D*>(this)); }
  Sentinel end() { return {}; }

  // Collects the remaining items.
  std::vector<T> collect() {
    std::vector<T> out;
    while (auto n = static_cast<D*>(this)->next()) out.push_back(std::move(*n));
    return out;
  }
};

// Follows one link from node to node: yields the start, then each node the link leads to.
template <typename N, typename Link>
class LinkIter : public StepIter<LinkIter<N, Link>, N> {
 public:
  explicit LinkIter(std::optional<N> start) : cur_(std::move(start)) {}
  std::optional<N> next() {
    if (!cur_) return std::nullopt;
    std::optional<N> after = Link::step(*cur_);
    return std::exchange(cur_, std::move(after));
  }

 private:
  std::optional<N> cur_;
};

namespace links {
struct Next {
  template <typename N>
  static std::optional<N> step(const N& n) {
    return n.next_sibling();
  }
};
struct Prev {
  template <typename N>
  static std::optional<N> step(const N& n) {
    return n.prev_sibling();
  }
};
struct Parent {
  template <typename N>
  static std::optional<N> step(const N& n) {
    return n.parent();
  }
};
}  // namespace links

// Children of a node, or a node and its following siblings.
template <typename N>
using SiblingIter = LinkIter<N, links::Next>;
// A node and its preceding siblings, nearest first.
template <typename N>
using PrevSiblingIter = LinkIter<N, links::Prev>;
// The node itself, then its parent, up to the topmost ancestor.
template <typename N>
using AncestorIter = LinkIter<N, links::Parent>;

// Pre-order walk of a subtree, its root included; never leaves the subtree.
template <typename N>
class Descendants : public StepIter<Descendants<N>, N> {
 public:
  explicit Descendants(N root) : root_(root), next_(std::move(root)) {}
  std::optional<N> next() {
    if (!next_) return std::nullopt;
    std::optional<N> after = step(*next_);
    return std::exchange(next_, std::move(after));
  }

 private:
  std::optional<N> step(const N& n) const {
    if (auto fc = n.first_child()) return fc;
    N c = n;
    for (;;) {
      if (c == root_) return std::nullopt;
      if (auto s = c.next_sibling()) return s;
      auto p = c.parent();
      if (!p || *p == root_) return std::nullopt;
      c = std::move(*p);
    }
  }
  N root_;
  std::optional<N> next_;
};

// Children that are tokens of one kind. Once the children run out the kind
// becomes the language's "no token" value and every later step yields nothing.
template <typename N>
class TokenChildren : public StepIter<TokenChildren<N>, N> {
 public:
  TokenChildren(std::optional<N> first, uint8_t kind, uint8_t no_token)
      : cur_(std::move(first)), kind_(kind), no_token_(no_token) {}
  std::optional<N> next() {
    if (kind_ == no_token_) return std::nullopt;
    while (cur_) {
      std::optional<N> after = cur_->next_sibling();
      std::optional<N> n = std::exchange(cur_, std::move(after));
      if (n->kind().is_token_of(kind_)) return n;
    }
    kind_ = no_token_;
    return std::nullopt;
  }
  uint8_t kind() const { return kind_; }

 private:
  std::optional<N> cur_;
  uint8_t kind_;
  uint8_t no_token_;
};

// Each child of a node turned into an inner iteration by `make`, flattened in document order.
template <typename N, typename Inner, typename Make>
class FlatChildren : public StepIter<FlatChildren<N, Inner, Make>, N> {
 public:
  FlatChildren(std::optional<N> first_child, Make make)
      : outer_(std::move(first_child)), make_(std::move(make)) {}
  std::optional<N> next() {
    for (;;) {
      if (inner_) {
        if (auto n = inner_->next()) return n;
        inner_.reset();
      }
      auto c = outer_.next();
      if (!c) return std::nullopt;
      inner_.emplace(make_(*c));
    }
  }

 private:
  SiblingIter<N> outer_;
  std::optional<Inner> inner_;
  Make make_;
};

namespace flat {
struct AllChildren {
  template <typename N>
  SiblingIter<N> operator()(const N& c) const {
    return SiblingIter<N>(c.first_child());
  }
};
struct TokensOfKind {
  uint8_t kind, no_token;
  template <typename N>
  TokenChildren<N> operator()(const N& c) const {
    return TokenChildren<N>(c.first_child(), kind, no_token);
  }
};
}  // namespace flat

// The children of each child of a node, flattened, in document order.
template <typename N>
class Grandchildren : public FlatChildren<N, SiblingIter<N>, flat::AllChildren> {
 public:
  explicit Grandchildren(std::optional<N> first_child)
      : FlatChildren<N, SiblingIter<N>, flat::AllChildren>(std::move(first_child), {}) {}
};

// The token children of one kind of each child of a node, flattened.
template <typename N>
class FlatTokenChildren : public FlatChildren<N, TokenChildren<N>, flat::TokensOfKind> {
 public:
  FlatTokenChildren(std::optional<N> first_child, uint8_t kind, uint8_t no_token)
      : FlatChildren<N, TokenChildren<N>, flat::TokensOfKind>(std::move(first_child),
                                                              {kind, no_token}) {}
};

namespace nav {

// Topmost ancestor: the last node of the ancestors iteration.
template <typename N>
N root(const N& n) {
  N cur = n;
  while (auto p = cur.parent()) cur = std::move(*p);
  return cur;
}

template <typename N>
N first_leaf(const N& n) {
  N cur = n;
  while (auto c = cur.first_child()) cur = std::move(*c);
  return cur;
}

template <typename N>
N last_leaf(const N& n) {
  N cur = n;
  while (auto c = cur.last_child()) cur = std::move(*c);
  return cur;
}

// The leaf after the node's subtree in document order (not limited to a subtree).
template <typename N>
std::optional<N> next_leaf(const N& n) {
  N cur = n;
  for (;;) {
    if (auto s = cur.next_sibling()) return first_leaf(*s);
    auto p = cur.parent();
    if (!p) return std::nullopt;
    cur = std::move(*p);
  }
}

template <typename N>
std::optional<N> prev_leaf(const N& n) {
  N cur = n;
  for (;;) {
    if (auto s = cur.prev_sibling()) return last_leaf(*s);
    auto p = cur.parent();
    if (!p) return std::nullopt;
    cur = std::move(*p);
  }
}

}  // namespace nav
}  // namespace qelvish::core
