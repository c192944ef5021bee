/*
 * Assembles a Registry from one settings value and replaces the current one on demand.
 * Registry::build fills a command registry and a local checker list while both are still mutable,
 * then publishes them as pointers to const, so holders cannot change them. update_registry swaps
 * in a newly built Registry instead of editing the old one.
 */
#include "go/checker/registry.hpp"

#include "core/core/base/fatal.hpp"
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

namespace qelvish::go_checker {

Registry Registry::build(const go_ls::GoLsConfig& s) {
  auto cmds = std::make_shared<go_code_cmd::CodeCmdRegistry>();
  go_code_cmds::register_code_cmds(
      *cmds, go_code_cmds::CmdGroups{s.internal, s.postfix_completion_enabled});
  CheckerList checkers;
  // The code-command inspections always come first.
  checkers.push_back(
      std::make_shared<go_code_cmds::CodeCmdChecker>(go_code_cmds::CodeCmdCheckerFlags{
          s.unhandled_errors_enabled, s.iterable_expr_stmts_enabled, s.check_empty_intfcs_enabled,
          s.check_redundant_parens_enabled}));

  using namespace go_checkers;
  if (s.broken_refs_enabled) checkers.push_back(std::make_shared<BrokenRefsChecker>());
  if (s.unused_imports_enabled) checkers.push_back(std::make_shared<UnusedImportsChecker>());
  if (s.full_lsp && s.depr_refs_enabled) checkers.push_back(std::make_shared<DeprRefsChecker>());
  if (s.shadow_inspection_enabled) checkers.push_back(std::make_shared<ShadowDeclChecker>());
  // Added unconditionally because its two settings travel as constructor flags; with both off the
  // checker is still in the list.
  checkers.push_back(
      std::make_shared<DataFlowChecker>(s.unreachable_stmts_enabled, s.unused_writes_enabled));
  if (s.full_lsp && s.go_checks) {
    checkers.push_back(std::make_shared<TopLevelChecker>());
    checkers.push_back(std::make_shared<AssignChecker>());
    checkers.push_back(std::make_shared<LocalChecker>());
    checkers.push_back(std::make_shared<ParseChecker>());
  }
  Registry r;
  r.code_cmds = std::move(cmds);
  r.checkers = std::make_shared<const CheckerList>(std::move(checkers));
  return r;
}

bool update_registry(Registry& reg, bool& dirty, const go_ls::GoLsConfig& settings) {
  if (!dirty) return false;
  // The assignment replaces two shared pointers, so a job that copied one keeps the old object
  // alive by its own reference. The flag is cleared only after build returns: if build throws, it
  // stays set and the next call tries again.
  reg = Registry::build(settings);
  dirty = false;
  return true;
}

}  // namespace qelvish::go_checker
