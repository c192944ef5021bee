/*
 * Turns a command's result into the JSON params an editor applies. The line edits of each file
 * become protocol text edits addressed in the old text. Editor-side actions instead need positions
 * in the new text, so the document's own edits are replayed over a copy of its lines and the
 * joined outcome is indexed. Both parts leave in a single request, and an error answer to it is
 * logged rather than returned.
 */
#include "go/lang_server/server/editor_change.hpp"

#include "core/core/base/fatal.hpp"
#include "core/core/base/log.hpp"
#include "core/lang_server/editor_uris.hpp"
#include "core/lsp/json_map.hpp"
#include "core/pos_conv/line_index.hpp"
#include "go/proj/find/ext_ref_target_json.hpp"

namespace qelvish::go_ls {
namespace {

using Json = nlohmann::json;

const log::Logger& change_log() {
  static const log::Logger lg = log::get("qelvish_go_ls::server");
  return lg;
}

Json pos_json(const pos_conv::LineIndex& idx, std::size_t off) {
  const pos_conv::Pos p = idx.offset_to_pos(off);
  return Json{{"character", p.character}, {"line", p.line}};
}

Json range_json(const pos_conv::LineIndex& idx, ByteRange r) {
  // The sum is taken in std::size_t: start 10 with len 5 ends at offset 15, just past the last
  // byte covered.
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
      // Info shares the final return, which also answers for a value outside the enumerators.
      break;
  }
  return "info";
}

// The text split after every line break ("\n", "\r", "\r\n"); the last line has none.
std::vector<std::string> split_lines(const std::string& text, const pos_conv::LineIndex& idx) {
  std::vector<std::string> out;
  const auto& starts = idx.line_starts();
  for (std::size_t i = 0; i < starts.size(); ++i) {
    // Breaks stay on their lines, so joining the pieces restores the text: starts {0, 2} over
    // "a\nb" give "a\n" and "b".
    const std::size_t b = starts[i];
    const std::size_t e = i + 1 < starts.size() ? starts[i + 1] : text.size();
    out.emplace_back(text.substr(b, e - b));
  }
  return out;
}

}  // namespace

std::vector<lsp::TextEdit> text_edits_from_line_edits(const std::vector<diff::LineEdit>& edits) {
  std::vector<lsp::TextEdit> out;
  out.reserve(edits.size());
  for (const diff::LineEdit& e : edits) {
    lsp::TextEdit t;
    t.range.start = {static_cast<std::uint32_t>(e.start), 0};
    t.range.end = {static_cast<std::uint32_t>(e.end), 0};
    for (const std::string& l : e.lines) t.newText += l;
    out.push_back(std::move(t));
  }
  return out;
}

std::vector<lsp::TextEdit> text_edits_from_diff(std::string_view old_text,
                                                std::string_view new_text) {
  return text_edits_from_line_edits(diff::diff_texts(old_text, new_text));
}

Json editor_change_params(const std::string& text, const CmdResult& r) {
  Json changes = Json::object();
  for (const auto& [u, edits] : r.file_edits)
    changes[lang_server::editor_uri(u)] = lsp::encode(text_edits_from_line_edits(edits));
  Json state = Json::array();
  // Without editor-side actions nothing needs new positions, so the replay is skipped and the
  // order of the edits goes unchecked.
  if (!r.editor_changes.empty()) {
    const pos_conv::LineIndex old_idx{std::string_view(text)};
    std::vector<std::string> lines = split_lines(text, old_idx);
    if (auto it = r.file_edits.find(r.url); it != r.file_edits.end()) {
      std::int64_t shift = 0;
      std::uint64_t last_to = 0;
      for (const diff::LineEdit& e : it->second) {
        // Compared in old line numbers; an edit may begin exactly where the previous one ended,
        // but not before.
        if (e.start < last_to) core::fatal("assertion failed: c.from >= last_to");
        const auto from = static_cast<std::int64_t>(e.start) + shift;
        const auto to = static_cast<std::int64_t>(e.end) + shift;
        // Guards the iterator arithmetic below; `to < from` also rules out an `end` before
        // `start`, whose difference is taken for the shift.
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
    // Offsets in the actions count bytes of this joined text, so the old index must not serve
    // them.
    const pos_conv::LineIndex idx{std::shared_ptr<const std::string>(new_text)};
    const std::uint32_t hash = go_checker::text_hash(*new_text);
    const std::string url = lang_server::editor_uri(r.url);
    for (const EditorBasedChange& c : r.editor_changes) {
      Json o = std::visit(
          [&](const auto& v) -> Json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Reveal>) {
              return {{"type", "Reveal"}, {"url", url}, {"range", range_json(idx, v.range)}};
            } else if constexpr (std::is_same_v<T, SetSelection>) {
              return {
                  {"type", "SetSelection"}, {"url", url}, {"selection", range_json(idx, v.range)}};
            } else if constexpr (std::is_same_v<T, InvokeRename>) {
              return {
                  {"type", "InvokeRename"}, {"url", url}, {"position", pos_json(idx, v.offset)}};
            } else if constexpr (std::is_same_v<T, AnnotateLine>) {
              return {{"type", "AnnotateLine"},
                      {"url", url},
                      {"position", pos_json(idx, v.offset)},
                      {"kind", kind_name(v.kind)},
                      {"text", " <- " + v.text + " (zv)"}};
            } else if constexpr (std::is_same_v<T, AddDiagnostic>) {
              return {{"type", "AddDiagnostic"},
                      {"url", url},
                      {"diag", lsp::encode(go_checker::to_lsp_diagnostic(v.diag, idx, std::nullopt,
                                                                         hash))}};
            } else {
              // The one action without a url: it names a client command, not a place in the
              // document.
              return {{"type", "ExecuteCmd"}, {"name", v.name}, {"args", Json(v.args)}};
            }
          },
          c);
      state.push_back(std::move(o));
    }
  }
  // The outer `changes` holds a workspace edit, whose own `changes` maps each editor URI to its
  // edits.
  return Json{{"changes", Json{{"changes", std::move(changes)}}},
              {"editorUrl", lang_server::editor_uri(r.url)},
              {"stateChanges", std::move(state)}};
}

void apply_editor_based_change(const lsp::Client& client, const go_lang::GoFile& file,
                               CmdResult r) {
  const core::SharedStr text = file.text();
  Json params = editor_change_params(*text, r);
  auto res = client.call_within("qelvish.go/apply-editor-based-change", std::move(params),
                                lsp::kClientCallLimit);
  if (!res)
    change_log()->warn("qelvish.go/apply-editor-based-change failed: {}", res.error().message);
}

nlohmann::json ext_ref_target_args(const url::Url& url, const go_proj::find::ExtRefTarget& t) {
  return nlohmann::json::array({url.as_str(), go_proj::find::ext_ref_target_to_json(t)});
}

}  // namespace qelvish::go_ls
