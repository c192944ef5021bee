#pragma once
// TyData: the description of one Go type, as callers build and read it.
//
// A description is a variant of 22 cases (TyKind gives their numbers). Texts are views: into the
// table's interner when a description comes from TyTable::data_of, or into any text of the
// caller's when it is handed to TyTable::mk_ty (which interns them). Composite parts are ids and
// ranges of the same table. A Local holds its own share of the declaring file's URL.
//
// Cnst is the constant-kind wrapper: the type of a constant expression is Cnst(kind, plain type).
// An untyped constant is Cnst(kind, Untyped{}); an untyped value that is no constant is
// Untyped{kind} alone.
// TyTable::data_of looks through it; data_of_with_cnst returns the kind beside the plain type.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "core/core/model/raw/node.hpp"
#include "core/url/url.hpp"
#include "go/lang/module/go_pack_id.hpp"
#include "go/ty/table/ids.hpp"

namespace qelvish::go_ty {

using go_lang::GoPackId;
using go_lang::GoPackKind;

struct TyData {
  struct Named {
    std::string_view path;
    GoPackKind kind = GoPackKind::Prod;
    std::string_view name;
  };
  struct Local {
    std::string_view path;
    GoPackKind kind = GoPackKind::Prod;
    url::Url file;
    std::string_view name;
    core::NodeId node;
  };
  // The length is known for integer-literal lengths (and, later, constant expressions).
  struct Arr {
    std::optional<std::uint64_t> len;
    TyId elem;
  };
  // `variadic` marks the type of a final parameter written with "...".
  struct Slice {
    bool variadic = false;
    TyId elem;
  };
  struct Struct {
    RecList fields;  // FieldId
  };
  struct Ptr {
    TyId elem;
  };
  struct Func {
    SignId sign;
  };
  struct Intfc {
    TyList embedded;
    RecList methods;  // MethodId
  };
  struct Map {
    TyId key;
    TyId value;
  };
  struct Chan {
    ChanDirection dir = ChanDirection::Bidi;
    TyId elem;
  };
  struct Inst {
    TyId base;
    TyList args;
  };
  struct Basic {
    BasicKind kind = BasicKind::Int;
  };
  struct TyVar {
    std::string_view name;
  };
  struct Pack {
    std::string_view path;
  };
  struct TyConst {
    TyId ty;
  };
  struct Tuple {
    TyList elems;
  };
  struct Nil {};
  // Untyped{} is the plain type of an untyped constant (wrapped in Cnst with its kind). With a
  // kind it is an untyped value that is no constant: a comparison (Bool), or a shift of an
  // untyped constant by a variable amount (Int, Rune, Float): it takes its type from where it
  // is used.
  struct Untyped {
    std::uint8_t kind = kNoConst;
  };
  struct Cnst {
    ConstKind kind = ConstKind::Int;
    TyId ty;
  };
  struct Err {
    std::string_view msg;
  };
  struct Union {
    TyList terms;
  };
  struct Tilde {
    TyId ty;
  };

  using Variant =
      std::variant<Named, Local, Arr, Slice, Struct, Ptr, Func, Intfc, Map, Chan, Inst, Basic,
                   TyVar, Pack, TyConst, Tuple, Nil, Untyped, Cnst, Err, Union, Tilde>;
  Variant v;

  template <typename T>
  requires std::is_constructible_v<Variant, T&&> TyData(T&& t)
      : v(std::forward<T>(t)) {}  // NOLINT: a case converts to its description

  TyKind kind() const { return static_cast<TyKind>(v.index()); }
  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(v);
  }
  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&v);
  }
  template <typename T>
  const T& as() const {
    return std::get<T>(v);
  }
};

}  // namespace qelvish::go_ty
