#pragma once
// Protocol records: the parameters and results of the methods the server handles, with their
// JSON mapping (json_map.hpp). Member names are the protocol's; `integer` is int32_t,
// `uinteger` uint32_t, `DocumentUri`/`URI` a string, `LSPAny` a Json value.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "core/lsp/json_map.hpp"

namespace qelvish::lsp {

#define QELVISH_F(T, m) field(#m, &T::m)

// ---- Basic structures ----------------------------------------------------------------------

struct Position {
  uint32_t line = 0;
  uint32_t character = 0;  // UTF-16 code units
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(Position, line), QELVISH_F(Position, character));
  }
  bool operator==(const Position&) const = default;
};

struct Range {
  Position start;
  Position end;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(Range, start), QELVISH_F(Range, end));
  }
  bool operator==(const Range&) const = default;
};

struct Location {
  std::string uri;
  Range range;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(Location, uri), QELVISH_F(Location, range));
  }
  bool operator==(const Location&) const = default;
};

struct LocationLink {
  std::optional<Range> originSelectionRange;
  std::string targetUri;
  Range targetRange;
  Range targetSelectionRange;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(LocationLink, originSelectionRange),
                           QELVISH_F(LocationLink, targetUri), QELVISH_F(LocationLink, targetRange),
                           QELVISH_F(LocationLink, targetSelectionRange));
  }
  bool operator==(const LocationLink&) const = default;
};

struct TextDocumentIdentifier {
  std::string uri;
  static constexpr auto fields() { return std::make_tuple(QELVISH_F(TextDocumentIdentifier, uri)); }
  bool operator==(const TextDocumentIdentifier&) const = default;
};

struct VersionedTextDocumentIdentifier {
  std::string uri;
  int32_t version = 0;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(VersionedTextDocumentIdentifier, uri),
                           QELVISH_F(VersionedTextDocumentIdentifier, version));
  }
  bool operator==(const VersionedTextDocumentIdentifier&) const = default;
};

struct OptionalVersionedTextDocumentIdentifier {
  std::string uri;
  Nullable<int32_t> version;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(OptionalVersionedTextDocumentIdentifier, uri),
                           QELVISH_F(OptionalVersionedTextDocumentIdentifier, version));
  }
  bool operator==(const OptionalVersionedTextDocumentIdentifier&) const = default;
};

struct TextDocumentItem {
  std::string uri;
  std::string languageId;
  int32_t version = 0;
  std::string text;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(TextDocumentItem, uri), QELVISH_F(TextDocumentItem, languageId),
                           QELVISH_F(TextDocumentItem, version), QELVISH_F(TextDocumentItem, text));
  }
  bool operator==(const TextDocumentItem&) const = default;
};

struct TextEdit {
  Range range;
  std::string newText;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(TextEdit, range), QELVISH_F(TextEdit, newText));
  }
  bool operator==(const TextEdit&) const = default;
};

struct InsertReplaceEdit {
  std::string newText;
  Range insert;
  Range replace;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(InsertReplaceEdit, newText), QELVISH_F(InsertReplaceEdit, insert),
                           QELVISH_F(InsertReplaceEdit, replace));
  }
  bool operator==(const InsertReplaceEdit&) const = default;
};

struct Command {
  std::string title;
  std::string command;
  std::optional<std::vector<Json>> arguments;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(Command, title), QELVISH_F(Command, command),
                           QELVISH_F(Command, arguments));
  }
  bool operator==(const Command&) const = default;
};

struct MarkupContent {
  std::string kind;  // "plaintext" or "markdown"
  std::string value;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(MarkupContent, kind), QELVISH_F(MarkupContent, value));
  }
  bool operator==(const MarkupContent&) const = default;
};

// ---- Workspace edits -----------------------------------------------------------------------

struct TextDocumentEdit {
  OptionalVersionedTextDocumentIdentifier textDocument;
  std::vector<TextEdit> edits;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(TextDocumentEdit, textDocument), QELVISH_F(TextDocumentEdit, edits));
  }
  bool operator==(const TextDocumentEdit&) const = default;
};

struct CreateFileOptions {
  std::optional<bool> overwrite;
  std::optional<bool> ignoreIfExists;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(CreateFileOptions, overwrite), QELVISH_F(CreateFileOptions, ignoreIfExists));
  }
  bool operator==(const CreateFileOptions&) const = default;
};

struct CreateFile {
  std::string kind = "create";
  std::string uri;
  std::optional<CreateFileOptions> options;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(CreateFile, kind), QELVISH_F(CreateFile, uri), QELVISH_F(CreateFile, options));
  }
  bool operator==(const CreateFile&) const = default;
};

struct RenameFile {
  std::string kind = "rename";
  std::string oldUri;
  std::string newUri;
  std::optional<CreateFileOptions> options;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(RenameFile, kind), QELVISH_F(RenameFile, oldUri), QELVISH_F(RenameFile, newUri),
                           QELVISH_F(RenameFile, options));
  }
  bool operator==(const RenameFile&) const = default;
};

struct DeleteFileOptions {
  std::optional<bool> recursive;
  std::optional<bool> ignoreIfNotExists;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(DeleteFileOptions, recursive), QELVISH_F(DeleteFileOptions, ignoreIfNotExists));
  }
  bool operator==(const DeleteFileOptions&) const = default;
};

struct DeleteFile {
  std::string kind = "delete";
  std::string uri;
  std::optional<DeleteFileOptions> options;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(DeleteFile, kind), QELVISH_F(DeleteFile, uri), QELVISH_F(DeleteFile, options));
  }
  bool operator==(const DeleteFile&) const = default;
};

// The file operations carry a `kind` member, so TextDocumentEdit must be tried last.
using DocumentChange = std::variant<CreateFile, RenameFile, DeleteFile, TextDocumentEdit>;

struct WorkspaceEdit {
  std::optional<std::map<std::string, std::vector<TextEdit>>> changes;
  std::optional<std::vector<DocumentChange>> documentChanges;
  std::optional<Json> changeAnnotations;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(WorkspaceEdit, changes), QELVISH_F(WorkspaceEdit, documentChanges),
                           QELVISH_F(WorkspaceEdit, changeAnnotations));
  }
  bool operator==(const WorkspaceEdit&) const = default;
};

// ---- Diagnostics ---------------------------------------------------------------------------

struct CodeDescription {
  std::string href;
  static constexpr auto fields() { return std::make_tuple(QELVISH_F(CodeDescription, href)); }
  bool operator==(const CodeDescription&) const = default;
};

struct DiagnosticRelatedInformation {
  Location location;
  std::string message;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(DiagnosticRelatedInformation, location),
                           QELVISH_F(DiagnosticRelatedInformation, message));
  }
  bool operator==(const DiagnosticRelatedInformation&) const = default;
};

namespace diagnostic_severity {
inline constexpr int32_t Error = 1, Warning = 2, Information = 3, Hint = 4;
}
namespace diagnostic_tag {
inline constexpr int32_t Unnecessary = 1, Deprecated = 2;
}

struct Diagnostic {
  Range range;
  std::optional<int32_t> severity;
  std::optional<std::variant<int32_t, std::string>> code;
  std::optional<CodeDescription> codeDescription;
  std::optional<std::string> source;
  std::string message;
  std::optional<std::vector<int32_t>> tags;
  std::optional<std::vector<DiagnosticRelatedInformation>> relatedInformation;
  std::optional<Json> data;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(Diagnostic, range), QELVISH_F(Diagnostic, severity), QELVISH_F(Diagnostic, code),
                           QELVISH_F(Diagnostic, codeDescription), QELVISH_F(Diagnostic, source),
                           QELVISH_F(Diagnostic, message), QELVISH_F(Diagnostic, tags),
                           QELVISH_F(Diagnostic, relatedInformation), QELVISH_F(Diagnostic, data));
  }
  bool operator==(const Diagnostic&) const = default;
};

struct PublishDiagnosticsParams {
  std::string uri;
  std::vector<Diagnostic> diagnostics;
  std::optional<int32_t> version;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(PublishDiagnosticsParams, uri), QELVISH_F(PublishDiagnosticsParams, diagnostics),
                           QELVISH_F(PublishDiagnosticsParams, version));
  }
  bool operator==(const PublishDiagnosticsParams&) const = default;
};

// ---- Initialisation ------------------------------------------------------------------------

struct WorkspaceFolder {
  std::string uri;
  std::string name;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(WorkspaceFolder, uri), QELVISH_F(WorkspaceFolder, name));
  }
  bool operator==(const WorkspaceFolder&) const = default;
};

struct ClientInfo {
  std::string name;
  std::optional<std::string> version;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(ClientInfo, name), QELVISH_F(ClientInfo, version));
  }
  bool operator==(const ClientInfo&) const = default;
};

struct InitializeParams {
  Nullable<int32_t> processId;
  std::optional<ClientInfo> clientInfo;
  std::optional<std::string> locale;
  std::optional<std::string> rootPath;
  Nullable<std::string> rootUri;
  std::optional<Json> initializationOptions;
  Json capabilities;  // ClientCapabilities, kept as sent (an object)
  std::optional<std::string> trace;
  std::optional<std::vector<WorkspaceFolder>> workspaceFolders;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(InitializeParams, processId), QELVISH_F(InitializeParams, clientInfo),
                           QELVISH_F(InitializeParams, locale), QELVISH_F(InitializeParams, rootPath),
                           QELVISH_F(InitializeParams, rootUri), QELVISH_F(InitializeParams, initializationOptions),
                           QELVISH_F(InitializeParams, capabilities), QELVISH_F(InitializeParams, trace),
                           QELVISH_F(InitializeParams, workspaceFolders));
  }
  bool operator==(const InitializeParams&) const = default;
};

namespace text_document_sync_kind {
inline constexpr int32_t None = 0, Full = 1, Incremental = 2;
}

struct TextDocumentSyncOptions {
  std::optional<bool> openClose;
  std::optional<int32_t> change;
  std::optional<bool> willSave;
  std::optional<bool> willSaveWaitUntil;
  std::optional<Json> save;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(TextDocumentSyncOptions, openClose), QELVISH_F(TextDocumentSyncOptions, change),
                           QELVISH_F(TextDocumentSyncOptions, willSave),
                           QELVISH_F(TextDocumentSyncOptions, willSaveWaitUntil),
                           QELVISH_F(TextDocumentSyncOptions, save));
  }
  bool operator==(const TextDocumentSyncOptions&) const = default;
};

struct CompletionOptions {
  std::optional<std::vector<std::string>> triggerCharacters;
  std::optional<std::vector<std::string>> allCommitCharacters;
  std::optional<bool> resolveProvider;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(CompletionOptions, triggerCharacters),
                           QELVISH_F(CompletionOptions, allCommitCharacters),
                           QELVISH_F(CompletionOptions, resolveProvider));
  }
  bool operator==(const CompletionOptions&) const = default;
};

struct SignatureHelpOptions {
  std::optional<std::vector<std::string>> triggerCharacters;
  std::optional<std::vector<std::string>> retriggerCharacters;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(SignatureHelpOptions, triggerCharacters),
                           QELVISH_F(SignatureHelpOptions, retriggerCharacters));
  }
  bool operator==(const SignatureHelpOptions&) const = default;
};

struct WorkspaceSymbolOptions {
  std::optional<bool> resolveProvider;
  static constexpr auto fields() { return std::make_tuple(QELVISH_F(WorkspaceSymbolOptions, resolveProvider)); }
  bool operator==(const WorkspaceSymbolOptions&) const = default;
};

struct CodeLensOptions {
  std::optional<bool> resolveProvider;
  static constexpr auto fields() { return std::make_tuple(QELVISH_F(CodeLensOptions, resolveProvider)); }
  bool operator==(const CodeLensOptions&) const = default;
};

struct ExecuteCommandOptions {
  std::vector<std::string> commands;
  static constexpr auto fields() { return std::make_tuple(QELVISH_F(ExecuteCommandOptions, commands)); }
  bool operator==(const ExecuteCommandOptions&) const = default;
};

struct WorkspaceFoldersServerCapabilities {
  std::optional<bool> supported;
  std::optional<bool> changeNotifications;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(WorkspaceFoldersServerCapabilities, supported),
                           QELVISH_F(WorkspaceFoldersServerCapabilities, changeNotifications));
  }
  bool operator==(const WorkspaceFoldersServerCapabilities&) const = default;
};

struct FileOperationPatternOptions {
  std::optional<bool> ignoreCase;
  static constexpr auto fields() { return std::make_tuple(QELVISH_F(FileOperationPatternOptions, ignoreCase)); }
  bool operator==(const FileOperationPatternOptions&) const = default;
};

struct FileOperationPattern {
  std::string glob;
  std::optional<std::string> matches;  // "file" or "folder"
  std::optional<FileOperationPatternOptions> options;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(FileOperationPattern, glob), QELVISH_F(FileOperationPattern, matches),
                           QELVISH_F(FileOperationPattern, options));
  }
  bool operator==(const FileOperationPattern&) const = default;
};

struct FileOperationFilter {
  std::optional<std::string> scheme;
  FileOperationPattern pattern;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(FileOperationFilter, scheme), QELVISH_F(FileOperationFilter, pattern));
  }
  bool operator==(const FileOperationFilter&) const = default;
};

struct FileOperationRegistrationOptions {
  std::vector<FileOperationFilter> filters;
  static constexpr auto fields() { return std::make_tuple(QELVISH_F(FileOperationRegistrationOptions, filters)); }
  bool operator==(const FileOperationRegistrationOptions&) const = default;
};

struct FileOperationOptions {
  std::optional<FileOperationRegistrationOptions> didCreate;
  std::optional<FileOperationRegistrationOptions> willCreate;
  std::optional<FileOperationRegistrationOptions> didRename;
  std::optional<FileOperationRegistrationOptions> willRename;
  std::optional<FileOperationRegistrationOptions> didDelete;
  std::optional<FileOperationRegistrationOptions> willDelete;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(FileOperationOptions, didCreate), QELVISH_F(FileOperationOptions, willCreate),
                           QELVISH_F(FileOperationOptions, didRename), QELVISH_F(FileOperationOptions, willRename),
                           QELVISH_F(FileOperationOptions, didDelete), QELVISH_F(FileOperationOptions, willDelete));
  }
  bool operator==(const FileOperationOptions&) const = default;
};

struct WorkspaceServerCapabilities {
  std::optional<WorkspaceFoldersServerCapabilities> workspaceFolders;
  std::optional<FileOperationOptions> fileOperations;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(WorkspaceServerCapabilities, workspaceFolders),
                           QELVISH_F(WorkspaceServerCapabilities, fileOperations));
  }
  bool operator==(const WorkspaceServerCapabilities&) const = default;
};

// The members the server may announce; every other capability is absent.
struct ServerCapabilities {
  std::optional<TextDocumentSyncOptions> textDocumentSync;
  std::optional<bool> selectionRangeProvider;
  std::optional<CompletionOptions> completionProvider;
  std::optional<SignatureHelpOptions> signatureHelpProvider;
  std::optional<bool> definitionProvider;
  std::optional<bool> referencesProvider;
  std::optional<WorkspaceSymbolOptions> workspaceSymbolProvider;
  std::optional<bool> codeActionProvider;
  std::optional<CodeLensOptions> codeLensProvider;
  std::optional<bool> documentFormattingProvider;
  std::optional<bool> documentRangeFormattingProvider;
  std::optional<ExecuteCommandOptions> executeCommandProvider;
  std::optional<WorkspaceServerCapabilities> workspace;
  std::optional<bool> inlineValueProvider;
  std::optional<bool> inlayHintProvider;
  static constexpr auto fields() {
    return std::make_tuple(
        QELVISH_F(ServerCapabilities, textDocumentSync), QELVISH_F(ServerCapabilities, selectionRangeProvider),
        QELVISH_F(ServerCapabilities, completionProvider), QELVISH_F(ServerCapabilities, signatureHelpProvider),
        QELVISH_F(ServerCapabilities, definitionProvider), QELVISH_F(ServerCapabilities, referencesProvider),
        QELVISH_F(ServerCapabilities, workspaceSymbolProvider), QELVISH_F(ServerCapabilities, codeActionProvider),
        QELVISH_F(ServerCapabilities, codeLensProvider), QELVISH_F(ServerCapabilities, documentFormattingProvider),
        QELVISH_F(ServerCapabilities, documentRangeFormattingProvider),
        QELVISH_F(ServerCapabilities, executeCommandProvider), QELVISH_F(ServerCapabilities, workspace),
        QELVISH_F(ServerCapabilities, inlineValueProvider), QELVISH_F(ServerCapabilities, inlayHintProvider));
  }
  bool operator==(const ServerCapabilities&) const = default;
};

struct ServerInfo {
  std::string name;
  std::optional<std::string> version;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(ServerInfo, name), QELVISH_F(ServerInfo, version));
  }
  bool operator==(const ServerInfo&) const = default;
};

struct InitializeResult {
  ServerCapabilities capabilities;
  std::optional<ServerInfo> serverInfo;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(InitializeResult, capabilities), QELVISH_F(InitializeResult, serverInfo));
  }
  bool operator==(const InitializeResult&) const = default;
};

// `initialized` carries an empty object (its members are ignored) or an empty array.
struct InitializedParams {};

// ---- Document synchronisation --------------------------------------------------------------

struct DidOpenTextDocumentParams {
  TextDocumentItem textDocument;
  static constexpr auto fields() { return std::make_tuple(QELVISH_F(DidOpenTextDocumentParams, textDocument)); }
  bool operator==(const DidOpenTextDocumentParams&) const = default;
};

// With `range` an incremental change, without it the whole new text. `rangeLength` is ignored.
struct TextDocumentContentChangeEvent {
  std::optional<Range> range;
  std::optional<uint32_t> rangeLength;
  std::string text;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(TextDocumentContentChangeEvent, range),
                           QELVISH_F(TextDocumentContentChangeEvent, rangeLength),
                           QELVISH_F(TextDocumentContentChangeEvent, text));
  }
  bool operator==(const TextDocumentContentChangeEvent&) const = default;
};

struct DidChangeTextDocumentParams {
  VersionedTextDocumentIdentifier textDocument;
  std::vector<TextDocumentContentChangeEvent> contentChanges;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(DidChangeTextDocumentParams, textDocument),
                           QELVISH_F(DidChangeTextDocumentParams, contentChanges));
  }
  bool operator==(const DidChangeTextDocumentParams&) const = default;
};

struct DidCloseTextDocumentParams {
  TextDocumentIdentifier textDocument;
  static constexpr auto fields() { return std::make_tuple(QELVISH_F(DidCloseTextDocumentParams, textDocument)); }
  bool operator==(const DidCloseTextDocumentParams&) const = default;
};

struct WillSaveTextDocumentParams {
  TextDocumentIdentifier textDocument;
  int32_t reason = 1;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(WillSaveTextDocumentParams, textDocument),
                           QELVISH_F(WillSaveTextDocumentParams, reason));
  }
  bool operator==(const WillSaveTextDocumentParams&) const = default;
};

struct DidSaveTextDocumentParams {
  TextDocumentIdentifier textDocument;
  std::optional<std::string> text;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(DidSaveTextDocumentParams, textDocument), QELVISH_F(DidSaveTextDocumentParams, text));
  }
  bool operator==(const DidSaveTextDocumentParams&) const = default;
};

// `value` is "off", "messages" or "verbose"; anything else does not decode.
struct SetTraceParams {
  std::string value;
  static constexpr auto fields() { return std::make_tuple(QELVISH_F(SetTraceParams, value)); }
  bool operator==(const SetTraceParams&) const = default;
};

// ---- Workspace notifications ---------------------------------------------------------------

struct WorkspaceFoldersChangeEvent {
  std::vector<WorkspaceFolder> added;
  std::vector<WorkspaceFolder> removed;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(WorkspaceFoldersChangeEvent, added), QELVISH_F(WorkspaceFoldersChangeEvent, removed));
  }
  bool operator==(const WorkspaceFoldersChangeEvent&) const = default;
};

struct DidChangeWorkspaceFoldersParams {
  WorkspaceFoldersChangeEvent event;
  static constexpr auto fields() { return std::make_tuple(QELVISH_F(DidChangeWorkspaceFoldersParams, event)); }
  bool operator==(const DidChangeWorkspaceFoldersParams&) const = default;
};

namespace file_change_type {
inline constexpr int32_t Created = 1, Changed = 2, Deleted = 3;
}

struct FileEvent {
  std::string uri;
  int32_t type = 0;  // any number is read; 1 created, 2 changed, 3 deleted
  static constexpr auto fields() { return std::make_tuple(QELVISH_F(FileEvent, uri), QELVISH_F(FileEvent, type)); }
  bool operator==(const FileEvent&) const = default;
};

struct DidChangeWatchedFilesParams {
  std::vector<FileEvent> changes;
  static constexpr auto fields() { return std::make_tuple(QELVISH_F(DidChangeWatchedFilesParams, changes)); }
  bool operator==(const DidChangeWatchedFilesParams&) const = default;
};

// ---- Request parameters --------------------------------------------------------------------

struct TextDocumentPositionParams {
  TextDocumentIdentifier textDocument;
  Position position;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(TextDocumentPositionParams, textDocument),
                           QELVISH_F(TextDocumentPositionParams, position));
  }
  bool operator==(const TextDocumentPositionParams&) const = default;
};

struct ExecuteCommandParams {
  std::string command;
  std::optional<std::vector<Json>> arguments;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(ExecuteCommandParams, command), QELVISH_F(ExecuteCommandParams, arguments));
  }
  bool operator==(const ExecuteCommandParams&) const = default;
};

struct FileRename {
  std::string oldUri;
  std::string newUri;
  static constexpr auto fields() { return std::make_tuple(QELVISH_F(FileRename, oldUri), QELVISH_F(FileRename, newUri)); }
  bool operator==(const FileRename&) const = default;
};

struct RenameFilesParams {
  std::vector<FileRename> files;
  static constexpr auto fields() { return std::make_tuple(QELVISH_F(RenameFilesParams, files)); }
  bool operator==(const RenameFilesParams&) const = default;
};

struct WorkspaceSymbolParams {
  std::string query;
  static constexpr auto fields() { return std::make_tuple(QELVISH_F(WorkspaceSymbolParams, query)); }
  bool operator==(const WorkspaceSymbolParams&) const = default;
};

using GotoDefinitionParams = TextDocumentPositionParams;

struct ReferenceContext {
  bool includeDeclaration = false;
  static constexpr auto fields() { return std::make_tuple(QELVISH_F(ReferenceContext, includeDeclaration)); }
  bool operator==(const ReferenceContext&) const = default;
};

struct ReferenceParams {
  TextDocumentIdentifier textDocument;
  Position position;
  ReferenceContext context;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(ReferenceParams, textDocument), QELVISH_F(ReferenceParams, position),
                           QELVISH_F(ReferenceParams, context));
  }
  bool operator==(const ReferenceParams&) const = default;
};

struct ParameterInformation {
  // A label string, or [start, end) offsets into the signature label.
  std::variant<std::string, std::vector<uint32_t>> label;
  std::optional<std::variant<std::string, MarkupContent>> documentation;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(ParameterInformation, label), QELVISH_F(ParameterInformation, documentation));
  }
  bool operator==(const ParameterInformation&) const = default;
};

struct SignatureInformation {
  std::string label;
  std::optional<std::variant<std::string, MarkupContent>> documentation;
  std::optional<std::vector<ParameterInformation>> parameters;
  std::optional<uint32_t> activeParameter;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(SignatureInformation, label), QELVISH_F(SignatureInformation, documentation),
                           QELVISH_F(SignatureInformation, parameters), QELVISH_F(SignatureInformation, activeParameter));
  }
  bool operator==(const SignatureInformation&) const = default;
};

struct SignatureHelp {
  std::vector<SignatureInformation> signatures;
  std::optional<uint32_t> activeSignature;
  std::optional<uint32_t> activeParameter;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(SignatureHelp, signatures), QELVISH_F(SignatureHelp, activeSignature),
                           QELVISH_F(SignatureHelp, activeParameter));
  }
  bool operator==(const SignatureHelp&) const = default;
};

struct SignatureHelpContext {
  int32_t triggerKind = 1;
  std::optional<std::string> triggerCharacter;
  bool isRetrigger = false;
  std::optional<SignatureHelp> activeSignatureHelp;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(SignatureHelpContext, triggerKind), QELVISH_F(SignatureHelpContext, triggerCharacter),
                           QELVISH_F(SignatureHelpContext, isRetrigger),
                           QELVISH_F(SignatureHelpContext, activeSignatureHelp));
  }
  bool operator==(const SignatureHelpContext&) const = default;
};

struct SignatureHelpParams {
  TextDocumentIdentifier textDocument;
  Position position;
  std::optional<SignatureHelpContext> context;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(SignatureHelpParams, textDocument), QELVISH_F(SignatureHelpParams, position),
                           QELVISH_F(SignatureHelpParams, context));
  }
  bool operator==(const SignatureHelpParams&) const = default;
};

struct CompletionContext {
  int32_t triggerKind = 1;
  std::optional<std::string> triggerCharacter;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(CompletionContext, triggerKind), QELVISH_F(CompletionContext, triggerCharacter));
  }
  bool operator==(const CompletionContext&) const = default;
};

struct CompletionParams {
  TextDocumentIdentifier textDocument;
  Position position;
  std::optional<CompletionContext> context;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(CompletionParams, textDocument), QELVISH_F(CompletionParams, position),
                           QELVISH_F(CompletionParams, context));
  }
  bool operator==(const CompletionParams&) const = default;
};

struct FormattingOptions {
  uint32_t tabSize = 4;
  bool insertSpaces = true;
  std::optional<bool> trimTrailingWhitespace;
  std::optional<bool> insertFinalNewline;
  std::optional<bool> trimFinalNewlines;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(FormattingOptions, tabSize), QELVISH_F(FormattingOptions, insertSpaces),
                           QELVISH_F(FormattingOptions, trimTrailingWhitespace),
                           QELVISH_F(FormattingOptions, insertFinalNewline),
                           QELVISH_F(FormattingOptions, trimFinalNewlines));
  }
  bool operator==(const FormattingOptions&) const = default;
};

struct DocumentFormattingParams {
  TextDocumentIdentifier textDocument;
  FormattingOptions options;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(DocumentFormattingParams, textDocument), QELVISH_F(DocumentFormattingParams, options));
  }
  bool operator==(const DocumentFormattingParams&) const = default;
};

struct DocumentRangeFormattingParams {
  TextDocumentIdentifier textDocument;
  Range range;
  FormattingOptions options;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(DocumentRangeFormattingParams, textDocument),
                           QELVISH_F(DocumentRangeFormattingParams, range),
                           QELVISH_F(DocumentRangeFormattingParams, options));
  }
  bool operator==(const DocumentRangeFormattingParams&) const = default;
};

struct CodeActionContext {
  std::vector<Diagnostic> diagnostics;
  std::optional<std::vector<std::string>> only;
  std::optional<int32_t> triggerKind;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(CodeActionContext, diagnostics), QELVISH_F(CodeActionContext, only),
                           QELVISH_F(CodeActionContext, triggerKind));
  }
  bool operator==(const CodeActionContext&) const = default;
};

struct CodeActionParams {
  TextDocumentIdentifier textDocument;
  Range range;
  CodeActionContext context;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(CodeActionParams, textDocument), QELVISH_F(CodeActionParams, range),
                           QELVISH_F(CodeActionParams, context));
  }
  bool operator==(const CodeActionParams&) const = default;
};

struct CodeLensParams {
  TextDocumentIdentifier textDocument;
  static constexpr auto fields() { return std::make_tuple(QELVISH_F(CodeLensParams, textDocument)); }
  bool operator==(const CodeLensParams&) const = default;
};

struct InlayHintParams {
  TextDocumentIdentifier textDocument;
  Range range;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(InlayHintParams, textDocument), QELVISH_F(InlayHintParams, range));
  }
  bool operator==(const InlayHintParams&) const = default;
};

struct InlineValueContext {
  int32_t frameId = 0;
  Range stoppedLocation;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(InlineValueContext, frameId), QELVISH_F(InlineValueContext, stoppedLocation));
  }
  bool operator==(const InlineValueContext&) const = default;
};

struct InlineValueParams {
  TextDocumentIdentifier textDocument;
  Range range;
  InlineValueContext context;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(InlineValueParams, textDocument), QELVISH_F(InlineValueParams, range),
                           QELVISH_F(InlineValueParams, context));
  }
  bool operator==(const InlineValueParams&) const = default;
};

struct SelectionRangeParams {
  TextDocumentIdentifier textDocument;
  std::vector<Position> positions;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(SelectionRangeParams, textDocument), QELVISH_F(SelectionRangeParams, positions));
  }
  bool operator==(const SelectionRangeParams&) const = default;
};

// ---- Request results -----------------------------------------------------------------------

struct SymbolInformation {
  std::string name;
  int32_t kind = 0;
  std::optional<std::vector<int32_t>> tags;
  std::optional<bool> deprecated;
  Location location;
  std::optional<std::string> containerName;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(SymbolInformation, name), QELVISH_F(SymbolInformation, kind),
                           QELVISH_F(SymbolInformation, tags), QELVISH_F(SymbolInformation, deprecated),
                           QELVISH_F(SymbolInformation, location), QELVISH_F(SymbolInformation, containerName));
  }
  bool operator==(const SymbolInformation&) const = default;
};

// A workspace symbol's location before it is resolved: only the document.
struct UriLocation {
  std::string uri;
  static constexpr auto fields() { return std::make_tuple(QELVISH_F(UriLocation, uri)); }
  bool operator==(const UriLocation&) const = default;
};

struct WorkspaceSymbol {
  std::string name;
  int32_t kind = 0;
  std::optional<std::vector<int32_t>> tags;
  std::optional<std::string> containerName;
  std::variant<Location, UriLocation> location;
  std::optional<Json> data;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(WorkspaceSymbol, name), QELVISH_F(WorkspaceSymbol, kind),
                           QELVISH_F(WorkspaceSymbol, tags), QELVISH_F(WorkspaceSymbol, containerName),
                           QELVISH_F(WorkspaceSymbol, location), QELVISH_F(WorkspaceSymbol, data));
  }
  bool operator==(const WorkspaceSymbol&) const = default;
};

struct CompletionItemLabelDetails {
  std::optional<std::string> detail;
  std::optional<std::string> description;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(CompletionItemLabelDetails, detail),
                           QELVISH_F(CompletionItemLabelDetails, description));
  }
  bool operator==(const CompletionItemLabelDetails&) const = default;
};

struct CompletionItem {
  std::string label;
  std::optional<CompletionItemLabelDetails> labelDetails;
  std::optional<int32_t> kind;
  std::optional<std::vector<int32_t>> tags;
  std::optional<std::string> detail;
  std::optional<std::variant<std::string, MarkupContent>> documentation;
  std::optional<bool> deprecated;
  std::optional<bool> preselect;
  std::optional<std::string> sortText;
  std::optional<std::string> filterText;
  std::optional<std::string> insertText;
  std::optional<int32_t> insertTextFormat;
  std::optional<int32_t> insertTextMode;
  std::optional<std::variant<TextEdit, InsertReplaceEdit>> textEdit;
  std::optional<std::string> textEditText;
  std::optional<std::vector<TextEdit>> additionalTextEdits;
  std::optional<std::vector<std::string>> commitCharacters;
  std::optional<Command> command;
  std::optional<Json> data;
  static constexpr auto fields() {
    return std::make_tuple(
        QELVISH_F(CompletionItem, label), QELVISH_F(CompletionItem, labelDetails), QELVISH_F(CompletionItem, kind),
        QELVISH_F(CompletionItem, tags), QELVISH_F(CompletionItem, detail), QELVISH_F(CompletionItem, documentation),
        QELVISH_F(CompletionItem, deprecated), QELVISH_F(CompletionItem, preselect), QELVISH_F(CompletionItem, sortText),
        QELVISH_F(CompletionItem, filterText), QELVISH_F(CompletionItem, insertText),
        QELVISH_F(CompletionItem, insertTextFormat), QELVISH_F(CompletionItem, insertTextMode),
        QELVISH_F(CompletionItem, textEdit), QELVISH_F(CompletionItem, textEditText),
        QELVISH_F(CompletionItem, additionalTextEdits), QELVISH_F(CompletionItem, commitCharacters),
        QELVISH_F(CompletionItem, command), QELVISH_F(CompletionItem, data));
  }
  bool operator==(const CompletionItem&) const = default;
};

struct CompletionList {
  bool isIncomplete = false;
  std::vector<CompletionItem> items;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(CompletionList, isIncomplete), QELVISH_F(CompletionList, items));
  }
  bool operator==(const CompletionList&) const = default;
};

struct CodeActionDisabled {
  std::string reason;
  static constexpr auto fields() { return std::make_tuple(QELVISH_F(CodeActionDisabled, reason)); }
  bool operator==(const CodeActionDisabled&) const = default;
};

struct CodeAction {
  std::string title;
  std::optional<std::string> kind;
  std::optional<std::vector<Diagnostic>> diagnostics;
  std::optional<bool> isPreferred;
  std::optional<CodeActionDisabled> disabled;
  std::optional<WorkspaceEdit> edit;
  std::optional<Command> command;
  std::optional<Json> data;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(CodeAction, title), QELVISH_F(CodeAction, kind), QELVISH_F(CodeAction, diagnostics),
                           QELVISH_F(CodeAction, isPreferred), QELVISH_F(CodeAction, disabled),
                           QELVISH_F(CodeAction, edit), QELVISH_F(CodeAction, command), QELVISH_F(CodeAction, data));
  }
  bool operator==(const CodeAction&) const = default;
};

// A code-action answer item: a command (title and command string) or a code action. Decoding
// tries Command first, which needs a string `command`; a CodeAction's `command` is an object.
using CodeActionOrCommand = std::variant<Command, CodeAction>;

struct CodeLens {
  Range range;
  std::optional<Command> command;
  std::optional<Json> data;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(CodeLens, range), QELVISH_F(CodeLens, command), QELVISH_F(CodeLens, data));
  }
  bool operator==(const CodeLens&) const = default;
};

struct InlayHintLabelPart {
  std::string value;
  std::optional<std::variant<std::string, MarkupContent>> tooltip;
  std::optional<Location> location;
  std::optional<Command> command;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(InlayHintLabelPart, value), QELVISH_F(InlayHintLabelPart, tooltip),
                           QELVISH_F(InlayHintLabelPart, location), QELVISH_F(InlayHintLabelPart, command));
  }
  bool operator==(const InlayHintLabelPart&) const = default;
};

namespace inlay_hint_kind {
inline constexpr int32_t Type = 1, Parameter = 2;
}

struct InlayHint {
  Position position;
  std::variant<std::string, std::vector<InlayHintLabelPart>> label;
  std::optional<int32_t> kind;
  std::optional<std::vector<TextEdit>> textEdits;
  std::optional<std::variant<std::string, MarkupContent>> tooltip;
  std::optional<bool> paddingLeft;
  std::optional<bool> paddingRight;
  std::optional<Json> data;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(InlayHint, position), QELVISH_F(InlayHint, label), QELVISH_F(InlayHint, kind),
                           QELVISH_F(InlayHint, textEdits), QELVISH_F(InlayHint, tooltip),
                           QELVISH_F(InlayHint, paddingLeft), QELVISH_F(InlayHint, paddingRight),
                           QELVISH_F(InlayHint, data));
  }
  bool operator==(const InlayHint&) const = default;
};

struct InlineValueText {
  Range range;
  std::string text;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(InlineValueText, range), QELVISH_F(InlineValueText, text));
  }
  bool operator==(const InlineValueText&) const = default;
};

struct InlineValueVariableLookup {
  Range range;
  std::optional<std::string> variableName;
  bool caseSensitiveLookup = false;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(InlineValueVariableLookup, range),
                           QELVISH_F(InlineValueVariableLookup, variableName),
                           QELVISH_F(InlineValueVariableLookup, caseSensitiveLookup));
  }
  bool operator==(const InlineValueVariableLookup&) const = default;
};

struct InlineValueEvaluatableExpression {
  Range range;
  std::optional<std::string> expression;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(InlineValueEvaluatableExpression, range),
                           QELVISH_F(InlineValueEvaluatableExpression, expression));
  }
  bool operator==(const InlineValueEvaluatableExpression&) const = default;
};

using InlineValue = std::variant<InlineValueText, InlineValueVariableLookup, InlineValueEvaluatableExpression>;

struct SelectionRange {
  Range range;
  std::optional<Box<SelectionRange>> parent;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(SelectionRange, range), QELVISH_F(SelectionRange, parent));
  }
  bool operator==(const SelectionRange&) const = default;
};

// ---- Result types of the request methods ---------------------------------------------------
// An absent optional result is answered with null.

using DefinitionResult =
    std::optional<std::variant<Location, std::vector<Location>, std::vector<LocationLink>>>;
using ReferencesResult = std::optional<std::vector<Location>>;
using SignatureHelpResult = std::optional<SignatureHelp>;
using CompletionResult = std::optional<std::variant<std::vector<CompletionItem>, CompletionList>>;
using FormattingResult = std::optional<std::vector<TextEdit>>;  // both formatting requests
using CodeActionResult = std::optional<std::vector<CodeActionOrCommand>>;
using CodeLensResult = std::optional<std::vector<CodeLens>>;
using InlayHintResult = std::optional<std::vector<InlayHint>>;
using InlineValueResult = std::optional<std::vector<InlineValue>>;
using SelectionRangeResult = std::optional<std::vector<SelectionRange>>;
using WorkspaceSymbolResult =
    std::optional<std::variant<std::vector<SymbolInformation>, std::vector<WorkspaceSymbol>>>;
using WorkspaceSymbolResolveResult = WorkspaceSymbol;
using WillRenameFilesResult = std::optional<WorkspaceEdit>;
using ExecuteCommandResult = Json;

// ---- Server-to-client requests -------------------------------------------------------------

struct FileSystemWatcher {
  std::variant<std::string, Json> globPattern;
  std::optional<uint32_t> kind;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(FileSystemWatcher, globPattern), QELVISH_F(FileSystemWatcher, kind));
  }
  bool operator==(const FileSystemWatcher&) const = default;
};

struct Registration {
  std::string id;
  std::string method;
  std::optional<Json> registerOptions;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(Registration, id), QELVISH_F(Registration, method),
                           QELVISH_F(Registration, registerOptions));
  }
  bool operator==(const Registration&) const = default;
};

struct RegistrationParams {
  std::vector<Registration> registrations;
  static constexpr auto fields() { return std::make_tuple(QELVISH_F(RegistrationParams, registrations)); }
  bool operator==(const RegistrationParams&) const = default;
};

struct ConfigurationItem {
  std::optional<std::string> scopeUri;
  std::optional<std::string> section;
  static constexpr auto fields() {
    return std::make_tuple(QELVISH_F(ConfigurationItem, scopeUri), QELVISH_F(ConfigurationItem, section));
  }
  bool operator==(const ConfigurationItem&) const = default;
};

struct ConfigurationParams {
  std::vector<ConfigurationItem> items;
  static constexpr auto fields() { return std::make_tuple(QELVISH_F(ConfigurationParams, items)); }
  bool operator==(const ConfigurationParams&) const = default;
};

#undef QELVISH_F

}  // namespace qelvish::lsp
