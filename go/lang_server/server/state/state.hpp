#pragma once
// The Go server state: the file-system mirror with the open documents' texts, the workspace
// folders, the Go project with its synchronisation state, the settings with the checker set
// built from them, and the request pool. Built on the state thread when it starts and owned by
// it for the whole run; workers see only the snapshots and shared handles taken from it.
//
// Requests get a GoProjSnapshotHolder (the project pinned at one version) and a GoSettings (a
// copy of the settings and the checker set); the pool handlers forward each request to its
// handler function with these.

#include <cstdint>
#include <functional>
#include <memory>

#include "core/lang_server/common.hpp"
#include "go/config/config.hpp"
#include "go/lang_server/server/diags/file_check.hpp"
#include "go/proj/mod_proj.hpp"

namespace qelvish::go_ls {

// A request's pinned view of the Go project.
class GoProjSnapshotHolder final : public lang_server::ProjSnapshot {
 public:
  explicit GoProjSnapshotHolder(go_proj::GoProjSnapshot s) : snap_(std::move(s)) {}
  std::uint64_t data_version() const override { return snap_.version(); }
  const go_proj::GoProjSnapshot& snapshot() const { return snap_; }

 private:
  go_proj::GoProjSnapshot snap_;
};

// A request's copy of the settings and of the checker set built from them.
class GoSettings final : public lang_server::SettingsClone {
 public:
  GoSettings(go_config::GoLsConfig config, FileChecksPtr checks, std::uint64_t version)
      : config_(config), checks_(std::move(checks)), version_(version) {}
  const go_config::GoLsConfig& config() const { return config_; }
  const FileChecksPtr& checks() const { return checks_; }
  std::uint64_t settings_version() const { return version_; }

 private:
  go_config::GoLsConfig config_;
  FileChecksPtr checks_;
  std::uint64_t version_;
};

// The pinned project of a request (the shims always hand the state's own kind).
const go_proj::GoProjSnapshot& proj_of(const lang_server::ProjSnapshotPtr& p);
const go_config::GoLsConfig& config_of(const lang_server::SettingsPtr& s);
// The code commands of the settings' registry (an empty registry when there is none).
std::shared_ptr<const go_code_cmd::CodeCmdRegistry> code_cmds_of(const lang_server::SettingsPtr& s);
std::shared_ptr<const go_code_cmd::CodeCmdRegistry> code_cmds_of(const FileChecksPtr& checks);

// What the state is built with; tests replace the go tool and the checker set.
struct GoLsStateOptions {
  // The checker set of the settings: the composition root's registry_checks in the program (run
  // puts it in when none is given); no checks when empty.
  ChecksFactory make_checks;
  // Pool workers; 0 means one per processor.
  std::size_t workers = 0;
  // The stub build of one package; the project's own when empty (tests hold one package's).
  std::function<std::shared_ptr<const go_ty::Stub>(const go_proj::GoPack&,
                                                   const go_ty::StubProvider&)>
      build_stub;
};

std::unique_ptr<lang_server::ServerState> make_go_ls_state(GoLsStateOptions opts = {});

// The log text of a folder change: "Roots changed: added = [\"u\", ...], removed = [...]".
std::string describe_roots_change(const std::vector<url::Url>& added,
                                  const std::vector<url::Url>& removed);

}  // namespace qelvish::go_ls
