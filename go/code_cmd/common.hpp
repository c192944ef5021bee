#pragma once
// What command offers and bodies share.
//
// Offers (a command's `actions`):
// - driven by tokens: the tokens touching the range start (one, or two when the start lies
//   between two tokens, left first); the first token that passes the command's test decides
//   the offer (first_token_match);
// - driven by diagnostics: the request's diagnostics with the command's inspection id; most
//   quick fixes take the one with the shortest range (shortest_diag).
//
// Bodies (a command's `exec_raw`) run in one frame, EditCopy: copy the document's tree into a
// private editable tree (node ids unchanged), find the nodes the arguments name (node / node_as;
// a null id, an id past the arena or a detached node is "can't find a node by id", a node of
// another kind "Can't cast to X (was Y)", both invalid params), edit the copy, reprint the
// changed nodes with the Go printer (reprint) and diff the old text against the new one
// (finish). The shared tree and the document are never changed.
//
// A command reads, in its source file:
//
//   // flip.bin.op: `a < b` -> `b > a`
//   class FlipBinOp final : public RawCodeCmd {
//     std::string_view id() const override { return "flip.bin.op"; }
//     void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
//                  std::vector<CmdAction>& out) const override {
//       auto bin = first_token_match(ctx, [](const core::RawNode& t) {
//         return ancestor_as<go_lang::BinExpr>(t);
//       });
//       if (bin) offer(out, {"Flip operands", CmdKind::RefactorRewrite,
//                            encode_node_id(bin->node().id())});
//     }
//     CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
//       EditCopy copy(ctx);
//       auto bin = copy.node_as<go_lang::BinExpr>(decode_node_id(args));
//       ... edit ...
//       copy.reprint({bin.node()});
//       return copy.finish();
//     }
//   };
//   std::shared_ptr<const RawCodeCmd> make_flip_bin_op() { return std::make_shared<FlipBinOp>(); }
//
// and one line in go/code_cmds/cmd_list.def registers it.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/core/model/raw/raw_node.hpp"
#include "core/core/model/st/st_model.hpp"
#include "go/code_cmd/raw_cmd.hpp"
#include "go/lang/ast/typed.hpp"
#include "go/lang/ctx/node_ctx.hpp"

namespace qelvish::go_code_cmd {

// ---- node lookup and casts ----

// "can't find a node by id" (invalid params).
[[noreturn]] void throw_no_node();
// "Can't cast to <type> (was <kind>)" (invalid params).
[[noreturn]] void throw_cast(std::string_view type, core::NodeKind found);

// The node `id` of the document's shared tree; a null id, an id past the arena or a free slot
// throws "can't find a node by id".
core::RawNode cmd_node(const go_lang::GoFile& file, core::NodeId id);

// The typed view of `n` (go_lang::AssignStmt and the like, on either layer); another kind
// throws "Can't cast to AssignStmt (was IfStmt)".
template <template <typename> class T, typename N>
T<N> cast_node(N n) {
  const core::NodeKind k = n.kind();
  if (!T<N>::admits(k)) throw_cast(T<N>::kName, k);
  return T<N>::unchecked(std::move(n));
}

// The offset just past `n` in the text its tree was parsed from.
inline std::uint32_t raw_end(const core::RawNode& n) {
  return n.offset() + n.len();
}

// ---- offers ----

// The tokens of the document's shared tree touching the range start, in text order.
std::vector<core::RawNode> tokens_at_start(const CmdCtx& ctx);

// The first non-empty result of `test` over tokens_at_start (test returns an optional).
template <typename F>
auto first_token_match(const CmdCtx& ctx, F&& test)
    -> std::invoke_result_t<F&, const core::RawNode&> {
  for (const core::RawNode& t : tokens_at_start(ctx))
    if (auto r = test(t)) return r;
  return {};
}

// The nearest node of kind `k` among `n` and its ancestors.
std::optional<core::RawNode> ancestor_of_kind(const core::RawNode& n, go_lang::GoNodeKind k);

// The nearest node among `n` and its ancestors that the typed view T admits.
template <template <typename> class T>
std::optional<T<core::RawNode>> ancestor_as(const core::RawNode& n) {
  for (std::optional<core::RawNode> a = n; a; a = a->parent())
    if (auto v = T<core::RawNode>::cast_ref(*a)) return v;
  return std::nullopt;
}

// The request's diagnostics with inspection id `id`, in request order.
std::vector<const Diag*> diags_with_id(std::span<const Diag> diags, std::string_view id);
// Of those, the one whose range is shortest (the earlier one on equal lengths); none when none.
const Diag* shortest_diag(std::span<const Diag> diags, std::string_view id);
// The node id a diagnostic's data holds; none when the data is no node id.
std::optional<core::NodeId> diag_node(const Diag& d);

// ---- the body frame ----

// The private editable copy of the command's document, and the result made from it.
class EditCopy {
 public:
  // Copies ctx.file's tree (parsed on demand) and takes its text as the old text.
  explicit EditCopy(const CmdCtx& ctx);
  EditCopy(const go_lang::GoFile& file, const url::Url& url);

  // The copy's Root node.
  const core::StNode& root() const { return root_; }
  // The node `id` of the copy; "can't find a node by id" unless it is attached.
  core::StNode node(core::NodeId id) const;
  // node() viewed as T; "Can't cast to T (was ...)".
  template <template <typename> class T>
  T<core::StNode> node_as(core::NodeId id) const {
    return cast_node<T>(node(id));
  }
  // node() for each id, in order; the first id that fails stops.
  std::vector<core::StNode> nodes(std::span<const core::NodeId> ids) const;

  // Lays the nodes out again with the Go printer; a layout the printer refuses leaves the tree
  // as it was and throws an internal CmdError.
  void reprint(std::span<const core::StNode> nodes) const;
  void reprint(std::initializer_list<core::StNode> nodes) const {
    reprint(std::span<const core::StNode>(nodes.begin(), nodes.size()));
  }

  // The byte offset of a node of the copy in the current (edited) text.
  std::uint32_t offset_of(const core::StNode& n) const;

  const std::string& old_text() const { return *old_text_; }
  std::string new_text() const { return root_.text(); }
  const url::Url& url() const { return url_; }

  // The result: the line diff of the old and the new text under the document's URL (an entry
  // also when nothing changed) and `changes`.
  CodeCmdResult finish(std::vector<EditorBasedChange> changes = {}) const;

 private:
  core::SharedStr old_text_;
  url::Url url_;
  core::StNode root_;
};

// The body frame in one call: copies the document, finds `ids` (in order), runs
// body(root, nodes) -> BodyEdit, reprints what it names and returns the result.
struct BodyEdit {
  std::vector<EditorBasedChange> changes;
  std::vector<core::StNode> reprint;
};
template <typename Body>
CodeCmdResult exec_on_nodes(const CmdCtx& ctx, std::span<const core::NodeId> ids, Body&& body) {
  EditCopy copy(ctx);
  const std::vector<core::StNode> nodes = copy.nodes(ids);
  BodyEdit e = std::forward<Body>(body)(copy.root(), std::span<const core::StNode>(nodes));
  if (!e.reprint.empty()) copy.reprint(e.reprint);
  return copy.finish(std::move(e.changes));
}

// ---- nodes of edited package copies ----

// The node with the same id in the file of the same URL of another editable copy of the same
// package; none when the package ids differ, the file is missing or the node is not attached.
std::optional<go_lang::StNodeCtx> node_counterpart(const go_lang::StNodeCtx& n,
                                                   const go_lang::StGoPack& other);
// The same, kept only when the node found is a function declaration.
std::optional<go_lang::StNodeCtx> func_decl_counterpart(const go_lang::StNodeCtx& n,
                                                        const go_lang::StGoPack& other);

}  // namespace qelvish::go_code_cmd
