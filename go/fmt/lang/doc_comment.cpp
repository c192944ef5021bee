// Doc comments rewritten as Go 1.19's printer rewrites them, by the rules of Go's doc comment
// syntax (go/doc/comment): the text is cut into paragraphs, headings (`# Title`, or an old-style
// heading: one capitalised line between blank lines before a paragraph), lists and code blocks,
// and printed back in the canonical form: a `//` line between blocks, code blocks indented by a
// tab, list items as `  - item` or ` 1. item` with continuation lines indented four spaces,
// link definitions gathered at the end (those used first), and `` and '' as curly quotes.
//
// Go's printer rewrites a comment group that begins in column 1 and is followed, on the line
// right after it, by a token in column 1 (a top-level doc comment, but also a comment in column 1
// inside a function body whose next line is not indented); directives (`//go:build`,
// `//line`, ...) go to the end after a `//` line. A `/* */` comment on one line, or with a star
// starting every line, is left as it is.

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "go/fmt/lang/rules.hpp"
#include "go/lang/comment_text/comment_text.hpp"

namespace qelvish::go_fmt::lang {

namespace {

using Lines = std::vector<std::string_view>;

constexpr std::string_view kSpace = " \t\n\v\f\r";

std::string_view trim_space(std::string_view s) {
  const std::size_t a = s.find_first_not_of(kSpace);
  if (a == std::string_view::npos) return {};
  return s.substr(a, s.find_last_not_of(kSpace) - a + 1);
}

char32_t first_rune(std::string_view s, std::size_t* len = nullptr) {
  std::int32_t i = 0;
  UChar32 c;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), i, std::int32_t(s.size()), c);
  if (len) *len = std::size_t(i);
  return c < 0 ? 0xFFFD : char32_t(c);
}

char32_t last_rune(std::string_view s) {
  std::int32_t i = std::int32_t(s.size());
  UChar32 c;
  U8_PREV(reinterpret_cast<const std::uint8_t*>(s.data()), 0, i, c);
  return c < 0 ? 0xFFFD : char32_t(c);
}

// The lines of a text, without their line feeds.
Lines split_lines(std::string_view text) {
  Lines out;
  for (std::size_t at = 0;;) {
    const std::size_t nl = text.find('\n', at);
    out.push_back(text.substr(at, nl == std::string_view::npos ? nl : nl - at));
    if (nl == std::string_view::npos) return out;
    at = nl + 1;
  }
}

bool indented(std::string_view line) {
  return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

std::string_view leading_space(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(0, i);
}

std::string_view common_prefix(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return a.substr(0, i);
}

// The lines without their common indentation and the blank lines around them.
Lines unindent(Lines lines) {
  const auto blank = [](std::string_view s) { return s.empty() || s == "\n"; };
  while (!lines.empty() && blank(lines.front())) lines.erase(lines.begin());
  while (!lines.empty() && blank(lines.back())) lines.pop_back();
  if (lines.empty()) return lines;
  std::string_view prefix = leading_space(lines[0]);
  for (std::size_t i = 1; i < lines.size(); ++i)
    if (!blank(lines[i])) prefix = common_prefix(prefix, leading_space(lines[i]));
  for (std::string_view& l : lines) {
    if (l.starts_with(prefix)) l.remove_prefix(prefix.size());
    if (trim_space(l).empty()) l = {};
  }
  while (!lines.empty() && lines.front().empty()) lines.erase(lines.begin());
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// A list marker: the number ("" for a bullet) and the rest of the line.
bool list_marker(std::string_view line, std::string_view* num, std::string_view* rest) {
  line = trim_space(line);
  if (line.empty()) return false;
  std::size_t n = 0;
  const char32_t r = first_rune(line, &n);
  std::string_view number, after;
  if (r == U'•' || r == '*' || r == '+' || r == '-') {
    after = line.substr(n);
  } else if (line[0] >= '0' && line[0] <= '9') {
    n = 1;
    while (n < line.size() && line[n] >= '0' && line[n] <= '9') ++n;
    if (n >= line.size() || (line[n] != '.' && line[n] != ')')) return false;
    number = line.substr(0, n);
    after = line.substr(n + 1);
  } else {
    return false;
  }
  if (!indented(after) || trim_space(after).empty()) return false;
  if (num) *num = number;
  if (rest) *rest = after;
  return true;
}

bool is_list(std::string_view line) {
  return list_marker(line, nullptr, nullptr);
}

bool is_heading(std::string_view line) {
  return line.size() >= 2 && line[0] == '#' && (line[1] == ' ' || line[1] == '\t') &&
         trim_space(line) != "#";
}

bool is_old_heading(std::string_view line, const Lines& all, std::size_t off) {
  if (off == 0 || !all[off - 1].empty() || off + 2 >= all.size() || !all[off + 1].empty() ||
      !leading_space(all[off + 2]).empty())
    return false;
  line = trim_space(line);
  const char32_t first = first_rune(line);
  if (!u_isalpha(UChar32(first)) || !u_isupper(UChar32(first))) return false;
  const char32_t last = last_rune(line);
  if (!u_isalpha(UChar32(last)) && !u_isdigit(UChar32(last))) return false;
  if (line.find_first_of(";:!?+*/=[]{}_^&~%#@<\">\\") != std::string_view::npos ||
      line.find("\xC2\xB0") != std::string_view::npos ||  // °
      line.find("\xC2\xA7") != std::string_view::npos)    // §
    return false;
  // "'" only for a possessive "'s".
  for (std::size_t i = line.find('\''); i != std::string_view::npos; i = line.find('\'', i + 1)) {
    const std::string_view b = line.substr(i + 1);
    if (b != "s" && !b.starts_with("s ")) return false;
  }
  // "." only when followed by a non-blank.
  for (std::size_t i = line.find('.'); i != std::string_view::npos; i = line.find('.', i + 1)) {
    const std::string_view b = line.substr(i + 1);
    if (b.empty() || b.starts_with(" ")) return false;
  }
  return true;
}

enum class SpanKind { Code, Heading, List, OldHeading, Para };
struct Span {
  std::size_t start;
  std::size_t end;
  SpanKind kind;
};

std::vector<Span> parse_spans(const Lines& lines) {
  std::vector<Span> spans;
  std::size_t i = 0, force_indent = 0;
  for (std::size_t watchdog = 2 * lines.size() + 2; watchdog > 0; --watchdog) {
    while (i < lines.size() && lines[i].empty()) ++i;
    if (i >= lines.size()) break;
    SpanKind kind;
    const std::size_t start = i;
    std::size_t end = i;
    if (i < force_indent || indented(lines[i])) {
      bool unindented_list_ok = is_list(lines[i]) && i < force_indent;
      ++i;
      while (i < lines.size() && (lines[i].empty() || i < force_indent || indented(lines[i]) ||
                                  (unindented_list_ok && is_list(lines[i])))) {
        if (lines[i].empty()) unindented_list_ok = false;
        ++i;
      }
      end = i;
      while (end > start && lines[end - 1].empty()) --end;
      if (end < lines.size() && lines[end].starts_with("}")) ++end;
      kind = is_list(lines[start]) ? SpanKind::List : SpanKind::Code;
    } else {
      ++i;
      while (i < lines.size() && !lines[i].empty() && !indented(lines[i])) ++i;
      end = i;
      if (i < lines.size() && !lines[i].empty() && !is_list(lines[i])) {
        if (is_list(lines[i - 1])) {
          force_indent = end;
          --end;
          while (end > start && is_list(lines[end - 1])) --end;
        } else if (lines[i - 1].ends_with("{") || lines[i - 1].ends_with("\\")) {
          force_indent = end;
          --end;
        }
        if (start == end && force_indent > start) {
          i = start;
          continue;
        }
      }
      if (end - start == 1 && is_heading(lines[start]))
        kind = SpanKind::Heading;
      else if (end - start == 1 && is_old_heading(lines[start], lines, start))
        kind = SpanKind::OldHeading;
      else
        kind = SpanKind::Para;
    }
    spans.push_back({start, end, kind});
    i = end;
  }
  return spans;
}

// The single-element import paths of the standard library (go/doc/comment's list), which a doc
// link may name without a slash.
constexpr std::string_view kStdPkgs[] = {
    "bufio", "bytes",   "context", "crypto",  "embed",   "encoding", "errors", "expvar",  "flag",
    "fmt",   "hash",    "html",    "image",   "io",      "log",      "math",   "mime",    "net",
    "os",    "path",    "plugin",  "reflect", "regexp",  "runtime",  "sort",   "strconv", "strings",
    "sync",  "syscall", "testing", "time",    "unicode", "unsafe"};

bool is_ident_ascii(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A Go identifier at the start of s ([\pL_][\pL_0-9]*): its length.
std::size_t ident(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[n]);
    if (c < 0x80) {
      if (is_ident_ascii(char(c)) && (n > 0 || c < '0' || c > '9')) {
        ++n;
        continue;
      }
      break;
    }
    std::size_t len = 0;
    if (!u_isalpha(UChar32(first_rune(s.substr(n), &len)))) break;
    n += len;
  }
  return n;
}

bool is_name(std::string_view s) {
  return !s.empty() && ident(s) == s.size() && u_isupper(UChar32(first_rune(s)));
}

bool valid_import_path(std::string_view path) {
  if (path.empty() || path[0] == '-' || path.find("//") != std::string_view::npos ||
      path.back() == '/')
    return false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    const std::string_view elem = path.substr(start, i - start);
    if (elem.empty() || elem.front() == '.' || elem.back() == '.') return false;
    for (char c : elem)
      if (!is_ident_ascii(c) && c != '-' && c != '.' && c != '~' && c != '+') return false;
    start = i + 1;
  }
  return true;
}

bool is_scheme(std::string_view s) {
  return s == "file" || s == "ftp" || s == "gopher" || s == "http" || s == "https" ||
         s == "mailto" || s == "nntp";
}

bool url_host(char c) {
  return is_ident_ascii(c) || c == '@' || c == '-' || c == '.' || c == '[' || c == ']' || c == ':';
}
bool url_punct(char c) {
  return c == '.' || c == ',' || c == ':' || c == ';' || c == '?' || c == '!';
}
bool url_path(char c) {
  return is_ident_ascii(c) ||
         std::string_view("$'()*+&#=@~/-[]{}%").find(c) != std::string_view::npos;
}

// The URL at the start of s that a doc comment links by itself: its length, 0 for none.
std::size_t auto_url(std::string_view s) {
  std::size_t i;
  if (s.size() < 7) return 0;
  if (s[3] == ':')
    i = 3;
  else if (s[4] == ':')
    i = 4;
  else if (s[5] == ':')
    i = 5;
  else if (s[6] == ':')
    i = 6;
  else
    return 0;
  if (i + 3 > s.size() || s.substr(i, 3) != "://" || !is_scheme(s.substr(0, i))) return 0;
  i += 3;
  if (i >= s.size() || !url_host(s[i]) || url_punct(s[i])) return 0;
  ++i;
  std::size_t end = i;
  for (; i < s.size() && url_host(s[i]); ++i)
    if (!url_punct(s[i])) end = i + 1;
  i = end;
  std::string stack;
  end = i;
  for (; i < s.size(); ++i) {
    if (url_punct(s[i])) continue;
    if (!url_path(s[i])) break;
    const char c = s[i];
    if (c == '(') {
      stack += ')';
    } else if (c == '{') {
      stack += '}';
    } else if (c == '[') {
      stack += ']';
    } else if (c == ')' || c == '}' || c == ']') {
      if (stack.empty() || stack.back() != c) break;
      stack.pop_back();
    }
    if (stack.empty()) end = i + 1;
  }
  return end;
}

struct LinkDef {
  std::string text;
  std::string url;
  bool used = false;
};

// The canonical text of a paragraph's words: `` and '' become curly quotes, except inside URLs
// (when `auto_link`) and inside ``` runs.
void plain_text(std::string& out, std::string_view s, bool auto_link) {
  for (std::size_t i = 0; i < s.size();) {
    const std::string_view t = s.substr(i);
    if (auto_link) {
      if (const std::size_t n = auto_url(t); n > 0) {
        out.append(t.substr(0, n));
        i += n;
        continue;
      }
      if (const std::size_t n = ident(t); n > 0) {
        out.append(t.substr(0, n));
        i += n;
        continue;
      }
    }
    if (t.starts_with("``")) {
      if (t.size() >= 3 && t[2] == '`') {
        std::size_t n = 3;
        while (n < t.size() && t[n] == '`') ++n;
        out.append(t.substr(0, n));
        i += n;
        continue;
      }
      out.append("\xE2\x80\x9C");  // “
      i += 2;
    } else if (t.starts_with("''")) {
      out.append("\xE2\x80\x9D");  // ”
      i += 2;
    } else {
      out += t[0];
      ++i;
    }
  }
}

class DocPrinter {
 public:
  std::string print(std::string_view text) {
    lines_ = unindent(split_lines(text));
    // First pass: the blocks, and the link definitions.
    std::size_t prev_end = 0;
    for (const Span& s : parse_spans(lines_)) {
      Block b;
      b.kind = s.kind;
      b.start = s.start;
      b.end = s.end;
      if (s.kind == SpanKind::Para && link_defs(s)) {
        prev_end = s.end;
        continue;
      }
      b.blank_before = prev_end < s.start;
      blocks_.push_back(b);
      prev_end = s.end;
    }
    std::string out;
    bool first = true;
    for (const Block& b : blocks_) {
      if (!first && blank_before(b)) out += '\n';
      first = false;
      block(out, b);
    }
    for (const bool used : {true, false}) {
      bool head = true;
      for (const LinkDef& d : defs_) {
        if (d.used != used) continue;
        if (head) out += '\n';
        head = false;
        out += '[' + d.text + "]: " + d.url + '\n';
      }
    }
    return out;
  }

 private:
  struct Block {
    SpanKind kind;
    std::size_t start;
    std::size_t end;
    bool blank_before = false;  // a list preceded by a blank line
  };

  // A paragraph of link definitions (`[text]: url` on every line) goes to the definitions.
  bool link_defs(const Span& s) {
    std::vector<LinkDef> found;
    for (std::size_t i = s.start; i < s.end; ++i) {
      const std::string_view line = lines_[i];
      if (line.empty() || line[0] != '[') return false;
      const std::size_t k = line.find("]:");
      if (k == std::string_view::npos || k + 3 >= line.size() ||
          (line[k + 2] != ' ' && line[k + 2] != '\t'))
        return false;
      const std::string_view url = trim_space(line.substr(k + 3));
      const std::size_t j = url.find("://");
      if (j == std::string_view::npos || !is_scheme(url.substr(0, j))) return false;
      found.push_back({std::string(line.substr(1, k - 1)), std::string(url)});
    }
    for (LinkDef& d : found) defs_.push_back(std::move(d));
    return true;
  }

  LinkDef* find_def(std::string_view text) {
    for (LinkDef& d : defs_)
      if (d.text == text) return &d;
    return nullptr;
  }

  // Whether [text], between `before` and `after` on its line, is a doc link.
  static bool doc_link(std::string_view text, std::string_view before, std::string_view after) {
    const auto boundary = [](char32_t r) {
      return u_ispunct(UChar32(r)) || r == ' ' || r == '\t' || r == '\n';
    };
    if (!before.empty() && !boundary(last_rune(before))) return false;
    if (!after.empty() && !boundary(first_rune(after))) return false;
    if (text.starts_with("*")) text.remove_prefix(1);
    // pkg.Name, pkg.Recv.Name, Name, Recv.Name, pkg
    const auto split = [](std::string_view t, std::string_view* before_dot) {
      const std::size_t i = t.rfind('.');
      const std::string_view name = i == std::string_view::npos ? t : t.substr(i + 1);
      if (!is_name(name)) return false;
      *before_dot = i == std::string_view::npos ? std::string_view() : t.substr(0, i);
      return true;
    };
    std::string_view pkg = text, rest;
    if (split(text, &rest)) {
      pkg = rest;
      std::string_view inner;
      if (split(pkg, &inner)) pkg = inner;
    }
    if (pkg.empty()) return false;  // a symbol of this package: the printer knows none
    if (pkg.find('/') != std::string_view::npos) return valid_import_path(pkg);
    return std::find(std::begin(kStdPkgs), std::end(kStdPkgs), pkg) != std::end(kStdPkgs);
  }

  // Paragraph text with its links: a [text] that names a definition or a doc link keeps its
  // brackets and has its quotes converted everywhere; the rest only outside URLs.
  void linked_text(std::string& out, std::string_view text) {
    std::size_t wrote = 0;
    std::ptrdiff_t start = -1;
    std::string buf;
    for (std::size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c == '\n' || c == '\t') c = ' ';
      if (c == '[') {
        start = std::ptrdiff_t(i);
      } else if (c == ']') {
        if (start >= 0) {
          const std::size_t s = std::size_t(start);
          LinkDef* def = find_def(buf);
          if (def ||
              doc_link(text.substr(s + 1, i - s - 1), text.substr(0, s), text.substr(i + 1))) {
            if (def) def->used = true;
            plain_text(out, text.substr(wrote, s - wrote), true);
            out += '[';
            plain_text(out, text.substr(s + 1, i - s - 1), false);
            out += ']';
            wrote = i + 1;
          }
        }
        start = -1;
        buf.clear();
      }
      if (start >= 0 && std::ptrdiff_t(i) != start) buf += c;
    }
    plain_text(out, text.substr(wrote), true);
  }

  // The lines joined, with `indent` after each line break.
  static std::string join(const std::vector<std::string_view>& lines) {
    std::string s;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) s += '\n';
      s.append(lines[i]);
    }
    return s;
  }

  void text(std::string& out, std::string_view indent, std::string_view s) {
    std::string t;
    linked_text(t, s);
    for (std::size_t at = 0;;) {
      const std::size_t nl = t.find('\n', at);
      if (nl == std::string::npos) {
        out.append(t, at);
        return;
      }
      out.append(t, at, nl + 1 - at);
      out.append(indent);
      at = nl + 1;
    }
  }

  struct Item {
    std::string_view number;
    std::vector<std::string> paras;
  };

  std::vector<Item> list_items(const Block& b, bool* blank_between) {
    std::string_view num0;
    list_marker(lines_[b.start], &num0, nullptr);
    std::vector<Item> items;
    std::vector<std::string_view> para;
    const auto flush = [&] {
      if (!items.empty() && !para.empty()) items.back().paras.push_back(join(para));
      para.clear();
    };
    for (std::size_t i = b.start; i < b.end; ++i) {
      std::string_view line = lines_[i];
      std::string_view n, after;
      if (list_marker(line, &n, &after) && n.empty() == num0.empty()) {
        flush();
        items.push_back({n, {}});
        line = after;
      }
      line = trim_space(line);
      if (line.empty()) {
        *blank_between = true;
        flush();
        continue;
      }
      para.push_back(line);
    }
    flush();
    return items;
  }

  bool blank_before(const Block& b) {
    if (b.kind != SpanKind::List) return true;
    bool between = false;
    const std::vector<Item> items = list_items(b, &between);
    for (const Item& it : items) between |= it.paras.size() != 1;
    return b.blank_before || between;
  }

  void block(std::string& out, const Block& b) {
    switch (b.kind) {
      case SpanKind::Para:
        text(out, "",
             join({lines_.begin() + std::ptrdiff_t(b.start),
                   lines_.begin() + std::ptrdiff_t(b.end)}));
        out += '\n';
        return;
      case SpanKind::Heading:
        out += "# ";
        out.append(trim_space(lines_[b.start].substr(1)));
        out += '\n';
        return;
      case SpanKind::OldHeading:
        out += "# ";
        out.append(trim_space(lines_[b.start]));
        out += '\n';
        return;
      case SpanKind::Code:
        for (std::string_view line : unindent({lines_.begin() + std::ptrdiff_t(b.start),
                                               lines_.begin() + std::ptrdiff_t(b.end)})) {
          if (!line.empty()) {
            out += '\t';
            out.append(line);
          }
          out += '\n';
        }
        return;
      case SpanKind::List: {
        bool loose = false;
        const std::vector<Item> items = list_items(b, &loose);
        for (const Item& it : items) loose |= it.paras.size() != 1;
        for (std::size_t i = 0; i < items.size(); ++i) {
          if (i > 0 && loose) out += '\n';
          out += ' ';
          if (items[i].number.empty()) {
            out += " - ";
          } else {
            out.append(items[i].number);
            out += ". ";
          }
          for (std::size_t k = 0; k < items[i].paras.size(); ++k) {
            if (k > 0) out += "\n    ";
            text(out, "    ", items[i].paras[k]);
            out += '\n';
          }
        }
        return;
      }
    }
  }

  Lines lines_;
  std::vector<Block> blocks_;
  std::vector<LinkDef> defs_;
};

// An old-style block comment with a star starting each line.
bool all_stars(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    std::size_t j = i + 1;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
    if (j < text.size() && text[j] != '*') return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::string>> format_doc_comment(std::span<const std::string_view> list) {
  if (list.empty()) return std::nullopt;
  std::string text;
  bool block = false;
  std::vector<std::string_view> directives;
  if (list.size() == 1 && list[0].starts_with("/*")) {
    block = true;
    const std::string_view c = list[0];
    if (c.find('\n') == std::string_view::npos || all_stars(c) || c.size() < 4) return std::nullopt;
    text = c.substr(2, c.size() - 4);
  } else if (list[0].starts_with("//")) {
    for (std::string_view c : list) {
      if (!c.starts_with("//")) return std::nullopt;
      if (go_lang::comment_text::is_directive(c.substr(2))) {
        directives.push_back(c);
        continue;
      }
      std::string_view body = c.substr(2);
      if (body.starts_with(" ")) body.remove_prefix(1);
      text.append(body);
      text += '\n';
    }
  } else {
    return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  const std::string printed = DocPrinter().print(text);
  if (block) return std::vector<std::string>{"/*\n" + printed + "*/"};
  std::vector<std::string> out;
  for (std::size_t at = 0; at < printed.size();) {
    std::size_t nl = printed.find('\n', at);
    if (nl == std::string::npos) nl = printed.size();
    const std::string_view line = std::string_view(printed).substr(at, nl - at);
    if (line.empty())
      out.emplace_back("//");
    else if (line.starts_with("\t"))
      out.push_back("//" + std::string(line));
    else
      out.push_back("// " + std::string(line));
    at = nl + 1;
  }
  if (!directives.empty()) {
    out.emplace_back("//");
    for (std::string_view d : directives) out.emplace_back(d);
  }
  return out;
}

namespace {

std::string_view trim_right(std::string_view s) {
  const std::size_t e = s.find_last_not_of(kSpace);
  return e == std::string_view::npos ? std::string_view() : s.substr(0, e + 1);
}

// go/printer's prefix of two comment lines: blanks and stars only.
std::string_view star_prefix(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i] && (a[i] <= ' ' || a[i] == '*')) ++i;
  return a.substr(0, i);
}

bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c <= ' '; });
}

// go/printer's stripCommonPrefix: the lines of a block comment without the indentation they
// share (the first line keeps its text; a lone closing `*/` lines up with the opening `/*`).
void strip_common_prefix(std::vector<std::string>& lines) {
  if (lines.size() <= 1) return;
  std::string prefix;
  bool prefix_set = false;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    if (blank(lines[i])) {
      lines[i].clear();
    } else {
      if (!prefix_set) prefix = lines[i];
      prefix_set = true;
      prefix = std::string(star_prefix(prefix, lines[i]));
    }
  }
  if (!prefix_set) prefix = std::string(star_prefix(lines.back(), lines.back()));
  bool line_of_stars = false;
  if (const std::size_t star = prefix.find('*'); star != std::string::npos) {
    prefix.resize(star);
    if (prefix.ends_with(' ')) prefix.pop_back();
    line_of_stars = true;
  } else {
    const std::string& first = lines[0];
    if (blank(std::string_view(first).substr(2))) {
      std::size_t i = prefix.size();
      for (int n = 0; n < 3 && i > 0 && prefix[i - 1] == ' '; ++n) --i;
      if (i == prefix.size() && i > 0 && prefix[i - 1] == '\t') --i;
      prefix.resize(i);
    } else {
      std::string suffix(first.size(), '\0');
      std::size_t n = 2;
      while (n < first.size() && static_cast<unsigned char>(first[n]) <= ' ') {
        suffix[n] = first[n];
        ++n;
      }
      if (n > 2 && suffix[2] == '\t') {
        suffix = suffix.substr(2, n - 2);
      } else {
        suffix[0] = suffix[1] = ' ';
        suffix.resize(n);
      }
      if (prefix.ends_with(suffix)) prefix.resize(prefix.size() - suffix.size());
    }
  }
  std::string& last = lines.back();
  const std::size_t close = last.find("*/");
  if (blank(std::string_view(last).substr(0, close))) {
    last = prefix + (line_of_stars ? " */" : "*/");
  } else {
    prefix = std::string(star_prefix(prefix, last));
  }
  for (std::size_t i = 1; i < lines.size(); ++i)
    if (!lines[i].empty()) lines[i].erase(0, std::min(prefix.size(), lines[i].size()));
}

}  // namespace

std::string block_comment_text(std::string_view text, unsigned level, bool column_one, bool crlf) {
  std::vector<std::string> lines;
  for (std::string_view l : split_lines(text)) lines.emplace_back(l);
  // A comment that began in column 1 and is now indented: its lines look indented before it,
  // so that formatting again changes nothing.
  if (column_one && level > 0)
    for (std::size_t i = 1; i < lines.size(); ++i) lines[i].insert(0, "   ");
  strip_common_prefix(lines);
  std::string out(trim_right(lines[0]));
  for (std::size_t i = 1; i < lines.size(); ++i) {
    out += crlf ? "\r\n" : "\n";
    const std::string_view line = trim_right(lines[i]);
    if (line.empty()) continue;
    out.append(level, '\t');
    out.append(line);
  }
  return out;
}

namespace {

// The comment groups of a file, as Go's parser forms them: comments on consecutive lines, or
// on the line of the code before them (a trailing group takes only the comments of its line).
class CommentPass {
 public:
  CommentPass(Edits& e, const std::function<bool(NodeId)>& in_region)
      : e_(e), t_(e.tree()), in_region_(in_region) {}

  // Called for every token of the file, nearly all of them far from a comment: the common
  // steps stay small enough to inline into the walk, the work around comments is called.
  void token(NodeId n, const core::NodeEntry& entry) {
    const K k = static_cast<K>(entry.token_kind);
    if (k == K::Ws) {
      prev_ws_ = n;
      if (!group_.empty()) ws_in_group(n);
      return;
    }
    if (k == K::Semicolon && entry.text_len() == 0) return;  // inserted: part of the gap
    if (k == K::LineComment || k == K::MultiLineComment) {
      comment(n, k);
    } else {
      code_ = true;
      if (!group_.empty()) finish(n);
    }
    prev_ws_ = NodeId::null();
    started_ = true;
  }

  void end() { finish(NodeId::null()); }
  BuildLines build_lines() const { return build_lines_; }

 private:
  [[gnu::noinline]] void ws_in_group(NodeId n) {
    const std::string_view s = text(t_, n);
    feeds_ += std::uint32_t(std::count(s.begin(), s.end(), '\n'));
    single_nl_ = ++between_ == 1 && s == "\n";
  }
  [[gnu::noinline]] void comment(NodeId n, K k) {
    const std::string_view s = text(t_, n);
    if (k == K::LineComment) {
      if (build_lines_ != BuildLines::PastHeader && is_build_line(s))
        build_lines_ = code_ ? BuildLines::PastHeader : BuildLines::InHeader;
      // Trailing blanks go (a carriage return stays: the file keeps its line endings).
      const std::size_t cr = s.ends_with('\r') ? 1 : 0;
      std::size_t end = s.size() - cr;
      while (end > 2 &&
             (s[end - 1] == ' ' || s[end - 1] == '\t' || s[end - 1] == '\v' || s[end - 1] == '\f'))
        --end;
      if (end + cr != s.size() && in_region_(n))
        e_.set_text(n, std::string(s.substr(0, end)) + std::string(s.substr(s.size() - cr)));
    }
    // On a line of its own: at the start of the text or after a line break.
    const std::string_view before = prev_ws_.is_null() ? std::string_view() : text(t_, prev_ws_);
    const bool own_line = !started_ || has_newline(before);
    if (!group_.empty() && feeds_ > (trailing_ ? 0u : 1u)) finish(NodeId::null());
    if (group_.empty()) {
      trailing_ = !own_line;
      col_one_ = !started_ || before.ends_with('\n');
    }
    group_.push_back(n);
    feeds_ = 0;
    between_ = 0;
    single_nl_ = false;
  }

  // The group ends before `next` (null: before another group or at the end).
  [[gnu::noinline]] void finish(NodeId next) {
    if (group_.empty()) return;
    // Followed, on the next line, by a token in column 1; never before `import`: the comment
    // may be cgo's preamble.
    const bool abutting = !next.is_null() && col_one_ && single_nl_ &&
                          !is_tok(t_, next, K::KwImport) &&
                          !text(t_, group_.back()).ends_with('\r');
    if (abutting) rewrite();
    group_.clear();
    feeds_ = 0;
    between_ = 0;
  }

  void rewrite() {
    const NodeId last = group_.back();
    const NodeId parent = t_.parent(last);
    for (NodeId c : group_)
      if (t_.parent(c) != parent) return;
    if (!in_region_(group_[0])) return;
    std::vector<std::string_view> list;
    for (NodeId c : group_) list.push_back(text(t_, c));
    const auto lines = format_doc_comment(list);
    if (!lines) return;
    const NodeId after = t_.next_sibling(last);
    const std::size_t keep = std::min(lines->size(), group_.size());
    for (std::size_t i = 0; i < keep; ++i)
      if (text(t_, group_[i]) != (*lines)[i]) e_.set_text(group_[i], (*lines)[i]);
    for (std::size_t i = keep; i < group_.size(); ++i) {
      // The whitespace before a surplus comment goes with it.
      for (NodeId w = t_.prev_sibling(group_[i]); !w.is_null() && is_ws(t_, w);) {
        const NodeId p = t_.prev_sibling(w);
        e_.detach(w);
        w = p;
      }
      e_.detach(group_[i]);
    }
    group_.resize(keep);
    for (std::size_t i = keep; i < lines->size(); ++i) {
      e_.insert(parent, e_.new_token(go_lang::raw(K::Ws), "\n"), after);
      group_.push_back(e_.new_token(go_lang::raw(K::LineComment), (*lines)[i]));
      e_.insert(parent, group_.back(), after);
    }
  }

  Edits& e_;
  RawTree& t_;
  const std::function<bool(NodeId)>& in_region_;
  std::vector<NodeId> group_;
  bool trailing_ = false;      // the group began after code on its line
  bool col_one_ = false;       // the group began in column 1
  NodeId prev_ws_;             // the token before is this whitespace
  bool started_ = false;       // a token other than whitespace came
  std::uint32_t feeds_ = 0;    // line feeds since the last comment
  std::uint32_t between_ = 0;  // whitespace tokens since the last comment
  bool single_nl_ = false;     // ... which are exactly one line feed
  bool code_ = false;          // a token of code came
  BuildLines build_lines_ = BuildLines::None;
};

}  // namespace

BuildLines rewrite_comments(Edits& e, NodeId root, const std::function<bool(NodeId)>& in_region) {
  CommentPass pass(e, in_region);
  for_each_token(e.tree(), root,
                 [&](NodeId n, const core::NodeEntry& entry) { pass.token(n, entry); });
  pass.end();
  return pass.build_lines();
}

}  // namespace qelvish::go_fmt::lang
