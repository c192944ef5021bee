#pragma once
// The kind of the declaration a shadowing warning names ("Declaration shadows constant c" ->
// "const"), in the words of the go_scopes helper (testdata/go_scopes), which writes what go/types
// finds in scope; "?" for a message of another form.

#include <string>
#include <string_view>
#include <utility>

namespace qelvish::go_checkers::testing {

inline std::string shadow_kind(std::string_view msg) {
  static const std::pair<std::string_view, std::string_view> kWords[] = {
      {"constant ", "const"},  {"variable ", "var"}, {"function ", "func"},
      {"type alias ", "type"}, {"type ", "type"},    {"imported package ", "package"},
      {"method ", "method"},   {"field ", "field"},  {"label ", "label"}};
  constexpr std::string_view kPrefix = "Declaration shadows ";
  if (!msg.starts_with(kPrefix)) return "?";
  msg.remove_prefix(kPrefix.size());
  for (auto [word, kind] : kWords)
    if (msg.starts_with(word)) return std::string(kind);
  return "?";
}

}  // namespace qelvish::go_checkers::testing
