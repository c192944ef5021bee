// Half-typed code: real files of the Go toolchain, each with one edit of the kind a programmer
// makes while typing (a function's closing brace deleted, a statement cut off after its first
// parenthesis, a used import dropped), checked with every inspection on. An edit may give errors
// where it is: near it (three lines either way), at the first syntax error after it, and, for a
// dropped import, at the uses of the package's name. Any other new error is a far error: an
// error that an unknown type carried away from where it started. Each mutant may have at most
// two of them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <tbb/global_control.h>

#include "go/checkers/parse.hpp"
#include "go/lang/ast/typed.hpp"
#include "go/lang_server/registry/registry.hpp"
#include "go/ty/resolve/syntax.hpp"
#include "go/ty/stubbuild/stub_build.hpp"
#include "go/ty/tests/check_packs.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_checkers {
namespace {

namespace syn = go_ty::syn;
using go_lang::GoNodeKind;

// Files of packages with few dependencies, and some with many (dropping a used import of goapi.go
// once gave errors all over the file); each gets every kind of edit.
const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"text/tabwriter", "tabwriter.go"},
    {"bufio", "scan.go"},
    {"encoding/base64", "base64.go"},
    {"container/heap", "heap.go"},
    {"strings", "replace.go"},
    {"encoding/csv", "reader.go"},
    {"text/template/parse", "lex.go"},
    {"go/scanner", "scanner.go"},
    {"net/url", "url.go"},
    {"encoding/json", "indent.go"},
    {"cmd/api", "goapi.go"},
    {"go/types", "index.go"},
    {"syscall", "syscall_linux.go"},
};

constexpr int kNearLines = 3;
constexpr std::size_t kMaxFarErrors = 2;

struct Edit {
  std::string kind;
  std::uint32_t at = 0;   // offset of the edit in the original text
  std::uint32_t len = 0;  // bytes removed
  std::string name;       // the dropped import's package name
};

int line_of(const std::string& text, std::uint32_t off) {
  off = std::min<std::uint32_t>(off, static_cast<std::uint32_t>(text.size()));
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + off, '\n'));
}

// The edits of one file: the middle function's closing brace, the first call statement of the
// middle function cut after its "(", and the import whose name the file uses most.
std::vector<Edit> edits_of(const go_lang::GoFile& f) {
  std::vector<Edit> out;
  const core::RawNode root_node = f.ast();
  const core::RawRef root(root_node);
  std::vector<core::RawRef> fns;
  for (auto d = root.first_child(); d; d = d->next_sibling())
    if (syn::is(*d, GoNodeKind::FnDecl) && syn::child(*d, GoNodeKind::BlockStmt)) fns.push_back(*d);
  if (!fns.empty()) {
    const core::RawRef fn = fns[fns.size() / 2];
    auto body = syn::child(fn, GoNodeKind::BlockStmt);
    if (auto close = syn::token(*body, go_lang::GoTokenKind::RightCurly))
      out.push_back(Edit{"brace", close->offset(), 1, ""});
    // From the middle function on, the first one-line statement that calls something.
    for (std::size_t k = 0; k < fns.size() && (out.empty() || out.back().kind != "truncate"); ++k) {
      auto b = syn::child(fns[(fns.size() / 2 + k) % fns.size()], GoNodeKind::BlockStmt);
      for (core::RawRef n : b->descendants()) {
        if (!syn::is(n, GoNodeKind::AssignStmt) && !syn::is(n, GoNodeKind::ExprStmt)) continue;
        const std::string text = n.text_string();
        const std::size_t paren = text.find('(');
        if (paren == std::string::npos || paren + 2 >= text.size() ||
            text.find('\n') != std::string::npos)
          continue;
        const std::uint32_t cut = n.offset() + static_cast<std::uint32_t>(paren + 1);
        out.push_back(Edit{"truncate", cut, n.offset() + n.len() - cut, ""});
        break;
      }
    }
  }
  std::optional<Edit> import;
  std::size_t most = 0;
  const std::string text = *f.text();
  for (core::RawRef n : root.descendants()) {
    if (!syn::is(n, GoNodeKind::ImportSpec)) continue;
    std::string path = n.text_string();
    if (path.find(' ') != std::string::npos) continue;  // a renamed import
    path = path.substr(1, path.size() - 2);
    const std::string name = path.substr(path.rfind('/') + 1);
    std::size_t uses = 0;
    for (std::size_t i = text.find(name + "."); i != std::string::npos;
         i = text.find(name + ".", i + 1))
      ++uses;
    if (uses > most) {
      most = uses;
      import = Edit{"import", n.offset(), n.len(), name};
    }
  }
  if (import) out.push_back(*import);
  return out;
}

struct Error {
  std::uint32_t start;
  std::string message;
  std::string text;
};

class Mutants : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (test_support::goroot().empty()) return;
    std::string patterns;
    for (const auto& [p, f] : kFiles) patterns += p + " ";
    auto packs = go_ty::testing::go_list_packs(patterns);
    ASSERT_TRUE(packs) << packs.error();
    packs_ = new std::vector<go_ty::testing::ListedPack>(std::move(*packs));
    provider_ = new go_ty::testing::SlotProvider(*packs_);
    tbb::global_control stack(tbb::global_control::thread_stack_size, 64u << 20);
    go_ty::testing::for_each_in_import_order(*packs_, [](std::size_t i) {
      auto cx = go_ty::build_pack_stub<core::SharedLayer, go_ty::StubBuildClient>(
          (*packs_)[i].pack, *provider_, false);
      provider_->publish(i, go_ty::freeze(std::move(cx->stub)));
    });
  }
  static void TearDownTestSuite() {
    delete provider_;
    delete packs_;
  }

  // Errors of every inspection over `file` of `pack` with the file's text replaced.
  static std::vector<Error> errors(const go_lang::GoPack& pack, const std::string& file,
                                   const std::string& text, std::vector<Error>* syntax) {
    std::vector<go_lang::GoFile> files;
    std::optional<go_lang::GoFile> target;
    for (const auto& f : pack.files()) {
      if (f.url().as_str().ends_with("/" + file)) {
        target = go_lang::GoFile::make(f.url(), core::make_shared_str(text));
        files.push_back(*target);
      } else {
        files.push_back(f);
      }
    }
    EXPECT_TRUE(target) << file;
    if (!target) return {};
    auto p = go_lang::GoPack::make(pack.pid(), pack.name(), std::move(files));
    auto cx =
        go_ty::build_pack_stub<core::SharedLayer, go_ty::StubBuildClient>(p, *provider_, false);
    const core::RawNode root = target->ast();
    for (auto d = core::RawRef(root).first_child(); d; d = d->next_sibling())
      if (go_lang::Decl<core::RawRef>::can_cast(*d)) cx->check_decl_on_demand(*d);
    vdata::VData vd;
    go_proj::GoProj proj(vd.reader());
    const go_checker::FileCheckCtx ctx{proj.snapshot(), p, *target};
    go_config::GoLsConfig all;
    all.full_lsp = all.broken_refs_enabled = all.unused_imports_enabled = all.depr_refs_enabled =
        all.shadow_inspection_enabled = all.go_checks = all.unhandled_errors_enabled =
            all.iterable_expr_stmts_enabled = all.check_empty_intfcs_enabled =
                all.check_redundant_parens_enabled = true;
    const go_ls::Registry reg = go_ls::Registry::build(all);
    std::vector<Error> out;
    auto keep = [&](const std::vector<go_checker::Diag>& ds, std::vector<Error>& into) {
      for (const auto& d : ds)
        if (d.severity == go_checker::DiagSeverity::Error)
          into.push_back(
              Error{d.start, d.message, text.substr(d.start, std::min<std::uint32_t>(d.len, 40))});
    };
    keep(go_checker::run_checkers(*reg.checkers, ctx, *cx), out);
    if (syntax) {
      go_checker::CheckerList parse{std::make_shared<const ParseChecker>()};
      keep(go_checker::run_checkers(parse, ctx, *cx), *syntax);
    }
    return out;
  }

  static std::vector<go_ty::testing::ListedPack>* packs_;
  static go_ty::testing::SlotProvider* provider_;
};

std::vector<go_ty::testing::ListedPack>* Mutants::packs_ = nullptr;
go_ty::testing::SlotProvider* Mutants::provider_ = nullptr;

TEST_F(Mutants, ErrorsStayNearTheEdit) {
  if (!packs_) GTEST_SKIP() << "no Go toolchain";
  std::size_t mutants = 0, far_total = 0;
  std::map<std::string, std::size_t> far_by_kind;
  for (const auto& [path, file] : kFiles) {
    const go_lang::GoPack* pack = nullptr;
    for (const auto& lp : *packs_)
      if (lp.pack.pid().path == path) pack = &lp.pack;
    ASSERT_TRUE(pack) << path;
    const go_lang::GoFile* f = nullptr;
    for (const auto& gf : pack->files())
      if (gf.url().as_str().ends_with("/" + file)) f = &gf;
    ASSERT_TRUE(f) << file;
    const std::string text = *f->text();
    const std::vector<Error> before = errors(*pack, file, text, nullptr);
    const std::vector<Edit> edits = edits_of(*f);
    EXPECT_EQ(edits.size(), 3u) << file;
    for (const Edit& e : edits) {
      const std::string mutated = text.substr(0, e.at) + text.substr(e.at + e.len);
      std::vector<Error> syntax;
      const std::vector<Error> after = errors(*pack, file, mutated, &syntax);
      const int edit_line = line_of(mutated, e.at);
      // The first syntax error at or after the edit is the edit's own.
      std::optional<std::uint32_t> first_syntax;
      for (const Error& s : syntax)
        if (s.start >= e.at && (!first_syntax || s.start < *first_syntax)) first_syntax = s.start;
      std::vector<std::string> far;
      std::size_t fresh = syntax.size();
      for (const Error& a : after) {
        // Errors the file had before the edit, where they were.
        const std::uint32_t orig = a.start >= e.at ? a.start + e.len : a.start;
        if (std::any_of(before.begin(), before.end(),
                        [&](const Error& b) { return b.start == orig && b.message == a.message; }))
          continue;
        ++fresh;
        if (std::abs(line_of(mutated, a.start) - edit_line) <= kNearLines) continue;
        if (first_syntax && a.start == *first_syntax) continue;
        if (e.kind == "import" && a.text == e.name && a.message == "Unresolved Reference") continue;
        far.push_back(std::to_string(line_of(mutated, a.start)) + ": " + a.message + " '" + a.text +
                      "'");
      }
      ++mutants;
      far_total += far.size();
      far_by_kind[e.kind] += far.size();
      std::printf("%-28s %-8s line %5d: %3zu new errors, %zu far\n", file.c_str(), e.kind.c_str(),
                  edit_line, fresh, far.size());
      for (std::size_t i = 0; i < far.size() && i < 5; ++i) std::printf("    %s\n", far[i].c_str());
      EXPECT_LE(far.size(), kMaxFarErrors) << path << "/" << file << " " << e.kind;
      // The edit itself is noticed.
      EXPECT_GT(fresh, 0u) << path << "/" << file << " " << e.kind;
    }
  }
  std::printf("%zu mutants, %.2f far errors per mutant", mutants,
              mutants ? double(far_total) / double(mutants) : 0.0);
  for (const auto& [k, n] : far_by_kind) std::printf("; %s %zu", k.c_str(), n);
  std::printf("\n");
}

}  // namespace
}  // namespace qelvish::go_checkers
