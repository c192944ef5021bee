/*
 * Turns a byte stream into JSON-RPC messages and messages back into framed bytes. On the way in,
 * read_message takes header lines from a BufReader, feeds the body piece by piece to a JsonCheck
 * while collecting it, and hands the whole text to message_of_object. That parses it once, noting
 * repeated members in a Dups as they go by, and tries request, response and notification in that
 * order. Broken framing moves the reader to the next length header, whereas a bad body has been
 * read to its end and needs no such search. On the way out, write_message has encode_outgoing make
 * the text, then frames, writes and flushes it.
 */
#include "core/lsp/msg.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "core/core/base/log.hpp"
#include "core/core/base/memory.hpp"
#include "core/core/base/utf8.hpp"
#include "core/lsp/json_check.hpp"
#include "core/lsp/json_text.hpp"

namespace qelvish::lsp {

namespace {

void dump_to(std::string& out, const Json& root) {
  json_text::append_json(out, root);
}

void dump_string(std::string& out, std::string_view s) {
  json_text::append_string(out, s);
}

// Fields seen twice at the top level of a body and inside its `error` object.
struct Dups {
  // Each name is one bit, so `seen` and `twice` are sets: a second "id" finds bit 2 in `seen` and
  // puts it into `twice`. This has to be noted during the parse, because the finished object holds
  // one value per name and shows no trace of a repetition.
  enum : unsigned { JsonRpc = 1, Id = 2, Method = 4, Params = 8, Result = 16, Error = 32 };
  enum : unsigned { Code = 1, Message = 2, Data = 4 };
  unsigned seen = 0, twice = 0;
  unsigned err_seen = 0, err_twice = 0;
  bool in_error = false;
  // The member names of the objects open below the top level, innermost last, while inside
  // `params`; set when one of them repeats a name.
  bool in_params = false;
  // One list per open object; arrays add none, so an object within an array still gets its own
  // list.
  std::vector<std::vector<std::string>> open_keys;
  bool params_twice = false;

  // An unknown name gives 0, which can never be found in `seen`, so repeated unknown members are
  // tolerated.
  static unsigned top_bit(const std::string& k) {
    if (k == "jsonrpc") return JsonRpc;
    if (k == "id") return Id;
    if (k == "method") return Method;
    if (k == "params") return Params;
    if (k == "result") return Result;
    if (k == "error") return Error;
    return 0;
  }
  static unsigned err_bit(const std::string& k) {
    if (k == "code") return Code;
    if (k == "message") return Message;
    if (k == "data") return Data;
    return 0;
  }
};

// Integers beyond the 64-bit ranges arrive as floating-point numbers and are no identifiers,
// like fractions.
std::optional<JsonRpcReqId> read_id(const Json& j) {
  // The library's is_number_integer is true for unsigned numbers too, so the unsigned test has to
  // come first; otherwise ids above the int64 maximum would be read as signed.
  if (j.is_number_unsigned()) return JsonRpcReqId(j.get<uint64_t>());
  if (j.is_number_integer()) return JsonRpcReqId::integer(j.get<int64_t>());
  if (j.is_string()) return JsonRpcReqId(j.get<std::string>());
  return std::nullopt;
}

// Reads a member that may be absent; a null reads as absent.
std::optional<Json> opt_member(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  return *it;
}

// Gives nothing for a repeated known member, a missing or non-integer code, or a message that is
// no string. A code must fit int64: 9223372036854775807 is taken, one more is refused.
std::optional<JsonRpcError> read_error_object(const Json& j, const Dups& d) {
  if (!j.is_object() || d.err_twice) return std::nullopt;
  JsonRpcError e;
  auto code = j.find("code");
  if (code == j.end()) return std::nullopt;
  if (code->is_number_integer() && !code->is_number_unsigned()) {
    e.code = code->get<int64_t>();
  } else if (code->is_number_unsigned()) {
    uint64_t u = code->get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    e.code = static_cast<int64_t>(u);
  } else {
    return std::nullopt;
  }
  auto msg = j.find("message");
  if (msg == j.end() || !msg->is_string()) return std::nullopt;
  e.message = msg->get<std::string>();
  e.data = opt_member(j, "data");
  return e;
}

// Takes whatever string stands there; the version is passed on and not compared.
bool read_jsonrpc(const Json& obj, std::string& out) {
  auto it = obj.find("jsonrpc");
  if (it == obj.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// The members every request and response has: `jsonrpc` and an `id`.
bool read_envelope(const Json& obj, std::string& jsonrpc, JsonRpcReqId& id_out) {
  if (!read_jsonrpc(obj, jsonrpc)) return false;
  auto id = obj.find("id");
  if (id == obj.end()) return false;
  auto rid = read_id(*id);
  if (!rid) return false;
  id_out = std::move(*rid);
  return true;
}

// A member repeated at the top level refuses the body, but a name repeated deeper inside `params`
// is merely recorded in `params_repeat_member` for the receiver to judge.
std::optional<JsonRpcRequest> try_request(const Json& obj, const Dups& d) {
  if (d.twice & (Dups::JsonRpc | Dups::Id | Dups::Method | Dups::Params)) return std::nullopt;
  JsonRpcRequest r;
  if (!read_envelope(obj, r.jsonrpc, r.id)) return std::nullopt;
  auto m = obj.find("method");
  if (m == obj.end() || !m->is_string()) return std::nullopt;
  r.method = m->get<std::string>();
  r.params = opt_member(obj, "params");
  r.params_repeat_member = d.params_twice;
  return r;
}

// Neither `result` nor `error` is required, and a null `result` reads as absent, so
// {"jsonrpc":"2.0","id":1,"result":null} is a response with both unset. An `error` that is present
// but malformed refuses the whole body.
std::optional<JsonRpcResponse> try_response(const Json& obj, const Dups& d) {
  if (d.twice & (Dups::JsonRpc | Dups::Id | Dups::Result | Dups::Error)) return std::nullopt;
  // A body with a `method` is a request gone wrong, never an answer.
  if (d.seen & Dups::Method) return std::nullopt;
  JsonRpcResponse r;
  if (!read_envelope(obj, r.jsonrpc, r.id)) return std::nullopt;
  r.result = opt_member(obj, "result");
  auto e = obj.find("error");
  if (e != obj.end() && !e->is_null()) {
    auto err = read_error_object(*e, d);
    if (!err) return std::nullopt;
    r.error = std::move(*err);
  }
  return r;
}

// A null id counts as absent here, while an id of 1.5 refuses the body. A usable id is not
// refused, so try_request must have had its turn before this is called.
std::optional<JsonRpcNotification> try_notification(const Json& obj, const Dups& d) {
  if (d.twice & (Dups::JsonRpc | Dups::Method | Dups::Params)) return std::nullopt;
  JsonRpcNotification n;
  if (!read_jsonrpc(obj, n.jsonrpc)) return std::nullopt;
  // An `id` that is there but no identifier makes a broken request, not a notification.
  if (d.twice & Dups::Id) return std::nullopt;
  if (auto id = obj.find("id"); id != obj.end() && !id->is_null() && !read_id(*id))
    return std::nullopt;
  auto m = obj.find("method");
  if (m == obj.end() || !m->is_string()) return std::nullopt;
  n.method = m->get<std::string>();
  n.params = opt_member(obj, "params");
  return n;
}

// Returns a view into `s`, valid as long as the text behind it.
std::string_view trim(std::string_view s) {
  auto ws = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
  };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

// from_chars accepts neither blanks nor a plus sign, so both are removed first, and the digits
// must then reach the end. " 42\r\n" and "+42" give 42; "42x", "-1", an empty value and a number
// beyond 64 bits give nothing.
std::optional<uint64_t> parse_length(std::string_view s) {
  s = trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

// ---- identifiers and errors ----

std::string JsonRpcReqId::text() const {
  // For messages to people: a string id is quoted but not escaped, which is enough to tell 1 from
  // "1".
  if (is_negative()) return std::to_string(negative());
  if (is_number()) return std::to_string(number());
  return "\"" + string() + "\"";
}

// Negative and non-negative numbers are held apart so that the full ranges of both int64 and
// uint64 survive the way in and out.
Json JsonRpcReqId::to_json() const {
  if (is_negative()) return Json(negative());
  if (is_number()) return Json(number());
  return Json(string());
}

std::expected<JsonRpcReqId, std::string> JsonRpcReqId::from_json(const Json& j) {
  if (auto id = read_id(j)) return *id;
  return std::unexpected(
      std::string("data did not match any variant of untagged enum JsonRpcReqId"));
}

// The form is JsonRpcError { code: -32600, message: "x", data: None }, with the message escaped as
// a JSON string and present data written as Some(...).
std::string JsonRpcError::debug() const {
  std::string out = "JsonRpcError { code: " + std::to_string(code) + ", message: ";
  dump_string(out, message);
  out += ", data: ";
  if (data) {
    out += "Some(";
    dump_to(out, *data);
    out += ")";
  } else {
    out += "None";
  }
  out += " }";
  return out;
}

// ---- reading and writing bodies ----

namespace {

BodyError not_json(const JsonCheck& check) {
  return BodyError{BodyError::Kind::InvalidJson, check.error()};
}

BodyError no_message() {
  return BodyError{BodyError::Kind::NoMessage, std::string(kNoVariant)};
}

// A document's text arrives as one JSON string of up to many megabytes, which the JSON library
// decodes a byte at a time. String values of at least this many bytes are decoded here instead.
constexpr std::size_t kBigString = std::size_t{1} << 18;

// `from` is the first byte after the opening quote. A quote ends the string when an even number of
// backslashes stands before it: in a\"b the one backslash escapes the quote, in a\\" the two
// escape each other and the string ends. Returns body.size() when no closing quote is found.
std::size_t end_of_string(std::string_view body, std::size_t from) {
  for (;;) {
    const auto* q =
        static_cast<const char*>(std::memchr(body.data() + from, '"', body.size() - from));
    if (q == nullptr) return body.size();
    std::size_t at = static_cast<std::size_t>(q - body.data());
    std::size_t slashes = 0;
    while (at - slashes > from && body[at - slashes - 1] == '\\') ++slashes;
    if (slashes % 2 == 0) return at;
    from = at + 1;
  }
}

// A bad digit gives 0x110000, above all code points, so the callers' range tests catch it without
// a separate flag. The callers make sure that four characters are there. Example: "00e9" gives
// 0xE9.
unsigned hex4(std::string_view s) {
  unsigned v = 0;
  for (char c : s.substr(0, 4)) {
    v *= 16;
    if (c >= '0' && c <= '9')
      v += static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      v += static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      v += static_cast<unsigned>(c - 'A' + 10);
    else
      return 0x110000;
  }
  return v;
}

// The text of a string literal's inside, which JsonCheck has accepted; nothing when an escape is
// not one this knows, so that the library decodes that string as before.
std::optional<std::string> decode_string(std::string_view in) {
  std::string out;
  memory::reserve_huge(out, in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    // Whole runs between escapes are copied at once, which is what makes this quicker than going
    // byte by byte.
    const auto* e = static_cast<const char*>(std::memchr(in.data() + i, '\\', in.size() - i));
    const std::size_t stop = e == nullptr ? in.size() : static_cast<std::size_t>(e - in.data());
    out.append(in.data() + i, stop - i);
    // No backslash left means the rest was just copied and the text is complete; a backslash as
    // the last byte has no letter after it and is refused.
    if (stop + 1 >= in.size())
      return stop == in.size() ? std::optional(std::move(out)) : std::nullopt;
    i = stop + 2;
    switch (in[stop + 1]) {
      case '"':
      case '\\':
      case '/':
        out += in[stop + 1];
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        if (in.size() - i < 4) return std::nullopt;
        unsigned cp = hex4(in.substr(i));
        // Refuses a bad digit as well as a low surrogate without a high one before it.
        if (cp > 0xFFFF || (cp >= 0xDC00 && cp <= 0xDFFF)) return std::nullopt;
        i += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (in.size() - i < 6 || in.substr(i, 2) != "\\u") return std::nullopt;
          const unsigned lo = hex4(in.substr(i + 2));
          if (lo < 0xDC00 || lo > 0xDFFF) return std::nullopt;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          i += 6;
        }
        core::append_utf8(out, cp);
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

// The string values of at least kBigString bytes of a body that JsonCheck accepted, decoded, and
// the body with each of them emptied. Every '"' outside a string opens one, and a string followed
// by ':' is a key.
struct BigStrings {
  std::string body;
  // Runs parallel to `texts` and ascends, so the parse can give the texts back with a single
  // cursor.
  std::vector<std::size_t> ordinals;  // of each among the body's string values, in order
  std::vector<std::string> texts;
};

// Gives nothing when no string was taken out, and the caller then parses the original body without
// a copy. For {"a":"x","text":"..."} with a big second value, "x" is value 0, the big one is value
// 1, and the new body is {"a":"x","text":""}.
std::optional<BigStrings> take_big_strings(std::string_view body) {
  if (body.size() < kBigString) return std::nullopt;
  BigStrings big;
  std::size_t ordinal = 0, copied = 0;
  for (std::size_t i = 0; i < body.size();) {
    const auto* q = static_cast<const char*>(std::memchr(body.data() + i, '"', body.size() - i));
    if (q == nullptr) break;
    const std::size_t begin = static_cast<std::size_t>(q - body.data()) + 1;
    const std::size_t end = end_of_string(body, begin);
    if (end == body.size()) return std::nullopt;
    i = end + 1;
    std::size_t next = i;
    while (next < body.size() &&
           (body[next] == ' ' || body[next] == '\t' || body[next] == '\n' || body[next] == '\r'))
      ++next;
    // Keys are not counted, because the parser reports them as key events and not as values.
    if (next < body.size() && body[next] == ':') continue;
    if (end - begin >= kBigString) {
      if (auto text = decode_string(body.substr(begin, end - begin))) {
        // Copies up to and including the opening quote; copying later resumes at the closing one,
        // which leaves "" in place of the value.
        big.body.append(body.substr(copied, begin - copied));
        copied = end;
        big.ordinals.push_back(ordinal);
        big.texts.push_back(std::move(*text));
      }
    }
    // Small strings and those decode_string declined count too; otherwise the numbering would
    // drift from the parser's value events and a text would land in the wrong member.
    ++ordinal;
  }
  if (big.texts.empty()) return std::nullopt;
  big.body.append(body.substr(copied));
  return big;
}

// Reads a body that JsonCheck found to be one JSON object as a message.
std::expected<RawRpcMessage, BodyError> message_of_object(std::string_view body) {
  Dups d;
  Json j;
  std::optional<BigStrings> big = take_big_strings(body);
  // From here `body` is a view of `big->body`, so `big` must stay as it is until the parse has
  // ended.
  if (big) body = big->body;
  std::size_t string_values = 0, next_big = 0;
  try {
    // A member name at the top level comes with depth 1, one directly inside `params` or `error`
    // with depth 2. In {"params":{"a":{"b":1,"b":2}}} the object of `params` opens the first list,
    // that of "a" the second, and the second "b" is found in it and sets `params_twice`.
    j = Json::parse(body, [&](int depth, Json::parse_event_t ev, Json& parsed) {
      if (big && ev == Json::parse_event_t::value && parsed.is_string()) {
        // The emptied string is replaced by its decoded text before the library stores it. The
        // ordinals ascend, so comparing with the next one suffices.
        if (next_big < big->ordinals.size() && big->ordinals[next_big] == string_values)
          parsed = Json(std::move(big->texts[next_big++]));
        ++string_values;
      }
      if (ev == Json::parse_event_t::object_start && depth >= 1 && d.in_params) {
        d.open_keys.emplace_back();
      } else if (ev == Json::parse_event_t::object_end && depth >= 1 && d.in_params) {
        if (!d.open_keys.empty()) d.open_keys.pop_back();
      } else if (ev == Json::parse_event_t::key && depth >= 2 && d.in_params &&
                 !d.open_keys.empty()) {
        auto& keys = d.open_keys.back();
        const auto& k = parsed.get_ref<const std::string&>();
        if (std::find(keys.begin(), keys.end(), k) != keys.end())
          d.params_twice = true;
        else
          keys.push_back(k);
      }
      if (ev == Json::parse_event_t::key) {
        if (depth == 1) {
          const auto& k = parsed.get_ref<const std::string&>();
          unsigned bit = Dups::top_bit(k);
          if (bit & d.seen) d.twice |= bit;
          d.seen |= bit;
          // Both marks are set anew at each top-level name, so tracking ends when the next sibling
          // of `params` or `error` begins.
          d.in_error = bit == Dups::Error;
          d.in_params = bit == Dups::Params;
          d.open_keys.clear();
        } else if (depth == 2 && d.in_error) {
          unsigned bit = Dups::err_bit(parsed.get_ref<const std::string&>());
          if (bit & d.err_seen) d.err_twice |= bit;
          d.err_seen |= bit;
        }
      }
      // Returning false would make the library discard the value.
      return true;
    });
  } catch (const Json::exception& e) {
    // What the check lets through and the library still refuses: a number beyond the range of
    // a double. The library's message quotes the input it stopped at.
    return std::unexpected(BodyError{BodyError::Kind::InvalidJson, log::clip(e.what())});
  }
  if (j.is_object()) {
    // The order matters: try_notification accepts a body with a usable id, so a request tried
    // after it would lose its id and go unanswered.
    if (auto r = try_request(j, d)) return RawRpcMessage(std::move(*r));
    if (auto r = try_response(j, d)) return RawRpcMessage(std::move(*r));
    if (auto n = try_notification(j, d)) return RawRpcMessage(std::move(*n));
  }
  BodyError err = no_message();
  if (!j.is_object()) return std::unexpected(std::move(err));
  // Lets the caller tell a broken answer from a broken request, so that the two can be treated
  // differently.
  err.looks_like_response = !j.contains("method") && (j.contains("result") || j.contains("error"));
  auto id = (d.twice & Dups::Id) ? j.end() : j.find("id");  // a repeated id names nothing
  // Kept when readable, even though the body is refused, so that the error can be tied to the
  // request it came from.
  if (id != j.end()) err.id = read_id(*id);
  if (auto m = j.find("method"); m != j.end() && !m->is_string()) {
    err.text = "the method is not a string";
  } else if (id != j.end() && !id->is_null() && !err.id) {
    err.text = "the id is neither an integer nor a string";
  }
  return std::unexpected(std::move(err));
}

}  // namespace

// For a body that is already whole. Valid JSON of another kind, such as [] or 5, is reported as no
// message rather than as invalid JSON.
std::expected<RawRpcMessage, BodyError> parse_message(std::string_view body) {
  JsonCheck check;
  if (!check.feed(body) || !check.finish()) return std::unexpected(not_json(check));
  if (check.first() != '{') return std::unexpected(no_message());
  return message_of_object(body);
}

namespace {
void write_id(std::string& out, const JsonRpcReqId& id) {
  if (id.is_negative())
    out += std::to_string(id.negative());
  else if (id.is_number())
    out += std::to_string(id.number());
  else
    dump_string(out, id.string());
}

// `data` is left out when absent instead of being written as null.
void write_error(std::string& out, const JsonRpcError& e) {
  out += "{\"code\":";
  out += std::to_string(e.code);
  out += ",\"message\":";
  dump_string(out, e.message);
  if (e.data) {
    out += ",\"data\":";
    dump_to(out, *e.data);
  }
  out += '}';
}
}  // namespace

// A response with neither result nor error is written with just its version and id; a caller that
// wants a null result must set one.
std::string serialize_message(const RawRpcMessage& msg) {
  std::string out;
  out.reserve(128);
  out += "{\"jsonrpc\":";
  std::visit(
      [&](const auto& m) {
        using M = std::decay_t<decltype(m)>;
        dump_string(out, m.jsonrpc);
        if constexpr (std::is_same_v<M, JsonRpcRequest>) {
          out += ",\"id\":";
          write_id(out, m.id);
          out += ",\"method\":";
          dump_string(out, m.method);
          if (m.params) {
            out += ",\"params\":";
            dump_to(out, *m.params);
          }
        } else if constexpr (std::is_same_v<M, JsonRpcResponse>) {
          out += ",\"id\":";
          write_id(out, m.id);
          // `result_text` goes out as it is, unchecked and unescaped, and takes precedence over
          // `result`, so it must be one complete JSON value. The extra 64 bytes leave room for the
          // member name and the closing brace.
          if (m.result_text) {
            out.reserve(out.size() + m.result_text->size() + 64);
            out += ",\"result\":";
            out += *m.result_text;
          } else if (m.result) {
            out += ",\"result\":";
            dump_to(out, *m.result);
          }
          if (m.error) {
            out += ",\"error\":";
            write_error(out, *m.error);
          }
        } else {
          out += ",\"method\":";
          dump_string(out, m.method);
          if (m.params) {
            out += ",\"params\":";
            dump_to(out, *m.params);
          }
        }
      },
      msg);
  out += '}';
  return out;
}

// Kept apart from serialize_message because JsonRpcReqId has no null form.
std::string serialize_null_id_error(const NullIdError& e) {
  std::string out = "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":";
  write_error(out, e.error);
  out += '}';
  return out;
}

// ---- streams ----

FdInput::~FdInput() {
  if (owns_) ::close(fd_);
}

// Returns the bytes read, possibly fewer than `len`, 0 at the end of input and -1 with `error` set
// on failure. A read broken off by a signal is repeated.
ptrdiff_t FdInput::read(char* buf, size_t len, std::string& error) {
  for (;;) {
    ssize_t n = ::read(fd_, buf, len);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EBADF) return 0;  // an input that is not open reads as its end
    error = std::strerror(errno);
    return -1;
  }
}

FdOutput::~FdOutput() {
  if (owns_) ::close(fd_);
}

// write may take just a part, so the loop goes on from where it stopped. After a failure the head
// of the data may already be out, and the stream can no longer be relied on to stand at a message
// boundary.
bool FdOutput::write_all(const char* buf, size_t len, std::string& error) {
  while (len > 0) {
    ssize_t n = ::write(fd_, buf, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      return false;
    }
    buf += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// At the end of the data `n` is 0, which callers read as the end of input.
ptrdiff_t StringInput::read(char* buf, size_t len, std::string&) {
  size_t n = std::min(len, data_.size() - pos_);
  std::memcpy(buf, data_.data() + pos_, n);
  pos_ += n;
  return static_cast<ptrdiff_t>(n);
}

BufReader::BufReader(std::unique_ptr<InputStream> in, size_t cap) : in_(std::move(in)), buf_(cap) {}

// Overwrites the buffer, so it may be called only once all its bytes are used. It returns false
// both at the end of input and on failure; a caller tells them apart by whether `error` is empty
// and therefore clears it beforehand.
bool BufReader::fill(std::string& error) {
  pos_ = 0;
  end_ = 0;
  ptrdiff_t n = in_->read(buf_.data(), buf_.size(), error);
  if (n <= 0) return false;
  end_ = static_cast<size_t>(n);
  return true;
}

// Appends to `line` without clearing it and returns the bytes consumed, newline included. That can
// exceed what was kept: a line of 70000 bytes leaves 65536 in an empty `line` and returns 70000. 0
// means the end of input, -1 a failure before any byte of the line.
ptrdiff_t BufReader::read_line(std::string& line, std::string& error) {
  // A header line longer than this keeps only its head: a length header is short, and a longer
  // line is garbage that must not grow without bound.
  constexpr size_t kMaxLine = 1 << 16;
  ptrdiff_t total = 0;
  for (;;) {
    if (pos_ == end_) {
      error.clear();
      // A line cut short by the end or by a failure is returned with its count; the next call then
      // meets the end or the failure itself.
      if (!fill(error)) return error.empty() ? total : (total > 0 ? total : -1);
    }
    const char* start = buf_.data() + pos_;
    const char* nl = static_cast<const char*>(std::memchr(start, '\n', end_ - pos_));
    size_t take = nl ? static_cast<size_t>(nl - start) + 1 : end_ - pos_;
    if (line.size() < kMaxLine) line.append(start, std::min(take, kMaxLine - line.size()));
    // The dropped tail of an overlong line is consumed all the same, so the next line starts where
    // it should.
    pos_ += take;
    total += static_cast<ptrdiff_t>(take);
    if (nl) return total;
  }
}

// The views given to `take` point into the buffer and are overwritten by the next fill, so `take`
// must copy what it wants to keep. A length of 0 succeeds without calling it.
bool BufReader::read_pieces(size_t len, const std::function<void(std::string_view)>& take,
                            std::string& error) {
  while (len > 0) {
    if (!need_bytes(error)) return false;
    const size_t n = std::min(len, end_ - pos_);
    take(std::string_view(buf_.data() + pos_, n));
    pos_ += n;
    len -= n;
  }
  return true;
}

bool BufReader::need_bytes(std::string& error) {
  if (pos_ != end_) return true;
  error.clear();
  if (fill(error)) return true;
  // end_kind compares with this exact text to tell an early end from a failed read, so the two
  // must be changed together.
  if (error.empty()) error = "failed to fill whole buffer";
  return false;
}

namespace {
char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when `line` begins with `name` (lower case), letters compared without regard to case.
bool starts_with_nocase(std::string_view line, std::string_view name) {
  if (line.size() < name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (ascii_lower(line[i]) != name[i]) return false;
  return true;
}
}  // namespace

// On success the next byte to read is the first of the name, so that read_line then sees the
// header at the start of a line. `name` must be lower case and not empty.
bool BufReader::skip_to(std::string_view name, std::string& error) {
  // `name` has no proper prefix that is also its suffix (as the length header's name), so a
  // mismatch restarts the match at the mismatching byte.
  size_t matched = 0;
  for (;;) {
    if (!need_bytes(error)) return false;
    for (size_t i = pos_; i < end_; ++i) {
      char c = ascii_lower(buf_[i]);
      if (c == name[matched]) {
        ++matched;
      } else {
        // The mismatching byte may itself start the name: in "concontent-length:" the second "c"
        // ends a match of three and begins the right one.
        matched = c == name[0] ? 1 : 0;
      }
      if (matched < name.size()) continue;
      size_t after = i + 1;
      if (after >= name.size()) {
        pos_ = after - name.size();
      } else {
        // The name began in an earlier fill: put it back in front of what is left.
        std::vector<char> nb(name.begin(), name.end());
        // With the 15-byte length header and a match ending at `after` = 4, 11 bytes of it are
        // gone from the buffer. The new one holds all 15, then the unread bytes. They come back in
        // lower case, which does no harm as header names are compared without regard to case.
        nb.insert(nb.end(), buf_.begin() + static_cast<ptrdiff_t>(after),
                  buf_.begin() + static_cast<ptrdiff_t>(end_));
        // Taken before the resize, so that the padding does not count as input. The resize keeps
        // the later fills as large as before.
        end_ = nb.size();
        if (nb.size() < buf_.size()) nb.resize(buf_.size());
        buf_.swap(nb);
        pos_ = 0;
      }
      return true;
    }
    // `matched` lives on across the next fill, which is how a name split between two reads is
    // found.
    pos_ = end_;
  }
}

// ---- framing ----

namespace {
constexpr std::string_view kHeaderLower = "content-length:";

ReadError::Kind end_kind(const std::string& error) {
  return error == "failed to fill whole buffer" ? ReadError::Kind::Eof : ReadError::Kind::Io;
}

// After broken framing nobody knows where the body ends: the reader goes on at the next length
// header in the stream, wherever it stands.
std::expected<RawRpcMessage, ReadError> framing_error(BufReader& in, std::string text) {
  std::string error;
  // A failed read replaces the framing error, but an end of input does not: the framing error is
  // reported first and the next read finds the end.
  if (!in.skip_to(kHeaderLower, error) && end_kind(error) == ReadError::Kind::Io) {
    return std::unexpected(ReadError{ReadError::Kind::Io, error});
  }
  return std::unexpected(ReadError{ReadError::Kind::Framing, std::move(text)});
}
}  // namespace

// Of several length headers the last one decides, good or bad: "Content-Length: 5" followed by
// "Content-Length: x" is a framing error, the reverse order reads 5 bytes.
std::expected<RawRpcMessage, ReadError> read_message(BufReader& in) {
  uint64_t content_len = 0;
  bool have_len = false;
  bool bad_len = false;
  std::string bad_value;
  std::string line, error;
  for (;;) {
    line.clear();
    ptrdiff_t n = in.read_line(line, error);
    if (n < 0) return std::unexpected(ReadError{ReadError::Kind::Io, error});
    if (n == 0) return std::unexpected(ReadError{ReadError::Kind::Eof, "EOF Reached"});
    // Just a bare CR LF ends the headers; a lone LF is passed over like any other line.
    if (line == "\r\n") break;
    // Only a header name at the start of a line counts, in any letter case.
    if (!starts_with_nocase(line, kHeaderLower)) continue;  // another header, or garbage
    std::string_view value = std::string_view(line).substr(kHeaderLower.size());
    if (auto v = parse_length(value)) {
      content_len = *v;
      have_len = true;
      bad_len = false;
    } else {
      have_len = false;
      bad_len = true;
      bad_value = std::string(trim(value));
    }
  }
  if (bad_len) {
    return framing_error(
        in, "read_message: failed to parese content len: \"" + log::clip(bad_value) + "\"");
  }
  if (!have_len) return framing_error(in, "read_message: no Content-Length header");
  // Checked before the body is touched, so a huge announced length reserves no memory.
  if (content_len > kMaxContentLength) {
    return framing_error(
        in, "read_message: content length " + std::to_string(content_len) + " exceeds the limit");
  }
  JsonCheck check;
  std::string body;
  bool hold = true;  // the body may still be a message
  const auto take = [&](std::string_view piece) {
    // Returning here still lets read_pieces consume the rest of the body; stopping early would
    // leave the stream in the middle of it.
    if (check.failed()) return;  // read past
    check.feed(piece);
    // While `first` is 0 nothing is decided yet, so the body goes on being held.
    if (hold && (check.failed() || (check.first() != 0 && check.first() != '{'))) {
      hold = false;
      // Swapping with an empty string gives the memory back, which clear() need not do.
      std::string().swap(body);
    }
    if (hold) {
      // A body that is becoming a message is held whole: room for all of it at once.
      if (body.empty()) memory::reserve_huge(body, static_cast<size_t>(content_len));
      body.append(piece);
    }
  };
  if (!in.read_pieces(static_cast<size_t>(content_len), take, error)) {
    return std::unexpected(ReadError{end_kind(error), error});
  }
  auto body_error = [](BodyError b) {
    ReadError e{ReadError::Kind::Body, b.text};
    e.body = std::move(b);
    return std::unexpected(std::move(e));
  };
  // `hold` is also false after a failed check, so this test must come first for broken JSON to be
  // reported as such and not as a missing message.
  if (!check.finish()) return body_error(not_json(check));
  if (!hold) return body_error(no_message());
  auto msg = message_of_object(body);
  if (!msg) return body_error(std::move(msg.error()));
  return std::move(*msg);
}

namespace {
// `room` is the number of bytes the caller will append. The fixed text takes 20 of the 32 extra
// bytes and leaves 12 for digits.
std::string frame_header(std::size_t body_size, std::size_t room) {
  std::string out;
  out.reserve(room + 32);
  out += "Content-Length: ";
  out += std::to_string(body_size);
  out += "\r\n\r\n";
  return out;
}
}  // namespace

// The announced length counts bytes, not characters, as the protocol asks.
std::string frame_message(std::string_view body) {
  std::string out = frame_header(body.size(), body.size());
  out += body;
  return out;
}

// A non-empty `problem` means that writing failed, even when a text is returned: a response is
// then replaced by an error with the same id, so that its request still gets an answer. Requests,
// notifications and null-id errors give nothing.
std::optional<std::string> encode_outgoing(const OutgoingMessage& msg, std::string& problem) {
  problem.clear();
  try {
    return std::visit(
        [](const auto& m) {
          if constexpr (std::is_same_v<std::decay_t<decltype(m)>, RawRpcMessage>)
            return serialize_message(m);
          else
            return serialize_null_id_error(m);
        },
        msg);
  } catch (const std::exception& e) {
    problem = log::clip(e.what());
  } catch (...) {
    problem = "unknown exception";
  }
  const auto* raw = std::get_if<RawRpcMessage>(&msg);
  const auto* answer = raw ? std::get_if<JsonRpcResponse>(raw) : nullptr;
  if (!answer) {
    problem = "a message to the editor could not be written and is dropped: " + problem;
    return std::nullopt;
  }
  JsonRpcError err{-32603, "raw: the answer could not be written: " + problem, std::nullopt};
  problem = "the answer to " + log::clip(answer->id.text()) + " could not be written: " + problem;
  return serialize_message(JsonRpcResponse{"2.0", answer->id, std::nullopt, std::move(err)});
}

// False means the stream failed. A message that could not be encoded is dropped and still returns
// true, with the reason in `problem`, because the stream itself remains usable.
bool write_message(OutputStream& out, const OutgoingMessage& msg, std::string& error,
                   std::string& problem) {
  const std::optional<std::string> body = encode_outgoing(msg, problem);
  if (!body) return true;
  // A large body is written after its header rather than copied behind it.
  constexpr std::size_t kCopyBelow = 64 << 10;
  // Below 65536 bytes header and body go out in one write_all; from there on two calls cost less
  // than copying the body.
  if (body->size() < kCopyBelow) {
    const std::string framed = frame_message(*body);
    if (!out.write_all(framed.data(), framed.size(), error)) return false;
  } else {
    const std::string header = frame_header(body->size(), 0);
    if (!out.write_all(header.data(), header.size(), error)) return false;
    if (!out.write_all(body->data(), body->size(), error)) return false;
  }
  return out.flush(error);
}

bool write_message(OutputStream& out, const OutgoingMessage& msg, std::string& error) {
  std::string problem;
  return write_message(out, msg, error, problem);
}

}  // namespace qelvish::lsp
