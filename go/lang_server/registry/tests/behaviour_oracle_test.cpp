// The meaning-preserving code commands keep programs doing what they did. A few small
// standard-library packages with fast, hermetic tests are copied into a temporary module of
// their own (module "oracle", the package at oracle/<import path>, its external tests' import
// of it rewritten), and `go test` runs there once for the baseline. The actions those
// commands offer over the package (at tokens, node ranges and diagnostics, as the compile
// oracle asks) are sampled with a fixed seed, each run once on the package as loaded, and the
// results applied to the copy, several at once where they lie in different top-level
// declarations; `go test` runs again and every test must end as it did (pass, fail or skip;
// a build failure is a difference). A batch that differs is split in halves until the actions
// that make the difference stand alone.
//
// Only commands that are registered take part; the report prints for each command of the list
// the sites where it offered, the actions offered, applied and that changed the tests' results.
// Under CTest each command applies at most kPerCommand actions per package;
// QELVISH_ORACLE_ALL=1 applies every one. QELVISH_ORACLE_SEED=<n> draws another sample.
//
// The copy builds offline: the module has no requirements, GOPROXY=off and GOFLAGS is empty.
// Packages that import internal standard-library packages (strings, strconv, bytes, sort, path
// import internal/bytealg or internal/reflectlite) cannot leave GOROOT and are not sampled.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/diff/diff.hpp"

#include "go/checkers/tests/goroot_sample.hpp"
#include "go/code_cmd/testing/cmd_check.hpp"
#include "go/lang_server/registry/registry.hpp"
#include "go/lang_server/registry/tests/oracle_support.hpp"
#include "go/ty/stubbuild/stub_build.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_code_cmds {
namespace {

namespace fs = std::filesystem;
using go_code_cmd::CmdCtx;
using oracle::Offer;

const std::vector<std::string> kSample = {"text/tabwriter", "unicode/utf8", "container/list",
                                          "encoding/csv",   "encoding/hex", "bufio",
                                          "text/scanner",   "regexp/syntax"};
constexpr std::size_t kPerCommand = 6;
constexpr std::size_t kMaxBatch = 32;

// The commands whose results must behave as the code they replace.
const std::vector<std::string> kPreserving = {
    // Structural commands.
    "extract.var", "extract.type", "extract.type.range", "inline.var.use.site",
    "inline.var.write.site", "split.field", "replace.one.duplicate", "replace.all.duplicates",
    "add.var.type", "sync.receiver.names",
    // Local rewrites.
    "apply.de.morgan.laws", "flip.bin.op", "invert.if.condition", "assign.op.to.assign",
    "assign.to.assign.op", "inc.dec.to.assign.op", "assign.op.to.inc.dec", "var.to.short.var.decl",
    "short.var.decl.to.var", "add.else", "else.and.if.to.else.if", "unwrap.else",
    "merge.string.literals", "string.lit.to.raw.lit", "raw.lit.to.string.lit", "change.int.lit",
    "flip.comma", "to.multi.line.func.lit", "to.single.line.func.lit", "to.multi.line.defer",
    "remove.redundant.parens", "convert.interface.to.any", "remove.unreach.stmt", "merge.imports",
    "sort.imports", "rewrite.dot.import"};

// How one `go test` run ended: whether the package built, its verdict, each test's result.
struct TestRun {
  bool built = false;
  std::string verdict;
  std::map<std::string, std::string> tests;
  std::string output;  // what is not JSON (build errors)
};

TestRun go_test(const fs::path& dir) {
  const std::string cmd = "cd '" + dir.string() +
                          "' && GOFLAGS= GOPROXY=off GOWORK=off GO111MODULE=on "
                          "go test -count=1 -vet=off -json -timeout 120s . 2>&1";
  const std::string text = test_support::command_output(cmd);
  TestRun run;
  run.built = true;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("{")) {
      run.output += line + "\n";
      continue;
    }
    const auto ev = nlohmann::json::parse(line, nullptr, false);
    if (!ev.is_object()) continue;
    const std::string action = ev.value("Action", "");
    if (action == "output" && ev.value("Output", "").find("[build failed]") != std::string::npos)
      run.built = false;
    if (action != "pass" && action != "fail" && action != "skip") continue;
    if (ev.contains("Test"))
      run.tests[ev.value("Test", "")] = action;
    else
      run.verdict = action;
  }
  if (run.verdict.empty()) run.built = false;  // no test binary ran
  return run;
}

// The first way `got` differs from `base`, or empty; tests in `flaky` are not compared.
std::string difference(const TestRun& base, const TestRun& got,
                       const std::set<std::string>& flaky) {
  if (!got.built) return "does not build: " + got.output.substr(0, 400);
  for (const auto& [name, result] : base.tests) {
    if (flaky.contains(name)) continue;
    auto it = got.tests.find(name);
    const std::string now = it == got.tests.end() ? "missing" : it->second;
    if (now != result) return name + ": " + result + " before, " + now + " after";
  }
  for (const auto& [name, result] : got.tests)
    if (!base.tests.contains(name) && !flaky.contains(name)) return name + ": new test";
  if (flaky.empty() && got.verdict != base.verdict)
    return "package " + base.verdict + " before, " + got.verdict + " after";
  return {};
}

// The package copied into <root>/<path>, module "oracle" at <root>; its external tests import
// the copy.
bool copy_package(const std::string& path, const fs::path& from, const fs::path& root) {
  std::error_code ec;
  const fs::path to = root / path;
  fs::create_directories(to, ec);
  std::ofstream(root / "go.mod") << "module oracle\n\ngo 1.19\n";
  for (const auto& e : fs::directory_iterator(from, ec)) {
    if (e.is_directory() && e.path().filename() == "testdata")
      fs::copy(e.path(), to / "testdata", fs::copy_options::recursive, ec);
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    std::string text = test_support::read_file(e.path());
    if (name.ends_with("_test.go")) {
      // Import lines naming the package itself: `"path"`, `name "path"`, `import "path"`.
      const std::string quoted = "\"" + path + "\"";
      std::istringstream in(text);
      std::string out;
      for (std::string line; std::getline(in, line);) {
        const std::string head = line.substr(0, line.size() - std::min(line.size(), quoted.size()));
        if (line.ends_with(quoted) && head.find_first_of("\"=(),:{}") == std::string::npos)
          line = head + "\"oracle/" + path + "\"";
        out += line + "\n";
      }
      text = std::move(out);
    }
    std::ofstream(to / name, std::ios::binary) << text;
  }
  return !ec;
}

// Where an action writes in one file: the lines from its first to its last edit, and the
// top-level declaration that holds them all (npos: edits outside or across declarations).
struct Span {
  std::string file;
  std::size_t decl = std::string::npos;
  std::uint64_t lo = 0, hi = 0;
};

// One executed action: its edits and spans by file name.
struct Applied {
  std::string id, where;
  std::map<std::string, std::vector<diff::LineEdit>> edits;
  std::vector<Span> spans;
};

// Whether the action may not join a batch holding `taken`: in one file, its lines and another
// action's touch or interleave, or one of them writes outside a declaration. Actions in
// different declarations, or far enough apart in one, are applied together bottom-up.
bool conflict(const Applied& a, const std::vector<Span>& taken) {
  for (const Span& s : a.spans)
    for (const Span& t : taken) {
      if (s.file != t.file) continue;
      if (s.decl == std::string::npos || t.decl == std::string::npos) return true;
      if (s.decl == t.decl && s.lo <= t.hi + 1 && t.lo <= s.hi + 1) return true;
    }
  return false;
}

struct CmdTally {
  std::size_t sites = 0, offered = 0, refused = 0, applied = 0, differences = 0;
};

struct OracleRun {
  std::map<std::string, CmdTally> tally;  // registered commands of the list only
  std::vector<std::string> faults;        // each names one action or one failure
};

// Applies a seeded sample of the actions of `commands` (at most `per_command` per command and
// package; all with QELVISH_ORACLE_ALL) over copies of `packages` and compares test results.
void run_oracle(const go_ls::Registry& reg, const std::vector<std::string>& packages,
                const std::vector<std::string>& commands, std::size_t per_command, OracleRun& run) {
  const bool all = std::getenv("QELVISH_ORACLE_ALL") != nullptr;
  const char* seed_env = std::getenv("QELVISH_ORACLE_SEED");
  const unsigned seed = seed_env ? unsigned(std::strtoul(seed_env, nullptr, 10)) : 24u;
  const std::set<std::string> preserving(commands.begin(), commands.end());
  auto& tally = run.tally;
  auto& faults = run.faults;
  for (const auto& id : commands)
    if (reg.code_cmds->find(id)) tally[id];
  if (tally.empty()) return;

  const auto loaded = go_checkers::testing::load_goroot_sample(packages, false);
  ASSERT_TRUE(loaded);
  const auto& snap = loaded->snap;
  const fs::path work =
      fs::temp_directory_path() / ("behaviour_oracle." + std::to_string(::getpid()));
  fs::remove_all(work);
  struct RemoveAtEnd {
    fs::path dir;
    ~RemoveAtEnd() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } remove_at_end{work};
  std::mt19937 rng(seed);

  const std::set<std::string> sample(packages.begin(), packages.end());
  for (const auto& lp : loaded->packs) {
    const go_lang::GoPack& pack = lp.pack;
    const std::string& path = pack.pid().path;
    if (!sample.contains(path) || pack.pid().kind != go_lang::GoPackKind::Prod) continue;
    const auto& files = pack.files();
    if (files.empty()) continue;
    const fs::path src_dir = fs::path(std::string(files[0].url().path())).parent_path();
    const fs::path root = work / std::to_string(&lp - loaded->packs.data());
    ASSERT_TRUE(copy_package(path, src_dir, root)) << path;
    const fs::path dir = root / path;

    // The baseline, twice: tests whose results differ between the two are not compared.
    const TestRun base = go_test(dir), again = go_test(dir);
    ASSERT_TRUE(base.built) << path << " does not build as a module of its own:\n" << base.output;
    std::set<std::string> flaky;
    for (const auto& [name, result] : base.tests)
      if (auto it = again.tests.find(name); it == again.tests.end() || it->second != result)
        flaky.insert(name);

    const auto stubs = snap.stub_provider();
    auto cx = go_ty::build_pack_stub<core::SharedLayer, go_ty::StubBuildClient>(pack, stubs, true);
    auto found = oracle::collect_offers(
        snap, pack, reg, cx.get(),
        {.want = [&](std::string_view id) { return preserving.contains(std::string(id)); },
         .selection_step = all ? 1u : 2u});
    faults.insert(faults.end(), found.faults.begin(), found.faults.end());

    std::map<std::string, std::vector<oracle::LineSpan>> decls;
    for (const auto& f : files)
      if (f.in_build()) decls[f.url().last_segment()] = oracle::top_level_lines(f);

    // The sampled actions, run once each on the package as loaded.
    std::vector<Applied> applied;
    for (auto& [id, list] : found.by_cmd) {
      CmdTally& t = tally[id];
      t.sites += found.sites_by_cmd[id];
      t.offered += list.size();
      std::vector<std::size_t> order(list.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::shuffle(order.begin(), order.end(), rng);
      if (!all && order.size() > per_command) order.resize(per_command);
      for (std::size_t i : order) {
        const Offer& o = list[i];
        const std::string where = oracle::where_of(pack, o);
        auto out = reg.code_cmds->exec(CmdCtx{snap, pack, files[o.file], o.range}, id,
                                       o.action.args.get());
        if (!out && out.error().kind == go_code_cmd::CmdError::Failed) {
          ++t.refused;  // the command found at execution that it does not apply
          continue;
        }
        if (!out) {
          faults.push_back("exec failed: " + where + ": " + out.error().message);
          continue;
        }
        Applied a{id, where, {}, {}};
        bool outside = false;
        for (const auto& [u, edits] : out->edits) {
          const std::string name = u.last_segment();
          if (edits.empty()) continue;
          if (!decls.contains(name) ||
              !std::ranges::any_of(files, [&](const auto& f) { return f.url() == u; })) {
            faults.push_back("edit outside the package: " + where + " edits " +
                             std::string(u.as_str()));
            outside = true;
            break;
          }
          a.edits[name] = edits;
          // The declaration of each edit; the span's when all agree.
          Span span{name, std::string::npos, edits.front().start, 0};
          bool first = true, one_decl = true;
          for (const auto& e : edits) {
            const std::uint64_t lo = e.start, hi = e.end > e.start ? e.end - 1 : e.start;
            std::size_t decl = std::string::npos;
            const auto& lines = decls[name];
            for (std::size_t d = 0; d < lines.size(); ++d)
              if (lines[d].first <= lo && hi <= lines[d].last &&
                  (e.end > e.start || e.start > lines[d].first))
                decl = d;
            one_decl = one_decl && decl != std::string::npos && (first || decl == span.decl);
            span.decl = decl;
            span.lo = std::min(span.lo, lo);
            span.hi = std::max(span.hi, hi);
            first = false;
          }
          if (!one_decl) span.decl = std::string::npos;
          a.spans.push_back(span);
        }
        if (outside || a.edits.empty()) continue;
        ++t.applied;
        applied.push_back(std::move(a));
      }
    }

    // Batches of actions that write apart from each other.
    std::vector<std::vector<std::size_t>> batches;
    std::vector<std::vector<Span>> taken;
    for (std::size_t i = 0; i < applied.size(); ++i) {
      std::size_t b = 0;
      while (b < batches.size() &&
             (batches[b].size() >= kMaxBatch || conflict(applied[i], taken[b])))
        ++b;
      if (b == batches.size()) {
        batches.emplace_back();
        taken.emplace_back();
      }
      batches[b].push_back(i);
      taken[b].insert(taken[b].end(), applied[i].spans.begin(), applied[i].spans.end());
    }

    std::map<std::string, std::string> originals;
    for (const auto& f : files) originals[f.url().last_segment()] = *f.text();
    // Applies the actions `idx` to the copy, runs the tests, puts the files back.
    auto differs = [&](const std::vector<std::size_t>& idx) {
      std::map<std::string, std::vector<const std::vector<diff::LineEdit>*>> by_file;
      for (std::size_t i : idx)
        for (const auto& [name, edits] : applied[i].edits) by_file[name].push_back(&edits);
      for (auto& [name, lists] : by_file) {
        // Bottom-up, so that the line numbers of the actions not yet applied still hold.
        std::ranges::sort(lists,
                          [](auto* a, auto* b) { return a->front().start > b->front().start; });
        std::string text = originals[name];
        for (const auto* edits : lists) text = go_code_cmd::testing::apply_line_edits(text, *edits);
        std::ofstream(dir / name, std::ios::binary) << text;
      }
      const std::string diff = difference(base, go_test(dir), flaky);
      for (const auto& [name, lists] : by_file)
        std::ofstream(dir / name, std::ios::binary) << originals[name];
      return diff;
    };
    std::function<void(std::vector<std::size_t>)> check = [&](std::vector<std::size_t> idx) {
      const std::string diff = differs(idx);
      if (diff.empty()) return;
      if (idx.size() == 1) {
        ++tally[applied[idx[0]].id].differences;
        faults.push_back("tests differ: " + applied[idx[0]].where + ": " + diff);
        return;
      }
      const auto mid = idx.begin() + std::ptrdiff_t(idx.size() / 2);
      check({idx.begin(), mid});
      check({mid, idx.end()});
    };
    for (const auto& batch : batches) check(batch);
    std::cout << path << ": " << base.tests.size() << " tests (" << flaky.size() << " unstable), "
              << found.sites << " sites asked, " << applied.size() << " actions in "
              << batches.size() << " batches\n";
  }
}

TEST(BehaviourOracle, ComparesTestResults) {
  auto run = [](bool built, std::string verdict, std::map<std::string, std::string> tests) {
    return TestRun{built, std::move(verdict), std::move(tests), built ? "" : "x.go:1: undefined"};
  };
  const TestRun base = run(true, "fail", {{"TestA", "pass"}, {"TestB", "fail"}, {"TestC", "skip"}});
  struct Row {
    const char* name;
    TestRun got;
    std::set<std::string> flaky;
    std::string want;  // a part of the difference; empty: none
  };
  const std::vector<Row> rows = {
      {"same", base, {}, ""},
      {"pass to fail",
       run(true, "fail", {{"TestA", "fail"}, {"TestB", "fail"}, {"TestC", "skip"}}),
       {},
       "TestA: pass before, fail after"},
      {"fail to pass",
       run(true, "pass", {{"TestA", "pass"}, {"TestB", "pass"}, {"TestC", "skip"}}),
       {},
       "TestB: fail before, pass after"},
      {"skip to pass",
       run(true, "fail", {{"TestA", "pass"}, {"TestB", "fail"}, {"TestC", "pass"}}),
       {},
       "TestC: skip before, pass after"},
      {"test gone",
       run(true, "fail", {{"TestA", "pass"}, {"TestB", "fail"}}),
       {},
       "TestC: skip before, missing after"},
      {"new test",
       run(true, "fail",
           {{"TestA", "pass"}, {"TestB", "fail"}, {"TestC", "skip"}, {"TestD", "pass"}}),
       {},
       "TestD: new test"},
      {"build fails", run(false, "", {}), {}, "does not build: x.go:1: undefined"},
      {"unstable test ignored",
       run(true, "pass", {{"TestA", "pass"}, {"TestB", "pass"}, {"TestC", "skip"}}),
       {"TestB"},
       ""},
      {"package verdict", run(true, "pass", base.tests), {}, "package fail before, pass after"},
  };
  for (const Row& r : rows) {
    const std::string got = difference(base, r.got, r.flaky);
    if (r.want.empty()) {
      EXPECT_EQ(got, "") << r.name;
    } else {
      EXPECT_NE(got.find(r.want), std::string::npos) << r.name << ": " << got;
    }
  }
}

TEST(BehaviourOracle, MeaningPreservingCommandsKeepTestResults) {
  if (test_support::goroot().empty()) GTEST_SKIP() << "no Go toolchain";
  OracleRun run;
  run_oracle(go_ls::Registry::build(oracle::every_flag_on()), kSample, kPreserving, kPerCommand,
             run);
  if (HasFatalFailure()) return;
  ASSERT_FALSE(run.tally.empty()) << "none of the meaning-preserving commands is registered";
  std::cout << "command: sites offered / actions offered / refused / applied / test results "
               "changed\n";
  for (const auto& id : kPreserving) {
    auto it = run.tally.find(id);
    if (it == run.tally.end()) {
      std::cout << "  " << id << ": not registered\n";
      continue;
    }
    const CmdTally& t = it->second;
    std::cout << "  " << id << ": " << t.sites << " / " << t.offered << " / " << t.refused << " / "
              << t.applied << " / " << t.differences << "\n";
  }
  for (const auto& f : run.faults) std::cout << "fault: " << f << "\n";
  EXPECT_TRUE(run.faults.empty()) << run.faults.size() << " faults";
}

// Turns a spaced `<` at the cursor into `<=`: compiles, and changes what the code does.
class LessToLessOrEqual final : public go_code_cmd::RawCodeCmd {
 public:
  std::string_view id() const override { return "test.less.to.less.or.equal"; }
  void actions(const CmdCtx& ctx, std::span<const go_code_cmd::Diag>, go_code_cmd::CmdChecker*,
               std::vector<go_code_cmd::CmdAction>& out) const override {
    const core::SharedStr file_text = ctx.file.text();
    const std::string_view text = *file_text;
    const std::size_t at = ctx.range.start;
    if (ctx.range.len == 0 && at > 0 && text.substr(at - 1, 3) == " < ")
      offer(out, {"Less or equal", go_code_cmd::CmdKind::RefactorRewrite, nlohmann::json(at)});
  }
  go_code_cmd::CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    std::string text(*ctx.file.text());
    text.replace(args.get<std::size_t>(), 1, "<=");
    go_code_cmd::CodeCmdResult r;
    r.url = ctx.file.url();
    r.edits[ctx.file.url()] = diff::diff_texts(*ctx.file.text(), text);
    return r;
  }
};

// The oracle sees a change of meaning (in unicode/utf8, whose tests probe every boundary), and
// pins each difference on one action even when several were tried in one batch.
TEST(BehaviourOracle, SeesChangedMeaning) {
  if (test_support::goroot().empty()) GTEST_SKIP() << "no Go toolchain";
  go_ls::Registry reg;
  auto cmds = std::make_shared<go_code_cmd::CodeCmdRegistry>();
  cmds->register_cmd(std::make_shared<LessToLessOrEqual>());
  reg.code_cmds = cmds;
  const std::string id = "test.less.to.less.or.equal";
  OracleRun run;
  run_oracle(reg, {"unicode/utf8"}, {id}, 8, run);
  if (HasFatalFailure()) return;
  const CmdTally& t = run.tally[id];
  ASSERT_GE(t.applied, 2u) << "too few actions to batch";
  EXPECT_GT(t.differences, 0u);
  EXPECT_LE(t.differences, t.applied);
  std::size_t pinned = 0;
  for (const auto& f : run.faults) {
    std::cout << f << "\n";
    EXPECT_TRUE(f.starts_with("tests differ: unicode/utf8/")) << f;
    pinned += f.find(" " + id + " ") != std::string::npos;
  }
  EXPECT_EQ(pinned, t.differences);
}

}  // namespace
}  // namespace qelvish::go_code_cmds
