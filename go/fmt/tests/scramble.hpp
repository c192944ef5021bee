#pragma once
// A Go text with its layout spoiled: indentation removed (an indented comment keeps a few random
// blanks), the blanks between the tokens of each line changed at random (none where two tokens
// would then read as one), line breaks kept and every token (comments included) left as it is.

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

inline std::string scramble(std::string_view src, std::uint32_t seed) {
  using K = go_lang::GoTokenKind;
  struct Tok {
    K kind;
    std::string_view text;
  };
  std::vector<Tok> toks;
  go_lang::GoLexer lx(src);
  for (lx.next_token(); !lx.at_end(); lx.next_token()) toks.push_back({lx.kind(), lx.token_text()});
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

}  // namespace qelvish::go_fmt::testing
