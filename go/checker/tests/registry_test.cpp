/*
 * Pins which checkers and code commands a settings value yields and in what order, that a rebuild
 * happens only when the dirty flag is set, and that one failing checker does not stop the others.
 * The order tests reduce a Registry to strings, class names taken from typeid or command ids taken
 * from entries(), and compare them with fixed lists. The last test instead runs a hand-made
 * checker list on a one-file workspace and reads both the findings and the captured log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <typeinfo>

#include "core/core/base/fatal.hpp"
#include "core/fs/tests/log_capture.hpp"
#include "go/checker/registry.hpp"
#include "go/checkers/broken_refs.hpp"
#include "go/checkers/parse.hpp"
#include "go/checkers/tests/check_fixture.hpp"

namespace qelvish::go_checker {
namespace {

using go_ls::GoLsConfig;

// Relies on the Itanium name mangling, where each name is preceded by its length.
std::vector<std::string> names(const Registry& r) {
  std::vector<std::string> out;
  for (const auto& c : *r.checkers) {
    // Dereferencing the pointer makes typeid report the dynamic class, since Checker is
    // polymorphic.
    std::string n = typeid(*c).name();
    // Mangled "N...7ParseCheckerE": keep the class name.
    auto pos = n.find("Checker");
    // The search is case-sensitive, so the namespace go_checkers does not match "Checker". In
    // "N7qelvish11go_checkers13AssignCheckerE" pos is 30 and the last digit before it is at 23, so
    // the name starts at 24 and is 30 + 7 - 23 - 1 = 13 characters long; the 7 is the length of
    // "Checker". A class name with a digit before "Checker" would be cut short.
    auto start = n.find_last_of("0123456789", pos);
    out.push_back(n.substr(start + 1, pos + 7 - start - 1));
  }
  return out;
}

TEST(Registry, CheckersBySettings) {
  GoLsConfig all;
  all.broken_refs_enabled = all.unused_imports_enabled = all.depr_refs_enabled =
      all.shadow_inspection_enabled = all.go_checks = true;
  // full_lsp is still off here, so the deprecated-reference checker and the four behind go_checks
  // are absent although their own settings are on.
  EXPECT_EQ(names(Registry::build(all)),
            (std::vector<std::string>{"CodeCmdChecker", "BrokenRefsChecker", "UnusedImportsChecker",
                                      "ShadowDeclChecker", "DataFlowChecker"}));
  GoLsConfig full = all;
  full.full_lsp = true;
  EXPECT_EQ(names(Registry::build(full)),
            (std::vector<std::string>{"CodeCmdChecker", "BrokenRefsChecker", "UnusedImportsChecker",
                                      "DeprRefsChecker", "ShadowDeclChecker", "DataFlowChecker",
                                      "TopLevelChecker", "AssignChecker", "LocalChecker",
                                      "ParseChecker"}));
  // The code-command and data-flow checkers are always there; their flags decide what they
  // report.
  GoLsConfig none;
  EXPECT_EQ(names(Registry::build(none)),
            (std::vector<std::string>{"CodeCmdChecker", "DataFlowChecker"}));
  // full_lsp only permits other settings to take effect; alone it adds no checker.
  none.full_lsp = true;
  EXPECT_EQ(names(Registry::build(none)),
            (std::vector<std::string>{"CodeCmdChecker", "DataFlowChecker"}));
}

// Every code command in the order its actions are offered; the last nine only with postfix
// completion, the four before them only with "/internal".
const std::vector<std::string> kCodeCmdOrder = {"apply.de.morgan.laws",
                                                "merge.string.literals",
                                                "inc.dec.to.assign.op",
                                                "assign.op.to.inc.dec",
                                                "assign.op.to.assign",
                                                "assign.to.assign.op",
                                                "assign.to.short.decl",
                                                "flip.bin.op",
                                                "to.multi.line.func.lit",
                                                "to.single.line.func.lit",
                                                "to.multi.line.defer",
                                                "extract.var",
                                                "inline.var.use.site",
                                                "inline.var.write.site",
                                                "add.var.type",
                                                "invert.if.condition",
                                                "add.else",
                                                "else.and.if.to.else.if",
                                                "unwrap.else",
                                                "rune.lit.to.string.lit",
                                                "string.lit.to.raw.lit",
                                                "string.lit.to.rune.lit",
                                                "raw.lit.to.string.lit",
                                                "change.int.lit",
                                                "add.chan.recv.result",
                                                "var.to.short.var.decl",
                                                "short.var.decl.to.var",
                                                "split.field",
                                                "flip.comma",
                                                "generate.getter.setter",
                                                "generate.stub.intfc",
                                                "remove.unreach.stmt",
                                                "remove.unused.write",
                                                "remove.unused.init",
                                                "merge.imports",
                                                "remove.unused.import",
                                                "rewrite.dot.import",
                                                "remove.unused.imports",
                                                "sort.imports",
                                                "move.decl.up.down",
                                                "tags.field.rm.all",
                                                "tags.field.add.json",
                                                "extract.type",
                                                "extract.type.range",
                                                "sync.receiver.names",
                                                "inline.emb.type",
                                                "convert.interface.to.any",
                                                "remove.redundant.parens",
                                                "ignore.or.handle.unhandled.error",
                                                "iterate.over",
                                                "extract.fn.like",
                                                "analyze.duplicates",
                                                "replace.one.duplicate",
                                                "replace.all.duplicates",
                                                "postfix.if",
                                                "postfix.builtin.funcs",
                                                "postfix.unary",
                                                "postfix.parens",
                                                "postfix.var.like",
                                                "postfix.stmt",
                                                "postfix.for.range",
                                                "postfix.assign.like",
                                                "postfix.std.func"};

std::vector<std::string> cmd_ids(const Registry& r) {
  std::vector<std::string> out;
  for (const auto& e : r.code_cmds->entries()) {
    // Also requires that no registered command is marked any_module; this runs for each registry
    // whose ids are listed.
    EXPECT_FALSE(e.any_module) << e.cmd->id();
    out.emplace_back(e.cmd->id());
  }
  return out;
}

TEST(Registry, CodeCommandsInTheirOrderUnderTheirSettings) {
  GoLsConfig all;
  all.internal = all.postfix_completion_enabled = true;
  const std::vector<std::string> ids = cmd_ids(Registry::build(all));
  // The commands built so far, each once, in the fixed order.
  std::size_t at = 0;
  for (const std::string& id : ids) {
    // The search starts just past the previous match, so a repeated or misplaced id runs to the
    // end and fails. After "flip.bin.op" at index 7, for instance, the next search starts at 8.
    // Ids in the fixed list that no command provides are skipped without failing.
    auto it = std::find(kCodeCmdOrder.begin() + at, kCodeCmdOrder.end(), id);
    ASSERT_NE(it, kCodeCmdOrder.end()) << id << " is unknown or out of order";
    at = std::size_t(it - kCodeCmdOrder.begin()) + 1;
  }
  // Without the two settings, the same list without their groups.
  std::vector<std::string> want;
  for (const std::string& id : ids) {
    const auto pos =
        std::find(kCodeCmdOrder.begin(), kCodeCmdOrder.end(), id) - kCodeCmdOrder.begin();
    // Indexes 0 to 49 are the commands in neither group; 50 to 53 need the internal setting and 54
    // to 62 postfix completion. The 50 has to move whenever an ungated command is added to or
    // removed from the list.
    if (pos < 50) want.push_back(id);
  }
  // Depends on both settings being off in a default GoLsConfig.
  EXPECT_EQ(cmd_ids(Registry::build(GoLsConfig{})), want);
  // Every id must also be found by lookup, not just listed. The temporary registry lives until the
  // end of the statement, which covers the null test.
  for (const std::string& id : ids) EXPECT_NE(Registry::build(all).code_cmds->find(id), nullptr);
}

TEST(Registry, RebuildsOnlyWhenDirty) {
  Registry r;
  bool dirty = true;
  GoLsConfig s;
  s.broken_refs_enabled = true;
  EXPECT_TRUE(update_registry(r, dirty, s));
  EXPECT_FALSE(dirty);
  // Copying the pointer stands in for a job that started before the next rebuild.
  auto held = r.checkers;
  // The three are the code-command, broken-reference and data-flow checkers; turning on unused
  // imports makes four after the next rebuild.
  EXPECT_EQ(held->size(), 3u);
  s.unused_imports_enabled = true;
  EXPECT_FALSE(update_registry(r, dirty, s));
  // Compares pointers, not contents: without the dirty flag a changed setting leaves the very same
  // list object in place.
  EXPECT_EQ(r.checkers, held);
  dirty = true;
  EXPECT_TRUE(update_registry(r, dirty, s));
  EXPECT_EQ(r.checkers->size(), 4u);
  EXPECT_EQ(held->size(), 3u);  // a running job keeps its list
}

// A checker that appends one finding and then fails.
struct Failing final : Checker {
  void check(const FileCheckCtx&, FileTyChecker&, std::vector<Diag>& out) const override {
    // Pushed before the failure so that the test can show that findings already in `out` are kept.
    out.push_back(Diag::simple("before", 0, 0));
    core::fatal("checker broke");
  }
};

TEST(RunCheckers, FailingCheckerIsContained) {
  go_checkers::testing::Workspace ws(
      go_checkers::testing::Files{{"a.go", "package a\n\nfunc f() { x }\n"}});
  // Has to exist before the check runs, or the error lines counted below would not be captured.
  fs::testing::LogCapture logs("qelvish_go_checker::registry");
  // A failing checker on each side of a working one shows that the run goes on after a failure,
  // whether or not it is the first checker.
  auto got = ws.check(
      "a.go", {std::make_shared<Failing>(), std::make_shared<go_checkers::BrokenRefsChecker>(),
               std::make_shared<Failing>()});
  EXPECT_EQ(got.shown(),
            (std::vector<std::string>{"''@0 before", "'x'@22 Unresolved Reference [broken.ref]",
                                      "''@0 before"}));
  const std::string text = logs.text();
  std::size_t n = 0;
  // Counts the occurrences, restarting one character past each hit; one log entry is expected for
  // each of the two failing checkers.
  for (auto p = text.find("error One of the checkers failed"); p != std::string::npos;
       p = text.find("error One of the checkers failed", p + 1))
    ++n;
  EXPECT_EQ(n, 2u) << text;
}

}  // namespace
}  // namespace qelvish::go_checker
