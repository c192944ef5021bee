// remove.unused.imports: the quick fix that removes every unused import of the file, also those
// the request's diagnostics do not name; a declaration left without specs goes away.
//
//   import (             import (
//   	"fmt"           ->   	"fmt"
//   	"os"                 )
//   )
//
// Runs on an editable copy of the document's package, so that the type check sees every file,
// and answers the line edits of every file of the package (empty for the others).

#include "go/code_cmd/args.hpp"
#include "go/code_cmd/common.hpp"
#include "go/fmt/format.hpp"
#include "go/fmt/range.hpp"
#include "go/proj/snapshot.hpp"
#include "go/ty/stubbuild/unused_imports.hpp"

namespace qelvish::go_code_cmds {

using namespace go_code_cmd;
using core::StNode;

namespace {

class RemoveUnusedImports final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "remove.unused.imports"; }

  void actions(const CmdCtx&, std::span<const Diag> diags, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    const Diag* d = shortest_diag(diags, go_checker::kUnusedImportId);
    if (d && d->unused_import_node())
      offer(out, {"Remove unused imports", CmdKind::QuickFix, go_checker::JsonBox()});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    decode_null(args);
    const go_lang::StGoPack pack = ctx.pack.convert_to_st();
    const url::Url& url = ctx.file.url();
    auto file = pack.file_by_url(url);
    if (!file)
      throw CmdFailure(
          CmdError::invalid("remove_unused_imports: the document is not in its package"));
    const auto stubs = ctx.snap.stub_provider();
    std::vector<StNode> changed;
    go_ty::remove_unused_imports(pack, url, stubs, changed);
    if (!changed.empty())
      if (auto done = go_fmt::format_node(file->ast(),
                                          go_fmt::with_aligned_neighbours(file->ast(), changed));
          !done)
        throw CmdFailure(CmdError::internal(done.error().message));
    CodeCmdResult r;
    r.edits = go_lang::pack_text_edits(ctx.pack, pack);
    r.edits.try_emplace(url);
    r.url = url;
    return r;
  }
};

}  // namespace

std::shared_ptr<const RawCodeCmd> make_remove_unused_imports() {
  return std::make_shared<RemoveUnusedImports>();
}

}  // namespace qelvish::go_code_cmds
