// remove.unused.import: the quick fix of an "unused.import" finding; removes that spec (and its
// declaration when it was the last spec), with its comments.
//
//   import (                import (
//   	"fmt"           ->   	"fmt"|
//   	"os" // unused       )
//   )
//
// The caret goes to the end of the spec before it, else to the start of the spec after it,
// else to where the declaration began.

#include "go/code_cmd/args.hpp"
#include "go/code_cmd/common.hpp"
#include "go/code_cmds/imports/import_decls.hpp"
#include "go/lang/sc_list/sc_list.hpp"

namespace qelvish::go_code_cmds {

using namespace go_code_cmd;
using core::StNode;
using go_lang::ImportDecl;
using go_lang::ImportSpec;

namespace {

class RemoveUnusedImport final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "remove.unused.import"; }

  void actions(const CmdCtx&, std::span<const Diag> diags, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    const Diag* d = shortest_diag(diags, go_checker::kUnusedImportId);
    if (!d) return;
    if (auto spec = d->unused_import_node())
      offer(out, {"Remove unused import", CmdKind::QuickFix, encode_node_id(*spec)});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    EditCopy copy(ctx);
    const auto spec = copy.node_as<ImportSpec>(decode_node_id(args));
    auto parent = spec.node().parent();
    if (!parent) throw_no_node();
    const auto decl = cast_node<ImportDecl>(*parent);
    const std::uint32_t decl_start = copy.offset_of(decl.node());
    std::optional<StNode> prev, next;
    for (auto p = spec.node().prev_sibling(); p && !prev; p = p->prev_sibling())
      if (ImportSpec<StNode>::can_cast(*p)) prev = p;
    for (auto s = spec.node().next_sibling(); s && !next; s = s->next_sibling())
      if (ImportSpec<StNode>::can_cast(*s)) next = s;
    // What follows the declaration, where the caret goes when the declaration goes.
    std::optional<StNode> after_decl;
    for (auto s = go_lang::CommentedNode::collect(decl.node()).next_sibling(); s && !after_decl;
         s = s->next_sibling())
      if (!s->is_token_of(raw(go_lang::GoTokenKind::Ws)) &&
          !s->is_token_of(raw(go_lang::GoTokenKind::Semicolon)))
        after_decl = s;
    go_lang::ScList::of_parens(decl.node()).remove(spec);
    std::uint32_t caret = decl_start;
    if (decl.specs().empty()) {
      imports::remove_top_decl(copy.root(), decl);
      caret = after_decl ? copy.offset_of(*after_decl) : copy.root().len();
    } else {
      copy.reprint({decl.node()});
    }
    if (prev)
      caret = copy.offset_of(*prev) + prev->len();
    else if (next)
      caret = copy.offset_of(*next);
    return copy.finish({caret_at(caret)});
  }
};

}  // namespace

std::shared_ptr<const RawCodeCmd> make_remove_unused_import() {
  return std::make_shared<RemoveUnusedImport>();
}

}  // namespace qelvish::go_code_cmds
