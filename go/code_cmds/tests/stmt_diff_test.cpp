// The unhandled-error and iterable-statement inspections against go/types (the helper in
// tests/stmt_oracle) over six standard-library packages of different kinds: the same findings
// with the same data, no more and no fewer.

#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "go/code_cmds/checker.hpp"
#include "go/lang/ast/typed.hpp"
#include "go/proj/proj.hpp"
#include "go/ty/stubbuild/stub_build.hpp"
#include "go/ty/tests/check_packs.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_code_cmds {
namespace {

// STMT_PACKS names other packages for a wider run by hand.
const std::string kPacks = std::getenv("STMT_PACKS")
                               ? std::getenv("STMT_PACKS")
                               : "strings strconv go/printer encoding/json text/template net/http";

// Findings from both sides go through this before they are compared as text, so two spellings of
// one file, such as a path through a symlink, give the same key. A path that cannot be resolved
// comes back unchanged instead of throwing.
std::string canonical(const std::string& path) {
  std::error_code ec;
  auto c = std::filesystem::canonical(path, ec);
  return ec ? path : c.string();
}

// Turns each output line of the helper into the text form the test builds for its own findings.
// The line is cut at the first space: the part before it is made canonical, the rest is kept byte
// for byte with its leading space. So a path must hold no space.
std::set<std::string> go_types_findings() {
  const auto bin = test_support::go_helper_binary(std::string(QELVISH_SOURCE_DIR) +
                                                  "/go/code_cmds/tests/stmt_oracle/main.go");
  // The empty set returned here cannot pass for agreement, since the caller asserts a minimum
  // number of findings.
  if (!bin) {
    ADD_FAILURE() << "stmt_oracle: " << bin.error();
    return {};
  }
  // kPacks stays unquoted so that the shell splits it into one argument per package. GOFLAGS is
  // emptied for this run, so flags set in the environment do not reach it.
  const std::string out =
      test_support::command_output("GOFLAGS= '" + *bin + "' " + kPacks + " 2>&1");
  std::set<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const auto sp = line.find(' ');
    if (sp == std::string::npos) {
      ADD_FAILURE() << "stmt_oracle: " << line;
      continue;
    }
    lines.insert(canonical(line.substr(0, sp)) + line.substr(sp));
  }
  return lines;
}

TEST(CodeCmdChecker, AgreesWithGoTypes) {
  if (test_support::goroot().empty()) GTEST_SKIP() << "no Go toolchain";
  auto packs = go_ty::testing::go_list_packs(kPacks);
  ASSERT_TRUE(packs) << packs.error();
  // Packages outside this set still get a stub that is published for their importers, but their
  // files are not inspected.
  std::set<std::string> named;
  for (std::istringstream in(kPacks); !in.eof();) {
    std::string p;
    in >> p;
    named.insert(p);
  }
  vdata::VData vd;
  go_proj::GoProj proj(vd.reader());
  const go_proj::GoProjSnapshot snap = proj.snapshot();
  go_ty::testing::SlotProvider provider(*packs);
  const CodeCmdChecker checker({true, true, false, false});
  std::mutex mu;
  std::set<std::string> ours;
  std::vector<std::string> failures;
  // 64u << 20 is 67,108,864 bytes, or 64 MiB of stack per TBB worker thread. The setting holds
  // only while this object lives, so it must stay ahead of the walk below.
  tbb::global_control stack(tbb::global_control::thread_stack_size, 64u << 20);
  go_ty::testing::for_each_in_import_order(*packs, [&](std::size_t i) {
    const go_lang::GoPack& pack = (*packs)[i].pack;
    std::shared_ptr<const go_ty::Stub> stub;
    try {
      auto cx =
          go_ty::build_pack_stub<core::SharedLayer, go_ty::StubBuildClient>(pack, provider, false);
      if (named.contains(pack.pid().path)) {
        for (const go_lang::GoFile& f : pack.files()) {
          const core::RawNode root = f.ast();
          // The declarations are checked first because the checker then works on the same cx.
          for (auto d = core::RawRef(root).first_child(); d; d = d->next_sibling())
            if (go_lang::Decl<core::RawRef>::can_cast(*d)) cx->check_decl_on_demand(*d);
          std::vector<go_checker::Diag> got;
          checker.check(go_checker::FileCheckCtx{snap, pack, f}, *cx, got);
          const std::string file = canonical(std::string(f.url().path()));
          // Taken only after the inspection, so the lock covers the shared set and not the
          // checking itself.
          std::lock_guard lock(mu);
          for (const auto& d : got) {
            // Gives "path start id" followed by two counts or a kind. Field order and single
            // spaces must match the helper's lines exactly, as the comparison is plain text.
            std::string line = file + " " + std::to_string(d.start) + " " + d.id;
            const nlohmann::json& data = d.data.get();
            if (d.id == go_checker::kUnhandledErrorId)
              line += " " + data["res_count"].dump() + " " + data["ret_count"].dump();
            else
              line += " " + data["kind"].get<std::string>();
            ours.insert(line);
          }
        }
      }
      // Moves the stub out of cx, so it has to come after the last use of cx.
      stub = go_ty::freeze(std::move(cx->stub));
    } catch (const core::FatalError& e) {
      // Failures are collected under the lock and reported once the walk is over.
      std::lock_guard lock(mu);
      failures.push_back(pack.pid().to_string() + ": " + e.what());
    }
    // Reached after a caught failure too, and the stub is then null.
    provider.publish(i, std::move(stub));
  });
  for (const auto& f : failures) ADD_FAILURE() << f;
  const std::set<std::string> want = go_types_findings();
  // Without this floor, a helper that printed nothing would match a checker that found nothing.
  ASSERT_GT(want.size(), 100u);
  std::size_t extra = 0, missing = 0;
  // The counter rises for each mismatch but only the first 20 are printed: with 25 extras, 20
  // messages appear and the check below reports 25.
  for (const auto& l : ours)
    if (!want.contains(l) && ++extra <= 20) ADD_FAILURE() << "not in go/types: " << l;
  for (const auto& l : want)
    if (!ours.contains(l) && ++missing <= 20) ADD_FAILURE() << "missing: " << l;
  EXPECT_EQ(extra, 0u);
  EXPECT_EQ(missing, 0u);
  std::printf("%zu findings, %zu go/types findings\n", ours.size(), want.size());
}

}  // namespace
}  // namespace qelvish::go_code_cmds
