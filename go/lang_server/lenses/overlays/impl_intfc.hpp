#pragma once
// Implement interface: an "impl..." lens over every type definition of the user's own module
// lets the user pick an interface of the project and get a method stub for every method of it
// that the type does not declare.
//
// The use passes three threads. The lens command ("zorvantic.impl.intfc" [url, type name]) runs
// on a request-pool worker: it lists the interfaces of the project (every interface of the
// document's package, the exported ones of other non-test packages, by name, then own module
// before the standard library before dependencies, then shorter path), asks the user for one
// with a chooser and posts the choice to the state thread. There the document is looked up again
// in a fresh snapshot ("Can't implement interface due to changes" when it is gone), the
// interface's package is activated and the project synchronised when it is not active yet, and
// the job starts on the pool: it computes the missing methods, writes them into the document
// after the type's last method (at the end of the file otherwise, before a trailing plain
// function), with the imports they need, and sends the change to the editor, which reveals the
// new methods and selects the first `panic` placeholder.
//
//   type Server struct{}           type Server struct{}
//                          ->
//                                  func (s *Server) Close() error {
//                                  	panic("TODO: Implement")
//                                  }
//
// The stubs compile and make the type implement the interface: receivers are pointers unless
// every method the type already declares has a value receiver; the receiver name avoids the
// stub's parameter, result and type-parameter names; a generic type is written with its type
// parameters (`func (l *List[K, V]) ...`); variadic parameters keep their "...". What cannot be
// made to compile is refused with a message to the user, and nothing is edited: an interface of
// another package with unexported methods, a generic interface, a method named like a field of
// the type, a type that cannot carry methods (no name, an alias, a pointer or interface type),
// types the document cannot name or import. A type that already declares every method gets a
// message instead of an empty edit.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "core/lang_server/common.hpp"
#include "core/lang_server/docs.hpp"
#include "go/code_cmd/editor_change.hpp"
#include "go/code_mods/imports.hpp"
#include "go/lang_server/chooser/chooser.hpp"
#include "go/lang_server/command_api/command_api.hpp"
#include "go/lang_server/lenses/cmds/refs.hpp"
#include "go/lang_server/lenses/overlays/common.hpp"
#include "go/tools/module.hpp"
#include "go/ty/table/table.hpp"

namespace qelvish::go_ls::lenses::overlays {

// ---- the lens ----

// "impl..." over every top-level type definition that is not an interface, in packages of the
// main module only.
void provide_impl_intfc_overlays(const LensCtx& cx, LensSink& sink);

// ---- the candidates and the choice ----

struct IntfcCandidate {
  std::string name;
  std::string path;
  go_tools::ModRole role = go_tools::ModRole::Main;
  bool operator==(const IntfcCandidate&) const = default;
};

// The interfaces the user may pick for a type of package `doc_pack`, in chooser order.
std::vector<IntfcCandidate> intfc_candidates(const GoProjSnapshot& snap,
                                             const go_lang::GoPackId& doc_pack);

struct ImplIntfcChoice {
  std::string name;
  std::string path;
  bool operator==(const ImplIntfcChoice&) const = default;
};

// {"name", "path"}, as the chooser items carry it.
lsp::Json impl_intfc_choice_json(const ImplIntfcChoice& c);
// Reads the object form or the two-element array [name, path]; "chooser: failed to deserialize
// value" otherwise.
std::expected<ImplIntfcChoice, std::string> read_impl_intfc_choice(const lsp::Json& v);

// The chooser entries of the candidates, and the chooser's title.
std::vector<ChooserItem<ImplIntfcChoice>> impl_intfc_chooser(
    const std::vector<IntfcCandidate>& candidates);
inline constexpr std::string_view kImplIntfcTitle =
    "Select interface\n(from your project, std lib, and their dependency packages)";

// ---- the stubs ----

// One method of the chosen interface: its name, its function type and its declaration.
struct IntfcMethod {
  std::string name;
  go_ty::TyId ty;
  go_ty::OwnedDeclRef decl;
};

struct MethodStubsInput {
  const GoProjSnapshot& snap;
  const go_lang::GoFile& file;
  const url::Url& url;
  // The table of the methods' types.
  const go_ty::TyTable& table;
  const go_code_mods::ImportChanges& plan;
  std::string ty_name;
  std::vector<std::string> ty_params;
  std::vector<IntfcMethod> methods;
  // Methods declared on the type itself (skipped) and all methods it has, promoted ones too
  // (written with the todo text that says so).
  absl::flat_hash_set<std::string> declared;
  absl::flat_hash_set<std::string> available;
  // Pointer (the default) or value receivers.
  bool ptr_recv = true;
};

struct MethodStubs {
  go_code_cmd::CodeCmdResult result;
  // The names of the methods written, in order.
  std::vector<std::string> written;
};

// Writes the stubs into a copy of the document: edits keyed by the document URL, and a Reveal of
// the new methods and a SetSelection of the first one's `panic` when any was written.
MethodStubs insert_method_stubs(const MethodStubsInput& in);

// ---- the job ----

// What the job has for the user: the change to send with a message saying which of T and *T now
// implements the interface, or a message (LSP message type: 1 error, 3 info) and no change.
struct ImplIntfcOutcome {
  std::optional<go_code_cmd::CodeCmdResult> change;
  int message_type = 0;
  std::string message;
};

// The stubs of interface `choice` for type `ty_name` of the document, computed over `snap`.
ImplIntfcOutcome compute_impl_intfc(const GoProjSnapshot& snap, const handlers::DocCtx& doc,
                                    const std::string& ty_name, const ImplIntfcChoice& choice);

// Sends a change of the document to the editor; an error when it was not applied.
using DeliverChange = std::function<std::expected<void, lsp::LspError>(
    const lsp::Client&, const GoProjSnapshot&, const handlers::DocCtx&,
    go_code_cmd::CodeCmdResult)>;
// The server's delivery (deliver_change).
DeliverChange editor_delivery();

struct ImplIntfcJob {
  lsp::Client client;
  std::string ty_name;
  ImplIntfcChoice choice;
  GoProjSnapshot snap;
  handlers::DocCtx doc;
  DeliverChange deliver;
};

// Computes and delivers the outcome (or shows its message), then reports "feature.impl-intfc"
// with the role of the interface's package. A delivery that fails is shown with its reason
// (window/showMessage): the command answered before, so the user learns it only this way.
void apply_impl_intfc(ImplIntfcJob job);

// ---- the state-thread step ----

// What the state-thread step needs of the server state; only used on the state thread.
class ImplIntfcHost {
 public:
  virtual ~ImplIntfcHost() = default;
  virtual GoProjSnapshot impl_snapshot() = 0;
  virtual lang_server::DocsSnapshot impl_docs() = 0;
  // Queues the package for activation and synchronises the project.
  virtual void activate_and_sync(const go_lang::GoPackId& pid) = 0;
  virtual bool submit_impl_job(std::move_only_function<void()> job) = 0;
  // The open documents' versions now, against which the change is checked before it is sent.
  virtual std::shared_ptr<const lang_server::LiveDocVersions> impl_live_versions() = 0;
  // How the job sends its change (tests replace it).
  virtual DeliverChange change_delivery() { return editor_delivery(); }
};

struct ImplIntfcTask {
  lsp::Client client;
  ImplIntfcChoice choice;
  std::string ty_name;
  url::Url url;
};

void schedule_impl_intfc(ImplIntfcTask task, ImplIntfcHost& host);

// The command: shows the chooser and posts the choice to the state thread through `mt` (dropped
// when that thread has stopped). The null result, also when the user dismissed the chooser; the
// chooser's error when the exchange broke the protocol.
CmdAnswer impl_intfc_cmd(const lsp::Client& client, const GoProjSnapshot& snap,
                         const handlers::DocCtx& doc, const lang_server::MtHandle& mt,
                         const std::string& ty_name);

}  // namespace qelvish::go_ls::lenses::overlays

namespace qelvish::go_ls {

template <>
struct ChooserCodec<lenses::overlays::ImplIntfcChoice> {
  static nlohmann::json encode(const lenses::overlays::ImplIntfcChoice& c) {
    return lenses::overlays::impl_intfc_choice_json(c);
  }
  static std::optional<lenses::overlays::ImplIntfcChoice> decode(const nlohmann::json& j) {
    auto c = lenses::overlays::read_impl_intfc_choice(j);
    return c ? std::optional(std::move(*c)) : std::nullopt;
  }
};

}  // namespace qelvish::go_ls
