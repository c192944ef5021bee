/*
 * Reads a file's header from lexer tokens, without building a tree. A scanner holds the current
 * token and skips trivia, so the grammar steps just test that token and move on. Both entry points
 * start a fresh scanner; the import reader returns the paths gathered so far once the text stops
 * fitting an import declaration.
 */
#include "go/lang/parser/extract.hpp"

#include "go/lang/parser/lexer.hpp"
#include "go/lang/parser/str_lit.hpp"

namespace qelvish::go_lang::extract {

namespace {

using K = GoTokenKind;

// A lexer that steps over trivia.
struct Scanner {
  GoLexer lx;
  // Loads the first token that is not trivia, so is() can be asked at once.
  explicit Scanner(std::string_view text) : lx(text) { next(); }
  void next() {
    do lx.next_token();
    while (!lx.at_end() && is_trivia(lx.kind()));
  }
  bool is(K k) const { return !lx.at_end() && lx.kind() == k; }
};

// Reads one import spec; false when there is no path literal.
bool read_spec(Scanner& s, std::vector<std::string>& out) {
  // An optional local name or dot comes before the path, as in `f "fmt"` or `. "fmt"`; it is
  // stepped over and not recorded.
  if (s.is(K::Id) || s.is(K::Dot)) s.next();
  if (s.is(K::RawStringLit)) {
    out.push_back(remove_backquotes(s.lx.token_text()));
  } else if (s.is(K::StringLit)) {
    out.push_back(unescape_go_str(s.lx.token_text()));
  } else {
    return false;
  }
  s.next();
  return true;
}

}  // namespace

std::optional<std::string> pack_name(std::string_view text) {
  Scanner s(text);
  if (!s.is(K::KwPackage)) return std::nullopt;
  s.next();
  if (!s.is(K::Id)) return std::nullopt;
  return std::string(s.lx.token_text());
}

std::vector<std::string> import_paths(std::string_view text) {
  std::vector<std::string> out;
  Scanner s(text);
  while (s.is(K::KwPackage)) {
    s.next();
    if (!s.is(K::Id)) break;
    s.next();
    if (s.is(K::Semicolon)) s.next();
  }
  while (s.is(K::KwImport)) {
    s.next();
    if (s.is(K::LeftParen)) {
      s.next();
      for (;;) {
        if (!read_spec(s, out)) break;
        if (s.is(K::Semicolon)) {
          s.next();
          // A semicolon may separate two specs or end the last one, so `"a"; )` closes the group
          // here instead of trying to read another spec.
          if (s.is(K::RightParen)) {
            s.next();
            break;
          }
          continue;
        }
        if (s.is(K::RightParen)) {
          s.next();
          break;
        }
        // After a path only a semicolon or the closing parenthesis may follow; at anything else
        // the scan ends and keeps what it has.
        return out;
      }
    } else if (!read_spec(s, out)) {
      return out;
    }
    if (s.is(K::Semicolon)) s.next();
  }
  return out;
}

}  // namespace qelvish::go_lang::extract
