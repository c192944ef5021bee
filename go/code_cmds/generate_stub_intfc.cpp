// generate.stub.intfc: declares, right after a defined type, an interface of the type's methods.
//
//   type T struct{ io.Reader }         type T struct{ io.Reader }
//                                 ->
//   func (t *T) Close() error          type TStub interface {
//                                      	Close() error
//                                      	Read(p []byte) (n int, err error)
//                                      }
//
// The methods are Go's method set of *T (of T for an interface type): value and pointer
// receivers, promoted ones through embedded fields, in byte order of their names; unexported
// methods promoted from another package are left out, since an interface of this package cannot
// name them. Each line keeps the parameter and result names of the method's declaration and
// writes the types as seen from the document (qualifiers of the import plan; missing imports are
// added). The new interface is checked to be implemented by T or *T before it is written: so a
// signature keeps mentioning T itself (`Clone() *T`), since `*TStub` would not be implemented.
// Offered on the name of a package-level type definition without type parameters (a stub of a
// generic type could not mention its type parameters). A method whose types cannot be written
// in the document refuses the whole command with an annotation. Afterwards the editor reveals
// the new declaration and selects its name.

#include <set>

#include "core/core/base/algo.hpp"
#include "go/code_cmd/args.hpp"
#include "go/code_cmd/common.hpp"
#include "go/code_cmds/names.hpp"
#include "go/code_cmds/stmt_rewrites.hpp"
#include "go/code_cmds/ty_at_place.hpp"
#include "go/code_mods/imports.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/ast/node_kind.hpp"
#include "go/lang/factory/factory.hpp"
#include "go/lang/sc_list/imports.hpp"
#include "go/proj/find/target_finder.hpp"
#include "go/proj/snapshot.hpp"
#include "go/ty/check/checker.hpp"
#include "go/ty/rel/implements.hpp"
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

namespace {

using go_lang::is_node;

// The type definition whose name is the token: a package-level one without type parameters.
std::optional<RawNode> stub_target(const RawNode& t) {
  if (!t.is_token_of(go_lang::raw(GoTokenKind::Id))) return std::nullopt;
  auto spec = t.parent();
  if (!spec || !is_node(*spec, GoNodeKind::TyDefSpec)) return std::nullopt;
  if (go_lang::child<go_lang::TyParamList>(*spec)) return std::nullopt;
  auto decl = spec->parent();
  if (!decl || !is_node(*decl, GoNodeKind::TyDecl)) return std::nullopt;
  auto root = decl->parent();
  if (!root || root->parent()) return std::nullopt;
  return spec;
}

CodeCmdResult refuse(const CmdCtx& ctx, std::uint32_t offset, std::string why) {
  return refusal(ctx.file.url(), offset, std::move(why));
}

struct MethodLine {
  std::string name;
  go_ty::SignId sign;
  go_proj::find::RefTarget decl;
};

// The source text of each type of the list; none when one has none.
std::optional<std::vector<std::string>> ty_texts(const go_ty::TyTable& t,
                                                 std::span<const go_ty::TyId> tys,
                                                 const go_ty::PackQualifier& q) {
  std::vector<std::string> out;
  for (go_ty::TyId ty : tys) {
    std::string s;
    if (!go_ty::write_ty_as_go(t, ty, q, s)) return std::nullopt;
    out.push_back(std::move(s));
  }
  return out;
}

// The parameters of a ParamList written with the declaration's names and the given type texts
// (one per declared name; an unnamed parameter takes one). None when the list and the texts do
// not match up.
std::optional<std::string> write_params(const RawNode& list, std::span<const std::string> texts) {
  std::string out;
  std::size_t i = 0;
  bool first = true;
  for (const RawNode& spec : list.children()) {
    if (!is_node(spec, GoNodeKind::ParamSpec)) continue;
    if (!first) out += ", ";
    first = false;
    std::size_t count = 1;
    if (auto ids = go_lang::child<go_lang::IdList>(spec)) {
      count = 0;
      for (const RawNode& c : ids->node().children())
        count += c.is_token_of(go_lang::raw(GoTokenKind::Id));
      out += ids->node().text_string();
      if (count > 0) out += " ";
    }
    if (count == 0 || i + count > texts.size()) return std::nullopt;
    // A group `a, b int` shares one type: the texts of its names agree.
    out += texts[i];
    i += count;
  }
  if (i != texts.size()) return std::nullopt;
  return out;
}

// The signature written without the declaration's names.
std::string unnamed(std::span<const std::string> texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + texts[i];
  return out;
}

class GenerateStubIntfc final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "generate.stub.intfc"; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    if (auto spec = first_token_match(ctx, [](const RawNode& t) { return stub_target(t); }))
      offer(out, {"Generate stub interface", CmdKind::NoKind, encode_node_id(spec->id())});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    const core::NodeId spec_id = decode_node_id(args);
    const RawNode spec = cmd_node(ctx.file, spec_id);
    cast_node<go_lang::TyDefSpec>(spec);
    auto name_tok = go_lang::child_token(spec, GoTokenKind::Id);
    if (!name_tok || !stub_target(*name_tok)) throw_failed();
    const std::string ty_name = name_tok->text_string();
    const std::uint32_t at = spec.offset();

    const auto stubs = ctx.snap.stub_provider();
    const std::vector<go_ty::OwnedDeclRef> visible =
        go_ty::resolve_at(ctx.pack, stubs, spec, false);
    NameSet taken;
    for (const auto& d : visible)
      taken.insert(std::visit([](const auto& v) { return v.name; }, d.v));
    const std::string intfc_name = unique_name_among(taken, ty_name + "Stub");

    auto cx = checker_around(ctx, spec);
    if (!cx) return refuse(ctx, at, "Can't Generate Stub Interface: the package is not checked");
    const go_lang::GoPackId& pid = ctx.pack.pid();
    go_ty::TyTable& table = cx->table;
    const go_ty::TyId t_ty = table.mk_ty(go_ty::TyData::Named{pid.path, pid.kind, ty_name});
    const bool is_intfc =
        table.data_of(go_ty::underlying_ty(*cx, t_ty)).kind() == go_ty::TyKind::Intfc;
    const go_ty::TyId base = is_intfc ? t_ty : table.mk_ty(go_ty::TyData::Ptr{t_ty});

    // Go's method set, minus the unexported methods of other packages.
    std::vector<MethodLine> methods;
    for (const go_ty::TyMember& m : go_ty::method_set_of(*cx, base)) {
      const auto* md = m.decl.get_if<go_ty::OwnedDeclRef::Method>();
      if (!md) continue;
      if (go_proj::find::is_unexported_name(md->name)) {
        const auto* q = std::get_if<go_ty::OwnedTyTarget::QName>(&md->recv_ty.v);
        if (!q || q->pid.path != pid.path) continue;
      }
      const go_ty::TyData d = table.data_of(m.ty);
      if (d.kind() != go_ty::TyKind::Func) throw_failed();
      methods.push_back({md->name, d.as<go_ty::TyData::Func>().sign, m.decl});
    }
    std::stable_sort(methods.begin(), methods.end(),
                     [](const MethodLine& a, const MethodLine& b) { return a.name < b.name; });

    // Every type must be writable here; then the imports they need are planned.
    std::set<std::string> paths;
    for (const MethodLine& m : methods) {
      const go_ty::TyId f = table.mk_ty(go_ty::TyData::Func{m.sign});
      if (!ty_writable_at(table, f, pid.path, visible))
        return refuse(
            ctx, at,
            "Can't Generate Stub Interface: the types of " + m.name + " can't be written here");
      go_ty::collect_ty_packs(table, f, paths);
    }
    paths.erase(pid.path);
    const go_code_mods::ImportChanges plan = go_code_mods::plan_pack_imports(
        ctx.snap, pid, visible, std::vector<std::string>(paths.begin(), paths.end()));
    if (!plan.ok())
      return refuse(ctx, at, "Can't Generate Stub Interface: " + plan.refused.front().message);
    const go_ty::PackQualifier q = plan.qualifier();

    // The interface must be implemented by the type it came from.
    std::vector<go_ty::MethodPart> parts;
    for (const MethodLine& m : methods) parts.push_back({m.name, m.sign});
    const go_ty::TyId intfc =
        table.mk_ty(go_ty::TyData::Intfc{table.empty_list(), table.intern_methods_named(parts)});
    if (!go_ty::ty_or_ptr_implements(*cx, t_ty, intfc))
      return refuse(ctx, at,
                    "Can't Generate Stub Interface: " + ty_name + " would not implement it");

    std::string text = "type " + intfc_name + " interface {\n";
    for (const MethodLine& m : methods) {
      const go_ty::Sign& s = table.sign(m.sign);
      auto params = ty_texts(table, table.ty_list(s.params), q);
      auto results = ty_texts(table, table.ty_list(s.results), q);
      if (!params || !results)
        return refuse(
            ctx, at,
            "Can't Generate Stub Interface: the types of " + m.name + " can't be written here");
      // Names from the declaration when it reads as the signature does.
      std::optional<RawNode> sign;
      if (auto found = go_proj::find::find_target(ctx.snap, m.decl))
        if (found->kind == go_proj::find::FoundTarget::Kind::Method)
          sign = go_lang::child<go_lang::FuncSign>(found->decl.node).transform([](const auto& s) {
            return s.node();
          });
      std::optional<std::string> ps, rs;
      if (sign) {
        auto plist = go_lang::child_nth<go_lang::ParamList>(*sign, 0);
        auto rlist = go_lang::child_nth<go_lang::ParamList>(*sign, 1);
        ps = plist ? write_params(plist->node(), *params) : std::nullopt;
        if (rlist) {
          if (auto r = write_params(rlist->node(), *results)) rs = "(" + *r + ")";
        } else if (results->size() == 1 && go_lang::child<go_lang::Type>(*sign)) {
          rs = results->front();
        } else if (results->empty()) {
          rs = "";
        }
      }
      if (!ps || !rs) {
        ps = unnamed(*params);
        rs = results->size() == 1 ? results->front()
             : results->empty()   ? ""
                                  : "(" + unnamed(*results) + ")";
      }
      text += "\t" + m.name + "(" + *ps + ")" + (rs->empty() ? "" : " " + *rs) + "\n";
    }
    text += "}";

    EditCopy copy(ctx);
    const auto st_spec = copy.node_as<go_lang::TyDefSpec>(spec_id);
    auto decl = st_spec.node().parent();
    if (!decl) throw_failed();
    cast_node<go_lang::TyDecl>(*decl);
    const core::StModel& model = copy.root().model();
    auto made = go_lang::factory::mk_decl(model, text);
    if (!made) throw CmdFailure(CmdError::internal("gen_stub_intfc: " + made.error().message));
    std::vector<StNode> reprint;
    add_planned_imports(copy.root(), plan.new_imports, reprint);
    StNode ws = model.new_token(go_lang::raw(GoTokenKind::Ws), "\n\n");
    decl->insert_after(ws);
    ws.insert_after(made->node());
    reprint.push_back(made->node());
    copy.reprint(reprint);

    const StNode new_decl = made->node();
    std::optional<StNode> new_name;
    for (const StNode& c : new_decl.children())
      if (go_lang::TySpec<StNode>::can_cast(c)) new_name = go_lang::child_token(c, GoTokenKind::Id);
    if (!new_name) throw CmdFailure(CmdError::internal("gen_stub_intfc: no name in ty spec"));
    const std::uint32_t decl_at = copy.offset_of(new_decl);
    const std::uint32_t name_at = copy.offset_of(*new_name);
    return copy.finish(
        {Reveal{{decl_at, new_decl.len()}}, SetSelection{{name_at, new_name->len()}}});
  }
};

}  // namespace

std::shared_ptr<const RawCodeCmd> make_generate_stub_intfc() {
  return std::make_shared<GenerateStubIntfc>();
}

}  // namespace qelvish::go_code_cmds
