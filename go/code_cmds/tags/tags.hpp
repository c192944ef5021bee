#pragma once
// What the struct tag commands share: the struct field at an offset, the value of a field's tag
// and whether it holds a json key.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "go/lang/ast/ast.hpp"

namespace qelvish::go_code_cmds::tags {

// The innermost struct field around the tokens touching `offset`: a token that is no whitespace
// first (the caret before a nested field's name means that field, not the one around it), then
// the left token before the right one.
template <typename N>
std::optional<go_lang::FieldSpec<N>> field_at_offset(const N& root, std::uint32_t offset) {
  if (offset > root.len()) return std::nullopt;
  std::vector<N> toks = root.tokens_at_offset(offset);
  std::stable_partition(toks.begin(), toks.end(),
                        [](const N& t) { return !t.is_token_of(raw(go_lang::GoTokenKind::Ws)); });
  for (const N& tok : toks)
    for (std::optional<N> n = tok; n; n = n->parent())
      if (auto f = go_lang::FieldSpec<N>::cast_ref(*n)) return f;
  return std::nullopt;
}

// What to lay out after a field's tag changed: the struct type around it (tags are aligned in
// a column over neighbouring fields), the field itself when it has no parent.
template <typename N>
N relayout_of(const N& field) {
  auto p = field.parent();
  return p ? *p : field;
}

// The value a tag token stands for (escapes resolved, delimiters removed).
std::string tag_token_value(std::string_view text, bool raw);

// Whether a tag value holds a json key: a blank-separated part of at least five bytes that
// begins with "json:".
bool has_json_key(std::string_view value);

}  // namespace qelvish::go_code_cmds::tags
