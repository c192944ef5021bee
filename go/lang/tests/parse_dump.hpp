#pragma once
// Compact tree form for parser tests: Kind[child child ...] for composites, the
// text of each non-trivia token, <;> for an automatic semicolon.

#include <string>

#include "core/core/model/raw/raw_tree.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/lang/parser/parser.hpp"

namespace qelvish::go_lang::testing {

inline void compact(const core::RawTree& t, core::NodeId id, std::string& out) {
  const core::NodeKind k = t.kind(id);
  if (k.is_token()) {
    if (is_trivia(static_cast<GoTokenKind>(k.kind))) return;
    if (!out.empty() && out.back() != '[') out += ' ';
    auto text = t.token_text(id);
    out += text.empty() ? std::string("<;>") : std::string(text);
    return;
  }
  if (!out.empty() && out.back() != '[') out += ' ';
  out += node_kind_name(static_cast<GoNodeKind>(k.kind));
  out += '[';
  for (core::NodeId c = t.first_child(id); !c.is_null(); c = t.next_sibling(c)) compact(t, c, out);
  out += ']';
}

struct Parsed {
  core::RawTree tree;
  std::string shape;                // compact form of the root's children
  std::vector<std::string> errors;  // "message@offset"
};

// With `decls`, function declarations' bodies are skipped (parse_go_file_decls).
inline Parsed parse(std::string text, bool decls = false) {
  auto shared = core::make_shared_str(std::move(text));
  core::RawTree tree =
      decls ? parse_go_file_decls(shared, nullptr) : parse_go_file(shared, nullptr);
  std::string shape;
  for (core::NodeId c = tree.first_child(tree.root()); !c.is_null(); c = tree.next_sibling(c))
    compact(tree, c, shape);
  std::vector<std::string> errors;
  for (const auto& e : tree.errs())
    errors.push_back(syntax_error_message(e) + "@" + std::to_string(e.offset));
  return Parsed{std::move(tree), std::move(shape), std::move(errors)};
}

}  // namespace qelvish::go_lang::testing
