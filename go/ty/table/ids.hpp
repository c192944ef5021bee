#pragma once
// Ids, list ranges and the small enumerations of the Go type table.
//
// Every id is a dense u32 index into one record interner of one TyTable and means nothing in
// any other table. A list is a (start, end) range into the list store of one interner; the
// empty list is always (0, 0). ConstKind travels as one byte where 7 (kNoConst) means "not a
// constant". The numeric values are no ranking: Rune was added last and ranks between Int and
// Float (see `numeric_rank`).

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace qelvish::go_ty {

template <typename Tag>
struct Id {
  std::uint32_t v = 0;

  friend constexpr bool operator==(Id, Id) = default;
  friend constexpr auto operator<=>(Id, Id) = default;
  template <typename H>
  friend H AbslHashValue(H h, Id id) {
    return H::combine(std::move(h), id.v);
  }
};

using TyId = Id<struct TyTag>;
using SignId = Id<struct SignTag>;
using ParamId = Id<struct ParamTag>;
using FieldId = Id<struct FieldTag>;
using MethodId = Id<struct MethodTag>;
using GenericId = Id<struct GenericTag>;

// "TyId(12)".
std::string ty_id_debug(TyId id);

// A list of TyId in the types interner's store.
struct TyList {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  constexpr std::uint32_t size() const { return end - start; }
  constexpr bool empty() const { return start == end; }
  friend constexpr bool operator==(TyList, TyList) = default;
};

// A list of record ids (ParamId, FieldId or MethodId) in the store of that record's interner.
struct RecList {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  constexpr std::uint32_t size() const { return end - start; }
  constexpr bool empty() const { return start == end; }
  friend constexpr bool operator==(RecList, RecList) = default;
};

enum class ConstKind : std::uint8_t {
  String = 0,
  Bool = 1,
  Int = 2,
  Float = 3,
  Complex = 4,
  Unk = 5,
  Rune = 6
};
inline constexpr std::uint8_t kNoConst = 7;
constexpr std::uint8_t cnst_byte(ConstKind k) {
  return static_cast<std::uint8_t>(k);
}
// The order of the numeric kinds in mixed constant arithmetic (int < rune < float < complex);
// 0 for the other kinds and kNoConst.
constexpr int numeric_rank(std::uint8_t k) {
  switch (k) {
    case cnst_byte(ConstKind::Int):
      return 1;
    case cnst_byte(ConstKind::Rune):
      return 2;
    case cnst_byte(ConstKind::Float):
      return 3;
    case cnst_byte(ConstKind::Complex):
      return 4;
    default:
      return 0;
  }
}

enum class BasicKind : std::uint8_t {
  Uint8 = 0,
  Uint16,
  Uint32,
  Uint64,
  Int8,
  Int16,
  Int32,
  Int64,
  Float32,
  Float64,
  Complex64,
  Complex128,
  Uint,
  Int,
  UintPtr,
  Bool,
  String,
  Comparable,
};
inline constexpr std::uint8_t kBasicKindCount = 18;

enum class ChanDirection : std::uint8_t { Bidi = 0, Send = 1, Receive = 2 };

// The variant numbers of TyData, in declaration order.
enum class TyKind : std::uint8_t {
  Named = 0,
  Local,
  Arr,
  Slice,
  Struct,
  Ptr,
  Func,
  Intfc,
  Map,
  Chan,
  Inst,
  Basic,
  TyVar,
  Pack,
  TyConst,
  Tuple,
  Nil,
  Untyped,
  Cnst,
  Err,
  Union,
  Tilde,
};

// Debug names: "Int", "Uint8", "Bidi", ...
std::string_view const_kind_name(ConstKind k);
std::string_view basic_kind_name(BasicKind k);
std::string_view chan_dir_name(ChanDirection d);
// Go spelling of a basic kind: "uint8", ..., "comparable".
std::string_view basic_kind_go_name(BasicKind k);

}  // namespace qelvish::go_ty
