#pragma once
// Reference counts over every top-level declaration of a Go document ("no refs", "1 ref",
// "12 refs"), each a button that opens the references ("zorvantic.show.refs"). Struct fields
// are counted only with the fields flag. The same counts become code lenses over the declaring
// nodes, or inlay hints at the end of each declaration's first line ("| 3 refs"); all targets of
// the file are counted in one search of the packages that can refer to them. Both forms share
// their counts, which are kept across edits inside function bodies (ref_counts.hpp): a
// declaration counted once (by the lenses or by the hints of any window) is not counted again,
// and after such an edit only what the changed declarations refer to is counted anew.

#include <vector>

#include "go/lang_server/lenses/overlays/common.hpp"

namespace qelvish::go_ls::lenses::overlays {

// Lens form.
void provide_refs_overlays(const LensCtx& cx, bool fields, LensSink& sink);
// Hint form: hints in the document's lines, for the declarations that start on the lines of
// `window` (all of them without one).
void provide_refs_overlays(const LensCtx& cx, bool fields, const pos_conv::LineIndex& lines,
                           std::vector<lsp::InlayHint>& hints,
                           const std::optional<lsp::Range>& window = std::nullopt);

}  // namespace qelvish::go_ls::lenses::overlays
