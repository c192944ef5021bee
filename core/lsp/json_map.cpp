/*
 * Decodes JSON scalars into C++ values and keeps the per-thread state that decides whether a null
 * reads as a default. The typed readers ask echoed_default first, then check the JSON type, then
 * convert; a mismatch leaves through `fail` as a DecodeError.
 */
#include "core/lsp/json_map.hpp"

#include <limits>

#include "core/core/base/memory.hpp"

namespace qelvish::lsp::json_map {

void fail(std::string message) {
  throw DecodeError{std::move(message)};
}

const char* type_name(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::number_float:
      return "floating point";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer";
    default:
      return "value";
  }
}

namespace {
// A depth rather than a flag, so that when scopes nest, the end of an inner one leaves the outer
// one in force.
thread_local int echoed_depth = 0;
}  // namespace

bool echoed() {
  return echoed_depth > 0;
}
EchoedScope::EchoedScope() {
  ++echoed_depth;
}
EchoedScope::~EchoedScope() {
  --echoed_depth;
}

namespace {
[[noreturn]] void wrong(const Json& j, const char* expected) {
  fail(std::string("invalid type: ") + type_name(j) + ", expected " + expected);
}

template <typename T>
T read_int(const Json& j, const char* expected) {
  // Must come before the is_number_integer test, which is also true for unsigned values. The limit
  // is widened to 64 bits for the comparison, so 3000000000 is refused for int32_t instead of
  // wrapping.
  if (j.is_number_unsigned()) {
    uint64_t u = j.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<T>::max()))
      fail(std::string("invalid value: integer out of range for ") + expected);
    return static_cast<T>(u);
  }
  if (j.is_number_integer()) {
    int64_t v = j.get<int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      fail(std::string("invalid value: negative integer, expected ") + expected);
    } else {
      if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
          v > static_cast<int64_t>(std::numeric_limits<T>::max())) {
        fail(std::string("invalid value: integer out of range for ") + expected);
      }
      return static_cast<T>(v);
    }
  }
  // Floating point numbers end here too: 1.0 is not taken as an integer.
  wrong(j, expected);
}
}  // namespace

void read(const Json& j, std::string& out) {
  if (echoed_default(j)) return out.clear();
  if (!j.is_string()) wrong(j, "a string");
  out = memory::copy_large(j.get_ref<const std::string&>());
}
void read(const Json& j, bool& out) {
  if (echoed_default(j)) {
    out = false;
    return;
  }
  if (!j.is_boolean()) wrong(j, "a boolean");
  out = j.get<bool>();
}
void read(const Json& j, int32_t& out) {
  out = echoed_default(j) ? 0 : read_int<int32_t>(j, "i32");
}
void read(const Json& j, uint32_t& out) {
  out = echoed_default(j) ? 0 : read_int<uint32_t>(j, "u32");
}
void read(const Json& j, int64_t& out) {
  out = echoed_default(j) ? 0 : read_int<int64_t>(j, "i64");
}
void read(const Json& j, uint64_t& out) {
  out = echoed_default(j) ? 0 : read_int<uint64_t>(j, "u64");
}
void read(const Json& j, double& out) {
  if (echoed_default(j)) {
    out = 0;
    return;
  }
  // Integers pass as well, so 3 reads as 3.0.
  if (!j.is_number()) wrong(j, "a number");
  out = j.get<double>();
}
void read(const Json& j, Json& out) {
  // A null is kept as null here, even in an echoed decoding.
  out = j;
}

}  // namespace qelvish::lsp::json_map
