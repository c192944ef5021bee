#pragma once
// TextRange lives with the arena's basic records; this header is its home for
// code that only needs ranges.
#include "core/core/model/raw/node.hpp"
