/*
 * Builds a checker set from the settings and runs it over one file at a time. The factory builds
 * the registry, adds the shortcuts to a copy of its code commands and moves the result into an
 * object whose checks only read it. A check turns the checkers' findings into protocol diagnostics
 * stamped with the document version and text hash.
 */
#include "go/lang_server/diags/registry_checks.hpp"

#include "core/pos_conv/line_index.hpp"
#include "go/checker/registry.hpp"
#include "go/lang_server/code_cmd/shortcuts/common.hpp"

namespace qelvish::go_ls {
namespace {

class RegistryChecks final : public FileChecks {
 public:
  explicit RegistryChecks(go_checker::Registry reg) : reg_(std::move(reg)) {}

  std::vector<lsp::Diagnostic> check(const GoProjSnapshot& snap, const GoPack& pack,
                                     const GoFile& file,
                                     std::optional<std::int32_t> version) const override {
    const std::vector<go_checker::Diag> found =
        go_checker::check_file(*reg_.checkers, go_checker::FileCheckCtx{snap, pack, file});
    // The line index and the hash come from this one text, so positions and hash describe the same
    // state.
    const core::SharedStr text = file.text();
    const pos_conv::LineIndex index(text);
    const std::uint32_t hash = go_checker::text_hash(*text);
    std::vector<lsp::Diagnostic> out;
    out.reserve(found.size());
    for (const go_checker::Diag& d : found)
      out.push_back(go_checker::to_lsp_diagnostic(d, index, version, hash));
    return out;
  }

  std::shared_ptr<const go_code_cmd::CodeCmdRegistry> code_cmds() const override {
    return reg_.code_cmds;
  }

 private:
  go_checker::Registry reg_;
};

}  // namespace

FileChecksPtr registry_checks(const GoLsConfig& settings) {
  go_checker::Registry reg = go_checker::Registry::build(settings);
  // The shortcuts come after the code commands.
  auto cmds = std::make_shared<go_code_cmd::CodeCmdRegistry>(*reg.code_cmds);
  shortcuts::register_shortcuts(*cmds, settings);
  // From here the registry holds the extended copy in place of its own list.
  reg.code_cmds = std::move(cmds);
  return std::make_shared<RegistryChecks>(std::move(reg));
}

}  // namespace qelvish::go_ls
