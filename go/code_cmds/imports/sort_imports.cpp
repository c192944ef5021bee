// sort.imports: puts the specs of an import declaration in order, each with its comments.
//
//   import (             import (
//   	"os"                	"fmt"
//   	"example.com/x" ->  	"os"
//   	"fmt"
//   )                    	"example.com/x"
//                        )
//
// The order is the one of go/code_mods imports: paths without a dot, a blank line, dotted paths.
// Offered on any token of an import declaration whose specs are out of that order. The caret
// goes to the end of the declaration unless the range lies inside it.

#include "go/code_cmd/args.hpp"
#include "go/code_cmd/common.hpp"
#include "go/code_mods/import_edits.hpp"

namespace qelvish::go_code_cmds {

using namespace go_code_cmd;
using core::RawNode;
using core::StNode;
using go_lang::ImportDecl;

namespace {

class SortImports final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "sort.imports"; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    auto decl = first_token_match(ctx, [](const RawNode& t) -> std::optional<RawNode> {
      auto d = ancestor_as<ImportDecl>(t);
      if (!d) return std::nullopt;
      std::optional<std::string> prev;
      for (const auto& spec : d->specs()) {
        auto path = spec.path();
        if (!path) continue;
        if (prev && go_code_mods::imports::spec_path_less(*path, *prev)) return d->node();
        prev = std::move(path);
      }
      return std::nullopt;
    });
    if (decl) offer(out, {"Sort imports", CmdKind::QuickFix, encode_node_id(decl->id())});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    EditCopy copy(ctx);
    const auto decl = copy.node_as<ImportDecl>(decode_node_id(args));
    std::vector<StNode> relayout;
    go_code_mods::imports::sort_import_specs(decl, relayout);
    copy.reprint(relayout);
    const std::uint32_t s = copy.offset_of(decl.node());
    const std::uint64_t end = std::uint64_t(s) + decl.node().len();
    const std::uint64_t x = ctx.range.start, y = ctx.range.len;
    if (s <= x && x + y <= end) return copy.finish();
    return copy.finish({caret_at(static_cast<std::uint32_t>(end))});
  }
};

}  // namespace

std::shared_ptr<const RawCodeCmd> make_sort_imports() {
  return std::make_shared<SortImports>();
}

}  // namespace qelvish::go_code_cmds
