#pragma once
// The text a postfix item puts into the document, as one completion edit: the command's line
// edits of the document turned into the item's `textEdit` (the selector `expr.<word>` and what
// the template rewrites around it, on the cursor's line) plus `additionalTextEdits` (an import
// the template needs, or what the rewrite changes on other lines). An editor that never runs
// `CompletionItem.command` then gets the same text as one that does.
//
// The main edit starts at the selector, so the item's filter text is the selector's left side
// and the label (`err.ifnil`), which matches what the editor sees typed in the edit's range.
// With snippets the caret or selection the command asks for becomes `$0` or `${1:...}`.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/diff/diff.hpp"
#include "core/lsp/types.hpp"

namespace qelvish::go_ls {

// Where the template applies: the selector's start and the cursor, byte offsets of `old_text`;
// the caret or selection the command asks for, byte offsets of the edited text.
struct PostfixPlace {
  std::uint32_t sel_start = 0;
  std::uint32_t cursor = 0;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> caret;  // start, length
};

struct PostfixEdit {
  lsp::TextEdit edit;  // on the cursor's line, containing the cursor
  std::vector<lsp::TextEdit> additional;
  std::string filter_text;
  bool snippet = false;
};

// The completion edit of a template whose command changes `old_text` by `edits` (in order, as
// diff::diff_texts gives them); none when no edit covers the selector.
std::optional<PostfixEdit> postfix_completion_edit(std::string_view old_text,
                                                   const std::vector<diff::LineEdit>& edits,
                                                   const PostfixPlace& at, std::string_view label,
                                                   bool snippets);

}  // namespace qelvish::go_ls
