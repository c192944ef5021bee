// File and folder moves leave real code compiling with the same references. Small
// standard-library packages that import each other are copied with their tests into a workspace
// of their own (module "oracle", imports among them rewritten), and production files drawn with a
// fixed seed (now and then two of one package at once) are moved into the folder of another
// copied package or into a new folder; then folders are renamed (with the packages below them).
// Every answer must be a refusal or edits after which every package (the new one included, test
// packages too) type-checks with go/types, every file is as gofmt lays it out, and each
// package-level declaration of the moved files has as many uses in its new package as it had in
// its old one. The report prints the moves applied and the refusals by reason.
//
// All results are checked by one run of the go helper ("uses" mode), each result a tree of its
// own under one GOPATH. QELVISH_ORACLE_SEED=<n> draws another sample, QELVISH_ORACLE_RUNS=<n>
// draws n file moves.

#include <gtest/gtest.h>

#include <algorithm>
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
namespace move_files_oracle_tests {
namespace {

namespace fs = std::filesystem;
using K = ExtRefTarget::Kind;

// Packages without internal imports; the later ones import earlier ones.
const std::vector<std::string> kPacks = {
    "unicode/utf8", "container/list", "encoding/hex",    "text/tabwriter", "bufio",
    "encoding/csv", "html",           "encoding/base64", "encoding/pem",   "strconv"};
const std::size_t kMoves = testing::oracle_runs(20);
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
    std::vector<std::string> new_dirs;                      // folders the move created
    std::set<std::string> emptied;  // source folders whose last file moved away
  };
  std::vector<Applied> applied;
  std::map<std::string, std::size_t> refused;
  std::map<std::string, std::string> said;  // a message of each reason
  std::set<std::string> base_objs;
  std::size_t faults = 0;
  // A refusal counts under its reason; a fatal error is an internal fault.
  auto tally = [&](const std::string& what, const core::Error& e) {
    if (e.message.starts_with("FATAL")) {
      ADD_FAILURE() << what << ": " << e.message;
      ++faults;
      return;
    }
    ++refused[reason_of(e.message)];
    said.emplace(reason_of(e.message), e.message);
  };
  // The copied folders left without any file (test files stay unless the folder moves).
  auto settle_emptied = [&](Applied& a) {
    for (const std::string& p : kPacks) {
      auto in_p = [&](const std::string& rel) { return fs::path(rel).parent_path() == p; };
      bool left = false;
      for (const auto& [rel, text] : sources)
        left = left || (in_p(rel) && !a.removed.contains(rel));
      for (const auto& [rel, text] : a.files) left = left || in_p(rel);
      if (!left) a.emptied.insert(p);
    }
  };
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

    auto moved = testing::without_fatal([&] { return move_files(snap, moves, prefix + to_dir); });
    if (!moved) {
      tally(what, moved.error());
      continue;
    }
    Applied a{what, "t" + std::to_string(applied.size()), {}, {}, {}, {}, {}};
    if (!proj->pack(GoPackId{prefix + to_dir, GoPackKind::Prod})) a.new_dirs.push_back(to_dir);
    for (const auto& [pid, copy] : moved->packs)
      for (const go_lang::StGoFile& f : copy.files()) a.files[rel_of(f.url())] = *f.text();
    for (std::size_t k = 0; k < chosen.size(); ++k) {
      const std::string name = chosen[k].file.url().last_segment();
      a.removed.insert(from_pack + "/" + name);
      a.files.erase(from_pack + "/" + name);
      a.files[to_dir + "/" + name] = *moved->files[k].text();
    }
    settle_emptied(a);
    std::vector<std::string> names;
    for (const ExtRefTarget& t : moved_file_targets(snap, chosen)) {
      names.push_back(t.name);
      if (t.kind == K::Method || t.kind == K::Field) continue;
      a.objs.emplace_back(from_pack + " " + t.name, to_dir + " " + t.name);
      base_objs.insert(from_pack + " " + t.name);
    }
    // Only files that name a moved declaration change.
    for (const auto& [rel, text] : a.files) {
      auto old = sources.find(rel);
      if (old == sources.end() || old->second == text) continue;
      if (std::none_of(names.begin(), names.end(), [&](const std::string& n) {
            return old->second.find(n) != std::string::npos;
          }))
        ADD_FAILURE() << what << ": " << rel << " changed, but names nothing that moved"
                      << testing::first_difference(old->second, text);
    }
    applied.push_back(std::move(a));
  }

  // Folder renames: each folder of the list, with every copied package below it, gets a new path.
  const std::vector<std::pair<std::string, std::string>> folders = {
      {"encoding", "codec"}, {"container/list", "lists/list"},
      {"text", "txt/v2"},    {"unicode/utf8", "utf8"},
      {"bufio", "io/bufio"}, {"html", "web/html"}};
  for (const auto& [from, to] : folders) {
    std::map<std::string, std::string> renames;
    std::map<std::string, std::string> dirs;  // old folder -> new folder
    for (const std::string& p : kPacks)
      if (p == from || p.starts_with(from + "/")) {
        dirs[p] = to + p.substr(from.size());
        renames[prefix + p] = prefix + dirs[p];
      }
    const std::string what = "folder " + from + " -> " + to;
    auto texts = testing::without_fatal([&] { return pack_folder_texts(snap, renames); });
    if (!texts) {
      tally(what, texts.error());
      continue;
    }
    Applied a{what, "t" + std::to_string(applied.size()), {}, {}, {}, {}, {}};
    std::map<std::string, std::string> changed;
    for (const auto& [u, text] : *texts) changed[rel_of(u)] = text;
    for (const auto& [rel, text] : sources) {
      const std::string dir = fs::path(rel).parent_path().string();
      auto it = dirs.find(dir);
      const std::string& now = changed.contains(rel) ? changed.at(rel) : text;
      if (it == dirs.end()) {
        if (changed.contains(rel)) a.files[rel] = now;
        continue;
      }
      a.removed.insert(rel);
      a.files[it->second + rel.substr(dir.size())] = now;
    }
    for (const auto& [old_dir, new_dir] : dirs) a.new_dirs.push_back(new_dir);
    settle_emptied(a);
    applied.push_back(std::move(a));
  }

  // One tree per applied move plus the original, checked by one helper run.
  std::ofstream list(root / "list.txt");
  auto add_tree = [&](const std::string& tree, const Applied* a) {
    std::map<std::string, std::string> files = sources;
    if (a) {
      for (const std::string& rel : a->removed) files.erase(rel);
      for (const auto& [rel, text] : a->files) files[rel] = text;
    }
    const fs::path dir = testing::write_oracle_tree(root, tree, std::move(files));
    for (const std::string& p : kPacks)
      if (!a || !a->emptied.contains(p)) list << "dir " << (dir / p).string() << "\n";
    if (a)
      for (const std::string& d : a->new_dirs) list << "dir " << (dir / d).string() << "\n";
  };
  add_tree("base", nullptr);
  for (const std::string& o : base_objs) list << "obj " << testing::tree_mod("base/") << o << "\n";
  for (const Applied& a : applied) {
    add_tree(a.tree, &a);
    for (const auto& [old_obj, new_obj] : a.objs)
      list << "obj " << testing::tree_mod(a.tree) << "/" << new_obj << "\n";
  }
  list.close();
  auto report = testing::run_uses_helper(root, root / "list.txt");
  ASSERT_TRUE(report) << report.error();
  std::map<std::string, std::string>& dir_state = report->dirs;  // tree/pkg -> "<fmt> <types>"
  std::map<std::string, std::string>& uses = report->uses;       // tree/path name -> count
  for (const std::string& p : kPacks) ASSERT_EQ(dir_state["base/" + p], "clean ok") << p;

  std::size_t broken = 0;
  for (const Applied& a : applied) {
    std::string why;
    std::vector<std::string> dirs;
    for (const std::string& p : kPacks)
      if (!a.emptied.contains(p)) dirs.push_back(p);
    dirs.insert(dirs.end(), a.new_dirs.begin(), a.new_dirs.end());
    for (const std::string& p : dirs) {
      const std::string st = dir_state[a.tree + "/" + p];
      if (st != "clean ok") why += "\n  " + p + ": " + st;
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
    std::cout << "  refused (" << reason << "): " << n << ", e.g. " << said[reason] << "\n";
  for (const Applied& a : applied) std::cout << "  applied: " << a.what << "\n";
  fs::remove_all(root, ec);
}

}  // namespace
}  // namespace move_files_oracle_tests
}  // namespace qelvish::go_code_mods
