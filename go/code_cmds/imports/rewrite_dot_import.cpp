// rewrite.dot.import: turns a dot import into a plain (or named) one and qualifies every use
// the dot import served: the package's functions, variables, constants and types alike.
//
//   import . "strings"         import "strings"
//   var s = ToUpper("a")  ->   var s = strings.ToUpper("a")
//   var b Builder              var b strings.Builder
//
// The qualifier is the package's own name unless a name visible at a use (or in the file
// scope, where the import's name lives) takes it: then the name followed by 1, 2, ... and the
// import is named. Offered on the dot or the path of a dot import of a package the project
// knows, other than the document's own (an external test package's import of the package under
// test is offered).

#include <map>

#include "go/code_cmd/args.hpp"
#include "go/code_cmd/common.hpp"
#include "go/code_cmds/names.hpp"
#include "go/lang/factory/factory.hpp"
#include "go/proj/snapshot.hpp"
#include "go/ty/resolve/names_at.hpp"
#include "go/ty/resolve/scope_map.hpp"
#include "go/ty/stubbuild/stub_build.hpp"
#include "go/ty/stubbuild/unused_imports_impl.hpp"

namespace qelvish::go_code_cmds {

using namespace go_code_cmd;
using core::RawNode;
using core::RawRef;
using core::StNode;
using go_lang::GoTokenKind;
using go_lang::ImportSpec;

namespace {

std::string ref_name(const go_ty::RefTarget& r) {
  return std::visit([](const auto& x) { return std::string(x.name); }, r.v);
}

struct DotImportPlan {
  std::string path;
  std::string name;
  bool plain = true;
  std::vector<core::NodeId> uses;
};

DotImportPlan plan_dot_import(const go_lang::GoPack& pack, const go_lang::GoFile& file,
                              const go_ty::StubProvider& stubs,
                              const go_lang::ImportSpec<RawNode>& spec) {
  auto path = spec.path();
  if (!path || !go_lang::child_token(spec.node(), GoTokenKind::Dot))
    throw CmdFailure(CmdError::invalid("rewrite_dot_import: not a dot import"));
  auto stub = stubs.get_stub(go_lang::GoPackId{*path, go_lang::GoPackKind::Prod});
  if (!stub) throw_failed();
  const go_ty::PackStub& ps = *stub;
  // A dot import of the package under test into its external test package also brings in the
  // names of the in-package tests.
  std::shared_ptr<const go_ty::Stub> test_stub;
  if (pack.pid().kind == go_lang::GoPackKind::TestPack && pack.pid().path == *path)
    test_stub = stubs.get_stub(go_lang::GoPackId{*path, go_lang::GoPackKind::Test});
  auto from_dot = [&](const go_ty::RefTarget& r) {
    return go_ty::stubbuild_detail::is_dot_candidate(r, ps) ||
           (test_stub && go_ty::stubbuild_detail::is_dot_candidate(r, *test_stub));
  };

  // Every identifier of the file resolved; the uses are the plain identifiers that name one of
  // the package's top-level declarations: values, functions and types alike.
  auto cx = go_ty::build_pack_stub<core::SharedLayer, go_ty::StubBuildClient>(pack, stubs, false);
  const RawNode root = file.ast();
  std::vector<RawRef> fns;
  for (std::optional<RawRef> d = RawRef(root).first_child(); d; d = d->next_sibling())
    if (d->is_composite(raw(go_lang::GoNodeKind::FnDecl))) {
      cx->resolve_decl_once(*d);
      fns.push_back(*d);
    }
  DotImportPlan plan{*path, std::string(ps.pack_name()), true, {}};
  std::vector<RawRef> use_toks;
  for (const RawRef& n : RawRef(root).descendants()) {
    if (!n.is_token_of(raw(GoTokenKind::Id))) continue;
    auto p = n.parent();
    if (!p || !p->is_composite(raw(go_lang::GoNodeKind::IdExpr))) continue;
    auto r = cx->resolution.decl_ref_of_node(n);
    if (!r || !from_dot(*r)) continue;
    plan.uses.push_back(p->id());
    use_toks.push_back(n);
  }

  // Names in the way: those of the file scope (imports, the package scope, the universe), which
  // a file-scope name must not repeat, and those of the local scopes around every use. The dot
  // import's own names go away with it.
  NameSet taken;
  for (const go_ty::OwnedDeclRef& d : go_ty::resolve_at_part(pack, stubs, file)) {
    const go_ty::RefTarget v = go_ty::view_owned_decl_ref(d);
    if (!from_dot(v)) taken.insert(ref_name(v));
  }
  if (!use_toks.empty()) {
    auto scopes = go_ty::scope_map_of(pack, stubs, fns);
    if (!scopes) throw CmdFailure(CmdError::internal(scopes.error().message));
    std::map<core::NodeId, go_ty::ScopeKey<RawNode>> scope_of;
    std::vector<go_ty::ScopeKey<RawNode>> todo = scopes->root_keys();
    while (!todo.empty()) {
      go_ty::ScopeKey<RawNode> k = std::move(todo.back());
      todo.pop_back();
      auto rec = scopes->get(k);
      if (!rec) continue;
      for (const auto& [node, decl] : (*rec)->refs) scope_of.try_emplace(node.id(), k);
      for (const auto& c : (*rec)->children) todo.push_back(c);
    }
    for (const RawRef& tok : use_toks) {
      auto it = scope_of.find(tok.id());
      if (it == scope_of.end()) continue;
      for (std::optional<go_ty::ScopeKey<RawNode>> k = it->second; k;) {
        auto rec = scopes->get(*k);
        if (!rec) break;
        for (const go_ty::OwnedDeclRef& d : (*rec)->decls)
          taken.insert(ref_name(go_ty::view_owned_decl_ref(d)));
        k = (*rec)->parent;
      }
    }
  }
  const std::string base = plan.name;
  plan.name = unique_name_among(taken, base);
  plan.plain = plan.name == base;
  return plan;
}

class RewriteDotImport final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "rewrite.dot.import"; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    auto spec = first_token_match(ctx, [&](const RawNode& t) -> std::optional<RawNode> {
      auto s = ancestor_as<ImportSpec>(t);
      if (!s || !go_lang::child_token(s->node(), GoTokenKind::Dot)) return std::nullopt;
      auto path = s->path();
      // "builtin" is no package the go command imports: nothing to rewrite into.
      // An external test package may dot-import the package under test, which is another one.
      const go_lang::GoPackId& own = ctx.pack.pid();
      const bool own_path = path && *path == own.path && own.kind != go_lang::GoPackKind::TestPack;
      if (!path || own_path || *path == "builtin") return std::nullopt;
      if (!ctx.snap.stub_provider().get_stub(go_lang::GoPackId{*path, go_lang::GoPackKind::Prod}))
        return std::nullopt;
      return s->node();
    });
    if (spec)
      offer(out, {"Rewrite dot import to a regular one", CmdKind::RefactorRewrite,
                  encode_node_id(spec->id())});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    const auto spec = cast_node<ImportSpec>(cmd_node(ctx.file, decode_node_id(args)));
    const auto stubs = ctx.snap.stub_provider();
    const DotImportPlan plan = plan_dot_import(ctx.pack, ctx.file, stubs, spec);

    EditCopy copy(ctx);
    const core::StModel& tree = copy.root().model();
    const auto old = copy.node_as<ImportSpec>(spec.node().id());
    auto fresh = plan.plain ? go_lang::factory::mk_import(tree, plan.path)
                            : go_lang::factory::mk_named_import(tree, plan.name, plan.path);
    if (!fresh) throw CmdFailure(CmdError::internal(fresh.error().message));
    old.node().replace_with(fresh->node());
    for (core::NodeId id : plan.uses) {
      const auto use = copy.node_as<go_lang::IdExpr>(id);
      auto sel = go_lang::factory::mk_expr(tree, plan.name + "." + use.node().text());
      if (!sel || sel->kind() != go_lang::ExprVariant::Sel)
        throw CmdFailure(CmdError::internal("rewrite_dot_import: no selector from the template"));
      use.node().replace_with(sel->node());
    }
    return copy.finish();
  }
};

}  // namespace

std::shared_ptr<const RawCodeCmd> make_rewrite_dot_import() {
  return std::make_shared<RewriteDotImport>();
}

}  // namespace qelvish::go_code_cmds
