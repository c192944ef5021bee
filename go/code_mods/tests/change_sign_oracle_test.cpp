// Seeded signature changes over copies of standard-library packages made into a module, with their
// tests: every change either leaves every package and its test packages type-checking (go/types,
// placeholders aside) or is refused with nothing edited. Functions of the in-package test files
// are changed too (test entry points must be refused), and every result must be as gofmt lays it
// out. Reports how many were applied and refused, by reason. QELVISH_ORACLE_SEED=<n> draws
// another sample, QELVISH_ORACLE_RUNS=<n> makes n changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "go/code_mods/change_sign.hpp"
#include "go/code_mods/tests/move_oracle_support.hpp"
#include "go/code_mods/tests/sign_check.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/proj/find/top_level.hpp"
#include "go/proj/testing/proj_fixture.hpp"
#include "go/ty/resolve/syntax.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_code_mods {
namespace {

namespace fs = std::filesystem;
namespace syn = go_ty::syn;
using go_lang::GoNodeKind;
using go_lang::GoPackKind;
using go_proj::find::ExtRefTarget;

// Module path of the copies. It is also the folder below src in the trees given to the checker, so
// that the same import paths resolve in both places.
constexpr std::string_view kMod = "oracle.test";

// Copied packages; imports among them are pointed at the copies.
const std::vector<std::string> kPacks = {"container/list", "container/ring", "text/tabwriter",
                                         "encoding/hex",   "bufio",          "encoding/csv",
                                         "go/token",       "go/scanner",     "text/template/parse"};

// Calls the copies the way users do: method expressions, variadic calls, methods of several
// packages.
constexpr const char* kUse = R"(package use

import (
	"bytes"

	"oracle.test/container/list"
	"oracle.test/encoding/hex"
	"oracle.test/go/token"
	"oracle.test/text/template/parse"
)

func Lists() int {
	l := list.New()
	l.PushBack(1)
	(*list.List).PushFront(l, 2)
	e := l.Front()
	l.InsertAfter(3, e)
	l.MoveToBack(e)
	return l.Len()
}

func Hex(b []byte) string {
	var buf bytes.Buffer
	d := hex.Dumper(&buf)
	d.Write(b)
	return hex.EncodeToString(b) + buf.String()
}

func Files() int {
	fset := token.NewFileSet()
	f := fset.AddFile("a.go", -1, 10)
	f.AddLine(3)
	token.Position.String(fset.Position(f.Pos(2)))
	return f.Line(f.Pos(4))
}

func Parse() (map[string]*parse.Tree, error) {
	return parse.Parse("t", "{{.X}}", "{{", "}}", map[string]any{})
}
)";

// Points imports at the copies, so "bufio" becomes "oracle.test/bufio". Both quotes belong to the
// search text, so a longer path that merely contains a package path is left alone. The search goes
// on one character after the start of the replacement; the new text has no quote before the old
// path, so it cannot match again and the loop ends.
std::string rewrite_imports(std::string text) {
  for (const std::string& p : kPacks) {
    const std::string from = "\"" + p + "\"", to = "\"" + std::string(kMod) + "/" + p + "\"";
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
      text.replace(at, from.size(), to);
  }
  return text;
}

// Holds the copied module for the suite: its folder on disk, its texts by relative path, and the
// project opened on it.
class SignOracle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string goroot = test_support::goroot();
    // The process id in the name keeps runs at the same time apart; a folder left behind under the
    // same name is removed first.
    root_ = (fs::temp_directory_path() / ("sign_oracle." + std::to_string(::getpid()))).string();
    std::error_code ec;
    fs::remove_all(root_, ec);
    files_ = new std::map<std::string, std::string>();
    (*files_)["go.mod"] = "module " + std::string(kMod) + "\n\ngo 1.19\n";
    for (const std::string& p : kPacks) {
      // Taken from the package clause of the first non-test file that matches, since the
      // placeholder file needs the same clause. Test files are passed over because they may belong
      // to the external test package. The pattern wants a line break before the clause, which a
      // file with a leading comment has.
      std::string pack_name;
      for (const fs::path& f : test_support::folder_go_files(fs::path(goroot) / "src" / p)) {
        const std::string name = f.filename().string();
        // go/token's example imports go/parser, which is not copied.
        if (name.ends_with("_test.go") && p == "go/token") continue;
        std::string text = test_support::read_file(f);
        if (text.find("//go:build") != std::string::npos) continue;  // not every configuration
        (*files_)[p + "/" + name] = rewrite_imports(text);
        if (pack_name.empty() && !name.ends_with("_test.go")) {
          std::smatch m;
          if (std::regex_search(text, m, std::regex("\\npackage (\\w+)"))) pack_name = m[1];
        }
      }
      // The placeholder of an added parameter, so that its calls still compile.
      (*files_)[p + "/zz_placeholder.go"] = "package " + pack_name + "\n\nvar zqsigValue int\n";
    }
    (*files_)["use/use.go"] = kUse;
    (*files_)["use/zz_placeholder.go"] = "package use\n\nvar zqsigValue int\n";
    for (const auto& [rel, text] : *files_) {
      fs::create_directories((fs::path(root_) / rel).parent_path(), ec);
      // The stream is a temporary, so the file is flushed and closed at the end of this statement,
      // before gofmt reads it.
      std::ofstream(fs::path(root_) / rel, std::ios::binary) << text;
    }
    // The rewritten import paths sort elsewhere: the copies are laid out by gofmt, so that every
    // result must be as gofmt lays it out.
    if (std::system(("'" + goroot + "/bin/gofmt' -w '" + root_ + "' >/dev/null 2>&1").c_str()) == 0)
      for (auto& [rel, text] : *files_) text = test_support::read_file(fs::path(root_) / rel);
    // Opened only now that the files have their final layout, so the project and files_ agree on
    // the texts. The raw pointer takes over ownership until TearDownTestSuite deletes it.
    fx_ = go_proj::testing::ProjFixture::open_folder(root_).release();
    ASSERT_TRUE(fx_->sync());
  }
  static void TearDownTestSuite() {
    delete fx_;
    fx_ = nullptr;
    delete files_;
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  static std::string root_;
  // The module before any change, by relative path. Each case starts from these texts, so changes
  // never add up.
  static std::map<std::string, std::string>* files_;
  static go_proj::testing::ProjFixture* fx_;
};
std::string SignOracle::root_;
std::map<std::string, std::string>* SignOracle::files_ = nullptr;
go_proj::testing::ProjFixture* SignOracle::fx_ = nullptr;

// Sorts a refusal message into a short reason for the summary. The first text found wins, so a
// narrow text must stand before a broad one such as "variadic". An unknown message gets the prefix
// "other", which the test treats as a failure: a new kind of refusal has to be entered here.
std::string reason_of(const std::string& msg) {
  static const std::vector<std::pair<const char*, const char*>> kReasons = {
      {"used as a value", "used as a value"},
      {"implements the interface method", "implements an interface method"},
      {"side effects", "dropped argument with effects"},
      {"variadic", "variadic order"},
      {"several values", "multi-valued argument"},
      {"don't match", "argument count"},
      {"is used in the body", "deleted parameter still used"},
      {"no names", "unnamed parameters"},
      {"already has a parameter", "name clash"},
      {"go test calls it", "test entry point"},
  };
  for (const auto& [needle, reason] : kReasons)
    if (msg.find(needle) != std::string::npos) return reason;
  return "other: " + msg;
}

TEST_F(SignOracle, FiftySeededChanges) {
  // One snapshot serves all changes. A change comes back as its own set of packages, so the next
  // one starts from the unchanged module again.
  const go_proj::GoProjSnapshot snap = fx_->snapshot();
  // Every function and method declared in the copies, in a stable order.
  std::vector<std::pair<ExtRefTarget, std::size_t>> targets;  // with its parameter count
  for (const std::string& p : kPacks)
    for (GoPackKind kind : {GoPackKind::Prod, GoPackKind::Test}) {
      auto pack = fx_->pack(fx_->pid(p, kind));
      // A package may have no test variant, as with go/token, whose test files are not copied. The
      // plain package must exist, which the next line asserts.
      if (kind != GoPackKind::Prod && !pack) continue;
      ASSERT_TRUE(pack) << p;
      for (const go_lang::GoFile& f : pack->files()) {
        // The test variant adds the functions of the test files.
        const bool test_file = f.url().last_segment().ends_with("_test.go");
        // Each file is visited under one kind only: ordinary files with the plain package, test
        // files with the test variant. The test variant holds both, so without this the ordinary
        // functions would be listed twice.
        if (!pack->counts(f) || test_file != (kind == GoPackKind::Test)) continue;
        for (const auto& [t, node] : go_proj::find::get_file_top_level_targets(snap, *pack, f)) {
          if (!syn::is(node, GoNodeKind::FnDecl)) continue;
          std::size_t n = 0;
          if (auto sign = syn::child(node, GoNodeKind::FuncSign))
            if (auto list = syn::child(*sign, GoNodeKind::ParamList))
              for (auto g = list->first_child(); g; g = g->next_sibling()) {
                if (!syn::is(*g, GoNodeKind::ParamSpec)) continue;
                // A group such as "a, b int" counts once for each name, and an unnamed parameter
                // counts as one. So (a, b int, c string) gives 2 + 1 = 3, the positions 0 to 2
                // that SignParam::old refers to.
                n += std::max<std::size_t>(param_spec_names(*g).size(), 1);
              }
          targets.emplace_back(t, n);
        }
      }
    }
  // Picks are made by index, so the order must not depend on how files or targets were listed;
  // otherwise a seed would not give the same functions again.
  std::sort(targets.begin(), targets.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first.pid.path, a.first.pid.kind, a.first.ty_name, a.first.name) <
           std::tie(b.first.pid.path, b.first.pid.kind, b.first.ty_name, b.first.name);
  });
  // Guards against a copy step that found almost nothing, where the test would pass on a tiny
  // sample.
  ASSERT_GT(targets.size(), 100u);

  const char* seed_env = std::getenv("QELVISH_ORACLE_SEED");
  // A fixed default seed makes the run repeatable. The generator's numbers are the same
  // everywhere, but std::shuffle may use them differently in another standard library.
  std::mt19937 rng(seed_env ? static_cast<unsigned>(std::atoi(seed_env)) : 20261213u);
  const int runs = static_cast<int>(testing::oracle_runs(50));
  std::map<std::string, int> refused;
  int applied = 0;
  std::vector<std::string> roots, cases;
  // The first changes reach the shapes that random picks seldom meet: a method called through a
  // method expression, variadic functions and methods called with and without variadic
  // arguments.
  using P = SignParam;
  const auto M = [](const std::string& path, const std::string& ty, const std::string& name,
                    bool ptr) {
    return ExtRefTarget{ExtRefTarget::Kind::Method, fx_->pid(path), name, ty, ptr};
  };
  const auto F = [](const std::string& path, const std::string& name) {
    return ExtRefTarget{ExtRefTarget::Kind::Func, fx_->pid(path), name, "", false};
  };
  // For PushFront the use package's call (*list.List).PushFront(l, 2) must become
  // (*list.List).PushFront(l, zqsigValue, 2): the receiver of a method expression is no parameter
  // and stays first. InsertAfter swaps its two, so l.InsertAfter(3, e) becomes l.InsertAfter(e,
  // 3).
  const std::vector<std::pair<ExtRefTarget, std::vector<SignParam>>> fixed = {
      {M("container/list", "List", "PushFront", true), {P::new_param("zqsig int"), P::old(0)}},
      {M("container/list", "List", "InsertAfter", true), {P::old(1), P::old(0)}},
      {F("text/template/parse", "Parse"),
       {P::old(1), P::old(0), P::new_param("zqsig int"), P::old(2), P::old(3), P::old(4)}},
      {M("text/template/parse", "Tree", "errorf", true),
       {P::new_param("zqsig int"), P::old(0), P::old(1)}},
      {M("go/token", "File", "Pos", true), {P::old(0), P::new_param("zqsig int")}},
  };
  for (int k = 0; k < runs; ++k) {
    // Prefer functions with parameters: four in five.
    std::pair<ExtRefTarget, std::size_t> pick;
    // A pick without parameters is kept only if a further draw is a multiple of five; otherwise
    // the function is drawn again.
    do {
      pick = targets[rng() % targets.size()];
    } while (pick.second == 0 && rng() % 5 != 0);
    // The random pick is made all the same and then overwritten. The count 0 keeps the loop below
    // from adding old parameters before the fixed list is put in.
    if (std::size_t(k) < fixed.size()) pick = {fixed[std::size_t(k)].first, 0};
    const auto& [target, n] = pick;
    std::vector<SignParam> params;
    for (std::size_t i = 0; i < n; ++i) params.push_back(SignParam::old(i));
    if (std::size_t(k) < fixed.size()) params = fixed[std::size_t(k)].second;
    // The kind of change goes round with k: 0 shuffles, 1 drops one, 2 adds one, 3 moves the last
    // to the front, 4 does the first three together. The fixed cases get -1, which matches none of
    // them.
    const int op = std::size_t(k) < fixed.size() ? -1 : k % 5;
    if ((op == 0 || op == 4) && n >= 2) std::shuffle(params.begin(), params.end(), rng);
    if ((op == 1 || op == 4) && !params.empty())
      params.erase(params.begin() + rng() % params.size());
    // A function without parameters gets a new one whatever the kind, as there is nothing else to
    // change. The slot is drawn from size + 1 places, so the end of the list is possible too.
    if (op == 2 || op == 4 || (n == 0 && op >= 0))
      params.insert(params.begin() + rng() % (params.size() + 1),
                    SignParam::new_param("zqsig int"));
    // With three parameters the order 0 1 2 becomes 2 0 1.
    if (op == 3 && n >= 2) std::rotate(params.begin(), params.end() - 1, params.end());
    // Label for failure messages: a method with a new parameter before its old one ends in
    // "List.PushFront [zqsig int 0 ]".
    std::string what = target.pid.path + "." +
                       (target.ty_name.empty() ? "" : target.ty_name + ".") + target.name + " [";
    for (const SignParam& p : params)
      what += std::holds_alternative<SignParam::Old>(p.v)
                  ? std::to_string(std::get<SignParam::Old>(p.v).pos) + " "
                  : std::get<SignParam::New>(p.v).text + " ";
    what += "]";

    auto res = change_sign(snap, target, params);
    if (std::size_t(k) < fixed.size()) {
      // The fixed cases must all be applied; a random one may be refused, as long as the reason is
      // known.
      EXPECT_TRUE(res) << what << ": " << (res ? std::string() : res.error().message);
    }
    if (!res) {
      ++refused[reason_of(res.error().message)];
      EXPECT_EQ(reason_of(res.error().message).rfind("other", 0), std::string::npos)
          << what << ": " << res.error().message;
      continue;
    }
    ++applied;
    // The module after the change, as a GOPATH tree of its own.
    std::map<std::string, std::string> after;
    for (const auto& [rel, text] : *files_)
      if (rel.ends_with(".go")) after[rel] = text;
    const std::string prefix = "file://" + root_ + "/";
    for (const auto& [url, text] : testing::result_texts(*res)) {
      // Cuts the URL down to the path below the module folder, the key used in files_. The extra 1
      // skips the slash after the folder.
      std::string rel = url.substr(url.find(root_) + root_.size() + 1);
      after[rel] = text;
    }
    // Each change gets a complete tree of its own beside the module folder, numbered by k, so one
    // checker run can cover them all without mixing their packages.
    const fs::path gp = fs::path(root_ + ".check") / std::to_string(k);
    std::error_code ec;
    for (const auto& [rel, text] : after) {
      const fs::path p = gp / "src" / std::string(kMod) / rel;
      fs::create_directories(p.parent_path(), ec);
      std::ofstream(p, std::ios::binary) << text;
    }
    // roots and cases grow together: the same index gives the tree and the label of one change,
    // which the lookup of a failing tree relies on.
    roots.push_back(gp.string());
    cases.push_back(what);
  }

  // One run of the checker over every applied change.
  std::error_code ec;
  // The trees are passed in a file, one to a line, so the command line stays short however many
  // changes are made.
  const fs::path list = fs::path(root_ + ".check") / "roots.txt";
  {
    std::ofstream out(list);
    for (const std::string& r : roots) out << r << "\n";
  }
  // With modules off, Go finds the import paths below the src folder of each tree, which is why
  // the trees carry the module path as folders and leave out go.mod.
  auto out = test_support::run_go_helper(
      std::string(QELVISH_SOURCE_DIR) + "/go/code_mods/tests/sign_check/main.go",
      {"multi", "'" + list.string() + "'", std::string(kMod)}, "GO111MODULE=off GOFLAGS=");
  // Removed before the result is asserted, so the trees also go away when the checker fails; its
  // output is already in memory.
  fs::remove_all(root_ + ".check", ec);
  ASSERT_TRUE(out) << out.error();
  std::istringstream in(*out);
  std::string line;
  std::size_t lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    std::istringstream l(line);
    std::string root, pack, state;
    l >> root >> pack;
    // The rest of the line keeps the blank before it, hence the comparison with " ok". For a
    // failing package the rest is the checker's message.
    std::getline(l, state);
    const auto at = std::find(roots.begin(), roots.end(), root);
    const std::string what = at == roots.end() ? root : cases[std::size_t(at - roots.begin())];
    EXPECT_EQ(state, " ok") << what << " leaves " << pack << ":" << state;
  }
  // Without this a checker that printed nothing would pass, since the loop above would compare
  // nothing.
  EXPECT_GE(lines, roots.size());

  std::string summary = "applied " + std::to_string(applied) + ", refused";
  for (const auto& [reason, n] : refused) summary += " " + reason + ": " + std::to_string(n) + ";";
  std::cout << "[sign oracle] " << summary << "\n";
  // A run in which nearly everything is refused proves little. A run of fewer than 15 changes
  // cannot meet this bound.
  EXPECT_GE(applied, 15) << summary;
}

}  // namespace
}  // namespace qelvish::go_code_mods
