/*
 * Checks how the registry offers and runs commands, and how it keeps one failing command from
 * spoiling the others. A fake command appends its output and then fails in a chosen way, so the
 * tests can see both what it left behind and whether it was listed as failed. Running a command
 * turns its failures into error values. A counter on the process-wide fatal hook shows that
 * contained failures stay contained, while a duplicate registration is thrown to the caller.
 */
#include "go/code_cmd/registry.hpp"
#include "core/core/base/fatal_hook.hpp"

#include <atomic>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/core/base/fatal.hpp"
#include "go/code_cmd/args.hpp"
#include "go/code_cmd/testing/cmd_check.hpp"
#include "go/ty/check/checker.hpp"
#include "go/ty/stubbuild/stub_build.hpp"

namespace qelvish::go_code_cmd {
namespace {

using testing::CmdFixture;

// Offers one action titled after its id, or fails the way it is told to.
class Cmd final : public RawCodeCmd {
 public:
  // `Throws` and `Fatal` take effect in offers, postfix templates and exec alike, through
  // `fail()`. `Refuses` matters only in exec, so such a command offers normally.
  enum Fail { None, Throws, Fatal, Refuses };
  explicit Cmd(std::string id, Fail fail = None) : id_(std::move(id)), fail_(fail) {}
  std::string_view id() const override { return id_; }
  void actions(const CmdCtx&, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    offer(out, {id_, CmdKind::QuickFix, nlohmann::json(nullptr)});
    fail();
  }
  void postfix(const CmdCtx&, const PostfixInput&, std::vector<PostfixItem>& out) const override {
    out.push_back(PostfixItem{id_, "key", std::nullopt, std::nullopt, std::nullopt, 15,
                              nlohmann::json(nullptr)});
    fail();
  }
  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    // Decoded before the failure mode is looked at, so a bad argument is reported as such by every
    // variant.
    decode_null(args);
    // A refusal is returned as a value, unlike the other two failures, which leave by way of
    // `fail()`.
    if (fail_ == Refuses) return std::unexpected(CmdError::failed());
    fail();
    CodeCmdResult r;
    r.url = ctx.file.url();
    return r;
  }

 private:
  void fail() const {
    if (fail_ == Throws) throw std::runtime_error("boom");
    if (fail_ == Fatal) core::fatal("broken invariant");
  }
  std::string id_;
  Fail fail_;
};

std::vector<std::string> ids(const std::vector<CmdAction>& actions) {
  std::vector<std::string> r;
  for (const CmdAction& a : actions) r.push_back(a.id);
  return r;
}

// Counts the fatal errors that reach the process hook while it lives.
struct HookCounter {
  // Static because the hook below captures nothing and so has no object to count in. The
  // constructor sets it back to 0, and two counters alive at once would share it.
  static inline std::atomic<int> count{0};
  core::FatalHook prev;
  HookCounter() {
    count = 0;
    prev = core::set_fatal_hook([](std::string_view) { ++count; });
  }
  // Puts back the hook found at construction, so nested counters have to end in reverse order, as
  // locals in a scope do.
  ~HookCounter() { core::set_fatal_hook(prev); }
};

TEST(CodeCmdRegistry, OffersInRegistrationOrderAndContainsFailures) {
  CmdFixture f("package a\n");
  CodeCmdRegistry reg;
  reg.register_cmd(std::make_shared<Cmd>("c"));
  reg.register_cmd(std::make_shared<Cmd>("throws", Cmd::Throws));
  reg.register_cmd(std::make_shared<Cmd>("a"));
  reg.register_cmd(std::make_shared<Cmd>("fatal", Cmd::Fatal));
  // The flag `true` also allows the command outside the main module; inside it, as here, it
  // changes nothing.
  reg.register_cmd(std::make_shared<Cmd>("b"), true);
  const auto stubs = f.ctx().snap.stub_provider();
  auto checker =
      go_ty::build_pack_stub<core::SharedLayer, go_ty::StubBuildClient>(f.ctx().pack, stubs, true);
  HookCounter hook;
  // Repeating shows that a failure is not held against a command: it is asked again each round,
  // with the same output and the same entry in `failed`.
  for (int i = 0; i < 25; ++i) {
    ProvidedActions p = reg.provide_actions(f.ctx(), {}, nullptr);
    // What a failing command appended before failing stays.
    EXPECT_EQ(ids(p.actions), (std::vector<std::string>{"c", "throws", "a", "fatal", "b"}));
    EXPECT_EQ(p.failed, (std::vector<std::string>{"throws", "fatal"}));
    // Postfix templates alike.
    ProvidedPostfix pp = reg.provide_postfix(f.ctx(), PostfixInput{*checker});
    std::vector<std::string> item_ids;
    for (const PostfixItem& it : pp.items) item_ids.push_back(it.id);
    EXPECT_EQ(item_ids, (std::vector<std::string>{"c", "throws", "a", "fatal", "b"}));
    EXPECT_EQ(pp.failed, (std::vector<std::string>{"throws", "fatal"}));
  }
  EXPECT_EQ(HookCounter::count, 0) << "contained failures must not reach the fatal-error hook";
}

// One registry is asked twice, for a file of the main module and for a file of the standard
// library's `fmt`. Both commands answer in the first place, and only the one registered with the
// flag in the second.
TEST(CodeCmdRegistry, OnlyAnyModuleEntriesOutsideTheMainModule) {
  CmdFixture f("package a\n\nimport \"fmt\"\n\nvar _ = fmt.Println\n", {},
               {{"fmt/print.go", "package fmt\n\nfunc Println() {}\n"}});
  auto std_pack = f.proj().pack(go_lang::GoPackId{"fmt", go_lang::GoPackKind::Prod});
  CodeCmdRegistry reg;
  reg.register_cmd(std::make_shared<Cmd>("main.only"));
  reg.register_cmd(std::make_shared<Cmd>("anywhere"), true);
  EXPECT_EQ(ids(reg.provide_actions(f.ctx(), {}, nullptr).actions),
            (std::vector<std::string>{"main.only", "anywhere"}));
  ASSERT_TRUE(std_pack);
  // The context is put together by hand because the fixture's own one points into package `a`. The
  // package has to be checked first, as it is dereferenced here.
  CmdCtx in_std{f.proj().snapshot(), *std_pack, std_pack->files().at(0), {}};
  EXPECT_EQ(ids(reg.provide_actions(in_std, {}, nullptr).actions),
            (std::vector<std::string>{"anywhere"}));
}

// Unlike a failure inside a command, this one reaches the caller. The size check shows that the
// rejected command left no entry behind and the first one stayed.
TEST(CodeCmdRegistry, DuplicateIdIsABrokenInvariant) {
  CodeCmdRegistry reg;
  reg.register_cmd(std::make_shared<Cmd>("a"));
  EXPECT_THROW(reg.register_cmd(std::make_shared<Cmd>("a")), core::FatalError);
  EXPECT_EQ(reg.entries().size(), 1u);
}

TEST(CodeCmdRegistry, ExecAnswersErrorsAsValues) {
  CmdFixture f("package a\n");
  CodeCmdRegistry reg;
  reg.register_cmd(std::make_shared<Cmd>("ok"));
  reg.register_cmd(std::make_shared<Cmd>("throws", Cmd::Throws));
  reg.register_cmd(std::make_shared<Cmd>("fatal", Cmd::Fatal));
  reg.register_cmd(std::make_shared<Cmd>("refuses", Cmd::Refuses));
  HookCounter hook;
  // A row without an error expects success. `OK` against `ok` shows that ids are matched by exact
  // case, and the argument 0 shows that a command without arguments accepts null only. A thrown
  // exception and a fatal error both come back as internal errors carrying their own text.
  struct Row {
    const char* id;
    nlohmann::json args;
    std::optional<CmdError> error;
  } rows[] = {
      {"ok", nullptr, std::nullopt},
      {"OK", nullptr, CmdError::invalid("code_cmd_registry: can't find action")},
      {"ok", 0,
       CmdError::invalid("raw_code_cmd: failed from_value: invalid type: integer `0`, "
                         "expected unit (null)")},
      {"throws", nullptr, CmdError::internal("boom")},
      {"fatal", nullptr, CmdError::internal("broken invariant")},
      {"refuses", nullptr, CmdError::failed()},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    CmdOutcome out = reg.exec(f.ctx(), r.id, r.args);
    if (!r.error) {
      ASSERT_TRUE(out);
      // The fake command fills in nothing but the url, so this is what proves that its body ran to
      // the end.
      EXPECT_EQ(out->url, f.ctx().file.url());
    } else {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error(), *r.error);
    }
  }
  EXPECT_EQ(HookCounter::count, 0);
}

// `Empty` and `NoKind` must stay apart: the first is a kind whose protocol text is the empty
// string, the second has no protocol kind at all.
TEST(CodeCmdRegistry, ProtocolKinds) {
  EXPECT_EQ(protocol_kind(CmdKind::QuickFix), "quickfix");
  EXPECT_EQ(protocol_kind(CmdKind::SourceOrganizeImports), "source.organizeImports");
  EXPECT_EQ(protocol_kind(CmdKind::Empty), "");
  EXPECT_EQ(protocol_kind(CmdKind::NoKind), std::nullopt);
}

}  // namespace
}  // namespace qelvish::go_code_cmd
