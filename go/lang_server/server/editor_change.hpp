#pragma once
// What a code command or a lens command hands to the editor: line edits of any number of files
// become protocol text edits, and the editor-side actions (reveal, selection, rename, line
// annotation, diagnostic, client command) in the document the command ran in travel with
// positions in the text that document has once its own edits are applied. Everything goes out
// in one request, "qelvish.go/apply-editor-based-change"; the server never sends
// workspace/applyEdit.

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/diff/diff.hpp"
#include "core/lsp/raw.hpp"
#include "core/lsp/types.hpp"
#include "go/checker/diag.hpp"
#include "go/code_cmd/editor_change.hpp"
#include "go/lang/module/go_file.hpp"
#include "go/proj/find/ref_target.hpp"

namespace qelvish::go_ls {

using go_code_cmd::AddDiagnostic;
using go_code_cmd::AnnotateLine;
using go_code_cmd::AnnotationKind;
using go_code_cmd::ByteRange;
using go_code_cmd::EditorBasedChange;
using go_code_cmd::ExecuteCmd;
using go_code_cmd::InvokeRename;
using go_code_cmd::Reveal;
using go_code_cmd::SetSelection;

struct CmdResult {
  std::vector<EditorBasedChange> editor_changes;
  std::map<url::Url, std::vector<diff::LineEdit>> file_edits;
  url::Url url = url::Url::parse_own("file:///");
};

// One text edit per line edit: whole lines from `start` to `end`, the lines concatenated.
std::vector<lsp::TextEdit> text_edits_from_line_edits(const std::vector<diff::LineEdit>& edits);
std::vector<lsp::TextEdit> text_edits_from_diff(std::string_view old_text,
                                                std::string_view new_text);

// The argument list of a lens command about a declaration: the document's URL string, then the
// target's JSON object.
nlohmann::json ext_ref_target_args(const url::Url& url, const go_proj::find::ExtRefTarget& t);

// The params of the request for a document whose current text is `text`: {changes, editorUrl,
// stateChanges}. Line edits of the document out of order are a broken invariant.
nlohmann::json editor_change_params(const std::string& text, const CmdResult& r);

// Sends the request and waits for the answer (at most lsp::kClientCallLimit); an error answer
// is logged. `file` is the document the command ran in, from the command's snapshot.
void apply_editor_based_change(const lsp::Client& client, const go_lang::GoFile& file, CmdResult r);

}  // namespace qelvish::go_ls
