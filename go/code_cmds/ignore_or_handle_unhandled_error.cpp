// ignore.or.handle.unhandled.error: the quick fixes of an "inspection.ignore.err" finding, a call
// statement that drops an error result. With `f` returning (int, error) inside a function
// returning (string, error):
//
//   f()   ->   _, err := f()                            "Handle unhandled error"
//              if err != nil {
//                  return "", err
//              }
//
//   "Wrap and return error" returns `"", fmt.Errorf("TODO %w", err)` (fmt imported when needed),
//   "Panic on unhandled error" panics with err, "Ignore unhandled error" writes `_, _ = f()`.
//
// The other results of the enclosing function get the zero value of their type ("", 0, false,
// T{} for structs and arrays, nil for pointers, slices, maps, channels, functions and
// interfaces, *new(T) for a type parameter). An `err` variable visible at the statement is
// reused (`_, err = f()`); otherwise a new one is declared, named err, or err1, err2 ... when a
// later statement of the block declares err, or mentions it while something else named err is
// visible (a new `err` would collide with the declaration or capture the mention).

#include "core/core/base/algo.hpp"
#include "go/code_cmd/common.hpp"
#include "go/code_cmds/args.hpp"
#include "go/code_cmds/checker.hpp"
#include "go/code_cmds/func_df.hpp"
#include "go/code_cmds/names.hpp"
#include "go/code_cmds/queries.hpp"
#include "go/code_cmds/stmt_rewrites.hpp"
#include "go/code_cmds/stmt_scope.hpp"
#include "go/code_mods/imports.hpp"
#include "go/lang/factory/factory.hpp"
#include "go/proj/snapshot.hpp"
#include "go/ty/check/checker.hpp"
#include "go/ty/check/ty_conv.hpp"
#include "go/ty/rel/underlying.hpp"
#include "go/ty/resolve/names_at.hpp"
#include "go/ty/ty/text.hpp"
#include "go/ty/ty/visit.hpp"

namespace qelvish::go_code_cmds {

using namespace go_code_cmd;
using core::RawNode;
using core::StNode;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;
using go_ty::TyData;
using go_ty::TyId;

namespace {

struct Choice {
  HandleKind kind;
  const char* title;
};
constexpr Choice kChoices[] = {
    {HandleKind::Handle, "Handle unhandled error"},
    {HandleKind::Wrap, "Wrap and return error"},
    {HandleKind::Panic, "Panic on unhandled error"},
    {HandleKind::Ignore, "Ignore unhandled error"},
};

// The result types of the innermost function around `n`, in order.
std::vector<TyId> result_tys(CmdChecker& cx, const RawNode& n) {
  auto fn = enclosing_func(n);
  if (!fn) return {};
  auto sign = go_lang::child<go_lang::FuncSign>(fn->node);
  if (!sign) return {};
  auto conv = cx.conv_ctx();
  const go_ty::SignId sid =
      go_ty::sign_from_func_sign<core::SharedLayer>(conv, core::RawRef(sign->node()));
  const auto results = cx.table.ty_list(cx.table.sign(sid).results);
  return {results.begin(), results.end()};
}

const std::string& def_name(const go_ty::OwnedDeclRef& d) {
  return std::visit([](const auto& v) -> const std::string& { return v.name; }, d.v);
}

// Whether the visible declaration is a local variable of type `error`, which the new statement
// may assign with `=` (a package-level one would be overwritten for every caller; one of another
// type would not take the error).
const go_ty::OwnedDeclRef::VarTarget::Local* local_var(const go_ty::OwnedDeclRef& decl) {
  const auto* var = decl.get_if<go_ty::OwnedDeclRef::Var>();
  return var ? std::get_if<go_ty::OwnedDeclRef::VarTarget::Local>(&var->target.v) : nullptr;
}

bool local_error_var(CmdChecker* cx, const go_ty::OwnedDeclRef& decl) {
  const auto* local = local_var(decl);
  if (!local || !cx) return false;
  auto node = cx->node_at(local->url, local->id);
  if (!node) return false;
  auto ty = cx->decl_node_ty(*node);
  return ty && is_error_ty(cx->table, *ty);
}

class IgnoreOrHandle final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "ignore.or.handle.unhandled.error"; }

  void actions(const CmdCtx& ctx, std::span<const Diag> diags, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    const Diag* d = shortest_diag(diags, go_checker::kUnhandledErrorId);
    if (!d) return;
    auto data = d->unhandled_error_data();
    if (!data) return;
    auto stmt = live_expr_stmt(ctx.file.ast(), data->expr_stmt_id);
    if (!stmt) return;
    // A statement of a block; not one of a case clause (those stand in the switch's block).
    auto parent = stmt->parent();
    if (!parent || !parent->is_composite(go_lang::raw(GoNodeKind::BlockStmt)) ||
        is_case_clauses_block(*parent))
      return;
    for (const Choice& c : kChoices) {
      if (c.kind == HandleKind::Wrap && !data->ret_count) continue;
      offer(out, {c.title, CmdKind::RefactorRewrite,
                  encode_arg(IgnoreOrHandleData{data->expr_stmt_id, data->res_count,
                                                data->ret_count, c.kind})});
    }
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    const auto data = decode_arg<IgnoreOrHandleData>(args);
    const RawNode shared = cmd_node(ctx.file, data.expr_stmt_id);
    cast_node<go_lang::ExprStmt>(shared);
    const HandleKind kind = data.handle_kind;

    // Names and the plan for package fmt, from the resolution of the package's checker (the one
    // requests share, with the declaration around the statement checked). Ignoring needs none.
    const bool needs_names = kind != HandleKind::Ignore;
    const CheckerHandle cx = needs_names ? checker_around(ctx, shared) : nullptr;
    go_proj::ProjStubProvider stubs(ctx.snap.stub_provider());
    std::vector<go_ty::OwnedDeclRef> defs;
    if (needs_names)
      defs =
          cx ? visible_defs(ctx, *cx, shared) : go_ty::resolve_at(ctx.pack, stubs, shared, false);
    const go_code_mods::ImportCandidate fmt_pack{"fmt", "fmt", false};
    const go_code_mods::ImportChanges plan =
        go_code_mods::plan_imports(ctx.snap, ctx.pack.pid(), defs, std::span(&fmt_pack, 1));
    const std::string fmt_name = plan.name_of("fmt").value_or("fmt");

    std::string err = "err";
    bool reuse_err = false;
    if (kind != HandleKind::Ignore) {
      NameSet taken;
      const go_ty::OwnedDeclRef* visible_err = nullptr;
      for (const auto& def : defs) {
        taken.insert(def_name(def));
        if (def_name(def) == "err") visible_err = &def;
      }
      if (visible_err && local_error_var(cx.get(), *visible_err)) {
        reuse_err = true;
      } else {
        // A new variable, named err unless a later statement of the block declares err (the
        // two would collide) or, with something else named err visible, mentions it (the new
        // variable would capture the mention).
        // A local variable err of another type may stand in this very block: a new err there
        // would be no new variable.
        bool clash = visible_err && local_var(*visible_err);
        for (auto s = shared.next_sibling(); s; s = s->next_sibling()) {
          if (!is_stmt_node(*s)) continue;
          std::vector<std::string> declared;
          declared_names(*s, declared);
          clash = clash || std::find(declared.begin(), declared.end(), "err") != declared.end() ||
                  (visible_err && mentions_any(*s, {"err"}));
          for (auto it = s->descendants(); auto n = it.next();)
            if (n->is_token_of(go_lang::raw(GoTokenKind::Id))) taken.insert(n->text_string());
        }
        if (clash) err = unique_name_among(taken, "err");
      }
    }

    // The handling statement.
    std::string handling = "panic(" + err + ")";
    if (data.ret_count && kind != HandleKind::Panic && kind != HandleKind::Ignore) {
      if (!cx) throw_failed();
      const std::vector<TyId> results = result_tys(*cx, shared);
      if (results.size() != *data.ret_count + 1) throw_failed();
      const auto q = plan.qualifier();
      handling = "return ";
      for (std::uint64_t i = 0; i < *data.ret_count; ++i) {
        auto zero = zero_value(*cx, ctx.file, results[i], q);
        if (!zero) throw_failed();
        handling += *zero + ", ";
      }
      handling += kind == HandleKind::Wrap ? fmt_name + ".Errorf(\"TODO %w\", " + err + ")" : err;
    } else if (kind == HandleKind::Wrap) {
      throw_failed();
    }

    EditCopy copy(ctx);
    const auto stmt = copy.node_as<go_lang::ExprStmt>(data.expr_stmt_id);
    auto call = go_lang::child<go_lang::Expr>(stmt.node());
    if (!call) throw_failed();
    const core::StModel& tree = copy.root().model();

    std::string names;
    for (std::uint64_t i = 0; i < data.res_count; ++i) names += "_, ";
    names += kind == HandleKind::Ignore ? "_" : err;
    const bool declares = kind != HandleKind::Ignore && !reuse_err;
    auto made = go_lang::factory::mk_stmt(tree, names + (declares ? " := 1" : " = 1"));
    if (!made) throw_failed();
    const auto assign = go_code_cmd::cast_node<go_lang::AssignStmt>(made->node());
    auto placeholder = assign.rhs_at(0);
    if (!placeholder) throw_failed();
    call->node().detach();
    placeholder->node().insert_before(call->node());
    placeholder->node().detach();
    stmt.node().insert_before(assign.node());
    stmt.node().detach();

    if (kind == HandleKind::Ignore) {
      copy.reprint({assign.node()});
      const std::uint32_t at = copy.offset_of(assign.node());
      return copy.finish({caret_at(data.res_count == 0 ? at : at + 1)});
    }

    auto check = go_lang::factory::mk_stmt(tree, "if " + err + " != nil {\n" + handling + "\n}");
    if (!check) throw_failed();
    assign.node().insert_after(check->node());
    assign.node().insert_after(tree.new_token(go_lang::raw(GoTokenKind::Ws), "\n"));
    std::vector<StNode> relayout = {assign.node(), check->node()};
    if (kind == HandleKind::Wrap) {
      std::vector<go_code_mods::NewImport> imports;
      for (const auto& imp : plan.new_imports)
        if (imp.path == "fmt") imports.push_back(imp);
      if (auto decl = go_code_mods::add_imports(copy.root(), imports))
        relayout.push_back(decl->node());
    }
    copy.reprint(relayout);

    // Select the handling statement: the one statement of the if's block.
    auto body = go_lang::IfStmt<StNode>::cast(check->node())->then_block();
    std::optional<StNode> inner;
    if (body)
      for (const StNode& c : body->node().children())
        if (go_lang::Stmt<StNode>::can_cast(c)) inner = c;
    if (!inner) return copy.finish();
    return copy.finish({go_code_cmd::SetSelection{{copy.offset_of(*inner), inner->len()}}});
  }
};

}  // namespace

std::shared_ptr<const RawCodeCmd> make_ignore_or_handle_unhandled_error() {
  return std::make_shared<IgnoreOrHandle>();
}

}  // namespace qelvish::go_code_cmds
