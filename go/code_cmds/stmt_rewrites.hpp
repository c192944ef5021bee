#pragma once
// What the if/else, declaration-form and function-literal rewrites share beyond the command
// frame: an offer gives the node id its action carries (or none) from the document's shared
// tree; a body edits the frame's editable copy, reprints what it changed and gives the caret
// offset in the new text when it places one.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/core/model/st/st_model.hpp"
#include "go/code_cmd/common.hpp"

namespace qelvish::go_ty {
template <typename S>
struct BasicDeclRef;
}  // namespace qelvish::go_ty

namespace qelvish::go_code_cmds {

using Offer = std::optional<core::NodeId>;
using Caret = std::optional<std::uint32_t>;

// A body whose node lacks a part it needs (stale arguments): the command refuses.
[[noreturn]] void stop(std::string_view cmd, std::string_view what);

// The end offset of a node of the copy in the current text.
inline std::uint32_t end_of(const go_code_cmd::EditCopy& copy, const core::StNode& n) {
  return copy.offset_of(n) + n.len();
}

// A command whose action carries one node id, offered from the tokens at the range start or,
// for a quick fix, from the request's diagnostics (exactly one of the two offers is set).
struct NodeCmdSpec {
  std::string_view id;
  std::string_view title;
  go_code_cmd::CmdKind kind;
  Offer (*offer)(const core::RawNode& root, std::uint32_t offset);
  Caret (*body)(const go_code_cmd::EditCopy& copy, const core::StNode& node);
  Offer (*diag_offer)(const core::RawNode& root,
                      std::span<const go_code_cmd::Diag> diags) = nullptr;
};
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_node_cmd(const NodeCmdSpec& spec);

// The type checker of the command's package with the top-level declaration around `n` checked;
// none when it cannot be built (a file that is never checked, see go_code_cmd::file_checked,
// or a failure while checking); a command that needs it says so with needs_types(). It is the
// pooled checker that requests share (go_query::cached_pack_checker): what earlier requests of
// the same snapshot checked is not checked again. The caller has it to itself while it holds it.
using CheckerHandle = std::shared_ptr<go_code_cmd::CmdChecker>;
CheckerHandle checker_around(const go_code_cmd::CmdCtx& ctx, const core::RawNode& n);

// The declarations visible at `n` (as go_ty::resolve_at lists them), read from the checker's
// resolution of the package instead of resolving the package again: outside function bodies its
// file scope, in a function body a walk of that body alone. Its records are not changed; its
// interner may gain texts.
std::vector<go_ty::BasicDeclRef<std::string>> visible_defs(const go_code_cmd::CmdCtx& ctx,
                                                           go_code_cmd::CmdChecker& cx,
                                                           const core::RawNode& n);

// The result of a body: the copy's diff, with the caret when the body placed one.
go_code_cmd::CodeCmdResult finish_with_caret(const go_code_cmd::EditCopy& copy, Caret caret);

}  // namespace qelvish::go_code_cmds
