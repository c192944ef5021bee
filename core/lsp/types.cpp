// The field tables of the protocol records (types.hpp): member names in protocol order.
#include "core/lsp/types.hpp"

#include <limits>

#include "core/core/base/log.hpp"
#include "core/lsp/json_fields.hpp"

namespace qelvish::lsp {

namespace {

// Document versions are i32 in the protocol. An editor whose counter ran past that range still
// sends the document's text with it: the version is read wrapped into i32 (two's complement, as
// the counter would wrap) with a warning, so that the text is kept and every text still gets a
// version of its own. Anything but an integer fails as usual.
void read_doc_version(const Json& obj, int32_t& out) {
  // read_fields does not cover this member, so the missing-member error has to be raised by hand
  // here. Without this check the record would silently keep its default version of 0.
  auto it = obj.find("version");
  if (it == obj.end()) json_map::fail("missing field `version`");
  // is_number_integer is also true for unsigned numbers. The second test leaves this branch to
  // values stored as signed, such as -1, while a plain 5 parsed from text goes to the next branch.
  if (it->is_number_integer() && !it->is_number_unsigned()) {
    const int64_t v = it->get<int64_t>();
    // Widening to uint64_t first keeps the bit pattern, and the cut to uint32_t then keeps the low
    // 32 bits. -2147483649 becomes 0x7FFFFFFF and so 2147483647.
    out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
    // out is widened back to 64 bits for this test, so equality means nothing was cut off and no
    // warning is due.
    if (v == out) return;
  } else if (it->is_number_unsigned()) {
    // Read as uint64_t, because values above the int64_t maximum are possible here and would
    // change when fetched as signed.
    const uint64_t v = it->get<uint64_t>();
    // 2147483648 gives -2147483648, and 4294967297 gives 1.
    out = static_cast<int32_t>(static_cast<uint32_t>(v));
    // The test is against the i32 maximum and not against out, because comparing uint64_t with a
    // negative int32_t converts the latter to unsigned. 18446744073709551615 wraps to -1, which
    // would then compare equal and hide the warning.
    if (v <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return;
  } else {
    // A string, null, boolean or fraction is left to the ordinary int32_t read, so it fails with
    // the same error text as in other integer fields.
    try {
      json_map::read(*it, out);
    } catch (DecodeError& e) {
      // The value is read here without its field name, so the name is put in front by hand. The
      // exception is caught by reference, and the bare throw passes on the changed object.
      e.message = "field `version`: " + e.message;
      throw;
    }
    // No wrapping took place on this path, so the warning below must be skipped.
    return;
  }
  // Both wrapping branches arrive here. The logger is static, so it is looked up once, at the
  // first version out of range, and not for each message.
  static const log::Logger lg = log::get("qelvish_lsp::types");
  // dump() prints the number as the editor sent it, next to the wrapped value that the rest of the
  // server will see.
  lg->warn("document version {} is outside the protocol's i32 range; read as {}", it->dump(), out);
}

}  // namespace

// The table names uri alone. Adding version to it would send that member through the ordinary
// integer read in place of the wrapping one.
void read_record(const Json& j, VersionedTextDocumentIdentifier& out) {
  json_map::read_fields(j, out,
                        std::make_tuple(QELVISH_LSP_FIELD_(VersionedTextDocumentIdentifier, uri)));
  read_doc_version(j, out.version);
}
// Writing needs no special case, as the stored version already fits int32_t. A version that was
// wrapped on reading is written in its wrapped form, so 2147483648 goes back out as -2147483648.
void write_record(Json& j, const VersionedTextDocumentIdentifier& v) {
  json_map::write_fields(
      j, v,
      std::make_tuple(QELVISH_LSP_FIELD_LIST_(VersionedTextDocumentIdentifier, uri, version)));
}
// As with VersionedTextDocumentIdentifier, version is left out of the table and read separately.
// Losing this record to a large version would lose the full text of an opened document.
void read_record(const Json& j, TextDocumentItem& out) {
  json_map::read_fields(
      j, out, std::make_tuple(QELVISH_LSP_FIELD_LIST_(TextDocumentItem, uri, languageId, text)));
  read_doc_version(j, out.version);
}
void write_record(Json& j, const TextDocumentItem& v) {
  json_map::write_fields(
      j, v,
      std::make_tuple(QELVISH_LSP_FIELD_LIST_(TextDocumentItem, uri, languageId, version, text)));
}

// Records without special handling get their table from this macro. A member added to a struct in
// types.hpp must be added to its line here as well, or the mapping will not know it.
QELVISH_LSP_FIELDS(Position, line, character);
QELVISH_LSP_FIELDS(Range, start, end);
QELVISH_LSP_FIELDS(Location, uri, range);
QELVISH_LSP_FIELDS(LocationLink, originSelectionRange, targetUri, targetRange,
                   targetSelectionRange);
QELVISH_LSP_FIELDS(TextDocumentIdentifier, uri);
// This version uses the ordinary table, not read_doc_version, so it gets neither the wrapping nor
// the warning.
QELVISH_LSP_FIELDS(OptionalVersionedTextDocumentIdentifier, uri, version);
QELVISH_LSP_FIELDS(TextEdit, range, newText);
QELVISH_LSP_FIELDS(InsertReplaceEdit, newText, insert, replace);
QELVISH_LSP_FIELDS(Command, title, command, arguments);
QELVISH_LSP_FIELDS(MarkupContent, kind, value);
QELVISH_LSP_FIELDS(TextDocumentEdit, textDocument, edits);
QELVISH_LSP_FIELDS(CreateFileOptions, overwrite, ignoreIfExists);
QELVISH_LSP_FIELDS(CreateFile, kind, uri, options);
// The options member is a CreateFileOptions, so a change to that table also changes what a rename
// carries.
QELVISH_LSP_FIELDS(RenameFile, kind, oldUri, newUri, options);
QELVISH_LSP_FIELDS(DeleteFileOptions, recursive, ignoreIfNotExists);
QELVISH_LSP_FIELDS(DeleteFile, kind, uri, options);
QELVISH_LSP_FIELDS(WorkspaceEdit, changes, documentChanges, changeAnnotations);
QELVISH_LSP_FIELDS(CodeDescription, href);
QELVISH_LSP_FIELDS(DiagnosticRelatedInformation, location, message);
QELVISH_LSP_FIELDS(Diagnostic, range, severity, code, codeDescription, source, message, tags,
                   relatedInformation, data);
QELVISH_LSP_FIELDS(PublishDiagnosticsParams, uri, diagnostics, version);
QELVISH_LSP_FIELDS(WorkspaceFolder, uri, name);
QELVISH_LSP_FIELDS(ClientInfo, name, version);
QELVISH_LSP_FIELDS(InitializeParams, processId, clientInfo, locale, rootPath, rootUri,
                   initializationOptions, capabilities, trace, workspaceFolders);
QELVISH_LSP_FIELDS(TextDocumentSyncOptions, openClose, change, willSave, willSaveWaitUntil, save);
QELVISH_LSP_FIELDS(CompletionOptions, triggerCharacters, allCommitCharacters, resolveProvider);
QELVISH_LSP_FIELDS(SignatureHelpOptions, triggerCharacters, retriggerCharacters);
QELVISH_LSP_FIELDS(WorkspaceSymbolOptions, resolveProvider);
QELVISH_LSP_FIELDS(CodeLensOptions, resolveProvider);
QELVISH_LSP_FIELDS(CodeActionOptions, codeActionKinds, resolveProvider);
QELVISH_LSP_FIELDS(ExecuteCommandOptions, commands);
QELVISH_LSP_FIELDS(WorkspaceFoldersServerCapabilities, supported, changeNotifications);
QELVISH_LSP_FIELDS(FileOperationPatternOptions, ignoreCase);
QELVISH_LSP_FIELDS(FileOperationPattern, glob, matches, options);
QELVISH_LSP_FIELDS(FileOperationFilter, scheme, pattern);
QELVISH_LSP_FIELDS(FileOperationRegistrationOptions, filters);
QELVISH_LSP_FIELDS(FileOperationOptions, didCreate, willCreate, didRename, willRename, didDelete,
                   willDelete);
QELVISH_LSP_FIELDS(WorkspaceServerCapabilities, workspaceFolders, fileOperations);
QELVISH_LSP_FIELDS(ServerCapabilities, textDocumentSync, selectionRangeProvider, completionProvider,
                   signatureHelpProvider, definitionProvider, referencesProvider,
                   workspaceSymbolProvider, codeActionProvider, codeLensProvider,
                   documentFormattingProvider, documentRangeFormattingProvider,
                   executeCommandProvider, workspace, inlineValueProvider, inlayHintProvider);
QELVISH_LSP_FIELDS(ServerInfo, name, version);
QELVISH_LSP_FIELDS(InitializeResult, capabilities, serverInfo);
QELVISH_LSP_FIELDS(DidOpenTextDocumentParams, textDocument);
QELVISH_LSP_FIELDS(TextDocumentContentChangeEvent, range, rangeLength, text);
QELVISH_LSP_FIELDS(DidChangeTextDocumentParams, textDocument, contentChanges);
QELVISH_LSP_FIELDS(DidCloseTextDocumentParams, textDocument);
QELVISH_LSP_FIELDS(WillSaveTextDocumentParams, textDocument, reason);
QELVISH_LSP_FIELDS(DidSaveTextDocumentParams, textDocument, text);
QELVISH_LSP_FIELDS(SetTraceParams, value);
QELVISH_LSP_FIELDS(WorkspaceFoldersChangeEvent, added, removed);
QELVISH_LSP_FIELDS(DidChangeWorkspaceFoldersParams, event);
QELVISH_LSP_FIELDS(FileEvent, uri, type);
QELVISH_LSP_FIELDS(DidChangeWatchedFilesParams, changes);
QELVISH_LSP_FIELDS(TextDocumentPositionParams, textDocument, position);
QELVISH_LSP_FIELDS(ExecuteCommandParams, command, arguments);
QELVISH_LSP_FIELDS(FileRename, oldUri, newUri);
QELVISH_LSP_FIELDS(RenameFilesParams, files);
QELVISH_LSP_FIELDS(WorkspaceSymbolParams, query);
QELVISH_LSP_FIELDS(ReferenceContext, includeDeclaration);
QELVISH_LSP_FIELDS(ReferenceParams, textDocument, position, context);
QELVISH_LSP_FIELDS(ParameterInformation, label, documentation);
QELVISH_LSP_FIELDS(SignatureInformation, label, documentation, parameters, activeParameter);
QELVISH_LSP_FIELDS(SignatureHelp, signatures, activeSignature, activeParameter);
QELVISH_LSP_FIELDS(SignatureHelpContext, triggerKind, triggerCharacter, isRetrigger,
                   activeSignatureHelp);
QELVISH_LSP_FIELDS(SignatureHelpParams, textDocument, position, context);
QELVISH_LSP_FIELDS(CompletionContext, triggerKind, triggerCharacter);
QELVISH_LSP_FIELDS(CompletionParams, textDocument, position, context);
QELVISH_LSP_FIELDS(FormattingOptions, tabSize, insertSpaces, trimTrailingWhitespace,
                   insertFinalNewline, trimFinalNewlines);
QELVISH_LSP_FIELDS(DocumentFormattingParams, textDocument, options);
QELVISH_LSP_FIELDS(DocumentRangeFormattingParams, textDocument, range, options);
QELVISH_LSP_FIELDS(CodeActionContext, diagnostics, only, triggerKind);
QELVISH_LSP_FIELDS(CodeActionParams, textDocument, range, context);
QELVISH_LSP_FIELDS(CodeLensParams, textDocument);
QELVISH_LSP_FIELDS(InlayHintParams, textDocument, range);
QELVISH_LSP_FIELDS(InlineValueContext, frameId, stoppedLocation);
QELVISH_LSP_FIELDS(InlineValueParams, textDocument, range, context);
QELVISH_LSP_FIELDS(SelectionRangeParams, textDocument, positions);
QELVISH_LSP_FIELDS(SymbolInformation, name, kind, tags, deprecated, location, containerName);
QELVISH_LSP_FIELDS(UriLocation, uri);
QELVISH_LSP_FIELDS(WorkspaceSymbol, name, kind, tags, containerName, location, data);
QELVISH_LSP_FIELDS(CompletionItemLabelDetails, detail, description);
QELVISH_LSP_FIELDS(CompletionItem, label, labelDetails, kind, tags, detail, documentation,
                   deprecated, preselect, sortText, filterText, insertText, insertTextFormat,
                   insertTextMode, textEdit, textEditText, additionalTextEdits, commitCharacters,
                   command, data);
QELVISH_LSP_FIELDS(CompletionList, isIncomplete, items);
QELVISH_LSP_FIELDS(CodeActionDisabled, reason);
QELVISH_LSP_FIELDS(CodeAction, title, kind, diagnostics, isPreferred, disabled, edit, command,
                   data);
QELVISH_LSP_FIELDS(CodeLens, range, command, data);
QELVISH_LSP_FIELDS(InlayHintLabelPart, value, tooltip, location, command);
QELVISH_LSP_FIELDS(InlayHint, position, label, kind, textEdits, tooltip, paddingLeft, paddingRight,
                   data);
QELVISH_LSP_FIELDS(InlineValueText, range, text);
QELVISH_LSP_FIELDS(InlineValueVariableLookup, range, variableName, caseSensitiveLookup);
QELVISH_LSP_FIELDS(InlineValueEvaluatableExpression, range, expression);
QELVISH_LSP_FIELDS(FileSystemWatcher, globPattern, kind);
QELVISH_LSP_FIELDS(Registration, id, method, registerOptions);
QELVISH_LSP_FIELDS(RegistrationParams, registrations);
QELVISH_LSP_FIELDS(ConfigurationItem, scopeUri, section);
QELVISH_LSP_FIELDS(ConfigurationParams, items);

// A selection range nests one `parent` per level of the syntax it describes, which may be
// deeper than any stack allows: both directions walk the chain in a loop.
void read_record(const Json& j, SelectionRange& out) {
  // Ranges are gathered from the record itself outwards: entry 0 belongs to j and the last entry
  // to the outermost level. The nested value can only be built once the end of the chain is known.
  std::vector<Range> ranges;
  for (const Json* cur = &j;;) {
    SelectionRange level;
    try {
      // The table has range alone. Listing parent too would make read_fields call this function
      // again for every level, which is the recursion the loop replaces.
      json_map::read_fields(*cur, level,
                            std::make_tuple(json_map::field("range", &SelectionRange::range)));
    } catch (DecodeError& e) {
      // The prefix is added once for a failure at any level below the first, however deep it lies.
      // A failure in j itself keeps its message as it is.
      if (!ranges.empty()) e.message = "field `parent`: " + e.message;
      throw;
    }
    ranges.push_back(level.range);
    // A missing parent and a null one both end the chain.
    auto p = cur->find("parent");
    if (p == cur->end() || p->is_null()) break;
    // cur points into j, so no level of the JSON is copied. j is const here, which keeps the
    // pointer valid.
    cur = &*p;
  }
  // The loop above pushes a range before it can break, so ranges has at least one entry and back()
  // is valid.
  SelectionRange acc{ranges.back(), std::nullopt};
  // Wraps from the outermost level inwards. With three ranges i starts at 2 and the body sees 1,
  // then 0; with one range the body does not run. The test happens before the decrement, so the
  // unsigned index is not used after passing zero.
  for (std::size_t i = ranges.size() - 1; i-- > 0;) {
    SelectionRange next{ranges[i], Box<SelectionRange>(std::move(acc))};
    acc = std::move(next);
  }
  // out is assigned only after the whole chain was read, so a decoding error leaves it untouched.
  out = std::move(acc);
}

void write_record(Json& j, const SelectionRange& v) {
  // Holds borrowed pointers into v, innermost level first.
  std::vector<const SelectionRange*> chain;
  // The two stars open the optional and then the Box; taking the address avoids copying the rest
  // of the chain.
  for (const SelectionRange* s = &v; s; s = s->parent ? &**s->parent : nullptr) chain.push_back(s);
  Json acc;
  // Going backwards builds the outermost object first, so each finished object can be moved into
  // the next level as its parent.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    Json level = Json::object();
    json_map::write(level["range"], (*it)->range);
    // acc is null only on the first pass, so the outermost level is written without a parent
    // member and not with a null one.
    if (!acc.is_null()) level["parent"] = std::move(acc);
    acc = std::move(level);
  }
  j = std::move(acc);
}

}  // namespace qelvish::lsp
