// Every code command leaves real code compiling. Over a fixed set of standard-library packages
// of different kinds, with every setting on (every command group, every inspection), code
// actions are asked at every token, at the ranges of syntax nodes as selections and for every
// diagnostic of the inspections and of the commands that report some, as an editor asks them;
// offered actions are run on the document, and go/types (the compile_oracle helper) checks the
// edited package. No offer may fail, no execution may fail other than by the command's refusal
// (counted apart: a check that only execution makes, such as whether a value may change), nothing
// may fail to parse or type-check except where the only new errors lie in a placeholder the command
// selects for the user to type over (or a name it starts renaming): those are counted apart. No
// gofmt-clean file may stop being clean, and no command may edit a file it has no business in. The
// report prints, per command, the actions offered / run / not compiling / placeholder only /
// unformatted, and per inspection its diagnostics and the quick fixes offered with them.
//
// Under CTest each command runs at most kPerCommand distinct actions per package, spread over
// the files, and every kSelectionStep-th node range is asked; QELVISH_ORACLE_ALL=1 asks every
// range and runs every offered action. Actions offered disabled are not run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "go/checkers/tests/goroot_sample.hpp"
#include "go/code_cmd/testing/cmd_check.hpp"
#include "go/code_cmds/tests/oracle_batch.hpp"
#include "go/lang_server/registry/registry.hpp"
#include "go/lang_server/registry/tests/oracle_support.hpp"
#include "go/ty/stubbuild/stub_build.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_code_cmds {
namespace compile_oracle_tests {
namespace {

using go_code_cmd::CmdCtx;
using oracle::Offer;

// The packages asked; net/http, the largest, only in a full run (QELVISH_ORACLE_ALL), which keeps
// the CTest run within a few minutes under the sanitizers.
const std::vector<std::string> kSample = {"strings", "strconv", "go/printer", "encoding/json",
                                          "text/template"};
const std::vector<std::string> kSampleAll = {"strings",  "strconv",       "go/printer",
                                             "net/http", "encoding/json", "text/template"};
constexpr std::size_t kPerCommand = 12;
// Under CTest every kSelectionStep-th distinct node range is asked as a selection.
constexpr std::size_t kSelectionStep = 3;

// Commands that rewrite every file of the package; the others touch only their document.
const std::set<std::string> kPackageWide = {"remove.unused.imports", "sync.receiver.names"};

// Per command: distinct actions offered, actions run, runs the command refused (it found at
// execution that the rewrite does not apply), results that no longer parse or type-check,
// results whose only new type errors lie in a placeholder the command leaves for the user,
// results that made a gofmt-clean file unclean.
struct Tally {
  std::size_t offered = 0, executed = 0, refused = 0, broken = 0, placeholder = 0, unformatted = 0;
};

// What the go/types helper's verdict on one edit is matched against.
struct Edit {
  std::string id, where;
  std::string doc;                                   // file name of the command's document
  std::vector<go_code_cmd::ByteRange> placeholders;  // in the document's new text
};

// Whether every "file:offset" of `at` lies in one of the edit's placeholders.
bool all_in_placeholders(const Edit& e, const std::string& at) {
  if (e.placeholders.empty()) return false;
  std::istringstream in(at);
  bool any = false;
  for (std::string pos; in >> pos;) {
    const std::size_t colon = pos.rfind(':');
    if (colon == std::string::npos || pos.substr(0, colon) != e.doc) return false;
    const std::uint64_t off = std::stoull(pos.substr(colon + 1));
    const bool inside = std::ranges::any_of(
        e.placeholders, [&](const auto& r) { return off >= r.start && off < r.start + r.len; });
    if (!inside) return false;
    any = true;
  }
  return any;
}

TEST(CompileOracle, StandardLibraryPackages) {
  if (test_support::goroot().empty()) GTEST_SKIP() << "no Go toolchain";
  const bool all = std::getenv("QELVISH_ORACLE_ALL") != nullptr;
  const auto loaded = go_checkers::testing::load_goroot_sample(all ? kSampleAll : kSample, false);
  ASSERT_TRUE(loaded);
  const auto& snap = loaded->snap;

  // Every setting on: every command group registered, every inspection feeding its quick fixes
  // (the code-command inspections with all their switches included).
  const go_ls::Registry reg = go_ls::Registry::build(oracle::every_flag_on());

  testing::OracleBatch batch("compile_oracle");
  std::map<std::string, Tally> tally;
  std::map<std::string, std::size_t> diags_by_id, fixes_by_id;
  std::vector<std::string> faults;
  std::vector<Edit> edits;  // by label

  const auto& asked = all ? kSampleAll : kSample;
  const std::set<std::string> sample(asked.begin(), asked.end());
  for (const auto& lp : loaded->packs) {
    const go_lang::GoPack& pack = lp.pack;
    if (!sample.contains(pack.pid().path) || pack.pid().kind != go_lang::GoPackKind::Prod) continue;
    const auto stubs = snap.stub_provider();
    auto cx = go_ty::build_pack_stub<core::SharedLayer, go_ty::StubBuildClient>(pack, stubs, true);

    auto found = oracle::collect_offers(snap, pack, reg, cx.get(),
                                        {.selection_step = all ? 1 : kSelectionStep});
    faults.insert(faults.end(), found.faults.begin(), found.faults.end());
    for (const auto& [id, n] : found.diags_by_id) diags_by_id[id] += n;
    for (const auto& [id, n] : found.fixes_by_id) fixes_by_id[id] += n;

    const auto& files = pack.files();
    for (auto& [id, list] : found.by_cmd) {
      tally[id].offered += list.size();
      // Spread the sample over the list: every step-th offer.
      const std::size_t step = all || list.size() <= kPerCommand ? 1 : list.size() / kPerCommand;
      for (std::size_t i = 0; i < list.size(); i += step) {
        if (!all && i / step >= kPerCommand) break;
        const Offer& o = list[i];
        const go_lang::GoFile& file = files[o.file];
        const CmdCtx ctx{snap, pack, file, o.range};
        ++tally[id].executed;
        const std::string where = oracle::where_of(pack, o);
        auto out = reg.code_cmds->exec(ctx, id, o.action.args.get());
        if (!out && out.error().kind == go_code_cmd::CmdError::Failed) {
          ++tally[id].refused;
          continue;
        }
        if (!out) {
          faults.push_back("exec failed: " + where + ": " + out.error().message);
          continue;
        }
        // Which files may change, and their new texts.
        Edit edit{id, where, file.url().last_segment(), {}};
        std::vector<std::pair<std::string, std::string>> changed;
        bool outside = false;
        for (const auto& [u, ed] : out->edits) {
          if (ed.empty()) continue;  // a document the command read but left as it was
          const go_lang::GoFile* target = nullptr;
          for (const auto& f : files)
            if (f.url() == u) target = &f;
          if (!target || (!kPackageWide.contains(id) && !(u == file.url()))) {
            faults.push_back("edit outside: " + where + " edits " + std::string(u.as_str()));
            outside = true;
            continue;
          }
          std::string after = go_code_cmd::testing::apply_line_edits(*target->text(), ed);
          if (u == out->url) edit.placeholders = oracle::placeholders(*out, after);
          changed.emplace_back(std::string(u.last_segment()), std::move(after));
        }
        if (outside || changed.empty()) continue;
        // Labels are the edits' indexes.
        batch.add(pack.pid().path, changed);
        edits.push_back(std::move(edit));
      }
    }
  }

  const auto verdicts = batch.run();
  ASSERT_TRUE(verdicts) << verdicts.error();
  for (const auto& v : *verdicts) {
    if (v.label.empty() || v.label.find_first_not_of("0123456789") != std::string::npos ||
        std::stoull(v.label) >= edits.size()) {
      faults.push_back("helper: unexpected line " + v.verdict + " " + v.label + v.rest);
      continue;
    }
    const Edit& e = edits[std::stoull(v.label)];
    if (v.verdict == "ok" || v.verdict == "skip") continue;  // skip: a file go/build leaves out
    if (v.verdict == "fmt") {
      ++tally[e.id].unformatted;
      faults.push_back("fmt: " + e.where + ":" + v.rest);
      continue;
    }
    if (v.verdict == "type") {
      const std::size_t tab = v.rest.rfind('\t');
      if (tab != std::string::npos && all_in_placeholders(e, v.rest.substr(tab + 1))) {
        ++tally[e.id].placeholder;
        continue;
      }
    }
    ++tally[e.id].broken;
    faults.push_back(v.verdict + ": " + e.where + ":" + v.rest);
  }

  std::cout << "command: distinct actions offered / executed / refused / not compiling / "
               "placeholder only / gofmt-clean files left unclean\n";
  for (const auto& [id, t] : tally)
    std::cout << "  " << id << ": " << t.offered << " / " << t.executed << " / " << t.refused
              << " / " << t.broken << " / " << t.placeholder << " / " << t.unformatted << "\n";
  std::cout << "inspection: diagnostics / quick fixes offered with them\n";
  for (const auto& [id, n] : diags_by_id)
    std::cout << "  " << id << ": " << n << " / " << fixes_by_id[id] << "\n";
  for (const auto& f : faults) std::cout << "fault: " << f << "\n";
  EXPECT_FALSE(tally.empty()) << "no command offered anything";
  // The inspections whose findings quick fixes act on feed the requests (the sample has some).
  for (std::string_view id : {go_checker::kUnhandledErrorId, go_checker::kUnusedWriteId})
    EXPECT_TRUE(diags_by_id.contains(std::string(id))) << "no diagnostic " << id << " asked";
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults";
}

}  // namespace
}  // namespace compile_oracle_tests
}  // namespace qelvish::go_code_cmds
