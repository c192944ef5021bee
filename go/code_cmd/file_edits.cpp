/*
 * Turns edited copies of packages into line edits per file and refuses a result that would change
 * a file whose bodies were skipped. collect_file_edits diffs each copy against the snapshot's
 * package of the same id and puts each diff to the package form of refuse_skipped_bodies. The
 * snapshot form answers the same question for edits that come without their package, going from
 * URL to package id to file in bodies_skipped_at. Both forms word the refusal through
 * skipped_bodies_refusal.
 */
#include "go/code_cmd/file_edits.hpp"

#include "go/code_cmd/registry.hpp"
#include "go/proj/proj.hpp"

namespace qelvish::go_code_cmd {

std::expected<FileEdits, core::Error> collect_file_edits(std::span<const go_lang::StGoPack> edited,
                                                         const go_proj::GoProjSnapshot& snap) {
  FileEdits out;
  for (const go_lang::StGoPack& pack : edited) {
    auto data = snap.packs.get(pack.pid());
    if (!data || !data->pack) continue;
    FileEdits one = go_lang::pack_text_edits(*data->pack, pack);
    // Checked per package before the merge: one refusal returns at once and drops the edits
    // already gathered in `out` from earlier packages.
    if (std::optional<std::string> why = refuse_skipped_bodies(one, *data->pack))
      return std::unexpected(core::Error(std::move(*why)));
    for (auto& [url, edits] : one) out.insert_or_assign(url, std::move(edits));
  }
  return out;
}

std::string skipped_bodies_refusal(const url::Url& url) {
  // The shift divides by 1048576 and rounds down, so a limit of 10485760 bytes prints as 10.
  return url.last_segment() + " is larger than " + std::to_string(go_lang::kDeclsOnlyBytes >> 20) +
         " MB: refactorings don't change it";
}

bool bodies_skipped_at(const go_proj::GoProjSnapshot& snap, const url::Url& url) {
  std::optional<go_lang::GoPackId> pid = snap.files.get(url);
  if (!pid) return false;
  std::optional<go_proj::PackData> data = snap.packs.get(*pid);
  if (!data || !data->pack) return false;
  std::optional<go_lang::GoFile> file = data->pack->file_by_url(url);
  return file && file->bodies_skipped();
}

std::optional<std::string> refuse_skipped_bodies(const FileEdits& edits,
                                                 const go_proj::GoProjSnapshot& snap) {
  for (const auto& [url, e] : edits)
    if (!e.empty() && bodies_skipped_at(snap, url)) return skipped_bodies_refusal(url);
  return std::nullopt;
}

std::optional<std::string> refuse_skipped_bodies(const FileEdits& edits,
                                                 const go_lang::GoPack& old_pack) {
  for (const auto& [url, e] : edits) {
    if (e.empty()) continue;
    std::optional<go_lang::GoFile> file = old_pack.file_by_url(url);
    if (file && file->bodies_skipped()) return skipped_bodies_refusal(url);
  }
  return std::nullopt;
}

// Declared in registry.hpp; defined here, beside the other reader of the snapshot's packages,
// so that the registry's translation unit needs no project database.
bool in_main_module(const CmdCtx& ctx) {
  return go_proj::pack_role(ctx.snap.packs, ctx.pack) == go_tools::ModRole::Main;
}

}  // namespace qelvish::go_code_cmd
