// Implement interface leaves real code compiling. Standard-library packages are copied with their
// tests into a workspace of their own (module "oracle"), and type definitions drawn with a fixed
// seed each get the stubs of an interface of the standard library or of the copies. Every answer
// must be a refusal (an error message), "nothing to implement", or edits of the document alone
// after which every package and its test packages type-check (go/types, as `go vet` builds them),
// every file is as gofmt lays it out, and the type (or its pointer, as the answer says) is
// assignable to the interface. The report prints the stubs applied and the refusals by reason.
// QELVISH_ORACLE_SEED=<n> draws another sample, QELVISH_ORACLE_RUNS=<n> makes n runs.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/lang_server/docs.hpp"
#include "go/code_cmd/testing/cmd_check.hpp"
#include "go/code_mods/tests/move_oracle_support.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/lang_server/lenses/overlays/impl_intfc.hpp"
#include "go/ty/resolve/syntax.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_ls::lenses::overlays {
namespace {

namespace fs = std::filesystem;
namespace syn = go_ty::syn;
using go_lang::GoNodeKind;
using go_lang::GoPackKind;

const std::vector<std::string> kPacks = {
    "container/list", "container/ring", "text/tabwriter", "encoding/hex",
    "bufio",          "encoding/csv",   "image/color",    "text/template/parse"};
const std::size_t kRuns = go_code_mods::testing::oracle_runs(40);

// Interfaces of the standard library and of the copies (with unexported methods, which other
// packages can't implement).
const std::vector<ImplIntfcChoice> kIntfcs = {
    {"Reader", "io"},
    {"Writer", "io"},
    {"ReadWriteCloser", "io"},
    {"Stringer", "fmt"},
    {"Formatter", "fmt"},
    {"Interface", "sort"},
    {"BinaryMarshaler", "encoding"},
    {"Color", "oracle/image/color"},
    {"Model", "oracle/image/color"},
    {"Node", "oracle/text/template/parse"},
};

std::string reason_of(const std::string& msg) {
  static const go_code_mods::testing::ReasonTable reasons = {
      {"unexported method", "unexported interface method"},
      {"has a field", "method named like a field"},
      {"is an interface", "interface type"},
      {"pointer type", "pointer type"},
      {"is an alias", "alias"},
      {"can't be written", "types not writable"},
      {"Nothing to implement", "nothing to implement"},
  };
  return go_code_mods::testing::refusal_reason(msg, reasons);
}

TEST(ImplIntfcOracle, StubsCompileAndImplement) {
  if (test_support::goroot().empty()) GTEST_SKIP() << "no Go toolchain";
  go_code_mods::testing::OracleWs o =
      go_code_mods::testing::open_oracle_ws("impl_intfc_oracle", kPacks);
  // The interfaces' packages are loaded as the server loads a chosen one.
  for (const ImplIntfcChoice& c : kIntfcs)
    o.proj->proj().activation_requests.insert(go_lang::GoPackId{c.path});
  ASSERT_TRUE(o.proj->sync());
  const GoProjSnapshot snap = o.proj->snapshot();
  vdata::VData docs_vd;
  lang_server::DocVersions docs_map{docs_vd.reader()};

  // Every top-level type definition of the copies' production files: (file, type name).
  std::vector<std::pair<std::string, std::string>> types;
  for (const std::string& p : kPacks) {
    auto pack = o.proj->pack(go_lang::GoPackId{"oracle/" + p, GoPackKind::Prod});
    ASSERT_TRUE(pack) << p;
    for (const go_lang::GoFile& f : pack->files()) {
      if (!pack->counts(f)) continue;
      for (auto d = f.ast().first_child(); d; d = d->next_sibling()) {
        if (!syn::is(*d, GoNodeKind::TyDecl)) continue;
        for (auto spec = d->first_child(); spec; spec = spec->next_sibling())
          if (syn::is(*spec, GoNodeKind::TyDefSpec))
            if (auto id = syn::id_token(*spec))
              types.emplace_back(p + "/" + f.url().last_segment(), id->text_string());
      }
    }
  }
  ASSERT_GT(types.size(), 20u);

  struct Applied {
    std::string what;
    std::string tree;
    std::map<std::string, std::string> files;
  };
  std::vector<Applied> applied;
  std::map<std::string, std::size_t> refused;
  std::map<std::string, std::string> said;  // a message of each reason
  const unsigned seed = go_code_mods::testing::oracle_seed();
  std::mt19937 rng(seed);
  for (std::size_t k = 0; k < kRuns; ++k) {
    const auto& [rel, ty] = types[rng() % types.size()];
    const ImplIntfcChoice& choice = kIntfcs[rng() % kIntfcs.size()];
    const std::string what = rel + ": " + ty + " <- " + choice.path + "." + choice.name;
    auto url = url::Url::parse("file://" + (o.ws / rel).string());
    ASSERT_TRUE(url) << rel;
    auto doc = handlers::get_doc_ctx(snap, docs_map.view(), *url);
    ASSERT_TRUE(doc) << rel;
    ImplIntfcOutcome out;
    try {
      out = compute_impl_intfc(snap, *doc, ty, choice);
    } catch (const core::FatalError& e) {
      ADD_FAILURE() << what << ": FATAL " << e.what();
      continue;
    }
    if (!out.change) {
      ++refused[reason_of(out.message)];
      said.emplace(reason_of(out.message), out.message);
      continue;
    }
    // Only the document changes.
    for (const auto& [u, edits] : out.change->edits)
      EXPECT_TRUE(u == doc->url) << what << " edits " << u.as_str();
    auto it = out.change->edits.find(doc->url);
    if (it == out.change->edits.end()) {
      ADD_FAILURE() << what << ": a change without edits of the document";
      continue;
    }
    Applied a{what, "t" + std::to_string(applied.size()), {}};
    const std::string text = go_code_cmd::testing::apply_line_edits(*doc->file.text(), it->second);
    a.files[rel] = text;
    // The answer names the implementing type: T, or *T when the methods take pointers.
    if (text.find("type " + ty + "[") == std::string::npos) {
      const std::string dir = fs::path(rel).parent_path().string();
      const std::string pack_name = doc->pack.name();
      const bool local = choice.path == doc->pack.pid().path;
      const std::string qual = local ? "" : choice.path.substr(choice.path.rfind('/') + 1) + ".";
      const std::string value =
          out.message.starts_with("*") ? "new(" + ty + ")" : "*new(" + ty + ")";
      a.files[dir + "/zz_impl_check.go"] = "package " + pack_name + "\n\n" +
                                           (local ? "" : "import \"" + choice.path + "\"\n\n") +
                                           "var _ " + qual + choice.name + " = " + value + "\n";
    }
    applied.push_back(std::move(a));
  }

  // One tree per applied change plus the original, checked by one helper run.
  std::ofstream list(o.root / "list.txt");
  auto add_tree = [&](const std::string& tree, const std::map<std::string, std::string>& changed) {
    std::map<std::string, std::string> files = o.sources;
    for (const auto& [rel, text] : changed) files[rel] = text;
    const fs::path dir = go_code_mods::testing::write_oracle_tree(o.root, tree, std::move(files));
    for (const std::string& p : kPacks) list << "dir " << (dir / p).string() << "\n";
  };
  add_tree("base", {});
  for (const Applied& a : applied) add_tree(a.tree, a.files);
  list.close();
  auto report = go_code_mods::testing::run_uses_helper(o.root, o.root / "list.txt");
  ASSERT_TRUE(report) << report.error();
  for (const std::string& p : kPacks) ASSERT_EQ(report->dirs["base/" + p], "clean ok") << p;
  std::size_t broken = 0;
  for (const Applied& a : applied) {
    std::string why;
    for (const std::string& p : kPacks) {
      const std::string st = report->dirs[a.tree + "/" + p];
      if (st != "clean ok") why += "\n  " + p + ": " + st;
    }
    if (why.empty()) continue;
    ++broken;
    std::string texts;
    for (const auto& [rel, text] : a.files) texts += "== " + rel + "\n" + text;
    ADD_FAILURE() << a.what << why << "\n" << texts.substr(0, 6000);
  }
  std::cout << "impl_intfc oracle (seed " << seed << "): " << kRuns << " runs, " << applied.size()
            << " applied, " << broken << " broken\n";
  for (const auto& [reason, n] : refused)
    std::cout << "  refused (" << reason << "): " << n << ", e.g. " << said[reason] << "\n";
  for (const Applied& a : applied) std::cout << "  applied: " << a.what << "\n";
  std::error_code ec;
  fs::remove_all(o.root, ec);
}

}  // namespace
}  // namespace qelvish::go_ls::lenses::overlays
