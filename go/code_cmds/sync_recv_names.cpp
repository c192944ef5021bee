// sync.receiver.names: gives every method of the receiver's type in the package the receiver
// name of the method at the cursor.
//
//   func (p *Point) X() int { return p.x }          func (p *Point) X() int { return p.x }
//   func (pt *Point) Y() int { return pt.y }   ->   func (p *Point) Y() int { return p.y }
//
// Methods are matched by the receiver's type name (value or pointer receiver, with or without
// type arguments). A method takes the new name, in its receiver and in every identifier that
// refers to the receiver (function literals inside it included), only when nothing can change
// meaning: the new name appears nowhere else in the method (no parameter, result, type
// parameter or local declares it, and no identifier refers to another declaration of that name)
// and every use of the old name is known to refer to the receiver or to something else. A
// method that fails is left as it is and counted. The editor gets the edits of every file of
// the package, the caret before the receiver at the cursor, a summary on that line ("Updated
// n / m Receivers", a warning when a method failed) and one note per examined method of the
// document.

#include "go/code_cmd/args.hpp"
#include "go/code_cmd/common.hpp"
#include "go/code_cmds/stmt_rewrites.hpp"
#include "go/code_cmds/ty_at_place.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/ast/node_kind.hpp"
#include "go/ty/check/checker.hpp"

namespace qelvish::go_code_cmds {

using namespace go_code_cmd;
using core::RawNode;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;

namespace {

using go_lang::is_token;

// The receiver's name token and type name of a method declaration; none when the receiver does
// not read as a (pointer to a, possibly instantiated) type name.
struct RecvOf {
  std::optional<RawNode> name;
  std::string ty_name;
};
std::optional<RecvOf> recv_of(const RawNode& recv) {
  auto info = go_lang::parse_method_recv(recv);
  if (!info) return std::nullopt;
  return RecvOf{info->name, info->ty_name.text_string()};
}

// Whether the Id token names a member after a dot (`x.name`, `pkg.Name`): not a use of a
// variable of that name.
bool is_selected_member(const RawNode& tok) {
  auto p = tok.parent();
  if (!p || !p->is_composite(go_lang::raw(GoNodeKind::SelExpr))) return false;
  for (auto s = tok.prev_sibling(); s; s = s->prev_sibling()) {
    if (is_token(*s, GoTokenKind::Ws) || is_token(*s, GoTokenKind::LineComment) ||
        is_token(*s, GoTokenKind::MultiLineComment))
      continue;
    return is_token(*s, GoTokenKind::Dot);
  }
  return false;
}

// Whether the Id token, which name resolution left without a record, declares a variable of its
// own: a name of a var spec, parameter, type or type switch guard, or a name on the left of a
// `:=` outside the function's outermost block (there `:=` may assign the receiver instead).
bool declares_new(const RawNode& tok, const RawNode& fn) {
  auto p = tok.parent();
  if (!p) return false;
  if (p->is_composite(go_lang::raw(GoNodeKind::IdList)) ||
      p->is_composite(go_lang::raw(GoNodeKind::TyDefSpec)) ||
      p->is_composite(go_lang::raw(GoNodeKind::TyAliasSpec)))
    return true;
  if (!p->is_composite(go_lang::raw(GoNodeKind::IdExpr))) return false;
  auto gp = p->parent();
  if (gp && gp->is_composite(go_lang::raw(GoNodeKind::TySwitchGuardExpr))) return true;
  if (!go_lang::is_assign_lhs(*p)) return false;
  auto stmt = gp ? gp->parent() : std::nullopt;
  if (!stmt) return false;
  if (!go_lang::is_var_dcl_assign_token(*stmt)) return false;
  auto body = go_lang::FnDecl<RawNode>::cast(fn)->body();
  for (auto a = stmt->parent(); a; a = a->parent()) {
    if (body && *a == body->node()) return false;  // the function's own block
    if (a->is_composite(go_lang::raw(GoNodeKind::BlockStmt)) ||
        a->is_composite(go_lang::raw(GoNodeKind::FnLitExpr)) ||
        a->is_composite(go_lang::raw(GoNodeKind::IfStmt)) ||
        a->is_composite(go_lang::raw(GoNodeKind::ForStmt)) ||
        a->is_composite(go_lang::raw(GoNodeKind::SwitchStmt)) ||
        a->is_composite(go_lang::raw(GoNodeKind::SwitchCaseStmt)) ||
        a->is_composite(go_lang::raw(GoNodeKind::SelectCaseStmt)) ||
        a->is_composite(go_lang::raw(GoNodeKind::DefaultCaseStmt)))
      return true;  // an inner scope
  }
  return false;
}

// The tokens that take the new name when the method's receiver `recv_name` becomes `to`; none
// when renaming could change what an identifier of the method refers to.
std::optional<std::vector<core::NodeId>> plan_rename(CmdChecker& cx, const url::Url& url,
                                                     const RawNode& fn, const RawNode& recv_name,
                                                     std::string_view to) {
  try {
    cx.check_decl_on_demand(core::RawRef(fn));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const std::string from = recv_name.text_string();
  // A use of the receiver resolves to the local variable declared by its name token.
  auto is_receiver = [&](const go_ty::RefTarget& t) {
    const auto* v = t.get_if<go_ty::RefTarget::Var>();
    const auto* local = v ? std::get_if<go_ty::VarTarget::Local>(&v->target.v) : nullptr;
    return local && local->id == recv_name.id() && local->url == url;
  };
  auto fn_name = go_lang::child_token(fn, GoTokenKind::Id);
  std::vector<core::NodeId> out{recv_name.id()};
  for (auto it = fn.descendants(); auto n = it.next();) {
    if (!is_token(*n, GoTokenKind::Id) || *n == recv_name || (fn_name && *n == *fn_name)) continue;
    if (is_selected_member(*n)) continue;
    const auto text = n->text();
    if (text.view() == to) return std::nullopt;  // declares or uses the new name
    if (text.view() != from) continue;
    auto target = cx.resolution.decl_ref_of_node(core::RawRef(*n));
    if (!target) {
      // Declaring names have no record; one declares a new variable unless it is a `:=` in the
      // function's own block, where it may assign the receiver.
      if (declares_new(*n, fn)) continue;
      return std::nullopt;
    }
    if (is_receiver(*target)) {
      if (to == "_") return std::nullopt;  // a blank receiver cannot be used
      out.push_back(n->id());
    }
  }
  return out;
}

struct Candidate {
  url::Url url;
  core::NodeId fn;
  std::vector<core::NodeId> renamed;  // empty: failed
};

// The methods of type `ty_name` in the package's files whose receiver is named other than `to`.
std::vector<std::pair<go_lang::GoFile, RawNode>> other_named(const CmdCtx& ctx,
                                                             const std::string& ty_name,
                                                             std::string_view to) {
  std::vector<std::pair<go_lang::GoFile, RawNode>> out;
  for (const go_lang::GoFile& f : ctx.pack.files()) {
    if (f.pack_name() != ctx.pack.name()) continue;
    const RawNode root = f.ast();
    for (const RawNode& d : root.children()) {
      auto fn = go_lang::FnDecl<RawNode>::cast_ref(d);
      if (!fn) continue;
      auto mr = fn->recv();
      auto r = mr ? recv_of(mr->node()) : std::nullopt;
      if (!r || r->ty_name != ty_name || !r->name || r->name->text().view() == to) continue;
      out.emplace_back(f, d);
    }
  }
  return out;
}

class SyncRecvNames final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "sync.receiver.names"; }
  bool needs_types() const override { return true; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    for (const RawNode& t : tokens_at_start(ctx)) {
      auto recv = ancestor_of_kind(t, GoNodeKind::MethodReceiver);
      if (!recv) continue;
      auto r = recv_of(*recv);
      if (!r || !r->name) continue;
      // Offered only where another method's receiver has another name.
      if (other_named(ctx, r->ty_name, r->name->text_string()).empty()) return;
      offer(out, {"Sync receiver names", CmdKind::RefactorRewrite, encode_node_id(recv->id())});
      return;
    }
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    const RawNode recv = cmd_node(ctx.file, decode_node_id(args));
    cast_node<go_lang::MethodReceiver>(recv);
    auto at = recv_of(recv);
    if (!at || !at->name) throw_failed();
    const std::string ty_name = at->ty_name;
    const std::string to = at->name->text_string();

    auto cx = checker_around(ctx, recv);
    if (!cx) throw_failed();

    std::vector<Candidate> cands;
    for (const auto& [f, d] : other_named(ctx, ty_name, to)) {
      auto r = recv_of(go_lang::FnDecl<RawNode>::cast_ref(d)->recv()->node());
      Candidate c{f.url(), d.id(), {}};
      // Files the build leaves out are not checked with the package: nothing is known.
      if (ctx.pack.counts(f))
        if (auto plan = plan_rename(*cx, f.url(), d, *r->name, to)) c.renamed = std::move(*plan);
      cands.push_back(std::move(c));
    }
    if (cands.empty())
      return refusal(ctx.file.url(), recv.offset(),
                     "Every receiver of " + ty_name + " is named " + to);

    go_lang::StGoPack copy = ctx.pack.convert_to_st();
    std::size_t updated = 0;
    for (const Candidate& c : cands) {
      if (c.renamed.empty()) continue;
      ++updated;
      auto file = copy.file_by_url(c.url);
      if (!file) throw CmdFailure(CmdError::internal("sync_recv_names: file missing in copy"));
      const core::StNode root = file->ast();
      for (core::NodeId id : c.renamed) {
        auto tok = core::StNode::if_attached(root.model(), id);
        if (!tok) throw_no_node();
        tok->set_token_text(to);
      }
    }

    CodeCmdResult res;
    res.url = ctx.file.url();
    res.edits = changed_file_edits(ctx.pack, copy, ctx.file.url());
    auto doc = copy.file_by_url(ctx.file.url());
    if (!doc) throw CmdFailure(CmdError::internal("sync_recv_names: document missing in copy"));
    const core::StNode doc_root = doc->ast();
    (void)doc_root.len();  // lengths up to date after the renames
    auto offset_of = [&](core::NodeId id) -> std::uint32_t {
      auto n = core::StNode::if_attached(doc_root.model(), id);
      if (!n) throw_no_node();
      return n->offset();
    };
    const std::uint32_t caret = offset_of(at->name->id());
    res.changes.push_back(caret_at(caret));
    const bool all = updated == cands.size();
    res.changes.push_back(AnnotateLine{
        "Updated " + std::to_string(updated) + " / " + std::to_string(cands.size()) + " Receivers",
        caret, all ? AnnotationKind::Info : AnnotationKind::Warn});
    for (bool ok : {true, false})
      for (const Candidate& c : cands)
        if (c.url == ctx.file.url() && c.renamed.empty() != ok)
          res.changes.push_back(AnnotateLine{ok ? "Updated" : "Failed To Update", offset_of(c.fn),
                                             ok ? AnnotationKind::Info : AnnotationKind::Warn});
    return res;
  }
};

}  // namespace

std::shared_ptr<const RawCodeCmd> make_sync_receiver_names() {
  return std::make_shared<SyncRecvNames>();
}

}  // namespace qelvish::go_code_cmds
