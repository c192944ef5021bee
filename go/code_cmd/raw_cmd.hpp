#pragma once
// The code-command interface. A code command is one source transformation the server offers at
// a range (a code action) or at the cursor (a postfix template) and runs once the user picks
// it. Commands are stateless objects shared by every request thread; each call gets its own
// CmdCtx.
//
// Offering and running are two requests. Between them the editor holds the action's wire
// record, whose `data` is the JSON value the command wrote when offering (its arguments: node
// ids of the document as it was then, or a record of args.hpp). Running decodes that value,
// finds the nodes again, edits a private editable copy of the document's tree, reprints what
// changed and answers the line diff of the old and new text (common.hpp holds that frame).
//
// Failures: `actions` never fails on ordinary input (a token that does not fit offers
// nothing). `exec_raw` answers a CmdOutcome: a CodeCmdResult, or a CmdError: an argument that
// does not decode, a node id that names no node or a node of another kind (invalid params), or
// a command that refuses (the generic "code_cmd: failed to execute code action"). Frame helpers
// signal these by throwing CmdFailure; the registry (registry.hpp) is the boundary that catches
// it, and any other failure of one command, and turns it into the error value, so one broken
// command never ends a request for the others nor counts as a fatal error of the process.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "go/checker/diag.hpp"
#include "go/code_cmd/editor_change.hpp"
#include "go/lang/module/go_pack.hpp"

namespace qelvish::go_ty {
template <typename L, typename C>
class TyChecker;
struct StubBuildClient;
}  // namespace qelvish::go_ty

namespace qelvish::go_proj {
struct GoProjSnapshot;
}  // namespace qelvish::go_proj

namespace qelvish::go_code_cmd {

using go_checker::Diag;
using go_checker::JsonBox;

// The type checker of the enclosing top-level declaration that a code-action request invoked
// by the user carries (the one the request handlers check with).
using CmdChecker = go_ty::TyChecker<core::SharedLayer, go_ty::StubBuildClient>;

// A byte range of the document's current text.
struct CmdRange {
  std::uint32_t start = 0;
  std::uint32_t len = 0;
  std::uint32_t end() const { return start + len; }
};

// The context of one request: the pinned project, the document's package and file, and the
// range (the request's range for code actions, the cursor for postfix templates, the offered
// range again for an execution). Only read by commands. The snapshot is the caller's, which keeps
// it alive while the context is used; commands that read it include go/proj/proj.hpp.
struct CmdCtx {
  const go_proj::GoProjSnapshot& snap;
  go_lang::GoPack pack;
  go_lang::GoFile file;
  CmdRange range;
};

// Whether the context's file is type-checked with its package at all: a file the build leaves
// out (or whose package clause names another package) never is, so no checker holds its types.
bool file_checked(const CmdCtx& ctx);

// The kind of an offered action; protocol_kind gives its protocol text.
enum class CmdKind : std::uint8_t {
  QuickFix,
  Refactor,
  RefactorExtract,
  RefactorInline,
  RefactorRewrite,
  Source,
  SourceOrganizeImports,
  Empty,   // the empty kind ""
  NoKind,  // no kind member at all
};
// "quickfix", "refactor", ..., "" for Empty, none for NoKind.
std::optional<std::string_view> protocol_kind(CmdKind k);

// One offered action: the offering command's id, the title shown (without any suffix), a reason
// when it is shown disabled, its kind, and the JSON arguments its execution decodes.
struct CmdAction {
  std::string id;
  std::string title;
  std::optional<std::string> disabled;
  CmdKind kind = CmdKind::NoKind;
  JsonBox args;
};

// A command's offer before it becomes a CmdAction (RawCodeCmd::offer adds the command's id).
struct ActionDesc {
  std::string title;
  CmdKind kind = CmdKind::NoKind;
  JsonBox data;
  std::optional<std::string> disabled;
};

// Why an execution gave no result. InvalidParams: arguments or node ids that do not fit the
// document (JSON-RPC -32602); Internal: a failure inside the command (-32603); Failed: the
// command refused (answered "code_cmd: failed to execute code action"); Refused: the command
// declined for a reason the user reads (-32803 with the message, shown to the user).
struct CmdError {
  enum Kind : std::uint8_t { InvalidParams, Internal, Failed, Refused };
  Kind kind = Failed;
  std::string message;

  static CmdError invalid(std::string msg) { return {InvalidParams, std::move(msg)}; }
  static CmdError internal(std::string msg) { return {Internal, std::move(msg)}; }
  static CmdError refused(std::string msg) { return {Refused, std::move(msg)}; }
  // The command does not apply (any more): the generic failure answer.
  static CmdError failed();
  bool operator==(const CmdError&) const = default;
};

inline constexpr std::string_view kFailedToExecute = "code_cmd: failed to execute code action";

using CmdOutcome = std::expected<CodeCmdResult, CmdError>;

// Thrown by the frame helpers (argument decoding, node lookup, casts) and by command bodies
// that stop; caught where the registry calls the command.
class CmdFailure : public std::runtime_error {
 public:
  explicit CmdFailure(CmdError e) : std::runtime_error(e.message), error_(std::move(e)) {}
  const CmdError& error() const { return error_; }

 private:
  CmdError error_;
};

[[noreturn]] void throw_invalid(std::string msg);
[[noreturn]] void throw_failed();

// The completion input and item of postfix templates (declared with the postfix commands).
struct PostfixInput;
struct PostfixItem;

class RawCodeCmd {
 public:
  virtual ~RawCodeCmd() = default;

  // The command's fixed identifier ("flip.bin.op"): the registry's key and the `id` of the
  // wire record.
  virtual std::string_view id() const = 0;

  // Whether running the command needs the package's types. Such a command is not asked for
  // actions in a file that is never checked (file_checked): its run would fail there.
  virtual bool needs_types() const { return false; }

  // Appends the actions the command offers at ctx.range. `diags` are the request's diagnostics
  // of this server (quick fixes look for their inspection id); `checker` is present only for
  // requests the user invoked explicitly whose range start touches a token, holding the types
  // of the top-level declaration around it. Changes nothing but `out`.
  virtual void actions(const CmdCtx& ctx, std::span<const Diag> diags, CmdChecker* checker,
                       std::vector<CmdAction>& out) const;

  // Appends the postfix templates offered at the cursor; nothing for most commands.
  virtual void postfix(const CmdCtx& ctx, const PostfixInput& input,
                       std::vector<PostfixItem>& out) const;

  // Decodes `args` and runs the transformation on ctx.file. Does not check the document
  // version: the execution handler has done that.
  virtual CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const = 0;

 protected:
  // Appends `d` as an action of this command.
  void offer(std::vector<CmdAction>& out, ActionDesc d) const;
};

}  // namespace qelvish::go_code_cmd
