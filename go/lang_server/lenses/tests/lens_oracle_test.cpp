// The counts behind the lenses against go/types over the `cmd` module of the Go toolchain.
// (Declarations that files of other build configurations use are added to the sample.)
//
// A Go helper (testdata/lens_oracle) type-checks every package of the module, tests included,
// for the host configuration, and prints the uses of every declaration, the implementations of
// sampled interfaces, the interfaces of sampled types and the methods that implement interface
// methods. The server's answers are compared on samples:
//   - reference counts: the uses in files of the host configuration must equal go/types'; the
//     uses in files that build constraints exclude are compared apart with a parse-level count
//     (functions, variables and types only), and both figures are printed;
//   - implementations of interfaces and interfaces of types: the named types T for which T or *T
//     implements the interface (types.Implements), generic types left aside;
//   - unused declarations of whole packages (production, test and external test variants).
// A name that a package and its external test package both declare is one key for two
// declarations, and a name that a file of another build configuration declares as another kind
// means one or the other by configuration; such names are left out of the samples (their number
// is printed).
// CTest runs small samples; ZORVANTIC_LENS_ORACLE_FULL=1 runs 200 declarations, 50 interfaces,
// 50 types and 10 packages.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <sstream>

#include "core/fs/fs.hpp"
#include "go/lang/module/test_entry.hpp"
#include "go/lang_server/handlers/common.hpp"
#include "go/lang_server/lenses/overlays/unused_decls.hpp"
#include "go/proj/find/intfc_impl.hpp"
#include "go/proj/find/refs_batch.hpp"
#include "go/proj/find/target_finder.hpp"
#include "go/proj/find/top_level.hpp"
#include "go/proj/testing/proj_fixture.hpp"
#include "go/query/pack_checker.hpp"
#include "tests/support/go_corpus.hpp"

using namespace qelvish;
using namespace qelvish::go_ls::handlers;
using namespace qelvish::go_ls::lenses;
namespace find = go_proj::find;
using find::ExtRefTarget;
using go_lang::GoPackId;
using go_lang::GoPackKind;
using K = ExtRefTarget::Kind;

namespace lens_oracle_tests {
namespace {

namespace stdfs = std::filesystem;

std::string canon(const std::string& path) {
  std::error_code ec;
  stdfs::path p = stdfs::weakly_canonical(path, ec);
  return ec ? path : p.string();
}

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : line) {
    if (c == '\t') {
      out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(std::move(cur));
  return out;
}

std::string join(const std::vector<std::string>& f, std::size_t from, std::size_t to) {
  std::string s;
  for (std::size_t i = from; i < to; ++i) s += (i > from ? "\t" : "") + f[i];
  return s;
}

// The key of a server target, as the helper writes keys.
std::string key_of(const ExtRefTarget& t) {
  switch (t.kind) {
    case K::Func:
      return "F\t" + t.pid.path + "\t" + t.name;
    case K::Var:
      return "V\t" + t.pid.path + "\t" + t.name;
    case K::Ty:
    case K::TyAlias:
      return "T\t" + t.pid.path + "\t" + t.name;
    case K::Method:
      return "M\t" + t.pid.path + "\t" + t.ty_name + "\t" + t.name;
    case K::Field:
      return "D\t" + t.pid.path + "\t" + t.ty_name + "\t" + t.name;
  }
  return "";
}

struct Oracle {
  std::set<std::string> host_files;
  struct Uses {
    std::size_t host = 0, other = 0;
  };
  std::map<std::string, Uses> decls;
  std::set<std::string> exempt, generic, std_vendor;
  // Names a package and its external test package both declare: one key, two declarations.
  std::set<std::string> twice;
  // Names that a file of another build configuration declares as another kind: which one a use
  // means depends on the configuration, and the search reads all of them.
  std::set<std::string> clash;
  bool apart(const std::string& key) const { return twice.contains(key) || clash.contains(key); }
  std::map<std::string, std::set<std::string>> impls, intfcs;  // sampled interface / type -> keys
};

Oracle read_oracle(const std::string& text) {
  Oracle o;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    auto f = split(line);
    const std::string& tag = f[0];
    if (tag == "H") {
      o.host_files.insert(canon(f[1]));
    } else if (tag == "R") {
      o.decls[join(f, 1, f.size() - 2)] = {std::stoul(f[f.size() - 2]), std::stoul(f.back())};
    } else if (tag == "SV") {
      o.std_vendor.insert(f[1]);
    } else if (tag == "C") {
      o.clash.insert(join(f, 1, f.size()));
    } else if (tag == "X") {
      o.twice.insert(join(f, 1, f.size()));
    } else if (tag == "E") {
      o.exempt.insert(join(f, 1, f.size()));
    } else if (tag == "G") {
      o.generic.insert(join(f, 1, f.size()));
    } else if (tag == "IS") {
      o.impls[join(f, 1, f.size())];
    } else if (tag == "IM") {
      o.impls[join(f, 1, 4)].insert(join(f, 4, 7));
    } else if (tag == "TS") {
      o.intfcs[join(f, 1, f.size())];
    } else if (tag == "TI") {
      o.intfcs[join(f, 1, 4)].insert(join(f, 4, 7));
    }
  }
  return o;
}

bool full_run() {
  const char* v = std::getenv("ZORVANTIC_LENS_ORACLE_FULL");
  return v && std::string(v) == "1";
}

// Every n-th element so that `n` are taken.
template <typename T>
std::vector<T> spread(const std::vector<T>& all, std::size_t n) {
  if (n >= all.size()) return all;
  std::vector<T> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(all[i * all.size() / n]);
  return out;
}

class LensOracle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string& goroot = test_support::goroot();
    if (goroot.empty()) return;
    root = new std::string(canon(goroot + "/src/cmd"));
    const bool full = full_run();
    // The helper gets the module's path under GOROOT as the go tool names it (symbolic links
    // kept), so that go/build files its packages under GOROOT. It runs while the project loads,
    // and its answer is shared by the suite's test processes.
    auto helper = std::async(std::launch::async, [&goroot, full] {
      return test_support::run_go_helper_shared(
          std::string(QELVISH_SOURCE_DIR) +
              "/go/lang_server/lenses/tests/testdata/lens_oracle/main.go",
          {goroot + "/src/cmd", full ? "50" : "6", full ? "50" : "6"}, "GO111MODULE=off GOFLAGS=");
    });
    fx = go_proj::testing::ProjFixture::open_folder(*root).release();
    const bool synced = fx->sync();
    auto out = helper.get();
    ASSERT_TRUE(out) << out.error();
    oracle = new Oracle(read_oracle(*out));
    ASSERT_TRUE(synced);
  }
  static void TearDownTestSuite() {
    delete fx;
    delete oracle;
    delete root;
  }
  void SetUp() override {
    if (!fx || !oracle) GTEST_SKIP() << "no Go toolchain";
    snap = fx->snapshot();
  }

  std::optional<go_lang::GoPack> pack(const std::string& path, GoPackKind k) {
    auto d = snap.packs.get(GoPackId{path, k});
    if (!d || !d->pack) return std::nullopt;
    return d->pack;
  }
  // The server's top-level targets of the three variants of a path, by key.
  std::map<std::string, std::pair<ExtRefTarget, go_lang::GoPack>> targets_of(
      const std::string& path) {
    std::map<std::string, std::pair<ExtRefTarget, go_lang::GoPack>> out;
    for (GoPackKind k : {GoPackKind::Prod, GoPackKind::Test, GoPackKind::TestPack}) {
      auto p = pack(path, k);
      if (!p) continue;
      for (auto& [t, n] : find::get_pack_top_level_targets(snap, *p))
        out.emplace(key_of(t), std::pair{t, *p});
    }
    return out;
  }
  bool host(const go_lang::NodeCtx& c) {
    auto p = fs::url_to_file_path(c.file.url());
    return p && oracle->host_files.contains(canon(*p));
  }
  // Keys of the server's named types, generic ones left aside, with their declaring files.
  std::map<std::string, std::string> keys(const find::ExtRefTargetSet& set) {
    std::map<std::string, std::string> out;
    for (const auto& t : set) {
      std::string k = key_of(t);
      if (oracle->generic.contains(k)) continue;
      std::string file;
      if (auto f = find::find_ext_ref_target(snap, t))
        if (auto p = fs::url_to_file_path(f->decl.file.url())) file = canon(*p);
      out.emplace(std::move(k), std::move(file));
    }
    return out;
  }
  // The package of a path that declares the type `name`.
  std::optional<go_lang::GoPack> decl_pack(const std::string& path, const std::string& name) {
    for (GoPackKind k : {GoPackKind::Prod, GoPackKind::Test, GoPackKind::TestPack}) {
      auto p = pack(path, k);
      auto stub = p ? snap.stub_provider().get_stub(p->pid()) : nullptr;
      if (stub && stub->lookup_ty(name)) return p;
    }
    return std::nullopt;
  }

  static std::string* root;
  static Oracle* oracle;
  static go_proj::testing::ProjFixture* fx;
  go_proj::GoProjSnapshot snap;
};
std::string* LensOracle::root = nullptr;
Oracle* LensOracle::oracle = nullptr;
go_proj::testing::ProjFixture* LensOracle::fx = nullptr;

TEST_F(LensOracle, ReferenceCounts) {
  std::vector<std::string> all;
  for (const auto& [k, u] : oracle->decls)
    if (split(k)[2] != "_" && !oracle->apart(k)) all.push_back(k);
  auto sample = spread(all, full_run() ? 200 : 40);
  // And the declarations that files of other build configurations use (few of them).
  std::vector<std::string> elsewhere;
  for (const auto& [k, u] : oracle->decls)
    if (u.other > 0 && !oracle->apart(k) &&
        std::find(sample.begin(), sample.end(), k) == sample.end())
      elsewhere.push_back(k);
  for (const auto& k : spread(elsewhere, full_run() ? elsewhere.size() : 8)) sample.push_back(k);
  std::size_t compared = 0, host_agree = 0, other_fvt = 0, other_fvt_agree = 0, total_agree = 0;
  std::size_t server_other = 0, oracle_other = 0;
  std::vector<std::string> misses;
  for (const std::string& key : sample) {
    const std::string path = split(key)[1];
    auto targets = targets_of(path);
    auto it = targets.find(key);
    if (it == targets.end()) {
      // Entry points (main, init, what go test calls) are no targets of the lenses.
      const std::string name = split(key)[2];
      const bool entry = std::ranges::any_of(
          std::array{"Test", "Benchmark", "Fuzz", "Example"},
          [&](const char* prefix) { return go_lang::has_test_prefix(name, prefix); });
      if (key[0] == 'F' && (name == "main" || name == "init" || entry)) continue;
      misses.push_back("no server target: " + key);
      continue;
    }
    const auto& [t, p] = it->second;
    const find::RefTarget rt = find::to_ref_target(t, snap);
    find::RefTargetSet set{rt};
    auto counts = find::get_ref_counts_opt(snap, p.pid(), set);
    ASSERT_TRUE(counts);
    auto sites = find::find_refs(snap, p, find::view(rt));
    ASSERT_TRUE(sites);
    std::size_t h = 0, o = 0;
    for (const auto& s : *sites) (host(s) ? h : o)++;
    const Oracle::Uses want = oracle->decls.at(key);
    ++compared;
    if (counts->at(rt) == sites->size()) ++total_agree;
    if (h == want.host)
      ++host_agree;
    else
      misses.push_back(key + ": host " + std::to_string(h) + " want " + std::to_string(want.host));
    server_other += o;
    const char kind = key[0];
    if (kind == 'F' || kind == 'V' || kind == 'T') {
      ++other_fvt;
      oracle_other += want.other;
      if (o == want.other)
        ++other_fvt_agree;
      else
        misses.push_back(key + ": other configurations " + std::to_string(o) + " want " +
                         std::to_string(want.other));
    }
  }
  std::string sample_misses;
  for (std::size_t i = 0; i < misses.size() && i < 30; ++i) sample_misses += "\n  " + misses[i];
  std::printf(
      "left out: %zu names declared by a package and its external test package, %zu "
      "declared as another kind by a file of another build configuration\n",
      oracle->twice.size(), oracle->clash.size());
  std::printf(
      "reference counts: %zu declarations; host configuration: %zu agree with go/types; lens count "
      "= search sites for %zu; other configurations (functions, variables, types: %zu): %zu agree "
      "with the parse-level count (%zu uses found, %zu expected); uses found in other "
      "configurations, all kinds: %zu%s\n",
      compared, host_agree, total_agree, other_fvt, other_fvt_agree, server_other, oracle_other,
      server_other, sample_misses.c_str());
  EXPECT_EQ(total_agree, compared);
  EXPECT_EQ(host_agree, compared) << sample_misses;
  EXPECT_GE(other_fvt_agree * 100, other_fvt * 95) << sample_misses;
}

TEST_F(LensOracle, ImplementationsAndInterfaces) {
  std::size_t agree = 0, n = 0;
  // Types the server finds that go/types of the host configuration does not see (declared in
  // files other build configurations build, or in testdata folders), and types of the standard
  // library's vendor folder that only go/types loads.
  std::size_t other_config = 0, testdata = 0, std_vendor = 0;
  std::string misses;
  auto compare = [&](const std::string& what, const std::string& key,
                     const std::map<std::string, std::string>& got,
                     const std::set<std::string>& want) {
    ++n;
    std::string d;
    for (const auto& [g, file] : got) {
      if (want.contains(g)) continue;
      if (file.find("/testdata/") != std::string::npos)
        ++testdata;
      else if (!oracle->host_files.contains(file))
        ++other_config;
      else
        d += " +" + g;
    }
    for (const auto& w : want) {
      if (got.contains(w)) continue;
      if (oracle->std_vendor.contains(split(w)[1]))
        ++std_vendor;
      else
        d += " -" + w;
    }
    if (d.empty())
      ++agree;
    else
      misses += "\n  " + what + " " + key + ":" + d;
  };
  for (const auto& [key, want] : oracle->impls) {
    const auto f = split(key);
    auto p = decl_pack(f[1], f[2]);
    ASSERT_TRUE(p) << key;
    auto pc = go_query::build_pack_checker(snap, *p);
    auto impls = find::find_intfc_impls(snap, *pc.cx, f[2]);
    ASSERT_TRUE(impls) << key;
    compare("implementations of", key, keys(impls->types), want);
  }
  const std::size_t intfc_agree = agree, intfcs = n;
  for (const auto& [key, want] : oracle->intfcs) {
    const auto f = split(key);
    auto p = decl_pack(f[1], f[2]);
    ASSERT_TRUE(p) << key;
    auto pc = go_query::build_pack_checker(snap, *p);
    compare("interfaces of", key, keys(find::find_ty_intfcs(snap, *pc.cx, f[2])), want);
  }
  std::printf(
      "implementations: %zu of %zu interfaces agree; interfaces: %zu of %zu types agree; found "
      "apart: %zu in other build configurations, %zu in testdata folders; %zu only go/types sees "
      "in the standard library's vendor folder%s\n",
      intfc_agree, intfcs, agree - intfc_agree, n - intfcs, other_config, testdata, std_vendor,
      misses.c_str());
  EXPECT_EQ(agree, n) << misses;
}

TEST_F(LensOracle, UnusedDeclarations) {
  std::set<std::string> paths;
  for (const auto& [k, u] : oracle->decls) paths.insert(split(k)[1]);
  const auto sample =
      spread(std::vector<std::string>(paths.begin(), paths.end()), full_run() ? 10 : 2);
  std::size_t agree = 0, reported = 0;
  std::string misses;
  for (const std::string& path : sample) {
    auto targets = targets_of(path);
    // Declaring node -> key, over the three variants.
    std::map<std::pair<std::string, std::uint32_t>, std::string> key_at;
    for (GoPackKind k : {GoPackKind::Prod, GoPackKind::Test, GoPackKind::TestPack})
      if (auto p = pack(path, k))
        for (auto& [t, node] : find::get_pack_top_level_targets(snap, *p))
          key_at[{std::string(node.url()->as_str()), node.offset()}] = key_of(t);
    std::set<std::string> got, want;
    const auto unused = overlays::find_unused_in_path(snap, path);
    ASSERT_TRUE(unused) << path << ": " << unused.error().message;
    for (const auto& c : *unused)
      got.insert(key_at[{std::string(c.node.url()->as_str()), c.node.offset()}]);
    std::erase_if(got, [&](const std::string& k) { return oracle->apart(k); });
    for (const auto& [key, tp] : targets) {
      auto it = oracle->decls.find(key);
      if (it == oracle->decls.end()) continue;  // a declaration go/types does not see
      if (oracle->apart(key)) continue;
      if (it->second.host == 0 && it->second.other == 0 && !oracle->exempt.contains(key))
        want.insert(key);
    }
    // A blank variable is a target nothing can refer to.
    for (const auto& [key, tp] : targets)
      if (tp.first.kind == K::Var && tp.first.name == "_") want.insert(key);
    reported += got.size();
    if (got == want) {
      ++agree;
      continue;
    }
    misses += "\n  " + path + ":";
    for (const auto& g : got)
      if (!want.contains(g)) misses += " +" + g;
    for (const auto& w : want)
      if (!got.contains(w)) misses += " -" + w;
  }
  std::printf("unused declarations: %zu of %zu packages agree (%zu declarations reported)%s\n",
              agree, sample.size(), reported, misses.c_str());
  EXPECT_EQ(agree, sample.size()) << misses;
}

}  // namespace
}  // namespace lens_oracle_tests
