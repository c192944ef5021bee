// The builder's checks and edges, and the fixpoint analyses, on hand-made programs.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/core/base/fatal.hpp"
#include "go/code_analysis_df/core/builder.hpp"
#include "go/code_analysis_df/core/flow_facts.hpp"
#include "go/code_analysis_df/core/liveness.hpp"
#include "go/code_analysis_df/core/reaching_defs.hpp"

namespace qelvish::df {
namespace {

// These ids stand for no real node: the builder and the analyses are tested here without a syntax
// tree.
core::NodeId nid(std::uint32_t v) {
  return core::NodeId{v};
}
const core::NodeId kFn = nid(100);
const VarKey kX = nid(1), kY = nid(2);

// A builder with the function part open and x, y registered.
Builder fn_builder() {
  Builder b;
  // The order of registration fixes the ids: x is variable 0 and y is variable 1. The tests below
  // pass these as plain numbers.
  b.add_var(kX);
  b.add_var(kY);
  // The part stays open so that a test can push its instructions; finish() below closes it, so a
  // test must not end it itself.
  b.start_part(kFn);
  return b;
}
Program finish(Builder b) {
  b.end_part(kFn);
  return std::move(b).finish();
}
void push(Builder& b, Op op, VarKey k = core::NodeId::null()) {
  // The key matters only for operations on a variable; for the others it is dropped, which is why
  // it may be left null.
  b.push_instr(is_var_op(op) ? BuilderInstr::var(op, k) : BuilderInstr::simple(op));
}
void jump(Builder& b, Op op, JumpTarget t) {
  b.push_instr(BuilderInstr::jump(op, t));
}

// Gives the message of the FatalError, or an empty string if nothing was thrown, so comparing with
// an expected message fails both for a missing error and for a different one. Other exceptions
// pass through.
std::string fatal_of(auto&& f) {
  try {
    f();
  } catch (const core::FatalError& e) {
    return e.what();
  }
  return "";
}

TEST(Builder, EdgesKeepCreationOrder) {
  Builder b = fn_builder();
  // The target is also the next instruction, so jump edge and fall-through coincide; both are
  // kept, and 1 is listed twice as successor and 0 twice as predecessor.
  jump(b, Op::CondJmp, JumpTarget::at(1));  // 0 -> 1 twice
  jump(b, Op::CondJmp, JumpTarget::at(3));  // 1 -> 3, 1 -> 2
  push(b, Op::Nop);                         // 2 -> 3
  push(b, Op::Ret);
  Program p = finish(std::move(b));
  EXPECT_EQ(std::vector<InstrId>(p.succs(0).begin(), p.succs(0).end()),
            (std::vector<InstrId>{1, 1}));
  EXPECT_EQ(std::vector<InstrId>(p.preds(1).begin(), p.preds(1).end()),
            (std::vector<InstrId>{0, 0}));
  // The jump target comes before the fall-through: CondJmp at 1 gives 3 first, then 2.
  EXPECT_EQ(std::vector<InstrId>(p.succs(1).begin(), p.succs(1).end()),
            (std::vector<InstrId>{3, 2}));
  EXPECT_EQ(std::vector<InstrId>(p.preds(3).begin(), p.preds(3).end()),
            (std::vector<InstrId>{1, 2}));
  EXPECT_TRUE(p.succs(3).empty());
}

TEST(Builder, VarCountIgnoresUnusedTrailingVars) {
  Builder b = fn_builder();
  push(b, Op::Read, kX);
  push(b, Op::Ret);
  Program p = finish(std::move(b));
  // Only x is used, so the count is 1 although two variables are registered; y still has its id.
  EXPECT_EQ(p.var_count(), 1u);
  EXPECT_EQ(p.registered_vars(), 2u);
  EXPECT_EQ(p.var_of(kY), VarId{1});
}

TEST(Builder, LaterLabelWins) {
  Builder b = fn_builder();
  b.push_instr(BuilderInstr::simple(Op::Nop), kLoopPost);
  b.push_instr(BuilderInstr::simple(Op::Nop), kLoopPost);
  // Both Nops carry the same label in the same part, and the jump must go to the second one, at
  // index 1.
  jump(b, Op::Jmp, JumpTarget::labelled(kFn, kLoopPost));
  Program p = finish(std::move(b));
  EXPECT_EQ(p.instr(2), (Instr{Op::Jmp, 1}));
}

TEST(Builder, PartsResolveToStartAndEnd) {
  Builder b = fn_builder();
  // Both jumps name the part before it is started, so their targets can only be filled in later.
  // The part covers instructions 2 and 3: `to` gives its first, 2, and `after` gives the one
  // behind its last, 4.
  jump(b, Op::CondJmp, JumpTarget::after(nid(7)));
  jump(b, Op::Jmp, JumpTarget::to(nid(7)));
  b.start_part(nid(7));
  push(b, Op::Nop);
  push(b, Op::Nop);
  b.end_part(nid(7));
  push(b, Op::Ret);
  Program p = finish(std::move(b));
  EXPECT_EQ(p.instr(0), (Instr{Op::CondJmp, 4}));
  EXPECT_EQ(p.instr(1), (Instr{Op::Jmp, 2}));
  EXPECT_EQ(p.part_of(3), nid(7));
  EXPECT_EQ(p.part_of(4), kFn);
}

TEST(Builder, BrokenProgramsAreFatal) {
  struct Case {
    const char* want;
    void (*build)(Builder&);
  };
  // Messages are compared in full, so their odd wording and the double space must match the
  // builder's text exactly. For the out-of-bounds case the program has just two instructions, and
  // 5 lies past them.
  const Case cases[] = {
      {"assertion failed: !self.vk_vars.contains_key(&vk)", [](Builder& b) { b.add_var(kX); }},
      {"The part has already being built", [](Builder& b) { b.start_part(kFn); }},
      {"Bad instruction: unknown variable", [](Builder& b) { push(b, Op::Read, nid(9)); }},
      {"Bad instruction: jump to  target is not found",
       [](Builder& b) { jump(b, Op::Jmp, JumpTarget::to(nid(9))); }},
      {"Bad instruction: jump after target is not found",
       [](Builder& b) {
         b.start_part(nid(9));  // started, never ended
         jump(b, Op::Jmp, JumpTarget::after(nid(9)));
       }},
      {"Bad instruction: label not found",
       [](Builder& b) { jump(b, Op::Jmp, JumpTarget::labelled(kFn, kLoopPost)); }},
      {"Jump out of bounds: Jmp(InstrId(5))",
       [](Builder& b) { jump(b, Op::Jmp, JumpTarget::at(5)); }},
      {"Invalid last instruction (should be panic or ret or jmp)",
       [](Builder& b) { push(b, Op::Nop); }},
  };
  for (const Case& c : cases) {
    // Building and finishing both happen inside the lambda, so it does not matter which of the two
    // steps raises the error.
    EXPECT_EQ(fatal_of([&] {
                Builder b = fn_builder();
                c.build(b);
                // A closing Ret would be a valid last instruction and hide the error this case is
                // after, so it is left out here. The other cases get one, so that only the fault
                // they set up can be reported.
                if (std::string_view(c.want).starts_with("Invalid")) {
                  finish(std::move(b));
                } else {
                  push(b, Op::Ret);
                  finish(std::move(b));
                }
              }),
              c.want);
  }
  EXPECT_EQ(fatal_of([] { Builder().finish(); }), "Empty instrs");
}

TEST(Builder, DanglingLabelJumpsBecomeNops) {
  Builder b = fn_builder();
  b.start_part(nid(7));
  push(b, Op::Nop);
  b.end_part(nid(7));
  // push_instr returns the index of the new instruction, which is how the jump gets marked. Part 9
  // is never started, while part 7 begins at instruction 0.
  b.mark_label_jump(b.push_instr(BuilderInstr::jump(Op::Jmp, JumpTarget::to(nid(9)))));
  b.mark_label_jump(b.push_instr(BuilderInstr::jump(Op::Jmp, JumpTarget::to(nid(7)))));
  push(b, Op::Ret);
  // This has to come before finishing, where a jump to an unknown part is fatal. The marked jump
  // to part 9 becomes a Nop in place, so indexes do not shift, and the one to part 7 stays a jump.
  b.drop_dangling_label_jumps();
  Program p = finish(std::move(b));
  EXPECT_EQ(p.instr(1), (Instr{Op::Nop, 0}));
  EXPECT_EQ(p.instr(2), (Instr{Op::Jmp, 0}));
}

TEST(Analyses, ReachabilityOfOneRet) {
  Builder b = fn_builder();
  push(b, Op::Ret);
  Program p = finish(std::move(b));
  auto r = run_reachability(p);
  EXPECT_TRUE(r.outputs[0]);
  // The entry has no predecessor here, so nothing flows into it; it is reached by being the entry,
  // which shows only in its output.
  EXPECT_FALSE(r.inputs[0]);
  auto s = run_sharing(p);
  EXPECT_FALSE(s.outputs[0].any());
}

TEST(Analyses, UnreachableAfterReturnAndLoopBackToEntry) {
  Builder b = fn_builder();
  push(b, Op::Nop);                         // 0
  jump(b, Op::CondJmp, JumpTarget::at(0));  // 1: back to the entry
  push(b, Op::Ret);                         // 2
  push(b, Op::Nop);                         // 3: after return
  push(b, Op::Ret);                         // 4
  Program p = finish(std::move(b));
  auto r = run_reachability(p);
  // The Ret at 2 has no successors, so 3 is not reached, and 4 has only 3 before it.
  EXPECT_EQ(r.outputs, (std::vector<bool>{true, true, true, false, false}));
}

TEST(Analyses, SharingSticksAndLivenessFollowsIt) {
  // 0 Write x; 1 Share x; 2 Write x; 3 Nop; 4 Ret
  Builder b = fn_builder();
  push(b, Op::Write, kX);
  push(b, Op::Share, kX);
  push(b, Op::Write, kX);
  push(b, Op::Nop);
  push(b, Op::Ret);
  Program p = finish(std::move(b));
  auto s = run_sharing(p);
  EXPECT_FALSE(s.outputs[0].test(0));
  for (InstrId i = 1; i < 5; ++i) EXPECT_TRUE(s.outputs[i].test(0)) << i;
  // Liveness runs backwards and needs the sharing result first. Its `inputs[i]` is the state after
  // instruction i and its `outputs[i]` the state before it, the reverse of the forward analyses.
  auto l = run_liveness({s, p});
  // Shared from 1 on, so live after the write at 2; the share at 1 keeps it live after 0 too.
  EXPECT_TRUE(l.inputs[2].test(0));
  EXPECT_FALSE(l.outputs[2].test(0));  // a write removes it before itself
  EXPECT_TRUE(l.outputs[3].test(0));
  EXPECT_TRUE(l.inputs[0].test(0));
}

TEST(Analyses, LivenessReadThenWrite) {
  // 0 Read x; 1 Write x; 2 Ret
  Builder b = fn_builder();
  push(b, Op::Read, kX);
  push(b, Op::Write, kX);
  push(b, Op::Ret);
  Program p = finish(std::move(b));
  auto s = run_sharing(p);
  auto l = run_liveness({s, p});
  // Before the read x is live. After the write at 1 nothing reads it, so it is dead there, and the
  // write keeps it dead before 1 as well.
  EXPECT_TRUE(l.outputs[0].test(0));
  EXPECT_FALSE(l.inputs[1].test(0));
  EXPECT_FALSE(l.outputs[1].test(0));
}

TEST(Analyses, LivenessThroughBackEdge) {
  // 0 Read x (loop head); 1 CondJmp 4; 2 Write x; 3 Jmp 0; 4 Ret
  Builder b = fn_builder();
  push(b, Op::Read, kX);
  jump(b, Op::CondJmp, JumpTarget::at(4));
  push(b, Op::Write, kX);
  jump(b, Op::Jmp, JumpTarget::at(0));
  push(b, Op::Ret);
  Program p = finish(std::move(b));
  auto s = run_sharing(p);
  auto l = run_liveness({s, p});
  // The value written at 2 travels through the jump at 3 back to the read at 0. A single pass from
  // the last instruction to the first would miss this, as the state of 0 is not yet known when 3
  // is visited.
  EXPECT_TRUE(l.inputs[2].test(0));  // live after the write: the head reads it
}

TEST(Analyses, ReachingDefsJoinAndLoop) {
  // 0 CondJmp 3; 1 Write x; 2 Jmp 4; 3 Write x; 4 Read x; 5 Write y; 6 CondJmp 5; 7 Ret
  Builder b = fn_builder();
  jump(b, Op::CondJmp, JumpTarget::at(3));
  push(b, Op::Write, kX);
  jump(b, Op::Jmp, JumpTarget::at(4));
  push(b, Op::Write, kX);
  push(b, Op::Read, kX);
  push(b, Op::Write, kY);
  jump(b, Op::CondJmp, JumpTarget::at(5));
  push(b, Op::Ret);
  Program p = finish(std::move(b));
  auto r = reaching_defs(p);
  // The two branches write x at 1 and 3 and meet at 4, so both definitions arrive. The write of y
  // at 5 does not, because the loop goes from 6 back to 5 and never to 4.
  EXPECT_EQ(defs_of(p, r.inputs[4], 0), (std::vector<InstrId>{1, 3}));
  EXPECT_EQ(defs_of(p, r.inputs[4], 1), (std::vector<InstrId>{}));
  // Its own write, through the loop.
  EXPECT_EQ(defs_of(p, r.inputs[5], 1), (std::vector<InstrId>{5}));
  EXPECT_EQ(defs_of(p, r.outputs[7], 0), (std::vector<InstrId>{1, 3}));
  // A later write replaces the variable's set.
  EXPECT_EQ(defs_of(p, r.outputs[3], 0), (std::vector<InstrId>{3}));
}

TEST(FlowFacts, QueriesReadTheStateOnEntry) {
  // 0 Write x; 1 CondJmp 4; 2 Share y; 3 Write x; 4 Read x; 5 Write y; 6 Read y; 7 Ret
  Builder b = fn_builder();
  push(b, Op::Write, kX);
  jump(b, Op::CondJmp, JumpTarget::at(4));
  push(b, Op::Share, kY);
  push(b, Op::Write, kX);
  push(b, Op::Read, kX);
  push(b, Op::Write, kY);
  push(b, Op::Read, kY);
  push(b, Op::Ret);
  Program p = finish(std::move(b));
  const ReachingDefs rd(p);
  const SharedVars shared(p);
  // Takes the sharing facts as input, so they must be computed before it.
  const LiveVars live(p, shared);
  struct Row {
    InstrId i;
    std::vector<InstrId> defs_x;
    bool y_shared;
    bool x_live;
  };
  const Row rows[] = {
      {0, {}, false, false},    // the write of x comes next
      {1, {0}, false, true},    // the jump to 4 reads x
      {2, {0}, false, false},   // shared by this instruction, not before it
      {3, {0}, true, false},    // written again before any read
      {4, {0, 3}, true, true},  // both writes join here
      {5, {0, 3}, true, false}, {7, {0, 3}, true, false},
  };
  // Only 0 and 3 write x, so asking about these two checks that reaches() agrees with the list
  // from defs_before() in both directions.
  for (const Row& r : rows) {
    EXPECT_EQ(rd.defs_before(r.i, 0), r.defs_x) << r.i;
    for (InstrId d : {InstrId{0}, InstrId{3}})
      EXPECT_EQ(rd.reaches(d, r.i),
                std::find(r.defs_x.begin(), r.defs_x.end(), d) != r.defs_x.end())
          << d << " at " << r.i;
    EXPECT_EQ(shared.shared_before(r.i, 1), r.y_shared) << r.i;
    EXPECT_EQ(live.live_before(r.i, 0), r.x_live) << r.i;
  }
  // A variable the program does not use is in no set.
  EXPECT_EQ(rd.defs_before(4, 9), (std::vector<InstrId>{}));
  // Variable 9 lies beyond the two registered ones; the query must answer no instead of failing.
  EXPECT_FALSE(shared.shared_before(4, 9));
  EXPECT_FALSE(live.live_before(4, 9));
  // An instruction past the program is the caller's broken invariant.
  EXPECT_NE(fatal_of([&] { (void)rd.defs_before(8, 0); }), "");
  EXPECT_NE(fatal_of([&] { (void)live.live_before(8, 0); }), "");
}

}  // namespace
}  // namespace qelvish::df
