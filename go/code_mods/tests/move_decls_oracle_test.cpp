// Declaration moves leave real code compiling with the same references. A few small
// standard-library packages that import each other are copied into a temporary workspace of
// their own (module "oracle", imports among them rewritten), and declarations drawn with a
// fixed seed (functions, types with or without their methods, variables and constants, methods
// alone) are moved to a file of another copied package or to another file of their own. Every
// answer must be either a refusal or edits after which every package type-checks (go/types,
// production files) and go/types records as many uses of each moved declaration in its new
// package as it did in its old one. The report prints the moves applied and the refusals by
// reason.
//
// All results are checked by one run of the go helper (its "uses" mode): each result is a tree
// of its own under one GOPATH (module path "t<i>" in place of "oracle"), so the standard library
// is type-checked once. QELVISH_ORACLE_SEED=<n> draws another sample.

#include <gtest/gtest.h>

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
constexpr std::size_t kMoves = 50;

// The declarations of a package that a move may take: package-level functions, types,
// variables and constants, and methods.
std::vector<ExtRefTarget> movable(const go_lang::GoPack& pack) {
  std::vector<ExtRefTarget> out;
  for (const go_lang::GoFile& f : pack.files()) {
    if (!pack.counts(f)) continue;
    for (auto d = f.ast().first_child(); d; d = d->next_sibling()) {
      if (auto fn = go_lang::FnDecl<core::RawNode>::cast_ref(*d)) {
        auto name = go_lang::child_token(*d, GoTokenKind::Id);
        if (!name) continue;
        if (auto recv = fn->recv()) {
          auto info = recv->parse();
          if (!info) continue;
          out.push_back(ExtRefTarget{K::Method, pack.pid(), std::string(name->text().view()),
                                     std::string(info->ty_name.text().view()), info->ptr});
        } else if (name->text().view() != "init") {
          out.push_back(
              ExtRefTarget{K::Func, pack.pid(), std::string(name->text().view()), {}, false});
        }
      } else if (is_node(*d, GoNodeKind::TyDecl)) {
        for (auto s = d->first_child(); s; s = s->next_sibling()) {
          const bool alias = is_node(*s, GoNodeKind::TyAliasSpec);
          if (!alias && !is_node(*s, GoNodeKind::TyDefSpec)) continue;
          if (auto name = go_lang::child_token(*s, GoTokenKind::Id))
            out.push_back(ExtRefTarget{alias ? K::TyAlias : K::Ty,
                                       pack.pid(),
                                       std::string(name->text().view()),
                                       {},
                                       false});
        }
      } else if (is_node(*d, GoNodeKind::VarDecl)) {
        for (auto s = d->first_child(); s; s = s->next_sibling()) {
          if (!is_node(*s, GoNodeKind::VarSpec)) continue;
          auto ids = go_lang::child<go_lang::IdList>(*s);
          if (!ids) continue;
          auto name = go_lang::child_token(ids->node(), GoTokenKind::Id);
          if (name && name->text().view() != "_")
            out.push_back(
                ExtRefTarget{K::Var, pack.pid(), std::string(name->text().view()), {}, false});
        }
      }
    }
  }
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
  const fs::path& ws = o.ws;
  const std::map<std::string, std::string>& sources = o.sources;
  auto& proj = o.proj;
  std::error_code ec;
  ASSERT_TRUE(proj->sync());
  const go_proj::GoProjSnapshot snap = proj->snapshot();

  std::vector<go_lang::GoPack> packs;
  for (const std::string& p : kPacks) {
    auto pack = proj->pack(GoPackId{"oracle/" + p, GoPackKind::Prod});
    ASSERT_TRUE(pack) << p;
    packs.push_back(*pack);
  }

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
  std::set<std::string> base_objs;
  std::size_t faults = 0;

  std::size_t attempted = 0;
  for (std::size_t tries = 0; attempted < kMoves && tries < 20 * kMoves; ++tries) {
    const go_lang::GoPack& src = packs[pick(packs.size())];
    // Mostly exported functions, types, variables and constants; now and then an unexported
    // declaration or a method alone (which a move to another package must refuse).
    std::vector<ExtRefTarget> cands;
    const std::size_t draw = pick(20);
    for (ExtRefTarget& t : movable(src)) {
      const bool method = t.kind == K::Method;
      const bool hidden = go_proj::find::is_unexported_name(t.name);
      if (draw == 0 ? method : draw < 4 ? (!method && hidden) : (!method && !hidden))
        cands.push_back(std::move(t));
    }
    if (cands.empty()) continue;
    std::vector<ExtRefTarget> decls{cands[pick(cands.size())]};
    // Types go with their methods most of the time.
    if (decls[0].kind == K::Ty && pick(4) != 0) decls = with_methods(snap, decls);
    // A file of another package, or now and then another file of the same package.
    const go_lang::GoPack* tgt = &packs[pick(packs.size())];
    auto found = go_proj::find::find_ext_ref_target(snap, decls[0]);
    ASSERT_TRUE(found) << decls[0].name;
    std::vector<go_lang::GoFile> files;
    for (const go_lang::GoFile& f : tgt->files())
      if (tgt->counts(f) && !(f.url() == found->decl.file.url())) files.push_back(f);
    if (files.empty()) continue;
    const go_lang::GoFile target = files[pick(files.size())];
    const std::string what = src.pid().path + "." + decls[0].name +
                             (decls.size() > 1 ? " (with methods)" : "") + " -> " +
                             std::string(target.url().as_str()).substr(ws.string().size() + 8);

    ++attempted;
    std::expected<MoveDeclsResult, core::Error> moved = [&] {
      try {
        return move_decls(snap, decls, target.url());
      } catch (const core::FatalError& e) {
        return std::expected<MoveDeclsResult, core::Error>(
            std::unexpected(core::Error(std::string("FATAL ") + e.what())));
      }
    }();
    if (!moved) {
      if (moved.error().message.starts_with("FATAL")) {
        ADD_FAILURE() << what << ": " << moved.error().message;
        ++faults;
        continue;
      }
      ++refused[reason_of(moved.error().message)];
      continue;
    }
    Applied a{what, "t" + std::to_string(applied.size()), {}, {}};
    for (const auto& [pid, pack] : moved->packs)
      for (const go_lang::StGoFile& f : pack.files()) {
        const std::string url(f.url().as_str());
        a.files[url.substr(url.find("/src/oracle/") + 12)] = *f.text();
      }
    for (const ExtRefTarget& t : decls) {
      if (t.kind == K::Method) continue;
      const std::string old_path = t.pid.path.substr(7);
      const std::string new_path = tgt->pid().path.substr(7);
      a.objs.emplace_back(old_path + " " + t.name, new_path + " " + t.name);
      base_objs.insert(old_path + " " + t.name);
    }
    applied.push_back(std::move(a));
  }

  // One tree per applied move plus the original, checked by one helper run.
  std::ofstream list(root / "list.txt");
  auto add_tree = [&](const std::string& mod, const std::map<std::string, std::string>& changed) {
    std::map<std::string, std::string> files;
    for (const auto& [rel, text] : sources) files[rel] = text;
    for (const auto& [rel, text] : changed) files[rel] = text;
    for (auto& [rel, text] : files) {
      // The copies' own module path becomes the tree's.
      for (std::size_t at = 0; (at = text.find("\"oracle/", at)) != std::string::npos;)
        text.replace(at, 8, "\"" + mod + "/");
    }
    testing::write_tree(root / "src" / mod, files);
    for (const std::string& p : kPacks) list << "dir " << (root / "src" / mod / p).string() << "\n";
  };
  add_tree("base", {});
  for (const std::string& o : base_objs) list << "obj base/" << o << "\n";
  for (const Applied& a : applied) {
    add_tree(a.tree, a.files);
    for (const auto& [old_obj, new_obj] : a.objs)
      list << "obj " << a.tree << "/" << new_obj << "\n";
  }
  list.close();
  auto report = testing::run_uses_helper(root, root / "list.txt");
  ASSERT_TRUE(report) << report.error();
  std::map<std::string, std::string>& dir_state = report->dirs;  // tree/pkg -> "<fmt> <types>"
  std::map<std::string, std::string>& uses = report->uses;       // tree/path name -> count
  for (const std::string& p : kPacks)
    ASSERT_EQ(dir_state["base/" + p].substr(dir_state["base/" + p].find(' ') + 1), "ok") << p;

  std::size_t broken = 0;
  for (const Applied& a : applied) {
    std::string why;
    for (const std::string& p : kPacks) {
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

  EXPECT_EQ(attempted, kMoves);
  std::cout << "move_decls oracle (seed " << seed << "): " << attempted << " moves, "
            << applied.size() << " applied, " << broken << " broken, " << faults
            << " internal faults\n";
  for (const auto& [reason, n] : refused)
    std::cout << "  refused (" << reason << "): " << n << "\n";
  for (const Applied& a : applied) std::cout << "  applied: " << a.what << "\n";
  fs::remove_all(root, ec);
}

}  // namespace
}  // namespace qelvish::go_code_mods
