#pragma once
// The typed node view of Go trees over every handle type (owning, borrowed,
// editable; see core/core/model/layer.hpp): typed node types
// and sum types (typed.hpp), child accessors (children.hpp), walks
// (walks.hpp) and named accessors (access.hpp). Include this header only.

#include "go/lang/ast/access.hpp"
#include "go/lang/ast/children.hpp"
#include "go/lang/ast/typed.hpp"
#include "go/lang/ast/walks.hpp"
