// merge.imports: folds the import declarations that lead the file into the first one.
//
//   import "b"           import (
//   import "a"      ->   	"b"
//                        	"a"
//                        )
//
// Each moved spec takes its comments along, and so do the declarations that disappear: a doc
// comment goes above their first spec, a trailing one after their last; a one-line first
// declaration keeps its trailing comment on its spec. Offered on the `import` keyword when the
// leading run holds two declarations or more and every comment of the declarations that go
// away belongs to a spec or to the declaration itself (nothing would be left behind or lost),
// and no declaration imports "C" (its comment is cgo's preamble).
// The caret goes to the first spec moved out of the declaration at the range (the first moved
// spec when that is the merged declaration or lies outside the run).

#include "go/code_cmd/args.hpp"
#include "go/code_cmd/common.hpp"
#include "go/code_cmds/imports/import_decls.hpp"
#include "go/lang/sc_list/imports.hpp"
#include "go/lang/sc_list/sc_list.hpp"

namespace qelvish::go_code_cmds {

using namespace go_code_cmd;
using core::RawNode;
using core::StNode;
using go_lang::CommentedNode;
using go_lang::GoTokenKind;
using go_lang::ImportDecl;
using go_lang::ScList;

namespace {

class MergeImports final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "merge.imports"; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    auto target = first_token_match(ctx, [](const RawNode& t) -> std::optional<RawNode> {
      if (!t.is_token_of(raw(GoTokenKind::KwImport))) return std::nullopt;
      auto p = t.parent();
      if (p && ImportDecl<RawNode>::can_cast(*p)) return p;
      return std::nullopt;
    });
    if (!target) return;
    const auto run = imports::leading_import_decls(ctx.file.ast());
    if (run.size() < 2) return;
    for (std::size_t i = 1; i < run.size(); ++i)
      if (!imports::comments_follow_specs(run[i])) return;
    // cgo reads the comment above `import "C"` as its preamble; inside a group the comment would
    // belong to the group and the preamble would be lost.
    for (const auto& decl : run)
      for (const auto& spec : decl.specs())
        if (spec.path() == "C") return;
    offer(out,
          {"Merge imports decls into one", CmdKind::RefactorRewrite, encode_node_id(target->id())});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    EditCopy copy(ctx);
    const auto target = copy.node_as<ImportDecl>(decode_node_id(args));
    const StNode& root = copy.root();
    const auto run = imports::leading_import_decls(root);
    if (run.size() < 2) throw_failed();
    const ImportDecl<StNode>& merged = run.front();

    std::vector<CommentedNode> moved;
    std::vector<bool> first_of_decl;
    std::optional<std::size_t> caret_idx;
    for (std::size_t i = 1; i < run.size(); ++i) {
      const ImportDecl<StNode>& decl = run[i];
      if (decl == target) caret_idx = moved.size();
      const CommentedNode gone = imports::remove_top_decl(root, decl);
      const ScList inner = ScList::of_parens(decl.node());
      const std::size_t first = moved.size();
      for (const auto& spec : decl.specs()) {
        first_of_decl.push_back(moved.size() == first);
        moved.push_back(inner.remove(spec));
      }
      // The declaration's own comments go with its specs; without a spec they would be lost.
      if (moved.size() == first) {
        if (!gone.before.empty() || !gone.after.empty()) throw_failed();
        continue;
      }
      auto& head = moved[first].before;
      head.insert(head.begin(), gone.before.begin(), gone.before.end());
      auto& tail = moved.back().after;
      tail.insert(tail.end(), gone.after.begin(), gone.after.end());
    }

    // A one-line declaration's trailing comment belongs to its spec: it goes into the group.
    std::vector<StNode> trailing;
    if (!go_lang::child_token(merged.node(), GoTokenKind::LeftParen)) {
      trailing = CommentedNode::collect(merged.node()).after;
      for (const StNode& t : trailing) t.detach();
    }
    go_lang::imports::make_grouped(merged);
    if (auto only = go_lang::child<go_lang::ImportSpec>(merged.node()); only && !trailing.empty())
      only->node().insert_all_after(trailing);
    const ScList group = ScList::of_parens(merged.node());
    std::optional<std::string> last_path;
    for (const auto& spec : merged.specs())
      if (auto p = spec.path()) last_path = std::move(p);
    for (std::size_t i = 0; i < moved.size(); ++i) {
      group.append_import_spec(moved[i]);
      // gofmt sorts the specs of each run of lines: a declaration's specs that would sort before
      // the ones above them start a run of their own, so the order stays as written.
      auto path = go_lang::ImportSpec<StNode>::from_node(moved[i].node).path();
      if (!path) continue;
      if (first_of_decl[i] && last_path && *path <= *last_path)
        moved[i].start().insert_before(copy.root().model().new_token(raw(GoTokenKind::Ws), "\n"));
      last_path = std::move(path);
    }
    copy.reprint({merged.node()});

    const std::size_t idx = caret_idx.value_or(0);
    std::uint32_t caret = 0;
    if (idx < moved.size()) {
      caret = copy.offset_of(moved[idx].node);
    } else {
      auto rp = go_lang::child_token(merged.node(), GoTokenKind::RightParen);
      if (!rp) throw CmdFailure(CmdError::internal("merge_import: no rp"));
      caret = copy.offset_of(*rp);
    }
    return copy.finish({caret_at(caret)});
  }
};

}  // namespace

std::shared_ptr<const RawCodeCmd> make_merge_imports() {
  return std::make_shared<MergeImports>();
}

}  // namespace qelvish::go_code_cmds
