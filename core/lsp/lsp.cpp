/*
 * Builds the `initialize` answer and holds those parts of the life-cycle handlers that do not
 * depend on the state type. An `initialize` passes through begin_initialize, which settles the
 * shared flag and the editor's capabilities before the caller queues any work. The later
 * `initialized` leads to start_registration_thread, which asks the editor for file watching and
 * then runs the step handed to it. The handler makers return closures over shared flags, which
 * they read when a message arrives and not when they are built.
 */
#include "core/lsp/lsp.hpp"

#include "core/core/base/guard.hpp"
#include "core/core/base/log.hpp"
#include "core/url/file_path.hpp"

namespace qelvish::lsp {

namespace {

// Built on first use; the language makes that initialisation thread-safe, which counts here
// because the registration thread logs through it as well.
log::Logger& lsp_log() {
  static log::Logger lg = log::get("qelvish_lsp::service");
  return lg;
}

}  // namespace

// Full mode adds to the same base set and takes nothing away, so a provider set outside the
// `full_lsp` branch is announced in both modes.
InitializeResult make_initialize_result(bool full_lsp, std::vector<std::string> commands) {
  ServerCapabilities c;
  c.textDocumentSync = TextDocumentSyncOptions{true, text_document_sync_kind::Incremental, true,
                                               false, std::nullopt};
  c.completionProvider =
      CompletionOptions{std::vector<std::string>{"."}, std::nullopt, std::nullopt};
  c.codeActionProvider = CodeActionOptions{std::nullopt, true};
  c.codeLensProvider = CodeLensOptions{};
  c.executeCommandProvider = ExecuteCommandOptions{std::move(commands)};
  FileOperationRegistrationOptions all_files{
      {FileOperationFilter{"file", FileOperationPattern{"**", std::nullopt, std::nullopt}}}};
  FileOperationOptions ops;
  ops.didCreate = all_files;
  ops.didRename = all_files;
  ops.willRename = all_files;
  ops.didDelete = all_files;
  c.workspace = WorkspaceServerCapabilities{WorkspaceFoldersServerCapabilities{true, true}, ops};
  c.inlineValueProvider = true;
  c.inlayHintProvider = true;
  if (full_lsp) {
    c.selectionRangeProvider = true;
    // "(" opens a call and "," moves to its next argument; "." stays for the editors that
    // already open signature help on it.
    c.signatureHelpProvider = SignatureHelpOptions{std::vector<std::string>{".", "(", ","},
                                                   std::vector<std::string>{","}};
    c.definitionProvider = true;
    c.referencesProvider = true;
    c.workspaceSymbolProvider = WorkspaceSymbolOptions{true};
    c.documentFormattingProvider = true;
    c.documentRangeFormattingProvider = true;
  }
  return InitializeResult{std::move(c),
                          ServerInfo{std::string(kServerName), std::string(kServerVersion)}};
}

namespace detail {

// Both strings can carry text the editor sent, such as an unknown trace value, so both go through
// log::clip.
void log_bad_notification_params(const std::string& method, const std::string& why) {
  lsp_log()->warn("Dropped {}: its params do not decode: {}", log::clip(method), log::clip(why));
}

std::optional<std::vector<WorkspaceFolder>> root_folders(const InitializeParams& p) {
  std::optional<std::string> uri;
  if (p.rootUri) {
    uri = *p.rootUri;
  } else if (p.rootPath && !p.rootPath->empty()) {
    // A path that cannot be turned into a URL leaves `uri` unset, which ends as no folder rather
    // than as an error.
    if (auto u = url::file_path_to_url(*p.rootPath)) uri = std::string(u->as_str());
  }
  if (!uri) return std::nullopt;
  std::string name = *uri;
  while (!name.empty() && name.back() == '/') name.pop_back();
  name = name.substr(name.rfind('/') + 1);
  return std::vector<WorkspaceFolder>{WorkspaceFolder{std::move(*uri), std::move(name)}};
}

// The params are checked before the flag, so a malformed first `initialize` leaves the flag unset
// and the editor may send another.
std::optional<InitializeParams> begin_initialize(Client& client, const std::optional<Json>& params,
                                                 Responder& responder, const Flag& initialized) {
  auto p = decode<InitializeParams>(params ? *params : Json(nullptr));
  if (!p || !p->capabilities.is_object()) {
    reply_json(responder, std::unexpected(invalid_params_error("initialize")));
    return std::nullopt;
  }
  if (initialized->load()) {
    // Editor input never reaches a fatal error: a repeated initialize is refused as a value and
    // the first initialisation stays in force.
    lsp_log()->warn("lsp: already initialized");
    reply_json(responder,
               std::unexpected(JsonRpcError{-32600, "lsp: already initialized", std::nullopt}));
    return std::nullopt;
  }
  initialized->store(true);
  EditorCaps caps = EditorCaps::from_capabilities(p->capabilities);
  if (p->initializationOptions) caps.init_options = *p->initializationOptions;
  client.set_editor_caps(std::move(caps));
  // An empty list of workspace folders is present and stays empty; the root is consulted just for
  // an absent one.
  if (!p->workspaceFolders) p->workspaceFolders = root_folders(*p);
  return std::move(*p);
}

// empty_params comes first because it is true for absent params, which keeps `params->` from
// touching an empty optional. It also lets an empty array through.
bool decode_initialized_params(const std::optional<Json>& params) {
  if (empty_params(params) || params->is_object()) return true;
  log_bad_notification_params("initialized", "expected an object");
  return false;
}

// The registration waits for the editor's answer, hence a thread of its own. The thread is
// detached, so it owns `client` and `then` by move and refers to nothing of the caller's.
void start_registration_thread(Client client, std::move_only_function<void()> then) {
  try {
    std::thread([client = std::move(client), then = std::move(then)]() mutable {
      core::run_guarded(
          "file watching registration", [&] { register_file_watching(client); },
          [](const core::Failure& f) {
            lsp_log()->error("file watching registration failed: {}", f.message);
          });
      // The state thread starts whether or not the editor accepted the registration.
      then();
    }).detach();
  } catch (const std::system_error&) {
    // Without this thread `then` would not run, so carrying on would leave a server whose next
    // step never comes.
    core::fatal("failed to spawn thread");
  }
}

}  // namespace detail

// An empty string, 0 and false are values and do not count as empty; {} and [] do.
bool empty_params(const std::optional<Json>& params) {
  return !params || params->is_null() ||
         ((params->is_object() || params->is_array()) && params->empty());
}

bool register_file_watching(const Client& client) {
  if (!client.editor_caps()->watched_files_dynamic_registration) {
    lsp_log()->info("the editor does not register watched files dynamically; not asking");
    return false;
  }
  // Go and proto sources, module files, and the creation (1) and deletion (4) of folders.
  Json watchers = Json::array();
  for (const char* glob :
       {"**/*.go", "**/*.proto", "**/go.mod", "**/go.sum", "**/go.work", "**/modules.txt"}) {
    watchers.push_back(Json{{"globPattern", glob}});
  }
  // Kind 5 is 1 + 4 and leaves out changes (2). The watchers above name no kind and so get the
  // protocol's default, all three.
  watchers.push_back(Json{{"globPattern", "**/"}, {"kind", 5}});
  Json options = Json::object();
  options["watchers"] = std::move(watchers);
  RegistrationParams params{
      {Registration{"file-watching-reg", "workspace/didChangeWatchedFiles", options}}};
  auto r = client.call_within("client/registerCapability", encode(params), kClientCallLimit);
  if (!r) {
    lsp_log()->warn("the editor refused the file watching registration: {}", r.error().message);
    return false;
  }
  return true;
}

// The flag is read when `exit` arrives, so a `shutdown` received after this handler was made still
// turns status 1 into 0.
NotificationFn exit_handler(Flag shutdown_requested, std::function<void(int)> exit_fn) {
  return [shutdown_requested = std::move(shutdown_requested), exit_fn = std::move(exit_fn)](
             Client client, std::optional<Json> params) {
    if (!empty_params(params)) {
      detail::log_bad_notification_params("exit", "expected no params");
      return;
    }
    request_exit(client, shutdown_requested->load() ? 0 : 1, exit_fn);
  };
}

RequestFn ping_handler(Flag initialized) {
  return [initialized = std::move(initialized)](Client, std::optional<Json> params,
                                                Responder responder) {
    if (!initialized->load()) {
      reply_json(responder, std::unexpected(not_initialized_error()));
      return;
    }
    reply_json(responder, params ? std::move(*params) : Json(nullptr));
  };
}

NotificationFn ignore_handler(std::string method) {
  return [method = std::move(method)](Client, std::optional<Json> params) {
    // The conditional yields a temporary, whose life the reference extends to the end of the call.
    // Absent params are decoded as null.
    const Json& p = params ? *params : Json(nullptr);
    std::string why;
    if (method == "$/setTrace") {
      auto t = decode<SetTraceParams>(p);
      if (!t)
        why = t.error();
      else if (t->value != "off" && t->value != "messages" && t->value != "verbose")
        why = "unknown trace value \"" + t->value + "\"";
    } else if (method == "textDocument/willSave") {
      auto t = decode<WillSaveTextDocumentParams>(p);
      if (!t) why = t.error();
    } else if (method == "textDocument/didSave") {
      auto t = decode<DidSaveTextDocumentParams>(p);
      if (!t) why = t.error();
    }
    // An empty `why` stands for acceptance, also for a method that none of the branches names.
    if (!why.empty()) detail::log_bad_notification_params(method, why);
  };
}

}  // namespace qelvish::lsp
