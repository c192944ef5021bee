#pragma once
// Members of a type: the member walk, lookup by name, member collection and method sets.
//
// The walk is breadth first over everything a type leads to: a named or local type to its
// declaration's body (the named or local type is the body's owner), a type parameter to its
// constraint, a pointer to its element, a struct to its embedded fields, an interface to its
// embedded elements, an instance to its instantiated declaration. Each distinct type is visited
// once, so self-embedding types and interfaces embedding each other end; a walk also stops after
// a fixed number of types, since instances can lead to ever new instances. At a named type the
// walk finds its declared methods (from the package stubs), at a struct its fields, at an
// interface its own methods, at an instance of a named type that type's methods instantiated
// with the arguments, at a package name the package's declarations.
//
// Fields and interface methods name their owner: the Named or Local type whose declaration was
// opened, or the struct or interface type itself when it was reached another way.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "go/ty/rel/stub_members.hpp"

namespace qelvish::go_ty {

inline constexpr const char* kCantInstantiateMsg = "Can't instantiate type";

// The first member named `name` in walk order. Members found through a named type of another
// package (path compared, kind not) are skipped when the name is unexported; package names
// have no members here.
std::optional<TyMember> find_member(TyCtx& cx, TyId ty, std::string_view name);
// The owner of the fields of the struct type that `ty` stands for (through aliases, defined
// types and instances): the Named or Local type whose declaration holds the struct, the struct
// type itself when none does; none when `ty` stands for no struct. A key of a composite literal
// of `ty` names a field of this owner, as a selector on a value of `ty` does.
std::optional<OwnedTyTarget> struct_fields_owner(TyCtx& cx, TyId ty);
// The fields that keys of a composite literal of `ty` may name, in declaration order: those of
// the struct `ty` stands for (as struct_fields_owner finds it, also through the pointer of an
// elided `&T`), an embedded field by its name; the fields promoted through embedded ones never.
// Each is owned as struct_fields_owner says. None when `ty` stands for no struct.
std::vector<TyMember> struct_lit_fields(TyCtx& cx, TyId ty);
// Every member reachable from the type, in walk order, unexported ones of other packages too.
// A method of a generic type whose instantiation fails is left out.
std::vector<TyMember> collect_members(TyCtx& cx, TyId ty);
// The method set of a type as Go defines it, sorted by name (bytes). A type T has the methods
// with value receivers declared on it and those promoted through embedded fields; *T, and any
// embedded *E on the way, add the methods with pointer receivers. A name declared at a shallower
// embedding level hides deeper ones; two methods of one name at one level, or a field and a
// method, collide and leave neither. An interface, or a type parameter, has its interface's
// methods; a pointer to an interface has none.
std::vector<TyMember> method_set_of(TyCtx& cx, TyId ty);

}  // namespace qelvish::go_ty
