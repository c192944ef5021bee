#include "go/lang_server/registry/registry.hpp"

#include "core/core/base/fatal.hpp"
#include "core/pos_conv/line_index.hpp"
#include "go/checkers/assign.hpp"
#include "go/checkers/broken_refs.hpp"
#include "go/checkers/data_flow.hpp"
#include "go/checkers/depr_refs.hpp"
#include "go/checkers/local.hpp"
#include "go/checkers/parse.hpp"
#include "go/checkers/shadow_decls.hpp"
#include "go/checkers/top_level.hpp"
#include "go/checkers/unused_imports.hpp"
#include "go/code_cmds/checker.hpp"
#include "go/code_cmds/register.hpp"
#include "go/lang_server/shortcuts/common.hpp"
#include "go/query/pack_checker.hpp"

namespace qelvish::go_ls {

Registry Registry::build(const go_config::GoLsConfig& s) {
  auto cmds = std::make_shared<go_code_cmd::CodeCmdRegistry>();
  go_code_cmds::register_code_cmds(
      *cmds, go_code_cmds::CmdGroups{s.internal, s.postfix_completion_enabled});
  go_checker::CheckerList checkers;
  // The code-command inspections always come first.
  checkers.push_back(
      std::make_shared<go_code_cmds::CodeCmdChecker>(go_code_cmds::CodeCmdCheckerFlags{
          s.unhandled_errors_enabled, s.iterable_expr_stmts_enabled, s.check_empty_intfcs_enabled,
          s.check_redundant_parens_enabled}));

  using namespace go_checkers;
  using go_checker::reuse_by_decl;
  // Every checker runs on the whole file at each check, except those registered through
  // reuse_by_decl: their findings in a top-level declaration read that declaration and the
  // package's declarations only, so after edits inside function bodies only the edited
  // functions are checked again (go_checker::check_file).
  if (s.broken_refs_enabled) checkers.push_back(std::make_shared<BrokenRefsChecker>());
  if (s.unused_imports_enabled) checkers.push_back(std::make_shared<UnusedImportsChecker>());
  if (s.full_lsp && s.depr_refs_enabled) checkers.push_back(std::make_shared<DeprRefsChecker>());
  if (s.shadow_inspection_enabled) checkers.push_back(std::make_shared<ShadowDeclChecker>());
  checkers.push_back(reuse_by_decl(
      std::make_shared<DataFlowChecker>(s.unreachable_stmts_enabled, s.unused_writes_enabled)));
  if (s.full_lsp && s.go_checks) {
    checkers.push_back(std::make_shared<TopLevelChecker>());
    checkers.push_back(reuse_by_decl(std::make_shared<AssignChecker>()));
    checkers.push_back(std::make_shared<LocalChecker>());
    checkers.push_back(std::make_shared<ParseChecker>());
  }
  Registry r;
  r.code_cmds = std::move(cmds);
  r.checkers = std::make_shared<const go_checker::CheckerList>(std::move(checkers));
  return r;
}

bool update_registry(Registry& reg, bool& dirty, const go_config::GoLsConfig& settings) {
  if (!dirty) return false;
  reg = Registry::build(settings);
  dirty = false;
  return true;
}

namespace {

class RegistryChecks final : public FileChecks {
 public:
  explicit RegistryChecks(Registry reg) : reg_(std::move(reg)) {}

  std::vector<lsp::Diagnostic> check(const GoProjSnapshot& snap, const GoPack& pack,
                                     const GoFile& file, std::optional<std::int32_t> version,
                                     const CheckStop& stop) const override {
    const go_checker::FileCheckCtx ctx{snap, pack, file, stop};
    std::vector<go_checker::Diag> found;
    // A very large package's checker is shared with the requests: the first ones after the file
    // was opened come with its check, and two such checkers cost seconds and gigabytes.
    std::shared_ptr<go_query::PackChecker> pc =
        file.in_build() ? go_query::costly_pack_checker(snap, pack) : nullptr;
    if (pc)
      found = go_checker::check_file(*reg_.checkers, ctx, *pc->cx, &reuse_);
    else
      found = go_checker::check_file(*reg_.checkers, ctx, &reuse_);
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
  Registry reg_;
  // The findings of the last checks, by top-level declaration (locked inside).
  mutable go_checker::DeclReuse reuse_;
};

}  // namespace

FileChecksPtr registry_checks(const go_config::GoLsConfig& settings) {
  Registry reg = Registry::build(settings);
  // The shortcuts come after the code commands.
  auto cmds = std::make_shared<go_code_cmd::CodeCmdRegistry>(*reg.code_cmds);
  shortcuts::register_shortcuts(*cmds, settings);
  reg.code_cmds = std::move(cmds);
  return std::make_shared<RegistryChecks>(std::move(reg));
}

}  // namespace qelvish::go_ls
