/*
 * Defines the plain value types that carry Language Server Protocol messages between JSON and the
 * server's handlers. Small records such as Position and Range are held by value inside larger
 * ones, so a struct has to stand after those it contains. A member that may be missing is a
 * std::optional, one that may take several JSON shapes is a std::variant, and content the server
 * does not model stays a Json value. The order of variant alternatives matters, since decoding
 * tries them in turn. The QELVISH_LSP_RECORD line after a struct declares the mapping that
 * types.cpp defines.
 */
#pragma once
// Protocol records: the parameters and results of the methods the server handles. Each declares
// its JSON mapping here (json_map.hpp); the field tables are in types.cpp. Member names are the
// protocol's; `integer` is int32_t, `uinteger` uint32_t, `DocumentUri`/`URI` a string, `LSPAny` a
// Json value.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/lsp/json_map.hpp"

namespace qelvish::lsp {

// ---- Basic structures ----------------------------------------------------------------------

struct Position {
  // Counted from zero, so the first line of a document is 0.
  uint32_t line = 0;
  // Not a byte or code point count. In a line holding "a", an emoji outside the basic plane and
  // "b", the "b" is at character 3, because the emoji takes two units. Code that indexes UTF-8
  // text must convert first.
  uint32_t character = 0;  // UTF-16 code units
  bool operator==(const Position&) const = default;
};
QELVISH_LSP_RECORD(Position);

// Half open: end is the position just after the last character. From 2:4 to 2:7 covers three
// units, and equal positions make an empty range, which marks an insertion point. To take in a
// line ending, end goes to character 0 of the next line.
struct Range {
  Position start;
  Position end;
  bool operator==(const Range&) const = default;
};
QELVISH_LSP_RECORD(Range);

// The range is meaningful only against the text of the document that uri names.
struct Location {
  std::string uri;
  Range range;
  bool operator==(const Location&) const = default;
};
QELVISH_LSP_RECORD(Location);

// A richer form of Location for definition answers. originSelectionRange is in the requesting
// document, while the two target ranges are in targetUri.
struct LocationLink {
  std::optional<Range> originSelectionRange;
  std::string targetUri;
  Range targetRange;
  // The part to select, usually the name, which has to lie inside targetRange, the whole of the
  // definition.
  Range targetSelectionRange;
  bool operator==(const LocationLink&) const = default;
};
QELVISH_LSP_RECORD(LocationLink);

struct TextDocumentIdentifier {
  std::string uri;
  bool operator==(const TextDocumentIdentifier&) const = default;
};
QELVISH_LSP_RECORD(TextDocumentIdentifier);

struct VersionedTextDocumentIdentifier {
  std::string uri;
  // May be negative, since versions beyond the int32_t range are read wrapped. 2147483647 can be
  // followed by -2147483648, so a larger number does not prove a newer text.
  int32_t version = 0;
  bool operator==(const VersionedTextDocumentIdentifier&) const = default;
};
QELVISH_LSP_RECORD(VersionedTextDocumentIdentifier);

struct OptionalVersionedTextDocumentIdentifier {
  std::string uri;
  // Nullable and not optional: in the protocol this member is an integer or null, not one that may
  // be left out.
  Nullable<int32_t> version;
  bool operator==(const OptionalVersionedTextDocumentIdentifier&) const = default;
};
QELVISH_LSP_RECORD(OptionalVersionedTextDocumentIdentifier);

// The document as the editor opens it, with its full text. Later messages identify it by uri and
// do not repeat languageId.
struct TextDocumentItem {
  std::string uri;
  std::string languageId;
  // Read with the same wrapping as in VersionedTextDocumentIdentifier.
  int32_t version = 0;
  std::string text;
  bool operator==(const TextDocumentItem&) const = default;
};
QELVISH_LSP_RECORD(TextDocumentItem);

// An empty newText deletes the range, and an empty range inserts. When several edits are sent
// together, their ranges all refer to the text before any of them is applied.
struct TextEdit {
  Range range;
  std::string newText;
  bool operator==(const TextEdit&) const = default;
};
QELVISH_LSP_RECORD(TextEdit);

// Offers both ways of accepting a completion. With the cursor after "fo" in "foobar", insert
// covers characters 0 to 2 and replace covers 0 to 6. Both must start at the same place, with
// insert a prefix of replace.
struct InsertReplaceEdit {
  std::string newText;
  Range insert;
  Range replace;
  bool operator==(const InsertReplaceEdit&) const = default;
};
QELVISH_LSP_RECORD(InsertReplaceEdit);

// title is what the user sees and command is the identifier that is executed. The string type of
// command is also what separates this record from a CodeAction.
struct Command {
  std::string title;
  std::string command;
  // Kept as raw Json because the shape of the arguments depends on the command.
  std::optional<std::vector<Json>> arguments;
  bool operator==(const Command&) const = default;
};
QELVISH_LSP_RECORD(Command);

// Stands beside a plain string in the documentation and tooltip variants. One is a JSON object and
// the other a JSON string, so decoding can tell them apart.
struct MarkupContent {
  std::string kind;  // "plaintext" or "markdown"
  std::string value;
  bool operator==(const MarkupContent&) const = default;
};
QELVISH_LSP_RECORD(MarkupContent);

// ---- Workspace edits -----------------------------------------------------------------------

struct TextDocumentEdit {
  // Names the version the edits were computed for, so that a client can refuse them when its text
  // has moved on.
  OptionalVersionedTextDocumentIdentifier textDocument;
  // Ranges must not overlap, as they all refer to the same starting text.
  std::vector<TextEdit> edits;
  bool operator==(const TextDocumentEdit&) const = default;
};
QELVISH_LSP_RECORD(TextDocumentEdit);

// Shared by CreateFile and RenameFile. When both flags are true, overwrite wins over
// ignoreIfExists.
struct CreateFileOptions {
  std::optional<bool> overwrite;
  std::optional<bool> ignoreIfExists;
  bool operator==(const CreateFileOptions&) const = default;
};
QELVISH_LSP_RECORD(CreateFileOptions);

struct CreateFile {
  // The default fills in the discriminator, so code building this record need not set it. Changing
  // it would make the written operation unrecognisable to a client.
  std::string kind = "create";
  std::string uri;
  std::optional<CreateFileOptions> options;
  bool operator==(const CreateFile&) const = default;
};
QELVISH_LSP_RECORD(CreateFile);

struct RenameFile {
  // Together with the defaults of CreateFile and DeleteFile, this is what distinguishes the file
  // operations within DocumentChange.
  std::string kind = "rename";
  std::string oldUri;
  std::string newUri;
  std::optional<CreateFileOptions> options;
  bool operator==(const RenameFile&) const = default;
};
QELVISH_LSP_RECORD(RenameFile);

// Deletion has its own options: recursive is needed to remove a folder that is not empty.
struct DeleteFileOptions {
  std::optional<bool> recursive;
  std::optional<bool> ignoreIfNotExists;
  bool operator==(const DeleteFileOptions&) const = default;
};
QELVISH_LSP_RECORD(DeleteFileOptions);

struct DeleteFile {
  // Discriminator, set by default as in the other file operations.
  std::string kind = "delete";
  std::string uri;
  std::optional<DeleteFileOptions> options;
  bool operator==(const DeleteFile&) const = default;
};
QELVISH_LSP_RECORD(DeleteFile);

// The file operations carry a `kind` member, so TextDocumentEdit must be tried last.
using DocumentChange = std::variant<CreateFile, RenameFile, DeleteFile, TextDocumentEdit>;

// Two ways to describe edits. changes maps a document URI to its edits, while documentChanges can
// also carry versions and file operations; a client that supports the latter prefers it when both
// are present.
struct WorkspaceEdit {
  // A map, so each URI has one list, and all edits for a document must be gathered in it.
  std::optional<std::map<std::string, std::vector<TextEdit>>> changes;
  // Applied in the order given, so a CreateFile must come before the TextDocumentEdit that fills
  // the new file.
  std::optional<std::vector<DocumentChange>> documentChanges;
  // Passed through as raw Json, with no check of its shape here.
  std::optional<Json> changeAnnotations;
  bool operator==(const WorkspaceEdit&) const = default;
};
QELVISH_LSP_RECORD(WorkspaceEdit);

// ---- Diagnostics ---------------------------------------------------------------------------

struct CodeDescription {
  std::string href;
  bool operator==(const CodeDescription&) const = default;
};
QELVISH_LSP_RECORD(CodeDescription);

// Points from a diagnostic to another place that helps explain it, which may be in a different
// document.
struct DiagnosticRelatedInformation {
  Location location;
  std::string message;
  bool operator==(const DiagnosticRelatedInformation&) const = default;
};
QELVISH_LSP_RECORD(DiagnosticRelatedInformation);

namespace diagnostic_severity {
// Lower numbers are more severe, so "warning or worse" is severity <= Warning. They are plain
// integers, not an enum, to match the int32_t member of Diagnostic.
inline constexpr int32_t Error = 1, Warning = 2, Information = 3, Hint = 4;
}
namespace diagnostic_tag {
// Values for Diagnostic::tags. They affect how a client displays the range, such as faded or
// struck through, and are independent of severity.
inline constexpr int32_t Unnecessary = 1, Deprecated = 2;
}

struct Diagnostic {
  Range range;
  std::optional<int32_t> severity;
  // The number 42 and the string "42" are different codes: they land in different alternatives and
  // do not compare equal.
  std::optional<std::variant<int32_t, std::string>> code;
  std::optional<CodeDescription> codeDescription;
  std::optional<std::string> source;
  std::string message;
  // An empty list and an absent one are different values to operator==, here and in the other
  // optional lists.
  std::optional<std::vector<int32_t>> tags;
  std::optional<std::vector<DiagnosticRelatedInformation>> relatedInformation;
  // Clients hand this value back with the diagnostic in CodeActionContext, so whatever a code
  // action needs later can travel in it.
  std::optional<Json> data;
  bool operator==(const Diagnostic&) const = default;
};
QELVISH_LSP_RECORD(Diagnostic);

// Replaces everything published earlier for the same uri. Clearing a document's diagnostics
// therefore takes a message with an empty list, not the absence of a message.
struct PublishDiagnosticsParams {
  std::string uri;
  std::vector<Diagnostic> diagnostics;
  // Lets a client recognise results computed for a text it has since changed.
  std::optional<int32_t> version;
  bool operator==(const PublishDiagnosticsParams&) const = default;
};
QELVISH_LSP_RECORD(PublishDiagnosticsParams);

// ---- Initialisation ------------------------------------------------------------------------

struct WorkspaceFolder {
  std::string uri;
  std::string name;
  bool operator==(const WorkspaceFolder&) const = default;
};
QELVISH_LSP_RECORD(WorkspaceFolder);

// The name and version a client reports about itself; version may be missing even when the record
// is present.
struct ClientInfo {
  std::string name;
  std::optional<std::string> version;
  bool operator==(const ClientInfo&) const = default;
};
QELVISH_LSP_RECORD(ClientInfo);

struct InitializeParams {
  // Null when the server was not started by another process, so a null must not be taken for
  // process 0.
  Nullable<int32_t> processId;
  std::optional<ClientInfo> clientInfo;
  std::optional<std::string> locale;
  // The older way to give the root. Where rootUri is set as well, rootUri takes precedence.
  std::optional<std::string> rootPath;
  // Null when the editor has no folder open.
  Nullable<std::string> rootUri;
  std::optional<Json> initializationOptions;
  // Not optional, unlike initializationOptions: the client has to send it. A default-constructed
  // record holds a null Json here, not an empty object.
  Json capabilities;  // ClientCapabilities, kept as sent (an object)
  std::optional<std::string> trace;
  // Covers several roots, which rootPath and rootUri cannot express.
  std::optional<std::vector<WorkspaceFolder>> workspaceFolders;
  bool operator==(const InitializeParams&) const = default;
};
QELVISH_LSP_RECORD(InitializeParams);

namespace text_document_sync_kind {
// Values for TextDocumentSyncOptions::change. The choice decides which form of
// TextDocumentContentChangeEvent the client sends: whole texts for Full, ranged changes for
// Incremental.
inline constexpr int32_t None = 0, Full = 1, Incremental = 2;
}

struct TextDocumentSyncOptions {
  std::optional<bool> openClose;
  // One of the text_document_sync_kind values.
  std::optional<int32_t> change;
  std::optional<bool> willSave;
  std::optional<bool> willSaveWaitUntil;
  // Raw Json, because the protocol allows either a boolean or an options object here.
  std::optional<Json> save;
  bool operator==(const TextDocumentSyncOptions&) const = default;
};
QELVISH_LSP_RECORD(TextDocumentSyncOptions);

struct CompletionOptions {
  // Characters that make the client ask for completion by itself, in addition to its own rules for
  // typing identifiers.
  std::optional<std::vector<std::string>> triggerCharacters;
  std::optional<std::vector<std::string>> allCommitCharacters;
  // When true, a client may send a chosen item back to have its remaining details filled in.
  std::optional<bool> resolveProvider;
  bool operator==(const CompletionOptions&) const = default;
};
QELVISH_LSP_RECORD(CompletionOptions);

struct SignatureHelpOptions {
  std::optional<std::vector<std::string>> triggerCharacters;
  // These count only while signature help is already showing; triggerCharacters are what open it.
  std::optional<std::vector<std::string>> retriggerCharacters;
  bool operator==(const SignatureHelpOptions&) const = default;
};
QELVISH_LSP_RECORD(SignatureHelpOptions);

// With resolveProvider set, a WorkspaceSymbol may be answered with a bare UriLocation and have its
// range filled in later.
struct WorkspaceSymbolOptions {
  std::optional<bool> resolveProvider;
  bool operator==(const WorkspaceSymbolOptions&) const = default;
};
QELVISH_LSP_RECORD(WorkspaceSymbolOptions);

// With resolveProvider set, a CodeLens may first be sent without its command.
struct CodeLensOptions {
  std::optional<bool> resolveProvider;
  bool operator==(const CodeLensOptions&) const = default;
};
QELVISH_LSP_RECORD(CodeLensOptions);

// `resolveProvider`: code actions may come without their edit, which codeAction/resolve fills.
struct CodeActionOptions {
  // The kinds the server can produce, which clients use to build menus and to decide whether
  // asking is worthwhile.
  std::optional<std::vector<std::string>> codeActionKinds;
  std::optional<bool> resolveProvider;
  bool operator==(const CodeActionOptions&) const = default;
};
QELVISH_LSP_RECORD(CodeActionOptions);

struct ExecuteCommandOptions {
  // A client sends the server the commands named here, so an identifier used in a Command for the
  // server to run has to be in this list.
  std::vector<std::string> commands;
  bool operator==(const ExecuteCommandOptions&) const = default;
};
QELVISH_LSP_RECORD(ExecuteCommandOptions);

// supported says that the server handles several folders; changeNotifications asks to be told when
// folders are added or removed.
struct WorkspaceFoldersServerCapabilities {
  std::optional<bool> supported;
  std::optional<bool> changeNotifications;
  bool operator==(const WorkspaceFoldersServerCapabilities&) const = default;
};
QELVISH_LSP_RECORD(WorkspaceFoldersServerCapabilities);

struct FileOperationPatternOptions {
  std::optional<bool> ignoreCase;
  bool operator==(const FileOperationPatternOptions&) const = default;
};
QELVISH_LSP_RECORD(FileOperationPatternOptions);

struct FileOperationPattern {
  std::string glob;
  // When absent, the pattern applies to files and folders alike.
  std::optional<std::string> matches;  // "file" or "folder"
  std::optional<FileOperationPatternOptions> options;
  bool operator==(const FileOperationPattern&) const = default;
};
QELVISH_LSP_RECORD(FileOperationPattern);

struct FileOperationFilter {
  // When absent, the filter is not limited to one URI scheme.
  std::optional<std::string> scheme;
  FileOperationPattern pattern;
  bool operator==(const FileOperationFilter&) const = default;
};
QELVISH_LSP_RECORD(FileOperationFilter);

struct FileOperationRegistrationOptions {
  std::vector<FileOperationFilter> filters;
  bool operator==(const FileOperationRegistrationOptions&) const = default;
};
QELVISH_LSP_RECORD(FileOperationRegistrationOptions);

// Six independent registrations. The will members ask for a request before the operation, which
// can answer with edits; the did members ask for a notification afterwards. An absent member means
// the client need not send that message.
struct FileOperationOptions {
  std::optional<FileOperationRegistrationOptions> didCreate;
  std::optional<FileOperationRegistrationOptions> willCreate;
  std::optional<FileOperationRegistrationOptions> didRename;
  std::optional<FileOperationRegistrationOptions> willRename;
  std::optional<FileOperationRegistrationOptions> didDelete;
  std::optional<FileOperationRegistrationOptions> willDelete;
  bool operator==(const FileOperationOptions&) const = default;
};
QELVISH_LSP_RECORD(FileOperationOptions);

struct WorkspaceServerCapabilities {
  std::optional<WorkspaceFoldersServerCapabilities> workspaceFolders;
  std::optional<FileOperationOptions> fileOperations;
  bool operator==(const WorkspaceServerCapabilities&) const = default;
};
QELVISH_LSP_RECORD(WorkspaceServerCapabilities);

// The members the server may announce; every other capability is absent.
struct ServerCapabilities {
  // Nested options are optional as a whole, so leaving one absent announces no support, while a
  // present but empty record announces the feature with default options.
  std::optional<TextDocumentSyncOptions> textDocumentSync;
  std::optional<bool> selectionRangeProvider;
  std::optional<CompletionOptions> completionProvider;
  std::optional<SignatureHelpOptions> signatureHelpProvider;
  std::optional<bool> definitionProvider;
  std::optional<bool> referencesProvider;
  std::optional<WorkspaceSymbolOptions> workspaceSymbolProvider;
  std::optional<CodeActionOptions> codeActionProvider;
  std::optional<CodeLensOptions> codeLensProvider;
  std::optional<bool> documentFormattingProvider;
  std::optional<bool> documentRangeFormattingProvider;
  std::optional<ExecuteCommandOptions> executeCommandProvider;
  std::optional<WorkspaceServerCapabilities> workspace;
  std::optional<bool> inlineValueProvider;
  std::optional<bool> inlayHintProvider;
  bool operator==(const ServerCapabilities&) const = default;
};
QELVISH_LSP_RECORD(ServerCapabilities);

struct ServerInfo {
  std::string name;
  std::optional<std::string> version;
  bool operator==(const ServerInfo&) const = default;
};
QELVISH_LSP_RECORD(ServerInfo);

// The answer to InitializeParams: what the client may ask for afterwards is settled by
// capabilities.
struct InitializeResult {
  ServerCapabilities capabilities;
  std::optional<ServerInfo> serverInfo;
  bool operator==(const InitializeResult&) const = default;
};
QELVISH_LSP_RECORD(InitializeResult);

// `initialized` carries an empty object (its members are ignored) or an empty array.
struct InitializedParams {};

// ---- Document synchronisation --------------------------------------------------------------

struct DidOpenTextDocumentParams {
  // The embedded version is the starting point for the versions that DidChangeTextDocumentParams
  // carries later.
  TextDocumentItem textDocument;
  bool operator==(const DidOpenTextDocumentParams&) const = default;
};
QELVISH_LSP_RECORD(DidOpenTextDocumentParams);

// With `range` an incremental change, without it the whole new text. `rangeLength` is ignored.
struct TextDocumentContentChangeEvent {
  std::optional<Range> range;
  std::optional<uint32_t> rangeLength;
  std::string text;
  bool operator==(const TextDocumentContentChangeEvent&) const = default;
};
QELVISH_LSP_RECORD(TextDocumentContentChangeEvent);

struct DidChangeTextDocumentParams {
  // The version here is that of the text after all contentChanges are applied.
  VersionedTextDocumentIdentifier textDocument;
  // Applied in order, with each range measured in the text left by the change before it. Inserting
  // "ab" at 0:0 and then "c" at 0:2 puts "abc" at the start of the document. An event without a
  // range replaces whatever the earlier ones produced.
  std::vector<TextDocumentContentChangeEvent> contentChanges;
  bool operator==(const DidChangeTextDocumentParams&) const = default;
};
QELVISH_LSP_RECORD(DidChangeTextDocumentParams);

struct DidCloseTextDocumentParams {
  TextDocumentIdentifier textDocument;
  bool operator==(const DidCloseTextDocumentParams&) const = default;
};
QELVISH_LSP_RECORD(DidCloseTextDocumentParams);

struct WillSaveTextDocumentParams {
  TextDocumentIdentifier textDocument;
  // The default is the protocol's value for a save the user asked for.
  int32_t reason = 1;
  bool operator==(const WillSaveTextDocumentParams&) const = default;
};
QELVISH_LSP_RECORD(WillSaveTextDocumentParams);

struct DidSaveTextDocumentParams {
  TextDocumentIdentifier textDocument;
  // Present only when the server asked for the text through TextDocumentSyncOptions::save.
  std::optional<std::string> text;
  bool operator==(const DidSaveTextDocumentParams&) const = default;
};
QELVISH_LSP_RECORD(DidSaveTextDocumentParams);

// `value` is "off", "messages" or "verbose"; anything else does not decode.
struct SetTraceParams {
  std::string value;
  bool operator==(const SetTraceParams&) const = default;
};
QELVISH_LSP_RECORD(SetTraceParams);

// ---- Workspace notifications ---------------------------------------------------------------

struct WorkspaceFoldersChangeEvent {
  // One event can carry entries in both lists.
  std::vector<WorkspaceFolder> added;
  std::vector<WorkspaceFolder> removed;
  bool operator==(const WorkspaceFoldersChangeEvent&) const = default;
};
QELVISH_LSP_RECORD(WorkspaceFoldersChangeEvent);

struct DidChangeWorkspaceFoldersParams {
  WorkspaceFoldersChangeEvent event;
  bool operator==(const DidChangeWorkspaceFoldersParams&) const = default;
};
QELVISH_LSP_RECORD(DidChangeWorkspaceFoldersParams);

namespace file_change_type {
// Values for FileEvent::type. They are not the bit flags used by FileSystemWatcher::kind.
inline constexpr int32_t Created = 1, Changed = 2, Deleted = 3;
}

struct FileEvent {
  std::string uri;
  // The default 0 matches none of the file_change_type constants, so an unset event is not
  // mistaken for a creation. Code that switches on this needs a case for other numbers.
  int32_t type = 0;  // any number is read; 1 created, 2 changed, 3 deleted
  bool operator==(const FileEvent&) const = default;
};
QELVISH_LSP_RECORD(FileEvent);

struct DidChangeWatchedFilesParams {
  std::vector<FileEvent> changes;
  bool operator==(const DidChangeWatchedFilesParams&) const = default;
};
QELVISH_LSP_RECORD(DidChangeWatchedFilesParams);

// ---- Request parameters --------------------------------------------------------------------

struct TextDocumentPositionParams {
  // ReferenceParams, CompletionParams and SignatureHelpParams repeat these two members and do not
  // derive from this struct, so a change here does not reach them.
  TextDocumentIdentifier textDocument;
  Position position;
  bool operator==(const TextDocumentPositionParams&) const = default;
};
QELVISH_LSP_RECORD(TextDocumentPositionParams);

// Usually the echo of a Command the server handed out earlier: the same identifier with the same
// arguments. Absent and empty arguments are distinct here.
struct ExecuteCommandParams {
  std::string command;
  std::optional<std::vector<Json>> arguments;
  bool operator==(const ExecuteCommandParams&) const = default;
};
QELVISH_LSP_RECORD(ExecuteCommandParams);

struct FileRename {
  std::string oldUri;
  std::string newUri;
  bool operator==(const FileRename&) const = default;
};
QELVISH_LSP_RECORD(FileRename);

// One rename action in the editor can move several files, so edits have to be worked out for the
// whole list together.
struct RenameFilesParams {
  std::vector<FileRename> files;
  bool operator==(const RenameFilesParams&) const = default;
};
QELVISH_LSP_RECORD(RenameFilesParams);

struct WorkspaceSymbolParams {
  // An empty string is a valid query and asks for all symbols.
  std::string query;
  bool operator==(const WorkspaceSymbolParams&) const = default;
};
QELVISH_LSP_RECORD(WorkspaceSymbolParams);

using GotoDefinitionParams = TextDocumentPositionParams;

struct ReferenceContext {
  // Decides whether the declaration itself is listed among the references.
  bool includeDeclaration = false;
  bool operator==(const ReferenceContext&) const = default;
};
QELVISH_LSP_RECORD(ReferenceContext);

struct ReferenceParams {
  TextDocumentIdentifier textDocument;
  Position position;
  ReferenceContext context;
  bool operator==(const ReferenceParams&) const = default;
};
QELVISH_LSP_RECORD(ReferenceParams);

// For the label "f(int a, int b)" the offsets 2 and 7 mark "int a". The type allows a vector of
// any length, so code that builds the offset form must supply exactly two numbers.
struct ParameterInformation {
  // A label string, or [start, end) offsets into the signature label.
  std::variant<std::string, std::vector<uint32_t>> label;
  std::optional<std::variant<std::string, MarkupContent>> documentation;
  bool operator==(const ParameterInformation&) const = default;
};
QELVISH_LSP_RECORD(ParameterInformation);

struct SignatureInformation {
  std::string label;
  std::optional<std::variant<std::string, MarkupContent>> documentation;
  std::optional<std::vector<ParameterInformation>> parameters;
  // When present, this takes precedence over the activeParameter of the enclosing SignatureHelp.
  std::optional<uint32_t> activeParameter;
  bool operator==(const SignatureInformation&) const = default;
};
QELVISH_LSP_RECORD(SignatureInformation);

struct SignatureHelp {
  std::vector<SignatureInformation> signatures;
  // An index into signatures, counted from zero. A client treats an absent or out-of-range value
  // as 0.
  std::optional<uint32_t> activeSignature;
  std::optional<uint32_t> activeParameter;
  bool operator==(const SignatureHelp&) const = default;
};
QELVISH_LSP_RECORD(SignatureHelp);

// Tells the server why help was requested, so that a repeated request can keep the overload the
// user had picked.
struct SignatureHelpContext {
  int32_t triggerKind = 1;
  // Set when typing a character caused the request, and absent for an explicit one.
  std::optional<std::string> triggerCharacter;
  bool isRetrigger = false;
  // The help on display at the time of a retrigger, including the activeSignature the user may
  // have moved to.
  std::optional<SignatureHelp> activeSignatureHelp;
  bool operator==(const SignatureHelpContext&) const = default;
};
QELVISH_LSP_RECORD(SignatureHelpContext);

struct SignatureHelpParams {
  TextDocumentIdentifier textDocument;
  Position position;
  // Absent when the client does not send such context, so handlers must also work from the
  // position alone.
  std::optional<SignatureHelpContext> context;
  bool operator==(const SignatureHelpParams&) const = default;
};
QELVISH_LSP_RECORD(SignatureHelpParams);

struct CompletionContext {
  // The default stands for a request made without a trigger character.
  int32_t triggerKind = 1;
  std::optional<std::string> triggerCharacter;
  bool operator==(const CompletionContext&) const = default;
};
QELVISH_LSP_RECORD(CompletionContext);

struct CompletionParams {
  TextDocumentIdentifier textDocument;
  Position position;
  std::optional<CompletionContext> context;
  bool operator==(const CompletionParams&) const = default;
};
QELVISH_LSP_RECORD(CompletionParams);

struct FormattingOptions {
  // The size of a tab in columns. It matters with insertSpaces false too, where it gives the
  // display width and not a number of spaces to write.
  uint32_t tabSize = 4;
  bool insertSpaces = true;
  // For these three flags, absence is a third state besides true and false: the client expressed
  // no wish.
  std::optional<bool> trimTrailingWhitespace;
  std::optional<bool> insertFinalNewline;
  std::optional<bool> trimFinalNewlines;
  bool operator==(const FormattingOptions&) const = default;
};
QELVISH_LSP_RECORD(FormattingOptions);

struct DocumentFormattingParams {
  TextDocumentIdentifier textDocument;
  FormattingOptions options;
  bool operator==(const DocumentFormattingParams&) const = default;
};
QELVISH_LSP_RECORD(DocumentFormattingParams);

// Differs from DocumentFormattingParams by its range, and both requests are answered with a
// FormattingResult.
struct DocumentRangeFormattingParams {
  TextDocumentIdentifier textDocument;
  Range range;
  FormattingOptions options;
  bool operator==(const DocumentRangeFormattingParams&) const = default;
};
QELVISH_LSP_RECORD(DocumentRangeFormattingParams);

struct CodeActionContext {
  // The client's own copies of the diagnostics near the range, including any data the server
  // attached on publishing.
  std::vector<Diagnostic> diagnostics;
  // Kinds are hierarchical and separated by dots, so asking for "refactor" also covers
  // "refactor.inline". Comparing for equality alone would miss such sub-kinds.
  std::optional<std::vector<std::string>> only;
  std::optional<int32_t> triggerKind;
  bool operator==(const CodeActionContext&) const = default;
};
QELVISH_LSP_RECORD(CodeActionContext);

struct CodeActionParams {
  TextDocumentIdentifier textDocument;
  Range range;
  CodeActionContext context;
  bool operator==(const CodeActionParams&) const = default;
};
QELVISH_LSP_RECORD(CodeActionParams);

struct CodeLensParams {
  TextDocumentIdentifier textDocument;
  bool operator==(const CodeLensParams&) const = default;
};
QELVISH_LSP_RECORD(CodeLensParams);

struct InlayHintParams {
  TextDocumentIdentifier textDocument;
  // Usually the part of the document that is visible, so hints outside it need not be computed.
  Range range;
  bool operator==(const InlayHintParams&) const = default;
};
QELVISH_LSP_RECORD(InlayHintParams);

struct InlineValueContext {
  // Identifies the debugger's stack frame whose values are to be shown.
  int32_t frameId = 0;
  // Where execution stopped. Variables that first appear after this point have no useful value
  // yet.
  Range stoppedLocation;
  bool operator==(const InlineValueContext&) const = default;
};
QELVISH_LSP_RECORD(InlineValueContext);

struct InlineValueParams {
  TextDocumentIdentifier textDocument;
  Range range;
  InlineValueContext context;
  bool operator==(const InlineValueParams&) const = default;
};
QELVISH_LSP_RECORD(InlineValueParams);

struct SelectionRangeParams {
  TextDocumentIdentifier textDocument;
  // The answer needs one SelectionRange for each position in the same order, so result 2 belongs
  // to position 2. Leaving one out would shift all later ones.
  std::vector<Position> positions;
  bool operator==(const SelectionRangeParams&) const = default;
};
QELVISH_LSP_RECORD(SelectionRangeParams);

// ---- Request results -----------------------------------------------------------------------

struct SymbolInformation {
  std::string name;
  // Symbol kinds in the protocol start at 1, so the default 0 is not a valid kind and has to be
  // set before sending.
  int32_t kind = 0;
  std::optional<std::vector<int32_t>> tags;
  // An older way to say what a tag in tags can say.
  std::optional<bool> deprecated;
  // Always a full location, unlike in WorkspaceSymbol, so this form has nothing left to resolve.
  Location location;
  std::optional<std::string> containerName;
  bool operator==(const SymbolInformation&) const = default;
};
QELVISH_LSP_RECORD(SymbolInformation);

// A workspace symbol's location before it is resolved: only the document.
struct UriLocation {
  std::string uri;
  bool operator==(const UriLocation&) const = default;
};
QELVISH_LSP_RECORD(UriLocation);

struct WorkspaceSymbol {
  std::string name;
  int32_t kind = 0;
  std::optional<std::vector<int32_t>> tags;
  std::optional<std::string> containerName;
  // Location comes first because it has everything a UriLocation requires. With the order
  // reversed, an object holding both uri and range would already match UriLocation and its range
  // would be lost.
  std::variant<Location, UriLocation> location;
  // Comes back unchanged with a resolve request, so it can hold what is needed to find the symbol
  // again.
  std::optional<Json> data;
  bool operator==(const WorkspaceSymbol&) const = default;
};
QELVISH_LSP_RECORD(WorkspaceSymbol);

struct CompletionItemLabelDetails {
  std::optional<std::string> detail;
  std::optional<std::string> description;
  bool operator==(const CompletionItemLabelDetails&) const = default;
};
QELVISH_LSP_RECORD(CompletionItemLabelDetails);

struct CompletionItem {
  // Also the fallback: a client sorts by, filters by and inserts the label wherever sortText,
  // filterText or insertText is absent.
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
  // Ignored by the client when textEdit is given.
  std::optional<std::string> insertText;
  std::optional<int32_t> insertTextFormat;
  std::optional<int32_t> insertTextMode;
  // The two alternatives need different members, range for one and insert with replace for the
  // other, so a complete object matches just one of them.
  std::optional<std::variant<TextEdit, InsertReplaceEdit>> textEdit;
  std::optional<std::string> textEditText;
  // Edits elsewhere in the document, such as an added import. They must not overlap the main edit
  // or each other.
  std::optional<std::vector<TextEdit>> additionalTextEdits;
  std::optional<std::vector<std::string>> commitCharacters;
  // Run by the client after the completion text has been inserted.
  std::optional<Command> command;
  std::optional<Json> data;
  bool operator==(const CompletionItem&) const = default;
};
QELVISH_LSP_RECORD(CompletionItem);

struct CompletionList {
  // True tells the client to ask again as the user types on; false lets it filter the list it
  // already has.
  bool isIncomplete = false;
  std::vector<CompletionItem> items;
  bool operator==(const CompletionList&) const = default;
};
QELVISH_LSP_RECORD(CompletionList);

// Its presence greys an action out, with reason shown to the user as the explanation.
struct CodeActionDisabled {
  std::string reason;
  bool operator==(const CodeActionDisabled&) const = default;
};
QELVISH_LSP_RECORD(CodeActionDisabled);

// When edit and command are both present, the client applies the edit first and then runs the
// command.
struct CodeAction {
  std::string title;
  std::optional<std::string> kind;
  std::optional<std::vector<Diagnostic>> diagnostics;
  std::optional<bool> isPreferred;
  std::optional<CodeActionDisabled> disabled;
  // May be absent in a first answer and filled in by a resolve request, for which data carries
  // what is needed.
  std::optional<WorkspaceEdit> edit;
  std::optional<Command> command;
  std::optional<Json> data;
  bool operator==(const CodeAction&) const = default;
};
QELVISH_LSP_RECORD(CodeAction);

// A code-action answer item: a command (title and command string) or a code action. Decoding
// tries Command first, which needs a string `command`; a CodeAction's `command` is an object.
using CodeActionOrCommand = std::variant<Command, CodeAction>;

struct CodeLens {
  Range range;
  // Absent while the lens is unresolved; a lens needs its command before it can be shown.
  std::optional<Command> command;
  std::optional<Json> data;
  bool operator==(const CodeLens&) const = default;
};
QELVISH_LSP_RECORD(CodeLens);

// One piece of a hint label. The pieces are shown joined together, and each can have a tooltip,
// link target and command of its own.
struct InlayHintLabelPart {
  std::string value;
  std::optional<std::variant<std::string, MarkupContent>> tooltip;
  std::optional<Location> location;
  std::optional<Command> command;
  bool operator==(const InlayHintLabelPart&) const = default;
};
QELVISH_LSP_RECORD(InlayHintLabelPart);

namespace inlay_hint_kind {
// Values for InlayHint::kind, which may also be absent when a hint is neither of the two.
inline constexpr int32_t Type = 1, Parameter = 2;
}

struct InlayHint {
  Position position;
  // A plain string or a list of parts. JSON string and array cannot be confused, so the order of
  // the alternatives is free.
  std::variant<std::string, std::vector<InlayHintLabelPart>> label;
  std::optional<int32_t> kind;
  // Applied when the user accepts the hint, typically to write it into the source, after which the
  // hint is no longer needed.
  std::optional<std::vector<TextEdit>> textEdits;
  std::optional<std::variant<std::string, MarkupContent>> tooltip;
  // Asks for space in the editor's display beside the hint; it adds nothing to the label text.
  std::optional<bool> paddingLeft;
  std::optional<bool> paddingRight;
  std::optional<Json> data;
  bool operator==(const InlayHint&) const = default;
};
QELVISH_LSP_RECORD(InlayHint);

// Carries finished text for display, so the client needs no lookup in the debugger.
struct InlineValueText {
  Range range;
  std::string text;
  bool operator==(const InlineValueText&) const = default;
};
QELVISH_LSP_RECORD(InlineValueText);

struct InlineValueVariableLookup {
  Range range;
  // When absent, the client takes the name from the document text that range covers.
  std::optional<std::string> variableName;
  bool caseSensitiveLookup = false;
  bool operator==(const InlineValueVariableLookup&) const = default;
};
QELVISH_LSP_RECORD(InlineValueVariableLookup);

// Requires range alone, which the other two records also have. It must therefore stay last in
// InlineValue, where an earlier place would let it match objects meant for them.
struct InlineValueEvaluatableExpression {
  Range range;
  // When absent, the text under range is itself the expression.
  std::optional<std::string> expression;
  bool operator==(const InlineValueEvaluatableExpression&) const = default;
};
QELVISH_LSP_RECORD(InlineValueEvaluatableExpression);

using InlineValue =
    std::variant<InlineValueText, InlineValueVariableLookup, InlineValueEvaluatableExpression>;

struct SelectionRange {
  Range range;
  // The Box is needed because a struct cannot hold itself by value. The parent's range has to
  // contain this one, so following the chain widens the selection step by step until a level has
  // no parent.
  std::optional<Box<SelectionRange>> parent;
  bool operator==(const SelectionRange&) const = default;
};
QELVISH_LSP_RECORD(SelectionRange);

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
using CodeActionResolveResult = CodeAction;
using WillRenameFilesResult = std::optional<WorkspaceEdit>;
using ExecuteCommandResult = Json;

// ---- Server-to-client requests -------------------------------------------------------------

struct FileSystemWatcher {
  // The string alternative must come first. A Json value can hold a string as well, so the other
  // order would leave the string alternative unused.
  std::variant<std::string, Json> globPattern;
  // A bit mask in the protocol: 1 for create, 2 for change and 4 for delete, so 5 watches creation
  // and deletion, and absence means all three. Deleted in file_change_type is 3, so those
  // constants cannot be combined here.
  std::optional<uint32_t> kind;
  bool operator==(const FileSystemWatcher&) const = default;
};
QELVISH_LSP_RECORD(FileSystemWatcher);

struct Registration {
  // Chosen by the server and needed again to withdraw the registration, so it must be unique among
  // those in force.
  std::string id;
  std::string method;
  // Raw Json, since its shape depends on method.
  std::optional<Json> registerOptions;
  bool operator==(const Registration&) const = default;
};
QELVISH_LSP_RECORD(Registration);

struct RegistrationParams {
  std::vector<Registration> registrations;
  bool operator==(const RegistrationParams&) const = default;
};
QELVISH_LSP_RECORD(RegistrationParams);

// Asks for one piece of the client's settings. scopeUri narrows it to a resource and section to a
// named part.
struct ConfigurationItem {
  std::optional<std::string> scopeUri;
  std::optional<std::string> section;
  bool operator==(const ConfigurationItem&) const = default;
};
QELVISH_LSP_RECORD(ConfigurationItem);

struct ConfigurationParams {
  // The client answers with an array in this order, so results are matched to requests by index.
  std::vector<ConfigurationItem> items;
  bool operator==(const ConfigurationParams&) const = default;
};
QELVISH_LSP_RECORD(ConfigurationParams);

}  // namespace qelvish::lsp
