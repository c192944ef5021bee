#pragma once
// TyTable: the interned Go types of one job (a type context, a stub builder or a frozen stub).
//
// A TyId is a dense index into the table's type records, issued from 0 in first-interning order,
// and meaningful only in the table that issued it. Equal descriptions always get one id, and so
// do equal lists and records (signatures, type parameters, struct fields, interface methods,
// generic declarations), so composite types compare by ids alone. Texts are interned once per
// table; views of them stay valid while the table lives. A table only grows.
//
// Stored type records are 16 bytes. The two variants whose fields do not fit (Local and Intfc)
// keep them in side records of their own; a Local's URL is kept once per distinct URL text, so
// two Local descriptions with equal URL texts are one type.
//
// Interning needs exclusive access; reading needs shared access only, so a table that no longer
// changes (a frozen stub's) is read by any number of threads. An id, record id or range that the
// table did not issue is a broken invariant (fatal()).

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/intern/interner.hpp"
#include "go/ty/table/ids.hpp"
#include "go/ty/table/record_interner.hpp"
#include "go/ty/ty/data.hpp"

namespace qelvish::go_ty {

// A stored type record. Field use by kind:
//   Named: b = pack kind, x = path, y = name      Local: x = local record
//   Arr: b = has length, x = elem, y/z = length   Slice: b = variadic, x = elem
//   Struct/Tuple/Union: x..y = list               Ptr/TyConst/Tilde: x = elem
//   Func: x = sign   Intfc: x = intfc record      Map: x = key, y = value
//   Chan: b = dir, x = elem   Inst: x = base, y..z = args   Basic: b = kind
//   TyVar/Pack/Err: x = text   Cnst: b = const kind, x = wrapped type   Nil: nothing
//   Untyped: b = 0, or 1 + the kind of an untyped value that is no constant
struct TyRec {
  TyKind kind = TyKind::Nil;
  std::uint8_t b = 0;
  std::uint16_t pad = 0;  // always 0: records hash and compare as bytes
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t z = 0;
};
static_assert(sizeof(TyRec) == 16);

struct Sign {
  RecList tparams;  // ParamId
  TyList params;
  TyList results;
};

struct Param {
  std::uint32_t name = 0;
  std::uint32_t has_constraint = 0;
  TyId constraint_id;  // 0 when absent

  std::optional<TyId> constraint() const {
    return has_constraint ? std::optional<TyId>(constraint_id) : std::nullopt;
  }
  static Param make(std::uint32_t name, std::optional<TyId> c) {
    return Param{name, c ? 1u : 0u, c.value_or(TyId{})};
  }
};

struct Field {
  std::uint32_t name = 0;
  std::uint32_t embedded = 0;
  TyId ty;
};

struct Method {
  std::uint32_t name = 0;
  SignId sign;
};

struct GenericDecl {
  RecList tparams;  // ParamId
  TyId body;
};

// Side records of the two wide variants.
struct LocalRec {
  std::uint32_t path = 0;
  std::uint32_t kind = 0;
  std::uint32_t url = 0;
  std::uint32_t name = 0;
  std::uint32_t node = 0;
};
struct IntfcRec {
  TyList embedded;
  RecList methods;
};

// Builder inputs and reader outputs.
struct TParamPart {
  std::string_view name;
  std::optional<TyId> constraint;
};
struct FieldPart {
  std::string_view name;
  TyId ty;
  bool embedded = false;
};
struct MethodPart {
  std::string_view name;
  SignId sign;
};
struct FieldView {
  std::string_view name;
  TyId ty;
  bool embedded = false;
};

class TyTable {
 public:
  TyTable() = default;
  TyTable(const TyTable&) = delete;
  TyTable& operator=(const TyTable&) = delete;
  TyTable(TyTable&&) noexcept = default;
  TyTable& operator=(TyTable&&) noexcept = default;

  // --- types ---
  // The id of the description, wrapped once in Cnst when `cnst` is a ConstKind (not kNoConst).
  // A Cnst description is interned as it is (and wrapped again when `cnst` asks for it).
  TyId mk_ty(const TyData& d, std::uint8_t cnst = kNoConst);
  TyId mk_ty(const TyData& d, ConstKind k) { return mk_ty(d, cnst_byte(k)); }
  // Interns a stored record whose texts are string ids of this table.
  TyId intern_data(const TyRec& r);
  // The description, looking through Cnst.
  TyData data_of(TyId id) const;
  // The plain type's description and the constant kind (kNoConst when not a constant).
  std::pair<TyData, std::uint8_t> data_of_with_cnst(TyId id) const;
  std::uint8_t cnst_kind_of(TyId id) const;
  // The same plain type with the given kind (kNoConst: the plain type); one wrapper at most.
  TyId with_cnst_kind(TyId id, std::uint8_t cnst);
  const TyRec& rec(TyId id) const { return tys_.get(id.v, "type"); }
  std::size_t ty_count() const { return tys_.size(); }
  // The id of an existing equal record, without interning.
  std::optional<TyId> find_data(const TyRec& r) const;

  // --- type lists ---
  TyList intern_ty_list(std::span<const TyId> items);
  TyList intern_ty_list(std::initializer_list<TyId> items) {
    return intern_ty_list(std::span<const TyId>(items.begin(), items.size()));
  }
  TyList intern_ty_pair(TyId a, TyId b) { return intern_ty_list({a, b}); }
  TyList intern_ty_list_prepend(std::optional<TyId> first, std::span<const TyId> rest);
  TyList empty_list() { return intern_ty_list(std::span<const TyId>()); }
  std::span<const TyId> ty_list(TyList l) const { return tys_.list(l.start, l.end); }

  // --- record lists ---
  RecList intern_id_list(std::span<const ParamId> ids);
  RecList intern_id_list(std::span<const FieldId> ids);
  RecList intern_id_list(std::span<const MethodId> ids);
  RecList empty_param_list() { return intern_id_list(std::span<const ParamId>()); }
  std::span<const ParamId> param_list(RecList l) const { return params_.list(l.start, l.end); }
  std::span<const FieldId> field_list(RecList l) const { return fields_.list(l.start, l.end); }
  std::span<const MethodId> method_list(RecList l) const { return methods_.list(l.start, l.end); }

  // --- records ---
  SignId intern_sign(const Sign& s) { return SignId{signs_.intern(s)}; }
  ParamId intern_param(const Param& p) { return ParamId{params_.intern(p)}; }
  FieldId intern_field(const Field& f) { return FieldId{fields_.intern(f)}; }
  MethodId intern_method(const Method& m) { return MethodId{methods_.intern(m)}; }
  GenericId intern_generic(const GenericDecl& g) { return GenericId{generics_.intern(g)}; }
  const Sign& sign(SignId id) const { return signs_.get(id.v, "signature"); }
  const Param& param(ParamId id) const { return params_.get(id.v, "type parameter"); }
  const Field& field(FieldId id) const { return fields_.get(id.v, "field"); }
  const Method& method(MethodId id) const { return methods_.get(id.v, "method"); }
  const GenericDecl& generic(GenericId id) const { return generics_.get(id.v, "generic"); }
  std::size_t sign_count() const { return signs_.size(); }
  std::size_t generic_count() const { return generics_.size(); }
  const LocalRec& local_rec(std::uint32_t id) const { return locals_.get(id, "local"); }
  const IntfcRec& intfc_rec(std::uint32_t id) const { return intfcs_.get(id, "interface"); }

  // --- builders ---
  RecList intern_params(std::span<const TParamPart> parts);
  RecList intern_fields_named(std::span<const FieldPart> parts);
  RecList intern_methods_named(std::span<const MethodPart> parts);
  RecList intern_fields(std::span<const Field> fields);
  RecList intern_methods(std::span<const Method> methods);
  SignId mk_sign_from_lists(std::span<const TyId> params, std::span<const TyId> results);
  SignId mk_empty_sign() { return mk_sign_from_lists({}, {}); }
  SignId mk_sign_from_parts(std::span<const TParamPart> tparams, std::span<const TyId> params,
                            std::span<const TyId> results);
  FieldView field_of(FieldId id) const;
  // (constraint, name) of each type parameter of the declaration; empty for none.
  std::vector<TParamPart> iter_generic_tparams(std::optional<GenericId> id) const;

  // --- texts ---
  std::uint32_t intern_str(std::string_view s) { return strings_.intern(s); }
  std::string_view str(std::uint32_t id) const { return strings_.get(id); }
  const intern::Interner& strings() const { return strings_; }
  const url::Url& url(std::uint32_t id) const;

  // Footprint of the stored records and lists, for reports and benchmarks.
  std::size_t bytes_used() const;

 private:
  std::uint32_t intern_url(const url::Url& u);
  TyRec to_rec(const TyData& d);
  TyData describe(const TyRec& r) const;

  intern::Interner strings_;
  RecordInterner<TyRec, TyId> tys_;
  RecordInterner<Sign> signs_;
  RecordInterner<Param, ParamId> params_;
  RecordInterner<Field, FieldId> fields_;
  RecordInterner<Method, MethodId> methods_;
  RecordInterner<GenericDecl> generics_;
  RecordInterner<LocalRec> locals_;
  RecordInterner<IntfcRec> intfcs_;
  std::vector<url::Url> urls_;
  // URL text -> its index in `urls_` (both dense, in first-interning order).
  intern::Interner url_ids_;
};

// The interners of the table, instantiated in table.cpp.
extern template class RecordInterner<TyRec, TyId>;
extern template class RecordInterner<Sign>;
extern template class RecordInterner<Param, ParamId>;
extern template class RecordInterner<Field, FieldId>;
extern template class RecordInterner<Method, MethodId>;
extern template class RecordInterner<GenericDecl>;
extern template class RecordInterner<LocalRec>;
extern template class RecordInterner<IntfcRec>;

// The plain type of a constant type, or the id itself.
TyId strip_cnst(const TyTable& t, TyId id);
// The kind of an untyped constant or of an untyped value that is no constant; kNoConst for
// every other type.
std::uint8_t untyped_kind_of(const TyTable& t, TyId id);
// A pointer's element, else the id itself (a wrapped non-pointer keeps its wrapper).
TyId deref_ptr_or_self(const TyTable& t, TyId id);
// The first element of a non-empty Tuple, else the id itself.
TyId tuple_first_or_self(const TyTable& t, TyId id);
// The package identity of a Named type, seen through Inst.
std::optional<std::pair<std::string_view, GoPackKind>> named_of(const TyTable& t, TyId id);
// "path", "path (test)", "path (test-pack)" or "(anon)".
void write_pack_id(std::string_view path, GoPackKind kind, std::string& out);

}  // namespace qelvish::go_ty
