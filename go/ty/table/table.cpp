/*
 * Turns type descriptions into fixed-size interned records and back, so equal types built through
 * one table end up with one id. Building goes bottom up: names become string ids, parts become
 * record ids, the ids are stored as a list, and the resulting range goes into a signature or type
 * record. Reading reverses this through describe, which resolves ids to texts and ranges, while
 * the free functions at the end answer common questions using only const access. Interning can
 * grow the vectors behind records and lists, so a reference or span read from the table must not
 * be held across a later interning call.
 */
#include "go/ty/table/table.hpp"

#include <fmt/format.h>

#include "go/ty/table/record_interner_impl.hpp"

namespace qelvish::go_ty {

namespace detail {

// Reached from intern and intern_list when the `optimized` flag is set, before anything has been
// added.
void optimized_interner() {
  core::fatal("assertion failed: !self.optimized");
}

// Valid ids run from 0 to len - 1: with a len of 5, id 4 is accepted and id 5 ends here. `what`
// names the kind of record in the message.
void bad_record_id(const char* what, std::size_t len, std::uint32_t id) {
  core::fatalf("go_ty: {} id out of bounds: the len is {} but the index is {}", what, len, id);
}

// Reports a range that is reversed or runs past the store. An end equal to len is still valid,
// since ranges exclude their end.
void bad_range(std::uint32_t start, std::uint32_t end, std::size_t len) {
  core::fatalf("go_ty: list range {}..{} out of bounds for a store of length {}", start, end, len);
}

}  // namespace detail

std::string ty_id_debug(TyId id) {
  return fmt::format("TyId({})", id.v);
}

// The enum value indexes the array directly, so the order of the names must follow the numeric
// values of ConstKind. A value past the last name gives "?" instead of reading out of bounds.
std::string_view const_kind_name(ConstKind k) {
  static constexpr std::string_view kNames[] = {"String",  "Bool", "Int", "Float",
                                                "Complex", "Unk",  "Rune"};
  auto i = static_cast<std::size_t>(k);
  return i < std::size(kNames) ? kNames[i] : "?";
}

std::string_view basic_kind_name(BasicKind k) {
  static constexpr std::string_view kNames[] = {
      "Uint8", "Uint16", "Uint32",  "Uint64",  "Int8",      "Int16",
      "Int32", "Int64",  "Float32", "Float64", "Complex64", "Complex128",
      "Uint",  "Int",    "UintPtr", "Bool",    "String",    "Comparable"};
  auto i = static_cast<std::size_t>(k);
  return i < std::size(kNames) ? kNames[i] : "?";
}

// The Go spelling, where basic_kind_name gives the enumerator style. Both arrays are indexed by
// the same value, so a new kind needs an entry at the same position in each.
std::string_view basic_kind_go_name(BasicKind k) {
  static constexpr std::string_view kNames[] = {
      "uint8", "uint16", "uint32",  "uint64",  "int8",      "int16",
      "int32", "int64",  "float32", "float64", "complex64", "complex128",
      "uint",  "int",    "uintptr", "bool",    "string",    "comparable"};
  auto i = static_cast<std::size_t>(k);
  return i < std::size(kNames) ? kNames[i] : "?";
}

std::string_view chan_dir_name(ChanDirection d) {
  switch (d) {
    case ChanDirection::Bidi:
      return "Bidi";
    case ChanDirection::Send:
      return "Send";
    case ChanDirection::Receive:
      return "Receive";
  }
  // Reached when the value matches no enumerator above, which is possible because directions are
  // cast back from a stored byte.
  return "?";
}

// Keeps `urls_` in step with `url_ids_`: a new text gets the next dense id, which equals the
// current length of `urls_`, and only then is the URL appended. With 3 URLs stored, a new text
// gets id 3 and is pushed, while a known one gets 0, 1 or 2 and nothing is stored.
std::uint32_t TyTable::intern_url(const url::Url& u) {
  const std::uint32_t id = url_ids_.intern(u.as_str());
  if (id == urls_.size()) urls_.push_back(u);
  return id;
}

const url::Url& TyTable::url(std::uint32_t id) const {
  if (id >= urls_.size()) [[unlikely]]
    detail::bad_record_id("url", urls_.size(), id);
  return urls_[id];
}

// Packs a description into the record layout given at TyRec. Not const, because texts, URLs and
// side records are interned on the way. Fields a variant doesn't use must stay 0, since records
// are compared as bytes and a stray value would split one type into two ids. Nil has no branch, as
// its kind says everything.
TyRec TyTable::to_rec(const TyData& d) {
  TyRec r;
  r.kind = d.kind();
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, TyData::Named>) {
          r.b = static_cast<std::uint8_t>(c.kind);
          r.x = strings_.intern(c.path);
          r.y = strings_.intern(c.name);
        } else if constexpr (std::is_same_v<T, TyData::Local>) {
          LocalRec l;
          l.path = strings_.intern(c.path);
          l.kind = static_cast<std::uint32_t>(c.kind);
          l.url = intern_url(c.file);
          l.name = strings_.intern(c.name);
          l.node = c.node.raw;
          // Equal side records share an id, so comparing x alone still decides whether two Local
          // types are equal.
          r.x = locals_.intern(l);
        } else if constexpr (std::is_same_v<T, TyData::Arr>) {
          // A missing length and a length of 0 both leave y and z at 0, so b is what tells them
          // apart.
          r.b = c.len.has_value();
          r.x = c.elem.v;
          std::uint64_t n = c.len.value_or(0);
          // The 64-bit length is split into low and high halves: 4294967298 (2^32 + 2) is stored
          // as y = 2, z = 1, and describe joins them again.
          r.y = static_cast<std::uint32_t>(n);
          r.z = static_cast<std::uint32_t>(n >> 32);
        } else if constexpr (std::is_same_v<T, TyData::Slice>) {
          r.b = c.variadic;
          r.x = c.elem.v;
        } else if constexpr (std::is_same_v<T, TyData::Struct>) {
          r.x = c.fields.start;
          r.y = c.fields.end;
        } else if constexpr (std::is_same_v<T, TyData::Ptr>) {
          r.x = c.elem.v;
        } else if constexpr (std::is_same_v<T, TyData::Func>) {
          r.x = c.sign.v;
        } else if constexpr (std::is_same_v<T, TyData::Intfc>) {
          r.x = intfcs_.intern(IntfcRec{c.embedded, c.methods});
        } else if constexpr (std::is_same_v<T, TyData::Map>) {
          r.x = c.key.v;
          r.y = c.value.v;
        } else if constexpr (std::is_same_v<T, TyData::Chan>) {
          r.b = static_cast<std::uint8_t>(c.dir);
          r.x = c.elem.v;
        } else if constexpr (std::is_same_v<T, TyData::Inst>) {
          r.x = c.base.v;
          r.y = c.args.start;
          r.z = c.args.end;
        } else if constexpr (std::is_same_v<T, TyData::Basic>) {
          r.b = static_cast<std::uint8_t>(c.kind);
        } else if constexpr (std::is_same_v<T, TyData::TyVar>) {
          r.x = strings_.intern(c.name);
        } else if constexpr (std::is_same_v<T, TyData::Pack>) {
          r.x = strings_.intern(c.path);
        } else if constexpr (std::is_same_v<T, TyData::TyConst> ||
                             std::is_same_v<T, TyData::Tilde>) {
          r.x = c.ty.v;
        } else if constexpr (std::is_same_v<T, TyData::Tuple>) {
          r.x = c.elems.start;
          r.y = c.elems.end;
        } else if constexpr (std::is_same_v<T, TyData::Union>) {
          r.x = c.terms.start;
          r.y = c.terms.end;
        } else if constexpr (std::is_same_v<T, TyData::Cnst>) {
          r.b = static_cast<std::uint8_t>(c.kind);
          r.x = c.ty.v;
        } else if constexpr (std::is_same_v<T, TyData::Err>) {
          r.x = strings_.intern(c.msg);
        } else if constexpr (std::is_same_v<T, TyData::Untyped>) {
          // Shifted by one so that 0 can mean "no kind": kind 2 is stored as 3, and describe
          // subtracts the 1 again.
          r.b = c.kind == kNoConst ? 0 : static_cast<std::uint8_t>(c.kind + 1);
        }
      },
      d.v);
  return r;
}

// The inverse of to_rec, so a change to the field use of a kind must be made in both. A Cnst
// record is described as it stands; looking through wrappers is left to data_of.
TyData TyTable::describe(const TyRec& r) const {
  switch (r.kind) {
    case TyKind::Named:
      return TyData::Named{str(r.x), static_cast<GoPackKind>(r.b), str(r.y)};
    case TyKind::Local: {
      const LocalRec& l = local_rec(r.x);
      return TyData::Local{str(l.path), static_cast<GoPackKind>(l.kind), url(l.url), str(l.name),
                           core::NodeId{l.node}};
    }
    case TyKind::Arr: {
      std::optional<std::uint64_t> len;
      if (r.b) len = (static_cast<std::uint64_t>(r.z) << 32) | r.y;
      return TyData::Arr{len, TyId{r.x}};
    }
    case TyKind::Slice:
      return TyData::Slice{r.b != 0, TyId{r.x}};
    case TyKind::Struct:
      return TyData::Struct{RecList{r.x, r.y}};
    case TyKind::Ptr:
      return TyData::Ptr{TyId{r.x}};
    case TyKind::Func:
      return TyData::Func{SignId{r.x}};
    case TyKind::Intfc: {
      const IntfcRec& i = intfc_rec(r.x);
      return TyData::Intfc{i.embedded, i.methods};
    }
    case TyKind::Map:
      return TyData::Map{TyId{r.x}, TyId{r.y}};
    case TyKind::Chan:
      return TyData::Chan{static_cast<ChanDirection>(r.b), TyId{r.x}};
    case TyKind::Inst:
      return TyData::Inst{TyId{r.x}, TyList{r.y, r.z}};
    case TyKind::Basic:
      return TyData::Basic{static_cast<BasicKind>(r.b)};
    case TyKind::TyVar:
      return TyData::TyVar{str(r.x)};
    case TyKind::Pack:
      return TyData::Pack{str(r.x)};
    case TyKind::TyConst:
      return TyData::TyConst{TyId{r.x}};
    case TyKind::Tuple:
      return TyData::Tuple{TyList{r.x, r.y}};
    case TyKind::Nil:
      return TyData::Nil{};
    case TyKind::Untyped:
      return TyData::Untyped{r.b == 0 ? kNoConst : static_cast<std::uint8_t>(r.b - 1)};
    case TyKind::Cnst:
      return TyData::Cnst{static_cast<ConstKind>(r.b), TyId{r.x}};
    case TyKind::Err:
      return TyData::Err{str(r.x)};
    case TyKind::Union:
      return TyData::Union{TyList{r.x, r.y}};
    case TyKind::Tilde:
      return TyData::Tilde{TyId{r.x}};
  }
  // Reached only when the kind byte matches no case above. intern_data stores the kind it is
  // given, so a bad one shows up here, on reading.
  core::fatalf("go_ty: bad type record kind {}", static_cast<int>(r.kind));
}

TyId TyTable::intern_data(const TyRec& r) {
  // A wrapper names an earlier type, so wrapper chains always end (data_of follows them).
  if (r.kind == TyKind::Cnst && r.x >= tys_.size()) [[unlikely]]
    detail::bad_record_id("type", tys_.size(), r.x);
  return TyId{tys_.intern(r)};
}

std::optional<TyId> TyTable::find_data(const TyRec& r) const {
  // The pointer leads into the hash map, whose entries can move on a later insertion, so the id is
  // copied out at once.
  if (const std::uint32_t* id = tys_.find(r)) return TyId{*id};
  return std::nullopt;
}

// The plain type goes in first because the wrapper refers to it by id. In an empty table, a type
// with constant kind 2 becomes record 0, and the wrapper {Cnst, b = 2, x = 0} becomes record 1;
// the id returned is 1.
TyId TyTable::mk_ty(const TyData& d, std::uint8_t cnst) {
  TyId id = intern_data(to_rec(d));
  if (cnst == kNoConst) return id;
  QELVISH_ASSERT(cnst < kNoConst, "go_ty: bad constant kind {}", cnst);
  return intern_data(TyRec{TyKind::Cnst, cnst, 0, id.v, 0, 0});
}

TyData TyTable::data_of(TyId id) const {
  // Each step moves to a smaller id, as intern_data ensures, so the loop ends. A pointer is used
  // because a reference could not be moved to the next record.
  const TyRec* r = &rec(id);
  while (r->kind == TyKind::Cnst) r = &rec(TyId{r->x});
  return describe(*r);
}

// The kind comes from the outermost wrapper, while the description looks through any further ones.
std::pair<TyData, std::uint8_t> TyTable::data_of_with_cnst(TyId id) const {
  const TyRec& r = rec(id);
  if (r.kind == TyKind::Cnst) return {data_of(TyId{r.x}), r.b};
  return {describe(r), kNoConst};
}

std::uint8_t TyTable::cnst_kind_of(TyId id) const {
  const TyRec& r = rec(id);
  return r.kind == TyKind::Cnst ? r.b : kNoConst;
}

TyId TyTable::with_cnst_kind(TyId id, std::uint8_t cnst) {
  const TyRec& r = rec(id);
  // Taken by value before interning, which may reallocate the records and leave `r` dangling.
  TyId plain = r.kind == TyKind::Cnst ? TyId{r.x} : id;
  if (cnst == kNoConst) return plain;
  QELVISH_ASSERT(cnst < kNoConst, "go_ty: bad constant kind {}", cnst);
  return intern_data(TyRec{TyKind::Cnst, cnst, 0, plain.v, 0, 0});
}

TyList TyTable::intern_ty_list(std::span<const TyId> items) {
  auto r = tys_.intern_list(items);
  return TyList{r.start, r.end};
}

// The items must lie side by side to be interned as one list, hence the temporary vector. Without
// a first item, `rest` goes straight through and may even be a span of this table's own store,
// which intern_list allows for.
TyList TyTable::intern_ty_list_prepend(std::optional<TyId> first, std::span<const TyId> rest) {
  if (!first) return intern_ty_list(rest);
  std::vector<TyId> v;
  v.reserve(rest.size() + 1);
  v.push_back(*first);
  v.insert(v.end(), rest.begin(), rest.end());
  return intern_ty_list(v);
}

// Parameters, fields and methods each have their own list store, yet all three overloads return a
// plain RecList. The range must be read back with the accessor of the same kind; in another store
// the same numbers name other items or are out of bounds.
RecList TyTable::intern_id_list(std::span<const ParamId> ids) {
  auto r = params_.intern_list(ids);
  return RecList{r.start, r.end};
}
RecList TyTable::intern_id_list(std::span<const FieldId> ids) {
  auto r = fields_.intern_list(ids);
  return RecList{r.start, r.end};
}
RecList TyTable::intern_id_list(std::span<const MethodId> ids) {
  auto r = methods_.intern_list(ids);
  return RecList{r.start, r.end};
}

// Each part is interned on its own before the list of ids, so two declarations sharing a parameter
// share its record. Order is kept and matters: the same parts in another order form a different
// list.
RecList TyTable::intern_params(std::span<const TParamPart> parts) {
  std::vector<ParamId> ids;
  ids.reserve(parts.size());
  for (const TParamPart& p : parts)
    ids.push_back(intern_param(Param::make(strings_.intern(p.name), p.constraint)));
  return intern_id_list(std::span<const ParamId>(ids));
}

RecList TyTable::intern_fields_named(std::span<const FieldPart> parts) {
  std::vector<FieldId> ids;
  ids.reserve(parts.size());
  for (const FieldPart& p : parts)
    ids.push_back(intern_field(Field{strings_.intern(p.name), p.embedded ? 1u : 0u, p.ty}));
  return intern_id_list(std::span<const FieldId>(ids));
}

RecList TyTable::intern_methods_named(std::span<const MethodPart> parts) {
  std::vector<MethodId> ids;
  ids.reserve(parts.size());
  for (const MethodPart& p : parts)
    ids.push_back(intern_method(Method{strings_.intern(p.name), p.sign}));
  return intern_id_list(std::span<const MethodId>(ids));
}

// Takes fields whose names are already string ids of this table, unlike intern_fields_named, which
// interns the texts itself.
RecList TyTable::intern_fields(std::span<const Field> fields) {
  std::vector<FieldId> ids;
  ids.reserve(fields.size());
  for (const Field& f : fields) ids.push_back(intern_field(f));
  return intern_id_list(std::span<const FieldId>(ids));
}

RecList TyTable::intern_methods(std::span<const Method> methods) {
  std::vector<MethodId> ids;
  ids.reserve(methods.size());
  for (const Method& m : methods) ids.push_back(intern_method(m));
  return intern_id_list(std::span<const MethodId>(ids));
}

SignId TyTable::mk_sign_from_lists(std::span<const TyId> params, std::span<const TyId> results) {
  // The empty list is (0, 0), the same range mk_sign_from_parts gets for no type parameters, so
  // both builders return one id for the same signature.
  RecList tps = empty_param_list();
  TyList ps = intern_ty_list(params);
  TyList rs = intern_ty_list(results);
  return intern_sign(Sign{tps, ps, rs});
}

SignId TyTable::mk_sign_from_parts(std::span<const TParamPart> tparams,
                                   std::span<const TyId> params, std::span<const TyId> results) {
  RecList tps = intern_params(tparams);
  TyList ps = intern_ty_list(params);
  TyList rs = intern_ty_list(results);
  return intern_sign(Sign{tps, ps, rs});
}

FieldView TyTable::field_of(FieldId id) const {
  const Field& f = field(id);
  return FieldView{str(f.name), f.ty, f.embedded != 0};
}

// Lists the type parameters in declaration order. The names are views of the table's texts, not
// copies.
std::vector<TParamPart> TyTable::iter_generic_tparams(std::optional<GenericId> id) const {
  std::vector<TParamPart> out;
  if (!id) return out;
  for (ParamId pid : param_list(generic(*id).tparams)) {
    const Param& p = param(pid);
    out.push_back(TParamPart{str(p.name), p.constraint()});
  }
  return out;
}

// Counts records and list items, each item being 4 bytes. Texts, URLs, hash indexes and spare
// vector capacity are left out. Signatures, generics and side records have no list term because
// the table interns no lists in those stores.
std::size_t TyTable::bytes_used() const {
  return tys_.size() * sizeof(TyRec) + tys_.store_size() * 4 + signs_.size() * sizeof(Sign) +
         params_.size() * sizeof(Param) + params_.store_size() * 4 +
         fields_.size() * sizeof(Field) + fields_.store_size() * 4 +
         methods_.size() * sizeof(Method) + methods_.store_size() * 4 +
         generics_.size() * sizeof(GenericDecl) + locals_.size() * sizeof(LocalRec) +
         intfcs_.size() * sizeof(IntfcRec);
}

TyId strip_cnst(const TyTable& t, TyId id) {
  const TyRec& r = t.rec(id);
  return r.kind == TyKind::Cnst ? TyId{r.x} : id;
}

// Only a constant whose wrapped type is Untyped reports its kind; a constant of, say, a Basic type
// gives kNoConst. An unwrapped Untyped record yields its stored byte less one, and a byte of 0
// means it has no kind.
std::uint8_t untyped_kind_of(const TyTable& t, TyId id) {
  const TyRec& r = t.rec(id);
  if (r.kind == TyKind::Cnst) return t.rec(TyId{r.x}).kind == TyKind::Untyped ? r.b : kNoConst;
  if (r.kind == TyKind::Untyped && r.b != 0) return static_cast<std::uint8_t>(r.b - 1);
  return kNoConst;
}

// data_of looks through Cnst, so a wrapped pointer also gives its element, and the wrapper is
// dropped.
TyId deref_ptr_or_self(const TyTable& t, TyId id) {
  TyData d = t.data_of(id);
  if (const auto* p = d.get_if<TyData::Ptr>()) return p->elem;
  return id;
}

TyId tuple_first_or_self(const TyTable& t, TyId id) {
  TyData d = t.data_of(id);
  if (const auto* tp = d.get_if<TyData::Tuple>()) {
    auto items = t.ty_list(tp->elems);
    // An empty tuple has no first element, so the tuple's own id is returned.
    if (!items.empty()) return items[0];
  }
  return id;
}

// Each round follows one Inst to its base, so an instance of a Named type is answered in the
// second round. After 64 rounds without an answer the result is empty, the same as for a type that
// is not Named.
std::optional<std::pair<std::string_view, GoPackKind>> named_of(const TyTable& t, TyId id) {
  // Inst bases are never Inst themselves in well-formed tables, but a long chain must not recurse.
  for (int guard = 0; guard < 64; ++guard) {
    TyData d = t.data_of(id);
    if (const auto* i = d.get_if<TyData::Inst>()) {
      id = i->base;
      continue;
    }
    if (const auto* n = d.get_if<TyData::Named>()) return std::pair{n->path, n->kind};
    return std::nullopt;
  }
  return std::nullopt;
}

// Appends to `out` without clearing it, so callers can build longer texts piece by piece. The path
// is ignored for Anon.
void write_pack_id(std::string_view path, GoPackKind kind, std::string& out) {
  switch (kind) {
    case GoPackKind::Prod:
      out += path;
      break;
    case GoPackKind::Test:
      out += path;
      out += " (test)";
      break;
    case GoPackKind::TestPack:
      out += path;
      out += " (test-pack)";
      break;
    case GoPackKind::Anon:
      out += "(anon)";
      break;
  }
}

// These match the extern template declarations in table.hpp. The member definitions are in
// record_interner_impl.hpp, so a new interner in TyTable needs a line both here and there, or
// files that see only the header will fail to link.
template class RecordInterner<TyRec, TyId>;
template class RecordInterner<Sign>;
template class RecordInterner<Param, ParamId>;
template class RecordInterner<Field, FieldId>;
template class RecordInterner<Method, MethodId>;
template class RecordInterner<GenericDecl>;
template class RecordInterner<LocalRec>;
template class RecordInterner<IntfcRec>;

}  // namespace qelvish::go_ty
