/*
 * Creates source-file records and copies them within the shared layer or over to the editable one.
 * A record starts with a header scan alone; its tree comes later from ast() or adopt_parse, which
 * fill the same slot under the record's mutex. Each conversion builds a new record from the old
 * text and header facts, so the header is not scanned again. They differ in what else goes along:
 * tree and shape cell, the shape cell alone, or a separate tree with equal ids.
 */
#include "go/lang/module/go_file.hpp"

#include "core/core/base/fatal.hpp"
#include "go/lang/module/body_edit.hpp"
#include "go/lang/module/go_file_impl.hpp"
#include "go/lang/parser/extract.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/lang/parser/parser.hpp"

namespace qelvish::go_lang {

std::shared_ptr<const TopShape> go_file_detail::shape_of(const core::RawTree& tree) {
  return top_shape_of(tree, tree.root());
}

core::RawTree parse_go_text(const core::SharedStr& text, const url::Url& url) {
  auto u = std::make_shared<const url::Url>(url);
  return decls_only_size(text->size()) ? parse_go_file_decls(text, std::move(u))
                                       : parse_go_file(text, std::move(u));
}

core::RawTree go_file_detail::parse_checked(const core::SharedStr& text, const url::Url& url) {
  core::RawTree tree = parse_go_text(text, url);
  const core::NodeId root = tree.root();
  if (root.is_null()) core::fatal("Can't cast to FileRoot (was none)");
  const core::NodeKind k = tree.kind(root);
  // Token and node kinds are separate enums sharing one raw number, so the token test must come
  // before the comparison with Root.
  if (k.is_token() || k.kind != raw(GoNodeKind::Root)) {
    if (k.is_token())
      core::fatalf("Can't cast to FileRoot (was '{}')",
                   token_kind_name(static_cast<GoTokenKind>(k.kind)));
    core::fatalf("Can't cast to FileRoot (was {})",
                 node_kind_name(static_cast<GoNodeKind>(k.kind)));
  }
  return tree;
}

GoFile GoFile::make(url::Url url, core::SharedStr text, const BuildCtx* build) {
  std::string name = extract::pack_name(*text).value_or(std::string());
  std::vector<std::string> imports = extract::import_paths(*text);
  // Worked out before the record is built, because the moves below empty the url, text, name and
  // imports that the rules read.
  const bool built = !build || builds_file(*build, url.last_segment(), *text, name, imports);
  return GoFile(std::make_shared<GoFileData<core::SharedLayer>>(
      std::move(text), std::move(url), std::move(name), std::move(imports), built));
}

GoFile GoFile::convert_to_shared() const {
  return convert_to_shared(d_->in_build);
}

GoFile GoFile::convert_to_shared(bool in_build) const {
  auto d = std::make_shared<GoFileData<core::SharedLayer>>(d_->text, d_->url, d_->pack_name,
                                                           d_->imports, in_build);
  {
    std::lock_guard lock(d_->mu);
    go_file_detail::check_not_poisoned(*d_);
    d->ast = d_->ast;
    d->shape = d_->shape;
  }
  return GoFile(std::move(d));
}

GoFile GoFile::unparsed() const {
  auto d = std::make_shared<GoFileData<core::SharedLayer>>(d_->text, d_->url, d_->pack_name,
                                                           d_->imports, d_->in_build);
  // The cell is shared, not just its present content, so a shape found later through either record
  // shows in both.
  d->shape = d_->shape;
  return GoFile(std::move(d));
}

std::optional<core::RawNode> GoFile::parsed_ast() const {
  std::lock_guard lock(d_->mu);
  if (d_->poisoned || !d_->ast) return std::nullopt;
  return core::SharedLayer::node(d_->ast->first, d_->ast->second);
}

void GoFile::adopt_parse(core::RawTree tree, std::shared_ptr<const TopShape> shape) const {
  std::lock_guard lock(d_->mu);
  // The first tree wins and a later one is dropped, so nodes already handed out stay part of the
  // tree the record holds.
  if (d_->poisoned || d_->ast) return;
  const core::NodeId root = tree.root();
  {
    // Lock order is record first, then shape cell, as in ast(); taking them the other way round
    // could deadlock.
    std::lock_guard shape_lock(d_->shape->mu);
    if (!d_->shape->shape) d_->shape->shape = std::move(shape);
  }
  d_->ast.emplace(core::SharedLayer::make_tree(std::move(tree)), root);
}

StGoFile GoFile::convert_to_st() const {
  auto d = std::make_shared<GoFileData<core::StLayer>>(d_->text, d_->url, d_->pack_name,
                                                       d_->imports, d_->in_build);
  // Only the tree handle is taken under the lock; the slow copy or parse runs after it, without
  // holding up other readers. With no tree, the new record starts unparsed too.
  core::SharedTree shared;
  {
    std::lock_guard lock(d_->mu);
    go_file_detail::check_not_poisoned(*d_);
    if (d_->ast) shared = d_->ast->first;
  }
  if (shared) {
    // Shared-layer trees are never edited, so a copy of the tree, or a new parse of the same
    // text, gives an identical tree: same node records, same ids, same errors.
    std::optional<core::RawTree> copy = shared->pristine_copy();
    core::RawTree tree = copy ? std::move(*copy) : go_file_detail::parse_checked(d_->text, d_->url);
    const core::NodeId root = tree.root();
    d->ast.emplace(core::StLayer::make_tree(std::move(tree)), root);
  }
  return StGoFile(std::move(d));
}

}  // namespace qelvish::go_lang
