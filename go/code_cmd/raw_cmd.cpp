/*
 * Holds the shared pieces of the command interface: the protocol text of action kinds, the helpers
 * that throw CmdFailure, and the base class defaults.
 */
#include "go/code_cmd/raw_cmd.hpp"

namespace qelvish::go_code_cmd {

std::optional<std::string_view> protocol_kind(CmdKind k) {
  switch (k) {
    case CmdKind::QuickFix:
      return "quickfix";
    case CmdKind::Refactor:
      return "refactor";
    case CmdKind::RefactorExtract:
      return "refactor.extract";
    case CmdKind::RefactorInline:
      return "refactor.inline";
    case CmdKind::RefactorRewrite:
      return "refactor.rewrite";
    case CmdKind::Source:
      return "source";
    case CmdKind::SourceOrganizeImports:
      return "source.organizeImports";
    case CmdKind::Empty:
      return "";
    // Leaves the switch for the nullopt below. Empty instead yields a present but empty string, so
    // callers must test presence, not emptiness.
    case CmdKind::NoKind:
      break;
  }
  return std::nullopt;
}

CmdError CmdError::failed() {
  return {Failed, std::string(kFailedToExecute)};
}

void throw_invalid(std::string msg) {
  throw CmdFailure(CmdError::invalid(std::move(msg)));
}
void throw_failed() {
  throw CmdFailure(CmdError::failed());
}

bool file_checked(const CmdCtx& ctx) {
  return ctx.pack.counts(ctx.file);
}

// Does nothing by default, as does postfix below, so a command overrides only the kind of offer it
// makes.
void RawCodeCmd::actions(const CmdCtx&, std::span<const Diag>, CmdChecker*,
                         std::vector<CmdAction>&) const {}

void RawCodeCmd::postfix(const CmdCtx&, const PostfixInput&, std::vector<PostfixItem>&) const {}

// The id is copied into an owned string, while the members of `d`, a by-value parameter, are moved
// out.
void RawCodeCmd::offer(std::vector<CmdAction>& out, ActionDesc d) const {
  out.push_back(CmdAction{std::string(id()), std::move(d.title), std::move(d.disabled), d.kind,
                          std::move(d.data)});
}

}  // namespace qelvish::go_code_cmd
