#pragma once
// The server's settings: the full-protocol switch, set by the server itself at initialisation,
// and the 38 boolean flags of the editor's configuration section "zorvantic", each read by its
// JSON pointer. Every flag is false until the editor says otherwise; a missing or non-boolean
// value reads as false, so a flag the editor stops sending switches off.

#include <array>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace qelvish::go_config {

// The client flags, in the order of the configuration table: the X-macro gives each its field
// name and its JSON pointer.
#define QELVISH_GO_LS_CLIENT_FLAGS(X)                               \
  X(internal, "/internal")                                          \
  X(download_deps, "/downloadDeps")                                 \
  X(update_imports_on_rename, "/updateImportsOnRename")             \
  X(update_refs_on_move, "/updateRefsOnMove")                       \
  X(unhandled_errors_enabled, "/unhandledErrorsEnabled")            \
  X(iterable_expr_stmts_enabled, "/iterableExprStmtsEnabled")       \
  X(broken_refs_enabled, "/brokenRefsEnabled")                      \
  X(unused_imports_enabled, "/unusedImportsEnabled")                \
  X(depr_refs_enabled, "/deprRefsEnabled")                          \
  X(shadow_inspection_enabled, "/shadowInspectionEnabled")          \
  X(unreachable_stmts_enabled, "/unreachableStmtsEnabled")          \
  X(unused_writes_enabled, "/unusedWritesEnabled")                  \
  X(check_empty_intfcs_enabled, "/checkEmptyIntfcsEnabled")         \
  X(check_redundant_parens_enabled, "/checkRedundantParensEnabled") \
  X(go_checks, "/go/checks")                                        \
  X(code_lens_run_debug, "/codeLens/runDebug")                      \
  X(code_lens_debug_table_test, "/codeLens/debugTableTest")         \
  X(code_lens_impl_intfc, "/codeLens/implIntfc")                    \
  X(code_lens_move_decl, "/codeLens/move/decl")                     \
  X(code_lens_change_sign, "/codeLens/change/sign")                 \
  X(code_lens_refs, "/codeLens/refs")                               \
  X(overlays_refs_fields, "/overlays/refs/fields")                  \
  X(inlay_refs, "/inlay/refs")                                      \
  X(code_lens_impls, "/codeLens/impls")                             \
  X(code_lens_methods, "/codeLens/methods")                         \
  X(code_lens_pack_imports, "/codeLens/packImports")                \
  X(code_lens_show_unused, "/codeLens/showUnused")                  \
  X(code_lens_proto_goto_type, "/codeLens/proto/goto/type")         \
  X(code_lens_proto_go_refs, "/codeLens/proto/go/refs")             \
  X(code_lens_proto_go_impls, "/codeLens/proto/go/impls")           \
  X(open_only_ref, "/openOnlyRef")                                  \
  X(code_action_run_debug, "/codeAction/runDebug")                  \
  X(code_action_navigate, "/codeAction/navigate")                   \
  X(code_action_show_refs, "/codeAction/showRefs")                  \
  X(code_action_rename, "/codeAction/rename")                       \
  X(debug_inline_values_enabled, "/debug/inlineValuesEnabled")      \
  X(postfix_completion_enabled, "/postfixCompletionEnabled")        \
  X(use_refs_view, "/useRefsView")

struct GoLsConfig {
  // Full-protocol mode: the start-up switch, copied in at initialisation, never read from the
  // editor.
  bool full_lsp = false;
#define QELVISH_X(field, ptr) bool field = false;
  QELVISH_GO_LS_CLIENT_FLAGS(QELVISH_X)
#undef QELVISH_X

  bool operator==(const GoLsConfig&) const = default;
};

// The JSON pointers of the client flags, in table order.
inline constexpr std::array<std::string_view, 38> kClientFlagPointers = {
#define QELVISH_X(field, ptr) std::string_view(ptr),
    QELVISH_GO_LS_CLIENT_FLAGS(QELVISH_X)
#undef QELVISH_X
};

// The settings read from `section` (the first element of the editor's configuration answer),
// keeping `full_lsp` of `base`. Any flag whose pointer does not reach a JSON boolean is false,
// whatever `section` is (null, an array, a number...).
GoLsConfig read_ls_config(const nlohmann::json& section, const GoLsConfig& base);

}  // namespace qelvish::go_config
