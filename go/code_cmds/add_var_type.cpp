// add.var.type: writes the type the checker computed for a variable into its declaration.
//
//   var r = bufio.NewReader(os.Stdin)   ->   var r *bufio.Reader = bufio.NewReader(os.Stdin)
//
// Offered, when the user asks for actions, on a `var` declaration of one name with one value and
// no type (the cursor on `var`, the name or `=`), only where the type can be written at the
// declaration and mean the same there: no type parameter, no unexported type of another package, no
// type of another function, no package-level or predeclared name hidden at the place, no package
// the file may not import. Packages the type mentions are written with the qualifiers of the import
// plan and imported when missing; inside a function, locals that would hide such a qualifier get
// new names first. The caret ends up right after the type.

#include <set>

#include "core/core/base/algo.hpp"
#include "go/code_cmd/args.hpp"
#include "go/code_cmd/common.hpp"
#include "go/code_cmds/queries.hpp"
#include "go/code_cmds/stmt_rewrites.hpp"
#include "go/code_cmds/ty_at_place.hpp"
#include "go/code_mods/adapt_frag.hpp"
#include "go/code_mods/imports.hpp"
#include "go/code_mods/pass_var_rename.hpp"
#include "go/code_mods/scope_names.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/factory/factory.hpp"
#include "go/lang/sc_list/imports.hpp"
#include "go/query/pack_checker.hpp"
#include "go/ty/check/checker.hpp"
#include "go/ty/ty/subst.hpp"
#include "go/ty/ty/text.hpp"
#include "go/ty/ty/visit.hpp"

namespace qelvish::go_code_cmds {

using namespace go_code_cmd;
using core::RawNode;
using core::StNode;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;

namespace {

// The name token of a declaration `var x = v` (one spec, one name, one value, no type).
template <typename N>
std::optional<N> single_untyped_name(const go_lang::VarDecl<N>& decl) {
  if (decl.is_const()) return std::nullopt;
  auto specs = decl.specs();
  if (specs.size() != 1) return std::nullopt;
  const N spec = specs.front().node();
  if (go_lang::child<go_lang::Type>(spec)) return std::nullopt;
  auto ids = go_lang::child<go_lang::IdList>(spec);
  auto values = go_lang::child<go_lang::ExprList>(spec);
  if (!ids || !values) return std::nullopt;
  std::optional<N> name;
  std::size_t names = 0;
  for (const N& c : ids->node().children())
    if (c.is_token_of(go_lang::raw(GoTokenKind::Id))) {
      if (!name) name = c;
      ++names;
    }
  std::size_t exprs = 0;
  for (const N& c : values->node().children()) exprs += go_lang::Expr<N>::can_cast(c);
  if (names != 1 || exprs != 1) return std::nullopt;
  return name;
}

// What the body needs: the type's text, the imports it needs and the renames that keep their
// qualifiers visible.
struct Prepared {
  std::string text;
  std::vector<go_code_mods::NewImport> imports;
  go_code_mods::RenameMap renames;
};

// `cx` has the declaration checked (the request's checker when offering); the names visible
// there come from its resolution, so neither offering nor running (`running`) resolves the
// package again.
std::optional<Prepared> prepare(const CmdCtx& ctx, CmdChecker& cx, const RawNode& decl,
                                const RawNode& name, bool running) {
  go_ty::TyTable& table = cx.table;
  std::optional<go_ty::TyId> ty;
  try {
    ty = cx.spec_name_ty(core::RawRef(name));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!ty) return std::nullopt;
  const go_ty::TyId t = go_ty::strip_variadic(table, *ty);

  const auto stubs = ctx.snap.stub_provider();
  const go_lang::NodeCtx at = go_lang::node_ctx(ctx.pack, decl);
  const std::vector<go_code_mods::Def> here = visible_defs(ctx, cx, decl);
  const go_lang::GoPackId& pid = ctx.pack.pid();
  if (!ty_writable_at(table, t, pid.path, here)) return std::nullopt;

  std::set<std::string> paths;
  go_ty::collect_ty_packs(table, t, paths);
  paths.erase(pid.path);
  paths.erase("builtin");
  auto top = go_code_mods::top_level_decl_of(decl);
  // At the top level the names visible are the file's.
  std::vector<go_code_mods::Def> in_file;
  const std::vector<go_code_mods::Def>& file_defs =
      top && *top == decl ? here : (in_file = visible_defs(ctx, cx, ctx.file.ast()));
  const go_code_mods::ImportChanges plan = go_code_mods::plan_pack_imports(
      ctx.snap, pid, file_defs, std::vector<std::string>(paths.begin(), paths.end()));
  if (!plan.ok()) return std::nullopt;
  Prepared p;
  if (!go_ty::write_ty_as_go(table, t, plan.qualifier(), p.text)) return std::nullopt;
  p.imports = plan.new_imports;

  // Inside a function, locals must not hide the qualifiers the type is written with.
  std::vector<std::string> quals;
  for (const std::string& path : paths)
    if (auto q = plan.name_of(path); q && !q->empty()) quals.push_back(*q);
  if (!quals.empty() && top && *top != decl) {
    // A local named like a qualifier, visible at the declaration.
    bool hidden = false;
    for (const go_code_mods::Def& d : here) {
      const std::string& n =
          std::visit([](const auto& v) -> const std::string& { return v.name; }, d.v);
      if (std::find(quals.begin(), quals.end(), n) == quals.end()) continue;
      const auto* var = d.get_if<go_code_mods::Def::Var>();
      hidden = hidden || !var ||
               !std::holds_alternative<go_ty::BasicVarTarget<std::string>::Pack>(var->target.v);
    }
    // The body renames what the pass finds; an offer needs the pass only for a hidden
    // qualifier, which the pass must rename, or it would name the local instead.
    if (running || hidden)
      p.renames = go_code_mods::collect_var_renames_at(stubs, at, *top, {}, quals);
    if (hidden && p.renames.empty()) return std::nullopt;
  }
  return p;
}

class AddVarType final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "add.var.type"; }

  // Offered from the checker of a request the user invoked, which has the declaration around
  // the cursor checked; never on the cursor moves that carry none.
  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker* checker,
               std::vector<CmdAction>& out) const override {
    if (!checker) return;
    for (const RawNode& t : tokens_at_start(ctx)) {
      auto decl = enclosing_var_decl(t);
      if (!decl) continue;
      // The first token in a declaration decides.
      auto name = single_untyped_name(*decl);
      if (!name) return;
      // Memoised: the request has checked the declaration already.
      go_query::check_enclosing_top_decl(*checker, decl->node());
      if (prepare(ctx, *checker, decl->node(), *name, false))
        offer(out, {"Add var type", CmdKind::RefactorRewrite, encode_node_id(decl->node().id())});
      return;
    }
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    const core::NodeId id = decode_node_id(args);
    const RawNode decl = cmd_node(ctx.file, id);
    auto name = single_untyped_name(cast_node<go_lang::VarDecl>(decl));
    if (!name) throw_failed();
    auto cx = checker_around(ctx, decl);
    auto p = cx ? prepare(ctx, *cx, decl, *name, true) : std::nullopt;
    if (!p)
      return refusal(ctx.file.url(), decl.offset(), "Can't Add Type: it can't be written here");

    EditCopy copy(ctx);
    const core::StModel& model = copy.root().model();
    go_code_mods::apply_renames(model, p->renames);
    const auto st_decl = copy.node_as<go_lang::VarDecl>(id);
    const StNode spec = st_decl.specs().front().node();
    auto ids = go_lang::child<go_lang::IdList>(spec);
    if (!ids) throw_failed();
    auto ty = go_lang::factory::mk_type(model, p->text);
    if (!ty) throw CmdFailure(CmdError::internal("add_var_type: " + ty.error().message));
    StNode ws = model.new_token(go_lang::raw(GoTokenKind::Ws), " ");
    ids->node().insert_after(ws);
    ws.insert_after(ty->node());
    std::vector<StNode> reprint{spec};
    add_planned_imports(copy.root(), p->imports, reprint);
    copy.reprint(reprint);
    return copy.finish({caret_at(end_of(copy, ty->node()))});
  }
};

}  // namespace

std::shared_ptr<const RawCodeCmd> make_add_var_type() {
  return std::make_shared<AddVarType>();
}

}  // namespace qelvish::go_code_cmds
