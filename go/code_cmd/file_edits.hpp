#pragma once
// The text edits of refactorings that edit copies of whole packages: for every file of the
// package as the request's snapshot knows it (those whose package clause names the package),
// the line diff from its current text to the text of the file with the same URL in the edited
// copy. An unchanged file gets an entry with no edits; files that exist only in the copy are
// not looked at; a copy that lacks a file of the package is a broken invariant of the caller.
//
// The edit guard: no refactoring changes a file whose function bodies were skipped
// (go_lang::decls_only_size: huge generated files). Its trees hold no statements, so whatever a
// refactoring decided about it was decided blind. Edits that change such a file are refused as a
// whole, with a message the user reads.

#include <expected>
#include <optional>
#include <span>
#include <string>

#include "core/core/base/fatal.hpp"

#include "go/code_cmd/editor_change.hpp"
#include "go/lang/module/go_pack.hpp"
#include "go/proj/snapshot.hpp"

namespace qelvish::go_code_cmd {

// The edits of every edited package, each compared with the snapshot's package of the same
// id. A package the snapshot does not hold (or holds unloaded) gives nothing. When two copies
// hold the same file, the later one's entry wins. An edit of a file with skipped bodies refuses
// the whole (skipped_bodies_refusal).
std::expected<FileEdits, core::Error> collect_file_edits(std::span<const go_lang::StGoPack> edited,
                                                         const go_proj::GoProjSnapshot& snap);

// "<file name> is larger than 10 MB: refactorings don't change it".
std::string skipped_bodies_refusal(const url::Url& url);

// The refusal of edits that change a file with skipped bodies (the first such file in URL
// order); none when every changed file is whole. A file with an empty edit list is unchanged.
// The file's text is the snapshot's, or, for the second form, that of the package the edits
// were computed from; a file neither knows (one the edits create) is whole.
std::optional<std::string> refuse_skipped_bodies(const FileEdits& edits,
                                                 const go_proj::GoProjSnapshot& snap);
std::optional<std::string> refuse_skipped_bodies(const FileEdits& edits,
                                                 const go_lang::GoPack& old_pack);
// Whether the snapshot's file at `url` has skipped bodies; false for a URL it does not know.
bool bodies_skipped_at(const go_proj::GoProjSnapshot& snap, const url::Url& url);

}  // namespace qelvish::go_code_cmd
