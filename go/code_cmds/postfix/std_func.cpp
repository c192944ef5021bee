// postfix.std.func: the selector `x.<word>` becomes a call of a standard-library function whose
// first parameter takes x's type, with the package imported when the file lacks it.
//
//   s.ToUpper     =>  strings.ToUpper(s)        (and `import "strings"` added)
//   s.Contains    =>  strings.Contains(s, arg)  (`arg` selected)
//
// Packages by the operand's type: []byte "bytes" then "slices", other slices "slices", rune
// "unicode", float64 "math", complex128 "math/cmplx", string "strings" then "strconv" (untyped
// constants count as their default type); a defined slice type gets the "slices" functions whose
// first type parameter is constrained by '~[]E'. A package is offered only where its stub
// resolves in the project; a package the file imports must not be hidden at the selector. The
// import plan names the package (under another name where its own is taken) and adds its import.

#include <map>

#include "go/code_cmds/args.hpp"
#include "go/code_cmds/postfix/common.hpp"
#include "go/code_mods/imports.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/proj/snapshot.hpp"
#include "go/ty/check/checker.hpp"
#include "go/ty/rel/alias.hpp"
#include "go/ty/resolve/names_at.hpp"
#include "go/ty/stub/stub.hpp"
#include "go/ty/ty/copy.hpp"
#include "go/ty/ty/text.hpp"

namespace qelvish::go_code_cmds {

namespace {

using namespace postfix;
using go_code_cmd::CmdChecker;
using go_code_cmd::CmdOutcome;
using go_ty::BasicKind;
using go_ty::TyData;
using go_ty::TyId;

// How a file imports a package path.
struct FileImport {
  bool present = false;
  bool usable = true;  // false for a blank or dot import
  std::optional<std::string> alias;
};

FileImport file_import(const core::RawNode& root, std::string_view path) {
  FileImport r;
  for (const auto& decl : go_lang::children<go_lang::ImportDecl>(root))
    for (const auto& spec : decl.specs()) {
      if (spec.path() != path) continue;
      r.present = true;
      if (go_lang::child_token(spec.node(), go_lang::GoTokenKind::Dot)) {
        r.usable = false;
        continue;
      }
      r.alias = spec.alias_text();
      r.usable = r.alias != "_";
      if (r.usable) return r;
    }
  return r;
}

// Adds the planned imports to the file of the copy; the import declaration to lay out again,
// none when nothing was added.
std::optional<core::StNode> add_pack_imports(const core::StNode& root,
                                             const go_code_mods::ImportChanges& plan) {
  auto decl = go_code_mods::add_imports(root, plan.new_imports);
  if (!decl) return std::nullopt;
  return decl->node();
}

enum class SliceRule : std::uint8_t { Wide, Narrow };

class StdFuncOffer {
 public:
  StdFuncOffer(const CmdCtx& ctx, CmdChecker& checker, const Operand& op,
               std::vector<PostfixItem>& out)
      : ctx_(ctx), checker_(checker), t_(checker.table), op_(op), out_(out) {}

  // The functions of `path` whose first parameter's type is `p`.
  void pack_funcs(std::string_view path, TyId p) {
    auto stub = usable_stub(path);
    if (!stub) return;
    const TyId want = go_ty::expand_aliases_fresh(checker_, p);
    for (const go_ty::FuncEntry& f : stub->funcs()) {
      if (!go_lang::is_exported_name(f.name)) continue;
      const go_ty::SignId sign = go_ty::copy_sign(stub->table(), f.func.sign, t_);
      const auto params = t_.ty_list(t_.sign(sign).params);
      if (params.empty()) continue;
      if (go_ty::expand_aliases_fresh(checker_, params.front()) != want) continue;
      add(*stub, f.name, sign);
    }
  }

  // The generic functions of "slices" whose first parameter's type parameter is constrained by
  // a slice type ('[]E', wide rule only) or an approximation of one ('~[]E').
  void slice_funcs(SliceRule rule) {
    auto stub = usable_stub("slices");
    if (!stub) return;
    for (const go_ty::FuncEntry& f : stub->funcs()) {
      if (!go_lang::is_exported_name(f.name)) continue;
      const go_ty::SignId sign = go_ty::copy_sign(stub->table(), f.func.sign, t_);
      const go_ty::Sign& s = t_.sign(sign);
      const auto params = t_.ty_list(s.params);
      if (params.empty()) continue;
      const TyData first = t_.data_of(params.front());
      const auto* var = first.get_if<TyData::TyVar>();
      if (!var) continue;
      for (go_ty::ParamId pid : t_.param_list(s.tparams)) {
        const go_ty::Param& tp = t_.param(pid);
        if (t_.str(tp.name) != var->name) continue;
        if (auto c = tp.constraint(); c && slice_constraint(*c, rule)) add(*stub, f.name, sign);
        break;
      }
    }
  }

 private:
  bool slice_constraint(TyId c, SliceRule rule) {
    TyData d = t_.data_of(c);
    // An implicit interface `~[]E` may come wrapped in an interface of one embedded term.
    if (const auto* i = d.get_if<TyData::Intfc>()) {
      const auto emb = t_.ty_list(i->embedded);
      if (emb.size() != 1 || !t_.method_list(i->methods).empty()) return false;
      d = t_.data_of(emb.front());
    }
    if (const auto* tilde = d.get_if<TyData::Tilde>())
      return t_.data_of(tilde->ty).is<TyData::Slice>();
    return rule == SliceRule::Wide && d.is<TyData::Slice>();
  }

  // The stub of the standard-library package `path`, when the file can write a call of it: a
  // package the file imports under a name must not be hidden at the selector (one it does not
  // import, or imports blank or with a dot, gets a name of its own from the import plan).
  std::shared_ptr<const go_ty::PackStub> usable_stub(std::string_view path) {
    auto stub =
        checker_.provider.get_stub(go_lang::GoPackId{std::string(path), go_lang::GoPackKind::Prod});
    if (!stub) return nullptr;
    const FileImport imp = file_import(ctx_.file.ast(), path);
    if (imp.present && imp.usable &&
        name_taken(imp.alias.value_or(std::string(stub->pack_name())), path))
      return nullptr;
    return stub;
  }

  // Whether a declaration visible at the selector other than the import of `path` has the name:
  // the call would reach it instead of the package.
  bool name_taken(const std::string& name, std::string_view path) {
    if (!visible_) {
      visible_.emplace();
      for (const go_ty::OwnedDeclRef& d :
           go_ty::resolve_at(ctx_.pack, checker_.provider, op_.sel, false)) {
        std::string n(std::visit([](const auto& x) -> std::string_view { return x.name; }, d.v));
        std::string pack;
        if (auto* v = d.get_if<go_ty::OwnedDeclRef::Var>())
          if (auto* p = std::get_if<go_ty::BasicVarTarget<std::string>::Pack>(&v->target.v))
            pack = p->path;
        visible_->emplace(std::move(n), std::move(pack));
      }
    }
    auto [b, e] = visible_->equal_range(name);
    for (auto it = b; it != e; ++it)
      if (it->second != path) return true;
    return false;
  }

  void add(const go_ty::PackStub& stub, std::string_view name, go_ty::SignId sign) {
    std::string detail = go_ty::ty_display_string(ctx_.pack.pid().path, checker_.provider, t_,
                                                  t_.mk_ty(TyData::Func{sign}));
    while (detail.starts_with("func")) detail.erase(0, 4);
    const std::string key(name);
    push_item(out_, "postfix.std.func",
              {key, std::nullopt, go_code_cmd::kItemFunction,
               encode_arg(PostfixStdFuncData{stub.pack_id().path, std::string(stub.pack_name()),
                                             key, t_.ty_list(t_.sign(sign).params).size()}),
               std::move(detail), " " + key});
  }

  const CmdCtx& ctx_;
  CmdChecker& checker_;
  go_ty::TyTable& t_;
  const Operand& op_;
  std::vector<PostfixItem>& out_;
  // The names visible at the selector, each with the path it imports (empty for no import).
  std::optional<std::multimap<std::string, std::string>> visible_;
};

class PostfixStdFunc final : public go_code_cmd::RawCodeCmd {
 public:
  std::string_view id() const override { return "postfix.std.func"; }

  void postfix(const CmdCtx& ctx, const PostfixInput& input,
               std::vector<PostfixItem>& out) const override {
    auto op = operand_at(ctx, &input, false);
    if (!op || !op->expr || !op->ty || !op->ty->value()) return;
    const OperandTy& t = *op->ty;
    go_ty::TyTable& table = input.checker.table;
    StdFuncOffer offer(ctx, input.checker, *op, out);
    auto basic = [&](BasicKind k) { return table.mk_ty(TyData::Basic{k}); };
    const TyData data = table.data_of(t.ty);
    if (const auto* s = data.get_if<TyData::Slice>()) {
      const TyData elem = table.data_of(s->elem);
      if (const auto* e = elem.get_if<TyData::Basic>(); e && e->kind == BasicKind::Uint8)
        offer.pack_funcs("bytes", t.ty);
      offer.slice_funcs(SliceRule::Wide);
      return;
    }
    using go_ty::cnst_byte;
    using go_ty::ConstKind;
    const bool untyped = data.is<TyData::Untyped>() && t.cnst != go_ty::kNoConst;
    const auto* b = data.get_if<TyData::Basic>();
    auto is = [&](BasicKind k, ConstKind c) {
      return (b && b->kind == k) || (untyped && t.cnst == cnst_byte(c));
    };
    if (b && b->kind == BasicKind::Int32) {
      offer.pack_funcs("unicode", basic(BasicKind::Int32));
    } else if (is(BasicKind::Float64, ConstKind::Float)) {
      offer.pack_funcs("math", basic(BasicKind::Float64));
    } else if (is(BasicKind::Complex128, ConstKind::Complex)) {
      offer.pack_funcs("math/cmplx", basic(BasicKind::Complex128));
    } else if (is(BasicKind::String, ConstKind::String)) {
      offer.pack_funcs("strings", basic(BasicKind::String));
      offer.pack_funcs("strconv", basic(BasicKind::String));
    }
    if (t.under.is<TyData::Slice>()) offer.slice_funcs(SliceRule::Narrow);
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    const auto data = decode_arg<PostfixStdFuncData>(args);
    PostfixEdit e(ctx, false, "postfix_std_func: no sel");
    // The name to call the package by, and the import to add when the file lacks one.
    const auto sel = go_code_cmd::find_postfix_sel(ctx.file, ctx.range.start, false);
    const auto stubs = ctx.snap.stub_provider();
    const std::vector<go_ty::OwnedDeclRef> defs = go_ty::resolve_at(ctx.pack, stubs, *sel, false);
    const go_code_mods::ImportCandidate cand{data.pack_path, data.pack_name, false};
    const go_code_mods::ImportChanges plan =
        go_code_mods::calc_import_changes(ctx.pack.pid(), defs, std::span(&cand, 1));
    const std::optional<std::string> qual = plan.name_of(data.pack_path);
    if (!qual || qual->empty())
      go_code_cmd::throw_invalid("postfix_std_func: no name for " + data.pack_path);
    const std::string head = *qual + "." + data.func + "(" + e.expr_text;
    std::string tail;
    for (std::uint64_t i = 1; i < data.args; ++i) tail += ", arg";
    const core::StNode call = e.replace_by_expr(e.sel, head + tail + ")");
    if (auto decl = add_pack_imports(e.copy.root(), plan)) e.copy.reprint({*decl});
    if (data.args <= 1) return finish(e, e.end_of(call));
    return finish(e, e.start_of(call) + static_cast<std::uint32_t>(head.size()) + 2, 3);
  }
};

}  // namespace

std::shared_ptr<const go_code_cmd::RawCodeCmd> make_postfix_std_func() {
  return std::make_shared<PostfixStdFunc>();
}

}  // namespace qelvish::go_code_cmds
