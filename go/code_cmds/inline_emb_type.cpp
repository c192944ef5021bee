// inline.emb.type: replaces an embedded type by the members of its definition.
//
//   type Base struct {            type User struct {
//   	ID   int                   	ID   int
//   	Name string        ->      	Name string
//   }                             	Age  int
//   type User struct {            }
//   	model.Base
//   	Age int
//   }
//
// An embedded field of a named struct type takes the fields of the embedded struct type's
// definition; an embedded interface element takes the elements of the interface's definition.
// The members are copied from the definition (maybe in another package) and adapted to the
// edited file: qualifiers and imports follow, imports that nothing uses any more go.
//
// Refused (with an annotation at the embedded type) wherever the result would mean something
// else or not compile: the definition is not a struct / interface type definition; a member
// name of the embedded side meets a member name of the rest of the type (duplicate fields or
// methods, or a selector that would resolve elsewhere once the members move up a level); the
// embedded struct type has methods (the outer type would lose them); the embedded field is
// referred to by name or has a tag, or the outer struct is built by position somewhere; the
// outer struct has no name (another anonymous struct type would stop being identical to it);
// a member's type cannot be written in the edited file.

#include <set>

#include "go/code_cmd/args.hpp"
#include "go/code_cmd/common.hpp"
#include "go/code_cmds/args.hpp"
#include "go/code_cmds/stmt_rewrites.hpp"
#include "go/code_cmds/ty_at_place.hpp"
#include "go/code_mods/adapt_frag.hpp"
#include "go/code_mods/imports.hpp"
#include "go/code_mods/scope_names.hpp"
#include "go/fmt/format.hpp"
#include "go/fmt/range.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/ast/node_kind.hpp"
#include "go/lang/sc_list/imports.hpp"
#include "go/lang/sc_list/sc_list.hpp"
#include "go/proj/find/refs.hpp"
#include "go/proj/find/target_finder.hpp"
#include "go/proj/snapshot.hpp"
#include "go/ty/check/checker.hpp"
#include "go/ty/rel/members.hpp"
#include "go/ty/rel/underlying.hpp"
#include "go/ty/stubbuild/unused_imports.hpp"

namespace qelvish::go_code_cmds {

using namespace go_code_cmd;
using core::RawNode;
using core::StNode;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;
using Target = InlineEmbTarget;

namespace {

using go_lang::is_node;

// A plain (`T`) or qualified (`p.T`) type name.
bool plain_ty_name(const go_lang::Type<RawNode>& t) {
  return t.kind() == go_lang::TypeVariant::NamedType || t.kind() == go_lang::TypeVariant::SelType;
}

// The embedded type expression of the target node: the field's type, or the element's only type
// expression.
template <typename N>
std::optional<go_lang::Type<N>> emb_ty_of(const N& node, Target::Kind kind) {
  if (kind == Target::StructEmbField) return go_lang::child<go_lang::Type>(node);
  std::optional<go_lang::Type<N>> found;
  for (const N& c : node.children())
    if (auto t = go_lang::Type<N>::cast_ref(c)) {
      if (found) return std::nullopt;
      found = t;
    }
  return found;
}

std::optional<Target> struct_target(const RawNode& tok) {
  auto field = ancestor_of_kind(tok, GoNodeKind::FieldSpec);
  if (!field || go_lang::child<go_lang::IdList>(*field)) return std::nullopt;
  auto ty = go_lang::child<go_lang::Type>(*field);
  if (!ty || !plain_ty_name(*ty)) return std::nullopt;
  return Target{Target::StructEmbField, field->id()};
}

std::optional<Target> intfc_target(const RawNode& tok) {
  auto elem = ancestor_of_kind(tok, GoNodeKind::TyElem);
  if (!elem) return std::nullopt;
  auto ty = emb_ty_of(*elem, Target::IntfcEmbTy);
  if (!ty || !plain_ty_name(*ty)) return std::nullopt;
  return Target{Target::IntfcEmbTy, elem->id()};
}

// The name token of `T` or `p.T`.
std::optional<RawNode> ty_name_token(const go_lang::Type<RawNode>& t) {
  std::optional<RawNode> last;
  for (const RawNode& c : t.node().children())
    if (c.is_token_of(go_lang::raw(GoTokenKind::Id))) last = c;
  if (!last && t.node().is_token_of(go_lang::raw(GoTokenKind::Id))) last = t.node();
  return last;
}

using Names = std::set<std::string>;

void add_member_names(go_ty::TyCtx& cx, go_ty::TyId ty, Names& out) {
  for (const go_ty::TyMember& m : go_ty::collect_members(cx, ty)) out.insert(std::string(m.name()));
}

// The names of the members that reach the outer type through its elements other than `skip`:
// field names and what embedded fields promote, explicit methods and what embedded interfaces
// bring.
Names other_member_names(CmdChecker& cx, const RawNode& container, const RawNode& skip) {
  Names out;
  for (const RawNode& c : container.children()) {
    if (c == skip) continue;
    if (is_node(c, GoNodeKind::FieldSpec) || is_node(c, GoNodeKind::TyElem)) {
      auto ids = go_lang::child<go_lang::IdList>(c);
      if (ids)
        for (const RawNode& id : ids->node().children())
          if (id.is_token_of(go_lang::raw(GoTokenKind::Id))) out.insert(id.text_string());
      if (ids && is_node(c, GoNodeKind::FieldSpec)) continue;
      auto ty = is_node(c, GoNodeKind::FieldSpec) ? go_lang::child<go_lang::Type>(c)
                                                  : emb_ty_of(c, Target::IntfcEmbTy);
      if (!ty) continue;
      if (auto b = go_lang::base_name(*ty)) out.insert(*b);
      add_member_names(cx, cx.ty_from_node(core::RawRef(ty->node())), out);
    } else if (is_node(c, GoNodeKind::MethodElem)) {
      if (auto id = go_lang::child_token(c, GoTokenKind::Id)) out.insert(id->text_string());
    }
  }
  return out;
}

// Whether a composite literal of the struct type somewhere lists its elements by position; the
// search's error when it fails.
std::expected<bool, core::Error> built_by_position(const CmdCtx& ctx,
                                                   const go_ty::RefTarget& ty_target) {
  auto refs = go_proj::find::find_refs(ctx.snap, ctx.pack, ty_target);
  if (!refs) return std::unexpected(std::move(refs.error()));
  for (const go_lang::NodeCtx& r : *refs) {
    // The name, as a type or an expression, maybe qualified, then the literal.
    std::optional<RawNode> n = r.node.parent();
    while (n && !is_node(*n, GoNodeKind::CompLitExpr) &&
           (go_lang::Type<RawNode>::can_cast(*n) || is_node(*n, GoNodeKind::IdExpr) ||
            is_node(*n, GoNodeKind::SelExpr)))
      n = n->parent();
    if (!n || !is_node(*n, GoNodeKind::CompLitExpr)) continue;
    auto value = go_lang::child<go_lang::CompLitValueExpr>(*n);
    if (!value) continue;
    // Every element is a KeyedElement; one without a colon stands by position.
    for (const RawNode& e : value->node().children())
      if (is_node(e, GoNodeKind::KeyedElement) && !go_lang::child_token(e, GoTokenKind::Colon))
        return true;
  }
  return false;
}

class InlineEmbType final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "inline.emb.type"; }
  bool needs_types() const override { return true; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    // The first token that names a target decides: both tokens around the cursor may name the
    // same embedded type.
    for (const RawNode& t : tokens_at_start(ctx)) {
      for (auto test : {&struct_target, &intfc_target})
        if (auto target = test(t)) {
          offer(out, {"Inline type", CmdKind::RefactorInline, encode_arg(*target)});
          return;
        }
    }
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    const Target d = decode_arg<Target>(args);
    const RawNode node = cmd_node(ctx.file, d.node);
    if (d.kind == Target::StructEmbField)
      cast_node<go_lang::FieldSpec>(node);
    else
      cast_node<go_lang::TyElem>(node);
    auto emb = emb_ty_of(node, d.kind);
    if (!emb) throw_failed();
    CodeCmdResult result;
    result.url = ctx.file.url();
    if (!plain_ty_name(*emb)) return result;
    auto name = ty_name_token(*emb);
    auto cx = checker_around(ctx, node);
    if (!name || !cx) return result;
    auto ref = cx->resolution.decl_ref_of_node(core::RawRef(*name));
    if (!ref) return result;

    const std::uint32_t at = emb->node().offset();
    auto refuse = [&](std::string why) { return refusal(ctx.file.url(), at, std::move(why)); };
    const bool want_struct = d.kind == Target::StructEmbField;
    auto found = go_proj::find::find_target(ctx.snap, *ref);
    if (!found) return refuse("Can't Inline: Target Type is not Supported");
    const auto* ty_ref = ref->get_if<go_ty::RefTarget::Ty>();
    const auto* qname = ty_ref ? std::get_if<go_ty::TyTarget::QName>(&ty_ref->target.v) : nullptr;
    if (!qname || found->kind != go_proj::find::FoundTarget::Kind::Type ||
        found->ty_kind != go_proj::find::FoundTarget::TyKind::Def)
      return refuse("Can't Find the Type Definition to Inline");
    const RawNode def = found->decl.node;
    auto def_ty = go_lang::child<go_lang::Type>(def);
    const GoNodeKind want_kind = want_struct ? GoNodeKind::StructType : GoNodeKind::IntfcType;
    if (!def_ty || !is_node(def_ty->node(), want_kind) || go_lang::child<go_lang::TyParamList>(def))
      return refuse(std::string("Can Only Inline ") + (want_struct ? "Struct" : "Interface") +
                    " at This Position");

    // The member names of both sides must stay apart, so that no member is declared twice and
    // every selector keeps resolving to the member it does now.
    const go_lang::GoPackId emb_pid = go_proj::find::pack_id(qname->pid);
    go_ty::TyTable& table = cx->table;
    const go_ty::TyId emb_ty =
        table.mk_ty(go_ty::TyData::Named{emb_pid.path, emb_pid.kind, qname->name});
    const RawNode container = *node.parent();
    Names emb_names;
    add_member_names(*cx, emb_ty, emb_names);
    Names others = other_member_names(*cx, container, node);
    // The outer type's own methods: a field of the same name would collide with them.
    if (auto spec = container.parent(); spec && is_node(*spec, GoNodeKind::TyDefSpec))
      if (auto outer = go_lang::child_token(*spec, GoTokenKind::Id))
        for (const go_ty::TyMember& m :
             go_ty::methods_of_named(*cx, ctx.pack.pid(), outer->text_string()))
          others.insert(std::string(m.name()));
    for (const std::string& n : emb_names)
      if (others.contains(n))
        return refuse("Can't Inline: " + n + " would be declared twice or resolve elsewhere");

    if (want_struct) {
      if (go_lang::child<go_lang::FieldTag>(node))
        return refuse("Can't Inline: the field has a tag");
      if (!go_ty::methods_of_named(*cx, emb_pid, qname->name).empty())
        return refuse("Can't Inline: the methods of " + std::string(qname->name) +
                      " would be lost");
      auto spec = container.parent();
      auto spec_name = spec && is_node(*spec, GoNodeKind::TyDefSpec)
                           ? go_lang::child_token(*spec, GoTokenKind::Id)
                           : std::nullopt;
      if (!spec_name) return refuse("Can't Inline: the struct type has no name");
      const go_ty::PackIdView pid = go_proj::find::view(ctx.pack.pid());
      const std::string outer = spec_name->text_string();
      const go_ty::RefTarget field_target =
          go_ty::RefTarget::Field{go_ty::TyTarget::QName{pid, outer}, qname->name};
      auto uses = go_proj::find::find_refs(ctx.snap, ctx.pack, field_target);
      if (!uses) return refuse(uses.error().message);
      if (!uses->empty())
        return refuse("Can't Inline: the embedded field " + std::string(qname->name) + " is used");
      auto by_position =
          built_by_position(ctx, go_ty::RefTarget::Ty{outer, go_ty::TyTarget::QName{pid, outer}});
      if (!by_position) return refuse(by_position.error().message);
      if (*by_position) return refuse("Can't Inline: " + outer + " is built by position");
    }
    const auto stubs = ctx.snap.stub_provider();
    const std::vector<go_code_mods::Def> here =
        go_code_mods::defs_at_node(stubs, go_lang::node_ctx(ctx.pack, node));
    if (!ty_writable_at(table, go_ty::underlying_ty(*cx, emb_ty), ctx.pack.pid().path, here))
      return refuse("Can't Inline: the members can't be written here");

    // Edit a copy of the package: the adapted copy of the definition's members takes the place
    // of the embedded member.
    go_lang::StGoPack copy = ctx.pack.convert_to_st();
    auto file = copy.file_by_url(ctx.file.url());
    if (!file) throw CmdFailure(CmdError::internal("inline_emb_type: no file in the copy"));
    const StNode root = file->ast();
    const core::StModel& model = root.model();
    auto adapted =
        go_code_mods::adapt_frag(ctx.snap, go_lang::node_ctx(found->decl.pack, def_ty->node()),
                                 go_lang::node_ctx(ctx.pack, node), model);
    if (!adapted) return refuse("Can't Inline: " + adapted.error().message);
    auto elem = StNode::if_attached(model, d.node);
    if (!elem) throw_no_node();
    const StNode st_container = *elem->parent();
    const go_lang::ElemKind& kind = want_struct ? go_lang::elem_kind<go_lang::FieldSpec>
                                                : go_lang::elem_kind<go_lang::IntfcElem>;
    const auto from =
        go_lang::ScList::of(adapted->node, GoTokenKind::LeftCurly, GoTokenKind::RightCurly);
    const auto to =
        go_lang::ScList::of(st_container, GoTokenKind::LeftCurly, GoTokenKind::RightCurly);
    std::vector<StNode> members;
    for (const StNode& c : adapted->node.children())
      if (kind.can_cast(c)) members.push_back(c);
    std::optional<StNode> first;  // the first node of the moved members, comments included
    for (const StNode& m : members) {
      const go_lang::CommentedNode c = from.remove(m, kind);
      if (!first) first = c.before.empty() ? c.node : c.before.front();
      to.insert_before(*elem, c, kind);
    }
    // The comments above the embedded member stay above the members that replace it; a comment
    // on its line moves there too.
    const go_lang::CommentedNode gone = to.remove(*elem, kind);
    if (first)
      for (const StNode& t : gone.after)
        if (t.is_token_of(go_lang::raw(GoTokenKind::LineComment)) ||
            t.is_token_of(go_lang::raw(GoTokenKind::MultiLineComment))) {
          first->insert_before(t);
          first->insert_before(model.new_token(go_lang::raw(GoTokenKind::Ws), "\n"));
        }

    std::vector<StNode> reprint;
    // Import declarations change only where imports come or go: new ones are added and put in
    // order, those nothing uses any more (the embedded type's, often) are removed.
    add_planned_imports(root, adapted->new_imports, reprint);
    go_ty::remove_unused_imports(copy, ctx.file.url(), stubs, reprint);
    reprint.push_back(st_container);
    const std::vector<StNode> region = go_fmt::with_aligned_neighbours(root, reprint);
    if (auto done = go_fmt::format_node(root, region); !done)
      throw CmdFailure(CmdError::internal("inline_emb_type: " + done.error().message));
    result.edits = changed_file_edits(ctx.pack, copy, ctx.file.url());
    return result;
  }
};

}  // namespace

std::shared_ptr<const RawCodeCmd> make_inline_emb_type() {
  return std::make_shared<InlineEmbType>();
}

}  // namespace qelvish::go_code_cmds
