#pragma once
// textDocument/formatting and textDocument/rangeFormatting. Each request parses the document's
// text into an editable tree of its own, lays out its whitespace with the Go printer (the whole
// file, or the statements and declarations the range covers, go/fmt/range.hpp) and answers the
// line edits between the old and the new text. The client's formatting options are not read.
//
// The text is the open document's (format_open_*: taken from the store, no project needed), else
// the project's text of the file.
//
// Answers: null for a document that is no Go file of the project (an open document: no `.go`
// file); an empty list for a file that is laid out already; no edits and a WARN when the printer
// cannot lay the file out; -32602 for a range whose end comes before its start.

#include "core/lang_server/common.hpp"
#include "go/proj/proj.hpp"

namespace qelvish::go_ls::handlers {

lang_server::HandlerResult<lsp::FormattingResult> format_doc(
    const lsp::DocumentFormattingParams& params, const go_proj::GoProjSnapshot& snap,
    const lang_server::DocsSnapshot& docs);

lang_server::HandlerResult<lsp::FormattingResult> format_doc_fragment(
    const lsp::DocumentRangeFormattingParams& params, const go_proj::GoProjSnapshot& snap,
    const lang_server::DocsSnapshot& docs);

lang_server::HandlerResult<lsp::FormattingResult> format_open_doc(
    const lsp::DocumentFormattingParams& params, const lang_server::OpenText& doc);

lang_server::HandlerResult<lsp::FormattingResult> format_open_doc_fragment(
    const lsp::DocumentRangeFormattingParams& params, const lang_server::OpenText& doc);

}  // namespace qelvish::go_ls::handlers
