#include "go/lang_server/handlers/file_rename.hpp"

#include <algorithm>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <nlohmann/json.hpp>

#include "core/url/file_path.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/lang_server/handlers/common.hpp"
#include "go/query/file_at.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_ls::handlers {

namespace syn = go_ty::syn;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;

namespace {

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

// The path literal token of an import spec and the path it holds.
std::optional<std::pair<core::RawNode, std::string>> import_path(const core::RawNode& spec) {
  for (auto [kind, quote] :
       {std::pair{GoTokenKind::StringLit, '"'}, std::pair{GoTokenKind::RawStringLit, '`'}}) {
    if (std::optional<core::RawNode> lit = syn::token(spec, kind)) {
      std::string path = lit->text_string();
      std::erase(path, quote);
      return std::pair{std::move(*lit), std::move(path)};
    }
  }
  return std::nullopt;
}

// Every package with a Go file of the project in the folder or below it, with its folder.
void collect_folder_packs(const RenameEnv& env, const url::Url& root,
                          absl::flat_hash_map<go_lang::GoPackId, url::Url>& out) {
  std::vector<url::Url> todo{root};
  while (!todo.empty()) {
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
        auto [it, fresh] = out.try_emplace(at->pack.pid(), folder);
        if (!fresh && it->second != folder)
          core::fatal("will_rename_files: a package in two folders: " + at->pack.pid().to_string());
      }
    }
  }
}

}  // namespace

std::optional<std::string> rename_imports(
    const go_lang::GoFile& file, const absl::flat_hash_map<std::string, std::string>& renames) {
  const core::RawNode root = file.ast();
  std::vector<std::pair<core::TextRange, const std::string*>> repl;
  bool past_clause = false;
  for (std::optional<core::RawNode> d = root.first_child(); d; d = d->next_sibling()) {
    if (!go_lang::Decl<core::RawNode>::can_cast(*d)) continue;
    if (syn::is(*d, GoNodeKind::PackDecl) && !past_clause) continue;
    past_clause = true;
    if (!syn::is(*d, GoNodeKind::ImportDecl)) break;
    for (const core::RawNode& spec : d->descendants()) {
      if (!syn::is(spec, GoNodeKind::ImportSpec)) continue;
      auto path = import_path(spec);
      if (!path) continue;
      auto it = renames.find(path->second);
      if (it != renames.end()) repl.emplace_back(path->first.range(), &it->second);
    }
  }
  if (repl.empty()) return std::nullopt;
  const core::SharedStr text = file.text();
  std::string out;
  out.reserve(text->size() + 16 * repl.size());
  std::size_t at = 0;
  for (const auto& [r, new_path] : repl) {
    out.append(*text, at, r.start - at);
    out += '"';
    out += *new_path;
    out += '"';
    at = std::size_t(r.start) + r.len;
  }
  out.append(*text, at);
  return out;
}

std::optional<lsp::WorkspaceEdit> package_folder_edits(const lsp::Client& client,
                                                       const lsp::RenameFilesParams& params,
                                                       const RenameEnv& env) {
  if (params.files.size() != 1) return std::nullopt;
  std::optional<url::Url> old_folder = parse_url(params.files[0].oldUri),
                          new_folder = parse_url(params.files[0].newUri);
  if (!old_folder || !new_folder) return std::nullopt;
  const bool is_move = !same_parent(*old_folder, *new_folder);
  // The mirror holds only file URLs.
  if (!env.fs.is_valid(*old_folder) || !env.fs.is_valid(*new_folder)) return std::nullopt;
  std::optional<fs::FsEntry> item = env.fs.stat(*old_folder);
  if (!item || item->is_file) return std::nullopt;
  std::optional<std::string> old_path = env.modules.folder_path(*old_folder);
  if (!old_path) return std::nullopt;
  std::optional<std::string> new_path = env.modules.folder_path(*new_folder);
  if (!new_path) return std::nullopt;
  lsp::send_telemetry_event(client, {"log.rename.pack.folder", std::nullopt});

  absl::flat_hash_map<go_lang::GoPackId, url::Url> folders;
  collect_folder_packs(env, *old_folder, folders);
  absl::flat_hash_map<std::string, std::string> renames;
  for (const auto& [pid, folder] : folders) {
    const std::string& p = pid.path;
    if (p == *old_path)
      renames[p] = *new_path;
    else if (p.size() > old_path->size() && p.starts_with(*old_path) && p[old_path->size()] == '/')
      renames[p] = *new_path + p.substr(old_path->size());
    else
      handlers_log()->info("Excluded {} from the packages rename", p);
  }
  absl::flat_hash_set<go_lang::GoPackId> importers;
  for (const auto& [old, _] : renames)
    for (const go_proj::PackRef& r : env.snap.idxs.import_idx.owners_with_key(old))
      importers.insert(*r);

  std::vector<lsp::DocumentChange> changes;
  for (const go_lang::GoPackId& pid : importers) {
    std::optional<go_proj::PackData> data = env.snap.packs.get(pid);
    if (!data || !data->pack) continue;
    for (const go_lang::GoFile& f : data->pack->files()) {
      std::optional<std::string> new_text = rename_imports(f, renames);
      if (!new_text) continue;
      std::vector<lsp::TextEdit> edits = text_edits_from_diff(*f.text(), *new_text);
      if (edits.empty()) continue;
      lsp::OptionalVersionedTextDocumentIdentifier doc{lang_server::editor_uri(f.url()),
                                                       std::nullopt};
      if (std::optional<std::int32_t> v = env.doc_version(f.url())) doc.version = *v;
      changes.push_back(lsp::TextDocumentEdit{std::move(doc), std::move(edits)});
    }
  }
  if (changes.empty()) return std::nullopt;
  lsp::send_telemetry_event(client, {"log.rename.pack.folder.computed",
                                     lsp::Json{{"edits", changes.size()}, {"isMove", is_move}}});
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
  for (const auto& [from, to] : moves)
    if (!same_parent(to, moves.front().second)) return std::nullopt;
  if (!env.fs.is_valid(*target)) return std::nullopt;
  std::optional<std::string> target_path = env.modules.folder_path(*target);
  if (!target_path) return std::nullopt;
  // A file renamed inside its own folder stays in its package: nothing to move.
  std::erase_if(moves, [&](const auto& m) {
    return same_parent(m.first, m.second) || !go_query::get_go_file(env.snap, m.first);
  });
  if (moves.empty()) return std::nullopt;
  return FileMovePlan{std::move(moves), std::move(*target_path)};
}

std::optional<lsp::WorkspaceEdit> file_move_edits(
    const lsp::Client& client, const FileMovePlan& plan, const go_proj::GoProjSnapshot& snap,
    const DocVersionFn& doc_version, bool update_refs_on_move, const MoveFilesFn& move_files) {
  if (!move_files) return std::nullopt;
  auto changed = move_files(snap, plan.moves, plan.target_path);
  if (!changed) {
    handlers_log()->warn("will_rename_files: {}", changed.error().message);
    client.notify("window/showMessage",
                  lsp::Json{{"type", 2},
                            {"message", "The files were not moved: " + changed.error().message}});
    return std::nullopt;
  }
  std::vector<lsp::DocumentChange> changes;
  for (const auto& [u, new_text] : *changed) {
    std::optional<go_query::GoFileAt> at = go_query::get_go_file(snap, u);
    if (!at)
      core::fatal("will_rename_files: a changed file of the move is no Go file of the project");
    std::vector<lsp::TextEdit> edits = text_edits_from_diff(*at->file.text(), new_text);
    if (edits.empty()) continue;
    lsp::OptionalVersionedTextDocumentIdentifier doc{lang_server::editor_uri(u), std::nullopt};
    if (doc_version)
      if (std::optional<std::int32_t> v = doc_version(u)) doc.version = *v;
    changes.push_back(lsp::TextDocumentEdit{std::move(doc), std::move(edits)});
  }
  lsp::send_telemetry_event(client, {"log.go.files.moved", lsp::Json{{"files", changed->size()}}});
  if (!update_refs_on_move || changes.empty()) return std::nullopt;
  lsp::WorkspaceEdit edit;
  edit.documentChanges = std::move(changes);
  return edit;
}

std::optional<lsp::WorkspaceEdit> moved_files_edits(const lsp::Client& client,
                                                    const lsp::RenameFilesParams& params,
                                                    const RenameEnv& env) {
  std::optional<FileMovePlan> plan = file_move_plan(params, env);
  if (!plan) return std::nullopt;
  return file_move_edits(client, *plan, env.snap, env.doc_version, env.config.update_refs_on_move,
                         env.move_files);
}

lang_server::HandlerResult<lsp::WillRenameFilesResult> will_rename_files(
    const lsp::Client& client, const lsp::RenameFilesParams& params, const RenameEnv& env) {
  log::Span span(handlers_log(), "will_rename_files");
  if (std::optional<lsp::WorkspaceEdit> e = package_folder_edits(client, params, env)) return e;
  return moved_files_edits(client, params, env);
}

}  // namespace qelvish::go_ls::handlers
