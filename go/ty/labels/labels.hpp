#pragma once
// Function labels. A Go label belongs to the whole body of the function that declares it (goto,
// break and continue may name it before its statement) but not to function literals inside
// it, which have labels of their own. declare_fn_labels fills a body's LabelScope before the
// body is walked; collect_fn_labels lists the labels for completion and node contexts.
//
// Both walk the statements of one body (block children, if/switch/select/for bodies, the
// statements of case clauses, which are siblings in the switch's body block) and never enter
// expressions. Of two labels with one name the later wins in a scope; a list keeps both.
// Templates over the handle type (core::RawRef, core::StNode), instantiated in labels.cpp.

#include <cstdint>
#include <string>
#include <vector>

#include "core/core/base/fn_ref.hpp"

#include "core/intern/interner.hpp"
#include "go/ty/ty/decl_ref.hpp"

namespace qelvish::go_ty {

// Interned label name -> the label's reference (label_scope.hpp).
struct LabelScope;

// `body` is a function body (a BlockStmt), or any statement.
template <typename N>
void declare_fn_labels(const N& body, intern::Interner& interner, LabelScope& scope);
// The same with the label names interned by `intern`.
template <typename N>
void declare_fn_labels(const N& body, core::FnRef<std::uint32_t(std::string_view)> intern,
                       LabelScope& scope);
template <typename N>
void collect_fn_labels(const N& body, std::vector<BasicDeclRef<std::string>>& out);

// The body of the nearest enclosing FnDecl or FnLitExpr of a node (the node itself counts).
template <typename N>
std::optional<N> enclosing_fn_body(const N& n);

}  // namespace qelvish::go_ty
