#pragma once
// A map from paths (sequences of text segments, normally the decoded path of a file URL) to
// values, with exact lookup and prefix queries. Each operation costs one hash probe per segment.

#include <cstddef>
#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <xxhash.h>

namespace qelvish::trie {

// A path is any contiguous sequence of segments that convert to std::string_view
// (std::vector<std::string> from Url::segments, a span of string_view ...).
template <typename R>
concept PathRange = std::ranges::contiguous_range<R> && std::ranges::sized_range<R> &&
                    std::convertible_to < const std::ranges::range_value_t<R>
&, std::string_view > ;

// The prefix of a path that a query returns: its first i segments, never a copy.
template <typename R>
using PrefixOf = std::span<const std::ranges::range_value_t<R>>;

template <typename V>
class Trie;

// Segment keys: XXH3 over the bytes, looked up by std::string_view without a copy.
struct SegmentHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const {
    return static_cast<std::size_t>(XXH3_64bits(s.data(), s.size()));
  }
};
struct SegmentEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

template <typename V>
class TrieNode {
 public:
  using Children =
      absl::flat_hash_map<std::string, std::unique_ptr<TrieNode>, SegmentHash, SegmentEq>;

  const std::optional<V>& value() const { return value_; }
  const Children& children() const { return children_; }
  // The number of values held by this node and every node below it.
  std::size_t count() const { return count_; }

  // The child for one segment, or nullptr.
  const TrieNode* child(std::string_view segment) const {
    if (children_.empty()) return nullptr;
    auto it = children_.find(segment);
    return it == children_.end() ? nullptr : it->second.get();
  }

 private:
  friend class Trie<V>;

  TrieNode* child_mut(std::string_view segment) {
    return const_cast<TrieNode*>(std::as_const(*this).child(segment));
  }

  template <typename S>
  std::size_t insert(std::span<const S> path, V&& value) {
    if (path.empty()) {
      std::size_t r = value_.has_value() ? 0 : 1;
      value_ = std::move(value);
      count_ += r;
      return r;
    }
    std::string_view seg = path.front();
    TrieNode* c = child_mut(seg);
    if (c == nullptr) {
      auto node = std::make_unique<TrieNode>();
      c = node.get();
      children_.emplace(std::string(seg), std::move(node));
    }
    std::size_t r = c->insert(path.subspan(1), std::move(value));
    count_ += r;
    return r;
  }

  template <typename S>
  std::optional<V> remove(std::span<const S> path) {
    if (path.empty()) {
      std::optional<V> r = std::move(value_);
      value_.reset();
      if (r) --count_;
      return r;
    }
    if (children_.empty()) return std::nullopt;
    auto it = children_.find(std::string_view(path.front()));
    if (it == children_.end()) return std::nullopt;
    std::optional<V> r = it->second->remove(path.subspan(1));
    // A node whose subtree holds no value does not stay.
    if (it->second->count_ == 0) children_.erase(it);
    if (r) --count_;
    return r;
  }

  Children children_;
  std::optional<V> value_;
  std::size_t count_ = 0;
};

template <typename V>
class Trie {
 public:
  using Node = TrieNode<V>;

  Trie() = default;
  Trie(Trie&&) noexcept = default;
  Trie& operator=(Trie&&) noexcept = default;

  // The value stored at exactly this path; the empty path is the root.
  template <PathRange R>
  const V* get(const R& path) const {
    const Node* n = node(path);
    return n != nullptr && n->value_.has_value() ? &*n->value_ : nullptr;
  }
  template <PathRange R>
  V* get_mut(const R& path) {
    return const_cast<V*>(std::as_const(*this).get(path));
  }

  // Stores the value, replacing (and releasing) any old one. True when the path held none.
  template <PathRange R>
  bool insert(const R& path, V value) {
    return root_.insert(to_span(path), std::move(value)) == 1;
  }

  // Takes the value at the path out; prunes the nodes left without values.
  template <PathRange R>
  std::optional<V> remove(const R& path) {
    return root_.remove(to_span(path));
  }

  // The node at exactly this path, for callers that walk a subtree themselves.
  template <PathRange R>
  const Node* node(const R& path) const {
    const Node* n = &root_;
    for (const auto& seg : to_span(path)) {
      n = n->child(seg);
      if (n == nullptr) return nullptr;
    }
    return n;
  }

  // Every stored prefix of the path (the empty one and the path itself included), shortest first.
  template <PathRange R>
  std::vector<PrefixOf<R>> prefixes(const R& path) const {
    std::vector<PrefixOf<R>> out;
    walk(path, [&](PrefixOf<R> p) {
      out.push_back(p);
      return true;
    });
    return out;
  }

  // The outermost stored path that contains the given one.
  template <PathRange R>
  std::optional<PrefixOf<R>> shortest_prefix(const R& path) const {
    std::optional<PrefixOf<R>> r;
    walk(path, [&](PrefixOf<R> p) {
      r = p;
      return false;
    });
    return r;
  }

  // The innermost stored path that contains the given one.
  template <PathRange R>
  std::optional<PrefixOf<R>> longest_prefix(const R& path) const {
    std::optional<PrefixOf<R>> r;
    walk(path, [&](PrefixOf<R> p) {
      r = p;
      return true;
    });
    return r;
  }

  // Prefixes are slices of the caller's path: a temporary container would leave them dangling.
  template <PathRange R>
  requires(!std::ranges::borrowed_range<R>) void prefixes(R&&) const = delete;
  template <PathRange R>
  requires(!std::ranges::borrowed_range<R>) void shortest_prefix(R&&) const = delete;
  template <PathRange R>
  requires(!std::ranges::borrowed_range<R>) void longest_prefix(R&&) const = delete;

  const Node& root() const { return root_; }
  // The number of values in the trie.
  std::size_t size() const { return root_.count_; }
  bool empty() const { return root_.count_ == 0; }

 private:
  template <PathRange R>
  static PrefixOf<R> to_span(const R& path) {
    return PrefixOf<R>(std::ranges::data(path), std::ranges::size(path));
  }

  // Calls f with every stored prefix, shortest first, until f returns false.
  template <PathRange R, typename F>
  void walk(const R& path, F&& f) const {
    PrefixOf<R> p = to_span(path);
    const Node* n = &root_;
    for (std::size_t i = 0;; ++i) {
      if (n->value_.has_value() && !f(p.first(i))) return;
      if (i == p.size()) return;
      n = n->child(p[i]);
      if (n == nullptr) return;
    }
  }

  Node root_;
};

}  // namespace qelvish::trie
