// File moves leave real code compiling with the same references. Small standard-library
// packages that import each other are copied into a workspace of their own (module "oracle",
// imports among them rewritten), and production files drawn with a fixed seed (now and then
// two of one package at once) are moved into the folder of another copied package or into a
// new folder. Every answer must be a refusal or edits after which every package (the new one
// included) type-checks with go/types and each package-level declaration of the moved files has
// as many uses in its new package as it had in its old one. The report prints the moves applied and
// the refusals by reason.
//
// All results are checked by one run of the go helper ("uses" mode), each result a tree of its
// own under one GOPATH (module path "t<i>" in place of "oracle"). QELVISH_ORACLE_SEED=<n> draws
// another sample.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>

#include "go/code_mods/move_files.hpp"
#include "go/code_mods/tests/move_oracle_support.hpp"
#include "go/proj/testing/proj_fixture.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_code_mods {
namespace {

namespace fs = std::filesystem;
using K = ExtRefTarget::Kind;

// Packages without internal imports; the later ones import earlier ones.
const std::vector<std::string> kPacks = {
    "unicode/utf8", "container/list", "encoding/hex",    "text/tabwriter", "bufio",
    "encoding/csv", "html",           "encoding/base64", "encoding/pem",   "strconv"};
constexpr std::size_t kMoves = 20;
constexpr std::string_view kMod = "oracle";

std::string reason_of(const std::string& msg) {
  static const testing::ReasonTable reasons = {
      {"import cycle", "import cycle"},
      {"different packages", "type split from its methods"},
      {"unexported", "unexported name across packages"},
      {"already declared", "name clash"},
      {"internal package", "internal import"},
      {"main package", "main import"},
      {"test", "test package"},
  };
  return testing::refusal_reason(msg, reasons);
}

TEST(MoveFilesOracle, MovesCompileWithTheSameUses) {
  if (test_support::goroot().empty()) GTEST_SKIP() << "no Go toolchain";
  testing::OracleWs o = testing::open_oracle_ws("move_files_oracle", kPacks);
  const fs::path& root = o.root;
  const fs::path& ws = o.ws;
  const std::map<std::string, std::string>& sources = o.sources;
  auto& proj = o.proj;
  std::error_code ec;
  ASSERT_TRUE(proj->sync());
  const go_proj::GoProjSnapshot snap = proj->snapshot();
  const std::string prefix = std::string(kMod) + "/";

  const unsigned seed = testing::oracle_seed();
  std::mt19937 rng(seed);
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };

  struct Applied {
    std::string what;
    std::string tree;                                       // "t<i>"
    std::vector<std::pair<std::string, std::string>> objs;  // (old obj, new obj) without module
    std::map<std::string, std::string> files;               // rel path after the move -> text
    std::set<std::string> removed;                          // rel paths that moved away
    std::string new_dir;                                    // a folder the move created
    std::string emptied;  // the source folder, when its last file moved away
  };
  std::vector<Applied> applied;
  std::map<std::string, std::size_t> refused;
  std::set<std::string> base_objs;
  std::size_t faults = 0;
  auto rel_of = [&](const url::Url& u) {
    const std::string s(u.path());
    return s.substr(s.find("/src/oracle/") + 12);
  };

  for (std::size_t i = 0, drawn = 0; drawn < kMoves; ++i) {
    const std::string from_pack = kPacks[pick(kPacks.size())];
    auto pack = proj->pack(GoPackId{prefix + from_pack, GoPackKind::Prod});
    ASSERT_TRUE(pack) << from_pack;
    std::vector<go_lang::GoFile> files;
    for (const go_lang::GoFile& f : pack->files())
      if (pack->counts(f)) files.push_back(f);
    // One file, or now and then two files of the package at once.
    std::vector<MovedFile> chosen{{*pack, files[pick(files.size())]}};
    if (files.size() > 1 && pick(3) == 0) {
      const go_lang::GoFile second = files[pick(files.size())];
      if (!(second.url() == chosen[0].file.url())) chosen.push_back({*pack, second});
    }
    // Into another copied package, or now and then into a new folder.
    std::string to_dir = kPacks[pick(kPacks.size())];
    if (pick(4) == 0) to_dir = "moved" + std::to_string(i);
    if (to_dir == from_pack) continue;
    ++drawn;
    std::vector<std::pair<url::Url, url::Url>> moves;
    std::string what = from_pack + "/";
    for (const MovedFile& m : chosen) {
      const std::string name = m.file.url().last_segment();
      moves.emplace_back(m.file.url(), *url::Url::parse("file://" + (ws / to_dir / name).string()));
      what += (moves.size() > 1 ? "+" : "") + name;
    }
    what += " -> " + to_dir;

    std::expected<MoveFilesResult, core::Error> moved = [&] {
      try {
        return move_files(snap, moves, prefix + to_dir);
      } catch (const core::FatalError& e) {
        return std::expected<MoveFilesResult, core::Error>(
            std::unexpected(core::Error(std::string("FATAL ") + e.what())));
      }
    }();
    if (!moved) {
      if (moved.error().message.starts_with("FATAL")) {
        ADD_FAILURE() << what << ": " << moved.error().message;
        ++faults;
      } else {
        ++refused[reason_of(moved.error().message)];
      }
      continue;
    }
    Applied a{what, "t" + std::to_string(applied.size()), {}, {}, {}, {}, {}};
    if (files.size() == chosen.size()) a.emptied = from_pack;
    if (!proj->pack(GoPackId{prefix + to_dir, GoPackKind::Prod})) a.new_dir = to_dir;
    for (const auto& [pid, copy] : moved->packs)
      for (const go_lang::StGoFile& f : copy.files()) a.files[rel_of(f.url())] = *f.text();
    for (std::size_t k = 0; k < chosen.size(); ++k) {
      const std::string name = chosen[k].file.url().last_segment();
      a.removed.insert(from_pack + "/" + name);
      a.files.erase(from_pack + "/" + name);
      a.files[to_dir + "/" + name] = *moved->files[k].text();
    }
    for (const ExtRefTarget& t : moved_file_targets(snap, chosen)) {
      if (t.kind == K::Method || t.kind == K::Field) continue;
      a.objs.emplace_back(from_pack + " " + t.name, to_dir + " " + t.name);
      base_objs.insert(from_pack + " " + t.name);
    }
    applied.push_back(std::move(a));
  }

  // One tree per applied move plus the original, checked by one helper run.
  std::ofstream list(root / "list.txt");
  auto add_tree = [&](const std::string& mod, const Applied* a) {
    std::map<std::string, std::string> files = sources;
    if (a) {
      for (const std::string& rel : a->removed) files.erase(rel);
      for (const auto& [rel, text] : a->files) files[rel] = text;
    }
    for (auto& [rel, text] : files)
      for (std::size_t at = 0; (at = text.find("\"" + prefix, at)) != std::string::npos;)
        text.replace(at, prefix.size() + 1, "\"" + mod + "/");
    testing::write_tree(root / "src" / mod, files);
    for (const std::string& p : kPacks)
      if (!a || p != a->emptied) list << "dir " << (root / "src" / mod / p).string() << "\n";
    if (a && !a->new_dir.empty())
      list << "dir " << (root / "src" / mod / a->new_dir).string() << "\n";
  };
  add_tree("base", nullptr);
  for (const std::string& o : base_objs) list << "obj base/" << o << "\n";
  for (const Applied& a : applied) {
    add_tree(a.tree, &a);
    for (const auto& [old_obj, new_obj] : a.objs)
      list << "obj " << a.tree << "/" << new_obj << "\n";
  }
  list.close();
  auto report = testing::run_uses_helper(root, root / "list.txt");
  ASSERT_TRUE(report) << report.error();
  std::map<std::string, std::string>& dir_state = report->dirs;  // tree/pkg -> "<fmt> <types>"
  std::map<std::string, std::string>& uses = report->uses;       // tree/path name -> count
  for (const std::string& p : kPacks) ASSERT_TRUE(dir_state["base/" + p].ends_with(" ok")) << p;

  std::size_t broken = 0;
  for (const Applied& a : applied) {
    std::string why;
    std::vector<std::string> dirs = kPacks;
    if (!a.new_dir.empty()) dirs.push_back(a.new_dir);
    std::erase(dirs, a.emptied);
    for (const std::string& p : dirs) {
      const std::string st = dir_state[a.tree + "/" + p];
      if (!st.ends_with(" ok")) why += "\n  " + p + ": " + st;
    }
    why += testing::changed_uses(uses, a.objs, a.tree);
    if (why.empty()) continue;
    ++broken;
    std::string texts;
    for (const auto& [rel, text] : a.files) texts += "== " + rel + "\n" + text;
    ADD_FAILURE() << a.what << why << "\n" << texts.substr(0, 6000);
  }

  std::cout << "move_files oracle (seed " << seed << "): " << applied.size() << " applied, "
            << broken << " broken, " << faults << " internal faults\n";
  for (const auto& [reason, n] : refused)
    std::cout << "  refused (" << reason << "): " << n << "\n";
  for (const Applied& a : applied) std::cout << "  applied: " << a.what << "\n";
  fs::remove_all(root, ec);
}

}  // namespace
}  // namespace qelvish::go_code_mods
