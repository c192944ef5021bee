#pragma once
// `workspace/willRenameFiles`: the edits that keep the workspace compiling when the editor
// renames files or folders. Every edit addresses a file by its URL before the rename.
//
// Two kinds of rename, tried in this order:
//   - one folder renamed or moved (package_folder_edits): every package in it or below it gets a
//     new import path, and every import spec of those paths is rewritten (documentChanges, each
//     with the document's editor version when open). Packages of a nested module whose paths do
//     not start with the folder's old path are left alone.
//   - .go files moved into one other folder (moved_files_edits): the move refactoring computes
//     the new texts of the moved files and of the files that refer to them (documentChanges,
//     versioned like the folder edits). A .go file renamed inside its own folder stays in its
//     package: no move, null. A move the refactoring refuses (it would not compile) answers null,
//     logs a warning and tells the user why with window/showMessage.
// Each answers only when its configuration flag is on (/updateImportsOnRename,
// /updateRefsOnMove); the telemetry is sent either way. Odd URIs, non-file schemes and folders
// outside every module answer null. Edits that would change a file whose function bodies were
// skipped (a huge generated file) are refused as a whole: -32803 with the reason, also shown.
//
// The handler starts on the state thread after the project was brought up to date; it reads the
// project through a snapshot and the file-system mirror, the module registry and the open
// documents through RenameEnv, and changes nothing. The server decides a file move there
// (file_move_plan, cheap) and computes it on a request-pool worker (file_move_edits), so that a
// project-wide move does not hold up the state thread.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/fs/fs_sync.hpp"
#include "core/lang_server/common.hpp"

#include "core/lsp/types.hpp"
#include "go/config/config.hpp"
#include "go/proj/pack_set/pack_set_sync.hpp"
#include "go/proj/proj.hpp"

namespace qelvish::go_ls::handlers {

// The move refactoring: from the (from, to) pairs of moved Go files and the import path of the
// package they move into, the new text of every changed file under its URL before the move, or
// why the move is refused.
using MoveFilesFn =
    std::function<std::expected<std::vector<std::pair<url::Url, std::string>>, core::Error>(
        const go_proj::GoProjSnapshot&, const std::vector<std::pair<url::Url, url::Url>>&,
        const std::string& target_path)>;

// The rename of package folders: from the renamed import paths (old -> new), the new text of
// every file that imports one of them, or why the rename would break the build.
using FolderRenameFn =
    std::function<std::expected<std::vector<std::pair<url::Url, std::string>>, core::Error>(
        const go_proj::GoProjSnapshot&, const std::map<std::string, std::string>&)>;

// The editor version of an open document; none when it is not open.
using DocVersionFn = std::function<std::optional<std::int32_t>(const url::Url&)>;

struct RenameEnv {
  const go_proj::GoProjSnapshot& snap;
  // The file-system mirror.
  const fs::FsReader& fs;
  // The module registry (the import path of a folder).
  const go_proj::PackSetSync& modules;
  DocVersionFn doc_version;
  const go_config::GoLsConfig& config;
  // The move refactoring; empty: moved files answer null.
  MoveFilesFn move_files;
  // The import rewrite of a folder rename; empty: folder renames answer null.
  FolderRenameFn rename_folder;
};

// The edits of a rename (none: null), or its refusal.
using RenameEdits = lang_server::HandlerResult<lsp::WillRenameFilesResult>;

RenameEdits will_rename_files(const lsp::Client& client, const lsp::RenameFilesParams& params,
                              const RenameEnv& env);

RenameEdits package_folder_edits(const lsp::Client& client, const lsp::RenameFilesParams& params,
                                 const RenameEnv& env);
RenameEdits moved_files_edits(const lsp::Client& client, const lsp::RenameFilesParams& params,
                              const RenameEnv& env);

// A move of Go files into one folder of another package.
struct FileMovePlan {
  // The (from, to) pairs of Go files of the project that leave their folder, in request order.
  std::vector<std::pair<url::Url, url::Url>> moves;
  std::string target_path;
};

// The file move a request asks for; none when it is none (renames into several folders, no Go
// file of the project, the destination outside every module, every file staying in its folder).
std::optional<FileMovePlan> file_move_plan(const lsp::RenameFilesParams& params,
                                           const RenameEnv& env);

// The answer to a file move: runs the refactoring, sends "log.go.files.moved", and answers the
// versioned edits when /updateRefsOnMove is on. A refused move answers null with a warning in
// the log and a window/showMessage that says why.
RenameEdits file_move_edits(const lsp::Client& client, const FileMovePlan& plan,
                            const go_proj::GoProjSnapshot& snap, const DocVersionFn& doc_version,
                            bool update_refs_on_move, const MoveFilesFn& move_files);

// The (from, to) pairs of the renames whose old and new names both end in ".go" (and are at
// least three characters long), in request order; renames with an unreadable URI are skipped.
std::vector<std::pair<url::Url, url::Url>> go_file_moves(const lsp::RenameFilesParams& params);

}  // namespace qelvish::go_ls::handlers
