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

void append_json(std::string& out, const Json& root) {
  nlohmann::detail::serializer<Json> scalar(nlohmann::detail::output_adapter<char>(out), ' ',
                                            Json::error_handler_t::replace);
  struct Open {
    const Json* container;
    Json::const_iterator next;
  };
  std::vector<Open> stack;
  // Writes a scalar or an empty container whole; opens any other container.
  auto begin = [&](const Json& j) {
    if (!j.is_structured() || j.empty()) {
      scalar.dump(j, false, false, 0);
      return;
    }
    out += j.is_object() ? '{' : '[';
    stack.push_back(Open{&j, j.cbegin()});
  };
  begin(root);
  while (!stack.empty()) {
    Open& top = stack.back();
    const Json& c = *top.container;
    if (top.next == c.cend()) {
      out += c.is_object() ? '}' : ']';
      stack.pop_back();
      continue;
    }
    if (top.next != c.cbegin()) out += ',';
    const Json::const_iterator it = top.next++;
    if (c.is_object()) {
      append_string(out, it.key());
      out += ':';
    }
    begin(*it);  // may grow the stack: `top` is not used after it
  }
}

namespace {

// Members of an object, in the tree's order (by name), the caller passing them so; each
// `member` call writes the separator and the name, then the caller the value.
class Members {
 public:
  explicit Members(std::string& out) : out_(out) { out_ += '{'; }
  ~Members() { out_ += '}'; }
  Members(const Members&) = delete;
  Members& operator=(const Members&) = delete;
  std::string& member(std::string_view name) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += name;  // plain ASCII names
    out_ += "\":";
    return out_;
  }

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace

// The writers of the members stand beside the public ones: in a namespace of their own they
// would hide those.
static void append(std::string& out, const MarkupContent& m);
static void append(std::string& out, const std::variant<std::string, MarkupContent>& v);
static void append(std::string& out, const TextEdit& e);
static void append(std::string& out, const CodeLens& l);
static void append(std::string& out, const InlayHintLabelPart& p);
static void append(std::string& out, const InlayHint& h);

namespace {

template <typename T>
void append_list(std::string& out, const std::vector<T>& items) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    append(out, items[i]);
  }
  out += ']';
}

void append_bool(std::string& out, bool b) {
  out += b ? "true" : "false";
}

void append_int(std::string& out, std::int32_t v) {
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

void append(std::string& out, const MarkupContent& m) {
  Members o(out);
  append_string(o.member("kind"), m.kind);
  append_string(o.member("value"), m.value);
}

void append(std::string& out, const std::variant<std::string, MarkupContent>& v) {
  if (const auto* s = std::get_if<std::string>(&v))
    append_string(out, *s);
  else
    append(out, std::get<MarkupContent>(v));
}

void append(std::string& out, const TextEdit& e) {
  Members o(out);
  append_string(o.member("newText"), e.newText);
  append(o.member("range"), e.range);
}

void append(std::string& out, const CodeLens& l) {
  Members o(out);
  if (l.command) append(o.member("command"), *l.command);
  if (l.data) append_json(o.member("data"), *l.data);
  append(o.member("range"), l.range);
}

void append(std::string& out, const InlayHintLabelPart& p) {
  Members o(out);
  if (p.command) append(o.member("command"), *p.command);
  if (p.location) append(o.member("location"), *p.location);
  if (p.tooltip) append(o.member("tooltip"), *p.tooltip);
  append_string(o.member("value"), p.value);
}

void append(std::string& out, const InlayHint& h) {
  Members o(out);
  if (h.data) append_json(o.member("data"), *h.data);
  if (h.kind) append_int(o.member("kind"), *h.kind);
  std::string& label = o.member("label");
  if (const auto* s = std::get_if<std::string>(&h.label))
    append_string(label, *s);
  else
    append_list(label, std::get<std::vector<InlayHintLabelPart>>(h.label));
  if (h.paddingLeft) append_bool(o.member("paddingLeft"), *h.paddingLeft);
  if (h.paddingRight) append_bool(o.member("paddingRight"), *h.paddingRight);
  append(o.member("position"), h.position);
  if (h.textEdits) append_list(o.member("textEdits"), *h.textEdits);
  if (h.tooltip) append(o.member("tooltip"), *h.tooltip);
}

void append(std::string& out, const Command& c) {
  Members o(out);
  if (c.arguments) {
    std::string& args = o.member("arguments");
    args += '[';
    for (std::size_t i = 0; i < c.arguments->size(); ++i) {
      if (i) args += ',';
      append_json(args, (*c.arguments)[i]);
    }
    args += ']';
  }
  append_string(o.member("command"), c.command);
  append_string(o.member("title"), c.title);
}

void append(std::string& out, const std::vector<TextEdit>& es) {
  // Room for all of it at once: the edits of a large file make tens of megabytes of text.
  std::size_t room = 2;
  for (const TextEdit& e : es) room += e.newText.size() + 96;
  out.reserve(out.size() + room);
  append_list(out, es);
}

void append(std::string& out, const std::vector<CodeLens>& ls) {
  append_list(out, ls);
}

void append(std::string& out, const std::vector<InlayHint>& hs) {
  append_list(out, hs);
}

namespace {

// `null` when absent, else the list.
template <typename T>
void append_or_null(std::string& out, const std::optional<std::vector<T>>& items) {
  if (!items) {
    out += "null";
    return;
  }
  append(out, *items);
}

}  // namespace

void append(std::string& out, const std::optional<std::vector<TextEdit>>& es) {
  append_or_null(out, es);
}

void append(std::string& out, const std::optional<std::vector<CodeLens>>& ls) {
  append_or_null(out, ls);
}

void append(std::string& out, const std::optional<std::vector<InlayHint>>& hs) {
  append_or_null(out, hs);
}

}  // namespace qelvish::lsp::json_text
