#include "go/lang_server/server/diags/file_check.hpp"

#include <chrono>

#include "core/core/base/guard.hpp"
#include "core/core/base/log.hpp"
#include "core/lang_server/setup.hpp"
#include "core/lsp/service.hpp"
#include "go/lang_server/server/state/state.hpp"

namespace qelvish::go_ls {
namespace {

const log::Logger& server_log() {
  static const log::Logger lg = log::get("qelvish_go_ls::server");
  return lg;
}

class NoChecks final : public FileChecks {
 public:
  std::vector<lsp::Diagnostic> check(const GoProjSnapshot&, const GoPack&, const GoFile&,
                                     std::optional<std::int32_t>, const CheckStop&) const override {
    return {};
  }
};

}  // namespace

std::shared_ptr<const go_code_cmd::CodeCmdRegistry> FileChecks::code_cmds() const {
  static const auto none = std::make_shared<const go_code_cmd::CodeCmdRegistry>();
  return none;
}

FileChecksPtr no_checks(const go_config::GoLsConfig&) {
  static const FileChecksPtr none = std::make_shared<NoChecks>();
  return none;
}

void run_file_check_job(const lsp::Client& client, const lang_server::MtHandle& mt,
                        const FileChecks& checks, GoProjSnapshot snap, const GoPack& pack,
                        const GoFile& file, const url::Url& url,
                        std::optional<lang_server::DocStamp> doc, std::uint64_t check_gen,
                        std::uint64_t slow_ms, const CheckStop& stop,
                        const std::function<void()>& pause) {
  // A check that is still wanted lets the pause wait where it could stop.
  const CheckStop pausing_stop = [&] {
    if (stop && stop()) return true;
    pause();
    return stop && stop();
  };
  const CheckStop& check_stop = pause ? pausing_stop : stop;
  const auto t0 = std::chrono::steady_clock::now();
  core::run_guarded(
      "run_file_check",
      [&] {
        log::Span span(server_log(), "run_file_check");
        server_log()->debug("checking: {}", url.as_str());
        const std::optional<std::int32_t> version =
            doc ? std::optional<std::int32_t>(doc->version) : std::nullopt;
        std::vector<lsp::Diagnostic> diags;
        {
          // The snapshot goes as soon as the check is done: the publish task waits behind the
          // state thread's work, and a snapshot held meanwhile would keep the project's older
          // versions (and the trees of the files they replaced) from being collected.
          const GoProjSnapshot pinned = std::move(snap);
          diags = checks.check(pinned, pack, file, version, check_stop);
        }
        // The test is asked once more: a check that stopped early saw it true, and it stays so.
        if (stop && stop()) {
          server_log()->debug("check of {} stopped: a newer check replaces it", url.as_str());
          return;
        }
        if (mt.stopped()) return;
        mt.send_task(lang_server::diagnostics_task(client, std::move(diags), doc, check_gen, url));
      },
      [&](const core::Failure& f) {
        server_log()->warn("check of {} failed: {}", url.as_str(), f.message);
      });
  const auto ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
          .count());
  if (ms > slow_ms) lsp::send_telemetry_event(client, {"log.slow.check", lsp::Json{{"ms", ms}}});
}

}  // namespace qelvish::go_ls
