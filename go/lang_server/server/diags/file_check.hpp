#pragma once
// Open-file checks: the checker set an open-file check runs (built from the settings, shared by
// every job). Documents are found in a snapshot with the handlers' `get_go_file`.
//
// A check is scheduled on the state thread for an open Go file of a package of the workspace's
// own modules (role Main) and runs on a background thread of the request pool (below the
// requests' priority) against its own snapshot; its diagnostics go back to the state thread,
// which publishes them only while the project is still at the snapshot's data version and the
// document is still open at the checked text.
//
// A check that a newer one of the same file replaces (the document was edited or a newer check
// was scheduled) is stopped between declarations and between checkers: its list could never be
// published, and the thread it holds serves the newer check instead.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/lang_server/common.hpp"
#include "core/lang_server/docs.hpp"
#include "core/lsp/types.hpp"
#include "go/code_cmd/registry.hpp"
#include "go/config/config.hpp"
#include "go/proj/proj.hpp"

namespace qelvish::go_ls {

using go_lang::GoFile;
using go_lang::GoPack;
using go_proj::GoProjSnapshot;

// Whether the running check is no longer wanted; once true it stays true. Empty: never.
using CheckStop = std::function<bool()>;

// The checkers an open-file check runs: the inspection registry built from one value of the
// settings. Shared by every job; implementations hold no mutable state but caches under a lock.
class FileChecks {
 public:
  virtual ~FileChecks() = default;
  // The protocol diagnostics of `file`, computed for the document version `version`. Once
  // `stop` says so the check may return early with part of the list (which is then dropped).
  virtual std::vector<lsp::Diagnostic> check(const GoProjSnapshot& snap, const GoPack& pack,
                                             const GoFile& file,
                                             std::optional<std::int32_t> version,
                                             const CheckStop& stop) const = 0;
  // The code commands built from the same settings (none by default).
  virtual std::shared_ptr<const go_code_cmd::CodeCmdRegistry> code_cmds() const;
};
using FileChecksPtr = std::shared_ptr<const FileChecks>;
// Builds the checker set from the settings (on the state thread, when the settings changed).
using ChecksFactory = std::function<FileChecksPtr(const go_config::GoLsConfig&)>;

// A checker set with no checker: every file checks clean (its earlier diagnostics are cleared).
FileChecksPtr no_checks(const go_config::GoLsConfig&);

// A check that runs longer than this is reported as "log.slow.check".
inline constexpr std::uint64_t kSlowCheckMs = 5000;

// One open-file check, on a background thread of the pool: runs the checkers over the file (a
// failure is logged and nothing is published; a check that `stop` stopped publishes nothing
// either), hands the diagnostics to the state thread as a publish task
// (lang_server::diagnostics_task, with `check_gen`: the state's check generation when the check was
// scheduled) unless that thread has stopped, and reports a check that took longer than `slow_ms`
// whole milliseconds with the telemetry event "log.slow.check" {"ms"}. Where the check may stop,
// `pause` (when given) first lets it wait a while, for requests to go first; the test made once the
// check is done, before publishing, does not wait.
void run_file_check_job(const lsp::Client& client, const lang_server::MtHandle& mt,
                        const FileChecks& checks, GoProjSnapshot snap, const GoPack& pack,
                        const GoFile& file, const url::Url& url,
                        std::optional<lang_server::DocStamp> doc, std::uint64_t check_gen,
                        std::uint64_t slow_ms = kSlowCheckMs, const CheckStop& stop = {},
                        const std::function<void()>& pause = {});

}  // namespace qelvish::go_ls
