#pragma once
// The text a postfix item puts into the document, as one completion edit: the command's line
// edits of the document turned into the item's `textEdit` and `additionalTextEdits`. An editor
// that never runs `CompletionItem.command` then gets the same text as one that does.
//
// The main edit replaces only the template's name typed after the dot, and its text is one line
// of the rewrite, the one the caret goes to: an editor that inserts the completion at the start
// of the typed word, or that cannot put a line break into it, still gets the whole rewrite. The
// receiver and the dot (`err.`), with what the rewrite puts before that line, are an additional
// edit that ends where the main edit starts; what the rewrite puts after that line is an
// additional edit from the next line on, and so are the other edits (an import the template
// needs). No additional edit lies after the main edit on its line, so an editor that applies the
// main edit first and the additional ones after it, at their positions, gets the same text.
//
// With snippets the caret or selection the command asks for becomes `$0` or `${1:...}` when it
// lies in the main edit's line. Without, the main edit's text starts after its last "(": an
// editor that takes the completion text only up to a "(" (as it strips a call's arguments) still
// inserts all of it.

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
  lsp::TextEdit edit;  // the template's name: one line, holding the cursor; one line of text
  std::vector<lsp::TextEdit> additional;
  bool snippet = false;
};

// The completion edit of a template whose command changes `old_text` by `edits` (in order, as
// diff::diff_texts gives them); none when no edit covers the selector or the rewrite cannot be
// split so.
std::optional<PostfixEdit> postfix_completion_edit(std::string_view old_text,
                                                   const std::vector<diff::LineEdit>& edits,
                                                   const PostfixPlace& at, bool snippets);

}  // namespace qelvish::go_ls
