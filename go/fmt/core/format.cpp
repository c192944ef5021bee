// The entry point, and the write-back of the gaps the passes decided.

#include "go/fmt/format.hpp"

#include <pthread.h>

#include <exception>
#include <optional>
#include <string>
#include <type_traits>

#include "core/core/base/log.hpp"
#include "go/fmt/core/edits.hpp"
#include "go/fmt/core/layout.hpp"
#include "go/fmt/lang/rules.hpp"

namespace qelvish::go_fmt {

namespace {
constexpr std::string_view kBom = "\xEF\xBB\xBF";

const log::Logger& fmt_log() {
  static const log::Logger lg = log::get("qelvish_go_fmt");
  return lg;
}

// Runs `f`, which recurses once for each level of a tree `depth` deep: on this thread when the
// tree is shallow, else on a thread of its own with a stack sized for the depth (a long chain
// of `+` in generated code nests thousands of levels). Exceptions come back to the caller.
template <typename F>
void with_stack_for(std::uint32_t depth, F&& f) {
  constexpr std::uint32_t kInlineDepth = 2000;
  constexpr std::size_t kBytesPerLevel = 4096;  // ample for the frames of one level, sanitized too
  if (depth <= kInlineDepth) {
    f();
    return;
  }
  struct Job {
    std::remove_reference_t<F>* f;
    std::exception_ptr error;
  } job{&f, nullptr};
  const auto body = [](void* arg) -> void* {
    Job* j = static_cast<Job*>(arg);
    try {
      (*j->f)();
    } catch (...) {
      j->error = std::current_exception();
    }
    return nullptr;
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, (std::size_t(depth) + 1024) * kBytesPerLevel);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, body, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0)
    throw LayoutError{"no thread to lay out a tree " + std::to_string(depth) + " levels deep"};
  pthread_join(thread, nullptr);
  if (job.error) std::rethrow_exception(job.error);
}

// Whether the first line break of the text under `root` is CRLF.
bool first_break_is_crlf(const RawTree& t, NodeId root) {
  char last = 0;
  for (NodeId n = t.first_leaf(root); !n.is_null(); n = t.next_leaf(n)) {
    if (!t.is_token(n)) continue;
    const std::string_view s = lang::text(t, n);
    if (const std::size_t i = s.find('\n'); i != std::string_view::npos)
      return (i > 0 ? s[i - 1] : last) == '\r';
    if (!s.empty()) last = s.back();
  }
  return false;
}
}  // namespace

void Layout::gap_text(const Gap& g, std::string& s) const {
  s.clear();
  if (!g.rewrite) {
    if (!g.slot.is_null()) {
      s = lang::text(t_, g.slot);
      for (std::uint32_t trim = g.trim; trim > 0 && s.ends_with(' '); --trim) s.pop_back();
    }
  } else {
    if (g.bom) s = kBom;
    if (g.keep_head) {
      // The lines before the last break lie outside the region: they stay as they are, and only
      // the indentation after the break is laid out.
      std::string head;
      for (NodeId c = t_.next_sibling(g.left); !c.is_null() && c != g.right; c = t_.next_sibling(c))
        if (lang::is_ws(t_, c)) head.append(lang::text(t_, c));
      s.append(head, 0, head.rfind('\n') + 1);
      s.append(g.tabs, '\t');
      s.append(g.pad, ' ');
      return;
    }
    if (g.newlines > 0) {
      if (crlf_) {
        // After a line comment that kept the carriage return of its line, the first line break
        // only needs its line feed.
        NodeId first = g.left.is_null() ? t_.first_child(g.parent) : t_.next_sibling(g.left);
        NodeId before = first.is_null() ? NodeId::null() : p_.prev_leaf(first);
        while (!before.is_null() && t_.is_token(before) && lang::text(t_, before).empty())
          before = p_.prev_leaf(before);
        const bool plain_first =
            !before.is_null() && t_.is_token(before) && lang::text(t_, before).ends_with('\r');
        for (std::uint32_t i = 0; i < g.newlines; ++i)
          s.append(i == 0 && plain_first ? "\n" : "\r\n");
      } else {
        s.append(g.newlines, '\n');
      }
      s.append(g.tabs, '\t');
    } else if (g.space) {
      s += ' ';
    }
  }
  s.append(g.pad, ' ');
}

// The text of a gap that is only line feeds and tabs, one space or nothing (nearly every gap),
// as a view of a constant; none for the others (padding, a byte-order mark, lines kept, CRLF),
// whose text gap_text builds.
std::optional<std::string_view> Layout::plain_gap_text(const Gap& g) const {
  constexpr std::size_t kFeeds = 8, kTabs = 32;
  constexpr std::string_view kBreaks =
      "\n\n\n\n\n\n\n\n"
      "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
  static_assert(kBreaks.size() == kFeeds + kTabs);
  if (!g.rewrite || g.bom || g.keep_head || g.pad != 0) return std::nullopt;
  if (g.newlines == 0) return g.space ? std::string_view(" ") : std::string_view();
  if (crlf_ || g.newlines > kFeeds || g.tabs > kTabs) return std::nullopt;
  return kBreaks.substr(kFeeds - g.newlines, g.newlines + g.tabs);
}

NodeId Layout::write_back() {
  const std::uint8_t ws = go_lang::raw(go_lang::GoTokenKind::Ws);
  NodeId edited;
  // The whitespace tokens of a gap, each with the sibling before it (the edits below take the
  // tokens out by that link, without a walk over the parent's children).
  std::vector<std::pair<NodeId, NodeId>> run;
  std::string built;
  // The gaps lie in document order, a few nodes apart, in an arena far larger than the caches:
  // the entries of a gap a few places ahead are fetched while this one is written.
  constexpr std::size_t kAhead = 8;
  const auto fetch = [&](NodeId n) {
    if (n.raw < t_.node_count()) __builtin_prefetch(&t_.entry(n), 1);
  };
  for (std::size_t i = 0; i < gaps_.size(); ++i) {
    const Gap& g = gaps_[i];
    if (i + kAhead < gaps_.size()) {
      const Gap& ahead = gaps_[i + kAhead];
      if (!ahead.alone) fetch(ahead.left);
      fetch(ahead.slot);
    }
    const std::optional<std::string_view> plain = plain_gap_text(g);
    if (!plain) gap_text(g, built);
    const std::string_view text = plain ? *plain : built;
    run.clear();
    NodeId before_right = g.left;  // the sibling before g.right
    if (g.alone) {
      // The walk saw the slot alone between the two siblings: no walk over them.
      run.emplace_back(g.slot, g.left);
    } else if (g.rewrite) {
      NodeId c = g.left.is_null() ? t_.first_child(g.parent) : t_.next_sibling(g.left);
      for (; !c.is_null() && c != g.right; c = t_.next_sibling(c)) {
        if (lang::is_ws(t_, c)) run.emplace_back(c, before_right);
        before_right = c;
      }
    } else if (!g.slot.is_null()) {
      run.emplace_back(g.slot, NodeId::null());
    } else {
      // A pad with no whitespace token goes right before g.right, after any empty semicolons.
      NodeId c = g.left.is_null() ? t_.first_child(g.parent) : t_.next_sibling(g.left);
      for (; !c.is_null() && c != g.right; c = t_.next_sibling(c)) before_right = c;
    }
    if (run.empty()) {
      if (text.empty()) continue;
      const NodeId tok = t_.new_token(ws, text);
      t_.insert_after(g.parent, tok, before_right);
      edited = tok;
      continue;
    }
    // The tokens before the last leave. A token right after one that left has that one's
    // sibling before it.
    for (std::size_t i = 1; i < run.size(); ++i)
      if (run[i].second == run[i - 1].first) run[i].second = run[i - 1].second;
    for (std::size_t i = 0; i + 1 < run.size(); ++i) t_.detach_after(run[i].first, run[i].second);
    const NodeId keep = run.back().first;
    if (lang::text(t_, keep) == text) {
      if (run.size() > 1) edited = keep;
      continue;
    }
    if (text.empty()) {
      if (g.rewrite)
        t_.detach_after(keep, run.back().second);
      else
        t_.detach(keep);
      continue;
    }
    if (plain)
      t_.set_token_text_static(keep, text);
    else
      t_.set_token_text(keep, text);
    edited = keep;
  }
  for (const BlockComment& c : block_comments_) {
    const std::string text =
        lang::block_comment_text(lang::text(t_, c.tok), c.level, c.column_one, crlf_);
    if (text == lang::text(t_, c.tok)) continue;
    t_.set_token_text(c.tok, text);
    edited = c.tok;
  }
  return edited;
}

std::expected<void, core::Error> format_node(const core::StNode& root,
                                             std::span<const core::StNode> nodes) {
  const core::StModel& model = root.model();
  bool any = false;
  for (const core::StNode& n : nodes) any |= n.model().same_model(model);
  if (!any) return {};
  NodeId edited;
  try {
    edited = model.write([&](RawTree& t) {
      Edits edits(t);
      try {
        // Tokens other than whitespace change only in a file without syntax errors.
        const bool clean = t.errs().empty();
        const auto in_region = [&](NodeId n) {
          for (NodeId a = n; !a.is_null(); a = t.parent(a))
            for (const core::StNode& r : nodes)
              if (r.id() == a && r.model().same_model(model)) return true;
          return false;
        };
        lang::BuildLines build_lines = lang::BuildLines::None;
        if (clean) {
          build_lines = lang::rewrite_comments(edits, root.id(), in_region);
          lang::sort_imports(edits, root.id(), in_region);
        }
        const bool crlf = first_break_is_crlf(t, root.id());
        Printer p(t, root.id());
        for (const core::StNode& n : nodes)
          if (n.model().same_model(model)) p.add_fmt_root(n.id());
        NodeId out;
        with_stack_for(p.depth(), [&] {
          lang::record_items(p);
          if (clean)
            for (NodeId semi : p.dropped())
              if (p.in_region(semi)) edits.detach(semi);
          plan_line_breaks(p);
          Layout layout(p, t, crlf);
          layout.run();
          out = layout.write_back();
        });
        if (build_lines != lang::BuildLines::None)
          if (NodeId b = lang::fix_build_lines(edits, root.id(), build_lines, crlf, in_region);
              !b.is_null())
            out = b;
        if (out.is_null() && !edits.empty())
          for (out = t.first_leaf(root.id()); !out.is_null() && !t.is_token(out);)
            out = t.next_leaf(out);
        return out;
      } catch (const LayoutError&) {
        edits.undo();
        throw;
      }
    });
  } catch (const LayoutError& e) {
    fmt_log()->warn("{}", e.message);
    return std::unexpected(core::Error(e.message));
  }
  // Counts the layout as an edit of the tree, so that results keyed by node id see it.
  if (!edited.is_null()) {
    const core::StNode tok(model, edited);
    tok.set_token_text(tok.text());
  }
  return {};
}

}  // namespace qelvish::go_fmt
