#pragma once
// Shortcuts: code actions that put the server's navigation searches and the lens commands into
// the editor's code-action menu at the cursor. Offering only looks at the one or two tokens at
// the cursor and stores what running needs; running searches (navigation shortcuts) or hands the
// matching lens command to the editor (action shortcuts), and answers exactly one editor
// operation, never a text edit: the navigation chooser ("zorvantic.show.nav.chooser"), the
// references view ("zorvantic.refs.showRefsInView"), a lens command, a rename at the cursor, or a
// line annotation saying that nothing was found.
//
// Registered after the code commands, in this order and under these settings:
// show.refs (/codeAction/showRefs), rename (/codeAction/rename, not in full mode), impl.intfc
// (always), run.or.debug.main and run.or.debug.test (/codeAction/runDebug; "Debug" entries only
// outside full mode), move.decl and change.sign (/codeAction/navigate), then, with
// /codeAction/navigate, show.ty.intfcs, show.intfc.impls, show.intfc.method.impls,
// show.method.impl.methods, show.ty.methods and show.pack.imports. Shortcuts are asked in every
// package, the standard library's and dependencies' too.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "go/code_cmd/raw_cmd.hpp"
#include "go/code_cmd/registry.hpp"
#include "go/config/config.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/lang_server/chooser/nav_chooser/nav_chooser.hpp"
#include "go/lang_server/command_api/command_api.hpp"
#include "go/proj/find/ext_ref_target_json.hpp"
#include "go/proj/find/ref_target.hpp"
#include "go/proj/find/target_finder.hpp"

namespace qelvish::go_ls::shortcuts {

using go_code_cmd::CmdAction;
using go_code_cmd::CmdChecker;
using go_code_cmd::CmdCtx;
using go_code_cmd::CmdOutcome;
using go_code_cmd::CodeCmdResult;
using go_code_cmd::Diag;
using go_code_cmd::EditorBasedChange;
using go_proj::find::ExtRefTarget;
using go_proj::find::FoundTarget;

// Registers the thirteen shortcuts the settings switch on, after what `reg` holds.
void register_shortcuts(go_code_cmd::CodeCmdRegistry& reg, const go_config::GoLsConfig& settings);

// The shortcuts, one factory each (the registration order above).
std::shared_ptr<const go_code_cmd::RawCodeCmd> show_refs_shortcut();
std::shared_ptr<const go_code_cmd::RawCodeCmd> rename_shortcut();
std::shared_ptr<const go_code_cmd::RawCodeCmd> impl_intfc_shortcut();
std::shared_ptr<const go_code_cmd::RawCodeCmd> run_or_debug_main_shortcut(bool debug_offered);
std::shared_ptr<const go_code_cmd::RawCodeCmd> run_or_debug_test_shortcut(bool debug_offered);
std::shared_ptr<const go_code_cmd::RawCodeCmd> move_decl_shortcut();
std::shared_ptr<const go_code_cmd::RawCodeCmd> change_sign_shortcut();
std::shared_ptr<const go_code_cmd::RawCodeCmd> show_ty_intfcs_shortcut();
std::shared_ptr<const go_code_cmd::RawCodeCmd> show_intfc_impls_shortcut();
std::shared_ptr<const go_code_cmd::RawCodeCmd> show_intfc_method_impls_shortcut();
std::shared_ptr<const go_code_cmd::RawCodeCmd> show_method_impl_methods_shortcut();
std::shared_ptr<const go_code_cmd::RawCodeCmd> show_ty_methods_shortcut();
std::shared_ptr<const go_code_cmd::RawCodeCmd> show_pack_imports_shortcut();

// Whether the shortcut's only answer is an operation for the editor's extension (a rename at the
// cursor, or a lens command): for an editor that does not declare
// "qelvish.go/apply-editor-based-change" the code action runs the server command that the
// operation names instead (the dialogue then runs in the server), and a shortcut whose operation
// names no server command is not offered, nor one whose command needs a chooser the editor
// cannot show. The navigation shortcuts and "Show refs" work everywhere (the server shows their
// places itself).
bool needs_editor_extension(std::string_view id);

// Whether `id` names a shortcut (every shortcut's id starts with "shortcut."). A shortcut's run
// answers one editor operation and never a text edit, so there is no edit to work out for it
// before the user picks it.
bool is_shortcut(std::string_view id);

// ---- Helpers the shortcuts share ----

// The one or two tokens touching the request's offset, in text order.
std::vector<core::RawNode> tokens_at(const CmdCtx& ctx);
// Whether a refactoring may change the document's code: a file of the build, in a package of the
// workspace's own modules (never the standard library or a dependency).
bool refactorable(const CmdCtx& ctx);
// The first identifier token at the offset whose parent has kind `parent`.
std::optional<core::RawNode> id_with_parent(const CmdCtx& ctx, go_lang::GoNodeKind parent);

// The answer of exec: one editor operation in the document, no text edits.
CodeCmdResult one_op(const CmdCtx& ctx, EditorBasedChange op);
// The answer when the arguments no longer fit the snapshot: no operation.
CodeCmdResult no_op(const CmdCtx& ctx);

// The Ty target of the type definition named at the cursor whose type is an interface
// (`intfc`) or is not (a definition without type counts as no interface).
std::optional<ExtRefTarget> ty_def_target_at(const CmdCtx& ctx, bool intfc);
// The declaration of the target the arguments name when its node has kind `kind`.
std::optional<FoundTarget> found_decl(const CmdCtx& ctx, const nlohmann::json& args,
                                      go_lang::GoNodeKind kind);

// The action's arguments read back as a target; anything else is the framework's fault
// "raw_code_cmd: failed from_value" (invalid params).
ExtRefTarget target_arg(const nlohmann::json& args);
// The same for a string.
std::string string_arg(const nlohmann::json& args);

// The target of a top-level function or method declaration (Method when it has a receiver,
// which must be readable); none otherwise.
std::optional<ExtRefTarget> fn_decl_target(const go_lang::GoPackId& pid, const core::RawNode& fn);

// The chooser of the items titled `title`, or, without items, an info annotation `empty` at the
// start of `anchor`.
EditorBasedChange nav_chooser_or_title(std::string title, std::vector<NavItem> items,
                                       std::string empty, const core::RawNode& anchor);

// Sorts by a key: byte order of UTF-8, a proper prefix first; `lower` compares the Unicode
// lower-case forms.
void sort_targets(std::vector<ExtRefTarget>& ts, std::string ExtRefTarget::*key, bool lower);

// One chooser entry per target whose declaration is found and passes `keep`, labelled by
// `label`; description "(<import path>)", the declaration's node, and its name token as select
// range (the node itself when it has none).
std::vector<NavItem> decl_items(
    const go_proj::GoProjSnapshot& snap, const std::vector<ExtRefTarget>& ts,
    const std::function<bool(const ExtRefTarget&, const FoundTarget&)>& keep,
    const std::function<std::string(const ExtRefTarget&, const FoundTarget&)>& label);

// decl_items of type definitions labelled by `icon` and the type's name.
std::vector<NavItem> ty_def_items(const go_proj::GoProjSnapshot& snap,
                                  const std::vector<ExtRefTarget>& ts, std::string_view icon);

// The text of a node's first identifier child token; "" when it has none.
std::string name_of(const core::RawNode& n);

}  // namespace qelvish::go_ls::shortcuts
