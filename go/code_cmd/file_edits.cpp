#include "go/code_cmd/file_edits.hpp"

#include "go/code_cmd/registry.hpp"
#include "go/proj/proj.hpp"

namespace qelvish::go_code_cmd {

FileEdits collect_file_edits(std::span<const go_lang::StGoPack> edited,
                             const go_proj::GoProjSnapshot& snap) {
  FileEdits out;
  for (const go_lang::StGoPack& pack : edited) {
    auto data = snap.packs.get(pack.pid());
    if (!data || !data->pack) continue;
    for (auto& [url, edits] : go_lang::pack_text_edits(*data->pack, pack))
      out.insert_or_assign(url, std::move(edits));
  }
  return out;
}

// Declared in registry.hpp; defined here, beside the other reader of the snapshot's packages,
// so that the registry's translation unit needs no project database.
bool in_main_module(const CmdCtx& ctx) {
  return go_proj::pack_role(ctx.snap.packs, ctx.pack) == go_tools::ModRole::Main;
}

}  // namespace qelvish::go_code_cmd
