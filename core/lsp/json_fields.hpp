/*
 * Turns the list of a record's members into its read_record and write_record. The macros expand
 * the list into a tuple of descriptors, each pairing a member's name with a pointer to it, and the
 * function templates fold over that tuple. Decoding finds each name in a JSON object and hands the
 * value to the `read` overload for the member's type; encoding goes the other way through `write`.
 * A failure travels up as a DecodeError, gaining the name of each member it passes through.
 */
#pragma once
// Field tables: the definitions behind QELVISH_LSP_RECORD (json_map.hpp). Include it only in
// the .cpp that defines a record's mapping, so that the tables and their instantiations are
// compiled once.
//
//   QELVISH_LSP_FIELDS(Range, start, end);
//
// lists the members in protocol order; each is read and written under its own name.

#include <string>
#include <tuple>
#include <type_traits>

#include "core/lsp/json_map.hpp"

namespace qelvish::lsp::json_map {

template <typename C, typename M>
struct Field {
  // Not owned: the macros pass a string literal, which lives as long as the program.
  const char* name;
  M C::*ptr;
};

template <typename C, typename M>
constexpr Field<C, M> field(const char* name, M C::*ptr) {
  return {name, ptr};
}

template <typename C, typename M>
void read_field(const Json& obj, C& rec, const Field<C, M>& f) {
  auto it = obj.find(f.name);
  if (it == obj.end()) {
    // The reset matters when `rec` already held a value. A Nullable member takes the other branch:
    // it may be null, but leaving it out is an error.
    if constexpr (is_optional<M>::value) {
      (rec.*f.ptr).reset();
      return;
    } else {
      if (echoed()) {
        rec.*f.ptr = M{};
        return;
      }
      fail(std::string("missing field `") + f.name + "`");
    }
  }
  try {
    // Optional, Nullable and raw Json members can hold null, so the check is compiled out for
    // them. For the others a strict decoding stops here with one message whatever the type, while
    // an echoed one passes the null on to `read`, which stores the default.
    if constexpr (!is_optional<M>::value && !is_nullable<M>::value && !std::is_same_v<M, Json>) {
      if (it->is_null() && !echoed()) fail(std::string("invalid type: null"));
    }
    read(*it, rec.*f.ptr);
  } catch (DecodeError& e) {
    // Caught by reference and rethrown, so every level extends the same message: a string in
    // `line` inside `start` ends as "field `start`: field `line`: invalid type: string, expected
    // u32".
    e.message = std::string("field `") + f.name + "`: " + e.message;
    throw;
  }
}

template <typename C, typename M>
void write_field(Json& obj, const C& rec, const Field<C, M>& f) {
  const M& m = rec.*f.ptr;
  if constexpr (is_optional<M>::value) {
    // Returns before `obj[f.name]`, since indexing would already insert the key with a null value.
    if (!m) return;
  }
  write(obj[f.name], m);
}

template <typename C, typename... Fs>
void read_fields(const Json& j, C& out, const std::tuple<Fs...>& fields) {
  // Without this check a record whose members are all optional would accept a number or an array,
  // because `find` on a non-object just returns end().
  if (!j.is_object()) fail(std::string("invalid type: ") + type_name(j) + ", expected an object");
  // The comma fold runs left to right, so the first bad member in table order is the one reported,
  // and those before it are already stored in `out`.
  std::apply([&](const auto&... f) { (read_field(j, out, f), ...); }, fields);
}

template <typename C, typename... Fs>
void write_fields(Json& j, const C& v, const std::tuple<Fs...>& fields) {
  // Drops whatever `j` held and makes a record with nothing to write come out as {} rather than
  // null.
  j = Json::object();
  std::apply([&](const auto&... f) { (write_field(j, v, f), ...); }, fields);
}

}  // namespace qelvish::lsp::json_map

// One token gives both the JSON name and the member pointer, so renaming the C++ member also
// changes the protocol text.
#define QELVISH_LSP_FIELD_(T, m) ::qelvish::lsp::json_map::field(#m, &T::m)
#define QELVISH_LSP_FIELDS_1(T, a) QELVISH_LSP_FIELD_(T, a)
// Each step handles the first member and passes the rest to the step one lower, ending at _1,
// which adds no trailing comma.
#define QELVISH_LSP_FIELDS_2(T, a, ...) \
  QELVISH_LSP_FIELD_(T, a), QELVISH_LSP_FIELDS_1(T, __VA_ARGS__)
#define QELVISH_LSP_FIELDS_3(T, a, ...) \
  QELVISH_LSP_FIELD_(T, a), QELVISH_LSP_FIELDS_2(T, __VA_ARGS__)
#define QELVISH_LSP_FIELDS_4(T, a, ...) \
  QELVISH_LSP_FIELD_(T, a), QELVISH_LSP_FIELDS_3(T, __VA_ARGS__)
#define QELVISH_LSP_FIELDS_5(T, a, ...) \
  QELVISH_LSP_FIELD_(T, a), QELVISH_LSP_FIELDS_4(T, __VA_ARGS__)
#define QELVISH_LSP_FIELDS_6(T, a, ...) \
  QELVISH_LSP_FIELD_(T, a), QELVISH_LSP_FIELDS_5(T, __VA_ARGS__)
#define QELVISH_LSP_FIELDS_7(T, a, ...) \
  QELVISH_LSP_FIELD_(T, a), QELVISH_LSP_FIELDS_6(T, __VA_ARGS__)
#define QELVISH_LSP_FIELDS_8(T, a, ...) \
  QELVISH_LSP_FIELD_(T, a), QELVISH_LSP_FIELDS_7(T, __VA_ARGS__)
#define QELVISH_LSP_FIELDS_9(T, a, ...) \
  QELVISH_LSP_FIELD_(T, a), QELVISH_LSP_FIELDS_8(T, __VA_ARGS__)
#define QELVISH_LSP_FIELDS_10(T, a, ...) \
  QELVISH_LSP_FIELD_(T, a), QELVISH_LSP_FIELDS_9(T, __VA_ARGS__)
#define QELVISH_LSP_FIELDS_11(T, a, ...) \
  QELVISH_LSP_FIELD_(T, a), QELVISH_LSP_FIELDS_10(T, __VA_ARGS__)
#define QELVISH_LSP_FIELDS_12(T, a, ...) \
  QELVISH_LSP_FIELD_(T, a), QELVISH_LSP_FIELDS_11(T, __VA_ARGS__)
#define QELVISH_LSP_FIELDS_13(T, a, ...) \
  QELVISH_LSP_FIELD_(T, a), QELVISH_LSP_FIELDS_12(T, __VA_ARGS__)
#define QELVISH_LSP_FIELDS_14(T, a, ...) \
  QELVISH_LSP_FIELD_(T, a), QELVISH_LSP_FIELDS_13(T, __VA_ARGS__)
#define QELVISH_LSP_FIELDS_15(T, a, ...) \
  QELVISH_LSP_FIELD_(T, a), QELVISH_LSP_FIELDS_14(T, __VA_ARGS__)
#define QELVISH_LSP_FIELDS_16(T, a, ...) \
  QELVISH_LSP_FIELD_(T, a), QELVISH_LSP_FIELDS_15(T, __VA_ARGS__)
#define QELVISH_LSP_FIELDS_17(T, a, ...) \
  QELVISH_LSP_FIELD_(T, a), QELVISH_LSP_FIELDS_16(T, __VA_ARGS__)
#define QELVISH_LSP_FIELDS_18(T, a, ...) \
  QELVISH_LSP_FIELD_(T, a), QELVISH_LSP_FIELDS_17(T, __VA_ARGS__)
#define QELVISH_LSP_FIELDS_19(T, a, ...) \
  QELVISH_LSP_FIELD_(T, a), QELVISH_LSP_FIELDS_18(T, __VA_ARGS__)
#define QELVISH_LSP_FIELDS_20(T, a, ...) \
  QELVISH_LSP_FIELD_(T, a), QELVISH_LSP_FIELDS_19(T, __VA_ARGS__)
#define QELVISH_LSP_FIELDS_21(T, a, ...) \
  QELVISH_LSP_FIELD_(T, a), QELVISH_LSP_FIELDS_20(T, __VA_ARGS__)
#define QELVISH_LSP_FIELDS_22(T, a, ...) \
  QELVISH_LSP_FIELD_(T, a), QELVISH_LSP_FIELDS_21(T, __VA_ARGS__)
#define QELVISH_LSP_FIELDS_23(T, a, ...) \
  QELVISH_LSP_FIELD_(T, a), QELVISH_LSP_FIELDS_22(T, __VA_ARGS__)
#define QELVISH_LSP_FIELDS_24(T, a, ...) \
  QELVISH_LSP_FIELD_(T, a), QELVISH_LSP_FIELDS_23(T, __VA_ARGS__)
#define QELVISH_LSP_FIELDS_25(T, a, ...) \
  QELVISH_LSP_FIELD_(T, a), QELVISH_LSP_FIELDS_24(T, __VA_ARGS__)
// Picks the 26th argument as N. With members a, b, c the 25 named parameters take those three and
// the numbers 25 down to 4, so N is 3 and the result is QELVISH_LSP_FIELDS_3. A longer record
// needs another step, another parameter here and a higher number at the head of the list below.
#define QELVISH_LSP_FIELDS_N_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, \
                              _16, _17, _18, _19, _20, _21, _22, _23, _24, _25, N, ...)         \
  QELVISH_LSP_FIELDS_##N
#define QELVISH_LSP_FIELD_LIST_(T, ...)                                                          \
  QELVISH_LSP_FIELDS_N_(__VA_ARGS__, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, \
                        10, 9, 8, 7, 6, 5, 4, 3, 2, 1)                                           \
  (T, __VA_ARGS__)

// Defines the mapping declared by QELVISH_LSP_RECORD(T): the members, in protocol order.
#define QELVISH_LSP_FIELDS(T, ...)                                         \
  void read_record(const ::qelvish::lsp::Json& j, T& out) {                \
    ::qelvish::lsp::json_map::read_fields(                                 \
        j, out, std::make_tuple(QELVISH_LSP_FIELD_LIST_(T, __VA_ARGS__))); \
  }                                                                        \
  void write_record(::qelvish::lsp::Json& j, const T& v) {                 \
    ::qelvish::lsp::json_map::write_fields(                                \
        j, v, std::make_tuple(QELVISH_LSP_FIELD_LIST_(T, __VA_ARGS__)));   \
  }                                                                        \
  static_assert(true)
