#pragma once
// The text edits of refactorings that edit copies of whole packages: for every file of the
// package as the request's snapshot knows it (those whose package clause names the package),
// the line diff from its current text to the text of the file with the same URL in the edited
// copy. An unchanged file gets an entry with no edits; files that exist only in the copy are
// not looked at; a copy that lacks a file of the package is a broken invariant of the caller.

#include <span>

#include "go/code_cmd/editor_change.hpp"
#include "go/lang/module/go_pack.hpp"
#include "go/proj/snapshot.hpp"

namespace qelvish::go_code_cmd {

// The edits of every edited package, each compared with the snapshot's package of the same
// id. A package the snapshot does not hold (or holds unloaded) gives nothing. When two copies
// hold the same file, the later one's entry wins.
FileEdits collect_file_edits(std::span<const go_lang::StGoPack> edited,
                             const go_proj::GoProjSnapshot& snap);

}  // namespace qelvish::go_code_cmd
