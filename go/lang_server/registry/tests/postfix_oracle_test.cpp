// The postfix templates leave real code compiling. Over expression statements sampled from
// standard-library packages, each statement `expr` becomes `expr.id` with the cursor after the
// dot (the text an accepted item runs on), so the selector is the whole statement; every template
// offered there, asked as completion asks (the package's checker, the declaration around the cursor
// checked), is run, and go/types (the compile oracle's helper) checks the edited package. No result
// may fail to parse, type-check or stay gofmt-clean, except results that leave a placeholder for
// the user on purpose (the name `id` of 'id := x', the new variable of 'var s = x' that nothing
// uses yet, the argument `arg`), which are counted apart. No offer or execution may fail.

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "go/checkers/tests/goroot_sample.hpp"
#include "go/code_cmd/postfix.hpp"
#include "go/code_cmd/testing/cmd_check.hpp"
#include "go/code_cmds/tests/oracle_batch.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang_server/registry/registry.hpp"
#include "go/ty/check/checker.hpp"
#include "go/ty/stubbuild/stub_build.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_code_cmds {
namespace {

using go_code_cmd::CmdCtx;
using go_code_cmd::CmdRange;
using go_code_cmd::PostfixInput;
using go_code_cmd::PostfixItem;

const std::vector<std::string> kSample = {"strings",    "strconv",       "bufio",
                                          "go/printer", "encoding/json", "text/template"};
constexpr std::size_t kStatements = 200;

// Whether an item's result leaves a placeholder the user types over.
bool placeholder(const PostfixItem& item) {
  const nlohmann::json& d = item.data.get();
  if (item.id == "postfix.var.like" || item.id == "postfix.assign.like") return true;
  if (item.id == "postfix.builtin.funcs") return d.value("add_arg", false);
  if (item.id == "postfix.std.func") return d.value("args", 0) > 1;
  return false;
}

struct Site {
  std::size_t pack = 0;  // index into the sample's packages
  std::size_t file = 0;
  std::uint32_t start = 0, end = 0;  // the statement's expression
};

struct Tally {
  std::size_t offered = 0, ok = 0, placeholder = 0;
};

TEST(PostfixOracle, StandardLibraryStatements) {
  if (test_support::goroot().empty()) GTEST_SKIP() << "no Go toolchain";
  const auto loaded = go_checkers::testing::load_goroot_sample(kSample, false);
  ASSERT_TRUE(loaded);
  const auto& snap = loaded->snap;
  go_config::GoLsConfig cfg;
  cfg.postfix_completion_enabled = true;
  const go_ls::Registry reg = go_ls::Registry::build(cfg);
  const go_lang::BuildCtx build =
      go_lang::BuildCtx::host(go_checkers::testing::module_lang(test_support::goroot_src()));

  // The expression statements of the sample, in file order, then every step-th of them.
  const std::set<std::string> sample(kSample.begin(), kSample.end());
  std::vector<const go_lang::GoPack*> packs;
  std::vector<Site> all;
  for (const auto& lp : loaded->packs) {
    const go_lang::GoPack& pack = lp.pack;
    if (!sample.contains(pack.pid().path) || pack.pid().kind != go_lang::GoPackKind::Prod) continue;
    packs.push_back(&pack);
    const auto& files = pack.files();
    for (std::size_t fi = 0; fi < files.size(); ++fi) {
      if (!files[fi].in_build()) continue;
      for (auto it = files[fi].ast().descendants(); auto n = it.next();) {
        if (!n->is_composite(go_lang::raw(go_lang::GoNodeKind::ExprStmt)) ||
            !go_code_cmd::stands_as_stmt(*n))
          continue;
        auto e = go_lang::child<go_lang::Expr>(*n);
        // `<-ch.id` would select on `ch` alone: only statements that `.id` extends as a whole.
        if (e && !e->node().is_composite(go_lang::raw(go_lang::GoNodeKind::RecvExpr)))
          all.push_back(
              {packs.size() - 1, fi, e->node().offset(), e->node().offset() + e->node().len()});
      }
    }
  }
  ASSERT_GE(all.size(), kStatements);
  const std::size_t step = all.size() / kStatements;

  testing::OracleBatch batch("postfix_oracle");
  std::map<std::string, Tally> tally;
  std::vector<std::string> faults;
  std::map<std::string, std::string> label_where;
  std::map<std::string, std::string> label_id;
  const auto stubs = snap.stub_provider();

  for (std::size_t si = 0; si < kStatements; ++si) {
    const Site& site = all[si * step];
    const go_lang::GoPack& pack = *packs[site.pack];
    const go_lang::GoFile& orig = pack.files()[site.file];
    std::string text = *orig.text();
    text.insert(site.end, ".id");
    std::vector<go_lang::GoFile> files = pack.files();
    files[site.file] = go_lang::GoFile::make(orig.url(), core::make_shared_str(text), &build);
    const go_lang::GoPack edited = pack.with_files(files);
    const go_lang::GoFile& file = edited.files()[site.file];
    const CmdCtx ctx{snap, edited, file, CmdRange{site.end + 1, 0}};
    auto sel = go_code_cmd::find_postfix_sel(file, ctx.range.start, true);
    ASSERT_TRUE(sel && sel->offset() == site.start) << "no statement selector at " << site.end;

    auto cx =
        go_ty::build_pack_stub<core::SharedLayer, go_ty::StubBuildClient>(edited, stubs, true);
    const auto toks = file.ast().tokens_at_offset(ctx.range.start);
    ASSERT_FALSE(toks.empty());
    core::RawNode top = toks.front();
    for (auto p = top.parent(); p && p->parent(); p = p->parent()) top = *p;
    cx->check_decl_on_demand(core::RawRef(top));
    auto got = reg.code_cmds->provide_postfix(ctx, PostfixInput{*cx});
    const std::string where_base =
        pack.pid().path + "/" + orig.url().last_segment() + ":" + std::to_string(site.end);
    for (const auto& id : got.failed) faults.push_back("offer failed: " + id + " at " + where_base);

    for (const PostfixItem& item : got.items) {
      ++tally[item.id].offered;
      const std::string where = where_base + " " + item.id + " " + item.key;
      auto out = reg.code_cmds->exec(ctx, item.id, nlohmann::json::parse(item.data.get().dump()));
      if (!out) {
        faults.push_back("exec failed: " + where + ": " + out.error().message);
        continue;
      }
      if (out->edits.size() != 1 || !(out->edits.begin()->first == file.url())) {
        faults.push_back("edits another file: " + where);
        continue;
      }
      const std::string after =
          go_code_cmd::testing::apply_line_edits(text, out->edits.begin()->second);
      const std::string label =
          batch.add(pack.pid().path, {{std::string(orig.url().last_segment()), after}});
      label_where[label] = where;
      label_id[label] = placeholder(item) ? "~" + item.id : item.id;
    }
  }
  const auto verdicts = batch.run();
  ASSERT_TRUE(verdicts) << verdicts.error();
  for (const auto& v : *verdicts) {
    std::string id = label_id[v.label];
    const bool on_purpose = id.starts_with("~");
    if (on_purpose) id.erase(0, 1);
    if (v.verdict == "ok") {
      ++tally[id].ok;
    } else if (v.verdict == "type" && on_purpose) {
      ++tally[id].placeholder;
    } else {
      faults.push_back(v.verdict + ": " + label_where[v.label] + ":" + v.rest);
    }
  }

  std::cout << "postfix command: items offered and applied / type-check / placeholder left\n";
  for (const auto& [id, t] : tally)
    std::cout << "  " << id << ": " << t.offered << " / " << t.ok << " / " << t.placeholder << "\n";
  for (const auto& f : faults) std::cout << "fault: " << f << "\n";
  EXPECT_FALSE(tally.empty()) << "no template offered";
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults";
}

}  // namespace
}  // namespace qelvish::go_code_cmds
