#pragma once
// JSON-RPC 2.0 messages and their framing ("Content-Length: N\r\n\r\n" + N bytes of JSON).
//
// Parameters, results and error data stay untyped (`Json`); the method handlers type them.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace qelvish::lsp {

using Json = nlohmann::json;

// A request identifier: an integer (from -2^63 to 2^64-1) or a string. Integers order before
// strings, by value; the number 5 and the string "5" differ.
class JsonRpcReqId {
 public:
  JsonRpcReqId() : v_(uint64_t{0}) {}
  JsonRpcReqId(uint64_t n) : v_(n) {}                  // NOLINT(google-explicit-constructor)
  JsonRpcReqId(std::string s) : v_(std::move(s)) {}    // NOLINT(google-explicit-constructor)
  JsonRpcReqId(const char* s) : v_(std::string(s)) {}  // NOLINT(google-explicit-constructor)
  // Any integer; negative ones are kept apart so that each value has one representation.
  static JsonRpcReqId integer(int64_t n) {
    JsonRpcReqId id;
    if (n < 0)
      id.v_ = n;
    else
      id.v_ = static_cast<uint64_t>(n);
    return id;
  }

  bool is_number() const { return v_.index() != 2; }
  bool is_negative() const { return v_.index() == 0; }
  bool is_string() const { return v_.index() == 2; }
  // The value of a non-negative number.
  uint64_t number() const { return std::get<1>(v_); }
  // The value of a negative number.
  int64_t negative() const { return std::get<0>(v_); }
  const std::string& string() const { return std::get<2>(v_); }

  // Log form: digits for a number, the string between double quotes (nothing escaped).
  std::string text() const;
  Json to_json() const;
  // An integer first, then a string; else "data did not match any variant of untagged enum
  // JsonRpcReqId".
  static std::expected<JsonRpcReqId, std::string> from_json(const Json& j);

  bool operator==(const JsonRpcReqId&) const = default;
  std::strong_ordering operator<=>(const JsonRpcReqId& o) const { return v_ <=> o.v_; }

 private:
  // Negative integers, then non-negative ones, then strings: the variant order is the id order.
  std::variant<int64_t, uint64_t, std::string> v_;
};

struct JsonRpcError {
  int64_t code = 0;
  std::string message;
  std::optional<Json> data;

  // Diagnostic form for logs: JsonRpcError { code: -32601, message: "x", data: None }.
  std::string debug() const;
  bool operator==(const JsonRpcError&) const = default;
};

struct JsonRpcRequest {
  std::string jsonrpc = "2.0";
  JsonRpcReqId id;
  std::string method;
  std::optional<Json> params;
  // An object inside the params names one member twice: the parsed value keeps only the last,
  // so the request is refused as invalid params rather than read with a member lost.
  bool params_repeat_member = false;
  bool operator==(const JsonRpcRequest&) const = default;
};

struct JsonRpcResponse {
  std::string jsonrpc = "2.0";
  JsonRpcReqId id;
  std::optional<Json> result;
  std::optional<JsonRpcError> error;
  // An outgoing result already written as compact JSON text, sent in place of `result`; never set
  // on what was read.
  std::optional<std::string> result_text;
  bool operator==(const JsonRpcResponse&) const = default;
};

struct JsonRpcNotification {
  std::string jsonrpc = "2.0";
  std::string method;
  std::optional<Json> params;
  bool operator==(const JsonRpcNotification&) const = default;
};

using RawRpcMessage = std::variant<JsonRpcRequest, JsonRpcResponse, JsonRpcNotification>;

// The error text when a valid JSON body fits no message kind.
inline constexpr std::string_view kNoVariant =
    "data did not match any variant of untagged enum RawRpcMessage";

// Why a body is not a message: the body is not one JSON value (or nests deeper than 127 levels)
// or the value fits no message kind.
struct BodyError {
  enum class Kind { InvalidJson, NoMessage } kind;
  std::string text;
  // For NoMessage: the value looked like an answer of the editor (an object with `result` or
  // `error` and no `method`); such bodies are dropped rather than answered.
  bool looks_like_response = false;
  // For NoMessage: the body's `id` when it is a valid identifier, so that the error answer can
  // carry it.
  std::optional<JsonRpcReqId> id;
};

// Reads one body as a message: a request, else a response, else a notification.
std::expected<RawRpcMessage, BodyError> parse_message(std::string_view body);

// Compact JSON text of a message, fields in protocol order, absent optional fields left out.
// Strings that are not valid UTF-8 are written with replacement characters.
std::string serialize_message(const RawRpcMessage& msg);

// An error response whose id is null: the answer to a body that could not be read as a
// request (-32700 parse error, -32600 invalid request).
struct NullIdError {
  JsonRpcError error;
};
std::string serialize_null_id_error(const NullIdError& e);

// What the writer thread receives.
using OutgoingMessage = std::variant<RawRpcMessage, NullIdError>;

// ---- Byte streams ------------------------------------------------------------------------

// A source of bytes. read() returns the bytes read, 0 at end of input, or -1 on an I/O error
// (with `error` describing it). Interrupted reads are retried by the implementation.
class InputStream {
 public:
  virtual ~InputStream() = default;
  virtual ptrdiff_t read(char* buf, size_t len, std::string& error) = 0;
};

class OutputStream {
 public:
  virtual ~OutputStream() = default;
  // Writes everything or fails (false, `error` set).
  virtual bool write_all(const char* buf, size_t len, std::string& error) = 0;
  virtual bool flush(std::string& error) { return true; }
};

// A file descriptor (standard input or output, a pipe); it is not closed by the stream unless
// `owns` is set.
class FdInput final : public InputStream {
 public:
  explicit FdInput(int fd, bool owns = false) : fd_(fd), owns_(owns) {}
  ~FdInput() override;
  ptrdiff_t read(char* buf, size_t len, std::string& error) override;

 private:
  int fd_;
  bool owns_;
};

class FdOutput final : public OutputStream {
 public:
  explicit FdOutput(int fd, bool owns = false) : fd_(fd), owns_(owns) {}
  ~FdOutput() override;
  bool write_all(const char* buf, size_t len, std::string& error) override;

 private:
  int fd_;
  bool owns_;
};

// Bytes held in memory (tests).
class StringInput final : public InputStream {
 public:
  explicit StringInput(std::string data) : data_(std::move(data)) {}
  ptrdiff_t read(char* buf, size_t len, std::string& error) override;

 private:
  std::string data_;
  size_t pos_ = 0;
};

class StringOutput final : public OutputStream {
 public:
  bool write_all(const char* buf, size_t len, std::string& error) override {
    data.append(buf, len);
    return true;
  }
  std::string data;
};

// An 8192-byte buffered reader over an input stream.
class BufReader {
 public:
  explicit BufReader(std::unique_ptr<InputStream> in, size_t cap = 8192);
  // Appends the bytes up to and including the next "\n" (or up to the end of input) to `line`.
  // Returns the number of bytes appended, 0 at end of input, -1 on an I/O error.
  ptrdiff_t read_line(std::string& line, std::string& error);
  // Hands the next `len` bytes to `take` as they arrive, in pieces no longer than the buffer (a
  // view that lives for the call), so that nothing is allocated for a length that was only
  // announced; false at end of input (`error` "failed to fill whole buffer") or on an I/O error.
  bool read_pieces(size_t len, const std::function<void(std::string_view)>& take,
                   std::string& error);
  // Skips to the next occurrence of `name` (lower case; the input is compared without regard to
  // letter case), which is left unread. False at end of input or on an I/O error, as
  // read_pieces.
  bool skip_to(std::string_view name, std::string& error);

 private:
  bool fill(std::string& error);  // false on EOF (error empty) or I/O error
  // Makes sure bytes are buffered; at the end of input the error is "failed to fill whole buffer".
  bool need_bytes(std::string& error);
  std::unique_ptr<InputStream> in_;
  std::vector<char> buf_;
  size_t pos_ = 0, end_ = 0;
};

// ---- Framing -----------------------------------------------------------------------------

// A length above this is reported as a framing error; reading goes on at the next length header.
inline constexpr uint64_t kMaxContentLength = 256ull << 20;

// The outcome of reading one framed message.
struct ReadError {
  enum class Kind {
    Eof,      // end of input (also inside a body): reading ends
    Io,       // an I/O error: reading ends
    Framing,  // a header block without a usable Content-Length, or one above the limit
    Body,     // the body is not a message (see `body`)
  } kind;
  std::string text;
  BodyError body{};  // Kind::Body only

  // Only end of input and I/O errors end the reader; the others are answered or logged.
  bool ends_reading() const { return kind == Kind::Eof || kind == Kind::Io; }
};

// Reads one header block and its body. A header counts only at the start of a line, its name
// in any letter case; other lines of the block are ignored. After broken framing (no usable
// length, or one above the limit) the bytes up to the next length header are skipped, since
// nobody knows where the broken message ends. The body is checked as it arrives (JsonCheck) and
// held only while it may still be a message: once it cannot be JSON, or its value is no object,
// the rest of it is read past without being kept.
std::expected<RawRpcMessage, ReadError> read_message(BufReader& in);

// The framed bytes of a message: "Content-Length: N\r\n\r\n" followed by the body.
std::string frame_message(std::string_view body);

// The body of a message for the editor. One whose values cannot be written (an exception while
// encoding) becomes, when it answers a request, an error answer to the same id (-32603 "raw: the
// answer could not be written: <reason>"), and is otherwise dropped (none); `problem` then says
// what happened, for a WARN line, and is empty otherwise.
std::optional<std::string> encode_outgoing(const OutgoingMessage& msg, std::string& problem);

// Writes one framed message (as encode_outgoing makes it) and flushes; false with `error` set when
// the output fails.
bool write_message(OutputStream& out, const OutgoingMessage& msg, std::string& error);
bool write_message(OutputStream& out, const OutgoingMessage& msg, std::string& error,
                   std::string& problem);

}  // namespace qelvish::lsp
