// The data-flow checker over a small workspace: messages, ranges, severities, identifiers and
// data of both reports, their switches, and their order.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "go/checkers/data_flow.hpp"
#include "go/checkers/tests/check_fixture.hpp"

namespace qelvish::go_checkers {
namespace {

using testing::Files;
using testing::Workspace;
using V = std::vector<std::string>;

// Holds two findings of each kind. The 1 in x is overwritten by 2 before a read, z is never read,
// and the two statements after the return cannot run.
const char* kSrc =
    "package p\n\n"
    "func f() int {\n\tx := 1\n\tx = 2\n\treturn x\n\ty := 3\n\t_ = y\n}\n\n"
    "var g = func() { var z = 1 }\n";

Workspace::Checked run(const Workspace& ws, bool unreachable, bool unused) {
  return ws.check("a.go", {std::make_shared<const DataFlowChecker>(unreachable, unused)});
}

TEST(DataFlowChecker, BothReportsInOrder) {
  Workspace ws(Files{{"a.go", kSrc}});
  auto got = run(ws, true, true);
  // Unreachable statements come first although x at 27 precedes them in the file. The write to y
  // is in dead code and is not reported a second time as unused.
  EXPECT_EQ(got.shown(), (V{
                             "'y := 3'@52 Unreachable statement [unreacheable.write] sev=1",
                             "'_ = y'@60 Unreachable statement [unreacheable.write] sev=1",
                             "'x'@27 Unused Write [unused.write] sev=1",
                             "'z'@90 Unused Write [unused.write] sev=1",
                         }));
  ASSERT_EQ(got.diags.size(), 4u);
  // Data: the statement's node id; {"id", "is_decl"} for unused writes.
  auto c = ws.ctx("a.go");
  // Turns an id back into source text, so the assertions need no fixed id numbers.
  auto node_text = [&](std::uint32_t id) {
    auto n = c->pack.node_at(c->file.url(), core::NodeId{id});
    return n ? n->text_string() : std::string("dead");
  };
  EXPECT_EQ(node_text(got.diags[0].data.get().get<std::uint32_t>()), "y := 3");
  const auto& w = got.diags[2].data.get();
  EXPECT_EQ(node_text(w.at("id").get<std::uint32_t>()), "x");
  // True because the unused value is written by the declaration "x := 1" and not by a later
  // assignment.
  EXPECT_EQ(w.at("is_decl"), true);
  EXPECT_EQ(got.diags[2].unused_write_data(),
            (go_checker::UnusedWriteData{core::NodeId{w.at("id").get<std::uint32_t>()}, true}));
  EXPECT_TRUE(got.diags[3].tags.empty());
}

TEST(DataFlowChecker, Switches) {
  Workspace ws(Files{{"a.go", kSrc}});
  // With both switches off nothing may remain; with one on, the count of 2 is that report's half
  // of the four findings.
  EXPECT_EQ(run(ws, false, false).shown(), V{});
  EXPECT_EQ(run(ws, true, false).diags.size(), 2u);
  EXPECT_EQ(run(ws, false, true).diags.size(), 2u);
}

}  // namespace
}  // namespace qelvish::go_checkers
