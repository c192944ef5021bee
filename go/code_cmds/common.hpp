#pragma once
// The operations the code commands share, in one include: node queries (queries.hpp), sibling
// collections, counts and texts (siblings.hpp), tree edits (edits.hpp), names for new code
// (names.hpp), structural subtree hashes (subtree_hash.hpp), written names and their values
// (written.hpp) and the data flow of the enclosing function (func_df.hpp).
//
// Queries work on either tree layer unless they say otherwise: the offering side of a command
// reads the document's shared tree, the executing side its own editable copy. None of them
// reports an error for code that does not have the expected shape: they answer none. Edits are
// for editable trees only and leave layout to the printer the command runs afterwards.

#include "go/code_cmds/edits.hpp"
#include "go/code_cmds/func_df.hpp"
#include "go/code_cmds/names.hpp"
#include "go/code_cmds/queries.hpp"
#include "go/code_cmds/siblings.hpp"
#include "go/code_cmds/subtree_hash.hpp"
#include "go/code_cmds/written.hpp"
