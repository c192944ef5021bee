// inline.var.use.site: one read of a local variable becomes the value written to it.
//
//   x := a + b          =>   return (a + b) * 2
//   return x * 2
//
// inline.var.write.site: every read that one write alone reaches becomes the written value.
//
//   x := a + b          =>   f(a + b)
//   f(x)                     g((a + b) * 2)
//   g(x * 2)
//
// The write (or the declaration) goes when no read needs it any more. A read the value may not
// move to (inline_var.hpp: calls, memory that may change, operands written in between, loops and
// function literals, untyped constants) is refused with an annotation, or left and marked.

#include <memory>
#include <variant>

#include "core/core/base/algo.hpp"
#include "go/code_analysis_df/go/inline.hpp"
#include "go/code_cmd/args.hpp"
#include "go/code_cmds/inline_var.hpp"
#include "go/code_cmds/stmt_rewrites.hpp"
#include "go/lang/ast/node_kind.hpp"
#include "go/lang/sc_list/sc_list.hpp"

namespace qelvish::go_code_cmds {

using core::RawNode;
using core::RawRef;
using core::StNode;
using go_code_cmd::AnnotateLine;
using go_code_cmd::AnnotationKind;
using go_code_cmd::CmdAction;
using go_code_cmd::CmdCtx;
using go_code_cmd::CmdKind;
using go_code_cmd::CmdOutcome;
using go_code_cmd::CodeCmdResult;
using go_code_cmd::Diag;
using go_code_cmd::EditCopy;
using go_code_cmd::EditorBasedChange;
using namespace go_lang;

namespace {

using go_lang::is_node;

using Vars = df::VarQueries<CmdChecker>;

CodeCmdResult annotation_outcome(const CmdCtx& ctx, std::string text, std::uint64_t offset,
                                 AnnotationKind kind = AnnotationKind::Error) {
  return without_edits(ctx, {AnnotateLine{std::move(text), offset, kind}});
}

// The index of `elem` among the children of `list` that `counts` admits.
template <typename Counts>
std::size_t position_in(const StNode& list, const StNode& elem, Counts counts) {
  std::size_t k = 0;
  for (std::optional<StNode> c = list.first_child(); c && *c != elem; c = c->next_sibling())
    k += counts(*c);
  return k;
}

bool is_id_tok(const StNode& n) {
  return n.kind().is_token_of(raw(GoTokenKind::Id));
}

// Detaches the k-th name of an IdList with the separators that belong to it (the same rule as
// ExprList::remove: those up to the next name; for the last name those after the previous one).
void remove_list_name(const StNode& list, std::size_t k) {
  std::optional<StNode> name;
  std::size_t i = 0;
  for (std::optional<StNode> c = list.first_child(); c; c = c->next_sibling())
    if (is_id_tok(*c) && i++ == k) {
      name = c;
      break;
    }
  if (!name) go_code_cmd::throw_invalid("inline: the name list lacks the written name");
  std::vector<StNode> seps;
  bool other = false;
  for (std::optional<StNode> c = name->next_sibling(); c && !other; c = c->next_sibling()) {
    if (is_id_tok(*c))
      other = true;
    else
      seps.push_back(*c);
  }
  if (!other) {
    seps.clear();
    for (std::optional<StNode> c = name->prev_sibling(); c && !other; c = c->prev_sibling()) {
      if (is_id_tok(*c))
        other = true;
      else
        seps.push_back(*c);
    }
    if (!other) seps.clear();
  }
  name->detach();
  for (const StNode& s : seps) s.detach();
}

}  // namespace

// Removes the written value and its name from their statement or spec; the statement or the
// declaration goes with its last name. `short_to_assign` turns a `:=` whose remaining names
// are all declared elsewhere into `=`. The nodes the printer must lay out again join `reformat`.
static void remove_write(const StNode& value, bool short_to_assign, std::vector<StNode>& reformat) {
  auto list = value.parent();
  if (!list || !is_node(list->kind(), GoNodeKind::ExprList)) return;
  const std::size_t k =
      position_in(*list, value, [](const StNode& c) { return Expr<StNode>::can_cast(c); });
  auto holder = list->parent();
  if (!holder) return;
  if (auto stmt = AssignStmt<StNode>::cast_ref(*holder)) {
    ExprList<StNode>::unchecked(*list).remove(value);
    auto lhs = stmt->lhs();
    auto target = lhs ? child_nth<Expr>(lhs->node(), k) : std::nullopt;
    if (!target) go_code_cmd::throw_invalid("inline: the assignment lacks the written name");
    lhs->remove(target->node());
    if (!child<Expr>(lhs->node())) {
      if (auto p = holder->parent()) reformat.push_back(*p);
      remove_stmt(*Stmt<StNode>::cast(*holder));
    } else if (short_to_assign) {
      stmt->set_op(AssignOp::Assign);
      reformat.push_back(*holder);
    }
    return;
  }
  if (auto spec = VarSpec<StNode>::cast_ref(*holder)) {
    ExprList<StNode>::unchecked(*list).remove(value);
    auto ids = child<IdList>(*holder);
    if (!ids) go_code_cmd::throw_invalid("inline: the spec has no names");
    remove_list_name(ids->node(), k);
    if (child_token(ids->node(), GoTokenKind::Id)) {
      reformat.push_back(*holder);
      return;
    }
    auto decl = holder->parent();
    if (!decl || !is_node(decl->kind(), GoNodeKind::VarDecl)) return;
    remove_var_spec(*spec);
    if (child<VarSpec>(*decl)) {
      reformat.push_back(*decl);
    } else {
      if (auto p = decl->parent()) reformat.push_back(*p);
      remove_stmt(*Stmt<StNode>::cast(*decl));
    }
  }
}

namespace {

bool is_comment(const StNode& n) {
  return n.kind().is_token_of(raw(GoTokenKind::LineComment)) ||
         n.kind().is_token_of(raw(GoTokenKind::MultiLineComment));
}

// Whether removing the write of `value` would drop a comment: one inside its statement (or its
// spec) outside the value, or one attached to what goes.
bool removal_drops_comment(const StNode& value) {
  auto list = value.parent();
  auto holder = list ? list->parent() : std::nullopt;
  if (!holder) return false;
  StNode goes = *holder;
  if (is_node(holder->kind(), GoNodeKind::VarSpec))
    if (auto decl = holder->parent(); decl && children<VarSpec>(*decl).size() == 1) goes = *decl;
  for (StNode n : goes.descendants()) {
    if (!is_comment(n)) continue;
    bool in_value = false;
    for (std::optional<StNode> a = n; a && !in_value; a = a->parent()) in_value = *a == value;
    if (!in_value) return true;
  }
  // Comments on the same line after it, and comment lines directly above it.
  const auto ws_or_semi = [](const StNode& n) {
    return n.kind().is_token_of(raw(GoTokenKind::Ws)) ||
           n.kind().is_token_of(raw(GoTokenKind::Semicolon));
  };
  for (std::optional<StNode> n = goes.next_sibling(); n; n = n->next_sibling()) {
    if (is_comment(*n)) return true;
    if (!ws_or_semi(*n) || n->text().find('\n') != std::string_view::npos) break;
  }
  for (std::optional<StNode> n = goes.prev_sibling(); n; n = n->prev_sibling()) {
    if (is_comment(*n)) return true;
    const std::string t = n->text();
    if (!ws_or_semi(*n) || std::count(t.begin(), t.end(), '\n') > 1) break;
  }
  return false;
}

// The local variable an identifier token names: its declaring node, when it lies in this file.
std::optional<RawNode> local_decl_of(const CmdChecker& cx, const CmdCtx& ctx, const RawNode& tok) {
  auto ref = cx.resolution.decl_ref_of_node(RawRef(tok));
  const auto* var = ref ? ref->get_if<go_ty::RefTarget::Var>() : nullptr;
  const auto* local = var ? std::get_if<go_ty::VarTarget::Local>(&var->target.v) : nullptr;
  if (!local || local->url != ctx.file.url()) return std::nullopt;
  return RawNode::if_attached(tok.shared_tree(), local->id);
}

// Whether a `:=` keeps declaring a new variable once the name `gone` leaves its left side.
bool declares_another(const CmdChecker& cx, const DeclSite<RawRef>& site) {
  const auto* a = std::get_if<DeclSite<RawRef>::Assign>(&site.v);
  if (!a || !a->is_decl) return true;
  auto lhs = a->stmt.lhs();
  if (!lhs) return true;
  for (std::optional<RawRef> c = lhs->node().first_child(); c; c = c->next_sibling()) {
    if (!is_node(c->kind(), GoNodeKind::IdExpr) || *c == a->id_expr.node()) continue;
    auto tok = child_token(*c, GoTokenKind::Id);
    if (!tok || tok->text().view() == "_") continue;
    if (declares_here(cx, *c)) return true;
  }
  return false;
}

bool in_select_case(const DeclSite<RawRef>& site) {
  const auto* a = std::get_if<DeclSite<RawRef>::Assign>(&site.v);
  auto p = a ? a->stmt.node().parent() : std::nullopt;
  return p && is_node(p->kind(), GoNodeKind::SelectCaseStmt);
}

std::size_t writes_of(const df::Program& p, df::VarId v) {
  std::size_t n = 0;
  for (const df::Instr& in : p.instrs()) n += in.op == df::Op::Write && in.arg == v;
  return n;
}

// The function around a declaring node, its program and the analyses a move needs.
struct Flow {
  df::Program p;
  df::ReachingDefs reach;
  df::SharedVars sharing;
  MoveFlow move() const { return {p, reach, sharing}; }
};
std::unique_ptr<Flow> flow_of(const CmdChecker& cx, const RawRef& decl) {
  auto fn = enclosing_func(decl);
  if (!fn) go_code_cmd::throw_invalid("inline: the variable lies outside any function");
  auto p = build_func_df(cx, fn->node);
  if (!p) go_code_cmd::throw_failed();
  df::ReachingDefs reach(*p);
  df::SharedVars sharing(*p);
  return std::make_unique<Flow>(Flow{std::move(*p), std::move(reach), std::move(sharing)});
}

CheckerHandle require_checker(const CmdCtx& ctx, const RawNode& n) {
  auto cx = checker_around(ctx, n);
  if (!cx) go_code_cmd::throw_failed();
  return cx;
}

go_code_cmd::ByteRange range_of(const EditCopy& copy, const StNode& n) {
  return {copy.offset_of(n), n.len()};
}

class InlineVarUseSite final : public go_code_cmd::RawCodeCmd {
 public:
  std::string_view id() const override { return "inline.var.use.site"; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker* checker,
               std::vector<CmdAction>& out) const override {
    if (!checker) return;
    for (const RawNode& tok : go_code_cmd::tokens_at_start(ctx)) {
      if (!tok.is_token_of(raw(GoTokenKind::Id))) continue;
      auto ie = tok.parent();
      if (!ie || !is_node(ie->kind(), GoNodeKind::IdExpr) || is_assign_lhs(*ie)) continue;
      auto p = ie->parent();
      if (p && (is_node(p->kind(), GoNodeKind::IncStmt) || is_node(p->kind(), GoNodeKind::DecStmt)))
        continue;
      auto decl = local_decl_of(*checker, ctx, tok);
      if (!decl || !enclosing_func(*decl)) continue;
      std::optional<std::string> disabled;
      auto site = decl_site_of_node(RawRef(*decl));
      if (site && is_const_site(*site)) continue;
      if (!site || in_select_case(*site)) disabled = "Can't inline";
      offer(out, {"Inline variable", CmdKind::NoKind, go_code_cmd::encode_node_id(ie->id()),
                  std::move(disabled)});
    }
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    const core::NodeId use_id = go_code_cmd::decode_node_id(args);
    const RawNode use = go_code_cmd::cmd_node(ctx.file, use_id);
    go_code_cmd::cast_node<IdExpr>(use);
    const std::uint32_t at = use.offset();
    auto cx = require_checker(ctx, use);
    auto tok = child_token(use, GoTokenKind::Id);
    auto decl = tok ? local_decl_of(*cx, ctx, *tok) : std::nullopt;
    if (!decl) go_code_cmd::throw_invalid("inline: the name is no local variable");
    auto flow = flow_of(*cx, RawRef(*decl));
    const df::Program& p = flow->p;

    std::optional<df::InstrId> r;
    for (df::InstrId i = 0; i < p.size() && !r; ++i)
      if (p.part_of(i) == use_id &&
          (p.instr(i).op == df::Op::Read || p.instr(i).op == df::Op::Share))
        r = i;
    if (!r)
      return annotation_outcome(
          ctx, "Can't inline. Can't find read operation. (Likely the var is outside of a closure)",
          at);
    auto v = p.var_of(decl->id());
    if (!v) go_code_cmd::throw_invalid("inline: the variable is not in the function's program");
    const std::vector<df::InstrId> defs = flow->reach.defs_before(*r, *v);
    // The value the variable starts with (a parameter's argument) reaches the read too.
    if (defs.size() == 1 && entry_reaches(p, *v, *r))
      return annotation_outcome(
          ctx, "We have 2 reaching definitions. Can inline only if we have 1.", at);
    if (defs.size() != 1) {
      std::vector<EditorBasedChange> changes;
      for (std::size_t i = 0; i < defs.size(); ++i) {
        auto n = RawNode::if_attached(use.shared_tree(), p.part_of(defs[i]));
        const std::uint64_t end = n ? n->offset() + n->len() : at;
        changes.push_back(
            AnnotateLine{"Definition #" + std::to_string(i), end, AnnotationKind::Info});
      }
      changes.push_back(AnnotateLine{"We have " + std::to_string(defs.size()) +
                                         " reaching definitions. Can inline only if we have 1.",
                                     at, AnnotationKind::Error});
      return without_edits(ctx, std::move(changes));
    }
    const df::InstrId d = defs.front();
    auto write_node = RawNode::if_attached(use.shared_tree(), p.part_of(d));
    auto site = write_node ? decl_site_of_node(RawRef(*write_node)) : std::nullopt;
    auto value = site ? decl_site_value(*site, *cx) : std::nullopt;
    if (!value) return annotation_outcome(ctx, "Can't find write expr for the variable", at);

    const bool is_decl = !std::holds_alternative<DeclSite<RawRef>::Assign>(site->v) ||
                         std::get<DeclSite<RawRef>::Assign>(site->v).is_decl;
    const bool needed = read_elsewhere(p, d, *v, *r, RawRef(use));
    const bool remove = !needed && (!is_decl || writes_of(p, *v) <= 1);
    const ValueFacts facts = value_facts(*cx, p, value->node());
    if (auto why =
            move_hazard(*cx, flow->move(), facts, value->node(), d, *v, *r, RawRef(use), remove))
      return annotation_outcome(ctx, "Can't inline: " + std::string(*why), at);
    const bool take_address = Vars::is_ptr_method_receiver(*cx, RawRef(use));
    const bool to_assign = !declares_another(*cx, *site);

    EditCopy copy(ctx);
    const StNode use_st = copy.node(use_id);
    const StNode value_st = copy.node(value->node().id());
    const Expr<StNode> inserted = df::inline_expr_copy(use_st, value_st, take_address);
    // The copy is laid out for its new place (`a+b` inside a longer expression reads `a + b`).
    std::vector<StNode> reformat{inserted.node()};
    if (remove && removal_drops_comment(value_st))
      return annotation_outcome(ctx, "Can't inline: the declaration's comment would be lost", at);
    if (remove) remove_write(value_st, to_assign, reformat);
    copy.reprint(reformat);
    return copy.finish({go_code_cmd::SetSelection{range_of(copy, inserted.node())}});
  }
};

// What inlining the value written at a name does: the reads it replaces (each with whether it
// takes the value's address), the reads it leaves and marks, and whether the write goes.
struct WriteInline {
  std::unique_ptr<Flow> flow;
  go_lang::Expr<core::RawRef> value;
  std::vector<std::pair<core::NodeId, bool>> inlineable;
  std::vector<core::NodeId> blocking;
  bool remove = false;
  bool to_assign = false;
};

// The plan of inlining the write at `name` (a written name inside a function), or why nothing
// can be inlined.
std::variant<std::string, WriteInline> plan_write_inline(CmdChecker& cx,
                                                         const DeclSite<RawRef>& site,
                                                         const RawNode& name) {
  auto flow = flow_of(cx, RawRef(name));
  const df::Program& p = flow->p;
  std::optional<df::InstrId> w;
  for (df::InstrId i = 0; i < p.size() && !w; ++i)
    if (p.part_of(i) == name.id()) w = i;
  // A name the function does not track (a variable of an enclosing function assigned in a
  // function literal, a package variable) has no write in the program.
  if (!w || p.instr(*w).op != df::Op::Write)
    return std::string("Can't inline: the variable is not local to the function");
  const df::VarId v = p.instr(*w).arg;
  if (in_select_case(site)) return std::string("Non inlineable declaration.");
  auto value = decl_site_value(site, cx);
  if (!value) return std::string("Can't inline this declaration. No write expr.");

  // Classify the reads of the variable.
  struct Read {
    df::InstrId instr;
    core::NodeId node;
  };
  std::vector<Read> alone;
  std::vector<core::NodeId> blocking, other;
  for (df::InstrId i = 0; i < p.size(); ++i) {
    const df::Instr& in = p.instr(i);
    if (in.arg != v || (in.op != df::Op::Read && in.op != df::Op::Share)) continue;
    const std::vector<df::InstrId> defs = flow->reach.defs_before(i, v);
    const core::NodeId node = p.part_of(i);
    if (!flow->reach.reaches(*w, i)) {
      other.push_back(node);
      continue;
    }
    auto n = RawNode::if_attached(name.shared_tree(), node);
    if (!n || !is_node(n->kind(), GoNodeKind::IdExpr) || is_assign_lhs(*n) || defs.size() != 1 ||
        entry_reaches(p, v, i))
      blocking.push_back(node);
    else
      alone.push_back({i, node});
  }
  const bool plain_assign = std::holds_alternative<DeclSite<RawRef>::Assign>(site.v) &&
                            !std::get<DeclSite<RawRef>::Assign>(site.v).is_decl;
  // Reads the value may not move to are left and marked, as reads other writes reach are.
  const bool could_go = blocking.empty() && (plain_assign || other.empty());
  const ValueFacts facts = value_facts(cx, p, value->node());
  std::vector<std::pair<core::NodeId, bool>> inlineable;
  for (const Read& rd : alone) {
    const RawNode use = *RawNode::if_attached(name.shared_tree(), rd.node);
    const bool once = could_go && alone.size() == 1;
    if (move_hazard(cx, flow->move(), facts, value->node(), *w, v, rd.instr, RawRef(use), once))
      blocking.push_back(rd.node);
    else
      inlineable.emplace_back(rd.node, Vars::is_ptr_method_receiver(cx, RawRef(use)));
  }
  if (inlineable.empty()) return std::string("No inlineable reads.");
  WriteInline out{std::move(flow), *value, std::move(inlineable), std::move(blocking)};
  out.remove = out.blocking.empty() && (plain_assign || other.empty());
  out.to_assign = !declares_another(cx, site);
  return out;
}

class InlineVarWriteSite final : public go_code_cmd::RawCodeCmd {
 public:
  std::string_view id() const override { return "inline.var.write.site"; }

  // Offered with types only, where the run inlines at least one read.
  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker* checker,
               std::vector<CmdAction>& out) const override {
    if (!checker) return;
    for (const RawNode& tok : go_code_cmd::tokens_at_start(ctx)) {
      if (!tok.is_token_of(raw(GoTokenKind::Id)) || !enclosing_func(tok)) continue;
      auto site = decl_site_of_id(tok);
      if (!site || is_const_site(*site)) continue;
      auto ref_site = decl_site_of_node(RawRef(site->name_node()));
      if (!ref_site) continue;
      if (std::holds_alternative<std::string>(
              plan_write_inline(*checker, *ref_site, site->name_node())))
        continue;
      const auto* a = std::get_if<DeclSite<RawNode>::Assign>(&site->v);
      const std::string title = a && !a->is_decl ? "Inline write" : "Inline variable";
      offer(out,
            {title, CmdKind::RefactorInline, go_code_cmd::encode_node_id(site->name_node().id())});
    }
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    const core::NodeId name_id = go_code_cmd::decode_node_id(args);
    const RawNode name = go_code_cmd::cmd_node(ctx.file, name_id);
    auto site = decl_site_of_node(RawRef(name));
    if (!site || is_const_site(*site) || !enclosing_func(name))
      go_code_cmd::throw_invalid("inline: the node is no written name inside a function");
    const std::uint32_t at = name.offset();
    auto cx = require_checker(ctx, name);
    auto planned = plan_write_inline(*cx, *site, name);
    if (auto* why = std::get_if<std::string>(&planned)) return annotation_outcome(ctx, *why, at);
    WriteInline& plan = std::get<WriteInline>(planned);

    EditCopy copy(ctx);
    const StNode value_st = copy.node(plan.value.node().id());
    std::vector<StNode> reformat;
    std::vector<StNode> inserted;
    for (const auto& [id, take_address] : plan.inlineable) {
      inserted.push_back(df::inline_expr_copy(copy.node(id), value_st, take_address).node());
      reformat.push_back(inserted.back());
    }
    // A removal that would drop a comment is refused.
    if (plan.remove && removal_drops_comment(value_st))
      return annotation_outcome(ctx, "Can't inline: the declaration's comment would be lost", at);
    if (plan.remove) remove_write(value_st, plan.to_assign, reformat);
    copy.reprint(reformat);
    std::vector<EditorBasedChange> changes;
    for (core::NodeId b : plan.blocking)
      changes.push_back(
          AnnotateLine{"Unable to inline", copy.offset_of(copy.node(b)), AnnotationKind::Warn});
    for (const StNode& n : inserted)
      changes.push_back(AnnotateLine{"Inlined", copy.offset_of(n), AnnotationKind::Info});
    const StNode* first = &inserted.front();
    for (const StNode& n : inserted) {
      const auto a = copy.offset_of(n), b = copy.offset_of(*first);
      if (a < b || (a == b && n.len() < first->len())) first = &n;
    }
    changes.push_back(go_code_cmd::SetSelection{range_of(copy, *first)});
    return copy.finish(std::move(changes));
  }
};

}  // namespace

std::shared_ptr<const go_code_cmd::RawCodeCmd> make_inline_var_use_site() {
  return std::make_shared<InlineVarUseSite>();
}
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_inline_var_write_site() {
  return std::make_shared<InlineVarWriteSite>();
}

}  // namespace qelvish::go_code_cmds
