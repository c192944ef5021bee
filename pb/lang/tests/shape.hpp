#pragma once
// Compact forms of `.proto` trees for table tests: composites as Kind[children], real tokens as
// their text, trivia left out; errors as "message@offset".

#include <string>
#include <vector>

#include "core/core/model/raw/raw_tree.hpp"
#include "pb/lang/parser.hpp"

namespace qelvish::pb_lang::testing {

inline core::RawTree parse(const std::string& text) {
  return parse_proto(core::make_shared_str(text), nullptr);
}

inline std::string node_shape(const core::RawTree& t, core::NodeId id) {
  const core::NodeKind k = t.kind(id);
  if (k.is_token()) return std::string(t.token_text(id));
  std::string out(node_kind_name(static_cast<PbNodeKind>(k.kind)));
  out += '[';
  bool first = true;
  for (core::NodeId c : core::IdChildren(t, id)) {
    if (t.is_token(c) && is_trivia(static_cast<PbTokenKind>(t.kind(c).kind))) continue;
    if (!first) out += ' ';
    out += node_shape(t, c);
    first = false;
  }
  return out + "]";
}

// The shapes of the root's children.
inline std::string shape(const core::RawTree& t) {
  std::string s = node_shape(t, t.root());
  return s.substr(5, s.size() - 6);  // without "Root[" and "]"
}

inline std::vector<std::string> errors(const core::RawTree& t) {
  std::vector<std::string> out;
  for (const core::SyntaxError& e : t.errs())
    out.push_back(syntax_error_message(e) + "@" + std::to_string(e.offset));
  return out;
}

}  // namespace qelvish::pb_lang::testing
