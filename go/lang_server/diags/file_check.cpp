/*
 * Supplies a checker set that reports nothing for whatever file it gets; one instance, made on the
 * first call, serves every caller, whatever the settings.
 */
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

FileChecksPtr no_checks(const GoLsConfig&) {
  static const FileChecksPtr none = std::make_shared<NoChecks>();
  return none;
}

}  // namespace qelvish::go_ls
