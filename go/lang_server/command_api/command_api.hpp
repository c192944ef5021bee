#pragma once
// What every command of the server shares: its id, as a named constant, and what it answers.
//
// Server commands are those `workspace/executeCommand` runs; the commands library binds each id
// to its argument record and its handler in one table, from which the announced list and the
// dispatch derive. Lenses, shortcuts and code actions name the same ids here. Client commands
// are run by the editor's extension (the server hands them over in a lens or an editor change).

#include <algorithm>
#include <expected>
#include <string_view>
#include <utility>

#include "core/lsp/service.hpp"

namespace qelvish::go_ls {

// ---- Server commands ----

// Runs an offered code action: [CodeCmdData].
inline constexpr char kExecuteCodeCmd[] = "zorvantic.execute-code-cmd";
// The references / implementations of a declaration: [document URL, target, "Go" | "Proto"].
inline constexpr char kShowRefs[] = "zorvantic.show.refs";
inline constexpr char kShowImpls[] = "zorvantic.show.impls";
// About a declaration of a document: [document URL, target].
inline constexpr char kShowMethodIntfcs[] = "zorvantic.show.method.intfcs";
inline constexpr char kShowTyIntfcs[] = "zorvantic.show.ty.intfcs";
inline constexpr char kShowTyMethods[] = "zorvantic.show.ty.methods";
// The importers of a package: [document URL, package path, package kind].
inline constexpr char kShowPackImports[] = "zorvantic.show.pack.imports";
// A navigation chooser: [title, items].
inline constexpr char kShowNavChooser[] = "zorvantic.show.nav.chooser";
// Unused declarations: [document URL], [path] and [].
inline constexpr char kAnalyzeUnusedInFile[] = "zorvantic.analyze.unused.in.file";
inline constexpr char kAnalyzeUnusedInPath[] = "zorvantic.analyze.unused.in.path";
inline constexpr char kAnalyzeUnusedInWs[] = "zorvantic.analyze.unused.in.ws";
// The dialogues that change code: [document URL, type name] and [document URL, target].
inline constexpr char kImplIntfc[] = "zorvantic.impl.intfc";
inline constexpr char kMoveDecl[] = "zorvantic.move.decl";
inline constexpr char kChangeSign[] = "zorvantic.change.sign";
// From a lens of a .proto document to its Go declaration: [target, "Proto"].
inline constexpr char kNavToExtTgt[] = "zorvantic.nav.to.ext.tgt";
// Runs one test with `go test` in its package's folder and shows the outcome, for an editor that
// does not run tests itself: [mode, package path, test name].
inline constexpr char kGoTest[] = "zorvantic.go.test";

// The server commands whose run is a dialogue with the user that ends in a workspace edit (the
// list of interfaces, the move dialogue, the signature dialogue), whatever their arguments: they
// are offered, as lenses and as code actions, and run only for an editor that takes edits
// (takes_edits in chooser/editor_change.hpp).
inline constexpr std::string_view kEditDialogues[] = {kImplIntfc, kMoveDecl, kChangeSign};
inline bool is_edit_dialogue(std::string_view id) {
  return std::find(std::begin(kEditDialogues), std::end(kEditDialogues), id) !=
         std::end(kEditDialogues);
}

// ---- Client commands ----

// Run or debug a main package [mode, document URL] or a test [mode, package path, test name].
inline constexpr char kRunMain[] = "zorvantic.run.main";
inline constexpr char kRunTest[] = "zorvantic.run.test";
// The editor's references view.
inline constexpr char kShowRefsInView[] = "zorvantic.refs.showRefsInView";

// What a server command answers when it ends: a JSON value (null, or the places as Location[]
// when the command navigates and the editor can be sent nowhere) or the error its request
// answers.
using CmdAnswer = std::expected<lsp::Json, lsp::LspError>;

// The answer of a command whose work ended in `done`: null, or its error.
inline CmdAnswer answer_of(std::expected<void, lsp::LspError> done) {
  if (!done) return std::unexpected(std::move(done.error()));
  return lsp::Json(nullptr);
}
// A navigation's answer (null, or the places as Location[]) is the command's.
inline CmdAnswer answer_of(CmdAnswer a) {
  return a;
}

}  // namespace qelvish::go_ls
