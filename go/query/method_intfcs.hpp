#pragma once
// The interface methods that one method declaration implements, and the interface-side lookups
// that refactorings need, without the tables of intfc_methods.hpp and intfc_impl.hpp: the
// method's shape, the interface methods it implements, and the methods implementing one method
// of an interface. See intfc_methods.hpp for how implementations are decided.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/core/model/raw/raw_node.hpp"
#include "go/lang/module/go_pack.hpp"
#include "go/proj/find/ref_target.hpp"
#include "go/proj/snapshot.hpp"
#include "go/ty/stub/stub_idx.hpp"

namespace qelvish::go_ty {
class TyCtx;
}

namespace qelvish::go_query {

// The number of parameters a ParamList declares: the names of each spec, or 1 for a spec
// without names.
std::uint16_t count_params(const core::RawNode& param_list);

// The shape of a method from its name and its FuncSign.
go_ty::MethodShape method_shape(std::string_view name, const core::RawNode& sign);

// The interface methods that the method declared by `fn_decl` (a FnDecl of `pack`) implements,
// each once, in no particular order.
std::vector<go_proj::find::ExtRefTarget> find_method_intfc_methods(
    const go_proj::GoProjSnapshot& snap, const go_lang::GoPack& pack, const core::RawNode& fn_decl);

// The methods (Method targets on named, non-interface types) that implement the method `method`
// of the interface `intfc` declared in the package `cx` checks (find_intfc_impls); none when
// `intfc` is no interface of that package. In no particular order.
std::vector<go_proj::find::ExtRefTarget> intfc_method_impls(const go_proj::GoProjSnapshot& snap,
                                                            go_ty::TyCtx& cx,
                                                            std::string_view intfc,
                                                            std::string_view method);

}  // namespace qelvish::go_query
