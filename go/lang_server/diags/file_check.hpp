#pragma once
// Open-file checks: the lookup of a document's Go file in a project snapshot, the checker set an
// open-file check runs (built from the settings, shared by every job), and the document file
// context of request handlers.
//
// A check is scheduled on the state thread for an open Go file of a package of the workspace's
// own modules (role Main) and runs on a request-pool worker against its own snapshot; its
// diagnostics go back to the state thread, which publishes them only while the project is still
// at the snapshot's data version and the document is still open at the checked version.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/lang_server/common.hpp"
#include "core/lsp/types.hpp"
#include "go/lang_server/config/config.hpp"
#include "go/proj/proj.hpp"

namespace qelvish::go_ls {

using go_lang::GoFile;
using go_lang::GoPack;
using go_proj::GoProjSnapshot;

// The package and file of a document URL in a snapshot; none when the URL is no file of a
// loaded package there.
struct GoFileRef {
  GoPack pack;
  GoFile file;
};
std::optional<GoFileRef> get_go_file(const GoProjSnapshot& snap, const url::Url& url);

// What a request handler works on: the document's file at the request's snapshot and the
// editor's version of the document at the pinned document view (none when it is not open).
struct FileCtx {
  std::optional<std::int32_t> doc_ver;
  GoProjSnapshot snapshot;
  GoPack pack;
  GoFile file;
  url::Url url;
};
std::optional<FileCtx> file_ctx(const GoProjSnapshot& snap, const lang_server::DocsSnapshot& docs,
                                const url::Url& url);

// The checkers an open-file check runs: the inspection registry built from one value of the
// settings. Shared by every job; implementations hold no mutable state.
class FileChecks {
 public:
  virtual ~FileChecks() = default;
  // The protocol diagnostics of `file`, computed for the document version `version`.
  virtual std::vector<lsp::Diagnostic> check(const GoProjSnapshot& snap, const GoPack& pack,
                                             const GoFile& file,
                                             std::optional<std::int32_t> version) const = 0;
};
using FileChecksPtr = std::shared_ptr<const FileChecks>;
// Builds the checker set from the settings (on the state thread, when the settings changed).
using ChecksFactory = std::function<FileChecksPtr(const GoLsConfig&)>;

// A checker set with no checker: every file checks clean (its earlier diagnostics are cleared).
FileChecksPtr no_checks(const GoLsConfig&);

// A check that runs longer than this is reported as "log.slow.check".
inline constexpr std::uint64_t kSlowCheckMs = 5000;

}  // namespace qelvish::go_ls
