/*
 * Adds missing imports to a Go syntax tree in two phases. It first gathers what the import
 * declarations under the root already bring in and builds the new specs, then edits the tree: it
 * finds or creates the first import declaration, fixes the separators around it, and appends each
 * spec to its parenthesised list through ScList.
 */
#include "go/lang/sc_list/imports.hpp"

#include "go/lang/factory/factory.hpp"
#include "go/lang/sc_list/sc_list.hpp"

namespace qelvish::go_lang::imports {

using core::StNode;

namespace {

// The name an existing spec imports under: its Id, "." for a dot import, none without a name.
std::optional<std::string> spec_name(const ImportSpec<StNode>& spec) {
  if (child_token(spec.node(), GoTokenKind::Dot)) return std::string(".");
  return spec.alias_text();
}

bool already_imported(const std::vector<ImportEntry>& present, const ImportEntry& e) {
  for (const ImportEntry& p : present)
    if (p == e) return true;
  return false;
}

}  // namespace

// A group that already has a line break between its brackets is left alone, so repeated calls
// change nothing more. For a single import the brackets go after the keyword and at the end, and
// the existing spec gets its own empty semicolon and line break.
void make_grouped(const ImportDecl<StNode>& decl) {
  const StNode& d = decl.node();
  auto lp = child_token(d, GoTokenKind::LeftParen);
  auto rp = child_token(d, GoTokenKind::RightParen);
  if (lp && rp) {
    for (auto c = lp->next_sibling(); c && !(*c == *rp); c = c->next_sibling())
      if (c->text().find('\n') != std::string::npos) return;
    lp->insert_after(d.model().new_token(raw(GoTokenKind::Ws), "\n"));
    return;
  }
  if (lp) lp->detach();
  if (rp) rp->detach();
  StNode open = d.model().new_token(raw(GoTokenKind::LeftParen), "(");
  StNode lf = d.model().new_token(raw(GoTokenKind::Ws), "\n");
  StNode close = d.model().new_token(raw(GoTokenKind::RightParen), ")");
  auto kw = child_token(d, GoTokenKind::KwImport);
  if (!kw) ast_detail::missing_value();
  kw->insert_pair_after(open, lf);
  d.append_child(close);
  if (auto spec = child<ImportSpec>(d)) {
    StNode semi = d.model().new_token(raw(GoTokenKind::Semicolon), "");
    spec->node().insert_pair_after(semi, d.model().new_token(raw(GoTokenKind::Ws), "\n"));
  }
}

std::expected<std::optional<ImportDecl<StNode>>, core::Error> add_import(const StNode& root,
                                                                         ImportRequest request) {
  const core::StModel& tree = root.model();
  std::optional<ImportDecl<StNode>> decl;
  std::vector<ImportEntry> present;
  for (auto c = root.first_child(); c; c = c->next_sibling()) {
    auto d = ImportDecl<StNode>::cast_ref(*c);
    if (!d) continue;
    if (!decl) decl = d;
    for (auto& spec : d->specs())
      if (auto path = spec.path()) present.push_back(ImportEntry{*path, spec_name(spec)});
  }
  // Build every spec first: a bad name or path fails before the tree changes.
  std::vector<ImportSpec<StNode>> specs;
  // Entries match on path and name together, so a path already imported under another name is
  // still added. Accepted entries join `present`, which also drops duplicates within the request.
  for (ImportEntry& e : request) {
    if (already_imported(present, e)) continue;
    auto spec =
        e.name ? factory::mk_named_import(tree, *e.name, e.path) : factory::mk_import(tree, e.path);
    if (!spec) return std::unexpected(spec.error());
    specs.push_back(std::move(*spec));
    present.push_back(std::move(e));
  }
  // The loop moves from entries but never removes them, so this still tells whether the caller
  // asked for nothing.
  if (request.empty()) return std::nullopt;
  if (specs.empty()) return decl;

  const ScList file = ScList::of_root(root);
  if (!decl) {
    auto made = factory::mk_decl(tree, "import ()");
    if (!made || made->kind() != DeclVariant::ImportDecl) ast_detail::unreachable();
    decl = ImportDecl<StNode>::from_node(made->node());
    std::optional<Decl<StNode>> pack;
    for (auto c = root.first_child(); c && !pack; c = c->next_sibling())
      if (c->is_composite(raw(GoNodeKind::PackDecl))) pack = Decl<StNode>::cast_ref(*c);
    // Without a package clause `pack` is empty and the declaration goes first in the file.
    file.insert_after(pack, CommentedNode::collect(decl->node()));
    if (pack) file.insert_decls_after(Decl<StNode>::of(*decl));
  }
  file.insert_nodes_after(Decl<StNode>::of(*decl));
  for (const ImportSpec<StNode>& spec : specs) {
    // Must run before of_parens, which looks up the brackets that this call may have just created.
    make_grouped(*decl);
    ScList::of_parens(decl->node()).append_import_spec(CommentedNode::collect(spec.node()));
  }
  return decl;
}

}  // namespace qelvish::go_lang::imports
