// remove.unused.init: the quick fix of an "unused.write" finding on a declaration: the variable
// is declared with its type and without the value nobody reads.
//
//   var n = len(s)      ->   var n int            "Remove unused init"
//   p := newPoint()     ->   _ = newPoint()       "Convert to var without init"
//                            var p *geo.Point     (geo imported when needed)
//
// A value that calls something or receives from a channel, or holds the last read of a local
// variable or the last use of an import, stays as `_ = value` before the declaration (before,
// so that the names in it still mean what they meant). Offered only where the type can be
// written at the place and the declaration can stand there: not for a type parameter, a type
// of another package that is not exported or may not be imported here, a local type hidden at
// the place, a type that could not be computed, a function literal value, a declaration holding
// a comment, nor for a `:=` in an if, for or switch header.

#include <set>

#include "go/code_cmd/common.hpp"
#include "go/code_cmds/args.hpp"
#include "go/code_cmds/func_like.hpp"
#include "go/code_cmds/queries.hpp"
#include "go/code_cmds/stmt_rewrites.hpp"
#include "go/code_cmds/stmt_scope.hpp"
#include "go/code_cmds/written.hpp"
#include "go/code_mods/imports.hpp"
#include "go/lang/factory/factory.hpp"
#include "go/lang/sc_list/sc_list.hpp"
#include "go/proj/snapshot.hpp"
#include "go/ty/check/checker.hpp"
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

// The declaration that replaces the statement, worked out on the document's own tree.
struct NewDecl {
  std::string text;  // "var x T"
  std::vector<go_code_mods::NewImport> imports;
  bool keep_value = false;  // the value stays as `_ = value`
};

// The arguments of a finding's declaration; none when it is no single-name declaration.
std::optional<InitData> init_data_of(const RawNode& n) {
  auto site = write_site(n);
  if (!site) return std::nullopt;
  if (const auto* a = std::get_if<DeclSite<RawNode>::Assign>(&site->v)) {
    auto lhs = a->stmt.lhs();
    if (!lhs || go_lang::expr_children(std::optional(lhs->node())).collect().size() != 1)
      return std::nullopt;
    return InitData{InitData::Assign, {a->stmt.node().id(), a->id_expr.node().id()}};
  }
  if (const auto* v = std::get_if<DeclSite<RawNode>::Var>(&site->v)) {
    std::size_t specs = 0, names = 0;
    for (const RawNode& c : v->decl.node().children())
      if (c.is_composite(go_lang::raw(GoNodeKind::VarSpec))) ++specs;
    for (const RawNode& d : v->spec.node().descendants())
      if (d.is_token_of(go_lang::raw(GoTokenKind::Id)) && d.parent() &&
          d.parent()->is_composite(go_lang::raw(GoNodeKind::IdList)))
        ++names;
    if (specs != 1 || names != 1) return std::nullopt;
    return InitData{InitData::VarInit, {v->decl.node().id(), v->spec.node().id(), v->id.id()}};
  }
  return std::nullopt;
}

// Whether every type name inside `ty` that the text writes unqualified names that type at the
// place: a local type must be the declaration visible there, a type of the package must not be
// hidden by a local one.
bool names_resolve(const go_ty::TyTable& t, TyId ty, const go_lang::GoPackId& pid,
                   const go_lang::GoFile& file, std::span<const go_ty::OwnedDeclRef> defs,
                   int depth = 0) {
  if (depth > 64) return false;
  const TyData d = t.data_of(ty);
  const auto visible_ty = [&](std::string_view name) -> const go_ty::OwnedDeclRef::TyTarget* {
    for (const auto& def : defs) {
      if (const auto* x = def.get_if<go_ty::OwnedDeclRef::Ty>(); x && x->name == name)
        return &x->target;
      if (const auto* x = def.get_if<go_ty::OwnedDeclRef::TyAlias>(); x && x->name == name)
        return &x->target;
    }
    return nullptr;
  };
  if (const auto* l = d.get_if<TyData::Local>()) {
    // A type parameter has no type the declaration could name outside its own function.
    if (is_ty_param_decl(file, l->file, l->node)) return false;
    const auto* target = visible_ty(l->name);
    const auto* local =
        target ? std::get_if<go_ty::OwnedDeclRef::TyTarget::Local>(&target->v) : nullptr;
    return local && local->id == l->node;
  }
  if (const auto* n = d.get_if<TyData::Named>()) {
    if (n->path != pid.path) return true;
    const auto* target = visible_ty(n->name);
    return target && std::holds_alternative<go_ty::OwnedDeclRef::TyTarget::QName>(target->v);
  }
  if (const auto* p = d.get_if<TyData::Ptr>())
    return names_resolve(t, p->elem, pid, file, defs, depth + 1);
  if (const auto* s = d.get_if<TyData::Slice>())
    return names_resolve(t, s->elem, pid, file, defs, depth + 1);
  if (const auto* a = d.get_if<TyData::Arr>())
    return names_resolve(t, a->elem, pid, file, defs, depth + 1);
  if (const auto* c = d.get_if<TyData::Chan>())
    return names_resolve(t, c->elem, pid, file, defs, depth + 1);
  if (const auto* m = d.get_if<TyData::Map>())
    return names_resolve(t, m->key, pid, file, defs, depth + 1) &&
           names_resolve(t, m->value, pid, file, defs, depth + 1);
  if (const auto* i = d.get_if<TyData::Inst>()) {
    if (!names_resolve(t, i->base, pid, file, defs, depth + 1)) return false;
    for (TyId arg : t.ty_list(i->args))
      if (!names_resolve(t, arg, pid, file, defs, depth + 1)) return false;
  }
  return true;
}

// Whether the text names an unexported member of a package (`q.name`).
bool names_unexported(std::string_view text) {
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] != '.') continue;
    const char before = text[i - 1], after = text[i + 1];
    const bool qualifier = std::isalnum(static_cast<unsigned char>(before)) || before == '_';
    if (qualifier && (std::islower(static_cast<unsigned char>(after)) || after == '_')) return true;
  }
  return false;
}

// The declaration for `data`, or none when the command cannot write one here.
std::optional<NewDecl> plan_decl(const CmdCtx& ctx, const InitData& data) {
  const RawNode stmt = cmd_node(ctx.file, data.nodes.at(0));
  const RawNode name_node = cmd_node(ctx.file, data.nodes.back());
  std::optional<RawNode> value;
  std::optional<RawNode> name_tok;
  if (data.kind == InitData::Assign) {
    const auto assign = cast_node<go_lang::AssignStmt>(stmt);
    cast_node<go_lang::IdExpr>(name_node);
    if (assign.op() != go_lang::AssignOp::VarDclAssign || !is_list_stmt(stmt)) return std::nullopt;
    // Broken code (`x := else ...`) leaves the right side out.
    if (!assign.rhs()) return std::nullopt;
    name_tok = go_lang::child_token(name_node, GoTokenKind::Id);
    const auto right = go_lang::expr_children(std::optional(assign.rhs()->node())).collect();
    if (right.size() != 1) return std::nullopt;
    value = right[0].node();
  } else {
    cast_node<go_lang::VarDecl>(stmt);
    if (!name_node.is_token_of(go_lang::raw(GoTokenKind::Id))) throw_cast("Id", name_node.kind());
    name_tok = name_node;
    auto spec = cast_node<go_lang::VarSpec>(cmd_node(ctx.file, data.nodes.at(1)));
    if (!is_list_stmt(stmt)) return std::nullopt;
    // The value: the one expression after "=".
    bool after_assign = false;
    for (const RawNode& c : spec.node().children()) {
      if (c.is_token_of(go_lang::raw(GoTokenKind::Assign))) after_assign = true;
      if (after_assign && c.is_composite(go_lang::raw(GoNodeKind::ExprList))) {
        const auto values = go_lang::expr_children(std::optional(c)).collect();
        if (values.size() != 1) return std::nullopt;
        value = values[0].node();
      }
    }
    if (!value) return std::nullopt;  // nothing to remove
  }
  // A comment inside the declaration would go with it.
  if (!name_tok || !value || value->is_composite(go_lang::raw(GoNodeKind::FnLitExpr)) ||
      has_comment(stmt))
    return std::nullopt;
  auto fn = enclosing_func(stmt);
  if (!fn) return std::nullopt;

  auto cx = checker_around(ctx, stmt);
  if (!cx) return std::nullopt;
  std::optional<TyId> ty = cx->decl_node_ty(core::RawRef(name_node));
  if (!ty) ty = cx->decl_node_ty(core::RawRef(*name_tok));
  if (!ty) return std::nullopt;
  const go_ty::TyTable& table = cx->table;
  bool ty_var = false;
  go_ty::visit_ty(table, *ty, ty_var);
  if (ty_var || go_ty::has_err_ty(table, *ty)) return std::nullopt;
  const TyData d = table.data_of(*ty);
  for (bool unfit : {d.is<TyData::Pack>(), d.is<TyData::Tuple>(), d.is<TyData::Nil>(),
                     d.is<TyData::Union>(), d.is<TyData::Tilde>(), d.is<TyData::Err>()})
    if (unfit) return std::nullopt;

  go_proj::ProjStubProvider stubs(ctx.snap.stub_provider());
  const std::vector<go_ty::OwnedDeclRef> defs = go_ty::resolve_at(ctx.pack, stubs, stmt, false);
  if (!names_resolve(table, *ty, ctx.pack.pid(), ctx.file, defs)) return std::nullopt;
  std::set<std::string> paths;
  go_ty::collect_ty_packs(table, *ty, paths);
  const go_code_mods::ImportChanges plan = go_code_mods::plan_pack_imports(
      ctx.snap, ctx.pack.pid(), defs, std::vector<std::string>(paths.begin(), paths.end()));
  if (!plan.ok()) return std::nullopt;
  std::string ty_text;
  if (!go_ty::write_ty_as_go(table, *ty, plan.qualifier(), ty_text) || names_unexported(ty_text))
    return std::nullopt;
  return NewDecl{"var " + name_tok->text_string() + " " + ty_text, plan.new_imports,
                 value_must_stay(ctx.file.ast(), fn->node, *value)};
}

class RemoveUnusedInit final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "remove.unused.init"; }

  void actions(const CmdCtx& ctx, std::span<const Diag> diags, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    auto d = shortest_unused_write(diags, true);
    if (!d) return;
    const RawNode root = ctx.file.ast();
    auto n = RawNode::if_attached(root.shared_tree(), d->id);
    if (!n) return;
    auto data = init_data_of(*n);
    if (!data) return;
    try {
      if (!plan_decl(ctx, *data)) return;
    } catch (const CmdFailure&) {
      return;
    }
    offer(out,
          {data->kind == InitData::Assign ? "Convert to var without init" : "Remove unused init",
           CmdKind::QuickFix, encode_arg(*data)});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    const auto data = decode_arg<InitData>(args);
    const std::optional<NewDecl> planned = plan_decl(ctx, data);
    if (!planned) throw_failed();

    EditCopy copy(ctx);
    const StNode stmt = copy.node(data.nodes.at(0));
    const core::StModel& tree = copy.root().model();
    auto decl = go_lang::factory::mk_stmt(tree, planned->text);
    if (!decl) throw_failed();
    std::vector<StNode> relayout;
    if (planned->keep_value) {
      // The value, moved out of the old statement before it goes.
      std::optional<StNode> value;
      if (data.kind == InitData::Assign) {
        auto v = go_code_cmd::cast_node<go_lang::AssignStmt>(stmt).rhs_at(0);
        if (v) value = v->node();
      } else {
        const StNode spec = copy.node(data.nodes.at(1));
        bool after_assign = false;
        for (const StNode& c : spec.children()) {
          if (c.is_token_of(go_lang::raw(GoTokenKind::Assign))) after_assign = true;
          if (after_assign && c.is_composite(go_lang::raw(GoNodeKind::ExprList)))
            if (auto v = go_lang::child<go_lang::Expr>(c)) value = v->node();
        }
      }
      auto blank = go_lang::factory::mk_stmt(tree, "_ = 1");
      if (!value || !blank) throw_failed();
      auto placeholder = go_code_cmd::cast_node<go_lang::AssignStmt>(blank->node()).rhs_at(0);
      if (!placeholder) throw_failed();
      value->detach();
      placeholder->node().insert_before(*value);
      placeholder->node().detach();
      stmt.insert_before(blank->node());
      stmt.insert_before(tree.new_token(go_lang::raw(GoTokenKind::Ws), "\n"));
      relayout.push_back(blank->node());
    }
    stmt.insert_before(decl->node());
    stmt.detach();
    relayout.push_back(decl->node());
    if (auto imports = go_code_mods::add_imports(copy.root(), planned->imports))
      relayout.push_back(imports->node());
    copy.reprint(relayout);
    return copy.finish();
  }
};

}  // namespace

std::shared_ptr<const RawCodeCmd> make_remove_unused_init() {
  return std::make_shared<RemoveUnusedInit>();
}

}  // namespace qelvish::go_code_cmds
