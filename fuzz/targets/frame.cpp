// The framed JSON-RPC reader over arbitrary bytes.
//
// The first byte chooses how the bytes arrive (buffer capacity and read sizes); the rest is the
// stream. Checks: reading ends, every call consumes input, the result does not depend on how the
// bytes arrive, no allocation exceeds the body limit, every message reads back the same after
// it is written, a well-formed frame that follows at a line boundary of the header is read
// whatever came before it, and the streaming check of bodies decides as the JSON reader does.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/lsp/json_check.hpp"
#include "core/lsp/msg.hpp"
#include "fuzz/driver/fuzz.hpp"

namespace qelvish::fuzz {
namespace {

using lsp::BufReader;
using lsp::ReadError;

// Hands out the bytes in reads of a repeating pattern of sizes.
class ChunkedInput final : public lsp::InputStream {
 public:
  ChunkedInput(std::string data, std::vector<std::size_t> sizes)
      : data_(std::move(data)), sizes_(std::move(sizes)) {}
  ptrdiff_t read(char* buf, std::size_t len, std::string&) override {
    std::size_t n = std::min({len, data_.size() - pos_, sizes_[turn_++ % sizes_.size()]});
    std::memcpy(buf, data_.data() + pos_, n);
    pos_ += n;
    return static_cast<ptrdiff_t>(n);
  }

 private:
  std::string data_;
  std::vector<std::size_t> sizes_;
  std::size_t pos_ = 0, turn_ = 0;
};

const char* kind_name(ReadError::Kind k) {
  switch (k) {
    case ReadError::Kind::Eof:
      return "eof";
    case ReadError::Kind::Io:
      return "io";
    case ReadError::Kind::Framing:
      return "framing";
    case ReadError::Kind::Body:
      return "body";
  }
  return "?";
}

// One line per message or error, until reading ends.
std::vector<std::string> read_all(const std::string& bytes, std::size_t cap,
                                  std::vector<std::size_t> sizes) {
  BufReader in(std::make_unique<ChunkedInput>(bytes, std::move(sizes)), cap);
  std::vector<std::string> out;
  // Every call but the last consumes at least one byte.
  for (std::size_t calls = 0;; ++calls) {
    FUZZ_CHECK(calls <= bytes.size() + 1, "the reader stopped consuming input");
    auto m = lsp::read_message(in);
    if (m) {
      out.push_back("message " + lsp::serialize_message(*m));
      continue;
    }
    out.push_back(std::string(kind_name(m.error().kind)) + " " + m.error().text);
    if (m.error().ends_reading()) return out;
  }
}

// A message written and read back is the same message.
void check_round_trip(const std::string& line) {
  const std::string body = line.substr(std::strlen("message "));
  auto again = lsp::parse_message(body);
  FUZZ_CHECK(again.has_value(), "a written message does not read back: " + body);
  FUZZ_CHECK(lsp::serialize_message(*again) == body,
             "a written message reads back differently: " + body);
}

constexpr std::string_view kSentinelBody =
    R"({"jsonrpc":"2.0","method":"fuzz/sentinel","params":[1]})";

}  // namespace

std::size_t max_input_len() {
  return 4096;
}

std::vector<std::string> dictionary() {
  return {"Content-Length: ",
          "Content-Length:",
          "content-length: ",
          "Content-Type: ",
          "\r\n",
          "\r\n\r\n",
          "\n",
          "\r",
          "+",
          "-",
          "0",
          "18446744073709551616",
          "268435456",
          "{",
          "}",
          "[",
          "]",
          "\"",
          ":",
          ",",
          "\"jsonrpc\"",
          "\"2.0\"",
          "\"id\"",
          "\"method\"",
          "\"params\"",
          "\"result\"",
          "\"error\"",
          "\"code\"",
          "\"message\"",
          "\"data\"",
          "null",
          "true",
          "false",
          "-32601",
          "1e999",
          "\\u0000",
          "\\ud800",
          "\xff",
          "\xc3\xa9",
          "$/cancelRequest",
          "initialize",
          "exit"};
}

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const std::size_t caps[] = {8192, 1, 2, 3, 5, 16, 64, 8192};
  const std::size_t cap = caps[data[0] & 7];
  std::vector<std::size_t> sizes = {std::size_t{1} + ((data[0] >> 3) & 7),
                                    std::size_t{1} << ((data[0] >> 6) * 4)};
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  const std::vector<std::string> whole = read_all(bytes, 8192, {SIZE_MAX});
  FUZZ_CHECK(largest_alloc() <= lsp::kMaxContentLength + (1u << 20),
             "the reader allocated past its limit");
  const std::vector<std::string> pieces = read_all(bytes, cap, sizes);
  FUZZ_CHECK(whole == pieces, "the messages depend on how the bytes arrive");
  for (const std::string& line : whole)
    if (line.starts_with("message ")) check_round_trip(line);

  // The bytes as one body: the check that decides whether a body is held refuses no text that
  // the JSON reader takes (past the nesting limit both refuse the body).
  // A number's range is left to the reader, which reads every body the check lets through.
  lsp::JsonCheck check;
  const bool json = check.feed(bytes) && check.finish();
  bool overflow = false;
  try {
    [[maybe_unused]] const lsp::Json parsed = lsp::Json::parse(bytes);
  } catch (const lsp::Json::out_of_range&) {
    overflow = true;
  } catch (const lsp::Json::exception&) {
  }
  if (!overflow && check.error().find("nesting deeper") == std::string::npos)
    FUZZ_CHECK(json == lsp::Json::accept(bytes),
               "the streaming check and the JSON reader disagree: " + check.error());

  // Resynchronisation: when the bytes end outside a body, a well-formed frame follows at the
  // start of a line; that frame must be read. Without a final line break one is added: it ends a
  // header line cut short, or, right after a body, makes an empty header block of its own, which
  // is reported as such.
  if (whole.back() == "eof EOF Reached") {
    const bool at_line_start = bytes.empty() || bytes.back() == '\n';
    const std::string more =
        bytes + (at_line_start ? "" : "\r\n") + lsp::frame_message(kSentinelBody);
    std::vector<std::string> want(whole.begin(), whole.end() - 1);
    want.push_back("message " + std::string(kSentinelBody));
    want.push_back("eof EOF Reached");
    const std::vector<std::string> got = read_all(more, cap, sizes);
    if (got != want && !at_line_start)
      want.insert(want.end() - 2, "framing read_message: no Content-Length header");
    FUZZ_CHECK(got == want, "a well-formed frame after this input was not read");
  }
  return 0;
}

}  // namespace qelvish::fuzz
