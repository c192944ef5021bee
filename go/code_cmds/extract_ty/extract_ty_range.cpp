// extract.type.range: the selected fields of a struct type, or elements of an interface type,
// move into a new named type that takes their place as an embedded member.
//
//   type Point3 struct {          type newType struct {
//   	x, y float64          ->   	x, y float64
//   	z    float64               }
//   }
//                                 type Point3 struct {
//                                 	newType
//                                 	z float64
//                                 }
//
// Interfaces keep their method sets, so any interface qualifies. A struct keeps its fields
// reachable as promoted fields, but composite literals of it would no longer compile, so with
// fields selected a struct qualifies only when it is a named, unexported type of the package
// with no other embedded field (their promoted names could become ambiguous) and no composite
// literal of it with elements anywhere in the package. A caret or a selection of no whole
// member offers nothing.

#include "core/core/base/algo.hpp"
#include "go/code_cmd/common.hpp"
#include "go/code_cmds/args.hpp"
#include "go/code_cmds/extract_ty/common.hpp"
#include "go/code_cmds/local_rewrite.hpp"
#include "go/code_cmds/names.hpp"
#include "go/code_cmds/queries.hpp"
#include "go/code_cmds/stmt_scope.hpp"
#include "go/lang/factory/factory.hpp"
#include "go/lang/naming/naming.hpp"
#include "go/lang/sc_list/sc_list.hpp"

namespace qelvish::go_code_cmds {

using namespace go_code_cmd;
using core::RawNode;
using core::StNode;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;

namespace {

std::optional<RawNode> enclosing_ty(const RawNode& tok) {
  if (auto s = ancestor_of_kind(tok, GoNodeKind::StructType)) return s;
  return ancestor_of_kind(tok, GoNodeKind::IntfcType);
}

template <typename N>
bool is_member(const N& n, bool intfc) {
  return intfc ? go_lang::IntfcElem<N>::can_cast(n) : go_lang::FieldSpec<N>::can_cast(n);
}

// Whether a struct field is embedded (no name list).
bool embedded(const RawNode& field) {
  return !go_lang::child<go_lang::IdList>(field);
}

// Whether a composite literal with elements spells the name in its type, in any file of the
// package.
bool has_literal_of(const go_lang::GoPack& pack, const std::string& name) {
  for (const go_lang::GoFile& f : pack.files()) {
    const RawNode root = f.ast();
    for (const RawNode& d : root.descendants()) {
      if (!is_node(d, GoNodeKind::CompLitExpr)) continue;
      auto ty = go_lang::child<go_lang::Type>(d);
      auto value = go_lang::child<go_lang::CompLitValueExpr>(d);
      if (!ty || !value) continue;
      bool elements = false;
      for (const RawNode& c : value->node().children()) elements = elements || !c.is_token();
      if (!elements) continue;
      if (mentions_any(ty->node(), {name})) return true;
    }
  }
  return false;
}

struct Selection {
  RawNode ty;
  std::vector<RawNode> parts;
};

std::optional<Selection> ty_selection_at(const CmdCtx& ctx) {
  const RawNode root = ctx.file.ast();
  const std::vector<RawNode> at_s = root.tokens_at_offset(ctx.range.start);
  const std::vector<RawNode> at_e = root.tokens_at_offset(ctx.range.end());
  if (at_s.empty() || at_e.empty()) return std::nullopt;
  auto t = enclosing_ty(at_s.back());
  auto te = enclosing_ty(at_e.front());
  if (!t || !te || !(*t == *te)) return std::nullopt;
  auto open = go_lang::child_token(*t, GoTokenKind::LeftCurly);
  auto close = go_lang::child_token(*t, GoTokenKind::RightCurly);
  if (!open || !close || go_code_cmd::raw_end(*open) > ctx.range.start ||
      ctx.range.end() > close->offset())
    return std::nullopt;
  const bool intfc = is_node(*t, GoNodeKind::IntfcType);
  Selection sel{*t, {}};
  for (const RawNode& m : t->children()) {
    if (!is_member(m, intfc)) continue;
    if (m.offset() >= ctx.range.start && go_code_cmd::raw_end(m) <= ctx.range.end()) {
      sel.parts.push_back(m);
    } else if (std::max(m.offset(), ctx.range.start) <
               std::min(go_code_cmd::raw_end(m), ctx.range.end())) {
      return std::nullopt;  // the selection cuts the member
    }
  }
  return sel;
}

// Whether the members may move: see the file comment.
bool movable(const CmdCtx& ctx, const Selection& sel) {
  auto place = extract_ty::ty_decl_place(sel.ty);
  if (!place) return false;
  // Nothing selected would extract an empty type that nothing uses (the whole literal is the
  // plain "Extract type" at its keyword).
  if (sel.parts.empty()) return false;
  if (extract_ty::place_breaks(*place, sel.parts.front(), sel.parts)) return false;
  if (is_node(sel.ty, GoNodeKind::IntfcType)) return true;
  auto spec = sel.ty.parent();
  if (!spec || !is_node(*spec, GoNodeKind::TyDefSpec)) return false;
  auto name = go_lang::child_token(*spec, GoTokenKind::Id);
  if (!name || go_lang::is_exported_name(name->text_string())) return false;
  for (const RawNode& m : sel.ty.children())
    if (is_member(m, false) && embedded(m) &&
        std::find(sel.parts.begin(), sel.parts.end(), m) == sel.parts.end())
      return false;
  return !has_literal_of(ctx.pack, name->text_string());
}

class ExtractTypeRange final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "extract.type.range"; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    auto sel = ty_selection_at(ctx);
    if (!sel || !movable(ctx, *sel)) return;
    ExtractTypeRangeData data{sel->ty.id(), {}};
    for (const RawNode& p : sel->parts) data.parts.push_back(p.id());
    offer(out, {"Extract type", CmdKind::RefactorExtract, encode_arg(data)});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    const auto data = decode_arg<ExtractTypeRangeData>(args);
    const RawNode ty = cmd_node(ctx.file, data.ty);
    const bool intfc = is_node(ty, GoNodeKind::IntfcType);
    if (!intfc && !is_node(ty, GoNodeKind::StructType)) throw_cast("StructOrIntfc", ty.kind());
    Selection sel{ty, {}};
    for (core::NodeId id : data.parts) {
      const RawNode p = cmd_node(ctx.file, id);
      if (!is_member(p, intfc) || !(p.parent() == ty)) throw_cast("member", p.kind());
      sel.parts.push_back(p);
    }
    if (!movable(ctx, sel)) throw_failed();
    // A name free at the type, in the block it goes to, and among the type's own members.
    NameSet taken = visible_names(ctx, ty);
    if (auto place = extract_ty::ty_decl_place(ty))
      for (std::string& n : extract_ty::block_names(*place)) taken.insert(std::move(n));
    for (const RawNode& d : ty.descendants())
      if (d.is_token_of(go_lang::raw(GoTokenKind::Id))) taken.insert(d.text_string());
    const std::string name = unique_name_among(taken, "newType");

    EditCopy copy(ctx);
    const core::StModel& tree = copy.root().model();
    const StNode t = copy.node(data.ty);
    const std::vector<StNode> parts = copy.nodes(data.parts);
    const std::string_view body = intfc ? "interface{}" : "struct{}";
    auto made = go_lang::factory::mk_decl(tree, "type " + name + " " + std::string(body));
    if (!made || !made->node().is_composite(go_lang::raw(GoNodeKind::TyDecl)))
      throw CmdFailure(CmdError::internal("extract_ty_range: ty decl is expected"));
    const StNode decl = made->node();
    auto spec = go_lang::child<go_lang::TyDefSpec>(decl);
    auto fresh = spec ? go_lang::child<go_lang::Type>(spec->node()) : std::nullopt;
    auto name_tok = spec ? go_lang::child_token(spec->node(), GoTokenKind::Id) : std::nullopt;
    if (!fresh || !name_tok)
      throw CmdFailure(CmdError::internal("extract_ty_range: ty def is expected"));
    const go_lang::ElemKind& kind =
        intfc ? go_lang::elem_kind<go_lang::IntfcElem> : go_lang::elem_kind<go_lang::FieldSpec>;
    const go_lang::ScList into =
        go_lang::ScList::of(fresh->node(), GoTokenKind::LeftCurly, GoTokenKind::RightCurly);
    for (const StNode& p : parts)
      into.insert_before(std::nullopt, go_lang::CommentedNode::collect(p).detached_copy(), kind);
    if (!parts.empty()) {
      StNode emb = parts.front();
      if (intfc) {
        auto holder = go_lang::factory::mk_type(tree, "interface { " + name + " }");
        auto elem = holder ? go_lang::child<go_lang::IntfcElem>(holder->node()) : std::nullopt;
        if (!elem) throw CmdFailure(CmdError::internal("extract_ty_range: interface template"));
        emb = elem->node();
        emb.detach();
      } else {  // made detached
        auto field = go_lang::factory::mk_struct_ty(tree, name);
        if (!field) throw CmdFailure(CmdError::internal("extract_ty_range: struct template"));
        emb = field->node();
      }
      go_lang::CommentedNode::collect(parts.front()).remove_attached();
      parts.front().insert_after(emb);
      parts.front().detach();
      const go_lang::ScList from =
          go_lang::ScList::of(t, GoTokenKind::LeftCurly, GoTokenKind::RightCurly);
      for (std::size_t i = 1; i < parts.size(); ++i) from.remove(parts[i], kind);
    }
    std::vector<StNode> changed;
    if (!extract_ty::insert_ty_decl(t, decl, changed)) throw_failed();
    for (StNode& n : reprint_region(t)) changed.push_back(std::move(n));
    copy.reprint(changed);
    return copy.finish({InvokeRename{copy.offset_of(*name_tok)}});
  }
};

}  // namespace

std::shared_ptr<const RawCodeCmd> make_extract_type_range() {
  return std::make_shared<ExtractTypeRange>();
}

}  // namespace qelvish::go_code_cmds
