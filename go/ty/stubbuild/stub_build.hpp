#pragma once
// The package stub builder: the summary of one package's top-level declarations, and the
// type-check context in which it was made.
//
// build_pack_stub makes the package's TyChecker (which resolves the package) and fills the
// checker's StubBuilder in three passes over the files whose package clause names the package,
// files in package order and declarations in source order:
//   1. types and aliases (converted straight into the stub's table, type parameters as type
//      variables; a second struct definition of a name is merged into the first), variables and
//      constants with their written types (a placeholder error type where none is written), and
//      functions; methods are only put aside;
//   2. methods, once every type and alias name is known: under the receiver's base type, or,
//      when the receiver names an alias, under the type of this package it stands for (the
//      written name kept beside the method);
//   3. the types of constants and of untyped variables, computed by the checker (in whose
//      context an initialiser may use anything of the package) and copied into the stub's table.
// The caller owns the returned checker: the project's stub build freezes `stub` out of it, other
// clients keep checking files in it. Nothing in the source makes it fail: broken code gives error
// types, empty names or missing entries.
//
// One template over the tree layer L and the checker's client C; each client is one explicit
// instantiation in stubbuild/inst_<client>.cpp.

#include <memory>

#include "go/lang/module/go_pack.hpp"
#include "go/ty/check/checker.hpp"
#include "go/ty/stub/stub.hpp"

namespace qelvish::go_ty {

template <typename L, typename C>
std::unique_ptr<TyChecker<L, C>> build_pack_stub(const go_lang::BasicGoPack<L>& pack,
                                                 const StubProvider& provider, bool detailed_msgs);

// The project's stub build: the frozen stub of a package (no detailed messages).
std::shared_ptr<const Stub> build_frozen_stub(const go_lang::GoPack& pack,
                                              const StubProvider& provider);

extern template std::unique_ptr<TyChecker<core::SharedLayer, StubBuildClient>>
build_pack_stub<core::SharedLayer, StubBuildClient>(const go_lang::BasicGoPack<core::SharedLayer>&,
                                                    const StubProvider&, bool);
extern template std::unique_ptr<TyChecker<core::SharedLayer, RefSearchClient>>
build_pack_stub<core::SharedLayer, RefSearchClient>(const go_lang::BasicGoPack<core::SharedLayer>&,
                                                    const StubProvider&, bool);
extern template std::unique_ptr<TyChecker<core::StLayer, SourceModClient>>
build_pack_stub<core::StLayer, SourceModClient>(const go_lang::BasicGoPack<core::StLayer>&,
                                                const StubProvider&, bool);

}  // namespace qelvish::go_ty
