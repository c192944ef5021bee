// Declaration moves leave real code compiling with the same references. A few small
// standard-library packages that import each other are copied with their tests into a temporary
// workspace of their own (module "oracle", imports among them rewritten), and declarations drawn
// with a fixed seed (functions, types with or without their methods, variables and constants,
// methods alone; now and then several of one file at once, or declarations of a test file) are
// moved, each by its place in its file as the move lens names it, to a file of another copied
// package, to another file of their own package, or into a test file. Every answer must be either
// a refusal or edits after which every package type-checks with its tests (go/types, as `go vet`
// builds them), every file is as gofmt lays it out, only files that name a moved declaration
// change, and go/types records as many uses of each moved declaration in its new package as it
// did in its old one. The report prints the moves applied and the refusals by reason.
//
// All results are checked by one run of the go helper (its "uses" mode): each result is a tree
// of its own under one GOPATH (module "oracle_t<i>" in place of "oracle"), so the standard library
// is type-checked once. QELVISH_ORACLE_SEED=<n> draws another sample, QELVISH_ORACLE_RUNS=<n>
// draws n moves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>

#include "go/code_mods/move_decls.hpp"
#include "go/code_mods/tests/move_oracle_support.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/ast/children.hpp"
#include "go/lang/ast/node_kind.hpp"
#include "go/proj/find/target_finder.hpp"
#include "go/proj/testing/proj_fixture.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_code_mods {
namespace {

using go_lang::is_node;

namespace fs = std::filesystem;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;
using K = ExtRefTarget::Kind;

// Packages without internal imports; the later ones import earlier ones.
const std::vector<std::string> kPacks = {"unicode/utf8",   "container/list",  "encoding/hex",
                                         "text/tabwriter", "bufio",           "encoding/csv",
                                         "html",           "encoding/base64", "encoding/pem"};
const std::size_t kMoves = testing::oracle_runs(50);

// The declarations of a file that a move may take, each at its place: package-level functions,
// types, variables and constants, and methods.
std::vector<DeclSite> movable(const go_lang::GoPack& pack, const go_lang::GoFile& f) {
  std::vector<DeclSite> out;
  auto add = [&](ExtRefTarget t, const core::RawNode& at) {
    out.push_back(DeclSite{std::move(t), static_cast<std::uint32_t>(at.offset())});
  };
  for (auto d = f.ast().first_child(); d; d = d->next_sibling()) {
    if (auto fn = go_lang::FnDecl<core::RawNode>::cast_ref(*d)) {
      auto name = go_lang::child_token(*d, GoTokenKind::Id);
      if (!name) continue;
      if (auto recv = fn->recv()) {
        auto info = recv->parse();
        if (!info) continue;
        add(ExtRefTarget{K::Method, pack.pid(), std::string(name->text().view()),
                         std::string(info->ty_name.text().view()), info->ptr},
            *d);
      } else if (name->text().view() != "init") {
        add(ExtRefTarget{K::Func, pack.pid(), std::string(name->text().view()), {}, false}, *d);
      }
    } else if (is_node(*d, GoNodeKind::TyDecl)) {
      for (auto s = d->first_child(); s; s = s->next_sibling()) {
        const bool alias = is_node(*s, GoNodeKind::TyAliasSpec);
        if (!alias && !is_node(*s, GoNodeKind::TyDefSpec)) continue;
        if (auto name = go_lang::child_token(*s, GoTokenKind::Id))
          add(ExtRefTarget{alias ? K::TyAlias : K::Ty,
                           pack.pid(),
                           std::string(name->text().view()),
                           {},
                           false},
              *s);
      }
    } else if (is_node(*d, GoNodeKind::VarDecl)) {
      for (auto s = d->first_child(); s; s = s->next_sibling()) {
        if (!is_node(*s, GoNodeKind::VarSpec)) continue;
        auto ids = go_lang::child<go_lang::IdList>(*s);
        if (!ids) continue;
        auto name = go_lang::child_token(ids->node(), GoTokenKind::Id);
        if (name && name->text().view() != "_")
          add(ExtRefTarget{K::Var, pack.pid(), std::string(name->text().view()), {}, false}, *name);
      }
    }
  }
  return out;
}

// The names a move of the declaration at `site` takes along: a var or const declaration moves
// whole, with every name it declares.
std::vector<std::string> moving_names(const go_lang::GoFile& f, const DeclSite& site) {
  std::vector<std::string> out{site.target.name};
  if (site.target.kind != K::Var) return out;
  for (auto d = f.ast().first_child(); d; d = d->next_sibling()) {
    if (!is_node(*d, GoNodeKind::VarDecl) || site.offset < d->offset() ||
        site.offset >= d->offset() + d->len())
      continue;
    for (auto s = d->first_child(); s; s = s->next_sibling())
      if (auto ids =
              is_node(*s, GoNodeKind::VarSpec) ? go_lang::child<go_lang::IdList>(*s) : std::nullopt)
        for (auto id = ids->node().first_child(); id; id = id->next_sibling())
          if (id->is_token_of(go_lang::raw(GoTokenKind::Id))) out.push_back(id->text_string());
  }
  return out;
}

// The files of `pack` that its build checks; only its test files when `tests`.
std::vector<go_lang::GoFile> built_files(const go_lang::GoPack& pack, bool tests) {
  std::vector<go_lang::GoFile> out;
  for (const go_lang::GoFile& f : pack.files())
    if (pack.counts(f) && (!tests || f.url().last_segment().ends_with("_test.go")))
      out.push_back(f);
  return out;
}

std::string reason_of(const std::string& msg) {
  static const testing::ReasonTable reasons = {
      {"import cycle", "import cycle"},
      {"unexported", "unexported name across packages"},
      {"already declares", "name clash"},
      {"clash", "name clash"},
      {"must stay in the package", "method without its type"},
      {"methods behind", "type without its methods"},
      {"test file", "test file"},
      {"can't import", "import not allowed"},
      {"may not import", "import not allowed"},
  };
  return testing::refusal_reason(msg, reasons);
}

TEST(MoveDeclsOracle, MovesCompileWithTheSameUses) {
  if (test_support::goroot().empty()) GTEST_SKIP() << "no Go toolchain";
  testing::OracleWs o = testing::open_oracle_ws("move_decls_oracle", kPacks);
  const fs::path& root = o.root;
  const std::map<std::string, std::string>& sources = o.sources;
  auto& proj = o.proj;
  std::error_code ec;
  ASSERT_TRUE(proj->sync());
  const go_proj::GoProjSnapshot snap = proj->snapshot();

  // Each copied package, and its variant with in-package tests (and the external test package)
  // when it has test files.
  std::vector<go_lang::GoPack> packs, test_packs;
  for (const std::string& p : kPacks) {
    auto pack = proj->pack(GoPackId{"oracle/" + p, GoPackKind::Prod});
    ASSERT_TRUE(pack) << p;
    packs.push_back(*pack);
    for (GoPackKind k : {GoPackKind::Test, GoPackKind::TestPack})
      if (auto t = proj->pack(GoPackId{"oracle/" + p, k}); t && !built_files(*t, true).empty())
        test_packs.push_back(*t);
  }
  ASSERT_FALSE(test_packs.empty());

  const unsigned seed = testing::oracle_seed();
  std::mt19937 rng(seed);
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };

  struct Applied {
    std::string what;
    std::string tree;                                       // "t<i>"
    std::vector<std::pair<std::string, std::string>> objs;  // (old obj, new obj) without module
    std::map<std::string, std::string> files;
  };
  std::vector<Applied> applied;
  std::map<std::string, std::size_t> refused;
  std::map<std::string, std::string> said;  // a message of each reason
  std::set<std::string> base_objs;
  std::size_t faults = 0;
  auto rel_of = [&](const url::Url& u) {
    const std::string s(u.as_str());
    return s.substr(s.find("/src/oracle/") + 12);
  };

  std::size_t attempted = 0;
  for (std::size_t tries = 0; attempted < kMoves && tries < 20 * kMoves; ++tries) {
    // Mostly production files; now and then a test file.
    const bool from_test = pick(6) == 0;
    const go_lang::GoPack& src =
        from_test ? test_packs[pick(test_packs.size())] : packs[pick(packs.size())];
    const std::vector<go_lang::GoFile> src_files = built_files(src, from_test);
    if (src_files.empty()) continue;
    const go_lang::GoFile src_file = src_files[pick(src_files.size())];
    const std::vector<DeclSite> all = movable(src, src_file);
    // Mostly exported functions, types, variables and constants; now and then an unexported
    // declaration or a method alone (which a move to another package must refuse).
    std::vector<DeclSite> cands;
    const std::size_t draw = pick(20);
    for (const DeclSite& d : all) {
      const bool method = d.target.kind == K::Method;
      const bool hidden = go_proj::find::is_unexported_name(d.target.name);
      if (draw == 0 ? method : draw < 4 ? (!method && hidden) : (!method && !hidden))
        cands.push_back(d);
    }
    if (cands.empty()) continue;
    std::vector<DeclSite> decls{cands[pick(cands.size())]};
    // Types go with their methods of the file most of the time.
    std::string extra;
    if (decls[0].target.kind == K::Ty && pick(4) != 0) {
      for (const DeclSite& d : all)
        if (d.target.kind == K::Method && d.target.ty_name == decls[0].target.name)
          decls.push_back(d);
      extra = " (with methods)";
    } else if (pick(4) == 0) {
      // Several declarations of the file at once.
      for (std::size_t n = 1 + pick(2); n > 0; --n) decls.push_back(all[pick(all.size())]);
      extra = " (+" + std::to_string(decls.size() - 1) + ")";
    }
    // A file of another package, another file of the same package, or a test file.
    const std::size_t where = pick(8);
    const go_lang::GoPack* tgt = where < 2    ? &test_packs[pick(test_packs.size())]
                                 : where == 2 ? &src
                                              : &packs[pick(packs.size())];
    std::vector<go_lang::GoFile> files;
    for (const go_lang::GoFile& f : built_files(*tgt, where < 2))
      if (!(f.url() == src_file.url())) files.push_back(f);
    if (files.empty()) continue;
    const go_lang::GoFile target = files[pick(files.size())];
    const std::string what = rel_of(src_file.url()) + ": " + decls[0].target.name + extra + " -> " +
                             rel_of(target.url());

    ++attempted;
    auto moved = testing::without_fatal(
        [&] { return move_decls(snap, src_file.url(), decls, target.url()); });
    if (!moved) {
      if (moved.error().message.starts_with("FATAL")) {
        ADD_FAILURE() << what << ": " << moved.error().message;
        ++faults;
        continue;
      }
      ++refused[reason_of(moved.error().message)];
      said.emplace(reason_of(moved.error().message), moved.error().message);
      continue;
    }
    Applied a{what, "t" + std::to_string(applied.size()), {}, {}};
    for (const auto& [pid, pack] : moved->packs)
      for (const go_lang::StGoFile& f : pack.files()) {
        // A file may sit in two copies (a package and its test variant): the edited one counts.
        const std::string rel = rel_of(f.url());
        const std::string text = *f.text();
        if (text != sources.at(rel) || !a.files.contains(rel)) a.files[rel] = text;
      }
    // Besides the two files, only files that name a moved declaration change.
    std::vector<std::string> names;
    for (const DeclSite& d : decls)
      for (std::string& n : moving_names(src_file, d)) names.push_back(std::move(n));
    for (const auto& [rel, text] : a.files) {
      const std::string& old = sources.at(rel);
      if (old == text || rel == rel_of(src_file.url()) || rel == rel_of(target.url())) continue;
      if (std::none_of(names.begin(), names.end(),
                       [&](const std::string& n) { return old.find(n) != std::string::npos; }))
        ADD_FAILURE() << what << ": " << rel << " changed, but names nothing that moved"
                      << testing::first_difference(old, text);
    }
    const std::string old_path = src.pid().path.substr(7);
    const std::string new_path = tgt->pid().path.substr(7);
    const bool xtest =
        src.pid().kind == GoPackKind::TestPack || tgt->pid().kind == GoPackKind::TestPack;
    for (const DeclSite& d : decls) {
      if (d.target.kind == K::Method || xtest) continue;
      const std::string obj = " " + d.target.name;
      if (std::any_of(a.objs.begin(), a.objs.end(),
                      [&](const auto& o) { return o.first == old_path + obj; }))
        continue;
      a.objs.emplace_back(old_path + obj, new_path + obj);
      base_objs.insert(old_path + obj);
    }
    applied.push_back(std::move(a));
  }

  // One tree per applied move plus the original, checked by one helper run.
  std::ofstream list(root / "list.txt");
  auto add_tree = [&](const std::string& tree, const std::map<std::string, std::string>& changed) {
    std::map<std::string, std::string> files = sources;
    for (const auto& [rel, text] : changed) files[rel] = text;
    const fs::path dir = testing::write_oracle_tree(root, tree, std::move(files));
    for (const std::string& p : kPacks) list << "dir " << (dir / p).string() << "\n";
  };
  add_tree("base", {});
  for (const std::string& o : base_objs) list << "obj " << testing::tree_mod("base/") << o << "\n";
  for (const Applied& a : applied) {
    add_tree(a.tree, a.files);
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
    for (const std::string& p : kPacks) {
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

  EXPECT_EQ(attempted, kMoves);
  std::cout << "move_decls oracle (seed " << seed << "): " << attempted << " moves, "
            << applied.size() << " applied, " << broken << " broken, " << faults
            << " internal faults\n";
  for (const auto& [reason, n] : refused)
    std::cout << "  refused (" << reason << "): " << n << ", e.g. " << said[reason] << "\n";
  for (const Applied& a : applied) std::cout << "  applied: " << a.what << "\n";
  fs::remove_all(root, ec);
}

}  // namespace
}  // namespace qelvish::go_code_mods
