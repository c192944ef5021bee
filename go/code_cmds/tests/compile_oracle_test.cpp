// Every code command leaves real code compiling. Over a fixed set of standard-library packages
// of different kinds, code actions are asked at every token and for every diagnostic of the
// inspections, as an editor asks them; every distinct offered action is run on the document,
// and go/types (the compile_oracle helper) checks the edited package. Nothing may fail to
// type-check or parse, no offer or execution may fail, no gofmt-clean file may stop being
// clean, and no command may edit a file it has no business in.
//
// Under CTest each command runs at most kPerCommand distinct actions per package, spread over
// the files; QELVISH_ORACLE_ALL=1 runs every offered action. Actions offered disabled are not
// run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "go/checker/registry.hpp"
#include "go/checkers/tests/goroot_sample.hpp"
#include "go/code_cmd/testing/cmd_check.hpp"
#include "go/code_cmds/tests/oracle_batch.hpp"
#include "go/ty/stubbuild/stub_build.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_code_cmds {
namespace {

using go_code_cmd::CmdAction;
using go_code_cmd::CmdCtx;
using go_code_cmd::CmdRange;

const std::vector<std::string> kSample = {"strings",  "strconv",       "go/printer",
                                          "net/http", "encoding/json", "text/template"};
constexpr std::size_t kPerCommand = 12;

// Commands that rewrite every file of the package; the others touch only their document.
const std::set<std::string> kPackageWide = {"remove.unused.imports", "sync.receiver.names"};

struct Offer {
  CmdRange range;
  CmdAction action;
  std::size_t file = 0;
};

struct Tally {
  std::size_t offered = 0, executed = 0, ok = 0;
};

std::string key_of(const CmdAction& a) {
  return a.id + "\x1f" + a.args.get().dump();
}

TEST(CompileOracle, StandardLibraryPackages) {
  if (test_support::goroot().empty()) GTEST_SKIP() << "no Go toolchain";
  const bool all = std::getenv("QELVISH_ORACLE_ALL") != nullptr;
  const auto loaded = go_checkers::testing::load_goroot_sample(kSample, false);
  ASSERT_TRUE(loaded);
  const auto& snap = loaded->snap;

  go_ls::GoLsConfig cfg;
  cfg.full_lsp = cfg.broken_refs_enabled = cfg.unused_imports_enabled = cfg.depr_refs_enabled =
      cfg.shadow_inspection_enabled = cfg.unreachable_stmts_enabled = cfg.unused_writes_enabled =
          cfg.go_checks = cfg.unhandled_errors_enabled = cfg.iterable_expr_stmts_enabled =
              cfg.check_empty_intfcs_enabled = cfg.check_redundant_parens_enabled = true;
  const go_checker::Registry reg = go_checker::Registry::build(cfg);

  testing::OracleBatch batch("compile_oracle");
  std::map<std::string, Tally> tally;
  std::vector<std::string> faults;
  std::map<std::string, std::string> label_cmd;

  const std::set<std::string> sample(kSample.begin(), kSample.end());
  for (const auto& lp : loaded->packs) {
    const go_lang::GoPack& pack = lp.pack;
    if (!sample.contains(pack.pid().path) || pack.pid().kind != go_lang::GoPackKind::Prod) continue;
    const auto stubs = snap.stub_provider();
    auto cx = go_ty::build_pack_stub<core::SharedLayer, go_ty::StubBuildClient>(pack, stubs, true);

    // Distinct offers of this package by command, in the order met.
    std::map<std::string, std::vector<Offer>> offers;
    std::set<std::string> seen;
    const auto& files = pack.files();
    for (std::size_t fi = 0; fi < files.size(); ++fi) {
      const go_lang::GoFile& file = files[fi];
      if (!file.in_build()) continue;
      const auto diags = go_checker::check_file(*reg.checkers, {snap, pack, file}, *cx);
      auto ask = [&](CmdRange range, std::span<const go_checker::Diag> ds) {
        const CmdCtx ctx{snap, pack, file, range};
        // Without types, as for the requests the editor sends by itself on cursor moves, and
        // with the package's checker, as for a request the user invoked: the commands that need
        // types offer too.
        for (go_code_cmd::CmdChecker* checker :
             {static_cast<go_code_cmd::CmdChecker*>(nullptr), cx.get()}) {
          auto got = reg.code_cmds->provide_actions(ctx, ds, checker);
          for (const auto& id : got.failed)
            faults.push_back("offer failed: " + id + " in " + file.url().last_segment() + " at " +
                             std::to_string(range.start));
          for (auto& a : got.actions)
            if (!a.disabled && seen.insert(key_of(a)).second)
              offers[a.id].push_back({range, std::move(a), fi});
        }
      };
      const core::RawNode root = file.ast();
      for (std::optional<core::RawNode> t = root.first_leaf(); t; t = t->next_leaf()) {
        const std::string text = t->text_string();
        if (text.find_first_not_of(" \t\r\n") == std::string::npos) continue;
        ask({t->offset(), 0}, {});
      }
      for (const auto& d : diags) ask({d.start, d.len}, std::span(&d, 1));
    }

    for (auto& [id, list] : offers) {
      tally[id].offered += list.size();
      // Spread the sample over the list: every step-th offer.
      const std::size_t step = all || list.size() <= kPerCommand ? 1 : list.size() / kPerCommand;
      for (std::size_t i = 0; i < list.size(); i += step) {
        if (!all && i / step >= kPerCommand) break;
        const Offer& o = list[i];
        const go_lang::GoFile& file = files[o.file];
        const CmdCtx ctx{snap, pack, file, o.range};
        ++tally[id].executed;
        const std::string where = pack.pid().path + "/" + file.url().last_segment() + ":" +
                                  std::to_string(o.range.start) + " " + id + " " +
                                  o.action.args.get().dump();
        auto out = reg.code_cmds->exec(ctx, id, o.action.args.get());
        if (!out) {
          faults.push_back("exec failed: " + where + ": " + out.error().message);
          continue;
        }
        // Which files may change, and their new texts.
        std::vector<std::pair<std::string, std::string>> changed;
        bool outside = false;
        for (const auto& [u, edits] : out->edits) {
          const go_lang::GoFile* target = nullptr;
          for (const auto& f : files)
            if (f.url() == u) target = &f;
          if (!target || (!kPackageWide.contains(id) && !(u == file.url()))) {
            faults.push_back("edit outside: " + where + " edits " + std::string(u.as_str()));
            outside = true;
            continue;
          }
          if (edits.empty()) continue;
          changed.emplace_back(std::string(u.last_segment()),
                               go_code_cmd::testing::apply_line_edits(*target->text(), edits));
        }
        if (outside) continue;
        if (changed.empty()) {
          ++tally[id].ok;
          continue;
        }
        const std::string label = batch.add(pack.pid().path, changed);
        label_cmd[label] = id;
        label_cmd["w" + label] = where;
      }
    }
  }
  const auto verdicts = batch.run();
  ASSERT_TRUE(verdicts) << verdicts.error();
  for (const auto& v : *verdicts) {
    const std::string id = label_cmd[v.label];
    if (v.verdict == "ok") {
      ++tally[id].ok;
      continue;
    }
    if (v.verdict == "skip") continue;  // a file go/build leaves out
    faults.push_back(v.verdict + ": " + label_cmd["w" + v.label] + ":" + v.rest);
  }

  std::cout << "command: distinct actions offered / executed / ok\n";
  for (const auto& [id, t] : tally)
    std::cout << "  " << id << ": " << t.offered << " / " << t.executed << " / " << t.ok << "\n";
  for (const auto& f : faults) std::cout << "fault: " << f << "\n";
  EXPECT_FALSE(tally.empty()) << "no command offered anything";
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults";
}

}  // namespace
}  // namespace qelvish::go_code_cmds
