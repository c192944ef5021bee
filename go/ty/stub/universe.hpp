#pragma once
// The builtin universe: the stub of the package "builtin" (kind Prod) with the predeclared types,
// constants and functions of Go. It is built in code, never read from a toolchain, and its types
// are interned in one fixed order, so its ids are the same in every run. Predeclared names are
// referred to as Named types of the path "builtin"; byte and uint8 (rune and int32) are one type.

#include <memory>

#include "go/lang/module/build_cfg.hpp"
#include "go/ty/stub/stub.hpp"

namespace qelvish::go_ty {

inline constexpr std::string_view kBuiltinPath = "builtin";

// The universe while still a builder (its table holds the types in their building order).
StubBuilder build_universe_builder();
// The frozen universe, as the project keeps and shares it.
std::shared_ptr<const Stub> build_universe();

// Whether a predeclared type name is an alias in Go (byte, rune, any). The universe stub holds
// every predeclared basic type as an alias of its basic type as well, but Go calls those defined
// types.
bool is_go_alias_name(std::string_view name);

// Whether a predeclared name exists in a language version: the universe holds every name of the
// newest Go, and "clear", "max" and "min" came with Go 1.21.
bool predeclared_in(std::string_view name, go_lang::GoVersion lang);

}  // namespace qelvish::go_ty
