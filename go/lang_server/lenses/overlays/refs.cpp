/*
 * Turns the reference counts of a document's top-level declarations into code lenses or inlay
 * hints. Both public overloads go through count_refs, which filters and sorts the targets, asks
 * the process-wide store for all of them in one call, and pairs each known count with its node,
 * label and command. An absent result means the count was given up, an empty one that nothing was
 * there to show; the callers add nothing in either case.
 */
#include "go/lang_server/lenses/overlays/refs.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "go/lang_server/lenses/cmds/refs.hpp"
#include "go/lang_server/lenses/overlays/ref_counts.hpp"
#include "go/proj/find/refs_batch.hpp"
#include "go/proj/find/top_level.hpp"

namespace qelvish::go_ls::lenses::overlays {

namespace find = go_proj::find;

namespace {

struct Counted {
  core::RawNode node;
  std::string text;
  lsp::Command cmd;
};

// The counted declarations of the document in source order; none when the count was given up.
// A declaration whose count is unknown (find::get_ref_counts_opt leaves it out) gets no lens
// rather than a count that could be wrong.
std::optional<std::vector<Counted>> count_refs(
    const LensCtx& cx, bool fields,
    const std::function<bool(const core::RawNode&)>& wanted = nullptr) {
  log::Span span(handlers::handlers_log(), "provide_refs_overlays");
  std::vector<std::pair<ExtRefTarget, core::RawNode>> kept;
  {
    // Parses the document when its tree was dropped (a file just opened).
    log::Span tl_span(handlers::handlers_log(), "file_top_level_targets");
    find::TopLevelTargets targets =
        find::get_file_top_level_targets(cx.snap, cx.doc.pack, cx.doc.file);
    // Filtering comes before the count, so fields and declarations outside a hint window are never
    // passed to the store.
    for (auto& [t, n] : targets)
      if ((fields || t.kind != ExtRefTarget::Kind::Field) && (!wanted || wanted(n)))
        kept.emplace_back(t, n);
  }
  // Targets starting at the same offset are ordered by name.
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    return std::pair(a.second.offset(), a.first.name) < std::pair(b.second.offset(), b.first.name);
  });
  if (kept.empty()) return std::vector<Counted>{};
  std::vector<find::RefTarget> refs;
  find::RefTargetSet set;
  refs.reserve(kept.size());
  for (const auto& [t, n] : kept) {
    // refs[i] stays parallel to kept[i]; the loop below relies on it to find a count and then its
    // node and target.
    refs.push_back(find::to_ref_target(t, cx.snap));
    set.insert(refs.back());
  }
  auto counts =
      shared_ref_counts().get(cx.snap, cx.doc.pack.pid(), set, [&] { return cx.should_stop(); });
  if (!counts) return std::nullopt;
  std::vector<Counted> out;
  out.reserve(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    auto it = counts->find(refs[i]);
    // Only a missing target is skipped: one counted as 0 is present and still gets its label.
    if (it == counts->end()) continue;
    const std::size_t n = it->second;
    std::string text = handlers::fmt_count_label(n, "ref");
    lsp::Command cmd = cmds::mk_show_refs_cmd(text, cx.doc.url, kept[i].first, true);
    // The label is moved only after the command was built from it.
    out.push_back(Counted{kept[i].second, std::move(text), std::move(cmd)});
  }
  return out;
}

}  // namespace

void provide_refs_overlays(const LensCtx& cx, bool fields, LensSink& sink) {
  auto counted = count_refs(cx, fields);
  if (!counted) return;
  for (Counted& c : *counted) sink.add(c.node, std::move(c.cmd));
}

void provide_refs_overlays(const LensCtx& cx, bool fields, const pos_conv::LineIndex& lines,
                           std::vector<lsp::InlayHint>& hints,
                           const std::optional<lsp::Range>& window) {
  auto in_window = [&](const core::RawNode& n) {
    const std::uint32_t line = lines.offset_to_pos(n.offset()).line;
    return line >= window->start.line && line <= window->end.line;
  };
  auto counted = count_refs(
      cx, fields, window ? std::function<bool(const core::RawNode&)>(in_window) : nullptr);
  if (!counted) return;
  for (Counted& c : *counted) {
    const std::uint32_t line = lines.offset_to_pos(c.node.offset()).line;
    // Just after the last character of the declaration's first line.
    const std::size_t end =
        lines.line_starts()[line] + lines.line_text(line).size() - lines.line_break_len(line);
    // Converting the offset back leaves the column's unit to the index, as a byte distance could
    // differ from it.
    const pos_conv::Pos at = lines.offset_to_pos(end);
    lsp::InlayHintLabelPart part;
    part.value = "| " + c.text;
    part.command = std::move(c.cmd);
    lsp::InlayHint h;
    h.position = lsp::Position{at.line, at.character};
    h.label = std::vector<lsp::InlayHintLabelPart>{std::move(part)};
    h.paddingLeft = true;
    h.paddingRight = false;
    hints.push_back(std::move(h));
  }
}

}  // namespace qelvish::go_ls::lenses::overlays
