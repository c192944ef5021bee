/*
 * Computes the document edits for a rename request, trying it first as one folder and then as Go
 * files that change folder. Either path checks the URLs against the file-system mirror and the
 * module registry, lets a callback from RenameEnv compute whole new file texts, and turns these
 * into edits by a diff against the snapshot. Results have two layers: an error ends the request,
 * while an empty value means no edits and, from the folder path, lets the file path try.
 */
#include "go/lang_server/handlers/file_rename.hpp"

#include <algorithm>
#include <map>

#include <absl/container/flat_hash_map.h>
#include <nlohmann/json.hpp>

#include "core/url/file_path.hpp"
#include "go/code_cmd/file_edits.hpp"
#include "go/lang_server/handlers/common.hpp"
#include "go/query/file_at.hpp"

namespace qelvish::go_ls::handlers {

namespace {

// Text that does not parse gives none. URLs are brought to canonical form because later code
// compares them as text and looks them up in the mirror and the snapshot.
std::optional<url::Url> parse_url(const std::string& text) {
  auto u = url::Url::parse(text);
  if (!u) return std::nullopt;
  return url::canonical_file_url(*u);
}

// Two missing parents are equal, a missing and a present one are not.
bool same_parent(const url::Url& a, const url::Url& b) {
  std::optional<url::Url> pa = a.parent(), pb = b.parent();
  if (!pa || !pb) return !pa && !pb;
  return pa->as_str() == pb->as_str();
}

// Every package with a Go file of the project in the folder or below it, with its folder.
void collect_folder_packs(const RenameEnv& env, const url::Url& root,
                          absl::flat_hash_map<go_lang::GoPackId, url::Url>& out) {
  // An explicit stack of folders still to visit, so deep trees need no recursion; the order of the
  // visits does not matter to the result.
  std::vector<url::Url> todo{root};
  while (!todo.empty()) {
    // Taken out by value before the pop: the pushes below may reallocate the vector, and the
    // folder is still needed for each child.
    const url::Url folder = std::move(todo.back());
    todo.pop_back();
    std::optional<std::vector<fs::FsEntry>> children = env.fs.item_by_url(folder);
    if (!children) continue;
    for (const fs::FsEntry& c : *children) {
      url::Url u = folder.join_segment(c.name);
      if (!c.is_file) {
        todo.push_back(std::move(u));
        continue;
      }
      if (std::optional<go_query::GoFileAt> at = go_query::get_go_file(env.snap, u)) {
        // The first Go file of a package records its folder, and further files of that package
        // must sit in the same one. The caller relies on one entry per package.
        auto [it, fresh] = out.try_emplace(at->pack.pid(), folder);
        if (!fresh && it->second != folder)
          core::fatal("will_rename_files: a package in two folders: " + at->pack.pid().to_string());
      }
    }
  }
}

// The document edits of the new texts a rename computed (each file versioned by `doc_version`);
// none when the refactoring refused (the user is told why, after `refused`); the -32803 refusal
// when the texts change a file whose function bodies were skipped (the user is told that too).
lang_server::HandlerResult<std::optional<std::vector<lsp::DocumentChange>>> texts_to_changes(
    const lsp::Client& client, const go_proj::GoProjSnapshot& snap,
    const std::expected<std::vector<std::pair<url::Url, std::string>>, core::Error>& texts,
    const DocVersionFn& doc_version, std::string_view refused) {
  // A refused refactoring is not a failed request: the outer result succeeds with an empty value,
  // and the reason goes out as a warning (message type 2).
  if (!texts) {
    handlers_log()->warn("will_rename_files: {}", texts.error().message);
    client.notify(
        "window/showMessage",
        lsp::Json{{"type", 2}, {"message", std::string(refused) + ": " + texts.error().message}});
    return std::nullopt;
  }
  std::vector<lsp::DocumentChange> changes;
  for (const auto& [u, new_text] : *texts) {
    std::optional<go_query::GoFileAt> at = go_query::get_go_file(snap, u);
    if (!at) core::fatal("will_rename_files: a changed file is no Go file of the project");
    // The diff base is the snapshot's text, so the callback must have worked from this same
    // snapshot for the edits to fit.
    std::vector<lsp::TextEdit> edits = text_edits_from_diff(*at->file.text(), new_text);
    // Comes before the skipped-bodies test, so a file whose text stays the same neither adds a
    // change nor causes a refusal.
    if (edits.empty()) continue;
    if (at->file.bodies_skipped()) {
      std::string why = go_code_cmd::skipped_bodies_refusal(u);
      handlers_log()->info("will_rename_files refused: {}", why);
      client.notify("window/showMessage", lsp::Json{{"type", 1}, {"message", why}});
      // Drops the changes gathered so far: the edit is answered whole or not at all, never with
      // one file left out.
      return std::unexpected(lsp::refusal(std::move(why)));
    }
    lsp::OptionalVersionedTextDocumentIdentifier doc{lang_server::editor_uri(u), std::nullopt};
    if (doc_version)
      if (std::optional<std::int32_t> v = doc_version(u)) doc.version = *v;
    changes.push_back(lsp::TextDocumentEdit{std::move(doc), std::move(edits)});
  }
  return changes;
}

}  // namespace

RenameEdits package_folder_edits(const lsp::Client& client, const lsp::RenameFilesParams& params,
                                 const RenameEnv& env) {
  if (params.files.size() != 1) return std::nullopt;
  std::optional<url::Url> old_folder = parse_url(params.files[0].oldUri),
                          new_folder = parse_url(params.files[0].newUri);
  if (!old_folder || !new_folder) return std::nullopt;
  const bool is_move = !same_parent(*old_folder, *new_folder);
  // The mirror holds only file URLs.
  if (!env.fs.is_valid(*old_folder) || !env.fs.is_valid(*new_folder)) return std::nullopt;
  // The request arrives before the rename takes place, so the old folder must still be in the
  // mirror. The new one is not looked up there, as it need not exist yet.
  std::optional<fs::FsEntry> item = env.fs.stat(*old_folder);
  if (!item || item->is_file) return std::nullopt;
  std::optional<std::string> old_path = env.modules.folder_path(*old_folder);
  if (!old_path) return std::nullopt;
  std::optional<std::string> new_path = env.modules.folder_path(*new_folder);
  if (!new_path) return std::nullopt;
  lsp::send_telemetry_event(client, {"log.rename.pack.folder", std::nullopt});

  absl::flat_hash_map<go_lang::GoPackId, url::Url> folders;
  collect_folder_packs(env, *old_folder, folders);
  std::map<std::string, std::string> renames;
  // Maps old import paths to new ones by prefix, up to a slash. With a/b renamed to a/c, the
  // package a/b becomes a/c and a/b/x becomes a/c/x, as substr keeps "/x". A path a/bc would be
  // excluded: it starts with a/b, but its character at index 3 is "c", not "/".
  for (const auto& [pid, folder] : folders) {
    const std::string& p = pid.path;
    if (p == *old_path)
      renames[p] = *new_path;
    else if (p.size() > old_path->size() && p.starts_with(*old_path) && p[old_path->size()] == '/')
      renames[p] = *new_path + p.substr(old_path->size());
    else
      handlers_log()->info("Excluded {} from the packages rename", p);
  }
  if (!env.rename_folder) return std::nullopt;
  auto folder_changes = texts_to_changes(client, env.snap, env.rename_folder(env.snap, renames),
                                         env.doc_version, "The imports were not updated");
  // The outer layer carries the -32803 refusal and must be passed on as an error; the inner one,
  // tested next, is empty when the refactoring refused.
  if (!folder_changes) return std::unexpected(std::move(folder_changes.error()));
  if (!*folder_changes) return std::nullopt;
  std::vector<lsp::DocumentChange> changes = std::move(**folder_changes);
  if (changes.empty()) return std::nullopt;
  lsp::send_telemetry_event(client, {"log.rename.pack.folder.computed",
                                     lsp::Json{{"edits", changes.size()}, {"isMove", is_move}}});
  // Tested only after the edits are computed, so the messages and the refusal above reach the user
  // with the flag off too.
  if (!env.config.update_imports_on_rename) return std::nullopt;
  lsp::WorkspaceEdit edit;
  edit.documentChanges = std::move(changes);
  return edit;
}

std::vector<std::pair<url::Url, url::Url>> go_file_moves(const lsp::RenameFilesParams& params) {
  std::vector<std::pair<url::Url, url::Url>> out;
  auto is_go = [](const url::Url& u) {
    const std::string name = u.last_segment();
    return name.size() >= 3 && name.ends_with(".go");
  };
  for (const lsp::FileRename& r : params.files) {
    std::optional<url::Url> from = parse_url(r.oldUri), to = parse_url(r.newUri);
    // Both ends must be Go files: a.go to b.go is kept, a.go to a.txt is dropped.
    if (from && to && is_go(*from) && is_go(*to))
      out.emplace_back(std::move(*from), std::move(*to));
  }
  return out;
}

std::optional<FileMovePlan> file_move_plan(const lsp::RenameFilesParams& params,
                                           const RenameEnv& env) {
  std::vector<std::pair<url::Url, url::Url>> moves = go_file_moves(params);
  if (moves.empty()) return std::nullopt;
  std::optional<url::Url> target = moves.front().second.parent();
  if (!moves.front().first.parent() || !target) return std::nullopt;
  // One move with another destination folder voids the whole plan. This runs before the filter
  // below, so a rename inside its own folder counts here too.
  for (const auto& [from, to] : moves)
    if (!same_parent(to, moves.front().second)) return std::nullopt;
  if (!env.fs.is_valid(*target)) return std::nullopt;
  std::optional<std::string> target_path = env.modules.folder_path(*target);
  if (!target_path) return std::nullopt;
  // A file renamed inside its own folder stays in its package: nothing to move.
  std::erase_if(moves, [&](const auto& m) {
    // Also drops files the snapshot does not know as Go files, since there is no text to move. The
    // target was copied out earlier and stays valid when the first pair is erased.
    return same_parent(m.first, m.second) || !go_query::get_go_file(env.snap, m.first);
  });
  if (moves.empty()) return std::nullopt;
  return FileMovePlan{std::move(moves), std::move(*target_path)};
}

// Takes the plan, the snapshot and the callbacks instead of a RenameEnv, so it needs neither the
// mirror nor the registry.
RenameEdits file_move_edits(const lsp::Client& client, const FileMovePlan& plan,
                            const go_proj::GoProjSnapshot& snap, const DocVersionFn& doc_version,
                            bool update_refs_on_move, const MoveFilesFn& move_files) {
  if (!move_files) return std::nullopt;
  auto changed = move_files(snap, plan.moves, plan.target_path);
  auto moved = texts_to_changes(client, snap, changed, doc_version, "The files were not moved");
  if (!moved) return std::unexpected(std::move(moved.error()));
  if (!*moved) return std::nullopt;
  std::vector<lsp::DocumentChange> changes = std::move(**moved);
  // Reading the size of changed is valid here: had it held an error, moved would be empty and the
  // function would have returned above. It counts the texts returned, not the pairs in the plan.
  lsp::send_telemetry_event(client, {"log.go.files.moved", lsp::Json{{"files", changed->size()}}});
  if (!update_refs_on_move || changes.empty()) return std::nullopt;
  lsp::WorkspaceEdit edit;
  edit.documentChanges = std::move(changes);
  return edit;
}

RenameEdits moved_files_edits(const lsp::Client& client, const lsp::RenameFilesParams& params,
                              const RenameEnv& env) {
  std::optional<FileMovePlan> plan = file_move_plan(params, env);
  if (!plan) return std::nullopt;
  return file_move_edits(client, *plan, env.snap, env.doc_version, env.config.update_refs_on_move,
                         env.move_files);
}

lang_server::HandlerResult<lsp::WillRenameFilesResult> will_rename_files(
    const lsp::Client& client, const lsp::RenameFilesParams& params, const RenameEnv& env) {
  log::Span span(handlers_log(), "will_rename_files");
  RenameEdits folder = package_folder_edits(client, params, env);
  // Returns on a refusal or on finished edits. An empty answer falls through, which is how a
  // single moved file gets its turn: the folder path gives up on it once the mirror reports a
  // file.
  if (!folder || *folder) return folder;
  return moved_files_edits(client, params, env);
}

}  // namespace qelvish::go_ls::handlers
