#pragma once
// The interface methods that a method declaration implements.
//
// The project's interface-method index names the interfaces that declare a method of the same
// shape (name, parameter count, result count); only those are checked, with the type checker's
// implementation test, against the receiver's named type (the pointer flag of the receiver is
// not applied). Each interface that the type implements gives one Method target naming the
// interface's method (`ptr` false). A declaration without a readable receiver or signature gives
// nothing.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/core/model/raw/raw_node.hpp"
#include "go/lang/module/go_pack.hpp"
#include "go/proj/find/ref_target.hpp"
#include "go/proj/proj.hpp"
#include "go/ty/stub/stub_idx.hpp"

namespace qelvish::go_ls::handlers {

// The number of parameters a ParamList declares: the names of each spec, or 1 for a spec
// without names.
std::uint16_t count_params(const core::RawNode& param_list);

// The shape of a method from its name and its FuncSign.
go_ty::MethodShape method_shape(std::string_view name, const core::RawNode& sign);

// The interface methods that the method declared by `fn_decl` (a FnDecl of `pack`) implements,
// each once, in no particular order.
std::vector<go_proj::find::ExtRefTarget> find_method_intfc_methods(
    const go_proj::GoProjSnapshot& snap, const go_lang::GoPack& pack, const core::RawNode& fn_decl);

}  // namespace qelvish::go_ls::handlers
