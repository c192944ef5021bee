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

namespace qelvish::go_checker {

void CodeCmdRegistry::register_cmd(std::shared_ptr<const RawCodeCmd> cmd, bool in_all_modules) {
  const std::string id(cmd->id());
  if (action_by_id_.contains(id))
    core::fatal("assertion failed: !self.action_by_id.contains_key(id)");
  action_by_id_.emplace(id, cmd);
  cmds_.push_back(RegisteredCmd{std::move(cmd), in_all_modules});
}

const RawCodeCmd* CodeCmdRegistry::by_id(std::string_view id) const {
  auto it = action_by_id_.find(id);
  return it == action_by_id_.end() ? nullptr : it->second.get();
}

Registry Registry::build(const go_ls::GoLsConfig& s) {
  auto cmds = std::make_shared<CodeCmdRegistry>();
  CheckerList checkers;
  // The code commands are registered here, in their fixed order, once the command framework
  // provides them. The code-command inspections always come first.
  checkers.push_back(
      std::make_shared<go_code_cmds::CodeCmdChecker>(go_code_cmds::CodeCmdCheckerFlags{
          s.unhandled_errors_enabled, s.iterable_expr_stmts_enabled, s.check_empty_intfcs_enabled,
          s.check_redundant_parens_enabled}));

  using namespace go_checkers;
  if (s.broken_refs_enabled) checkers.push_back(std::make_shared<BrokenRefsChecker>());
  if (s.unused_imports_enabled) checkers.push_back(std::make_shared<UnusedImportsChecker>());
  if (s.full_lsp && s.depr_refs_enabled) checkers.push_back(std::make_shared<DeprRefsChecker>());
  if (s.shadow_inspection_enabled) checkers.push_back(std::make_shared<ShadowDeclChecker>());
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
  reg = Registry::build(settings);
  dirty = false;
  return true;
}

}  // namespace qelvish::go_checker
