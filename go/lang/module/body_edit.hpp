#pragma once
// Edits that stay inside one function body. Typing in a function changes nothing that other
// declarations see: the package's declarations, their types and documentation stay as they were,
// and only the trees of the edited file move. body_only_edit tells such an edit from any other.
//
// The test is exact, on both trees: the texts differ only between the braces of one top-level
// function's body in the old tree, and the new tree has the same top-level declarations, of the
// same kinds, at the same places (those after the body shifted by the change of length), with
// the function's body ending where the old one ended. Because the parser reads left to right and
// is at top level again after the body's closing brace, everything outside the body then parses
// as before. The old file's side is its top-level shape (TopShape), which a record keeps after its
// tree is dropped; the new file is parsed here.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/core/model/raw/node.hpp"

#include "go/lang/module/go_file.hpp"

namespace qelvish::go_lang {

// The top-level declarations of a parsed text: kind, range and, for a function with a body, the
// body's range. Small (one entry per top-level declaration), so records keep it when they drop
// their tree.
struct TopShape {
  struct Decl {
    core::NodeKind kind;
    std::uint32_t start = 0, len = 0;
    bool has_body = false;
    std::uint32_t body_start = 0, body_len = 0;
    // The predeclared names the declaration spells other than as a plain reference
    // (predeclared.hpp).
    std::uint64_t predeclared_non_refs = 0;
  };
  std::vector<Decl> decls;
  // The same for the whole text: kept with the shape, so that a search of a universe name reads
  // it without a tree.
  std::uint64_t predeclared_non_refs = ~std::uint64_t{0};
};

std::shared_ptr<const TopShape> top_shape_of(const core::RawTree& tree, core::NodeId root);

struct BodyEdit {
  // The start of the edited function declaration (the same in both texts).
  std::uint32_t decl_start = 0;
  // The new length minus the old one.
  std::int64_t delta = 0;
  // The bytes of the new text that differ from the old one: [changed_from, changed_to), empty
  // where bytes were only taken out.
  std::uint32_t changed_from = 0, changed_to = 0;
};

// The body edit that turns `old` into `now`, or none: when the texts are equal (nothing to
// tell), when the old file was never parsed (it has no shape), or when the change reaches
// outside a body.
std::optional<BodyEdit> body_only_edit(const GoFile& old, const GoFile& now);

}  // namespace qelvish::go_lang
