#pragma once
// Implementation counts over the interfaces a Go document declares at the top level ("3 impls"
// over the interface, and over each of its own method elements the count of methods that
// implement it), each a button that opens them ("zorvantic.show.impls"). One implementation
// search per interface gives both; an interface with no methods gets nothing.

#include "go/lang_server/lenses/overlays/common.hpp"

namespace qelvish::go_ls::lenses::overlays {

void provide_intfc_impls_overlays(const LensCtx& cx, LensSink& sink);

}  // namespace qelvish::go_ls::lenses::overlays
