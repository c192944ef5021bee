#pragma once
// What a code command or a lens command hands to the editor: line edits of any number of files
// become protocol text edits, and the editor-side actions (reveal, selection, rename, line
// annotation, diagnostic, client command) in the document the command ran in travel with
// positions in the text that document has once its own edits are applied.
//
// deliver_change is the one way commands send edits. A result that changes nothing (no edit, no
// editor action) is refused with that reason, and no empty edit is ever sent. Edits that would
// change a file whose function bodies were skipped are refused (-32803,
// go_code_cmd::skipped_bodies_refusal) and nothing is sent. Before anything goes out, every
// document the result touches is checked against the version its snapshot was taken at, and a
// file that no editor has open against its disk text (a document the user changed meanwhile, or
// a file changed on disk, fails the delivery: nothing is sent). Deliveries take turns from that
// check until the editor has answered the edit, so a second result computed on the same text is
// checked against the change the first one caused and is not sent. An editor that declared
// "qelvish.go/apply-editor-based-change" gets everything in that one request. Any other editor
// gets the edits through the standard workspace/applyEdit, as versioned document changes (null
// version for files not open) when it supports them, and the editor-side actions as far as the
// standard protocol carries them: a line annotation becomes window/showMessage, a reveal, a
// selection or the name of a rename a window/showDocument with that selection (when supported),
// the navigation chooser and the references view are shown by the server itself
// (handlers/locs/places.hpp); a diagnostic is dropped (logged), and any other client command
// fails the delivery naming the missing capability. Edits for an editor that takes none (it
// declares no workspace/applyEdit, or answered it "method not found") are refused (-32803 with
// that reason; nothing is sent), and so is a client command it cannot run. In full mode a rename
// is never asked for: the name is selected instead. Success means the editor reported the edit
// applied: an error answer, a null answer or `applied: false` is the editor's refusal (-32803
// with its failureReason or its error's message, logged as routine), never a server failure.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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
#include "go/lang_server/command_api/command_api.hpp"
#include "go/lang_server/handlers/common.hpp"
#include "go/proj/find/ref_target.hpp"
#include "go/proj/proj.hpp"

namespace qelvish::go_ls {

using go_code_cmd::AddDiagnostic;
using go_code_cmd::AnnotateLine;
using go_code_cmd::AnnotationKind;
using go_code_cmd::ByteRange;
using go_code_cmd::CodeCmdResult;
using go_code_cmd::EditorBasedChange;
using go_code_cmd::ExecuteCmd;
using go_code_cmd::InvokeRename;
using go_code_cmd::Reveal;
using go_code_cmd::SetSelection;

// The text each file had when the command computed its edits of it (their end positions are
// read in it, handlers::line_edits_to_text_edits); empty for a file the command creates.
using OldTexts = std::function<core::SharedStr(const url::Url&)>;

// The old texts of a command that ran on `doc` over `snap`: the document's own text, else the
// file's text in the snapshot, else empty.
OldTexts old_texts_of(const GoProjSnapshot& snap, const handlers::DocCtx& doc);

// The argument list of a lens command about a declaration: the document's URL string, then the
// target's JSON object.
nlohmann::json ext_ref_target_args(const url::Url& url, const go_proj::find::ExtRefTarget& t);

// The params of the request: {changes, editorUrl, stateChanges}, without `changes` when no file
// is edited; the positions of the editor actions are those of the document's text once its edits
// are applied. In full mode line annotations carry no " (zv)" tag and a rename becomes the
// selection of the name (the server has no rename there). An added diagnostic carries
// `doc_version`, the version its text had when it was computed (give none when the change edits
// the document: its next version is the editor's). Line edits of the document out of order are a
// broken invariant.
nlohmann::json editor_change_params(const CodeCmdResult& r, const OldTexts& old_texts,
                                    bool full_lsp = false,
                                    std::optional<std::int32_t> doc_version = std::nullopt);

// The params of workspace/applyEdit for the result's text edits: {edit: {documentChanges: [...]}}
// with each file's version from `version_of` (null when not open), or {edit: {changes}} when the
// editor takes no document changes. Files without edits are left out.
nlohmann::json apply_edit_params(
    const CodeCmdResult& r, bool document_changes,
    const std::function<std::optional<std::int32_t>(const url::Url&)>& version_of,
    const OldTexts& old_texts);

// The text edits of the result as a workspace edit ({changes}); files without edits are left
// out. None when the result has no edit.
std::optional<lsp::WorkspaceEdit> workspace_edit_of(const CodeCmdResult& r,
                                                    const OldTexts& old_texts);

// Whether workspace/applyEdit may be sent: the editor declares it and has not refused it.
bool takes_apply_edit(const lsp::EditorCaps& caps);
// Whether the editor takes the edits of a command: takes_apply_edit, or it declares
// "qelvish.go/apply-editor-based-change".
bool takes_edits(const lsp::EditorCaps& caps);

// Whether the server command `id` can run for the editor: a dialogue that ends in an edit
// (is_edit_dialogue) only where the edit can be sent and the dialogue's lists shown (shows_lists
// in chooser.hpp). Lenses and code actions offer only these, and the command refuses to run
// otherwise, before it asks the user anything.
bool runs_for_editor(std::string_view id, const lsp::EditorCaps& caps);
// Why the command `id` cannot run for the editor (the command's id, then what the editor
// lacks); none when it can.
std::optional<std::string> why_not_run(std::string_view id, const lsp::EditorCaps& caps);

// Sends the result of a command that ran on `doc` over `snap` (doc's edit_base, when set, holds
// the versions to check) and waits for the editor's answer. Success only when the editor
// applied it; its value is what the command answers: null, or the places the editor could be
// sent to as Location[].
CmdAnswer deliver_change(const lsp::Client& client, const GoProjSnapshot& snap,
                         const handlers::DocCtx& doc, CodeCmdResult r);

}  // namespace qelvish::go_ls
