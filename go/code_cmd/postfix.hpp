#pragma once
// Postfix templates: after `expr.` completion offers templates ("if", "var", "len", a library
// function) that rewrite the selector `expr.<word>` into a statement or an expression built
// around `expr`. A postfix command lists its templates in `postfix` (RawCodeCmd) while the
// completion request is answered, and runs like any command when the editor executes the item's
// record: `exec_raw` finds the selector again at the recorded cursor offset.
//
// The word typed after the dot never narrows the list (the editor filters by label); the
// operand's type does, where the checked type shows that a template cannot give valid Go.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/core/model/raw/raw_node.hpp"
#include "go/code_cmd/raw_cmd.hpp"

namespace qelvish::go_code_cmd {

// Protocol completion-item kinds the templates use.
inline constexpr std::int32_t kItemFunction = 3;
inline constexpr std::int32_t kItemSnippet = 15;
inline constexpr std::int32_t kItemOperator = 24;

// What `postfix` is asked with besides the context: the checker of the completion request, with
// the top-level declaration around the cursor checked. Shared for the request only.
struct PostfixInput {
  CmdChecker& checker;
};

// One template as offered: `key` is the label and the word that selects it, `description` its
// display form ("if expr {}"), `detail` extra text (a function's signature), `data` the argument
// record its execution decodes.
struct PostfixItem {
  std::string id;
  std::string key;
  std::optional<std::string> description;
  std::optional<std::string> detail;
  std::optional<std::string> sort_text;
  std::optional<std::int32_t> kind;
  JsonBox data;
};

// The selector expression whose dot or selector name touches `offset` (the token ending at the
// offset first); with `in_expr_stmt` only one that is a whole expression statement of a block
// (not the condition or tag of an if, for or switch header, which the tree also holds as an
// expression statement).
std::optional<core::RawNode> find_postfix_sel(const go_lang::GoFile& file, std::uint32_t offset,
                                              bool in_expr_stmt);

// Whether a node (the shared tree's expression statement) stands as a statement of a block, of
// a case clause after its colon, or under a label.
bool stands_as_stmt(const core::RawNode& stmt);

}  // namespace qelvish::go_code_cmd
