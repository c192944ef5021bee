/*
 * Defines small commands that each take the command frame down a different path: a real edit, a
 * failure while offering, a failure while running, arguments copied from diagnostics, and an offer
 * that depends on a type checker. `UpperIdent` is the one that changes a document; it hands a node
 * id from offer to execution and works on an editable copy. The others have no state and do no
 * editing, so a test can tell exactly which path was taken.
 */
#include "go/code_cmd/testing/sample_cmds.hpp"

#include <cctype>

#include <nlohmann/json.hpp>

#include "core/core/base/fatal.hpp"
#include "go/code_cmd/args.hpp"
#include "go/code_cmd/common.hpp"

namespace qelvish::go_code_cmd::testing {

namespace {

using go_lang::GoTokenKind;

// test.upper.ident: `var abc = 1` -> `var ABC = 1`
class UpperIdent final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "test.upper.ident"; }
  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    auto tok = first_token_match(ctx, [](const core::RawNode& t) -> std::optional<core::RawNode> {
      if (t.is_token_of(go_lang::raw(GoTokenKind::Id))) return t;
      return std::nullopt;
    });
    // The node id is all that execution will get, so it has to identify the token by itself.
    // Without a matching identifier nothing is offered.
    if (tok) offer(out, {"Upper-case name", CmdKind::RefactorRewrite, encode_node_id(tok->id())});
  }
  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    EditCopy copy(ctx);
    const core::StNode name = copy.node(decode_node_id(args));
    // The id comes back from the caller as plain JSON and may name another kind of node, so the
    // kind is checked again before the text is changed.
    if (!name.is_token_of(go_lang::raw(GoTokenKind::Id))) throw_cast("Id", name.kind());
    std::string text = name.text();
    // `std::toupper` is undefined for negative values other than EOF, which bytes of a non-ASCII
    // name can be where `char` is signed; hence the cast to unsigned first.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    name.set_token_text(text);
    copy.reprint({*name.parent()});
    // Asked for after the reprint, so the caret fits the new text: in `var ABC = 1` the name is at
    // offset 4 with length 3, which puts the caret at 7.
    return copy.finish({caret_at(copy.offset_of(name) + name.len())});
  }
};

class FailingOffer final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "test.fails.offering"; }
  void actions(const CmdCtx&, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    // Added to `out` before the failure, so a test can see what becomes of actions offered by a
    // command that then breaks.
    offer(out, {"Offered before failing", CmdKind::Empty, nlohmann::json(nullptr)});
    core::fatal("test: broken offer");
  }
  CmdOutcome exec_raw(const CmdCtx&, const nlohmann::json&) const override {
    return std::unexpected(CmdError::failed());
  }
};

class FailingExec final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "test.fails.running"; }
  void actions(const CmdCtx&, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    offer(out, {"Fail when run", CmdKind::NoKind, nlohmann::json(nullptr), "it always fails"});
  }
  CmdOutcome exec_raw(const CmdCtx&, const nlohmann::json& args) const override {
    // Arguments other than null are refused here as invalid parameters, so the broken invariant
    // below is reached only with well-formed ones.
    decode_null(args);
    core::fatal("test: broken run");
  }
};

class EchoDiags final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "test.echo.diags"; }
  void actions(const CmdCtx&, std::span<const Diag> diags, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    // Keeps the order of the diagnostics and passes the data of each on as the arguments; with no
    // diagnostics nothing is offered.
    for (const Diag& d : diags) offer(out, {"Diagnostic " + d.id, CmdKind::QuickFix, d.data.get()});
  }
  CmdOutcome exec_raw(const CmdCtx&, const nlohmann::json&) const override {
    return std::unexpected(CmdError::failed());
  }
};

class Typed final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "test.typed"; }
  void actions(const CmdCtx&, std::span<const Diag>, CmdChecker* checker,
               std::vector<CmdAction>& out) const override {
    // The checker is tested for presence and never used, so any non-null pointer will do.
    if (checker)
      offer(out, {"Types known", CmdKind::NoKind, nlohmann::json(nullptr), "nothing to do"});
  }
  CmdOutcome exec_raw(const CmdCtx&, const nlohmann::json&) const override {
    return std::unexpected(CmdError::failed());
  }
};

}  // namespace

std::shared_ptr<const RawCodeCmd> make_typed() {
  return std::make_shared<Typed>();
}
std::shared_ptr<const RawCodeCmd> make_echo_diags() {
  return std::make_shared<EchoDiags>();
}
std::shared_ptr<const RawCodeCmd> make_upper_ident() {
  return std::make_shared<UpperIdent>();
}
std::shared_ptr<const RawCodeCmd> make_failing_offer() {
  return std::make_shared<FailingOffer>();
}
std::shared_ptr<const RawCodeCmd> make_failing_exec() {
  return std::make_shared<FailingExec>();
}

}  // namespace qelvish::go_code_cmd::testing
