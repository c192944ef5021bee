#pragma once
// Go texts with their layout spoiled, for the printer's differential tests:
//   - scramble: indentation removed (an indented comment keeps a few random blanks), the blanks
//     between the tokens of each line changed at random (none where two tokens would then read
//     as one), line breaks kept and every token (comments included) left as it is;
//   - unindent: the blanks at the start of every line removed, comments' too (the lines of raw
//     strings and block comments as well), so that every comment on a line of its own stands
//     in column 1;
//   - rearrange: the lines of the import specs of each parenthesized block shuffled within each
//     run of consecutive spec lines (a spec's trailing comment goes with it), the blank lines
//     between two top-level declarations removed, and every other blank line made a run of one
//     to three;
//   - join_lines: some lines of code joined with the line after them, where Go's printer puts
//     the two on lines of their own again: a statement, field or spec with the next one at the
//     same indentation (with a semicolon between), `case …:` or `default:` with the statement
//     under it, the `{` of `if`, `for` or `switch` with the first statement of its block, and
//     the `{` of a struct with its first field.

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "go/lang/parser/lexer.hpp"

namespace qelvish::go_fmt::testing {

inline bool tokens_join(std::string_view a, std::string_view b) {
  std::string s(a);
  s.append(b);
  go_lang::GoLexer lx(s);
  lx.next_token();
  return lx.len() != a.size();
}

// The tokens of a text as the lexer reads them, whitespace and comments included.
struct Tok {
  go_lang::GoTokenKind kind;
  std::string_view text;
};
inline std::vector<Tok> lex_all(std::string_view src) {
  std::vector<Tok> toks;
  go_lang::GoLexer lx(src);
  for (lx.next_token(); !lx.at_end(); lx.next_token()) toks.push_back({lx.kind(), lx.token_text()});
  return toks;
}

inline std::string scramble(std::string_view src, std::uint32_t seed) {
  using K = go_lang::GoTokenKind;
  const std::vector<Tok> toks = lex_all(src);
  std::mt19937 rng(seed);
  const auto blanks = [&](unsigned at_least) {
    std::string b;
    for (unsigned n = at_least + rng() % 3; n > 0; --n) b += rng() % 4 == 0 ? '\t' : ' ';
    return b;
  };
  // The neighbouring token with text, before or after position i.
  const auto text_at = [&](std::size_t i, int step) -> std::string_view {
    for (std::size_t j = i; j < toks.size(); j += step)
      if (!toks[j].text.empty()) return toks[j].text;
    return {};
  };
  std::string out;
  for (std::size_t i = 0; i < toks.size(); ++i) {
    const Tok& t = toks[i];
    if (t.kind == K::Ws) {
      if (t.text.starts_with("\xEF\xBB\xBF")) {
        out.append(t.text);
        continue;
      }
      const auto feeds = std::count(t.text.begin(), t.text.end(), '\n');
      if (feeds > 0) {
        // Blanks at the end of a line, except after a line comment (they would be its text).
        bool after_comment = false;
        for (std::size_t j = i; j-- > 0;)
          if (!toks[j].text.empty()) {
            after_comment = toks[j].kind == K::LineComment;
            break;
          }
        for (long k = 0; k < feeds; ++k) {
          if (!after_comment && rng() % 3 == 0) out += blanks(1);
          after_comment = false;
          out += '\n';
        }
        // A comment that was indented keeps some blanks before it: at the start of a line,
        // Go's formatter takes it for a top-level doc comment and rewrites its text.
        const bool comment_next = i + 1 < toks.size() && (toks[i + 1].kind == K::LineComment ||
                                                          toks[i + 1].kind == K::MultiLineComment);
        if (comment_next && !t.text.ends_with('\n')) out += blanks(1);
        continue;
      }
      const std::string_view prev = i > 0 ? text_at(i - 1, -1) : std::string_view();
      const std::string_view next = text_at(i + 1, 1);
      out += blanks(!prev.empty() && !next.empty() && !tokens_join(prev, next) ? 0 : 1);
      continue;
    }
    // Blanks between two tokens written together, now and then.
    if (!t.text.empty() && i > 0 && toks[i - 1].kind != K::Ws && !out.empty() &&
        out.back() != '\n' && rng() % 8 == 0)
      out += blanks(1);
    out.append(t.text);
  }
  return out;
}

namespace rearrange_detail {
inline bool is_spec_line(std::string_view line) {
  const std::size_t i = line.find_first_not_of(" \t");
  if (i == std::string_view::npos) return false;
  line.remove_prefix(i);
  if (line.starts_with("\"") || line.starts_with("`")) return true;
  // A name before the path: `name "path"`, `_ "path"`, `. "path"`.
  const std::size_t sp = line.find_first_of(" \t");
  if (sp == std::string_view::npos || line.starts_with("//") || line.starts_with("/*"))
    return false;
  const std::size_t q = line.find_first_not_of(" \t", sp);
  return q != std::string_view::npos && line[q] == '"';
}
}  // namespace rearrange_detail

inline std::string rearrange(std::string_view src, std::uint32_t seed) {
  using K = go_lang::GoTokenKind;
  std::mt19937 rng(seed);
  // Import specs: lines between `import (` and `)`.
  std::string text;
  {
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at <= src.size();) {
      std::size_t nl = src.find('\n', at);
      if (nl == std::string_view::npos) nl = src.size();
      lines.push_back(src.substr(at, nl - at));
      at = nl + 1;
    }
    bool in_block = false;
    std::vector<std::string_view> run;
    const auto flush = [&] {
      std::shuffle(run.begin(), run.end(), rng);
      for (std::string_view l : run) (text += l) += '\n';
      run.clear();
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string_view l = lines[i];
      if (in_block && rearrange_detail::is_spec_line(l)) {
        run.push_back(l);
        continue;
      }
      flush();
      if (l == "import (")
        in_block = true;
      else if (l == ")")
        in_block = false;
      text += l;
      if (i + 1 < lines.size()) text += '\n';
    }
    flush();
  }
  // Blank lines, by whitespace token: at the top level between declarations none, elsewhere a
  // run.
  const std::vector<Tok> toks = lex_all(text);
  std::string out;
  int depth = 0;
  const auto starts_decl = [&](std::size_t i) {
    for (std::size_t j = i; j < toks.size(); ++j) {
      if (toks[j].text.empty()) continue;
      const K k = toks[j].kind;
      return k == K::KwFunc || k == K::KwVar || k == K::KwConst || k == K::KwType ||
             k == K::KwImport;
    }
    return false;
  };
  for (std::size_t i = 0; i < toks.size(); ++i) {
    const Tok& t = toks[i];
    switch (t.kind) {
      case K::LeftParen:
      case K::LeftSquare:
      case K::LeftCurly:
        ++depth;
        break;
      case K::RightParen:
      case K::RightSquare:
      case K::RightCurly:
        --depth;
        break;
      default:
        break;
    }
    const auto feeds = std::count(t.text.begin(), t.text.end(), '\n');
    if (t.kind != K::Ws || feeds < 2) {
      out.append(t.text);
      continue;
    }
    const bool after_code = i > 0 && toks[i - 1].kind != K::LineComment &&
                            toks[i - 1].kind != K::MultiLineComment && out.size() > 0;
    if (depth == 0 && after_code && starts_decl(i + 1)) {
      out.append(t.text.substr(t.text.rfind('\n')));  // one line break, the indentation kept
      continue;
    }
    const std::size_t first = t.text.find('\n');
    out.append(t.text.substr(0, first + 1));
    out.append(rng() % 3, '\n');
    out.append(t.text.substr(first + 1));
  }
  return out;
}

inline std::string unindent(std::string_view src) {
  std::string out;
  bool line_start = true;
  for (const char c : src) {
    if (line_start && (c == ' ' || c == '\t')) continue;
    line_start = c == '\n';
    out += c;
  }
  return out;
}

inline std::string join_lines(std::string_view src, std::uint32_t seed) {
  using K = go_lang::GoTokenKind;
  const std::vector<Tok> toks = lex_all(src);
  std::mt19937 rng(seed);
  // Whether a semicolon goes in where a line ends after this token.
  const auto ends_statement = [](K k) {
    return k == K::Id || go_lang::is_literal(k) || k == K::KwBreak || k == K::KwContinue ||
           k == K::KwFallthrough || k == K::KwReturn || k == K::Inc || k == K::Dec ||
           k == K::RightParen || k == K::RightSquare || k == K::RightCurly;
  };
  const auto indent_of = [](std::string_view ws) { return ws.substr(ws.rfind('\n') + 1); };
  std::string out;
  std::string_view indent;  // of the current line
  K first = K::Ws;          // the first token of code on the current line
  K prev = K::Ws;           // the last token with text
  K before_prev = K::Ws;    // the one before it
  int depth = 0;            // brackets open
  int import_depth = -1;    // depth inside `import (`, -1 outside
  bool prev_import = false;
  bool block_line = true;  // no type, literal or other join on the line so far
  bool curly = false;      // a `{` on the line so far
  int parens = 0;          // parentheses opened on the line and not closed
  for (std::size_t i = 0; i < toks.size(); ++i) {
    const Tok& t = toks[i];
    if (t.text.empty()) continue;
    if (t.kind != K::Ws) {
      if (first == K::Ws) first = t.kind;
      // A `{` there may open a literal or a type rather than the block.
      if (t.kind == K::KwStruct || t.kind == K::KwIntfc || t.kind == K::KwFunc ||
          t.kind == K::KwMap || t.kind == K::LeftSquare ||
          (t.kind == K::LeftCurly && (curly || parens > 0)))
        block_line = false;
      curly |= t.kind == K::LeftCurly;
      parens += t.kind == K::LeftParen ? 1 : t.kind == K::RightParen ? -1 : 0;
      if (t.kind == K::LeftParen || t.kind == K::LeftSquare || t.kind == K::LeftCurly) {
        if (t.kind == K::LeftParen && prev_import) import_depth = depth;
        ++depth;
      }
      if (t.kind == K::RightParen || t.kind == K::RightSquare || t.kind == K::RightCurly) {
        --depth;
        if (depth == import_depth) import_depth = -1;
      }
      prev_import = t.kind == K::KwImport;
      before_prev = prev;
      prev = t.kind;
      out.append(t.text);
      continue;
    }
    const auto feeds = std::count(t.text.begin(), t.text.end(), '\n');
    const K next = i + 1 < toks.size() ? toks[i + 1].kind : K::Ws;
    const std::string_view next_indent = indent_of(t.text);
    bool join = false;
    if (feeds == 1 && depth > 0 && import_depth < 0 && next != K::LineComment &&
        next != K::MultiLineComment && next != K::Ws && rng() % 4 == 0) {
      if (ends_statement(prev) && next_indent == indent && next != K::RightParen &&
          next != K::RightCurly) {
        out += "; ";
        join = true;
      } else if (next_indent.size() > indent.size() && next != K::RightCurly && next != K::KwCase &&
                 next != K::KwDefault &&
                 ((prev == K::Colon && (first == K::KwCase || first == K::KwDefault)) ||
                  (prev == K::LeftCurly && before_prev == K::KwStruct) ||
                  (prev == K::LeftCurly && block_line &&
                   (first == K::KwIf || first == K::KwFor || first == K::KwSwitch)))) {
        out += ' ';
        join = true;
      }
    }
    if (join) {
      block_line = false;
      continue;  // the line goes on: its indentation and first token stay
    }
    out.append(t.text);
    if (feeds > 0) {
      indent = next_indent;
      first = K::Ws;
      block_line = true;
      curly = false;
      parens = 0;
    }
  }
  return out;
}

}  // namespace qelvish::go_fmt::testing
