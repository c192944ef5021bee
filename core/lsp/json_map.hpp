#pragma once
// Typed JSON mapping for hand-written protocol records.
//
// A record's header declares its mapping, and one .cpp defines it from a field table
// (json_fields.hpp), so that the tables are compiled once:
//
//   struct Position { uint32_t line = 0; uint32_t character = 0; };
//   QELVISH_LSP_RECORD(Position);                       // in the header
//   QELVISH_LSP_FIELDS(Position, line, character);      // in the .cpp
//
// Decoding is strict: a missing required member, a null in a required member or a member of the
// wrong JSON type fails; unknown members are ignored; for `std::optional` members a missing
// member and null both read as absent. Encoding leaves absent `std::optional` members out and
// writes absent `Nullable` members as null. `std::variant` members are untagged: decoding tries
// the alternatives in order.
//
// Values the server gave out (a command's arguments, the data of a code action, a lens or a
// completion item) come back as the editor holds them: an editor that holds false, 0, "" or an
// empty list or object as nothing sends such a member back as null or leaves it out. They are
// read with `decode_echoed`, where a null or missing member, and a null where any value is
// expected, read as the default (false, 0, empty, absent); a member of the wrong JSON type still
// fails. Hand-written readers of such values take their members through `echoed_member`.

#include <concepts>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace qelvish::lsp {

using Json = nlohmann::json;

// A member that must be present but may be null; written as null when absent.
template <typename T>
struct Nullable {
  std::optional<T> value;

  Nullable() = default;
  Nullable(std::nullopt_t) {}             // NOLINT(google-explicit-constructor)
  Nullable(T v) : value(std::move(v)) {}  // NOLINT(google-explicit-constructor)
  bool has_value() const { return value.has_value(); }
  explicit operator bool() const { return value.has_value(); }
  T& operator*() { return *value; }
  const T& operator*() const { return *value; }
  T* operator->() { return &*value; }
  const T* operator->() const { return &*value; }
  bool operator==(const Nullable&) const = default;
};

// A heap-held value with value semantics, for recursive records (a selection range's parent).
template <typename T>
class Box {
 public:
  Box() : p_(std::make_unique<T>()) {}
  Box(T v) : p_(std::make_unique<T>(std::move(v))) {}  // NOLINT(google-explicit-constructor)
  Box(const Box& o) : p_(std::make_unique<T>(*o.p_)) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& o) {
    if (this != &o) p_ = std::make_unique<T>(*o.p_);
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  // A chain of records linked through their `parent` boxes (a selection range) is freed link by
  // link, since it is as long as the syntax it describes is deep.
  ~Box() {
    if constexpr (requires(T & t) {
                    { t.parent } -> std::same_as<std::optional<Box<T>>&>;
                  }) {
      std::unique_ptr<T> cur = std::move(p_);
      while (cur && cur->parent) {
        std::unique_ptr<T> next = std::move(cur->parent->p_);
        cur->parent.reset();
        cur = std::move(next);
      }
    }
  }
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  bool operator==(const Box& o) const { return *p_ == *o.p_; }

 private:
  std::unique_ptr<T> p_;
};

// Declares the mapping of a record; its definition comes from the record's field table in a .cpp
// (QELVISH_LSP_FIELDS, json_fields.hpp). read_record throws DecodeError on failure.
#define QELVISH_LSP_RECORD(T)                              \
  void read_record(const ::qelvish::lsp::Json& j, T& out); \
  void write_record(::qelvish::lsp::Json& j, const T& v)

template <typename T>
concept JsonRecord = requires(const Json& cj, Json& j, T& v) {
  read_record(cj, v);
  write_record(j, v);
};

// Thrown inside decoding; `decode` turns it into an error value.
struct DecodeError {
  std::string message;
};

namespace json_map {

template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};
template <typename T>
struct is_nullable : std::false_type {};
template <typename T>
struct is_nullable<Nullable<T>> : std::true_type {};

[[noreturn]] void fail(std::string message);
const char* type_name(const Json& j);

// Whether the value being decoded on this thread is one the server gave out (decode_echoed).
bool echoed();
// Marks the decoding on this thread as one of a value the server gave out, while it lives.
class EchoedScope {
 public:
  EchoedScope();
  ~EchoedScope();
  EchoedScope(const EchoedScope&) = delete;
  EchoedScope& operator=(const EchoedScope&) = delete;
};
// True when `j` is null in an echoed decoding: the caller then reads the default.
inline bool echoed_default(const Json& j) {
  return j.is_null() && echoed();
}

void read(const Json& j, std::string& out);
void read(const Json& j, bool& out);
void read(const Json& j, int32_t& out);
void read(const Json& j, uint32_t& out);
void read(const Json& j, int64_t& out);
void read(const Json& j, uint64_t& out);
void read(const Json& j, double& out);
void read(const Json& j, Json& out);

template <typename T>
void read(const Json& j, std::optional<T>& out);
template <typename T>
void read(const Json& j, Nullable<T>& out);
template <typename T>
void read(const Json& j, Box<T>& out);
template <typename T>
void read(const Json& j, std::vector<T>& out);
template <typename T>
void read(const Json& j, std::map<std::string, T>& out);
template <typename... Ts>
void read(const Json& j, std::variant<Ts...>& out);
template <JsonRecord T>
void read(const Json& j, T& out);

template <typename T>
void read(const Json& j, std::optional<T>& out) {
  if (j.is_null()) {
    out.reset();
    return;
  }
  T v{};
  read(j, v);
  out = std::move(v);
}

template <typename T>
void read(const Json& j, Nullable<T>& out) {
  read(j, out.value);
}

template <typename T>
void read(const Json& j, Box<T>& out) {
  read(j, *out);
}

template <typename T>
void read(const Json& j, std::vector<T>& out) {
  out.clear();
  if (echoed_default(j)) return;
  if (!j.is_array()) fail(std::string("invalid type: ") + type_name(j) + ", expected a sequence");
  out.reserve(j.size());
  for (const auto& e : j) {
    T v{};
    read(e, v);
    out.push_back(std::move(v));
  }
}

template <typename T>
void read(const Json& j, std::map<std::string, T>& out) {
  out.clear();
  if (echoed_default(j)) return;
  if (!j.is_object()) fail(std::string("invalid type: ") + type_name(j) + ", expected a map");
  for (auto it = j.begin(); it != j.end(); ++it) {
    T v{};
    read(it.value(), v);
    out.emplace(it.key(), std::move(v));
  }
}

template <typename V, size_t I = 0>
bool read_alternative(const Json& j, V& out) {
  if constexpr (I == std::variant_size_v<V>) {
    return false;
  } else {
    try {
      std::variant_alternative_t<I, V> v{};
      read(j, v);
      out = std::move(v);
      return true;
    } catch (const DecodeError&) {
      return read_alternative<V, I + 1>(j, out);
    }
  }
}

template <typename... Ts>
void read(const Json& j, std::variant<Ts...>& out) {
  if (!read_alternative(j, out)) fail("data did not match any variant of untagged enum");
}

template <JsonRecord T>
void read(const Json& j, T& out) {
  if (echoed_default(j)) {
    out = T{};
    return;
  }
  read_record(j, out);
}

// ---- writing ----

inline void write(Json& j, const std::string& v) {
  j = v;
}
inline void write(Json& j, bool v) {
  j = v;
}
inline void write(Json& j, int32_t v) {
  j = v;
}
inline void write(Json& j, uint32_t v) {
  j = v;
}
inline void write(Json& j, int64_t v) {
  j = v;
}
inline void write(Json& j, uint64_t v) {
  j = v;
}
inline void write(Json& j, double v) {
  j = v;
}
inline void write(Json& j, const Json& v) {
  j = v;
}

template <typename T>
void write(Json& j, const std::optional<T>& v);
template <typename T>
void write(Json& j, const Nullable<T>& v);
template <typename T>
void write(Json& j, const Box<T>& v);
template <typename T>
void write(Json& j, const std::vector<T>& v);
template <typename T>
void write(Json& j, const std::map<std::string, T>& v);
template <typename... Ts>
void write(Json& j, const std::variant<Ts...>& v);
template <JsonRecord T>
void write(Json& j, const T& v);

template <typename T>
void write(Json& j, const std::optional<T>& v) {
  if (v)
    write(j, *v);
  else
    j = nullptr;
}
template <typename T>
void write(Json& j, const Nullable<T>& v) {
  write(j, v.value);
}
template <typename T>
void write(Json& j, const Box<T>& v) {
  write(j, *v);
}
template <typename T>
void write(Json& j, const std::vector<T>& v) {
  j = Json::array();
  for (const auto& e : v) {
    Json x;
    write(x, e);
    j.push_back(std::move(x));
  }
}
template <typename T>
void write(Json& j, const std::map<std::string, T>& v) {
  j = Json::object();
  for (const auto& [k, e] : v) write(j[k], e);
}
template <typename... Ts>
void write(Json& j, const std::variant<Ts...>& v) {
  std::visit([&](const auto& x) { write(j, x); }, v);
}

template <JsonRecord T>
void write(Json& j, const T& v) {
  write_record(j, v);
}

}  // namespace json_map

// Decodes a value strictly (see the top of this file); the error names the failing member.
template <typename T>
std::expected<T, std::string> decode(const Json& j) {
  T out{};
  try {
    json_map::read(j, out);
  } catch (const DecodeError& e) {
    return std::unexpected(e.message);
  }
  return out;
}

// Decodes a value the server gave out (see the top of this file): a null or missing member reads
// as its default.
template <typename T>
std::expected<T, std::string> decode_echoed(const Json& j) {
  json_map::EchoedScope echoed;
  return decode<T>(j);
}

// The member `key` of an object the server gave out; none when it is missing or null, which
// both stand for the member's default.
inline const Json* echoed_member(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() || it->is_null() ? nullptr : &*it;
}

template <typename T>
Json encode(const T& v) {
  Json j;
  json_map::write(j, v);
  return j;
}

// Hooks for nlohmann's own conversions (`Json j = record;`, `j.get<Record>()`); the latter throws
// DecodeError on failure.
template <JsonRecord T>
void to_json(Json& j, const T& v) {
  json_map::write(j, v);
}
template <JsonRecord T>
void from_json(const Json& j, T& v) {
  json_map::read(j, v);
}

}  // namespace qelvish::lsp
