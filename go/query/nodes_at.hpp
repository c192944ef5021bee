#pragma once
// Nodes of a file's shared tree found from an offset or from a node: the identifier at the
// cursor, the type definition or function declaration it names, the top-level declaration around
// a node, and whether a function is a test that `go test` runs. An offset past the end or a
// cursor on no identifier gives nothing.

#include <cstdint>
#include <optional>

#include "core/core/model/raw/raw_node.hpp"
#include "go/lang/module/go_file.hpp"

namespace qelvish::go_query {

// The identifier token touching an offset of the file: of the token that contains the offset or
// ends at it and the token that starts at it, the first that is an `Id`. None otherwise, also
// for an offset past the end.
std::optional<core::RawNode> find_id_at_offset(const go_lang::GoFile& file, std::uint64_t offset);
// The same from a node, the offset counted from that node's start.
std::optional<core::RawNode> find_id_at_offset_in_tree(core::RawNode node, std::uint64_t offset);

// The TyDefSpec / FnDecl whose name token is at the offset; none on any other identifier.
std::optional<core::RawNode> find_ty_def_spec_at_offset(const go_lang::GoFile& file,
                                                        std::uint64_t offset);
std::optional<core::RawNode> find_fn_decl_at_offset(const go_lang::GoFile& file,
                                                    std::uint64_t offset);

// Whether a FnDecl of `file` is a test that `go test -run '^Name$'` runs: a test of a test file
// (go/lang/module/test_entry.hpp) that the build configuration builds. Benchmarks, fuzz tests,
// examples and the test binary's main function are not.
bool is_test_func(const go_lang::GoFile& file, const core::RawNode& fn_decl);

// Whether the node is a top-level declaration: import, type, var/const, func, package clause or
// broken declaration.
bool is_top_decl(const core::RawNode& n);

// The outermost top-level declaration around a node, the node itself included; none for the
// root or a detached node.
std::optional<core::RawNode> enclosing_top_decl(const core::RawNode& node);

}  // namespace qelvish::go_query
