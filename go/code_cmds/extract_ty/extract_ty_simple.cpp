// extract.type: an anonymous struct or interface type gets a name.
//
//   p := struct{ x, y int }{1, 2}   ->   type newType struct{ x, y int }
//                                        p := newType{1, 2}
//
// The declaration goes before the statement around the type when that stands in a block (a
// local type), else before the top-level declaration around it. Not offered on the type of a
// type definition (already named), on a type that mentions a type parameter, where a local
// type would precede a name it uses, or inside a generic function (Go takes no type
// declarations there). The editor then starts a rename on the new name.

#include "go/code_cmd/args.hpp"
#include "go/code_cmd/common.hpp"
#include "go/code_cmds/extract_ty/common.hpp"
#include "go/code_cmds/local_rewrite.hpp"
#include "go/code_cmds/names.hpp"
#include "go/code_cmds/queries.hpp"
#include "go/lang/factory/factory.hpp"

namespace qelvish::go_code_cmds {

using namespace go_code_cmd;
using core::RawNode;
using core::StNode;
using go_lang::GoNodeKind;

namespace {

bool is_ty_lit(const RawNode& n) {
  return n.is_composite(go_lang::raw(GoNodeKind::StructType)) ||
         n.is_composite(go_lang::raw(GoNodeKind::IntfcType));
}

std::optional<RawNode> literal_at(const RawNode& tok) {
  for (std::optional<RawNode> a = tok; a; a = a->parent()) {
    if (!is_ty_lit(*a)) continue;
    auto p = a->parent();
    if (p && p->is_composite(go_lang::raw(GoNodeKind::TyDefSpec))) continue;
    return a;
  }
  return std::nullopt;
}

// Whether a named type may stand where the literal stands. A named type is identical only to
// itself, while values of an unnamed type are assignable to it: a name is safe where the type
// is that of a value (a struct field, a variable, a composite literal, a constraint), not
// inside another type (`map[K]struct{}`, `chan struct{}`, a parameter of a function type),
// where only identical types fit.
bool named_fits(const RawNode& lit) {
  auto p = lit.parent();
  if (!p) return false;
  if (is_node(*p, GoNodeKind::FieldSpec)) {
    auto owner = p->parent();
    return owner && is_node(*owner, GoNodeKind::StructType);
  }
  if (is_node(*p, GoNodeKind::CompLitExpr)) {
    auto ty = go_lang::CompLitExpr<RawNode>::unchecked(*p).ty();
    return ty && ty->node() == lit;
  }
  return is_node(*p, GoNodeKind::VarSpec) || is_node(*p, GoNodeKind::TyAliasSpec) ||
         is_node(*p, GoNodeKind::TyParamDecl);
}

std::optional<RawNode> offered_literal(const CmdCtx& ctx) {
  auto lit = first_token_match(ctx, literal_at);
  if (!lit || !named_fits(*lit)) return std::nullopt;
  auto place = extract_ty::ty_decl_place(*lit);
  if (!place || extract_ty::place_breaks(*place, *lit)) return std::nullopt;
  return lit;
}

// The new type's name: free at the literal and among the names of the block it goes to.
std::string new_ty_name(const CmdCtx& ctx, const RawNode& at) {
  NameSet taken = visible_names(ctx, at);
  if (auto place = extract_ty::ty_decl_place(at))
    for (std::string& n : extract_ty::block_names(*place)) taken.insert(std::move(n));
  return unique_name_among(taken, "newType");
}

class ExtractTypeSimple final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "extract.type"; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    if (auto lit = offered_literal(ctx))
      offer(out, {"Extract type", CmdKind::RefactorExtract, encode_node_id(lit->id())});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    const core::NodeId id = decode_node_id(args);
    const RawNode lit = cmd_node(ctx.file, id);
    if (!is_ty_lit(lit)) throw_cast("Type", lit.kind());
    auto place = extract_ty::ty_decl_place(lit);
    if (!place || !named_fits(lit) || extract_ty::place_breaks(*place, lit)) throw_failed();
    const std::string name = new_ty_name(ctx, lit);

    EditCopy copy(ctx);
    const core::StModel& tree = copy.root().model();
    const StNode ty = copy.node(id);
    auto made = go_lang::factory::mk_decl(tree, "type " + name + " int");
    if (!made) throw CmdFailure(CmdError::internal("extract_ty_simple: ty is expected"));
    const StNode decl = made->node();
    auto spec = go_lang::child<go_lang::TyDefSpec>(decl);
    if (!decl.is_composite(go_lang::raw(GoNodeKind::TyDecl)) || !spec)
      throw CmdFailure(CmdError::internal("extract_ty_simple: tydef is expected"));
    auto placeholder = go_lang::child<go_lang::Type>(spec->node());
    auto name_tok = go_lang::child_token(spec->node(), go_lang::GoTokenKind::Id);
    if (!placeholder || !name_tok)
      throw CmdFailure(CmdError::internal("extract_ty_simple: tydef is expected"));
    std::vector<StNode> changed;
    if (!extract_ty::insert_ty_decl(ty, decl, changed)) throw_failed();
    // The name takes the literal's place, the literal the placeholder's.
    auto use = go_lang::factory::mk_type(tree, name);
    if (!use) throw CmdFailure(CmdError::internal("extract_ty_simple: name"));
    ty.insert_before(use->node());
    ty.detach();
    placeholder->node().replace_with(ty);
    // The literal moves to another indentation and the name changes the columns of the lines
    // around its old place: both are laid out again.
    for (StNode& n : reprint_region(use->node())) changed.push_back(std::move(n));
    copy.reprint(changed);
    return copy.finish({InvokeRename{copy.offset_of(*name_tok) + name_tok->len()}});
  }
};

}  // namespace

std::shared_ptr<const RawCodeCmd> make_extract_type() {
  return std::make_shared<ExtractTypeSimple>();
}

}  // namespace qelvish::go_code_cmds
