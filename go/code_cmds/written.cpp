/*
 * Finds where a Go name is written by climbing from a token or node to the statement around it and
 * packing the typed nodes met on the way into a site record. One climbing routine serves both the
 * declaration lookups, which want plain writes, and the unused-write lookup, which also takes
 * compound operators. A site can then go to the value lookup, which counts the name's position on
 * the left and picks the expression on the right.
 */
#include "go/code_cmds/written.hpp"

#include "go/code_cmd/common.hpp"
#include "go/code_cmds/func_df.hpp"

#include "core/core/base/fatal.hpp"
#include "go/lang/ast/node_kind.hpp"

namespace qelvish::go_code_cmds {

namespace {

using go_lang::is_node;

using go_lang::GoNodeKind;
using go_lang::GoTokenKind;

}  // namespace

// The site of an Id token; with `any_op` a name on the left of a compound assignment counts.
template <typename N>
std::optional<DeclSite<N>> site_of_id(const N& id, bool any_op) {
  using namespace go_lang;
  if (!id.kind().is_token_of(raw(GoTokenKind::Id))) core::fatal("Id token expected");
  auto p = id.parent();
  if (!p) return std::nullopt;
  if (is_node(p->kind(), GoNodeKind::IdList)) {
    auto spec = p->parent();
    if (!spec || !is_node(spec->kind(), GoNodeKind::VarSpec)) return std::nullopt;
    auto decl = spec->parent();
    if (!decl || !is_node(decl->kind(), GoNodeKind::VarDecl)) return std::nullopt;
    return DeclSite<N>{
        typename DeclSite<N>::Var{VarDecl<N>::unchecked(*decl), VarSpec<N>::unchecked(*spec), id}};
  }
  if (!is_node(p->kind(), GoNodeKind::IdExpr) || !is_assign_lhs(*p)) return std::nullopt;
  // The IdExpr lies in the left-hand list and the list in the statement, hence two steps up. The
  // first parent is dereferenced untested, which relies on is_assign_lhs having accepted the node.
  auto stmt = p->parent()->parent();
  if (!stmt || !is_node(stmt->kind(), GoNodeKind::AssignStmt)) return std::nullopt;
  const AssignOp op = assign_op(*stmt);
  // With any_op false, `x = 1` and `x := 1` pass and `x += 1` gives none; with it true all three
  // give a site, the last with is_decl false.
  if (!any_op && op != AssignOp::Assign && op != AssignOp::VarDclAssign) return std::nullopt;
  return DeclSite<N>{typename DeclSite<N>::Assign{
      AssignStmt<N>::unchecked(*stmt), IdExpr<N>::unchecked(*p), op == AssignOp::VarDclAssign}};
}

template <typename N>
std::optional<DeclSite<N>> decl_site_of_id(const N& id) {
  return site_of_id(id, false);
}

template <typename N>
std::optional<WriteSite<N>> write_site(const N& n) {
  const core::NodeKind k = n.kind();
  if (is_node(k, GoNodeKind::SwitchCaseStmt))
    return WriteSite<N>{
        typename WriteSite<N>::TypeSwitchCase{go_lang::SwitchCaseStmt<N>::unchecked(n)}};
  std::optional<DeclSite<N>> site;
  if (k.is_token_of(go_lang::raw(GoTokenKind::Id))) {
    // Only a `var` name: an Id token under an IdExpr is reached through the IdExpr.
    if (auto p = n.parent(); p && is_node(p->kind(), GoNodeKind::IdList))
      site = site_of_id(n, true);
  } else if (is_node(k, GoNodeKind::IdExpr)) {
    if (auto id = go_lang::child_token(n, GoTokenKind::Id)) site = site_of_id(*id, true);
  }
  if (!site) return std::nullopt;
  if (auto* var = std::get_if<typename DeclSite<N>::Var>(&site->v)) return WriteSite<N>{*var};
  return WriteSite<N>{std::get<typename DeclSite<N>::Assign>(site->v)};
}

template <typename N>
std::optional<DeclSite<N>> decl_site_of_node(const N& n) {
  const core::NodeKind k = n.kind();
  if (k.is_token_of(go_lang::raw(GoTokenKind::Id))) return decl_site_of_id(n);
  if (!is_node(k, GoNodeKind::IdExpr)) return std::nullopt;
  auto id = go_lang::child_token(n, GoTokenKind::Id);
  if (!id) return std::nullopt;
  return decl_site_of_id(*id);
}

std::optional<go_lang::Expr<core::RawRef>> decl_site_value(const DeclSite<core::RawRef>& site,
                                                           const CmdChecker& cx) {
  using namespace go_lang;
  using R = core::RawRef;
  // The name's position among the names the statement writes, and the values.
  std::optional<std::size_t> pos;
  std::optional<R> values;
  if (auto* var = std::get_if<DeclSite<R>::Var>(&site.v)) {
    auto ids = child<IdList>(var->spec.node());
    std::size_t i = 0;
    if (ids)
      for (std::optional<R> c = ids->node().first_child(); c; c = c->next_sibling()) {
        if (*c == var->id) {
          pos = i;
          break;
        }
        // Only Id tokens advance the count, not the commas between them: in `var a, b = 1, 2` the
        // name b gets position 1.
        i += c->kind().is_token_of(raw(GoTokenKind::Id));
      }
    if (auto l = child<ExprList>(var->spec.node())) values = l->node();
  } else {
    const auto& a = std::get<DeclSite<R>::Assign>(site.v);
    if (auto lhs = a.stmt.lhs()) {
      std::size_t i = 0;
      for (std::optional<R> c = lhs->node().first_child(); c; c = c->next_sibling()) {
        if (*c == a.id_expr.node()) {
          pos = i;
          break;
        }
        i += Expr<R>::can_cast(*c);
      }
    }
    if (auto r = a.stmt.rhs()) values = r->node();
  }
  // The position is settled before the values are looked at: a name absent from its own list is
  // fatal even in a statement without values, while a well-formed `var x int` gives none on the
  // next line.
  if (!pos) core::fatal("written name: the name is not among the names of its statement");
  if (!values) return std::nullopt;
  std::optional<Expr<R>> only;
  std::size_t count = 0;
  for (std::optional<R> c = values->first_child(); c; c = c->next_sibling())
    if (auto e = Expr<R>::cast_ref(*c)) {
      if (count++ == 0) only = e;
    }
  // Taken for lists of equal length, where b in `a, b = 1, 2` gives 2, and for a later name beside
  // a single value.
  if (count != 1 || *pos != 0) return child_nth<Expr>(*values, *pos);
  // One value for the first name: `v, ok := m[k]` stores m[k] into v; a call with several
  // results stores none of them into one name.
  const core::NodeKind k = only->node().kind();
  // These kinds return before the type lookup, so a tuple type recorded for the two-value form
  // cannot turn the answer into none.
  if (is_node(k, GoNodeKind::IdxExpr) || is_node(k, GoNodeKind::TyAssertExpr) ||
      is_node(k, GoNodeKind::RecvExpr))
    return only;
  if (auto ty = cx.node_ty(only->node()); ty && cx.table.data_of(*ty).is<go_ty::TyData::Tuple>())
    return std::nullopt;
  return only;
}

// Linear search for the first instruction attributed to the node. A node that owns no instruction,
// or whose first one is not a Write, is fatal, so callers must pass a node known to be a write.
std::pair<df::InstrId, df::VarId> decl_write_instr(const df::Program& p, core::NodeId decl_node) {
  for (df::InstrId i = 0; i < p.size(); ++i) {
    if (p.part_of(i) != decl_node) continue;
    const df::Instr& in = p.instr(i);
    if (in.op != df::Op::Write) core::fatal("Write expected");
    return {i, in.arg};
  }
  core::fatal("No decl instruction");
}

// The templates are defined in this source file, so a further tree layer needs its instantiation
// here and the matching extern line in the header.
template std::optional<DeclSite<core::RawRef>> decl_site_of_id(const core::RawRef&);
template std::optional<DeclSite<core::RawNode>> decl_site_of_id(const core::RawNode&);
template std::optional<DeclSite<core::StNode>> decl_site_of_id(const core::StNode&);
template std::optional<DeclSite<core::RawRef>> decl_site_of_node(const core::RawRef&);
template std::optional<WriteSite<core::RawRef>> write_site(const core::RawRef&);
template std::optional<WriteSite<core::RawNode>> write_site(const core::RawNode&);
template std::optional<WriteSite<core::StNode>> write_site(const core::StNode&);
template std::optional<DeclSite<core::RawNode>> decl_site_of_node(const core::RawNode&);
template std::optional<DeclSite<core::StNode>> decl_site_of_node(const core::StNode&);

std::optional<go_checker::UnusedWriteData> shortest_unused_write(
    std::span<const go_checker::Diag> diags, bool is_decl) {
  const go_checker::Diag* best = nullptr;
  std::optional<go_checker::UnusedWriteData> data;
  for (const go_checker::Diag* d : go_code_cmd::diags_with_id(diags, go_checker::kUnusedWriteId)) {
    auto u = d->unused_write_data();
    if (!u || u->is_decl != is_decl) continue;
    // Strictly shorter wins, so lengths 5, 3, 3 pick the second. best and data must change
    // together, as best supplies the length that data is judged by.
    if (!best || d->len < best->len) best = d, data = u;
  }
  return data;
}

}  // namespace qelvish::go_code_cmds
