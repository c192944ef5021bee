// Stubs and indexes written by the project update over a small workspace on disk: a main module
// whose packages import each other in a chain, and a small stand-in for the standard library.
// Modules are listed by the real go tool (GOPROXY=off, nothing fetched).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <absl/container/flat_hash_set.h>
#include <tbb/global_control.h>

#include "core/fs/fs_sync_multi.hpp"
#include "core/fs/tests/log_capture.hpp"
#include "core/fs/tests/test_util.hpp"
#include "go/proj/idxs/decl_key.hpp"
#include "go/proj/mod_sync.hpp"
#include "go/proj/proj.hpp"
#include "go/ty/stubbuild/stub_build.hpp"

using namespace qelvish;
using namespace qelvish::go_proj;
using fs::testing::LogCapture;
using fs::testing::TempDir;
using Lines = std::vector<std::string>;

namespace {

GoPackId prod(std::string path) {
  return GoPackId{std::move(path), GoPackKind::Prod};
}

class Stubs : public ::testing::Test {
 protected:
  Stubs() : slot(m.add_client()), fsc(m, slot), proj(vd.reader()) {}

  void SetUp() override {
    t.write("app/go.mod", "module example.com/app\n\ngo 1.19\n");
    t.write("app/main.go",
            "package main\n\nimport \"example.com/app/a\"\n\nvar M = a.F()\n\nfunc main() {}\n");
    t.write("app/a/a.go",
            "package a\n\nimport \"example.com/app/b\"\n\n"
            "// A wraps a B.\ntype A struct{ b.B }\n\n"
            "func (A) Get(x int) int { return x }\n\n"
            "func F() b.B { return 0 }\n");
    t.write("app/b/b.go",
            "package b\n\nimport \"strings\"\n\ntype B int\n\n"
            "type Getter interface{ Get(int) int }\n\n"
            "const K = 1\n\n// H shouts.\n//\n// Deprecated: use strings.ToUpper.\n"
            "func H() string { return strings.ToUpper(\"x\") }\n");
    t.write("app/c/c.go", "package c\n\nvar C = 1\n");
    t.write("app/d/d.go",
            "package d\n\nimport \"example.com/app/b\"\n\nfunc D() int { return b.K }\n");
    t.write("std/strings/strings.go", "package strings\n\nfunc ToUpper(s string) string\n");
  }

  ModTool tool() {
    return ModTool{
        [](const std::string&) -> std::expected<void, GoToolError> { return {}; },
        [this](const std::string& root) -> std::expected<std::vector<ModData>, GoToolError> {
          auto r = go_tools::list_mod_data(root);
          if (!r) return r;
          std::erase_if(*r, [](const ModData& md) { return md.role == ModRole::Std; });
          r->insert(r->begin(), ModData{.path = "", .folder = t.url("std"), .role = ModRole::Std});
          return r;
        }};
  }

  PackSetChanges update() {
    m.flush();
    auto w = vd.begin_write();
    return update_proj(proj, fsc);
  }

  void start() {
    fsc.watch(t.url("app"));
    ModSyncResult r = sync_mods(t.root() + "/app", proj.sync, fsc, false, tool());
    ASSERT_FALSE(r.sync_error) << r.sync_error->msg << r.sync_error->stderr;
    update();
  }

  // Writes (or with null text removes) a file and tells the mirror.
  void edit(const std::string& rel, const char* text) {
    if (text)
      t.write(rel, text);
    else
      t.remove(rel);
    m.fs().sync(t.url(rel));
  }

  static std::string stub_text(const GoProjSnapshot& s, const GoPackId& id) {
    auto st = s.stub_provider().get_stub(id);
    return st ? st->to_string() : "<none>";
  }

  static const void* stub_ptr(const GoProjSnapshot& s, const GoPackId& id) {
    auto st = s.stubs.get(id);
    return st ? st->get() : nullptr;
  }

  // The packages whose stub object differs between two snapshots (written or removed).
  static Lines stub_changes(const GoProjSnapshot& a, const GoProjSnapshot& b) {
    absl::flat_hash_set<GoPackId> ids;
    for (const auto& id : a.stubs.keys()) ids.insert(id);
    for (const auto& id : b.stubs.keys()) ids.insert(id);
    Lines out;
    for (const GoPackId& id : ids)
      if (stub_ptr(a, id) != stub_ptr(b, id)) out.push_back(id.to_string());
    std::sort(out.begin(), out.end());
    return out;
  }

  static Lines owners(const std::vector<PackRef>& v) {
    Lines out;
    for (const PackRef& p : v) out.push_back(p->to_string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // The logged lines about single packages' stubs, sorted.
  static Lines single_pack_lines(const std::string& log_text) {
    Lines got;
    std::istringstream in(log_text);
    for (std::string line; std::getline(in, line);)
      if (line.find("Stub kept") != std::string::npos ||
          line.find("Stub rebuilt") != std::string::npos ||
          line.find("Stub changed") != std::string::npos ||
          line.find("Added stub") != std::string::npos)
        got.push_back(line);
    std::sort(got.begin(), got.end());
    return got;
  }

  static Lines keys(const std::vector<GoPackId>& v) {
    Lines out;
    for (const GoPackId& p : v) out.push_back(p.to_string());
    std::sort(out.begin(), out.end());
    return out;
  }

  TempDir t;
  fs::FsSyncMulti m;
  std::size_t slot;
  fs::FsClient fsc;
  vdata::VData vd;
  GoProj proj;
};

const char* const kStubB =
    "Module: example.com/app/b b\nTypes:\n  B named(builtin,int)\n"
    "  Getter intfc{[]Get:(named(builtin,int))->(named(builtin,int));}\nAliases:\n"
    "Vars/Consts:\n  K true cnst(Int, unt)\nFuncs:\n  H: ()->(named(builtin,string))\n"
    "Methods:\n";

const Lines kActive = {"example.com/app",   "example.com/app/a", "example.com/app/b",
                       "example.com/app/c", "example.com/app/d", "strings"};

TEST_F(Stubs, FirstSyncBuildsEveryStubAndIndex) {
  start();
  const GoProjSnapshot s = proj.snapshot();
  EXPECT_EQ(keys(s.stubs.keys()), kActive);
  EXPECT_EQ(stub_text(s, prod("example.com/app/b")), kStubB);
  EXPECT_EQ(stub_text(s, prod("example.com/app/a")),
            "Module: example.com/app/a a\nTypes:\n  A struct{B:named(example.com/app/b,B)emb}\n"
            "Aliases:\nVars/Consts:\nFuncs:\n  F: ()->(named(example.com/app/b,B))\nMethods:\n"
            "  A\n    Get false: (named(builtin,int))->(named(builtin,int))\n");
  // The main package's variable has the type computed through a's stub.
  EXPECT_EQ(stub_text(s, prod("example.com/app")),
            "Module: example.com/app main\nTypes:\nAliases:\nVars/Consts:\n"
            "  M false named(example.com/app/b,B)\nFuncs:\n  main: ()->()\nMethods:\n");
  EXPECT_TRUE(proj.failed_stubs.empty());
  EXPECT_TRUE(proj.cycle_breaks.empty());

  // File indexes of every active package.
  EXPECT_EQ(keys(s.idxs->nav_idx.keys()), kActive);
  EXPECT_EQ(keys(s.idxs->doc_idx.keys()), kActive);
  EXPECT_EQ(keys(s.idxs->depr_idx.keys()), kActive);
  {
    auto deprs = s.idxs->depr_idx.get(prod("example.com/app/b"));
    ASSERT_TRUE(deprs && *deprs);
    const std::string* note = (*deprs)->find(func_key(prod("example.com/app/b"), "H"));
    ASSERT_NE(note, nullptr);
    EXPECT_NE(note->find("use strings.ToUpper"), std::string::npos) << *note;
    EXPECT_EQ((*deprs)->find(func_key(prod("example.com/app/b"), "K")), nullptr);
  }
  EXPECT_EQ(keys(s.idxs->intfc_names.keys()), kActive);
  EXPECT_EQ((*s.idxs->intfc_names.get(prod("example.com/app/b")))->names, Lines{"Getter"});
  EXPECT_EQ(owners(s.idxs->ident_idx.owners_with_key("B")),
            (Lines{"example.com/app/a", "example.com/app/b"}));
  EXPECT_EQ(owners(s.idxs->import_idx.owners_with_key("strings")), Lines{"example.com/app/b"});
  // Stub indexes: the method Get(int) int of A, the interface method of Getter, A embeds b.B.
  const MethodKey get{"Get", 1, 1};
  EXPECT_EQ(owners(s.idxs->method_idx.owners_with_key(get)), Lines{"example.com/app/a"});
  EXPECT_EQ(owners(s.idxs->intfc_method_idx.owners_with_key(get)), Lines{"example.com/app/b"});
  const TyKey b_ty{prod("example.com/app/b"), "B"};
  EXPECT_EQ(owners(s.idxs->ty_emb_idx.owners_with_key(b_ty)), Lines{"example.com/app/a"});
}

TEST_F(Stubs, ChangesRewriteOnlyTheAffectedPackagesAtANewVersion) {
  start();
  struct Step {
    const char* what;
    std::function<void()> edit;
    Lines stubs_written;  // packages whose stub was written or removed
    Lines nav_written;    // packages whose navigation index was written or removed
  };
  const Step steps[] = {
      {"body of b changed: its stub prints the same",
       [&] {
         edit("app/b/b.go",
              "package b\n\nimport \"strings\"\n\ntype B int\n\n"
              "type Getter interface{ Get(int) int }\n\n"
              "const K = 1\n\nfunc H() string { return strings.ToLower(\"x\") }\n");
       },
       {},
       {"example.com/app/b"}},
      {"B became a string: only b is written (a and main name B, they do not copy it)",
       [&] {
         edit("app/b/b.go",
              "package b\n\ntype B string\n\ntype Getter interface{ Get(int) int }\n\n"
              "const K = 1\n");
       },
       {"example.com/app/b"},
       {"example.com/app/b"}},
      {"a file added to c",
       [&] { edit("app/c/more.go", "package c\n\nfunc More() {}\n"); },
       {"example.com/app/c"},
       {"example.com/app/c"}},
      {"package c removed",
       [&] { edit("app/c", nullptr); },
       {"example.com/app/c"},
       {"example.com/app/c"}},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    const GoProjSnapshot before = proj.snapshot();
    st.edit();
    update();
    const GoProjSnapshot after = proj.snapshot();
    EXPECT_GT(after.version(), before.version());
    EXPECT_EQ(stub_changes(before, after), st.stubs_written);
    Lines nav;
    for (const char* p : {"example.com/app", "example.com/app/a", "example.com/app/b",
                          "example.com/app/c", "example.com/app/d", "strings"}) {
      auto x = before.idxs->nav_idx.get(prod(p));
      auto y = after.idxs->nav_idx.get(prod(p));
      if ((x ? x->get() : nullptr) != (y ? y->get() : nullptr)) nav.push_back(p);
    }
    EXPECT_EQ(nav, st.nav_written);
  }
  const GoProjSnapshot s = proj.snapshot();
  EXPECT_EQ(stub_text(s, prod("example.com/app/c")), "<none>");
  EXPECT_EQ(s.idxs->doc_idx.get(prod("example.com/app/c")), std::nullopt);
  EXPECT_EQ(s.idxs->depr_idx.get(prod("example.com/app/c")), std::nullopt);
  EXPECT_EQ(s.idxs->intfc_names.get(prod("example.com/app/c")), std::nullopt);
  EXPECT_EQ(s.stub_provider().get_stub(prod("example.com/app"))->to_string(),
            "Module: example.com/app main\nTypes:\nAliases:\nVars/Consts:\n"
            "  M false named(example.com/app/b,B)\nFuncs:\n  main: ()->()\nMethods:\n");
  // a was not rewritten and still embeds b.B.
  const TyKey b_ty{prod("example.com/app/b"), "B"};
  EXPECT_EQ(owners(s.idxs->ty_emb_idx.owners_with_key(b_ty)), Lines{"example.com/app/a"});
  EXPECT_TRUE(s.idxs->ident_idx.owners_with_key("More").empty());
  EXPECT_TRUE(proj.stub_deps.find(prod("example.com/app/c")) == proj.stub_deps.end());
}

TEST_F(Stubs, OlderSnapshotKeepsReadingTheOldStubsAndIndexes) {
  start();
  const GoProjSnapshot before = proj.snapshot();
  edit("app/b/b.go", "package b\n\ntype B string\n\nfunc (B) Get(x int) int { return x }\n");
  edit("app/c", nullptr);
  update();
  const GoProjSnapshot after = proj.snapshot();
  EXPECT_EQ(stub_text(before, prod("example.com/app/b")), kStubB);
  EXPECT_EQ(stub_text(after, prod("example.com/app/b")),
            "Module: example.com/app/b b\nTypes:\n  B named(builtin,string)\nAliases:\n"
            "Vars/Consts:\nFuncs:\nMethods:\n  B\n"
            "    Get false: (named(builtin,int))->(named(builtin,int))\n");
  EXPECT_NE(stub_text(before, prod("example.com/app/c")), "<none>");
  EXPECT_EQ(stub_text(after, prod("example.com/app/c")), "<none>");
  const MethodKey get{"Get", 1, 1};
  EXPECT_EQ(owners(before.idxs->method_idx.owners_with_key(get)), Lines{"example.com/app/a"});
  EXPECT_EQ(owners(after.idxs->method_idx.owners_with_key(get)),
            (Lines{"example.com/app/a", "example.com/app/b"}));
  EXPECT_EQ(owners(before.idxs->intfc_method_idx.owners_with_key(get)), Lines{"example.com/app/b"});
  EXPECT_TRUE(after.idxs->intfc_method_idx.owners_with_key(get).empty());
  EXPECT_EQ(owners(before.idxs->ident_idx.owners_with_key("C")), Lines{"example.com/app/c"});
  EXPECT_TRUE(after.idxs->ident_idx.owners_with_key("C").empty());
  EXPECT_TRUE(before.idxs->nav_idx.get(prod("example.com/app/c")));
  EXPECT_FALSE(after.idxs->nav_idx.get(prod("example.com/app/c")));
}

TEST_F(Stubs, ImportCycleIsBrokenWithAWarningAndStillGivesStubs) {
  edit("app/x/x.go", "package x\n\nimport \"example.com/app/y\"\n\nvar X = y.Y\n");
  edit("app/y/y.go", "package y\n\nimport \"example.com/app/x\"\n\nconst Y = 1\n\nvar _ = x.X\n");
  edit("app/main.go",
       "package main\n\nimport (\n\t\"example.com/app/a\"\n\t\"example.com/app/x\"\n)\n\n"
       "var M = a.F()\n\nvar N = x.X\n");
  LogCapture logs("qelvish_go_proj::stubs");
  start();
  const std::string text = logs.text();
  const bool xy = text.find(
                      "warning Detected a cycle with the following packs: example.com/app/x -> "
                      "example.com/app/y\n") != std::string::npos;
  const bool yx = text.find(
                      "warning Detected a cycle with the following packs: example.com/app/y -> "
                      "example.com/app/x\n") != std::string::npos;
  EXPECT_TRUE(xy || yx) << text;
  EXPECT_EQ(proj.cycle_breaks.size(), 1u);
  const GoProjSnapshot s = proj.snapshot();
  for (const char* p : {"example.com/app/x", "example.com/app/y"})
    EXPECT_NE(stub_text(s, prod(p)), "<none>") << p;
  // y is complete whichever side was broken; x has its variable (typed when y came first).
  EXPECT_NE(stub_text(s, prod("example.com/app/y")).find("  Y true cnst(Int, unt)"),
            std::string::npos);
  EXPECT_NE(stub_text(s, prod("example.com/app/x")).find("  X "), std::string::npos);

  // A later change of the cycle rebuilds the break in full and finds the cycle again.
  edit("app/y/y.go",
       "package y\n\nimport \"example.com/app/x\"\n\nconst Y = \"s\"\n\nvar _ = x.X\n");
  update();
  EXPECT_EQ(proj.cycle_breaks.size(), 1u);
  EXPECT_NE(
      stub_text(proj.snapshot(), prod("example.com/app/y")).find("  Y true cnst(String, unt)"),
      std::string::npos);
}

// A stub build that fails reports like any other: the package gets the fallback stub (its name
// and id only), the failure is logged, the update finishes, and a later good build replaces it.
TEST_F(Stubs, FailedStubBuildStoresTheFallbackStubAndIsLogged) {
  bool fail = true;
  proj.build_stub = [&fail](const GoPack& p, const go_ty::StubProvider& provider) {
    if (fail && p.pid() == prod("example.com/app/b")) throw std::runtime_error("builder broke");
    return go_ty::build_frozen_stub(p, provider);
  };
  LogCapture logs("qelvish_go_proj::stubs");
  start();
  EXPECT_NE(logs.text().find("error Stub build failed for "), std::string::npos) << logs.text();
  EXPECT_NE(logs.text().find("builder broke"), std::string::npos) << logs.text();
  EXPECT_TRUE(proj.failed_stubs.contains(prod("example.com/app/b")));
  const GoProjSnapshot s = proj.snapshot();
  EXPECT_EQ(stub_text(s, prod("example.com/app/b")),
            "Module: example.com/app/b b\nTypes:\nAliases:\nVars/Consts:\nFuncs:\nMethods:\n");
  // Its importers are built all the same.
  EXPECT_NE(stub_text(s, prod("example.com/app/a")), "<none>");
  EXPECT_NE(stub_text(s, prod("example.com/app/d")), "<none>");

  fail = false;
  edit("app/b/b.go", "package b\n\ntype B int\n\nconst K = 2\n");
  update();
  EXPECT_FALSE(proj.failed_stubs.contains(prod("example.com/app/b")));
  EXPECT_NE(stub_text(proj.snapshot(), prod("example.com/app/b")).find("  K true"),
            std::string::npos);
}

// Holds the stub build of one package until released, as a package of hundreds of thousands of
// declarations does; every other package builds at once.
class StubGate {
 public:
  explicit StubGate(GoPackId held) : held_(std::move(held)) {}
  std::shared_ptr<const go_ty::Stub> build(const GoPack& p, const go_ty::StubProvider& provider) {
    if (p.pid() == held_) {
      std::unique_lock lk(mu_);
      entered_ = true;
      cv_.notify_all();
      cv_.wait(lk, [&] { return open_; });
    }
    return go_ty::build_frozen_stub(p, provider);
  }
  // Waits until the held package's build has begun.
  void wait_entered() {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return entered_; });
  }
  void open() {
    {
      std::lock_guard lk(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }

 private:
  GoPackId held_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool entered_ = false;
  bool open_ = false;
};

// Builds package stubs through `gate`, and lets an update wait two seconds for the build (time
// enough for every package the gate does not hold) before it goes on without it. On every way out
// of the test the gate opens and the build ends before the gate goes.
struct GatedBuild {
  StubGate gate;
  GoProj& proj;
  GatedBuild(GoProj& p, GoPackId held) : gate(std::move(held)), proj(p) {
    proj.build_stub = [this](const GoPack& pack, const go_ty::StubProvider& provider) {
      return gate.build(pack, provider);
    };
    proj.stub_wait = std::chrono::seconds(2);
    proj.slow_stub_bytes = 0;
  }
  ~GatedBuild() {
    gate.open();
    proj.pending_stubs.reset();
  }
};

const Lines kGatedB = {"example.com/app", "example.com/app/a", "example.com/app/b",
                       "example.com/app/d"};

// An update whose stub build outlives its wait writes the stubs and indexes of the packages the
// build finished and publishes the package set at once, without the stubs of the packages still
// building (the held one and those that wait for it), and readers work on that version
// meanwhile. The next update that waits for the build writes the rest first and then applies the
// changes made meanwhile, so an edit of the package being built is not lost.
TEST_F(Stubs, SlowStubBuildIsFinishedByTheNextUpdate) {
  GatedBuild g(proj, prod("example.com/app/b"));
  LogCapture logs("qelvish_go_proj::stubs");
  start();

  ASSERT_TRUE(stubs_building(proj));
  EXPECT_NE(logs.text().find("goes on after this update"), std::string::npos) << logs.text();
  g.gate.wait_entered();
  EXPECT_NE(proj.pending_stubs->what().find("example.com/app/b"), std::string::npos)
      << proj.pending_stubs->what();
  Lines building;
  for (const GoPackId& id : proj.pending_stubs->packs) building.push_back(id.to_string());
  std::sort(building.begin(), building.end());
  EXPECT_EQ(building, kGatedB);
  const GoProjSnapshot during = proj.snapshot();
  // The packages are there; the stubs and indexes of those still building are not.
  EXPECT_TRUE(snap_pack(during, prod("example.com/app/b")));
  EXPECT_EQ(stub_text(during, prod("example.com/app/b")), "<none>");
  EXPECT_EQ(stub_text(during, prod("example.com/app/a")), "<none>");
  EXPECT_FALSE(during.idxs->nav_idx.get(prod("example.com/app/b")));
  EXPECT_NE(stub_text(during, prod("example.com/app/c")), "<none>");
  EXPECT_TRUE(during.idxs->nav_idx.get(prod("example.com/app/c")));
  EXPECT_EQ(owners(during.idxs->ident_idx.owners_with_key("C")), Lines{"example.com/app/c"});
  const std::uint64_t gen = proj.decls_gen;
  // Nothing is written while the build reads the project.
  EXPECT_EQ(drop_parsed_trees(proj, vd, {}), 0u);

  edit("app/b/b.go", "package b\n\ntype B int\n\nconst K = 2\n\nconst Later = 3\n");
  g.gate.open();
  proj.stub_wait.reset();
  update();
  EXPECT_FALSE(proj.pending_stubs);
  const GoProjSnapshot after = proj.snapshot();
  EXPECT_NE(stub_text(after, prod("example.com/app/b")).find("  Later"), std::string::npos)
      << stub_text(after, prod("example.com/app/b"));
  EXPECT_NE(stub_text(after, prod("example.com/app/a")), "<none>");
  EXPECT_TRUE(after.idxs->nav_idx.get(prod("example.com/app/a")));
  EXPECT_EQ(owners(after.idxs->ident_idx.owners_with_key("Later")), Lines{"example.com/app/b"});
  EXPECT_GT(proj.decls_gen, gen);
  // The version published meanwhile still reads as it was.
  EXPECT_EQ(stub_text(during, prod("example.com/app/b")), "<none>");
}

// While a slow stub build goes on, an update whose stubs read none of the packages it still
// builds is written without waiting for it; one whose stubs read such a package waits until the
// build has finished that package (and writes it) and goes on.
TEST_F(Stubs, UpdatesThatReadNoneOfASlowBuildGoOnWithoutIt) {
  GatedBuild g(proj, prod("example.com/app/b"));
  start();
  ASSERT_TRUE(stubs_building(proj));
  // Runs an update on a thread of its own; true when it ended within `limit`. The gate opens
  // before the update is waited for whatever happens, so that no failure leaves it hanging.
  auto update_within = [&](std::chrono::milliseconds limit,
                           const std::function<void()>& meanwhile = nullptr) {
    auto f = std::async(std::launch::async, [&] { update(); });
    const bool in_time = f.wait_for(limit) == std::future_status::ready;
    if (meanwhile) meanwhile();
    if (!in_time) g.gate.open();
    f.get();
    return in_time;
  };

  // A new package over c, which the build finished.
  edit("app/e/e.go", "package e\n\nimport \"example.com/app/c\"\n\nvar E = c.C\n");
  ASSERT_TRUE(update_within(std::chrono::seconds(20))) << "waited for the slow build";
  ASSERT_TRUE(stubs_building(proj));
  GoProjSnapshot s = proj.snapshot();
  EXPECT_NE(stub_text(s, prod("example.com/app/e")).find("E false bi(Int)"), std::string::npos)
      << stub_text(s, prod("example.com/app/e"));
  EXPECT_TRUE(s.idxs->nav_idx.get(prod("example.com/app/e")));
  EXPECT_EQ(stub_text(s, prod("example.com/app/b")), "<none>");

  // c now reads b, which the build still holds: the update waits for b, not for the build.
  edit("app/c/c.go", "package c\n\nimport \"example.com/app/b\"\n\nvar C = 1\n\nvar CB b.B\n");
  EXPECT_FALSE(update_within(std::chrono::milliseconds(300), [&] { g.gate.open(); }));
  s = proj.snapshot();
  EXPECT_NE(stub_text(s, prod("example.com/app/c")).find("CB false named(example.com/app/b,B)"),
            std::string::npos)
      << stub_text(s, prod("example.com/app/c"));
  EXPECT_EQ(stub_text(s, prod("example.com/app/b")), kStubB);
}

// On a pool of one worker, a slow build still finishes every small package within the update's
// wait: the largest package ready is started first and so taken last by the thread that started
// it. c, which nothing imports, is the largest here; the gate holds it until the test ends.
TEST_F(Stubs, SmallPackagesAreNotHeldBehindALargeOneOnAPoolOfOneWorker) {
  tbb::global_control one_worker(tbb::global_control::max_allowed_parallelism, 2);
  t.write("app/c/c.go", "package c\n\n" + std::string(4000, '/') + "\n\nvar C = 1\n");
  Lines small;
  for (int i = 1; i <= 6; ++i) {
    const std::string n = "e" + std::to_string(i);
    t.write("app/" + n + "/e.go", "package " + n + "\n\nvar E = " + std::to_string(i) + "\n");
    small.push_back("example.com/app/" + n);
  }
  GatedBuild g(proj, prod("example.com/app/c"));
  start();

  ASSERT_TRUE(stubs_building(proj));
  Lines building;
  for (const GoPackId& id : proj.pending_stubs->packs) building.push_back(id.to_string());
  EXPECT_EQ(building, Lines{"example.com/app/c"});
  const GoProjSnapshot s = proj.snapshot();
  EXPECT_EQ(stub_text(s, prod("example.com/app/b")), kStubB);
  for (const std::string& id : small) EXPECT_NE(stub_text(s, prod(id)), "<none>") << id;
}

// A build of many packages, none of them slow, makes the stubs the open document reads (its
// package and what that imports) on the updating thread, writes them with their indexes, and
// leaves the other packages to go on after the update; those are written by the next update.
// Without open documents, or with too few packages left, the update waits for the whole build.
TEST_F(Stubs, ManyPackagesBuildTheOpenDocumentsPartFirst) {
  GatedBuild g(proj, prod("example.com/app/c"));
  proj.slow_stub_bytes = std::size_t{8} << 20;
  proj.defer_stub_packs = 3;
  proj.open_docs = [this] { return std::vector<Url>{t.url("app/a/a.go")}; };
  {
    auto f = std::async(std::launch::async, [&] { start(); });
    const bool in_time = f.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!in_time) g.gate.open();
    f.get();
    ASSERT_TRUE(in_time) << "the update waited for a package the open document does not read";
  }
  ASSERT_TRUE(stubs_building(proj));
  Lines building;
  for (const GoPackId& id : proj.pending_stubs->packs) building.push_back(id.to_string());
  std::sort(building.begin(), building.end());
  EXPECT_EQ(building, (Lines{"example.com/app", "example.com/app/c", "example.com/app/d"}));
  GoProjSnapshot s = proj.snapshot();
  EXPECT_EQ(stub_text(s, prod("example.com/app/b")), kStubB);
  EXPECT_NE(stub_text(s, prod("example.com/app/a")), "<none>");
  EXPECT_TRUE(s.idxs->nav_idx.get(prod("example.com/app/a")));
  EXPECT_EQ(stub_text(s, prod("example.com/app/c")), "<none>");

  g.gate.open();
  proj.stub_wait.reset();
  update();
  EXPECT_FALSE(proj.pending_stubs);
  s = proj.snapshot();
  for (const char* id : {"example.com/app", "example.com/app/c", "example.com/app/d"}) {
    EXPECT_NE(stub_text(s, prod(id)), "<none>") << id;
    EXPECT_TRUE(s.idxs->nav_idx.get(prod(id))) << id;
  }
}

// An edit of b rebuilds b, a, d and main. Only with the open document's part (a and b) and at
// least defer_stub_packs other packages does the rest go on after the update.
TEST_F(Stubs, FewPackagesLeftOrNoOpenDocumentWaitForTheWholeBuild) {
  struct Row {
    const char* name;
    std::size_t defer_packs;
    std::vector<std::string> open;
    bool goes_on;
  };
  const Row rows[] = {{"few left", 3, {"app/a/a.go"}, false},
                      {"no open document", 1, {}, false},
                      {"a document of no package", 1, {"app/none.txt"}, false},
                      {"a document of a package rebuilt", 2, {"app/a/a.go"}, true}};
  start();
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    proj.stub_wait = std::chrono::minutes(5);
    proj.defer_stub_packs = r.defer_packs;
    proj.open_docs = [this, &r] {
      std::vector<Url> out;
      for (const std::string& rel : r.open) out.push_back(t.url(rel));
      return out;
    };
    const std::string name = "N" + std::to_string(++n);
    edit("app/b/b.go",
         ("package b\n\ntype B int\n\nconst K = 1\n\nconst " + name + " = 1\n").c_str());
    update();
    EXPECT_EQ(proj.pending_stubs != nullptr, r.goes_on);
    EXPECT_NE(stub_text(proj.snapshot(), prod("example.com/app/b")).find(name), std::string::npos);
    proj.stub_wait.reset();
    update();
    EXPECT_FALSE(proj.pending_stubs);
  }
}

// A build that ends within the wait, and any build of packages below the size of a slow one
// whatever the wait, is written by its own update, as without a wait.
TEST_F(Stubs, StubBuildWaitedForIsWrittenByItsUpdate) {
  struct Row {
    std::chrono::milliseconds wait;
    std::size_t slow_bytes;
  };
  const Row rows[] = {{std::chrono::minutes(5), 0},
                      {std::chrono::milliseconds(0), std::size_t{8} << 20}};
  bool started = false;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.slow_bytes);
    proj.stub_wait = r.wait;
    proj.slow_stub_bytes = r.slow_bytes;
    if (!started) {
      start();
      started = true;
    } else {
      edit("app/b/b.go", "package b\n\ntype B int\n\nconst K = 2\n\nconst Again = 1\n");
      update();
    }
    EXPECT_FALSE(proj.pending_stubs);
    const GoProjSnapshot s = proj.snapshot();
    EXPECT_NE(stub_text(s, prod("example.com/app/a")), "<none>");
    EXPECT_TRUE(s.idxs->nav_idx.get(prod("example.com/app/a")));
  }
  EXPECT_NE(stub_text(proj.snapshot(), prod("example.com/app/b")).find("  Again"),
            std::string::npos);
}

TEST_F(Stubs, DependentIsRebuiltOnlyWhenAStubItWasBuiltAgainstChanged) {
  start();
  auto lg = log::get("qelvish_go_proj::stubs");
  const log::Level level = lg->level();
  lg->set_level(log::Level::debug);
  struct Step {
    const char* what;
    const char* b_text;
    Lines logged;  // the lines about single packages, sorted
  };
  const Step steps[] = {
      {"body only: b rebuilt without change, its importers kept",
       "package b\n\nimport \"strings\"\n\ntype B int\n\n"
       "type Getter interface{ Get(int) int }\n\nconst K = 1\n\n"
       "func H() string { return strings.TrimSpace(\"x\") }\n",
       {"debug Stub kept: example.com/app", "debug Stub kept: example.com/app/a",
        "debug Stub kept: example.com/app/d",
        "debug Stub rebuilt without change: example.com/app/b"}},
      {"K changed: b is new; d, which names K, is rebuilt; the importers that do not keep theirs",
       "package b\n\nimport \"strings\"\n\ntype B int\n\n"
       "type Getter interface{ Get(int) int }\n\nconst K = 2.5\n\n"
       "func H() string { return strings.TrimSpace(\"x\") }\n",
       {"debug Stub changed: example.com/app/b", "debug Stub kept: example.com/app",
        "debug Stub kept: example.com/app/a",
        "debug Stub rebuilt without change: example.com/app/d"}},
      {"B changed: a type, reachable without its name, rebuilds every importer",
       "package b\n\nimport \"strings\"\n\ntype B string\n\n"
       "type Getter interface{ Get(int) int }\n\nconst K = 2.5\n\n"
       "func H() string { return strings.TrimSpace(\"x\") }\n",
       {"debug Stub changed: example.com/app/b",
        "debug Stub rebuilt without change: example.com/app",
        "debug Stub rebuilt without change: example.com/app/a",
        "debug Stub rebuilt without change: example.com/app/d"}},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    LogCapture logs("qelvish_go_proj::stubs");
    edit("app/b/b.go", st.b_text);
    update();
    EXPECT_EQ(single_pack_lines(logs.text()), st.logged);
  }
  lg->set_level(level);
}

// A stub that changed only in unexported variables, constants or functions rebuilds the packages
// of its own path (the internal test package sees those names) and leaves importers of other
// paths as they were; a change of types or methods rebuilds them, and a change of exported
// variables, constants or functions rebuilds the importers that name one of them.
TEST_F(Stubs, UnexportedValueChangesLeaveImportersOfOtherPathsBe) {
  const std::string base =
      "package b\n\nimport \"strings\"\n\ntype B int\n\n"
      "type Getter interface{ Get(int) int }\n\nconst K = 1\n\n"
      "func H() string { return strings.ToUpper(\"x\") }\n";
  t.write("app/b/b_test.go", "package b\n\nfunc useH() string { return H() }\n");
  start();
  auto lg = log::get("qelvish_go_proj::stubs");
  const log::Level level = lg->level();
  lg->set_level(log::Level::debug);
  const Lines importers_kept = {
      "debug Stub changed: example.com/app/b", "debug Stub kept: example.com/app",
      "debug Stub kept: example.com/app/a", "debug Stub kept: example.com/app/d",
      "debug Stub rebuilt without change: example.com/app/b (test)"};
  const Lines importers_rebuilt = {"debug Stub changed: example.com/app/b",
                                   "debug Stub rebuilt without change: example.com/app",
                                   "debug Stub rebuilt without change: example.com/app/a",
                                   "debug Stub rebuilt without change: example.com/app/b (test)",
                                   "debug Stub rebuilt without change: example.com/app/d"};
  struct Step {
    const char* what;
    std::string b_text;
    Lines logged;  // the lines about single packages, sorted
  };
  const Step steps[] = {
      {"unexported function added", base + "\nfunc h() int { return 1 }\n", importers_kept},
      {"unexported variable and constant added",
       base + "\nfunc h() int { return 1 }\n\nvar v = 1\n\nconst _c = 2\n", importers_kept},
      {"unexported ones removed again", base, importers_kept},
      {"unexported type added: types are reachable through exported ones",
       base + "\ntype hidden int\n", importers_rebuilt},
      {"exported function added: no importer names it",
       base + "\ntype hidden int\n\nfunc H2() int { return 2 }\n", importers_kept},
      {"unexported method added to an exported type",
       base + "\ntype hidden int\n\nfunc H2() int { return 2 }\n\nfunc (B) m() {}\n",
       importers_rebuilt},
      {"exported constant changed: d names it",
       std::string(base).replace(base.find("K = 1"), 5, "K = \"k\"") +
           "\ntype hidden int\n\nfunc H2() int { return 2 }\n\nfunc (B) m() {}\n",
       {"debug Stub changed: example.com/app/b", "debug Stub kept: example.com/app",
        "debug Stub kept: example.com/app/a",
        "debug Stub rebuilt without change: example.com/app/b (test)",
        "debug Stub rebuilt without change: example.com/app/d"}},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    LogCapture logs("qelvish_go_proj::stubs");
    edit("app/b/b.go", st.b_text.c_str());
    update();
    EXPECT_EQ(single_pack_lines(logs.text()), st.logged);
  }
  lg->set_level(level);
}

TEST_F(Stubs, NewDependencyOfAnUnchangedStubIsFollowed) {
  start();
  // c's stub prints the same (C int) but is now computed from b's constant...
  edit("app/c/c.go", "package c\n\nimport \"example.com/app/b\"\n\nvar C = b.K\n");
  update();
  EXPECT_NE(stub_text(proj.snapshot(), prod("example.com/app/c")).find("  C false bi(Int)"),
            std::string::npos);
  // ...so when that constant changes, c is rebuilt and follows it.
  edit("app/b/b.go", "package b\n\nconst K = \"k\"\n");
  update();
  EXPECT_NE(stub_text(proj.snapshot(), prod("example.com/app/c")).find("  C false bi(String)"),
            std::string::npos)
      << stub_text(proj.snapshot(), prod("example.com/app/c"));
}

TEST_F(Stubs, AbandonedUpdateIsRebuiltWithStubsAndIndexes) {
  start();
  const GoProjSnapshot before = proj.snapshot();
  edit("app/c/c.go", "package c\n\nvar C = \"s\"\n");
  ProjUpdateSteps failing;
  failing.update_stub_indexes = [](GoProj&, const PackIdSet&, const PackIdSet&) {
    core::fatal("index step failed");
  };
  m.flush();
  {
    auto w = vd.begin_write();
    EXPECT_EQ(fs::testing::fatal_msg([&] { update_proj(proj, fsc, failing); }),
              "index step failed");
  }
  const GoProjSnapshot failed = proj.snapshot();
  EXPECT_TRUE(failed.stubs.keys().empty());
  EXPECT_TRUE(failed.idxs->nav_idx.keys().empty());
  EXPECT_TRUE(failed.idxs->method_idx.owners_with_key(MethodKey{"Get", 1, 1}).empty());
  EXPECT_TRUE(proj.stub_deps.empty());
  EXPECT_EQ(keys(before.stubs.keys()), kActive);
  // The rebuild reads the mirror as it is now.
  ModSyncResult r = sync_mods(t.root() + "/app", proj.sync, fsc, false, tool());
  ASSERT_FALSE(r.sync_error);
  update();
  const GoProjSnapshot s = proj.snapshot();
  EXPECT_EQ(keys(s.stubs.keys()), kActive);
  EXPECT_EQ(keys(s.idxs->nav_idx.keys()), kActive);
  EXPECT_NE(stub_text(s, prod("example.com/app/c")).find("C false bi(String)"), std::string::npos);
  EXPECT_EQ(owners(s.idxs->method_idx.owners_with_key(MethodKey{"Get", 1, 1})),
            Lines{"example.com/app/a"});
}

// Typing inside a function body keeps the package's stub and declaration indexes, whether the old
// tree is held (an open document's) or was dropped (a very large file gets no checks, so nothing
// holds its tree: the top-level shape the record kept tells the body edit). The navigation index
// follows the new tree, whose node ids moved, and the identifier index gains the new names; the
// count of updates that changed declarations stays. Any other edit builds as before, and counts.
TEST_F(Stubs, BodyEditsKeepTheStubAndReadTheNavigationIndexAgain) {
  const GoPackId b = prod("example.com/app/b");
  const std::string head = "package b\n\nimport \"strings\"\n\nfunc H() string {\n";
  const std::string tail =
      "\treturn strings.ToUpper(\"x\")\n}\n\ntype B int\n\n"
      "type Getter interface{ Get(int) int }\n\nconst K = 1\n";
  edit("app/b/b.go", (head + tail).c_str());
  start();
  // The node the navigation index names for B, in the tree of the snapshot's package.
  auto b_text = [&](const GoProjSnapshot& s) {
    auto nav = s.idxs->nav_idx.get(b);
    auto pd = s.packs.get(b);
    if (!nav || !*nav || !pd || !pd->pack) return std::string("<none>");
    auto named = NavIdx::named((*nav)->types, "B");
    if (named.size() != 1) return std::string("<not one>");
    auto n = pd->pack->node_at(named[0].url, named[0].node);
    return n ? n->text_string() : std::string("<gone>");
  };
  auto hold_trees = [&] {
    for (const GoFile& f : proj.snapshot().packs.get(b)->pack->files()) (void)f.ast();
  };
  struct Step {
    const char* what;
    std::string body;  // statements typed at the top of H's body
    bool hold;         // the old tree is held
    Lines stubs_written;
  };
  const Step steps[] = {
      {"statements typed into the body", "\tNewName := 2\n\t_ = NewName\n", true, {}},
      {"more of them, the tree of the last edit held",
       "\tNewName := 2\n\t_ = NewName\n\t_ = 3\n",
       true,
       {}},
      {"the old tree dropped: the stub kept all the same",
       "\tNewName := 2\n\t_ = NewName\n",
       false,
       {}},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    if (st.hold)
      hold_trees();
    else
      drop_parsed_trees(proj, vd, {});
    const GoProjSnapshot before = proj.snapshot();
    const std::uint64_t gen = proj.decls_gen;
    edit("app/b/b.go", (head + st.body + tail).c_str());
    update();
    const GoProjSnapshot after = proj.snapshot();
    EXPECT_EQ(stub_changes(before, after), st.stubs_written);
    EXPECT_EQ(proj.stubs_built, 0u);
    EXPECT_EQ(proj.decls_gen, gen);
    EXPECT_EQ(b_text(after), "B int");
    EXPECT_EQ(owners(after.idxs->ident_idx.owners_with_key("NewName")), Lines{b.path});
    EXPECT_EQ(stub_text(after, b), kStubB);
  }
  // A signature changed under a held tree: the stub is built and written.
  hold_trees();
  const GoProjSnapshot before = proj.snapshot();
  const std::uint64_t gen = proj.decls_gen;
  edit("app/b/b.go", (std::string("package b\n\nimport \"strings\"\n\nfunc H() int {\n") +
                      "\t_ = strings.ToUpper(\"x\")\n\treturn 1\n}\n\ntype B int\n\n"
                      "type Getter interface{ Get(int) int }\n\nconst K = 1\n")
                         .c_str());
  update();
  const GoProjSnapshot after = proj.snapshot();
  EXPECT_EQ(stub_changes(before, after), (Lines{"example.com/app/b"}));
  EXPECT_EQ(b_text(after), "B int");
  EXPECT_GT(proj.decls_gen, gen);
  // A new file of the package (its body edits aside) changes what the package declares.
  const std::uint64_t gen2 = proj.decls_gen;
  edit("app/b/more.go", "package b\n\nfunc More() {}\n");
  update();
  EXPECT_GT(proj.decls_gen, gen2);
}

// A huge file keeps its function bodies as single tokens, and its one function may be the whole
// file: a body edit reads only the words around the bytes it changed, not the body again, and the
// identifier index gains every name the edit made, also one it made by joining two words. The
// navigation index takes the edited file's entries again and shares every list that holds none
// of them with the index before (the package's other files may declare half a million names).
TEST_F(Stubs, BodyEditsOfAHugeFileGainTheNamesTheyMake) {
  const GoPackId b = prod("example.com/app/b");
  const std::string head =
      "package b\n\n// " + std::string(go_lang::kDeclsOnlyBytes, 'x') + "\n\nfunc Huge() int {\n";
  const std::string tail = "\treturn 1\n}\n";
  edit("app/b/huge.go", (head + "\t_ = Ab + Cd\n" + tail).c_str());
  start();
  struct Step {
    const char* what;
    std::string body;
    std::string gained;
  };
  const Step steps[] = {
      {"a statement typed", "\t_ = Ab + Cd\n\tTyped := 2\n\t_ = Typed\n", "Typed"},
      {"two words joined", "\t_ = AbCd\n\tTyped := 2\n\t_ = Typed\n", "AbCd"},
      {"a word grown at its end", "\t_ = AbCdEf\n\tTyped := 2\n\t_ = Typed\n", "AbCdEf"},
  };
  auto nav = [&](const GoProjSnapshot& s) {
    auto idx = s.idxs->nav_idx.get(b);
    return idx ? *idx : nullptr;
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    const std::uint64_t gen = proj.decls_gen;
    const auto nav_before = nav(proj.snapshot());
    ASSERT_TRUE(nav_before);
    edit("app/b/huge.go", (head + st.body + tail).c_str());
    update();
    const GoProjSnapshot after = proj.snapshot();
    EXPECT_EQ(proj.stubs_built, 0u);
    EXPECT_EQ(proj.decls_gen, gen);
    EXPECT_EQ(owners(after.idxs->ident_idx.owners_with_key(st.gained)), Lines{b.path});
    const auto nav_after = nav(after);
    ASSERT_TRUE(nav_after);
    ASSERT_NE(nav_after, nav_before);
    // b.go's type, constant and interface method are shared; the functions, Huge's among them,
    // are the list taken again.
    ASSERT_FALSE(nav_after->types.empty() || nav_after->vars.empty() || nav_after->methods.empty());
    EXPECT_EQ(&nav_after->types[0], &nav_before->types[0]);
    EXPECT_EQ(&nav_after->vars[0], &nav_before->vars[0]);
    EXPECT_EQ(&nav_after->methods[0], &nav_before->methods[0]);
    EXPECT_NE(&nav_after->funcs[0], &nav_before->funcs[0]);
    EXPECT_EQ(NavIdx::named(nav_after->funcs, "Huge").size(), 1u);
  }
}

// A document opened over a file of the package with the text on disk (a text object of its own,
// the same bytes) changes nothing: when typing in another file of the package reloads it, the
// opened file keeps its record and tree, and the edit is still a body edit, so the stub stays.
TEST_F(Stubs, DocumentOpenedUnchangedKeepsBodyEditsCheap) {
  const GoPackId b = prod("example.com/app/b");
  const std::string other =
      "package b\n\n// Twice doubles.\nfunc Twice(x int) int { return 2 * x }\n";
  t.write("app/b/other.go", other);
  start();
  for (const GoFile& f : proj.snapshot().packs.get(b)->pack->files()) (void)f.ast();
  const GoFile before =
      proj.snapshot().packs.get(b)->pack->file_by_url(t.url("app/b/other.go")).value();
  m.fs().add_doc(t.url("app/b/other.go"), core::make_shared_str(other));
  const std::uint64_t gen = proj.decls_gen;
  edit("app/b/b.go",
       "package b\n\nimport \"strings\"\n\ntype B int\n\n"
       "type Getter interface{ Get(int) int }\n\n"
       "const K = 1\n\n// H shouts.\n//\n// Deprecated: use strings.ToUpper.\n"
       "func H() string { _ = 1; return strings.ToUpper(\"x\") }\n");
  const PackSetChanges changes = update();
  EXPECT_TRUE(changes.reloaded.contains(b));
  EXPECT_EQ(proj.stubs_built, 0u);
  const GoFile after =
      proj.snapshot().packs.get(b)->pack->file_by_url(t.url("app/b/other.go")).value();
  EXPECT_TRUE(after.same_record(before));
  EXPECT_TRUE(after.parsed());
  EXPECT_EQ(proj.decls_gen, gen);
}

}  // namespace
