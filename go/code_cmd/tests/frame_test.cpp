// The body frame and the offer helpers, through a small command written the way every command
// is (testing/sample_cmds.cpp): upper-cases the identifier at the cursor and puts the caret
// after it.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "go/code_cmd/args.hpp"
#include "go/code_cmd/common.hpp"
#include "go/code_cmd/testing/cmd_check.hpp"
#include "go/code_cmd/testing/sample_cmds.hpp"
#include "go/lang/ast/ast.hpp"

namespace qelvish::go_code_cmd {
namespace {

using testing::check_cmd;
using testing::check_not_offered;
using testing::CmdFixture;

std::shared_ptr<const RawCodeCmd> upper() {
  return testing::make_upper_ident();
}

TEST(CmdFrame, TokenDrivenOffer) {
  // Inside a token, at its start, and on the boundary of two tokens (left first, then right).
  // The reprint lays out the paragraph around the change, so `abc+d` gets gofmt's spaces.
  check_cmd(upper(), "package a\n\nvar a$0bc = 1\n", "package a\n\nvar ABC = 1\n");
  check_cmd(upper(), "package a\n\nvar $0abc = 1\n", "package a\n\nvar ABC = 1\n");
  // The cursor touches `abc` and `+`; the left one is an identifier and is taken.
  check_cmd(upper(), "package a\n\nvar x = abc$0+d\n", "package a\n\nvar x = ABC + d\n");
  // The left neighbour `+` is no identifier, so the command falls through to `d` on the right.
  check_cmd(upper(), "package a\n\nvar x = 1+$0d\n", "package a\n\nvar x = 1 + D\n");
  // Only the range start counts.
  check_cmd(upper(), "package a\n\nvar $0abc = 1$0\n", "package a\n\nvar ABC = 1\n");
  // With a space on both sides the cursor touches no identifier, so there is nothing to offer.
  check_not_offered(upper(), "package a\n\nvar x = 1 $0 + 2\n");
  check_not_offered(upper(), "package a\n\nvar x = 1\n$0");
}

// Runs the offered action itself, so the argument the offer encoded is the one that exec decodes.
TEST(CmdFrame, ResultCarriesCaretAndUrl) {
  CmdFixture f("package a\n\nvar $0abc = 1\n");
  const auto actions = f.actions(upper());
  ASSERT_EQ(actions.size(), 1u);
  CmdOutcome out = f.exec(upper(), actions[0]);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->url, f.ctx().file.url());
  ASSERT_EQ(out->changes.size(), 1u);
  const auto* sel = std::get_if<SetSelection>(&out->changes[0]);
  ASSERT_NE(sel, nullptr);
  // The offset is taken in the old text but holds in the new one, as upper-casing keeps the
  // length: `abc` covers 15 to 18 and the caret lands at 18.
  EXPECT_EQ(sel->range.start, f.range_of("abc").end());
  EXPECT_EQ(sel->range.len, 0u);
}

// The name is already in upper case, so the command sets the same text again. The result still
// lists the file, with no edits in it, and callers must not read the presence of an entry as a
// change.
TEST(CmdFrame, UnchangedTextGivesAnEmptyEntry) {
  CmdFixture f("package a\n\nvar ABC = 1\n");
  // The action is built by hand from the node's id, without asking for an offer first.
  const core::RawNode abc = *f.proj().id_at("a/a.go", "ABC");
  CmdOutcome same = f.exec(
      upper(), CmdAction{"test.upper.ident", "", {}, CmdKind::NoKind, encode_node_id(abc.id())});
  ASSERT_TRUE(same);
  ASSERT_EQ(same->edits.size(), 1u);
  EXPECT_TRUE(same->edits.at(f.ctx().file.url()).empty());
}

TEST(CmdFrame, BadArgumentsAreErrorsNotCrashes) {
  CmdFixture f("package a\n\nvar abc = 1\n");
  const core::RawNode root = f.ctx().file.ast();
  // Taken from the live tree, so that the `count` row probes the exact bound whatever the parser
  // builds for this text.
  const std::uint32_t count = static_cast<std::uint32_t>(root.tree().node_count());
  // The rows follow an argument through its stages, and the message tells which one stopped it. A
  // string and -1 fail to decode as a u32; 4294967295 is the largest u32, so it decodes and fails
  // in the lookup, as do `count` and `count + 1000`; the root's id decodes and is found, but is no
  // identifier.
  struct Row {
    nlohmann::json args;
    CmdError::Kind kind;
    std::string message;
  } rows[] = {
      {"7", CmdError::InvalidParams,
       "raw_code_cmd: failed from_value: invalid type: string \"7\", expected a node id (u32)"},
      {-1, CmdError::InvalidParams,
       "raw_code_cmd: failed from_value: invalid value: integer `-1`, expected a node id (u32)"},
      {4294967295u, CmdError::InvalidParams, "can't find a node by id"},
      {count, CmdError::InvalidParams, "can't find a node by id"},
      {count + 1000, CmdError::InvalidParams, "can't find a node by id"},
      {root.id().raw, CmdError::InvalidParams, "Can't cast to Id (was Root)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.args.dump());
    CmdOutcome out =
        f.exec(upper(), CmdAction{"test.upper.ident", "", {}, CmdKind::NoKind, r.args});
    // A failed ASSERT leaves the whole test, so the rows after it are not tried; the trace above
    // names the row.
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, r.kind);
    EXPECT_EQ(out.error().message, r.message);
  }
}

TEST(CmdFrame, CmdNodeFindsLiveNodesOnly) {
  CmdFixture f("package a\n\nvar abc = 1\n");
  const core::RawNode root = f.ctx().file.ast();
  EXPECT_EQ(cmd_node(f.ctx().file, root.id()), root);
  // The null id and the first id past the node count must both end in the same failure, never in a
  // node.
  for (core::NodeId bad :
       {core::NodeId::null(), core::NodeId{static_cast<std::uint32_t>(root.tree().node_count())}}) {
    // Called directly, `cmd_node` reports by throwing; through exec the same message arrives as an
    // error value.
    try {
      cmd_node(f.ctx().file, bad);
      ADD_FAILURE() << "found node " << bad.raw;
    } catch (const CmdFailure& e) {
      EXPECT_EQ(e.error().message, "can't find a node by id");
    }
  }
}

// The message gives the wanted kind first and the kind found second, which makes a stale or
// mixed-up node id easy to recognise.
TEST(CmdFrame, CastNamesBothKinds) {
  CmdFixture f("package a\n\nvar abc = 1\n");
  try {
    cast_node<go_lang::AssignStmt>(f.ctx().file.ast());
    ADD_FAILURE();
  } catch (const CmdFailure& e) {
    EXPECT_EQ(e.error().message, "Can't cast to AssignStmt (was Root)");
  }
}

TEST(CmdFrame, DiagnosticDrivenHelpers) {
  auto diag = [](std::string id, std::uint32_t start, std::uint32_t len, nlohmann::json data) {
    Diag d = Diag::simple("m", start, len);
    d.id = std::move(id);
    d.data = data;
    return d;
  };
  // Each row is id, start, length and data. The `y` entry has length 1, shorter than every `x`, so
  // choosing the shortest before filtering by id would pick the wrong one. Among the `x` entries
  // the lengths are 9, 3, 3 and 5, and the tie is between the data values 3 and 4.
  const std::vector<Diag> diags = {diag("x", 0, 9, 1), diag("y", 0, 1, 2), diag("x", 4, 3, 3),
                                   diag("x", 8, 3, 4), diag("x", 0, 5, "no node")};
  EXPECT_EQ(diags_with_id(diags, "x").size(), 4u);
  const Diag* best = shortest_diag(diags, "x");
  ASSERT_NE(best, nullptr);
  EXPECT_EQ(diag_node(*best)->raw, 3u);  // the earlier of the two shortest
  EXPECT_EQ(shortest_diag(diags, "z"), nullptr);
  // Data that is no node id gives an empty result, not an exception.
  EXPECT_FALSE(diag_node(diags[4]));
}

}  // namespace
}  // namespace qelvish::go_code_cmd

namespace qelvish::go_code_cmd {
namespace {

TEST(CmdFrame, CounterpartsInAnotherCopyOfThePackage) {
  CmdFixture f("package a\n\nvar v = 1\n\nfunc g() {}\n");
  // Both copies come from the same package, which is why a node of one can be expected under the
  // same id in the other.
  const go_lang::StGoPack one = f.ctx().pack.convert_to_st();
  const go_lang::StGoPack two = f.ctx().pack.convert_to_st();
  const go_lang::StGoFile file = *one.file_by_url(f.ctx().file.url());
  std::optional<core::StNode> var_decl, fn_decl;
  // Only the direct children of the root are looked at, which is enough for top-level
  // declarations.
  for (const core::StNode& n : file.ast().children()) {
    if (n.is_composite(go_lang::raw(go_lang::GoNodeKind::VarDecl))) var_decl = n;
    if (n.is_composite(go_lang::raw(go_lang::GoNodeKind::FnDecl))) fn_decl = n;
  }
  ASSERT_TRUE(var_decl && fn_decl);
  const go_lang::StNodeCtx var_ctx{one, file, *var_decl};
  auto there = node_counterpart(var_ctx, two);
  ASSERT_TRUE(there);
  EXPECT_EQ(there->node.id(), var_decl->id());
  // Equal ids alone would also hold for the node of `one`; comparing the models proves that the
  // result lives in `two`.
  EXPECT_TRUE(there->node.model().same_model(two.file_by_url(f.ctx().file.url())->ast().model()));
  // The same context has a node counterpart, but a variable declaration is not a function
  // declaration, so this helper gives nothing.
  EXPECT_FALSE(func_decl_counterpart(var_ctx, two));
  EXPECT_TRUE(func_decl_counterpart(go_lang::StNodeCtx{one, file, *fn_decl}, two));
  // Another package has no counterpart.
  const go_lang::StGoPack other =
      go_lang::GoPack::make(go_lang::GoPackId{"example.com/m/b", go_lang::GoPackKind::Prod}, "b",
                            {})
          .convert_to_st();
  EXPECT_FALSE(node_counterpart(var_ctx, other));
}

}  // namespace
}  // namespace qelvish::go_code_cmd

namespace qelvish::go_code_cmd {
namespace {

// All ids are resolved before the body runs, so a body can rely on having every node it asked for,
// in the order of the ids.
TEST(CmdFrame, ExecOnNodesStopsAtTheFirstStaleIdBeforeAnyEdit) {
  CmdFixture f("package a\n\nvar abc, de = 1, 2\n");
  const core::NodeId abc = f.proj().id_at("a/a.go", "abc")->id();
  const core::NodeId de = f.proj().id_at("a/a.go", "de")->id();
  // Both names upper-cased, the second reprinted.
  const core::NodeId ids[] = {abc, de};
  auto upper_all = [](const core::StNode&, std::span<const core::StNode> nodes) {
    BodyEdit e;
    for (const core::StNode& n : nodes) {
      std::string t = n.text();
      // The cast to unsigned char is needed because `toupper` is undefined for negative values,
      // which a plain char may hold for non-ASCII bytes.
      for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      n.set_token_text(t);
    }
    // The two names share a parent, so reprinting the parent of the last one covers both.
    e.reprint.push_back(*nodes.back().parent());
    return e;
  };
  const CodeCmdResult r = exec_on_nodes(f.ctx(), ids, upper_all);
  EXPECT_EQ(f.after(r), "package a\n\nvar ABC, DE = 1, 2\n");
  // A stale second id stops the frame; the first node was found but nothing was edited.
  bool ran = false;
  // The valid id comes first, so the failure has to come from the second lookup; 1 << 30 is far
  // above the node count of this small file.
  const core::NodeId stale[] = {abc, core::NodeId{1u << 30}};
  try {
    exec_on_nodes(f.ctx(), stale, [&](const core::StNode&, std::span<const core::StNode>) {
      // Set only if the body is entered, which is what the check at the end rules out.
      ran = true;
      return BodyEdit{};
    });
    ADD_FAILURE() << "no failure";
  } catch (const CmdFailure& e) {
    EXPECT_EQ(e.error().message, "can't find a node by id");
  }
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace qelvish::go_code_cmd
