#include "go/lang_server/chooser/editor_change.hpp"

#include <algorithm>
#include <mutex>

#include "core/core/base/fatal.hpp"
#include "core/core/base/log.hpp"
#include "core/fs/fs.hpp"
#include "core/lang_server/docs.hpp"
#include "core/lang_server/editor_uris.hpp"
#include "core/lsp/json_map.hpp"
#include "core/pos_conv/line_index.hpp"
#include "go/code_cmd/file_edits.hpp"
#include "go/lang_server/chooser/chooser.hpp"
#include "go/lang_server/chooser/nav_chooser/nav_chooser.hpp"
#include "go/lang_server/handlers/locs/places.hpp"
#include "go/proj/find/ext_ref_target_json.hpp"
#include "go/query/file_at.hpp"

namespace qelvish::go_ls {
namespace {

using Json = nlohmann::json;

const log::Logger& editor_change_log() {
  static const log::Logger lg = log::get("qelvish_go_ls::server");
  return lg;
}

Json pos_json(const pos_conv::LineIndex& idx, std::size_t off) {
  const pos_conv::Pos p = idx.offset_to_pos(off);
  return Json{{"character", p.character}, {"line", p.line}};
}

Json range_json(const pos_conv::LineIndex& idx, ByteRange r) {
  return Json{{"end", pos_json(idx, std::size_t(r.start) + r.len)},
              {"start", pos_json(idx, r.start)}};
}

const char* kind_name(AnnotationKind k) {
  switch (k) {
    case AnnotationKind::Error:
      return "error";
    case AnnotationKind::Warn:
      return "warn";
    case AnnotationKind::Info:
      break;
  }
  return "info";
}

// The identifier that starts at `offset` (empty when none does).
ByteRange name_at(std::string_view text, std::size_t offset) {
  std::size_t end = std::min(offset, text.size());
  auto name_byte = [](unsigned char c) {
    return c == '_' || c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
           (c >= 'A' && c <= 'Z');
  };
  while (end < text.size() && name_byte(static_cast<unsigned char>(text[end]))) ++end;
  const auto start = static_cast<std::uint32_t>(std::min(offset, text.size()));
  return ByteRange{start, static_cast<std::uint32_t>(end - start)};
}

// The text split after every line break ("\n", "\r", "\r\n"); the last line has none.
std::vector<std::string> split_lines(const std::string& text, const pos_conv::LineIndex& idx) {
  std::vector<std::string> out;
  const auto& starts = idx.line_starts();
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t b = starts[i];
    const std::size_t e = i + 1 < starts.size() ? starts[i + 1] : text.size();
    out.emplace_back(text.substr(b, e - b));
  }
  return out;
}

}  // namespace

OldTexts old_texts_of(const GoProjSnapshot& snap, const handlers::DocCtx& doc) {
  return [&snap, &doc](const url::Url& u) -> core::SharedStr {
    if (u == doc.url) return doc.file.text();
    if (std::optional<go_query::GoFileAt> at = go_query::get_go_file(snap, u))
      return at->file.text();
    return core::make_shared_str(std::string());
  };
}

namespace {

// Whether the result edits any file (a file listed with no line edits is left as it is).
bool edits_any_file(const CodeCmdResult& r) {
  return std::any_of(r.edits.begin(), r.edits.end(),
                     [](const auto& kv) { return !kv.second.empty(); });
}

// The protocol edits of one file's line edits, read in the file's old text.
Json file_text_edits(const url::Url& u, const std::vector<diff::LineEdit>& edits,
                     const OldTexts& old_texts) {
  return lsp::encode(handlers::line_edits_to_text_edits(*old_texts(u), edits));
}

}  // namespace

Json editor_change_params(const CodeCmdResult& r, const OldTexts& old_texts, bool full_lsp,
                          std::optional<std::int32_t> doc_version) {
  // Only the document the change starts from is listed without edits: an editor opens every
  // file listed to apply its edits. A change that edits no file carries no edit at all: an
  // editor applies even an empty one and says the edit was made.
  Json changes = Json::object();
  if (edits_any_file(r))
    for (const auto& [u, edits] : r.edits)
      if (!edits.empty() || u == r.url)
        changes[lang_server::editor_uri(u)] = file_text_edits(u, edits, old_texts);
  Json state = Json::array();
  if (!r.changes.empty()) {
    const core::SharedStr doc_text = old_texts(r.url);
    const std::string& text = *doc_text;
    const pos_conv::LineIndex old_idx{std::string_view(text)};
    std::vector<std::string> lines = split_lines(text, old_idx);
    if (auto it = r.edits.find(r.url); it != r.edits.end()) {
      std::int64_t shift = 0;
      std::uint64_t last_to = 0;
      for (const diff::LineEdit& e : it->second) {
        if (e.start < last_to) core::fatal("assertion failed: c.from >= last_to");
        const auto from = static_cast<std::int64_t>(e.start) + shift;
        const auto to = static_cast<std::int64_t>(e.end) + shift;
        if (from < 0 || to < from || to > static_cast<std::int64_t>(lines.size()))
          core::fatal("assertion failed: c.from >= last_to");
        lines.erase(lines.begin() + from, lines.begin() + to);
        lines.insert(lines.begin() + from, e.lines.begin(), e.lines.end());
        shift +=
            static_cast<std::int64_t>(e.lines.size()) - static_cast<std::int64_t>(e.end - e.start);
        last_to = e.end;
      }
    }
    auto new_text = std::make_shared<std::string>();
    for (const std::string& l : lines) *new_text += l;
    const pos_conv::LineIndex idx{std::shared_ptr<const std::string>(new_text)};
    const std::uint32_t hash = go_checker::text_hash(*new_text);
    const std::string url = lang_server::editor_uri(r.url);
    for (const EditorBasedChange& c : r.changes) {
      Json o = std::visit(
          [&](const auto& v) -> Json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Reveal>) {
              return {{"type", "Reveal"}, {"url", url}, {"range", range_json(idx, v.range)}};
            } else if constexpr (std::is_same_v<T, SetSelection>) {
              return {
                  {"type", "SetSelection"}, {"url", url}, {"selection", range_json(idx, v.range)}};
            } else if constexpr (std::is_same_v<T, InvokeRename>) {
              // Full mode has no rename: the name is selected instead.
              if (full_lsp)
                return {{"type", "SetSelection"},
                        {"url", url},
                        {"selection", range_json(idx, name_at(*new_text, v.offset))}};
              return {
                  {"type", "InvokeRename"}, {"url", url}, {"position", pos_json(idx, v.offset)}};
            } else if constexpr (std::is_same_v<T, AnnotateLine>) {
              return {{"type", "AnnotateLine"},
                      {"url", url},
                      {"position", pos_json(idx, v.offset)},
                      {"kind", kind_name(v.kind)},
                      {"text", " <- " + v.text + (full_lsp ? "" : " (zv)")}};
            } else if constexpr (std::is_same_v<T, AddDiagnostic>) {
              return {{"type", "AddDiagnostic"},
                      {"url", url},
                      {"diag",
                       lsp::encode(go_checker::to_lsp_diagnostic(v.diag, idx, doc_version, hash))}};
            } else {
              Json args = Json::array();
              for (const go_checker::JsonBox& a : v.args) args.push_back(a.get());
              return {{"type", "ExecuteCmd"}, {"name", v.name}, {"args", std::move(args)}};
            }
          },
          c);
      state.push_back(std::move(o));
    }
  }
  Json params{{"editorUrl", lang_server::editor_uri(r.url)}, {"stateChanges", std::move(state)}};
  if (!changes.empty()) params["changes"] = Json{{"changes", std::move(changes)}};
  return params;
}

std::optional<lsp::WorkspaceEdit> workspace_edit_of(const CodeCmdResult& r,
                                                    const OldTexts& old_texts) {
  std::map<std::string, std::vector<lsp::TextEdit>> changes;
  for (const auto& [u, edits] : r.edits)
    if (!edits.empty())
      changes[lang_server::editor_uri(u)] =
          handlers::line_edits_to_text_edits(*old_texts(u), edits);
  if (changes.empty()) return std::nullopt;
  lsp::WorkspaceEdit e;
  e.changes = std::move(changes);
  return e;
}

Json apply_edit_params(
    const CodeCmdResult& r, bool document_changes,
    const std::function<std::optional<std::int32_t>(const url::Url&)>& version_of,
    const OldTexts& old_texts) {
  Json edit = Json::object();
  if (document_changes) {
    Json docs = Json::array();
    for (const auto& [u, edits] : r.edits) {
      if (edits.empty()) continue;
      const std::optional<std::int32_t> v = version_of(u);
      docs.push_back(Json{{"edits", file_text_edits(u, edits, old_texts)},
                          {"textDocument", Json{{"uri", lang_server::editor_uri(u)},
                                                {"version", v ? Json(*v) : Json(nullptr)}}}});
    }
    edit["documentChanges"] = std::move(docs);
  } else {
    Json changes = Json::object();
    for (const auto& [u, edits] : r.edits)
      if (!edits.empty())
        changes[lang_server::editor_uri(u)] = file_text_edits(u, edits, old_texts);
    edit["changes"] = std::move(changes);
  }
  return Json{{"edit", std::move(edit)}, {"label", "Zorvantic"}};
}

namespace {

lsp::LspError delivery_failure(std::string msg) {
  return lsp::LspError(std::move(msg), lsp::ErrorKind::InternalError);
}

// The editor's refusal of an edit: the user reads why, and the server did nothing wrong.
lsp::LspError edit_refused(std::string why, log::Level level) {
  std::string msg = "editor_change: the editor did not apply the edit: " + std::move(why);
  editor_change_log()->log(level, "{}", log::clip(msg));
  return lsp::refusal(std::move(msg));
}

// One delivery at a time, from its version check until the editor has answered its edit: the
// editor sends the change an edit causes before it answers, so the next delivery's check sees
// that change (or its notification on the way in). Two results computed on one text are never
// both sent. A delivery that cannot get its turn within the editor's answer limit sends nothing.
std::timed_mutex& delivery_turn() {
  static std::timed_mutex m;
  return m;
}

// Whether a file that is not open still has on disk the text the result was computed from (the
// project's text of it). The editor edits such a file as it finds it on disk; a file the
// project does not have (one the result creates) has nothing to compare.
bool disk_unchanged(const GoProjSnapshot& snap, const handlers::DocCtx& doc, const url::Url& u) {
  core::SharedStr computed;
  if (u == doc.url || u == doc.file.url())
    computed = doc.file.text();
  else if (std::optional<go_query::GoFileAt> at = go_query::get_go_file(snap, u))
    computed = at->file.text();
  else
    return true;
  const fs::Text now = fs::StdFs{}.read_text(u);
  return now && *now == *computed;
}

// The -32801 answer of a result whose texts the editor no longer has.
lsp::LspError content_modified(const std::string& uri) {
  return lsp::LspError(
      "editor_change: " + uri + " was changed since the command started; nothing was applied",
      lsp::ErrorCode::server(-32801));
}

// Whether an answer to an edit request says the edit was applied. workspace/applyEdit: an
// object whose "applied" is true. The custom request: anything but an error or "applied": false
// (the editor's extension answers null when it applied everything). Anything else is the
// editor's refusal (-32803) with its reason: its failureReason, else its error's message. A
// refusal is routine (INFO); an answer that breaks the protocol is a warning.
std::expected<void, lsp::LspError> applied_answer(std::string_view method,
                                                  const lsp::CallResult& res) {
  const bool standard = method == "workspace/applyEdit";
  if (!res) return std::unexpected(edit_refused(res.error().message, log::Level::info));
  const auto unanswered = [&](std::string_view what) {
    return std::unexpected(edit_refused(
        "it did not say so (" + std::string(method) + " answered " + std::string(what) + ")",
        log::Level::warn));
  };
  if (!*res || (*res)->is_null()) {
    if (!standard) return {};
    return unanswered("null");
  }
  const Json& a = **res;
  if (standard && !a.is_object()) return unanswered("no `applied`");
  if (a.is_object()) {
    auto it = a.find("applied");
    if (it != a.end() && it->is_boolean() && !it->get<bool>()) {
      auto f = a.find("failureReason");
      return std::unexpected(
          edit_refused(f != a.end() && f->is_string() && !f->get_ref<const std::string&>().empty()
                           ? f->get<std::string>()
                           : "it gave no reason",
                       log::Level::info));
    }
    if (standard && (it == a.end() || !it->is_boolean())) return unanswered("no `applied`");
  }
  return {};
}

// Why an editor takes no edits: what it declares, or what it answered.
std::string no_edits_reason(const lsp::EditorCaps& caps) {
  return caps.apply_edit ? "it answers workspace/applyEdit with \"method not found\""
                         : "it declares neither workspace/applyEdit nor "
                           "qelvish.go/apply-editor-based-change";
}

}  // namespace

bool takes_apply_edit(const lsp::EditorCaps& caps) {
  return caps.apply_edit && !caps.refuses("workspace/applyEdit");
}

bool takes_edits(const lsp::EditorCaps& caps) {
  return takes_apply_edit(caps) || caps.declares("qelvish.go/apply-editor-based-change");
}

std::optional<std::string> why_not_run(std::string_view id, const lsp::EditorCaps& caps) {
  if (!is_edit_dialogue(id)) return std::nullopt;
  if (!takes_edits(caps))
    return std::string(id) + ": the editor cannot take the edit this command ends in (" +
           no_edits_reason(caps) + ")";
  if (!shows_lists(caps))
    return std::string(id) +
           ": the editor cannot show the lists of this dialogue (it answers "
           "window/showMessageRequest with \"method not found\" and declares no "
           "qelvish/show-chooser)";
  return std::nullopt;
}

bool runs_for_editor(std::string_view id, const lsp::EditorCaps& caps) {
  return !why_not_run(id, caps);
}

CmdAnswer deliver_change(const lsp::Client& client, const GoProjSnapshot& snap,
                         const handlers::DocCtx& doc, CodeCmdResult r) {
  const bool has_edits = edits_any_file(r);
  // Nothing to send: the user is told so rather than shown an empty edit.
  if (!has_edits && r.changes.empty()) {
    editor_change_log()->info("editor_change: the command found nothing to change");
    return std::unexpected(
        lsp::refusal("editor_change: nothing to change, the code is already as the command "
                     "would make it"));
  }
  // The last gate of every command's edits: a file with skipped bodies is never changed.
  if (std::optional<std::string> why = go_code_cmd::refuse_skipped_bodies(r.edits, snap)) {
    editor_change_log()->info("editor_change: {}", *why);
    return std::unexpected(lsp::refusal(std::move(*why)));
  }
  const OldTexts old_texts = old_texts_of(snap, doc);
  // The versions the result was computed from.
  auto version_of = [&](const url::Url& u) -> std::optional<std::int32_t> {
    if (doc.edit_base) return doc.edit_base->pinned.get(u);
    return u == doc.url ? doc.version : std::nullopt;
  };
  std::unique_lock turn(delivery_turn(), std::defer_lock);
  if (!turn.try_lock_for(lsp::kClientCallLimit)) {
    editor_change_log()->warn("editor_change: another edit is still waiting for the editor");
    return std::unexpected(lsp::refusal(
        "editor_change: another edit is still waiting for the editor; nothing was applied"));
  }
  if (doc.edit_base && doc.edit_base->live) {
    std::vector<url::Url> touched;
    for (const auto& [u, edits] : r.edits)
      if (!edits.empty()) touched.push_back(u);
    // Editor actions placed in the document need its text as computed; a client command
    // carries no position.
    if (std::any_of(r.changes.begin(), r.changes.end(), [](const EditorBasedChange& c) {
          return !std::holds_alternative<ExecuteCmd>(c);
        }))
      touched.push_back(r.url);
    for (const url::Url& u : touched) {
      const std::optional<std::int32_t> v = version_of(u);
      if (doc.edit_base->live->unchanged(u, v) && (v || disk_unchanged(snap, doc, u))) continue;
      editor_change_log()->warn("editor_change: {} changed since the command started; nothing sent",
                                u);
      return std::unexpected(content_modified(lang_server::editor_uri(u)));
    }
  }

  const auto caps = client.editor_caps();
  if (caps->declares("qelvish.go/apply-editor-based-change")) {
    // Diagnostics of a document the change leaves as it is hold for the version they were
    // computed on; the editor hands them back with that version.
    const auto doc_edits = r.edits.find(r.url);
    const bool doc_edited = doc_edits != r.edits.end() && !doc_edits->second.empty();
    Json params = editor_change_params(r, old_texts, doc.full_lsp,
                                       doc_edited ? std::nullopt : version_of(r.url));
    auto res = client.call_within("qelvish.go/apply-editor-based-change", std::move(params),
                                  lsp::kClientCallLimit);
    auto ok = applied_answer("qelvish.go/apply-editor-based-change", res);
    if (!ok) return std::unexpected(std::move(ok.error()));
    return Json(nullptr);
  }

  // The standard road: the text edits, then what of the editor-side actions can be done here.
  if (has_edits) {
    if (!takes_apply_edit(*caps)) {
      std::string why = "editor_change: the editor accepts no edits (" + no_edits_reason(*caps) +
                        "); nothing was changed";
      editor_change_log()->info("{}", why);
      return std::unexpected(lsp::refusal(std::move(why)));
    }
    auto res = client.call_within(
        "workspace/applyEdit", apply_edit_params(r, caps->document_changes, version_of, old_texts),
        lsp::kClientCallLimit);
    auto ok = applied_answer("workspace/applyEdit", res);
    if (!ok) return std::unexpected(std::move(ok.error()));
  }
  // The edits are in: the actions below may wait for the user, and other deliveries go on.
  turn.unlock();
  // The editor-side actions, as the standard protocol allows: positions as the custom request
  // would carry them, the name of a rename selected.
  const Json state = editor_change_params(r, old_texts, /*full_lsp=*/true)["stateChanges"];
  CmdAnswer answer = Json(nullptr);
  std::size_t i = 0;
  for (EditorBasedChange& c : r.changes) {
    const Json& s = state[i++];
    auto* cmd = std::get_if<ExecuteCmd>(&c);
    if (!cmd) {
      const std::string type = s.value("type", "");
      if (type == "AnnotateLine") {
        // The note goes to the user as a message.
        std::string text = s.value("text", "");
        if (text.starts_with(" <- ")) text.erase(0, 4);
        const std::string kind = s.value("kind", "info");
        client.notify("window/showMessage", Json{{"message", text},
                                                 {"type", kind == "error"  ? 1
                                                          : kind == "warn" ? 2
                                                                           : 3}});
      } else if ((type == "Reveal" || type == "SetSelection") && caps->show_document) {
        Json params{{"selection", s.contains("selection") ? s["selection"] : s["range"]},
                    {"takeFocus", true},
                    {"uri", s["url"]}};
        auto shown =
            client.call_within("window/showDocument", std::move(params), lsp::kClientCallLimit);
        if (!shown)
          editor_change_log()->warn("editor_change: showDocument failed: {}",
                                    shown.error().message);
      } else {
        editor_change_log()->info("editor_change: the editor cannot take an action ({}); dropped",
                                  type);
      }
      continue;
    }
    if (cmd->name == kShowNavChooser) {
      std::vector<Json> values;
      for (const go_checker::JsonBox& v : cmd->args) values.push_back(v.get());
      auto args = nav_chooser_args(values);
      if (!args) return std::unexpected(delivery_failure("editor_change: " + args.error()));
      answer = show_nav_chooser_cmd(client, args->title, std::move(args->items));
      if (!answer) return answer;
      continue;
    }
    if (cmd->name == kShowRefsInView && !cmd->args.empty()) {
      const Json& view = cmd->args.front().get();
      std::string title = "References";
      if (auto h = view.find("header"); view.is_object() && h != view.end() && h->is_object())
        title = h->value("title", title);
      answer = locs::show_refs_view_or_places(client, title, view);
      if (!answer) return answer;
      continue;
    }
    // Only the editor's extension runs client commands.
    return std::unexpected(
        lsp::refusal("editor_change: the editor cannot run the command " + cmd->name +
                     " (it does not declare qelvish.go/apply-editor-based-change)"));
  }
  return answer;
}

nlohmann::json ext_ref_target_args(const url::Url& url, const go_proj::find::ExtRefTarget& t) {
  return nlohmann::json::array({url.as_str(), go_proj::find::ext_ref_target_to_json(t)});
}

}  // namespace qelvish::go_ls
