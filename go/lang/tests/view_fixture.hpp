#pragma once
// Parsing helpers for the typed-view tests: one text parsed for any handle type,
// and lookups of nodes by kind and text.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/core/model/layer.hpp"
#include "core/url/url.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/parser/parser.hpp"

namespace qelvish::go_lang::testing {

inline core::RawTree parse_tree(const std::string& text) {
  return parse_go_file(core::make_shared_str(text),
                       std::make_shared<const url::Url>(url::Url::main_go_test()));
}

// The root of `text` parsed on layer N.
template <typename N>
N parse_root(const std::string& text);

template <>
inline core::RawNode parse_root<core::RawNode>(const std::string& text) {
  core::RawTree t = parse_tree(text);
  t.compute_len(t.root());
  const core::NodeId root = t.root();
  return core::RawNode(core::share_tree(std::move(t)), root);
}

// The tree stays alive until the test program ends: a borrowed handle keeps nothing.
template <>
inline core::RawRef parse_root<core::RawRef>(const std::string& text) {
  static std::mutex mu;
  static std::vector<core::RawNode> kept;
  core::RawNode root = parse_root<core::RawNode>(text);
  core::RawRef r(root);
  std::lock_guard lk(mu);
  kept.push_back(std::move(root));
  return r;
}

template <>
inline core::StNode parse_root<core::StNode>(const std::string& text) {
  core::RawTree t = parse_tree(text);
  t.compute_len(t.root());
  const core::NodeId root = t.root();
  return core::StNode(core::StModel(std::move(t)), root);
}

// The first node in pre-order that casts to T and whose text is `text` (any
// text when empty).
template <template <class> class T, typename N>
std::optional<T<N>> find(const N& root, std::string_view text = {}) {
  for (auto d = root.descendants(); auto n = d.next();) {
    if (!T<N>::can_cast(*n)) continue;
    if (!text.empty() && n->text_string() != text) continue;
    return T<N>::cast(std::move(*n));
  }
  return std::nullopt;
}

// The first token of kind k (with text `text` when given).
template <typename N>
std::optional<N> find_token(const N& root, GoTokenKind k, std::string_view text = {}) {
  for (auto d = root.descendants(); auto n = d.next();) {
    if (!n->kind().is_token_of(raw(k))) continue;
    if (!text.empty() && n->text_string() != text) continue;
    return n;
  }
  return std::nullopt;
}

template <typename T>
std::string text_of(const std::optional<T>& v) {
  return v ? v->node().text_string() : std::string("<none>");
}

}  // namespace qelvish::go_lang::testing
