#include "go/lang/comment_text/comment_text.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "go/lang/parser/kinds.hpp"

namespace qelvish::go_lang::comment_text {

namespace {

bool is_comment(const core::RawNode& n) {
  return n.is_token_of(raw(GoTokenKind::LineComment)) ||
         n.is_token_of(raw(GoTokenKind::MultiLineComment));
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// The lines of a comment group's text as Go's documentation reader makes it: markers removed
// (and the one space after "//"), directives left out, trailing white space stripped, leading
// blank lines dropped and runs of blank lines made one.
std::vector<std::string> doc_lines(const std::vector<core::RawNode>& group) {
  std::vector<std::string> lines;
  for (const core::RawNode& c : group) {
    const core::CowStr text = c.text();
    std::string_view t = text.view();
    if (c.is_token_of(raw(GoTokenKind::LineComment))) {
      t.remove_prefix(2);
      if (!t.empty() && t.front() == ' ')
        t.remove_prefix(1);
      else if (!t.empty() && is_directive(t))
        continue;
    } else {
      t.remove_prefix(2);
      if (t.ends_with("*/")) t.remove_suffix(2);
    }
    for (;;) {
      const std::size_t nl = t.find('\n');
      lines.emplace_back(trim_right(t.substr(0, nl)));
      if (nl == std::string_view::npos) break;
      t.remove_prefix(nl + 1);
    }
  }
  std::vector<std::string> out;
  for (std::string& l : lines)
    if (!l.empty() || (!out.empty() && !out.back().empty())) out.push_back(std::move(l));
  return out;
}

// Whether a line feed separates a comment from the node that follows it.
bool line_feed_between(const core::RawNode& comment, const core::RawNode& node) {
  for (auto p = node.prev_sibling(); p && !(*p == comment); p = p->prev_sibling())
    if (p->text().view().find('\n') != std::string_view::npos) return true;
  return false;
}

// Removes the indentation (spaces and tabs) that every non-blank line shares, as the
// documentation reader does before it looks for paragraphs: "/* Deprecated: x */" and a comment
// written with two spaces after "//" are plain paragraphs.
void unindent(std::vector<std::string>& lines) {
  std::optional<std::string_view> prefix;
  for (const std::string& l : lines) {
    if (l.empty()) continue;
    std::string_view lead(l.data(), l.find_first_not_of(" \t"));
    if (!prefix) {
      prefix = lead;
      continue;
    }
    std::size_t n = 0;
    while (n < prefix->size() && n < lead.size() && (*prefix)[n] == lead[n]) ++n;
    prefix = prefix->substr(0, n);
  }
  if (!prefix || prefix->empty()) return;
  const std::size_t n = prefix->size();
  for (std::string& l : lines)
    if (!l.empty()) l.erase(0, n);
}

}  // namespace

bool is_directive(std::string_view c) {
  if (c.starts_with("line ") || c.starts_with("extern ") || c.starts_with("export ")) return true;
  const std::size_t colon = c.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 >= c.size()) return false;
  for (std::size_t i = 0; i <= colon + 1; ++i) {
    if (i == colon) continue;
    const char b = c[i];
    if (!((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9'))) return false;
  }
  return true;
}

std::optional<core::RawNode> doc_comment_start(const core::RawNode& node) {
  std::size_t lf = 0;
  for (auto p = node.prev_sibling(); p; p = p->prev_sibling()) {
    if (p->is_token_of(raw(GoTokenKind::Ws))) {
      for (char ch : p->text().view())
        if (ch == '\n' && ++lf >= 2) return std::nullopt;
      continue;
    }
    if (is_comment(*p)) return p;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> doc_text(const core::RawNode& node) {
  // A comment that ends on the node's own line ("/* x */ func f()") documents nothing.
  const auto first = doc_comment_start(node);
  if (!first || !line_feed_between(*first, node)) return std::nullopt;
  std::vector<core::RawNode> group;
  for (auto c = first; c; c = doc_comment_start(*c)) group.push_back(*c);
  std::reverse(group.begin(), group.end());
  std::vector<std::string> lines = doc_lines(group);
  unindent(lines);
  auto indented = [](const std::string& l) { return !l.empty() && (l[0] == ' ' || l[0] == '\t'); };
  constexpr std::string_view kMarker = "Deprecated:";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Only the first line of a paragraph opens a note; an indented line is code, which ends a
    // paragraph.
    const bool starts = i == 0 || lines[i - 1].empty() || indented(lines[i - 1]);
    if (!starts || !lines[i].starts_with(kMarker)) continue;
    std::string note = lines[i].substr(kMarker.size());
    for (std::size_t j = i + 1; j < lines.size() && !lines[j].empty() && !indented(lines[j]); ++j)
      note += " " + lines[j];
    std::string_view v = note;
    while (!v.empty() && is_space(v.front())) v.remove_prefix(1);
    return std::string(trim_right(v));
  }
  return std::nullopt;
}

}  // namespace qelvish::go_lang::comment_text
