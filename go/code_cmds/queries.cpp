/*
 * Finds enclosing syntax nodes by climbing parent links, starting from a cursor offset or from a
 * node id. The offset lookups share one search and wrap its result in a typed view, and the tagged
 * lookup filters the plain field lookup. The type parameter test starts from an id instead, and
 * checks the file and the id's range before it climbs.
 */
#include "go/code_cmds/queries.hpp"

namespace qelvish::go_code_cmds {

namespace {

using go_lang::GoNodeKind;

// For the first token touching `offset` that has one, its nearest ancestor (or itself) of kind k.
std::optional<core::RawNode> nearest_at(const core::RawNode& root, std::uint32_t offset,
                                        GoNodeKind k) {
  for (const core::RawNode& tok : root.tokens_at_offset(offset))
    for (std::optional<core::RawNode> a = tok; a; a = a->parent())
      if (a->kind().is_composite(go_lang::raw(k))) return a;
  return std::nullopt;
}

}  // namespace

std::optional<go_lang::raw_view::FieldSpec> field_at_offset(const go_lang::GoFile& file,
                                                            std::uint32_t offset) {
  auto n = nearest_at(file.ast(), offset, GoNodeKind::FieldSpec);
  if (!n) return std::nullopt;
  // The unchecked wrap relies on nearest_at returning only nodes of the kind asked for.
  return go_lang::raw_view::FieldSpec::unchecked(std::move(*n));
}

std::optional<go_lang::raw_view::FieldSpec> tagged_field_at_offset(const go_lang::GoFile& file,
                                                                   std::uint32_t offset) {
  auto f = field_at_offset(file, offset);
  if (!f || !field_tag(*f)) return std::nullopt;
  return f;
}

std::optional<go_lang::raw_view::BlockStmt> enclosing_block_at(const core::RawNode& root,
                                                               std::uint32_t offset) {
  auto n = nearest_at(root, offset, GoNodeKind::BlockStmt);
  if (!n) return std::nullopt;
  return go_lang::raw_view::BlockStmt::unchecked(std::move(*n));
}

bool is_ty_param_decl(const go_lang::GoFile& file, const url::Url& at, core::NodeId id) {
  // A node id has meaning only within its own file's tree, so the URL is compared before the id is
  // used.
  if (!(file.url() == at)) return false;
  const core::RawNode root = file.ast();
  if (id.is_null() || id.raw >= root.tree().node_count()) return false;
  for (auto n = core::RawNode::if_attached(root.shared_tree(), id); n; n = n->parent()) {
    // Tested before the general statement and declaration check, which ends the climb with false
    // at the first such node.
    if (n->is_composite(go_lang::raw(go_lang::GoNodeKind::TyParamDecl))) return true;
    if (go_lang::Stmt<core::RawNode>::can_cast(*n) || go_lang::Decl<core::RawNode>::can_cast(*n))
      return false;
  }
  return false;
}

}  // namespace qelvish::go_code_cmds
