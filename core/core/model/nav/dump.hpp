#pragma once
// Debug dump of a subtree, the same on both handle layers:
//   <2 spaces per depth><Kind>:<id>[ text="<escaped>"]\n, children below.

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/core/input/utf8.hpp"
#include "core/core/model/raw/node.hpp"

namespace qelvish::core {

template <typename N>
void dump_subtree(const N& n, std::string& out, int depth = 0) {
  for (int i = 0; i < depth; ++i) out += "  ";
  const NodeKind k = n.kind();
  const Lang& lang = n.lang();
  if (k.is_token()) {
    out += '\'';
    out += lang.token_kind_name(k.kind);
    out += '\'';
  } else {
    out += lang.node_kind_name(k.kind);
  }
  fmt::format_to(std::back_inserter(out), ":{}", n.id().raw);
  if (k.is_token()) {
    out += " text=";
    auto t = n.text();
    utf8::append_quoted(out, std::string_view(t), false);
  }
  out += '\n';
  for (auto c = n.first_child(); c; c = c->next_sibling()) dump_subtree(*c, out, depth + 1);
}

}  // namespace qelvish::core
