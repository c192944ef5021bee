/*
 * Builds registries from different settings and checks which checkers and code commands they hold,
 * in which order, and when a registry is rebuilt. Two helpers flatten a registry into a list of
 * strings, class names for checkers and ids for commands, so that a plain comparison covers both
 * membership and order. Adding, removing or moving a checker or command therefore means updating
 * the expected lists here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <typeinfo>

#include "go/checkers/broken_refs.hpp"
#include "go/lang_server/registry/registry.hpp"

namespace qelvish::go_ls {
namespace {

using go_config::GoLsConfig;

// Reads the class names from RTTI, since dereferencing a polymorphic object in typeid gives its
// dynamic type. The result follows the registry's own order, which the tests compare too.
std::vector<std::string> names(const Registry& r) {
  std::vector<std::string> out;
  for (const auto& c : *r.checkers) {
    const go_checker::DeclChecker* by_decl = c->reused_by_decl();
    // A checker that hands out a by-declaration checker is listed under the class of that inner
    // object, not under its own.
    std::string n = by_decl ? typeid(*by_decl).name() : typeid(*c).name();
    // Mangled "N...7ParseCheckerE": keep the class name, and say whether its findings are kept
    // by declaration.
    auto pos = n.find("Checker");
    // In a mangled name the class name directly follows its decimal length, so the last digit
    // before "Checker" marks where it starts. This relies on the Itanium-style names of GCC and
    // Clang, and on class names with no digit before "Checker".
    auto start = n.find_last_of("0123456789", pos);
    // The 7 is the length of "Checker". For "12ParseCheckerE", pos is 7 and start is 1, so 12
    // characters are taken from index 2: "ParseChecker".
    out.push_back(n.substr(start + 1, pos + 7 - start - 1) + (by_decl ? " by decl" : ""));
  }
  return out;
}

// Goes through four settings: the flags without and with full_lsp, then the defaults without and
// with it.
TEST(Registry, CheckersBySettings) {
  go_config::GoLsConfig all;
  all.broken_refs_enabled = all.unused_imports_enabled = all.depr_refs_enabled =
      all.shadow_inspection_enabled = all.go_checks = true;
  // depr_refs_enabled is on, yet DeprRefsChecker is absent: it also needs full_lsp, as the next
  // case shows.
  EXPECT_EQ(names(Registry::build(all)),
            (std::vector<std::string>{"CodeCmdChecker", "BrokenRefsChecker", "UnusedImportsChecker",
                                      "ShadowDeclChecker", "DataFlowChecker by decl"}));
  go_config::GoLsConfig full = all;
  full.full_lsp = true;
  // full_lsp does not simply append: DeprRefsChecker lands between the unused-import and shadowing
  // checkers, while the other four follow the data-flow checker.
  EXPECT_EQ(names(Registry::build(full)),
            (std::vector<std::string>{"CodeCmdChecker", "BrokenRefsChecker", "UnusedImportsChecker",
                                      "DeprRefsChecker", "ShadowDeclChecker",
                                      "DataFlowChecker by decl", "TopLevelChecker",
                                      "AssignChecker by decl", "LocalChecker", "ParseChecker"}));
  // The code-command and data-flow checkers are always there; their flags decide what they
  // report.
  go_config::GoLsConfig none;
  EXPECT_EQ(names(Registry::build(none)),
            (std::vector<std::string>{"CodeCmdChecker", "DataFlowChecker by decl"}));
  // full_lsp by itself adds no checker; the extra ones above appear only together with their
  // flags.
  none.full_lsp = true;
  EXPECT_EQ(names(Registry::build(none)),
            (std::vector<std::string>{"CodeCmdChecker", "DataFlowChecker by decl"}));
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

// Lists the command ids in registry order, and along the way expects every entry to have
// any_module unset.
std::vector<std::string> cmd_ids(const Registry& r) {
  std::vector<std::string> out;
  for (const auto& e : r.code_cmds->entries()) {
    // EXPECT rather than ASSERT, because gtest's fatal assertions can't be used in a function that
    // returns a value; a failing entry is reported by id and the walk goes on.
    EXPECT_FALSE(e.any_module) << e.cmd->id();
    out.emplace_back(e.cmd->id());
  }
  return out;
}

TEST(Registry, CodeCommandsInTheirOrderUnderTheirSettings) {
  go_config::GoLsConfig all;
  all.internal = all.postfix_completion_enabled = true;
  const std::vector<std::string> ids = cmd_ids(Registry::build(all));
  // The commands built so far, each once, in the fixed order.
  std::size_t at = 0;
  // Each search starts just past the previous match, so a repeated or misplaced id is not found.
  // After "flip.bin.op" at index 7, the next search begins at 8. Entries of kCodeCmdOrder that the
  // registry lacks are skipped without failing.
  for (const std::string& id : ids) {
    auto it = std::find(kCodeCmdOrder.begin() + at, kCodeCmdOrder.end(), id);
    // Must be fatal: after a miss, `at` would be one past the list's size and the next search
    // would start beyond its end.
    ASSERT_NE(it, kCodeCmdOrder.end()) << id << " is unknown or out of order";
    at = std::size_t(it - kCodeCmdOrder.begin()) + 1;
  }
  // Without the two settings, the same list without their groups.
  std::vector<std::string> want;
  for (const std::string& id : ids) {
    // The loop above has already proved that every id is in the list, so this position is a valid
    // index.
    const auto pos =
        std::find(kCodeCmdOrder.begin(), kCodeCmdOrder.end(), id) - kCodeCmdOrder.begin();
    // Indices 0 to 49 are the commands that need neither setting; 50 to 53 are the "/internal"
    // group and 54 to 62 the postfix group. A command inserted before "extract.fn.like" must raise
    // this 50.
    if (pos < 50) want.push_back(id);
  }
  EXPECT_EQ(cmd_ids(Registry::build(go_config::GoLsConfig{})), want);
  // Lookup by id must reach every listed command, not just iteration over the entries.
  for (const std::string& id : ids) EXPECT_NE(Registry::build(all).code_cmds->find(id), nullptr);
}

// update_registry returns whether it rebuilt, and a rebuild clears the dirty flag. The caller has
// to set the flag after changing settings, as the settings themselves are not compared.
TEST(Registry, RebuildsOnlyWhenDirty) {
  Registry r;
  bool dirty = true;
  go_config::GoLsConfig s;
  s.broken_refs_enabled = true;
  EXPECT_TRUE(update_registry(r, dirty, s));
  EXPECT_FALSE(dirty);
  auto held = r.checkers;
  // The two checkers that are present under any settings, plus the one for broken references.
  EXPECT_EQ(held->size(), 3u);
  s.unused_imports_enabled = true;
  EXPECT_FALSE(update_registry(r, dirty, s));
  // The setting changed but dirty was false, so the registry still holds the very same list.
  EXPECT_EQ(r.checkers, held);
  dirty = true;
  EXPECT_TRUE(update_registry(r, dirty, s));
  // Now the unused-imports checker has joined. The rebuild put a new list in place instead of
  // changing the old one, which is why `held` still counts three.
  EXPECT_EQ(r.checkers->size(), 4u);
  EXPECT_EQ(held->size(), 3u);  // a running job keeps its list
}

}  // namespace
}  // namespace qelvish::go_ls
