#pragma once
// Test helpers: Go text parsed into a shared or editable tree, nodes found by kind and text, and
// the Go oracle that tells whether removing parentheses keeps a file's syntax tree.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/core/model/layer.hpp"
#include "core/url/url.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/parser/parser.hpp"
#include "tests/support/go_corpus.hpp"
#include "tests/support/temp_dir.hpp"

namespace qelvish::go_code_cmds::testing {

inline core::RawTree parse_tree(const std::string& text) {
  core::RawTree t = go_lang::parse_go_file(
      core::make_shared_str(text), std::make_shared<const url::Url>(url::Url::main_go_test()));
  t.compute_len(t.root());
  return t;
}
inline core::RawNode parse_raw(const std::string& text) {
  core::RawTree t = parse_tree(text);
  const core::NodeId root = t.root();
  return core::RawNode(core::share_tree(std::move(t)), root);
}
inline core::StNode parse_st(const std::string& text) {
  core::RawTree t = parse_tree(text);
  const core::NodeId root = t.root();
  return core::StNode(core::StModel(std::move(t)), root);
}

// The n-th node (pre-order) of kind k whose text is `text` (any text when empty).
template <typename N>
std::optional<N> find_kind(const N& root, go_lang::GoNodeKind k, std::string_view text = {},
                           int n = 0) {
  for (const N& d : root.descendants()) {
    if (!d.kind().is_composite(go_lang::raw(k))) continue;
    if (!text.empty() && d.text_string() != text) continue;
    if (n-- == 0) return d;
  }
  return std::nullopt;
}
// The n-th token of kind k whose text is `text` (any text when empty).
template <typename N>
std::optional<N> find_tok(const N& root, go_lang::GoTokenKind k, std::string_view text = {},
                          int n = 0) {
  for (const N& d : root.descendants()) {
    if (!d.kind().is_token_of(go_lang::raw(k))) continue;
    if (!text.empty() && d.text_string() != text) continue;
    if (n-- == 0) return d;
  }
  return std::nullopt;
}

// Runs the Go helper of tests/paren_oracle over (original, edited) texts: per pair "same",
// "differ", "broken: ..." or "orig-broken". Empty when the helper cannot run.
inline std::vector<std::string> paren_oracle(
    const std::vector<std::pair<std::string, std::string>>& pairs) {
  test::TempDir dir;
  std::string list;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const std::string a = "a" + std::to_string(i) + ".go", b = "b" + std::to_string(i) + ".go";
    dir.write(a, pairs[i].first);
    dir.write(b, pairs[i].second);
    list += dir.path(a).string() + "\t" + dir.path(b).string() + "\n";
  }
  dir.write("list.txt", list);
  std::vector<std::string> out;
  const auto bin = test_support::go_helper_binary(std::string(QELVISH_SOURCE_DIR) +
                                                  "/go/code_cmds/tests/paren_oracle/main.go");
  if (!bin) return out;
  const std::string cmd = "'" + *bin + "' < '" + dir.path("list.txt").string() + "' 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  std::string line;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p)) {
    line += buf;
    if (line.back() != '\n') continue;
    line.pop_back();
    out.push_back(line);
    line.clear();
  }
  if (::pclose(p) != 0) out.clear();
  return out;
}

}  // namespace qelvish::go_code_cmds::testing
