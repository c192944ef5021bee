#pragma once
// What a code command or a lens command hands to the editor: line edits of any number of files
// become protocol text edits, and the editor-side actions (reveal, selection, rename, line
// annotation, diagnostic, client command) in the document the command ran in travel with
// positions in the text that document has once its own edits are applied.
//
// deliver_change is the one way commands send edits. Before anything goes out, every document
// the result touches is checked against the version its snapshot was taken at (a document the
// user changed meanwhile fails the delivery: nothing is sent). An editor that declared
// "qelvish.go/apply-editor-based-change" gets everything in that one request. Any other editor
// gets the edits through the standard workspace/applyEdit, as versioned document changes (null
// version for files not open) when it supports them; the editor-side actions that need the
// custom request are dropped (logged), except the navigation chooser, which the server then
// shows itself. Success means the editor reported the edit applied: an error answer, a null
// answer or `applied: false` is a failure.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/diff/diff.hpp"
#include "core/lsp/raw.hpp"
#include "core/lsp/service.hpp"
#include "core/lsp/types.hpp"
#include "go/checker/diag.hpp"
#include "go/code_cmd/editor_change.hpp"
#include "go/lang/module/go_file.hpp"
#include "go/lang_server/handlers/common.hpp"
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

// The params of workspace/applyEdit for the result's text edits: {edit: {documentChanges: [...]}}
// with each file's version from `version_of` (null when not open), or {edit: {changes}} when the
// editor takes no document changes. Files without edits are left out.
nlohmann::json apply_edit_params(
    const CmdResult& r, bool document_changes,
    const std::function<std::optional<std::int32_t>(const url::Url&)>& version_of);

// Sends the result of a command that ran on `doc` (from the command's snapshot; its edit_base,
// when set, holds the versions to check) and waits for the editor's answer. Success only when
// the editor applied it.
std::expected<void, lsp::LspError> deliver_change(const lsp::Client& client,
                                                  const handlers::DocCtx& doc, CmdResult r);

}  // namespace qelvish::go_ls
