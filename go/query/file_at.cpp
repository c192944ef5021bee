/*
 * Follows a URL to its package and file, giving none at the first step that fails; the result
 * holds its own package and file objects.
 */
#include "go/query/file_at.hpp"
#include "go/proj/proj.hpp"

namespace qelvish::go_query {

std::optional<GoFileAt> get_go_file(const go_proj::GoProjSnapshot& snap, const url::Url& url) {
  std::optional<go_lang::GoPackId> pid = snap.files.get(url);
  if (!pid) return std::nullopt;
  std::optional<go_proj::PackData> data = snap.packs.get(*pid);
  // Package data can exist without a package in it.
  if (!data || !data->pack) return std::nullopt;
  std::optional<go_lang::GoFile> file = data->pack->file_by_url(url);
  if (!file) return std::nullopt;
  return GoFileAt{*data->pack, std::move(*file)};
}

}  // namespace qelvish::go_query
