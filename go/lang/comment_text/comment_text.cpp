#include "go/lang/comment_text/comment_text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "go/lang/parser/kinds.hpp"

namespace qelvish::go_lang::comment_text {

namespace {

bool is_comment(const core::RawNode& n) {
  return n.is_token_of(raw(GoTokenKind::LineComment)) ||
         n.is_token_of(raw(GoTokenKind::MultiLineComment));
}

// Removes Unicode white space at both ends.
std::string_view trim(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t len = static_cast<int32_t>(s.size());
  int32_t b = 0;
  while (b < len) {
    int32_t i = b;
    UChar32 c = 0;
    U8_NEXT(p, i, len, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    b = i;
  }
  int32_t e = len;
  while (e > b) {
    int32_t i = e;
    UChar32 c = 0;
    U8_PREV(p, 0, i, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    e = i;
  }
  return s.substr(b, e - b);
}

std::string lower(std::string_view s) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::optional<std::string> note_of_line(std::string_view line) {
  while (line.starts_with("/*")) line.remove_prefix(2);
  while (line.starts_with("//")) line.remove_prefix(2);
  while (line.ends_with("*/")) line.remove_suffix(2);
  line = trim(line);
  if (!lower(line).starts_with("deprecated:")) return std::nullopt;
  return std::string(trim(line.substr(11)));
}

}  // namespace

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
  for (auto c = doc_comment_start(node); c; c = doc_comment_start(*c)) {
    const core::CowStr text = c->text();
    std::string_view rest = text.view();
    for (;;) {
      const std::size_t nl = rest.find('\n');
      if (auto note = note_of_line(rest.substr(0, nl))) return note;
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
  }
  return std::nullopt;
}

}  // namespace qelvish::go_lang::comment_text
