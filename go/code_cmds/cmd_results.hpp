#pragma once
// Answers of commands that edit a copy of the document's package or refuse to run, apart from
// ty_at_place.hpp, so a command that only builds such an answer needs no type table.

#include <cstdint>
#include <string>

#include "go/code_cmd/editor_change.hpp"
#include "go/lang/module/go_pack.hpp"

namespace qelvish::go_code_cmds {

// The edits of a command that edited a copy of the document's package: the document's (also
// when empty) and those of the other files it changed. A change of a file with skipped bodies
// throws CmdFailure (refused, go_code_cmd::skipped_bodies_refusal).
go_code_cmd::FileEdits changed_file_edits(const go_lang::GoPack& old_pack,
                                          const go_lang::StGoPack& edited, const url::Url& doc);

// The answer of a command that refuses: no edit, the reason shown at `offset` of the document.
go_code_cmd::CodeCmdResult refusal(const url::Url& doc, std::uint32_t offset, std::string why);

}  // namespace qelvish::go_code_cmds
