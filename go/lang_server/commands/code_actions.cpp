#include "go/lang_server/commands/code_actions.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "core/core/base/log.hpp"
#include "core/lsp/service.hpp"
#include "core/pos_conv/line_index.hpp"
#include "go/code_cmd/file_edits.hpp"
#include "go/lang_server/chooser/editor_change.hpp"
#include "go/lang_server/commands/commands.hpp"
#include "go/lang_server/commands/diag_payload.hpp"
#include "go/lang_server/commands/postfix_edit.hpp"
#include "go/lang_server/shortcuts/common.hpp"
#include "go/query/pack_checker.hpp"
#include "go/query/syntax_only.hpp"

namespace qelvish::go_ls {

namespace {

using go_code_cmd::CmdRange;

const log::Logger& actions_log() {
  static const log::Logger lg = log::get("qelvish_go_ls::code_actions");
  return lg;
}

lsp::ErrorCode error_code(go_code_cmd::CmdError::Kind k) {
  return k == go_code_cmd::CmdError::InvalidParams ? lsp::ErrorCode(lsp::ErrorKind::InvalidParams)
                                                   : lsp::ErrorCode(lsp::ErrorKind::InternalError);
}

std::string telemetry_name(const CodeCmdData& d) {
  if (!d.postfix) return "feature.code-action." + d.id;
  std::string_view id = d.id;
  if (id.starts_with("postfix.")) id.remove_prefix(8);
  return "feature.postfix." + std::string(id);
}

// The server command a shortcut leads to, as the action's command: the shortcut's one operation
// when it runs a command of the server's table. A test is run by the server unless the editor
// runs it itself. None for a shortcut that needs the editor's extension.
std::optional<lsp::Command> server_command_of_shortcut(const go_code_cmd::CmdCtx& ctx,
                                                       const go_code_cmd::CmdAction& a,
                                                       const go_code_cmd::CodeCmdRegistry& cmds,
                                                       bool editor_runs_tests) {
  go_code_cmd::CmdOutcome r = cmds.exec(ctx, a.id, a.args.get());
  if (!r || r->changes.size() != 1 || !r->edits.empty()) return std::nullopt;
  auto* cmd = std::get_if<go_code_cmd::ExecuteCmd>(&r->changes.front());
  if (!cmd) return std::nullopt;
  std::string name = cmd->name;
  if (name == kRunTest && !editor_runs_tests) name = kGoTest;
  if (!is_server_command(name)) return std::nullopt;
  std::vector<lsp::Json> args;
  for (const go_checker::JsonBox& v : cmd->args) args.push_back(v.get());
  return lsp::Command{a.title, std::move(name), std::move(args)};
}

// Computes the action's edit now and puts it into the action in place of its command; the
// command stays for an action without edits (a navigation, a note), or one that fails here.
void add_edit(lsp::CodeAction& pa, const go_code_cmd::CmdCtx& ctx, const handlers::DocCtx& doc,
              const go_code_cmd::CmdAction& a, const go_code_cmd::CodeCmdRegistry& cmds) {
  // A shortcut edits nothing, and running one may search the whole workspace.
  if (shortcuts::is_shortcut(a.id)) return;
  go_code_cmd::CmdOutcome r = cmds.exec(ctx, a.id, a.args.get());
  if (!r) return;
  r->url = doc.url;
  std::optional<lsp::WorkspaceEdit> edit = workspace_edit_of(*r, old_texts_of(ctx.snap, doc));
  if (!edit) return;
  pa.edit = std::move(*edit);
  pa.command.reset();
}

// Runs the record's command on the document, as an execution or a resolve (`who` names it in
// the refusals, `stale_note` ends the refusal of a document that moved on): the version check,
// the range check, the run and its telemetry event.
// The refusal of a record that no longer fits the document: its version (when checked) or its
// range.
std::optional<lsp::LspError> stale_record(const handlers::DocCtx& doc, const CodeCmdData& data,
                                          std::string_view who, std::string_view stale_note) {
  if (data.check_ver && !doc_ver_matches(data, doc.version))
    return lsp::LspError(std::string(who) + ": doc version mismatch" + std::string(stale_note),
                         lsp::ErrorCode::server(kContentModified));
  if (data.range_end < data.range_start || data.range_end > doc.file.text()->size())
    return lsp::LspError(std::string(who) + ": the range lies off the document",
                         lsp::ErrorKind::InvalidParams);
  return std::nullopt;
}

std::expected<go_code_cmd::CodeCmdResult, lsp::LspError> run_recorded_cmd(
    const lsp::Client& client, const go_proj::GoProjSnapshot& snap, const handlers::DocCtx& doc,
    const CodeCmdData& data, const go_code_cmd::CodeCmdRegistry& cmds, std::string_view who,
    std::string_view stale_note = {}) {
  const auto t0 = std::chrono::steady_clock::now();
  if (std::optional<lsp::LspError> stale = stale_record(doc, data, who, stale_note))
    return std::unexpected(std::move(*stale));
  // No action is offered in a file with skipped bodies; a record for one is refused as well.
  if (doc.file.bodies_skipped())
    return std::unexpected(lsp::refusal(go_code_cmd::skipped_bodies_refusal(doc.file.url())));
  const go_code_cmd::CmdCtx ctx{
      snap, doc.pack, doc.file,
      CmdRange{static_cast<std::uint32_t>(data.range_start),
               static_cast<std::uint32_t>(data.range_end - data.range_start)}};
  go_code_cmd::CmdOutcome out = cmds.exec(ctx, data.id, data.data);
  lsp::send_telemetry_event(
      client,
      {telemetry_name(data), lsp::Json{{"ok", out.has_value()}, {"ms", handlers::elapsed_ms(t0)}}});
  if (!out) {
    if (out.error().kind == go_code_cmd::CmdError::Refused)
      return std::unexpected(lsp::refusal(std::move(out.error().message)));
    actions_log()->warn("{} {}: {}", who, data.id, out.error().message);
    return std::unexpected(lsp::LspError(out.error().message, error_code(out.error().kind)));
  }
  out->url = doc.url;
  return std::move(*out);
}

// The diagnostics of a request's context as the quick fixes read them. A diagnostic sent back
// with its payload is read from it. One that came back without its data (some editors keep only
// range, code and message) is matched with the server's own diagnostics of the current text,
// which are computed once, and only when such a diagnostic is there.
std::vector<go_checker::Diag> context_diags(const std::vector<lsp::Diagnostic>& sent,
                                            const handlers::DocCtx& doc,
                                            const pos_conv::LineIndex& lines, std::uint32_t hash,
                                            const OwnDiags& own_diags) {
  std::vector<go_checker::Diag> out;
  std::optional<std::vector<lsp::Diagnostic>> own;
  for (const lsp::Diagnostic& d : sent) {
    const lsp::Diagnostic* from = &d;
    if (own_diags && sent_without_data(d)) {
      if (!own) own = own_diags(doc);
      from = match_own_diag(d, *own);
      if (!from) continue;
    }
    if (auto diag = diag_from_lsp(*from, lines, doc.version, hash)) out.push_back(std::move(*diag));
  }
  return out;
}

}  // namespace

lsp::CodeAction protocol_code_action(const go_code_cmd::CmdAction& action, const url::Url& url,
                                     std::optional<std::int32_t> doc_ver, CmdRange range,
                                     bool full_lsp) {
  CodeCmdData data;
  data.id = action.id;
  data.title = action.title;
  data.url = url;
  data.check_ver = true;
  data.doc_ver = doc_ver;
  data.range_start = range.start;
  data.range_end = std::uint64_t(range.start) + range.len;
  data.data = action.args.get();
  data.postfix = false;

  lsp::CodeAction a;
  a.title = full_lsp ? action.title : action.title + " (zv)";
  if (auto k = go_code_cmd::protocol_kind(action.kind)) a.kind = std::string(*k);
  if (action.disabled) a.disabled = lsp::CodeActionDisabled{*action.disabled};
  // The command carries the action's title: an editor may list commands by it.
  a.command =
      lsp::Command{a.title, kExecuteCodeCmd, std::vector<lsp::Json>{write_code_cmd_data(data)}};
  return a;
}

lang_server::HandlerResult<lsp::CodeActionResult> provide_available_code_actions(
    const lsp::Client& client, const lsp::CodeActionParams& params,
    const go_proj::GoProjSnapshot& snap, const lang_server::DocsSnapshot& docs,
    const go_config::GoLsConfig& config, const go_code_cmd::CodeCmdRegistry& cmds,
    const OwnDiags& own_diags) {
  log::Span span(actions_log(), "provide_available_code_actions");
  auto doc = handlers::get_doc_ctx(snap, docs, params.textDocument.uri);
  // A file with skipped bodies gets syntax features only: its checks and quick fixes would
  // read a tree without statements, and no command may change it.
  if (!doc || go_query::syntax_only(doc->file)) return std::nullopt;
  const core::SharedStr text = doc->file.text();
  const pos_conv::LineIndex lines(*text);
  const std::uint32_t hash = go_checker::text_hash(*text);

  const std::vector<go_checker::Diag> diags =
      context_diags(params.context.diagnostics, *doc, lines, hash, own_diags);

  auto start = handlers::pos_to_offset(lines, params.range.start);
  auto end = handlers::pos_to_offset(lines, params.range.end);
  if (!start || !end || *end < *start) return std::nullopt;
  go_code_cmd::CmdCtx ctx{
      snap, doc->pack, doc->file,
      CmdRange{static_cast<std::uint32_t>(*start), static_cast<std::uint32_t>(*end - *start)}};

  // Types only when the user asked: the declaration around the first token at the start. A
  // request without a trigger kind comes from an editor that predates it, and such editors ask
  // for code actions when the user does. A file the build leaves out is never checked with its
  // package: the commands that need types are not offered there.
  std::shared_ptr<go_query::PackChecker> checker;
  if (params.context.triggerKind.value_or(1) == 1 && go_code_cmd::file_checked(ctx)) {
    const core::RawNode root = doc->file.ast();
    const std::vector<core::RawNode> toks = root.tokens_at_offset(ctx.range.start);
    if (!toks.empty()) {
      checker = go_query::cached_pack_checker(snap, doc->pack);
      go_query::check_enclosing_top_decl(*checker->cx, toks.front());
    }
  }

  go_code_cmd::ProvidedActions provided =
      cmds.provide_actions(ctx, diags, checker ? checker->cx.get() : nullptr);
  if (!provided.failed.empty())
    lsp::send_telemetry_event(client,
                              {"error.code-actions.provide", lsp::Json{{"ids", provided.failed}}});

  const auto caps = client.editor_caps();
  const bool extension = caps->declares("qelvish.go/apply-editor-based-change");
  const bool literals = caps->code_action_literals;
  std::vector<lsp::CodeActionOrCommand> out;
  out.reserve(provided.actions.size());
  for (const go_code_cmd::CmdAction& a : provided.actions) {
    lsp::CodeAction pa =
        protocol_code_action(a, doc->url, doc->version, ctx.range, config.full_lsp);
    if (shortcuts::needs_editor_extension(a.id) && !extension) {
      // The shortcut leads to a command of the server's: without the extension the action runs
      // that command, and the server asks the user itself; shortcuts that only the extension
      // can carry out are left out, and so is a dialogue whose edit the editor could not take.
      std::optional<lsp::Command> cmd =
          server_command_of_shortcut(ctx, a, cmds, caps->declares(kRunTest));
      if (!cmd || !runs_for_editor(cmd->command, *caps)) continue;
      cmd->title = pa.title;
      pa.command = std::move(*cmd);
    } else if (literals && !takes_apply_edit(*caps) && !extension) {
      // An editor that takes no edit request gets the edit in the action: worked out by
      // codeAction/resolve when the editor resolves edits (the action carries the record it
      // needs), else now.
      if (caps->code_action_resolve_edit) {
        pa.data = std::move(pa.command->arguments->front());
        pa.command.reset();
      } else {
        add_edit(pa, ctx, *doc, a, cmds);
      }
    }
    if (!literals) {
      // An editor that takes no CodeAction gets the command that runs the action; its edit
      // then comes as a request (refused with the reason when the editor takes none). A
      // command cannot be shown disabled, so such an action is left out.
      if (!pa.disabled) out.emplace_back(std::move(*pa.command));
      continue;
    }
    out.emplace_back(std::move(pa));
  }
  return out;
}

namespace {

// The word a postfix item inserts: the token at the cursor, trimmed; "id" for none or the dot.
std::string postfix_insert_text(const go_lang::GoFile& file, std::uint32_t offset) {
  const std::vector<core::RawNode> toks = file.ast().tokens_at_offset(offset);
  std::string text = toks.empty() ? std::string() : toks.front().text_string();
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  text = first == std::string::npos
             ? std::string()
             : text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
  if (text.empty() || text == ".") return "id";
  return text;
}

// The completion edit of a template: its command run at the cursor now, its line edits of the
// document turned into the item's edits. None when the run fails or touches other files.
std::optional<PostfixEdit> postfix_item_edit(const handlers::PostfixCtx& at,
                                             const go_code_cmd::CodeCmdRegistry& cmds,
                                             const go_code_cmd::CmdCtx& ctx,
                                             const CodeCmdData& data, bool snippets) {
  auto sel = go_code_cmd::find_postfix_sel(at.doc.file, at.offset, false);
  if (!sel) return std::nullopt;
  const go_code_cmd::CmdOutcome out = cmds.exec(ctx, data.id, data.data);
  if (!out) {
    actions_log()->debug("postfix {}: {}", data.id, out.error().message);
    return std::nullopt;
  }
  const std::vector<diff::LineEdit>* edits = nullptr;
  for (const auto& [u, es] : out->edits) {
    if (es.empty()) continue;
    if (edits || !(u == at.doc.url || u == at.doc.file.url())) return std::nullopt;
    edits = &es;
  }
  if (!edits) return std::nullopt;
  PostfixPlace place{static_cast<std::uint32_t>(sel->offset()), at.offset, std::nullopt};
  for (const go_code_cmd::EditorBasedChange& ch : out->changes)
    if (const auto* s = std::get_if<go_code_cmd::SetSelection>(&ch))
      place.caret = std::pair{s->range.start, s->range.len};
  const core::SharedStr text = at.doc.file.text();
  return postfix_completion_edit(*text, *edits, place, snippets);
}

}  // namespace

std::vector<lsp::CompletionItem> postfix_completion_items(
    const lsp::Client& client, const go_proj::GoProjSnapshot& snap, const handlers::PostfixCtx& at,
    bool full_lsp, const go_code_cmd::CodeCmdRegistry& cmds) {
  const go_code_cmd::CmdCtx ctx{snap, at.doc.pack, at.doc.file, CmdRange{at.offset, 0}};
  go_code_cmd::ProvidedPostfix provided = cmds.provide_postfix(ctx, {at.cx});
  if (!provided.failed.empty())
    lsp::send_telemetry_event(client,
                              {"error.postfix.provide", lsp::Json{{"ids", provided.failed}}});
  const std::string insert = postfix_insert_text(at.doc.file, at.offset);
  const bool snippets = client.editor_caps()->snippets;
  std::vector<lsp::CompletionItem> out;
  out.reserve(provided.items.size());
  for (go_code_cmd::PostfixItem& item : provided.items) {
    if (handlers::match_name(at.typed, item.key) == handlers::NameMatch::None) continue;
    CodeCmdData data;
    data.id = item.id;
    data.title = item.key;
    data.url = at.doc.url;
    data.check_ver = false;
    data.doc_ver = at.doc.version;
    data.range_start = at.offset;
    data.range_end = at.offset;
    data.data = item.data.get();
    data.postfix = true;

    lsp::CompletionItem c;
    c.label = std::move(item.key);
    lsp::CompletionItemLabelDetails ld;
    ld.detail = std::move(item.detail);
    ld.description =
        full_lsp ? std::move(item.description) : item.description.value_or("") + " (zv)";
    c.labelDetails = std::move(ld);
    c.kind = item.kind;
    c.sortText = std::move(item.sort_text);
    // The whole edit rides in the item; only a template whose edit cannot be worked out here
    // falls back to inserting the word and running the command.
    if (std::optional<PostfixEdit> e = postfix_item_edit(at, cmds, ctx, data, snippets)) {
      c.textEdit = std::move(e->edit);
      if (!e->additional.empty()) c.additionalTextEdits = std::move(e->additional);
      c.insertTextFormat = e->snippet ? 2 : 1;
    } else {
      c.insertText = insert;
      c.command =
          lsp::Command{c.label, kExecuteCodeCmd, std::vector<lsp::Json>{write_code_cmd_data(data)}};
    }
    out.push_back(std::move(c));
  }
  return out;
}

CmdAnswer execute_code_cmd(const lsp::Client& client, const go_proj::GoProjSnapshot& snap,
                           const handlers::DocCtx& doc, const CodeCmdData& data,
                           const go_code_cmd::CodeCmdRegistry& cmds) {
  log::Span span(actions_log(), "execute_code_cmd");
  auto out = run_recorded_cmd(client, snap, doc, data, cmds, "execute_code_cmd");
  if (!out) return std::unexpected(std::move(out.error()));
  return deliver_change(client, snap, doc, std::move(*out));
}

lang_server::HandlerResult<lsp::CodeAction> resolve_code_action(
    const lsp::Client& client, lsp::CodeAction action, const go_proj::GoProjSnapshot& snap,
    const lang_server::DocsSnapshot& docs, const go_code_cmd::CodeCmdRegistry& cmds) {
  log::Span span(actions_log(), "resolve_code_action");
  if (action.edit || !action.data || action.data->is_null()) return action;
  auto data = read_code_cmd_data(*action.data);
  if (!data)
    return std::unexpected(
        lsp::LspError("codeAction/resolve: " + data.error(), lsp::ErrorKind::InvalidParams));
  auto doc = handlers::get_doc_ctx(snap, docs, data->url);
  if (!doc)
    return std::unexpected(lsp::LspError(
        "codeAction/resolve: no Go file of the workspace at " + std::string(data->url.as_str()),
        lsp::ErrorKind::InvalidParams));
  constexpr std::string_view kWho = "codeAction/resolve";
  constexpr std::string_view kStale =
      ": the document changed since the action was offered; ask for the code actions again";
  // Nothing to edit (a navigation, a note): the editor runs the action's command instead. A
  // shortcut is known to edit nothing without running it.
  auto run_instead = [&] {
    action.command = lsp::Command{action.title, kExecuteCodeCmd,
                                  std::vector<lsp::Json>{write_code_cmd_data(*data)}};
    return action;
  };
  if (shortcuts::is_shortcut(data->id)) {
    if (std::optional<lsp::LspError> stale = stale_record(*doc, *data, kWho, kStale))
      return std::unexpected(std::move(*stale));
    return run_instead();
  }
  auto out = run_recorded_cmd(client, snap, *doc, *data, cmds, kWho, kStale);
  if (!out) {
    // The resolve answers the editor, which may show no error: the user is told here.
    if (lsp::is_refusal(out.error()))
      client.notify("window/showMessage", lsp::Json{{"message", out.error().message}, {"type", 1}});
    return std::unexpected(std::move(out.error()));
  }
  std::optional<lsp::WorkspaceEdit> edit = workspace_edit_of(*out, old_texts_of(snap, *doc));
  if (!edit) return run_instead();
  action.edit = std::move(*edit);
  action.command.reset();
  return action;
}

}  // namespace qelvish::go_ls
