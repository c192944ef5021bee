#pragma once
// Go's predeclared identifiers (the universe scope) and where a parsed text spells them other
// than as a plain reference.
//
// An identifier that spells a predeclared name refers to the universe unless a declaration of
// the same name is in scope (a block, function, file or package scope), or it is no reference at
// all (a declared name, a label, a field or method name, a selector's name), or it is the key of
// a composite literal's element (which the literal's type binds). predeclared_non_refs records,
// per text, the predeclared names that occur anywhere in such a place: a name it leaves out is,
// at every occurrence of the text outside selectors, a reference that only a package-level
// declaration can take from the universe.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/core/model/raw/raw_tree.hpp"

namespace qelvish::go_lang {

// The bit of a predeclared name (below 64); none for any other name.
std::optional<unsigned> predeclared_bit(std::string_view name);

// The bits of the predeclared names that the tree under `root` spells other than as a plain
// reference: declared anywhere (package level, file imports, parameters, receivers and their
// type parameters, local declarations), used as a label, a field or method name, or the key of a
// keyed element. Every bit for a tree with a syntax error or a skipped function body.
std::uint64_t predeclared_non_refs(const core::RawTree& t, core::NodeId root);

}  // namespace qelvish::go_lang
