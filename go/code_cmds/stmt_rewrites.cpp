#include "go/code_cmds/stmt_rewrites.hpp"

#include <string>

#include "go/code_cmd/args.hpp"
#include "go/proj/proj.hpp"
#include "go/ty/check/checker.hpp"
#include "go/ty/stub/stub.hpp"

#include "core/core/base/log.hpp"

namespace qelvish::go_code_cmds {

void stop(std::string_view cmd, std::string_view what) {
  static const log::Logger lg = log::get("qelvish_go_code_cmds::stmt_rewrites");
  lg->warn("{}: {}", cmd, what);
  go_code_cmd::throw_failed();
}

std::unique_ptr<go_code_cmd::CmdChecker> checker_around(const go_code_cmd::CmdCtx& ctx,
                                                        const core::RawNode& n) {
  if (!ctx.file.in_build()) return nullptr;
  core::RawNode decl = n;
  while (auto p = decl.parent()) {
    if (p->is_composite(go_lang::raw(go_lang::GoNodeKind::Root))) break;
    decl = *p;
  }
  try {
    // The checker keeps a reference to its provider: both live in one allocation.
    struct Held : go_code_cmd::CmdChecker {
      Held(const go_code_cmd::CmdCtx& ctx, std::unique_ptr<go_proj::ProjStubProvider> p,
           go_ty::StubBuilder stub)
          : go_code_cmd::CmdChecker(ctx.pack, std::move(stub), *p, false), provider(std::move(p)) {}
      std::unique_ptr<go_proj::ProjStubProvider> provider;
    };
    auto provider = std::make_unique<go_proj::ProjStubProvider>(ctx.snap.stub_provider());
    auto stub = provider->get_stub(ctx.pack.pid());
    if (!stub) return nullptr;
    auto cx = std::make_unique<Held>(ctx, std::move(provider), go_ty::copy_stub(stub));
    cx->check_decl_on_demand(core::RawRef(decl));
    return cx;
  } catch (const std::exception& e) {
    static const log::Logger lg = log::get("qelvish_go_code_cmds::stmt_rewrites");
    lg->warn("no type check for the command: {}", e.what());
    return nullptr;
  }
}

go_code_cmd::CodeCmdResult finish_with_caret(const go_code_cmd::EditCopy& copy, Caret caret) {
  std::vector<go_code_cmd::EditorBasedChange> changes;
  if (caret) changes.push_back(go_code_cmd::caret_at(*caret));
  return copy.finish(std::move(changes));
}

namespace {

class NodeCmd final : public go_code_cmd::RawCodeCmd {
 public:
  explicit NodeCmd(const NodeCmdSpec& spec) : spec_(spec) {}
  std::string_view id() const override { return spec_.id; }
  void actions(const go_code_cmd::CmdCtx& ctx, std::span<const go_code_cmd::Diag> diags,
               go_code_cmd::CmdChecker*, std::vector<go_code_cmd::CmdAction>& out) const override {
    const Offer n = spec_.diag_offer ? spec_.diag_offer(ctx.file.ast(), diags)
                                     : spec_.offer(ctx.file.ast(), ctx.range.start);
    if (n) offer(out, {std::string(spec_.title), spec_.kind, go_code_cmd::encode_node_id(*n)});
  }
  go_code_cmd::CmdOutcome exec_raw(const go_code_cmd::CmdCtx& ctx,
                                   const nlohmann::json& args) const override {
    go_code_cmd::EditCopy copy(ctx);
    const core::StNode node = copy.node(go_code_cmd::decode_node_id(args));
    return finish_with_caret(copy, spec_.body(copy, node));
  }

 private:
  NodeCmdSpec spec_;
};

}  // namespace

std::shared_ptr<const go_code_cmd::RawCodeCmd> make_node_cmd(const NodeCmdSpec& spec) {
  return std::make_shared<NodeCmd>(spec);
}

}  // namespace qelvish::go_code_cmds
