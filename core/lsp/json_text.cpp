#include "core/lsp/json_text.hpp"

#include <charconv>

#include <nlohmann/json.hpp>

namespace qelvish::lsp::json_text {

namespace {

void append_uint(std::string& out, std::uint32_t v) {
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Bytes written as they are inside a string literal: printable ASCII but the quote and the
// backslash. Anything else (escapes, multi-byte or invalid UTF-8) goes through the library's
// writer, so that both writers agree.
bool plain(std::string_view s) {
  for (const char c : s)
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return false;
  return true;
}

}  // namespace

void append_string(std::string& out, std::string_view s) {
  if (plain(s)) {
    out += '"';
    out += s;
    out += '"';
    return;
  }
  using Json = nlohmann::json;
  nlohmann::detail::serializer<Json> w(nlohmann::detail::output_adapter<char>(out), ' ',
                                       Json::error_handler_t::replace);
  w.dump(Json(s), false, false, 0);
}

void append(std::string& out, const Position& p) {
  out += "{\"character\":";
  append_uint(out, p.character);
  out += ",\"line\":";
  append_uint(out, p.line);
  out += '}';
}

void append(std::string& out, const Range& r) {
  out += "{\"end\":";
  append(out, r.end);
  out += ",\"start\":";
  append(out, r.start);
  out += '}';
}

namespace {
// A location whose uri is already a string literal.
void append_location(std::string& out, const Range& r, std::string_view uri_literal) {
  out += "{\"range\":";
  append(out, r);
  out += ",\"uri\":";
  out += uri_literal;
  out += '}';
}
}  // namespace

void append(std::string& out, const Location& l) {
  std::string uri;
  append_string(uri, l.uri);
  append_location(out, l.range, uri);
}

void append(std::string& out, const std::vector<Location>& ls) {
  // Room for all of it at once; runs of locations in one file share the uri's literal.
  std::size_t room = 2;
  for (const Location& l : ls) room += l.uri.size() + 96;
  out.reserve(out.size() + room);
  out += '[';
  const std::string* last_uri = nullptr;
  std::string uri_text;
  for (std::size_t i = 0; i < ls.size(); ++i) {
    const Location& l = ls[i];
    if (i) out += ',';
    if (!last_uri || *last_uri != l.uri) {
      uri_text.clear();
      append_string(uri_text, l.uri);
      last_uri = &l.uri;
    }
    append_location(out, l.range, uri_text);
  }
  out += ']';
}

void append(std::string& out, const std::optional<std::vector<Location>>& ls) {
  if (!ls) {
    out += "null";
    return;
  }
  append(out, *ls);
}

}  // namespace qelvish::lsp::json_text
