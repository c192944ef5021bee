// The Go language server with the sample code commands (go/code_cmd/testing/sample_cmds.hpp)
// registered after the ones its settings register: the end-to-end tests of code actions run it
// to see offers, executions and contained failures of commands whose behaviour they know.
//
// With QELVISH_TEST_CHECK_GATE naming a folder, open-file checks report to the tests through it:
// every check appends its file's name and a newline to `checked` there, and the check of a file
// named `held.go` first creates `holding`, then waits until `release` exists. The pool then has
// two workers, so that one is left for requests on any machine.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "go/code_cmd/testing/sample_cmds.hpp"
#include "go/lang_server/bin/server/run.hpp"
#include "go/lang_server/registry/registry.hpp"

namespace {

using namespace qelvish;

class WithSampleCmds final : public go_ls::FileChecks {
 public:
  explicit WithSampleCmds(go_ls::FileChecksPtr base) : base_(std::move(base)) {
    auto reg = std::make_shared<go_code_cmd::CodeCmdRegistry>(*go_ls::code_cmds_of(base_));
    reg->register_cmd(go_code_cmd::testing::make_upper_ident());
    reg->register_cmd(go_code_cmd::testing::make_failing_offer());
    reg->register_cmd(go_code_cmd::testing::make_failing_exec());
    reg->register_cmd(go_code_cmd::testing::make_echo_diags());
    reg->register_cmd(go_code_cmd::testing::make_typed());
    cmds_ = std::move(reg);
  }
  std::vector<lsp::Diagnostic> check(const go_ls::GoProjSnapshot& snap, const go_ls::GoPack& pack,
                                     const go_ls::GoFile& file, std::optional<std::int32_t> version,
                                     const go_ls::CheckStop& stop) const override {
    if (const char* gate = std::getenv("QELVISH_TEST_CHECK_GATE")) pass_gate(gate, file);
    return base_->check(snap, pack, file, version, stop);
  }
  std::shared_ptr<const go_code_cmd::CodeCmdRegistry> code_cmds() const override { return cmds_; }

 private:
  static void pass_gate(const std::filesystem::path& gate, const go_ls::GoFile& file) {
    const std::string name = file.url().last_segment();
    {
      static std::mutex mu;
      std::lock_guard lk(mu);
      std::ofstream(gate / "checked", std::ios::app) << name << "\n";
    }
    if (name != "held.go") return;
    std::ofstream(gate / "holding") << "";
    while (!std::filesystem::exists(gate / "release"))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  go_ls::FileChecksPtr base_;
  std::shared_ptr<const go_code_cmd::CodeCmdRegistry> cmds_;
};

}  // namespace

int main() {
  go_ls::GoLsStateOptions opts;
  if (std::getenv("QELVISH_TEST_CHECK_GATE")) opts.workers = 2;
  opts.make_checks = [](const go_config::GoLsConfig& settings) -> go_ls::FileChecksPtr {
    return std::make_shared<WithSampleCmds>(go_ls::registry_checks(settings));
  };
  go_ls::run_stdio_server(std::move(opts));
}
