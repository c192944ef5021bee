#include "go/lang_server/bin/server/run.hpp"

#include <cstdlib>

#include <tbb/global_control.h>

#include "core/core/base/log.hpp"
#include "core/core/base/memory.hpp"
#include "core/lang_server/mt_loop.hpp"
#include "core/lang_server/panic.hpp"
#include "core/lang_server/pool.hpp"
#include "core/lsp/raw.hpp"
#include "go/lang_server/commands/commands.hpp"
#include "go/lang_server/registry/registry.hpp"
#include "go/lang_server/server/full_lsp.hpp"
#include "go/lang_server/server/panic/known_messages.hpp"

namespace qelvish::go_ls {

void run_stdio_server(GoLsStateOptions opts) {
  memory::tune_allocator();
  // The data-parallel pool's threads parse and check as deep code as the request pool's do: the
  // same stack size, set before the pool makes its first thread.
  static const tbb::global_control stacks(tbb::global_control::thread_stack_size,
                                          lang_server::kWorkerStack);
  log::init_from_env();
  static const log::Logger lg = log::get("qelvish_go_ls::server");
  lg->info("Zorvantic language server started");

  const bool full_lsp = full_lsp_from(std::getenv("FULL_LSP"));
  lg->info("full_lsp = {}", full_lsp ? "true" : "false");

  if (!opts.make_checks) opts.make_checks = registry_checks;
  lang_server::ServerCore core;
  core.make_state = [opts = std::move(opts)] { return make_go_ls_state(opts); };
  core.known_messages = known_messages();
  core.commands = server_command_ids();
  lsp::Service svc = lang_server::build_mt_handlers(full_lsp, std::move(core));
  lsp::serve_stdio(std::move(svc).into_dispatch_state());
}

}  // namespace qelvish::go_ls
