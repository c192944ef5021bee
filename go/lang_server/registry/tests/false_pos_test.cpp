// Valid code gets no errors: a fixed sample of the Go toolchain's packages, with their
// in-package and external test packages, checked as the server checks them, with every
// inspection on. Each package is made from its folder as the server makes it (every Go file of
// the folder and kind, marked built or left out by this system's build configuration), the stubs
// of the sample and of everything it imports are built in import order, the project snapshot
// holds the packages, stubs and file indexes, and every file of the sample goes through the
// open-file check. No finding may be an error (the few of known, not yet mended causes are
// listed one by one), and every shadowing warning must name a declaration that go/types finds
// in scope at that point, a constant as a constant (the go_scopes helper decides).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include <tbb/global_control.h>

#include "go/checkers/tests/goroot_sample.hpp"
#include "go/checkers/tests/shadow_kind.hpp"
#include "go/lang_server/registry/registry.hpp"
#include "go/proj/proj.hpp"
#include "go/ty/stub/universe.hpp"
#include "tests/support/go_corpus.hpp"
#include "tests/support/sleeping_pool.hpp"

namespace qelvish::go_checkers {
namespace {

using go_lang::GoPack;
using go_lang::GoPackId;
using go_lang::GoPackKind;

const std::vector<std::string> kSample = {
    "net/http", "runtime", "bytes",    "syscall",
    "os",       "cmd/api", "go/types", "cmd/compile/internal/ssa"};

// Errors on valid code whose cause is known and not mended yet, each as "<path>/<file>:<offset>
// <message>" with the name of its cause. Each must still occur (a mended one leaves the list),
// and no other error may.
struct KnownError {
  std::string at;
  std::string cause;
};
const std::vector<KnownError> kKnownErrors = {};

bool known_error(const std::string& at) {
  return std::any_of(kKnownErrors.begin(), kKnownErrors.end(),
                     [&](const KnownError& k) { return k.at == at; });
}

struct Shadow {
  std::string name, kind;
};

// The go_scopes helper's answer: "<path>/<file>:<offset>" -> the shadowed name and its kind.
std::map<std::string, Shadow> go_shadows() {
  auto text = test_support::run_go_helper(
      std::string(QELVISH_SOURCE_DIR) + "/go/checkers/tests/testdata/go_scopes/main.go", kSample,
      "GO111MODULE=off GOFLAGS=");
  EXPECT_TRUE(text) << text.error();
  std::map<std::string, Shadow> out;
  if (!text) return out;
  std::istringstream in(*text);
  for (std::string tag, file, off, name, kind; in >> tag >> file >> off >> name >> kind;)
    out[file + ":" + off] = Shadow{name, kind};
  return out;
}

TEST(FalsePositives, ToolchainSample) {
  if (test_support::goroot().empty()) GTEST_SKIP() << "no Go toolchain";
  tbb::global_control stack(tbb::global_control::thread_stack_size, 64u << 20);
  // go/types reads the sample meanwhile.
  auto scopes_job = std::async(std::launch::async, go_shadows);
  const auto t0 = std::chrono::steady_clock::now();
  auto secs = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };

  // The packages: the sample with its tests, everything else production files only.
  const auto loaded = testing::load_goroot_sample(kSample, true);
  ASSERT_TRUE(loaded);
  const auto& packs = loaded->packs;
  ASSERT_GT(packs.size(), 100u);
  const std::set<std::string> sample(kSample.begin(), kSample.end());
  std::cout << packs.size() << " packages and stubs after " << secs() << " s\n";
  const go_proj::GoProjSnapshot& snap = loaded->snap;

  go_config::GoLsConfig all;
  all.full_lsp = all.broken_refs_enabled = all.unused_imports_enabled = all.depr_refs_enabled =
      all.shadow_inspection_enabled = all.go_checks = true;
  const go_ls::Registry reg = go_ls::Registry::build(all);

  // A type-check context serves the files of its package one after another, as the open-file
  // check would build it for each of them; a large package is split into parts of about
  // kPartBytes of source, each with a context of its own, so that the parts run in parallel.
  constexpr std::size_t kPartBytes = 512 * 1024;
  struct Job {
    GoPack pack;
    std::vector<go_lang::GoFile> files;
  };
  std::vector<Job> jobs;
  std::size_t files = 0;
  for (const auto& lp : packs) {
    if (!sample.contains(lp.pack.pid().path)) continue;
    std::size_t bytes = kPartBytes;
    for (const auto& f : lp.pack.files()) {
      if (bytes >= kPartBytes) {
        jobs.push_back({lp.pack, {}});
        bytes = 0;
      }
      jobs.back().files.push_back(f);
      bytes += f.source_text()->size();
      ++files;
    }
  }
  ASSERT_GT(files, 500u);
  std::mutex mu;
  std::vector<std::string> errors;
  std::set<std::string> known;
  struct Found {
    std::string where, path, msg, text;
  };
  std::vector<Found> shadows;
  test_support::parallel_each(jobs.size(), [&](std::size_t i) {
    const GoPack& pack = jobs[i].pack;
    const auto stubs = snap.stub_provider();
    auto cx = go_ty::build_pack_stub<core::SharedLayer, go_ty::StubBuildClient>(pack, stubs, true);
    for (const go_lang::GoFile& file : jobs[i].files) {
      const auto diags = go_checker::check_file(*reg.checkers, {snap, pack, file}, *cx);
      const std::string text = *file.text();
      const std::string base = file.url().last_segment();
      std::lock_guard lock(mu);
      for (const go_checker::Diag& d : diags) {
        const std::string at = pack.pid().path + "/" + base + ":" + std::to_string(d.start);
        const std::string src_text = text.substr(d.start, std::min<std::size_t>(d.len, 50));
        if (d.severity == go_checker::DiagSeverity::Error && !known_error(at + " " + d.message))
          errors.push_back(at + " " + d.message + " '" + src_text + "'");
        else if (d.severity == go_checker::DiagSeverity::Error)
          known.insert(at + " " + d.message);
        else if (d.id == "shadow.decl")
          shadows.push_back({at, pack.pid().path, d.message, src_text});
      }
    }
  });
  std::cout << "checked after " << secs() << " s\n";
  const auto scopes = scopes_job.get();
  ASSERT_GT(scopes.size(), 1000u);
  std::vector<std::string> wrong;
  for (const Found& s : shadows) {
    auto it = scopes.find(s.where);
    const std::string kind = testing::shadow_kind(s.msg);
    if (it == scopes.end())
      wrong.push_back(s.where + " " + s.msg + " '" + s.text + "' (nothing in scope)");
    else if (kind != it->second.kind && (kind == "const" || it->second.kind == "const"))
      wrong.push_back(s.where + " " + s.msg + " '" + s.text + "' (go/types: " + it->second.kind +
                      ")");
  }
  std::sort(errors.begin(), errors.end());
  std::sort(wrong.begin(), wrong.end());
  std::cout << files << " files, " << errors.size() + known.size() << " errors (" << known.size()
            << " of known causes), " << shadows.size() << " shadowing warnings, " << wrong.size()
            << " of them wrong\n";
  for (const auto& e : errors) std::cout << "error: " << e << "\n";
  for (const auto& w : wrong) std::cout << "shadow: " << w << "\n";
  EXPECT_EQ(errors.size(), 0u);
  for (const KnownError& k : kKnownErrors)
    EXPECT_TRUE(known.contains(k.at))
        << k.at << " (" << k.cause << "): no longer reported; take it off the list";
  EXPECT_EQ(wrong.size(), 0u);
}

}  // namespace
}  // namespace qelvish::go_checkers
