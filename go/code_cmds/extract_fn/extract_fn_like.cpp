// extract.fn.like: what moving the selected statements into a function of their own would have
// to deal with, shown as one note on the line of the function declaration; no text changes.
//
//   func f(a int) int {          <- ret=false out_jmps=false out={"b"} read={"a"} share={}
//   	b := a + 1      (selected)
//   	return b
//   }
//
// ret: a return among the statements; out_jmps: a jump that leaves them; out: variables they
// write that are read after them; read/share: variables declared outside them that they read or
// share. Offered on a selection of whole statements of one block of a function declaration;
// not for statements of a function literal (the program of the declaration has no instructions
// for them), not in generic functions and not for a selection without statements.

#include <set>

#include "go/code_analysis_df/core/flow_facts.hpp"
#include "go/code_cmd/common.hpp"
#include "go/code_cmds/args.hpp"
#include "go/code_cmds/func_df.hpp"
#include "go/code_cmds/queries.hpp"
#include "go/code_cmds/stmt_rewrites.hpp"
#include "go/code_cmds/stmt_scope.hpp"
#include "go/ty/check/checker.hpp"

namespace qelvish::go_code_cmds {

using namespace go_code_cmd;
using core::RawNode;
using go_lang::GoNodeKind;

namespace {

bool contains(const RawNode& outer, const RawNode& n) {
  for (std::optional<RawNode> a = n; a; a = a->parent())
    if (*a == outer) return true;
  return false;
}

// Whether the function declares type parameters, itself or through a generic receiver.
bool generic(const RawNode& fn) {
  for (const RawNode& c : fn.children()) {
    if (is_node(c, GoNodeKind::TyParamList)) return true;
    if (is_node(c, GoNodeKind::MethodReceiver))
      for (const RawNode& d : c.descendants())
        if (is_node(d, GoNodeKind::IdxExpr)) return true;
  }
  return false;
}

std::optional<ExtractFnLikeData> fn_selection_at(const CmdCtx& ctx) {
  if (ctx.range.len == 0) return std::nullopt;
  const RawNode root = ctx.file.ast();
  auto sb = enclosing_block_at(root, ctx.range.start);
  auto eb = enclosing_block_at(root, ctx.range.end());
  if (!sb || !eb) return std::nullopt;
  std::optional<RawNode> block;
  if (sb->node() == eb->node()) {
    block = sb->node();
  } else if (contains(eb->node(), sb->node())) {
    block = eb->node();
  } else if (contains(sb->node(), eb->node())) {
    block = sb->node();
  } else {
    return std::nullopt;
  }
  // The function declaration around the block, with no function literal in between.
  std::optional<RawNode> fn;
  for (std::optional<RawNode> a = block; a && !fn; a = a->parent()) {
    if (is_node(*a, GoNodeKind::FnLitExpr)) return std::nullopt;
    if (is_node(*a, GoNodeKind::FnDecl)) fn = a;
  }
  if (!fn || generic(*fn)) return std::nullopt;
  ExtractFnLikeData data{fn->id(), {}};
  const std::uint32_t start = ctx.range.start, end = ctx.range.end();
  for (const RawNode& c : block->children()) {
    if (!is_stmt_node(c)) continue;
    const std::uint32_t s = c.offset(), e = c.offset() + c.len();
    if (start <= s && e <= end) {
      data.stmts.push_back(c.id());
    } else if (std::max(s, start) < std::min(e, end)) {
      return std::nullopt;  // the selection cuts the statement
    }
  }
  if (data.stmts.empty()) return std::nullopt;
  return data;
}

std::string set_text(const std::set<std::string>& names) {
  std::string out = "{";
  for (const std::string& n : names) {
    if (out.size() > 1) out += ", ";
    out += '"' + n + '"';
  }
  return out + "}";
}

class ExtractFnLike final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "extract.fn.like"; }
  bool needs_types() const override { return true; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    if (auto data = fn_selection_at(ctx))
      offer(out, {"Show extract fn-like data", CmdKind::RefactorExtract, encode_arg(*data)});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    const auto data = decode_arg<ExtractFnLikeData>(args);
    const RawNode fn = cmd_node(ctx.file, data.func);
    if (!is_node(fn, GoNodeKind::FnDecl)) throw_cast("FnDecl", fn.kind());
    std::vector<RawNode> stmts;
    std::set<std::uint32_t> selected;
    for (core::NodeId id : data.stmts) {
      const RawNode s = cmd_node(ctx.file, id);
      if (!is_stmt_node(s)) throw_cast("Stmt", s.kind());
      stmts.push_back(s);
      selected.insert(s.id().raw);
      for (const RawNode& d : s.descendants()) selected.insert(d.id().raw);
    }
    if (stmts.empty()) throw_failed();
    auto cx = checker_around(ctx, fn);
    if (!cx) throw_failed();
    const std::optional<df::Program> p = build_func_df(*cx, core::RawRef(fn));
    if (!p) throw_failed();
    const auto start = p->part_start(stmts.front().id());
    const auto end = p->part_end(stmts.back().id());
    if (!start || !end || *start > *end || *end >= p->size()) throw_failed();

    auto name_of = [&](df::VarId v) { return cmd_node(ctx.file, p->key_of(v)).text_string(); };
    auto declared_inside = [&](df::VarId v) { return selected.contains(p->key_of(v).raw); };
    bool ret = false, out_jmps = false;
    std::set<std::string> out, read, share;
    for (df::InstrId i = *start; i < *end; ++i) {
      const df::Instr& in = p->instr(i);
      switch (in.op) {
        case df::Op::Ret:
          ret = true;
          break;
        case df::Op::Jmp:
        case df::Op::CondJmp:
          out_jmps = out_jmps || in.arg < *start || in.arg > *end;
          break;
        case df::Op::Read:
          if (!declared_inside(in.arg)) read.insert(name_of(in.arg));
          break;
        case df::Op::Share:
          if (!declared_inside(in.arg)) share.insert(name_of(in.arg));
          break;
        default:
          break;
      }
    }
    // Variables written in the statements whose value reaches past them and is read there.
    const df::ReachingDefs rd(*p);
    const df::LiveVars live(*p, df::SharedVars(*p));
    for (df::VarId v = 0; v < p->var_count(); ++v) {
      if (!live.live_before(*end, v)) continue;
      for (df::InstrId d : rd.defs_before(*end, v))
        if (d >= *start && d <= *end) {
          out.insert(name_of(v));
          break;
        }
    }
    const std::string text = std::string("ret=") + (ret ? "true" : "false") +
                             " out_jmps=" + (out_jmps ? "true" : "false") +
                             " out=" + set_text(out) + " read=" + set_text(read) +
                             " share=" + set_text(share);
    CodeCmdResult r;
    r.changes.push_back(AnnotateLine{text, fn.offset(), AnnotationKind::Info});
    r.url = ctx.file.url();
    return r;
  }
};

}  // namespace

std::shared_ptr<const RawCodeCmd> make_extract_fn_like() {
  return std::make_shared<ExtractFnLike>();
}

}  // namespace qelvish::go_code_cmds
