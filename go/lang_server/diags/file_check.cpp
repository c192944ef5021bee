#include "go/lang_server/diags/file_check.hpp"

namespace qelvish::go_ls {
namespace {

class NoChecks final : public FileChecks {
 public:
  std::vector<lsp::Diagnostic> check(const GoProjSnapshot&, const GoPack&, const GoFile&,
                                     std::optional<std::int32_t>) const override {
    return {};
  }
};

}  // namespace

std::optional<GoFileRef> get_go_file(const GoProjSnapshot& snap, const url::Url& url) {
  auto pid = snap.files.get(url);
  if (!pid) return std::nullopt;
  auto data = snap.packs.get(*pid);
  if (!data || !data->pack) return std::nullopt;
  auto file = data->pack->file_by_url(url);
  if (!file) return std::nullopt;
  return GoFileRef{*data->pack, std::move(*file)};
}

std::optional<FileCtx> file_ctx(const GoProjSnapshot& snap, const lang_server::DocsSnapshot& docs,
                                const url::Url& url) {
  auto ref = get_go_file(snap, url);
  if (!ref) return std::nullopt;
  return FileCtx{docs.get(url), snap, std::move(ref->pack), std::move(ref->file), url};
}

FileChecksPtr no_checks(const GoLsConfig&) {
  static const FileChecksPtr none = std::make_shared<NoChecks>();
  return none;
}

}  // namespace qelvish::go_ls
