/*
 * Builds the stub of Go's predeclared names: types first, then constants, then function
 * signatures, all interned in the builder's own table. Signatures refer to predeclared types as
 * Named types of the builtin package, while the entries for basic types carry the Basic types
 * themselves. The finished builder is either handed out for further use or frozen into a shared
 * stub.
 */
#include "go/ty/stub/universe.hpp"

#include <array>

namespace qelvish::go_ty {

StubBuilder build_universe_builder() {
  StubBuilder b("builtin", GoPackId{std::string(kBuiltinPath), GoPackKind::Prod});
  TyTable& t = b.table_mut();
  auto builtin = [&](std::string_view name) {
    return t.mk_ty(TyData::Named{kBuiltinPath, GoPackKind::Prod, name});
  };
  auto basic = [&](BasicKind k) { return t.mk_ty(TyData::Basic{k}); };

  // Naming a type needs no entry for it yet: "string" is only entered further down, by the
  // kAliases loop.
  TyId string_ref = builtin("string");
  b.add_alias(
      "any", t.mk_ty(TyData::Intfc{t.empty_list(), t.intern_id_list(std::span<const MethodId>())}));
  b.add_alias("bool", basic(BasicKind::Bool));
  b.add_alias("comparable", basic(BasicKind::Comparable));
  b.add_alias("complex64", basic(BasicKind::Complex64));
  b.add_alias("complex128", basic(BasicKind::Complex128));
  {
    SignId error_sign = t.mk_sign_from_lists({}, std::array{string_ref});
    MethodId error_method = t.intern_method(Method{t.intern_str("Error"), error_sign});
    RecList methods = t.intern_id_list(std::span<const MethodId>(&error_method, 1));
    TyId error_intfc = t.mk_ty(TyData::Intfc{t.empty_list(), methods});
    // Entered as a declared type, unlike the names around it, with an interface body whose one
    // method, Error, takes nothing and returns string.
    b.insert_ty("error", t.intern_generic(GenericDecl{t.empty_param_list(), error_intfc}));
  }
  // Two names may share a kind: byte and uint8 both give Uint8, rune and int32 both give Int32.
  static constexpr std::pair<std::string_view, BasicKind> kAliases[] = {
      {"float32", BasicKind::Float32}, {"float64", BasicKind::Float64},
      {"int", BasicKind::Int},         {"int8", BasicKind::Int8},
      {"int16", BasicKind::Int16},     {"int32", BasicKind::Int32},
      {"int64", BasicKind::Int64},     {"uint", BasicKind::Uint},
      {"uint8", BasicKind::Uint8},     {"uint16", BasicKind::Uint16},
      {"uint32", BasicKind::Uint32},   {"uint64", BasicKind::Uint64},
      {"byte", BasicKind::Uint8},      {"rune", BasicKind::Int32},
      {"string", BasicKind::String},   {"uintptr", BasicKind::UintPtr},
  };
  for (auto [name, kind] : kAliases) b.add_alias(name, basic(kind));

  // true and false are untyped bool constants: assignable to any type whose underlying type is
  // bool, bool by default.
  const TyId bool_const = t.mk_ty(TyData::Untyped{}, ConstKind::Bool);
  b.insert_var_const("true", bool_const, true);
  b.insert_var_const("false", bool_const, true);
  // No value is passed, so a lookup of iota returns a null value pointer, as it does for true,
  // false and nil.
  b.insert_var_const("iota", t.mk_ty(TyData::Untyped{}, ConstKind::Int), true);
  b.insert_var_const("nil", t.mk_ty(TyData::Nil{}), true);

  TyId any = builtin("any");
  TyId int_ = builtin("int");
  TyId var_any = t.mk_ty(TyData::Slice{true, any});
  // Signatures here are approximate. In Go the results of append, complex, imag, make, new and
  // real depend on the arguments, so their result lists stay empty; an empty list doesn't prove
  // that a call yields nothing.
  auto func = [&](std::string_view name, std::initializer_list<TyId> params,
                  std::initializer_list<TyId> results) {
    b.insert_func(name, t.mk_sign_from_lists(std::span(params.begin(), params.size()),
                                             std::span(results.begin(), results.size())));
  };
  func("append", {any, var_any}, {});
  func("cap", {any}, {int_});
  func("close", {any}, {});
  func("complex", {any, any}, {});
  func("copy", {any, any}, {int_});
  func("clear", {any}, {});
  func("delete", {any, any}, {});
  func("imag", {any}, {});
  func("len", {any}, {int_});
  func("make", {any, var_any}, {});
  {
    // max and min share one generic signature: a T, then var_t, giving T. The type variable and
    // the parameter must use the same name, "T". The constraint is any, so the signature alone
    // doesn't demand ordered operands.
    TyId tv = t.mk_ty(TyData::TyVar{"T"});
    TyId var_t = t.mk_ty(TyData::Slice{true, tv});
    ParamId tp = t.intern_param(Param::make(t.intern_str("T"), any));
    RecList tps = t.intern_id_list(std::span<const ParamId>(&tp, 1));
    TyList params = t.intern_ty_pair(tv, var_t);
    TyList results = t.intern_ty_list({tv});
    SignId minmax = t.intern_sign(Sign{tps, params, results});
    b.insert_func("max", minmax);
    b.insert_func("min", minmax);
  }
  func("new", {any}, {});
  func("panic", {any}, {});
  func("print", {var_any}, {});
  func("println", {var_any}, {});
  func("real", {any}, {});
  func("recover", {}, {any});
  return b;
}

// Nothing is cached: each call builds and freezes anew.
std::shared_ptr<const Stub> build_universe() {
  return freeze(build_universe_builder());
}

// The aliases section can't answer this, since it also holds int, string and the other basic
// types.
bool is_go_alias_name(std::string_view name) {
  return name == "byte" || name == "rune" || name == "any";
}

// Only the names added in Go 1.21 are gated. Any other string gives true, even one that isn't
// predeclared, so a true result doesn't show that the name exists.
bool predeclared_in(std::string_view name, go_lang::GoVersion lang) {
  if (name == "clear" || name == "max" || name == "min") return lang.at_least(21);
  return true;
}

}  // namespace qelvish::go_ty
