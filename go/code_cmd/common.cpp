/*
 * Helpers for the two halves of a command. While offering, they find tokens, ancestors and
 * diagnostics in the shared tree; while running, EditCopy gives a private tree to edit. Its calls
 * go in order: look the nodes up by id, edit them, reprint, then finish, which compares the text
 * saved at construction with the tree's current text. The counterpart functions carry a node from
 * one editable package copy to another by means of its id.
 */
#include "go/code_cmd/common.hpp"

#include "core/diff/diff.hpp"
#include "go/fmt/format.hpp"
#include "go/fmt/range.hpp"
#include "go/lang/module/go_file.hpp"

namespace qelvish::go_code_cmd {

void throw_no_node() {
  throw_invalid("can't find a node by id");
}

void throw_cast(std::string_view type, core::NodeKind found) {
  throw_invalid("Can't cast to " + std::string(type) + " (was " +
                go_lang::ast_detail::kind_text(found) + ")");
}

core::RawNode cmd_node(const go_lang::GoFile& file, core::NodeId id) {
  const core::RawNode root = file.ast();
  // Ids come from command arguments and can be any number, so the range is tested before the tree
  // is asked for the slot.
  if (id.is_null() || id.raw >= root.tree().node_count()) throw_no_node();
  auto n = core::RawNode::if_attached(root.shared_tree(), id);
  if (!n) throw_no_node();
  return std::move(*n);
}

std::vector<core::RawNode> tokens_at_start(const CmdCtx& ctx) {
  const core::RawNode root = ctx.file.ast();
  // A start equal to the length is still allowed, so a caret at the very end of the text can reach
  // the last token.
  if (ctx.range.start > root.len()) return {};
  return root.tokens_at_offset(ctx.range.start);
}

std::optional<core::RawNode> ancestor_of_kind(const core::RawNode& n, go_lang::GoNodeKind k) {
  for (std::optional<core::RawNode> a = n; a; a = a->parent())
    if (a->is_composite(go_lang::raw(k))) return a;
  return std::nullopt;
}

// The pointers lead into diags and are good only as long as the caller's array is.
std::vector<const Diag*> diags_with_id(std::span<const Diag> diags, std::string_view id) {
  std::vector<const Diag*> r;
  for (const Diag& d : diags)
    if (d.id == id) r.push_back(&d);
  return r;
}

const Diag* shortest_diag(std::span<const Diag> diags, std::string_view id) {
  const Diag* best = nullptr;
  for (const Diag& d : diags)
    if (d.id == id && (!best || d.len < best->len)) best = &d;
  // The strict comparison keeps the earlier one on a tie: with lengths 8, 3 and 3 the second
  // diagnostic is returned.
  return best;
}

// ---- EditCopy ----

namespace {

// The editable copy: the file's shared tree copied when it is parsed, else its text parsed.
// Shared trees are never edited, so either gives the same node records under the same ids as
// the shared tree.
core::StNode copy_root(const go_lang::GoFile& file, const core::SharedStr& text,
                       const url::Url& url) {
  std::optional<core::RawTree> copy;
  // copy stays empty if the file has no parsed tree yet or the tree yields no pristine copy; the
  // text is parsed in both cases.
  if (std::optional<core::RawNode> ast = file.parsed_ast()) copy = ast->tree().pristine_copy();
  core::RawTree tree = copy ? std::move(*copy) : go_lang::parse_go_text(text, url);
  const core::NodeId root = tree.root();
  if (root.is_null()) throw CmdFailure(CmdError::internal("can't find root"));
  core::StNode n(core::StModel(std::move(tree)), root);
  // Reprinting and diffing work from this node over the whole file, so another kind of root is
  // refused before any edit.
  if (!n.is_composite(go_lang::raw(go_lang::GoNodeKind::Root))) throw_cast("FileRoot", n.kind());
  return n;
}

}  // namespace

EditCopy::EditCopy(const CmdCtx& ctx) : EditCopy(ctx.file, ctx.file.url()) {}

// root_ is built from old_text_ and url_, so those two members must stay declared before it in the
// class.
EditCopy::EditCopy(const go_lang::GoFile& file, const url::Url& url)
    : old_text_(file.text()), url_(url), root_(copy_root(file, old_text_, url)) {}

// Looks at the copy as it stands now: a node detached by an earlier edit is refused, so find all
// the nodes before changing the tree.
core::StNode EditCopy::node(core::NodeId id) const {
  if (id.is_null()) throw_no_node();
  const bool in_arena =
      root_.model().read([&](const core::RawTree& t) { return id.raw < t.node_count(); });
  if (!in_arena) throw_no_node();
  auto n = core::StNode::if_attached(root_.model(), id);
  if (!n) throw_no_node();
  return std::move(*n);
}

std::vector<core::StNode> EditCopy::nodes(std::span<const core::NodeId> ids) const {
  std::vector<core::StNode> r;
  r.reserve(ids.size());
  for (core::NodeId id : ids) r.push_back(node(id));
  return r;
}

void EditCopy::reprint(std::span<const core::StNode> nodes) const {
  // Whole paragraphs, so that the aligned columns of the neighbouring lines follow the change.
  const std::vector<core::StNode> region = go_fmt::with_aligned_neighbours(root_, nodes);
  if (auto done = go_fmt::format_node(root_, region); !done)
    throw CmdFailure(
        CmdError::internal("code_cmd: the printer refused the edit: " + done.error().message));
}

// Offsets shift with every edit, so ask again after a change or a reprint instead of keeping the
// number.
std::uint32_t EditCopy::offset_of(const core::StNode& n) const {
  (void)root_.len();  // brings the cached lengths up to date from the root
  return n.offset();
}

CodeCmdResult EditCopy::finish(std::vector<EditorBasedChange> changes) const {
  CodeCmdResult r;
  r.changes = std::move(changes);
  // The new text is taken at this moment; edits or reprints made after the call are not in the
  // result.
  r.edits.emplace(url_, diff::diff_texts(*old_text_, root_.text()));
  r.url = url_;
  return r;
}

// ---- counterparts ----

std::optional<go_lang::StNodeCtx> node_counterpart(const go_lang::StNodeCtx& n,
                                                   const go_lang::StGoPack& other) {
  // Ids are comparable only between copies of one package; elsewhere the same number would name an
  // unrelated node.
  if (!(n.pack.pid() == other.pid())) return std::nullopt;
  auto file = other.file_by_url(n.file.url());
  if (!file) return std::nullopt;
  const core::StNode root = file->ast();
  const core::NodeId id = n.node.id();
  // A node added in one copy can have an id past the end of the other copy's arena.
  const bool in_arena =
      root.model().read([&](const core::RawTree& t) { return id.raw < t.node_count(); });
  if (id.is_null() || !in_arena) return std::nullopt;
  auto node = core::StNode::if_attached(root.model(), id);
  if (!node) return std::nullopt;
  // Only the id has been matched, not the kind or the text, so a caller that needs a certain kind
  // must check it, as func_decl_counterpart does.
  return go_lang::StNodeCtx{other, std::move(*file), std::move(*node)};
}

std::optional<go_lang::StNodeCtx> func_decl_counterpart(const go_lang::StNodeCtx& n,
                                                        const go_lang::StGoPack& other) {
  auto c = node_counterpart(n, other);
  if (!c || !c->node.is_composite(go_lang::raw(go_lang::GoNodeKind::FnDecl))) return std::nullopt;
  return c;
}

}  // namespace qelvish::go_code_cmd
