/*
 * Keeps the declared names of a Go package with their types in two forms: a builder of name-keyed
 * maps that can be changed, and a frozen stub of sorted vectors read by binary search. copy_stub()
 * starts a builder that merely points at a frozen stub as its base; the take_ methods bring an
 * entry over when its name is first needed, and take_all() brings the rest and drops the base.
 * Type, signature and generic ids belong to one table, so entries passing between the forms have
 * their ids copied into the target's table. freeze() consumes a builder and gives the shared,
 * read-only form.
 */
#include "go/ty/stub/stub.hpp"

#include <algorithm>

#include <absl/container/flat_hash_set.h>

#include "go/ty/ty/copy.hpp"
#include "go/ty/ty/text.hpp"

namespace qelvish::go_ty {

// --- text form ---

void PackStub::fmt(std::string& out) const {
  // Ids in the entries below can be read only with this table. The text is appended to `out`,
  // which is not cleared first.
  const TyTable& t = table();
  out += "Module: ";
  write_pack_id(pack_id().path, pack_id().kind, out);
  out += ' ';
  out += pack_name();
  out += '\n';

  out += "Types:\n";
  for (const TyEntry& e : tys()) {
    out += "  ";
    out += e.name;
    out += ' ';
    out += generic_debug_text(t, e.decl);
    out += '\n';
  }
  out += "Aliases:\n";
  for (const TyEntry& e : aliases()) {
    out += "  ";
    out += e.name;
    out += " = ";
    out += generic_debug_text(t, e.decl);
    out += '\n';
  }
  out += "Vars/Consts:\n";
  for (const VarConstEntry& e : vars_consts()) {
    out += "  ";
    out += e.name;
    // The flag tells constants from variables: a constant `c` starts its line with "  c true ", a
    // variable `v` with "  v false ".
    out += e.is_const ? " true " : " false ";
    write_ty_debug(t, e.ty, out);
    out += '\n';
  }
  out += "Funcs:\n";
  for (const FuncEntry& e : funcs()) {
    out += "  ";
    out += e.name;
    out += ": ";
    write_sign_debug(t, e.func.sign, out);
    out += '\n';
  }
  out += "Methods:\n";
  for (std::string_view ty : method_tys()) {
    out += "  ";
    out += ty;
    out += '\n';
    for (const StubMethodView& m : methods_of_ty(ty)) {
      out += "    ";
      out += m.name;
      // Here the flag means a pointer receiver. A method `Get` declared on a pointer receiver
      // named `s` prints "    Get true: ", its signature and then " (recv: s)"; without a receiver
      // name the last part is left out.
      out += m.ptr ? " true: " : " false: ";
      write_sign_debug(t, m.sign, out);
      if (m.recv_name) {
        out += " (recv: ";
        out += *m.recv_name;
        out += ')';
      }
      out += '\n';
    }
  }
}

std::string PackStub::to_string() const {
  std::string s;
  fmt(s);
  return s;
}

// --- builder ---

void StubBuilder::insert_ty(std::string_view name, GenericId decl) {
  tys_.insert_or_assign(std::string(name), decl);
}

void StubBuilder::insert_alias(std::string_view name, GenericId decl) {
  aliases_.insert_or_assign(std::string(name), decl);
}

// An alias is stored as a generic declaration like the others; one without type parameters gets
// the empty parameter list.
void StubBuilder::add_alias(std::string_view name, TyId ty) {
  RecList none = table_.empty_param_list();
  insert_alias(name, table_.intern_generic(GenericDecl{none, ty}));
}

void StubBuilder::insert_var_const(std::string_view name, TyId ty, bool is_const,
                                   const ConstVal* value) {
  std::optional<ConstVal> v;
  // The value is copied into the entry, so the caller's object may go away after the call. A null
  // pointer records an entry without a value.
  if (value) v = *value;
  vars_consts_.insert_or_assign(std::string(name), VarConst{ty, is_const, std::move(v)});
}

void StubBuilder::insert_func(std::string_view name, SignId sign) {
  // The function type is built from the signature at once and kept beside it, so lookups return
  // both without touching the table.
  TyId ty = table_.mk_ty(TyData::Func{sign});
  funcs_.insert_or_assign(std::string(name), FuncRec{sign, ty});
}

// Methods are keyed by receiver type and then by method name alone. Inserting `Get` with a pointer
// receiver therefore replaces a `Get` recorded with a value receiver on the same type.
void StubBuilder::insert_method(std::string_view ty, std::optional<std::string_view> recv_name,
                                std::string_view name, bool ptr, SignId sign) {
  // Brings the type's methods over from the base first, so that the new one joins them or replaces
  // its namesake.
  take_methods(ty);
  auto it = methods_.find(ty);
  if (it == methods_.end()) it = methods_.emplace(std::string(ty), NameMap<MethodRec>{}).first;
  std::optional<std::string> recv;
  if (recv_name) recv.emplace(*recv_name);
  it->second.insert_or_assign(std::string(name), MethodRec{std::move(recv), sign, ptr});
}

// Changes only the type; the constant flag and the value stay. The entry must exist, here or in
// the base, or the assertion fails.
void StubBuilder::set_var_const_ty(std::string_view name, TyId ty) {
  take_var_const(name);
  auto it = vars_consts_.find(name);
  QELVISH_ASSERT(it != vars_consts_.end(), "go_ty: set_var_const_ty of a missing entry {}", name);
  it->second.ty = ty;
}

void StubBuilder::set_var_const_value(std::string_view name, ConstVal value) {
  // The entry is brought over before the change, since the base is a shared, frozen stub and must
  // not be written.
  take_var_const(name);
  auto it = vars_consts_.find(name);
  QELVISH_ASSERT(it != vars_consts_.end(), "go_ty: set_var_const_value of a missing entry {}",
                 name);
  it->second.value = std::move(value);
}

// The lookups of the builder share one pattern: take the name from the base if it is not here yet,
// then read the map. Although const, such a call can write the maps and the type table, so threads
// must not use one builder at the same time without a lock.
std::optional<TyEntry> StubBuilder::lookup_ty(std::string_view name) const {
  take_ty(name);
  auto it = tys_.find(name);
  if (it == tys_.end()) return std::nullopt;
  return TyEntry{it->first, it->second};
}

std::vector<TyEntry> StubBuilder::tys() const {
  // A list needs the complete set, so this takes the entries of every kind, not just types, and
  // ends the builder's link to its base.
  take_all();
  std::vector<TyEntry> out;
  out.reserve(tys_.size());
  for (const auto& [n, d] : tys_) out.push_back({n, d});
  return out;
}

std::optional<TyEntry> StubBuilder::lookup_alias(std::string_view name) const {
  take_alias(name);
  auto it = aliases_.find(name);
  if (it == aliases_.end()) return std::nullopt;
  return TyEntry{it->first, it->second};
}

std::vector<TyEntry> StubBuilder::aliases() const {
  take_all();
  std::vector<TyEntry> out;
  out.reserve(aliases_.size());
  for (const auto& [n, d] : aliases_) out.push_back({n, d});
  return out;
}

std::optional<VarConstEntry> StubBuilder::lookup_var_const(std::string_view name) const {
  take_var_const(name);
  auto it = vars_consts_.find(name);
  if (it == vars_consts_.end()) return std::nullopt;
  const auto& v = it->second;
  // The value pointer refers to the optional inside the map entry and is null when there is none.
  // Replacing the entry's value changes what the pointer shows.
  return VarConstEntry{it->first, v.ty, v.is_const, v.value ? &*v.value : nullptr};
}

std::vector<VarConstEntry> StubBuilder::vars_consts() const {
  take_all();
  std::vector<VarConstEntry> out;
  out.reserve(vars_consts_.size());
  for (const auto& [n, v] : vars_consts_)
    out.push_back({n, v.ty, v.is_const, v.value ? &*v.value : nullptr});
  return out;
}

std::optional<FuncEntry> StubBuilder::lookup_func(std::string_view name) const {
  take_func(name);
  auto it = funcs_.find(name);
  if (it == funcs_.end()) return std::nullopt;
  return FuncEntry{it->first, it->second};
}

std::vector<FuncEntry> StubBuilder::funcs() const {
  take_all();
  std::vector<FuncEntry> out;
  out.reserve(funcs_.size());
  for (const auto& [n, f] : funcs_) out.push_back({n, f});
  return out;
}

// Gives the receiver type names under which methods are recorded. A type without methods is found
// through tys() only.
std::vector<std::string_view> StubBuilder::method_tys() const {
  take_all();
  std::vector<std::string_view> out;
  out.reserve(methods_.size());
  for (const auto& [n, ms] : methods_) out.push_back(n);
  return out;
}

std::optional<StubMethodView> StubBuilder::lookup_method(std::string_view ty,
                                                         std::string_view name) const {
  // Methods are taken for the whole receiver type at once, even when a single one is wanted.
  take_methods(ty);
  auto it = methods_.find(ty);
  if (it == methods_.end()) return std::nullopt;
  auto m = it->second.find(name);
  if (m == it->second.end()) return std::nullopt;
  const MethodRec& r = m->second;
  return StubMethodView{m->first,
                        r.recv_name ? std::optional<std::string_view>(*r.recv_name) : std::nullopt,
                        r.sign, r.ptr};
}

std::vector<StubMethodView> StubBuilder::methods_of_ty(std::string_view ty) const {
  take_methods(ty);
  std::vector<StubMethodView> out;
  auto it = methods_.find(ty);
  // An unknown type and a type without methods both give an empty list.
  if (it == methods_.end()) return out;
  out.reserve(it->second.size());
  for (const auto& [n, r] : it->second)
    out.push_back({n, r.recv_name ? std::optional<std::string_view>(*r.recv_name) : std::nullopt,
                   r.sign, r.ptr});
  return out;
}

// --- copies of a frozen stub, entry by entry ---

namespace {

// Copies from a frozen stub's table, through a shared copier when there is one.
struct BaseCopy {
  const TyTable& src;
  TyTable& dst;
  TyCopier* cp;
  TyId ty(TyId id) const { return cp ? cp->ty(id) : copy_ty(src, id, dst); }
  SignId sign(SignId id) const { return cp ? cp->sign(id) : copy_sign(src, id, dst); }
  GenericId generic(GenericId id) const {
    return cp ? cp->generic(id) : copy_generic(src, id, dst);
  }
};

}  // namespace

void StubBuilder::take_ty(std::string_view name, TyCopier* cp) const {
  // An entry already in the map is kept, whether it was taken earlier or inserted by the caller.
  // Without a base, or when the base lacks the name, nothing happens and the lookup that follows
  // finds nothing.
  if (!base_ || tys_.contains(name)) return;
  if (auto e = base_->lookup_ty(name))
    tys_.emplace(std::string(name), BaseCopy{base_->table(), table_, cp}.generic(e->decl));
}

void StubBuilder::take_alias(std::string_view name, TyCopier* cp) const {
  if (!base_ || aliases_.contains(name)) return;
  if (auto e = base_->lookup_alias(name))
    aliases_.emplace(std::string(name), BaseCopy{base_->table(), table_, cp}.generic(e->decl));
}

void StubBuilder::take_var_const(std::string_view name, TyCopier* cp) const {
  if (!base_ || vars_consts_.contains(name)) return;
  if (auto e = base_->lookup_var_const(name)) {
    std::optional<ConstVal> v;
    if (e->value) v = *e->value;
    const TyId ty = BaseCopy{base_->table(), table_, cp}.ty(e->ty);
    vars_consts_.emplace(std::string(name), VarConst{ty, e->is_const, std::move(v)});
  }
}

void StubBuilder::take_func(std::string_view name, TyCopier* cp) const {
  if (!base_ || funcs_.contains(name)) return;
  if (auto e = base_->lookup_func(name)) {
    const SignId sign = BaseCopy{base_->table(), table_, cp}.sign(e->func.sign);
    // The function type is made anew from the copied signature, as in insert_func(), so both ids
    // belong to this builder's table.
    funcs_.emplace(std::string(name), FuncRec{sign, table_.mk_ty(TyData::Func{sign})});
  }
}

void StubBuilder::take_methods(std::string_view ty, TyCopier* cp) const {
  // A mark per type, not the presence of the type in `methods_`, tells whether the base was asked.
  // It is set even when the base has no methods for the type, so the question is put once. The
  // test of `base_` comes first, so no marks are made without a base.
  if (!base_ || !methods_taken_.try_emplace(std::string(ty), true).second) return;
  const std::vector<StubMethodView> ms = base_->methods_of_ty(ty);
  if (ms.empty()) return;
  const BaseCopy copy{base_->table(), table_, cp};
  auto it = methods_.find(ty);
  if (it == methods_.end()) it = methods_.emplace(std::string(ty), NameMap<MethodRec>{}).first;
  for (const StubMethodView& m : ms) {
    std::optional<std::string> recv;
    if (m.recv_name) recv.emplace(*m.recv_name);
    // try_emplace keeps a method that is already recorded under this name and adds only those
    // missing.
    it->second.try_emplace(std::string(m.name),
                           MethodRec{std::move(recv), copy.sign(m.sign), m.ptr});
  }
}

void StubBuilder::take_all() const {
  if (!base_) return;
  // One copier serves the whole pass, and the names in the loops below are views into the base, so
  // the base must stay until the last loop is done.
  TyCopier cp(base_->table(), table_);
  for (const TyEntry& e : base_->tys()) take_ty(e.name, &cp);
  for (const TyEntry& e : base_->aliases()) take_alias(e.name, &cp);
  for (const VarConstEntry& e : base_->vars_consts()) take_var_const(e.name, &cp);
  for (const FuncEntry& e : base_->funcs()) take_func(e.name, &cp);
  for (std::string_view ty : base_->method_tys()) take_methods(ty, &cp);
  // From here on each take_ method returns at its first test, and the maps alone hold the content.
  // The marks have no further use.
  base_.reset();
  methods_taken_.clear();
}

// --- frozen stub ---

namespace {

// The entry with exactly `name` in a vector sorted by name, or null.
template <typename V>
const typename V::value_type* find_sorted(const V& v, std::string_view name) {
  // Needs `v` in ascending name order. The search stops at the first name not less than the wanted
  // one, which need not be equal: in {"a", "c"} a search for "b" lands on "c", and the comparison
  // below turns that into null.
  auto it = std::lower_bound(v.begin(), v.end(), name,
                             [](const auto& e, std::string_view n) { return e.name < n; });
  if (it == v.end() || it->name != name) return nullptr;
  return &*it;
}

StubMethodView view_method(const Stub::Method& m) {
  return StubMethodView{m.name,
                        m.recv_name ? std::optional<std::string_view>(*m.recv_name) : std::nullopt,
                        m.sign, m.ptr};
}

}  // namespace

std::optional<TyEntry> Stub::lookup_ty(std::string_view name) const {
  if (const auto* e = find_sorted(tys_, name)) return TyEntry{e->name, e->decl};
  return std::nullopt;
}

std::vector<TyEntry> Stub::tys() const {
  std::vector<TyEntry> out;
  out.reserve(tys_.size());
  for (const auto& e : tys_) out.push_back({e.name, e.decl});
  return out;
}

std::optional<TyEntry> Stub::lookup_alias(std::string_view name) const {
  if (const auto* e = find_sorted(aliases_, name)) return TyEntry{e->name, e->decl};
  return std::nullopt;
}

std::vector<TyEntry> Stub::aliases() const {
  std::vector<TyEntry> out;
  out.reserve(aliases_.size());
  for (const auto& e : aliases_) out.push_back({e.name, e.decl});
  return out;
}

std::optional<VarConstEntry> Stub::lookup_var_const(std::string_view name) const {
  // The returned name and value refer to the stub's own storage, so the caller must keep the stub
  // alive while using them.
  if (const auto* e = find_sorted(vars_consts_, name))
    return VarConstEntry{e->name, e->ty, e->is_const, e->value ? &*e->value : nullptr};
  return std::nullopt;
}

std::vector<VarConstEntry> Stub::vars_consts() const {
  std::vector<VarConstEntry> out;
  out.reserve(vars_consts_.size());
  for (const auto& e : vars_consts_)
    out.push_back({e.name, e.ty, e.is_const, e.value ? &*e.value : nullptr});
  return out;
}

std::optional<FuncEntry> Stub::lookup_func(std::string_view name) const {
  if (const auto* e = find_sorted(funcs_, name)) return FuncEntry{e->name, e->func};
  return std::nullopt;
}

std::vector<FuncEntry> Stub::funcs() const {
  std::vector<FuncEntry> out;
  out.reserve(funcs_.size());
  for (const auto& e : funcs_) out.push_back({e.name, e.func});
  return out;
}

std::vector<std::string_view> Stub::method_tys() const {
  std::vector<std::string_view> out;
  out.reserve(methods_.size());
  for (const auto& e : methods_) out.push_back(e.name);
  return out;
}

std::optional<StubMethodView> Stub::lookup_method(std::string_view ty,
                                                  std::string_view name) const {
  // Two binary searches: the receiver type among the groups, then the method within its group.
  // Both levels rely on the order freeze() gives them.
  const auto* of = find_sorted(methods_, ty);
  if (!of) return std::nullopt;
  if (const auto* m = find_sorted(of->methods, name)) return view_method(*m);
  return std::nullopt;
}

std::vector<StubMethodView> Stub::methods_of_ty(std::string_view ty) const {
  std::vector<StubMethodView> out;
  const auto* of = find_sorted(methods_, ty);
  if (!of) return out;
  out.reserve(of->methods.size());
  for (const auto& m : of->methods) out.push_back(view_method(m));
  return out;
}

std::shared_ptr<const Stub> freeze(StubBuilder&& b) {
  // Must come before anything is read from the maps: a builder made by copy_stub() may still have
  // most of its entries only in the base.
  b.take_all();
  auto s = std::make_shared<Stub>();
  s->pack_name_ = std::move(b.pack_name_);
  s->pack_id_ = std::move(b.pack_id_);
  TyTable& dst = s->table_;
  // Ids of the builder's table mean nothing in the stub's, so each id stored below goes through
  // this copier. Storing one unchanged would refer to some other record.
  TyCopier copy(b.table_, dst);
  // Maps iterate in name order, so the vectors come out sorted.
  s->tys_.reserve(b.tys_.size());
  for (auto& [n, d] : b.tys_) s->tys_.push_back({n, copy.generic(d)});
  s->aliases_.reserve(b.aliases_.size());
  for (auto& [n, d] : b.aliases_) s->aliases_.push_back({n, copy.generic(d)});
  s->vars_consts_.reserve(b.vars_consts_.size());
  // Values are moved out of the builder, which must not be used as a source of entries afterwards.
  for (auto& [n, v] : b.vars_consts_)
    s->vars_consts_.push_back({n, copy.ty(v.ty), v.is_const, std::move(v.value)});
  s->funcs_.reserve(b.funcs_.size());
  for (auto& [n, f] : b.funcs_) {
    SignId sign = copy.sign(f.sign);
    // Builds the function type in the stub's table from the copied signature; the builder's own
    // type id is not carried over.
    s->funcs_.push_back({n, FuncRec{sign, dst.mk_ty(TyData::Func{sign})}});
  }
  s->methods_.reserve(b.methods_.size());
  for (auto& [ty, ms] : b.methods_) {
    Stub::MethodsOf of{ty, {}};
    of.methods.reserve(ms.size());
    // The inner maps iterate by method name, which gives lookup_method() the sorted vector it
    // needs.
    for (auto& [n, m] : ms) of.methods.push_back({n, m.recv_name, copy.sign(m.sign), m.ptr});
    s->methods_.push_back(std::move(of));
  }
  return s;
}

// Copies no entries, so the cost does not grow with the size of the package until names are asked
// for. `src` must not be null.
StubBuilder copy_stub(std::shared_ptr<const Stub> src) {
  StubBuilder b(std::string(src->pack_name()), src->pack_id());
  // The move comes last because the constructor call above still reads the name and id through
  // `src`.
  b.base_ = std::move(src);
  return b;
}

// Finds the type a method with receiver type `ty` belongs to, and whether the receiver is a
// pointer. In a package that declares T, the type T gives {"T", false} and *T gives {"T", true}.
// Just one pointer is looked through, so **T gives nothing, as does a type of another package.
std::optional<std::pair<std::string_view, bool>> recv_base_ty_name(const PackStub& stub, TyId ty) {
  const TyTable& t = stub.table();
  const GoPackId& pid = stub.pack_id();
  auto own_named = [&](const TyData& d) -> std::optional<std::string_view> {
    const auto* n = d.get_if<TyData::Named>();
    // Path and kind must both match: packages that share a path but differ in kind count as
    // different ones.
    if (n && n->path == pid.path && n->kind == pid.kind) return n->name;
    return std::nullopt;
  };
  TyData d = t.data_of(ty);
  if (auto n = own_named(d)) return std::pair{*n, false};
  if (const auto* p = d.get_if<TyData::Ptr>())
    if (auto n = own_named(t.data_of(p->elem))) return std::pair{*n, true};
  return std::nullopt;
}

// Merges two struct declarations into one that has the fields of both, with the type parameters of
// the later. Gives nothing unless both bodies are structs. The result is a new declaration in `t`;
// neither input is changed.
std::optional<GenericId> same_generic_decl(TyTable& t, GenericId earlier, GenericId later) {
  const GenericDecl a = t.generic(earlier);
  const GenericDecl b = t.generic(later);
  // Kept as named locals because `sa` and `sb` point into them.
  TyData da = t.data_of(a.body);
  TyData db = t.data_of(b.body);
  const auto* sa = da.get_if<TyData::Struct>();
  const auto* sb = db.get_if<TyData::Struct>();
  if (!sa || !sb) return std::nullopt;

  std::vector<TParamPart> tparams = t.iter_generic_tparams(later);
  std::vector<Field> fields;
  absl::flat_hash_set<std::uint32_t> taken;  // field names as string ids of `t`
  // The earlier declaration goes first, so it decides both the order and the type of a shared
  // field. Earlier {a int, b int} and later {b string, c int} give {a int, b int, c int}.
  for (RecList l : {sa->fields, sb->fields}) {
    for (FieldId f : t.field_list(l)) {
      const Field& fr = t.field(f);
      // insert() reports false for a name already seen, which drops the repeated field. Comparing
      // string ids is enough, as both declarations live in the same table.
      if (taken.insert(fr.name).second) fields.push_back(fr);
    }
  }
  RecList flist = t.intern_fields(fields);
  TyId body = t.mk_ty(TyData::Struct{flist});
  RecList tps = t.intern_params(tparams);
  return t.intern_generic(GenericDecl{tps, body});
}

}  // namespace qelvish::go_ty
