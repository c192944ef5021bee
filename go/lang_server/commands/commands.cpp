#include "go/lang_server/commands/commands.hpp"

#include <algorithm>
#include <expected>
#include <limits>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/core/base/fatal.hpp"
#include "core/core/base/guard.hpp"
#include "core/lang_server/editor_uris.hpp"
#include "core/lsp/service.hpp"
#include "go/lang_server/chooser/editor_change.hpp"
#include "go/lang_server/chooser/nav_chooser/nav_chooser.hpp"
#include "go/lang_server/command_api/command_api.hpp"
#include "go/lang_server/commands/code_actions.hpp"
#include "go/lang_server/commands/code_cmd_data.hpp"
#include "go/lang_server/handlers/common.hpp"
#include "go/lang_server/lenses/cmds/intfc_impls.hpp"
#include "go/lang_server/lenses/cmds/nav.hpp"
#include "go/lang_server/lenses/cmds/refs.hpp"
#include "go/lang_server/lenses/overlays/change_sign.hpp"
#include "go/lang_server/lenses/overlays/impl_intfc.hpp"
#include "go/lang_server/lenses/overlays/method_to_intfc.hpp"
#include "go/lang_server/lenses/overlays/move_decls.hpp"
#include "go/lang_server/lenses/overlays/pack_imports.hpp"
#include "go/lang_server/lenses/overlays/run.hpp"
#include "go/lang_server/lenses/overlays/ty_intfcs.hpp"
#include "go/lang_server/lenses/overlays/ty_methods.hpp"
#include "go/lang_server/lenses/overlays/unused.hpp"
#include "go/proj/find/ext_ref_target_json.hpp"

namespace qelvish::go_ls {

namespace find = go_proj::find;
namespace ov = lenses::overlays;
using find::ExtRefTarget;
using handlers::DocCtx;

namespace {

// ---- Arguments ----

lsp::LspError bad_arg(std::string why) {
  return lsp::LspError("cmds: can't get a command argument: " + std::move(why),
                       lsp::ErrorKind::InvalidParams);
}

// The arguments by position, read into the typed records below.
struct CmdArgs {
  const std::vector<lsp::Json>& v;

  // The argument, or null when the editor left it out.
  const lsp::Json& or_null(std::size_t i) const {
    static const lsp::Json kNull;
    return i < v.size() ? v[i] : kNull;
  }
  std::expected<const lsp::Json*, lsp::LspError> at(std::size_t i) const {
    if (i >= v.size())
      return std::unexpected(bad_arg("argument " + std::to_string(i) + " is missing"));
    return &v[i];
  }
  // A null text is the empty one, which an editor may hold as nothing.
  std::expected<std::string, lsp::LspError> str(std::size_t i) const {
    auto j = at(i);
    if (!j) return std::unexpected(j.error());
    if ((*j)->is_null()) return std::string();
    if (!(*j)->is_string())
      return std::unexpected(bad_arg("argument " + std::to_string(i) + " is no string"));
    return (*j)->get<std::string>();
  }
  std::expected<url::Url, lsp::LspError> url(std::size_t i) const {
    auto s = str(i);
    if (!s) return std::unexpected(s.error());
    auto u = lang_server::url_from_editor(*s, "command argument");
    if (!u) return std::unexpected(bad_arg("argument " + std::to_string(i) + " is no URL"));
    return std::move(*u);
  }
  std::expected<ExtRefTarget, lsp::LspError> target(std::size_t i) const {
    auto j = at(i);
    if (!j) return std::unexpected(j.error());
    auto t = find::ext_ref_target_from_json(**j);
    if (!t) return std::unexpected(bad_arg(t.error().message));
    return std::move(*t);
  }
  // "Go" (true) or "Proto" (false).
  std::expected<bool, lsp::LspError> lang(std::size_t i) const {
    auto s = str(i);
    if (!s) return std::unexpected(s.error());
    if (*s == "Go") return true;
    if (*s == "Proto") return false;
    return std::unexpected(bad_arg("unknown language " + *s));
  }
};

template <class T>
using Decoded = std::expected<T, lsp::LspError>;

// Reads `r` into `out` and gives its error, none when it read.
template <class T, class F>
std::optional<lsp::LspError> read(std::expected<F, lsp::LspError> r, T& out) {
  if (!r) return std::move(r.error());
  out = std::move(*r);
  return std::nullopt;
}

// [code action record]: the record a code action carries (missing reads as null).
struct CodeActionArgs {
  CodeCmdData data;
  url::Url url = url::Url::parse_own("file:///");

  static Decoded<CodeActionArgs> decode(const CmdArgs& a) {
    auto refuse = [](std::string why) {
      return std::unexpected(lsp::LspError(std::move(why), lsp::ErrorKind::InvalidParams));
    };
    CodeActionArgs out;
    auto data = read_code_cmd_data(a.or_null(0));
    if (!data) return refuse("execute_code_cmd: bad argument: " + data.error());
    auto url = lang_server::url_from_editor(data->url.as_str(), "code action");
    if (!url) return refuse("execute_code_cmd: bad argument: the url is no URL");
    out.data = std::move(*data);
    out.url = std::move(*url);
    return out;
  }
};

// [document URL, target].
struct TargetArgs {
  url::Url url = url::Url::parse_own("file:///");
  ExtRefTarget target;

  static Decoded<TargetArgs> decode(const CmdArgs& a) {
    TargetArgs out;
    if (auto e = read(a.url(0), out.url)) return std::unexpected(std::move(*e));
    if (auto e = read(a.target(1), out.target)) return std::unexpected(std::move(*e));
    return out;
  }
};

// [document URL, target, offset]: the offset (optional) is the place of the declaration in the
// document, which tells apart declarations that share a name (two `func init()`).
struct MoveDeclArgs {
  TargetArgs at;
  std::optional<std::uint32_t> offset;

  static Decoded<MoveDeclArgs> decode(const CmdArgs& a) {
    MoveDeclArgs out;
    if (auto e = read(TargetArgs::decode(a), out.at)) return std::unexpected(std::move(*e));
    const lsp::Json& off = a.or_null(2);
    if (off.is_number_unsigned() &&
        off.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
      out.offset = static_cast<std::uint32_t>(off.get<std::uint64_t>());
    else if (!off.is_null())
      return std::unexpected(bad_arg("argument 2 is no offset"));
    return out;
  }
};

// [document URL, target, "Go" | "Proto"].
struct LangTargetArgs {
  TargetArgs at;
  bool is_go = true;

  static Decoded<LangTargetArgs> decode(const CmdArgs& a) {
    LangTargetArgs out;
    if (auto e = read(TargetArgs::decode(a), out.at)) return std::unexpected(std::move(*e));
    if (auto e = read(a.lang(2), out.is_go)) return std::unexpected(std::move(*e));
    return out;
  }
};

// [target, "Proto"].
struct ProtoTargetArgs {
  ExtRefTarget target;

  static Decoded<ProtoTargetArgs> decode(const CmdArgs& a) {
    ProtoTargetArgs out;
    if (auto e = read(a.target(0), out.target)) return std::unexpected(std::move(*e));
    bool is_go = false;
    if (auto e = read(a.lang(1), is_go)) return std::unexpected(std::move(*e));
    if (is_go) return std::unexpected(bad_arg("argument 1 must be \"Proto\""));
    return out;
  }
};

// [document URL, package path, package kind].
struct PackArgs {
  url::Url url = url::Url::parse_own("file:///");
  go_lang::GoPackId pid;

  static Decoded<PackArgs> decode(const CmdArgs& a) {
    PackArgs out;
    if (auto e = read(a.url(0), out.url)) return std::unexpected(std::move(*e));
    if (auto e = read(a.str(1), out.pid.path)) return std::unexpected(std::move(*e));
    auto kind_arg = a.at(2);
    if (!kind_arg) return std::unexpected(kind_arg.error());
    auto kind = go_lang::pack_kind_from_json(**kind_arg);
    if (!kind) return std::unexpected(bad_arg(kind.error().message));
    out.pid.kind = *kind;
    return out;
  }
};

// [document URL].
struct DocArgs {
  url::Url url = url::Url::parse_own("file:///");

  static Decoded<DocArgs> decode(const CmdArgs& a) {
    DocArgs out;
    if (auto e = read(a.url(0), out.url)) return std::unexpected(std::move(*e));
    return out;
  }
};

// [path].
struct PathArgs {
  std::string path;

  static Decoded<PathArgs> decode(const CmdArgs& a) {
    PathArgs out;
    if (auto e = read(a.str(0), out.path)) return std::unexpected(std::move(*e));
    return out;
  }
};

// [].
struct NoArgs {
  static Decoded<NoArgs> decode(const CmdArgs&) { return NoArgs{}; }
};

// [title, items].
struct NavChooserCmdArgs {
  NavChooserArgs chooser;

  static Decoded<NavChooserCmdArgs> decode(const CmdArgs& a) {
    auto read = nav_chooser_args(a.v);
    if (!read) return std::unexpected(bad_arg(read.error()));
    return NavChooserCmdArgs{std::move(*read)};
  }
};

// [document URL, type name].
struct ImplIntfcArgs {
  url::Url url = url::Url::parse_own("file:///");
  std::string ty_name;

  static Decoded<ImplIntfcArgs> decode(const CmdArgs& a) {
    ImplIntfcArgs out;
    if (auto e = read(a.url(0), out.url)) return std::unexpected(std::move(*e));
    if (auto e = read(a.str(1), out.ty_name)) return std::unexpected(std::move(*e));
    return out;
  }
};

// [mode, package path, test name].
struct GoTestArgs {
  std::string mode, pack_path, test_name;

  static Decoded<GoTestArgs> decode(const CmdArgs& a) {
    GoTestArgs out;
    if (auto e = read(a.str(0), out.mode)) return std::unexpected(std::move(*e));
    if (auto e = read(a.str(1), out.pack_path)) return std::unexpected(std::move(*e));
    if (auto e = read(a.str(2), out.test_name)) return std::unexpected(std::move(*e));
    return out;
  }
};

// ---- Running a command ----

// One request for a command: the editor's handle, the command's id and the request's answer.
struct CmdCall {
  lsp::Client client;
  std::string id;
  lsp::Responder responder;

  void answer(const CmdAnswer& a) {
    if (!a) return lsp::reply_json(responder, std::unexpected(a.error().to_rpc()));
    lsp::reply_json(responder, *a);
  }
  void answer_null() { lsp::reply_json(responder, lsp::Json(nullptr)); }
  // The command's document is no Go file of the workspace (or no longer one): nothing to do,
  // which the user is told rather than left to wonder.
  void answer_no_doc(const url::Url& url) {
    const std::string msg = id + ": " + lang_server::editor_uri(url) +
                            " is not a Go file of the workspace; nothing was done";
    handlers::handlers_log()->info("{}", msg);
    client.notify("window/showMessage", lsp::Json{{"message", msg}, {"type", 2}});
    answer_null();
  }
  void refuse(const lsp::LspError& e) {
    handlers::handlers_log()->warn("{}: {}", id, e.message);
    lsp::reply_json(responder, std::unexpected(e.to_rpc()));
  }
};

// How a failure inside a command's job (an exception or a broken invariant) is answered.
enum class FailureAnswer {
  // "<id>: <what>", logged and reported as the telemetry event "error.command.<id>".
  Reported,
  // The failure's own text, reported as a failure of "execute_code_cmd": a code action's
  // command reports its runs itself.
  Plain,
};

// The job's body on the pool: what the command answers.
using CmdBody = std::move_only_function<CmdAnswer()>;

// A command's error answer: a refusal is shown to the user and logged at INFO, a cancellation
// (the editor's or the user's) is routine; anything else is logged as a warning.
void report_failure(const lsp::Client& client, const std::string& id, const lsp::LspError& e) {
  if (e.code.number() == -32800) {
    handlers::handlers_log()->debug("command {} cancelled: {}", id, e.message);
    return;
  }
  if (!lsp::is_refusal(e)) {
    handlers::handlers_log()->warn("command {}: {}", id, e.message);
    return;
  }
  handlers::handlers_log()->info("command {} refused: {}", id, e.message);
  client.notify("window/showMessage", lsp::Json{{"message", e.message}, {"type", 1}});
}

CmdAnswer contained_run(const lsp::Client& client, const std::string& id, CmdBody& body,
                        FailureAnswer form) {
  CmdAnswer r;
  // A failure of the command is answered, never counted as a fatal error of the process.
  core::ContainScope contained;
  if (form == FailureAnswer::Plain) {
    core::run_guarded(
        "execute_code_cmd", [&] { r = body(); },
        [&](const core::Failure& f) {
          r = std::unexpected(lsp::LspError(f.message, lsp::ErrorKind::InternalError));
        });
    if (!r && lsp::is_refusal(r.error())) report_failure(client, id, r.error());
    return r;
  }
  std::string failure;
  try {
    r = body();
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown exception";
  }
  if (!failure.empty()) {
    handlers::handlers_log()->error("command {} failed: {}", id, failure);
    lsp::send_telemetry_event(client, {"error.command." + id, std::nullopt});
    return std::unexpected(lsp::LspError(id + ": " + failure, lsp::ErrorKind::InternalError));
  }
  if (!r) report_failure(client, id, r.error());
  return r;
}

// Runs the command's body on the pool; its end answers the request.
void run_job(const CmdEnv& env, CmdCall call, CmdBody body,
             FailureAnswer form = FailureAnswer::Reported) {
  auto shared = std::make_shared<CmdCall>(std::move(call));
  const bool queued = env.submit([shared, body = std::move(body), form]() mutable {
    shared->answer(contained_run(shared->client, shared->id, body, form));
  });
  if (!queued)
    shared->answer(std::unexpected(
        lsp::LspError("handlers: the request pool is closed", lsp::ErrorKind::InternalError)));
}

// The command's document in a snapshot taken now, with the versions its edits are checked
// against; none when the project has no Go file for the URL.
std::optional<DocCtx> command_doc(const CmdEnv& env, const go_proj::GoProjSnapshot& snap,
                                  const url::Url& url) {
  lang_server::DocsSnapshot versions = env.docs();
  std::optional<DocCtx> doc = handlers::get_doc_ctx(snap, versions, url);
  if (doc) {
    doc->edit_base = std::make_shared<const lang_server::EditBase>(
        lang_server::EditBase{std::move(versions), env.live_versions});
    doc->full_lsp = env.config.full_lsp;
  }
  return doc;
}

// The body of a command about a document.
using DocBody = std::move_only_function<CmdAnswer(const lsp::Client&,
                                                  const go_proj::GoProjSnapshot&, const DocCtx&)>;

// Brings the project up to date and runs `body` on the document of `url` in a snapshot taken
// then; null, and a message, when the project has no such document.
void run_on_doc(const CmdEnv& env, CmdCall call, const url::Url& url, DocBody body) {
  env.sync();
  go_proj::GoProjSnapshot snap = env.snapshot();
  std::optional<DocCtx> doc = command_doc(env, snap, url);
  if (!doc) return call.answer_no_doc(url);
  lsp::Client client = call.client;
  run_job(env, std::move(call),
          [client, snap = std::move(snap), doc = std::move(*doc),
           body = std::move(body)]() mutable { return body(client, snap, doc); });
}

// Brings the project up to date and runs `body` over a snapshot taken then.
void run_on_proj(
    const CmdEnv& env, CmdCall call,
    std::move_only_function<CmdAnswer(const lsp::Client&, const go_proj::GoProjSnapshot&)> body) {
  env.sync();
  lsp::Client client = call.client;
  run_job(env, std::move(call), [client, snap = env.snapshot(), body = std::move(body)]() mutable {
    return body(client, snap);
  });
}

// ---- The handlers, one per row ----

// The code action's command over the project as it stands.
void execute_code_action(const CmdEnv& env, CmdCall call, CodeActionArgs a) {
  go_proj::GoProjSnapshot snap = env.snapshot();
  std::optional<DocCtx> doc = command_doc(env, snap, a.url);
  if (!doc) return call.answer_no_doc(a.url);
  lsp::Client client = call.client;
  run_job(
      env, std::move(call),
      [client = std::move(client), snap = std::move(snap), doc = std::move(*doc),
       data = std::move(a.data), cmds = env.code_cmds]() -> CmdAnswer {
        return answer_of(execute_code_cmd(client, snap, doc, data, *cmds));
      },
      FailureAnswer::Plain);
}

void show_refs(const CmdEnv& env, CmdCall call, LangTargetArgs a) {
  run_on_doc(env, std::move(call), a.at.url,
             [config = env.config, a](const lsp::Client& client,
                                      const go_proj::GoProjSnapshot& snap, const DocCtx& doc) {
               return lenses::cmds::show_refs_for_cmd(client, snap, doc, config, a.is_go,
                                                      a.at.target);
             });
}

void show_impls(const CmdEnv& env, CmdCall call, LangTargetArgs a) {
  run_on_doc(env, std::move(call), a.at.url,
             [config = env.config, a](const lsp::Client& client,
                                      const go_proj::GoProjSnapshot& snap, const DocCtx& doc) {
               return lenses::cmds::show_impls_for_cmd(client, snap, doc, config, a.is_go,
                                                       a.at.target);
             });
}

// A command about a declaration of a document: ov::show_method_intfcs_cmd and its like.
using DeclCmd = CmdAnswer (*)(const lsp::Client&, const go_proj::GoProjSnapshot&, const DocCtx&,
                              const go_config::GoLsConfig&, const ExtRefTarget&);

template <DeclCmd Cmd>
void on_decl(const CmdEnv& env, CmdCall call, TargetArgs a) {
  run_on_doc(env, std::move(call), a.url,
             [config = env.config, a](const lsp::Client& client,
                                      const go_proj::GoProjSnapshot& snap, const DocCtx& doc) {
               return Cmd(client, snap, doc, config, a.target);
             });
}

void move_decl(const CmdEnv& env, CmdCall call, MoveDeclArgs a) {
  run_on_doc(env, std::move(call), a.at.url,
             [config = env.config, a](const lsp::Client& client,
                                      const go_proj::GoProjSnapshot& snap, const DocCtx& doc) {
               return ov::move_decl_cmd(client, snap, doc, config, a.at.target, a.offset);
             });
}

void show_pack_imports(const CmdEnv& env, CmdCall call, PackArgs a) {
  env.sync();
  go_proj::GoProjSnapshot snap = env.snapshot();
  if (!handlers::get_doc_ctx(snap, env.docs(), a.url)) return call.answer_no_doc(a.url);
  lsp::Client client = call.client;
  run_job(
      env, std::move(call),
      [client = std::move(client), snap = std::move(snap), pid = std::move(a.pid)]() -> CmdAnswer {
        return ov::show_pack_imports_cmd(client, snap, pid);
      });
}

void show_nav_chooser(const CmdEnv& env, CmdCall call, NavChooserCmdArgs a) {
  // The navigation chooser needs no project.
  lsp::Client client = call.client;
  run_job(env, std::move(call),
          [client = std::move(client), read = std::move(a.chooser)]() mutable -> CmdAnswer {
            return answer_of(show_nav_chooser_cmd(client, read.title, std::move(read.items)));
          });
}

void analyze_unused_in_file(const CmdEnv& env, CmdCall call, DocArgs a) {
  run_on_doc(env, std::move(call), a.url,
             [](const lsp::Client& client, const go_proj::GoProjSnapshot& snap, const DocCtx& doc) {
               return ov::show_unused_in_file_cmd(client, snap, doc);
             });
}

void analyze_unused_in_path(const CmdEnv& env, CmdCall call, PathArgs a) {
  run_on_proj(
      env, std::move(call),
      [path = std::move(a.path)](const lsp::Client& client, const go_proj::GoProjSnapshot& snap) {
        return ov::show_unused_in_path_cmd(client, snap, path);
      });
}

void analyze_unused_in_ws(const CmdEnv& env, CmdCall call, NoArgs) {
  run_on_proj(env, std::move(call),
              [](const lsp::Client& client, const go_proj::GoProjSnapshot& snap) {
                return ov::show_unused_in_ws_cmd(client, snap);
              });
}

// The choice continues on the state thread, which computes and sends the stubs later; the
// command answers once it posted it.
void impl_intfc(const CmdEnv& env, CmdCall call, ImplIntfcArgs a) {
  run_on_doc(env, std::move(call), a.url,
             [mt = env.mt, ty_name = std::move(a.ty_name)](
                 const lsp::Client& client, const go_proj::GoProjSnapshot& snap,
                 const DocCtx& doc) { return ov::impl_intfc_cmd(client, snap, doc, mt, ty_name); });
}

void nav_to_ext_tgt(const CmdEnv& env, CmdCall call, ProtoTargetArgs a) {
  run_on_proj(env, std::move(call),
              [target = std::move(a.target)](const lsp::Client& client,
                                             const go_proj::GoProjSnapshot& snap) {
                return lenses::cmds::nav_to_ext_tgt_cmd(client, target, snap);
              });
}

void go_test(const CmdEnv& env, CmdCall call, GoTestArgs a) {
  run_on_proj(env, std::move(call),
              [a = std::move(a)](const lsp::Client& client, const go_proj::GoProjSnapshot& snap) {
                return ov::go_test_cmd(client, snap, a.mode, a.pack_path, a.test_name);
              });
}

// ---- The table ----

using RowFn = void (*)(const CmdEnv&, CmdCall, const CmdArgs&);

struct CmdRow {
  const char* id;
  RowFn run;
};

// Decodes the arguments into the row's record, then hands it to the handler.
template <class Args, void (*Handler)(const CmdEnv&, CmdCall, Args)>
void decode_then(const CmdEnv& env, CmdCall call, const CmdArgs& args) {
  Decoded<Args> a = Args::decode(args);
  if (!a) return call.refuse(a.error());
  Handler(env, std::move(call), std::move(*a));
}

template <class Args, void (*Handler)(const CmdEnv&, CmdCall, Args)>
constexpr CmdRow row(const char* id) {
  return CmdRow{id, &decode_then<Args, Handler>};
}

// The server's commands, in the order the server announces them.
constexpr CmdRow kCommands[] = {
    row<CodeActionArgs, execute_code_action>(kExecuteCodeCmd),
    row<LangTargetArgs, show_refs>(kShowRefs),
    row<LangTargetArgs, show_impls>(kShowImpls),
    row<TargetArgs, on_decl<ov::show_method_intfcs_cmd>>(kShowMethodIntfcs),
    row<TargetArgs, on_decl<ov::show_ty_intfcs_cmd>>(kShowTyIntfcs),
    row<TargetArgs, on_decl<ov::show_ty_methods_cmd>>(kShowTyMethods),
    row<PackArgs, show_pack_imports>(kShowPackImports),
    row<NavChooserCmdArgs, show_nav_chooser>(kShowNavChooser),
    row<DocArgs, analyze_unused_in_file>(kAnalyzeUnusedInFile),
    row<PathArgs, analyze_unused_in_path>(kAnalyzeUnusedInPath),
    row<NoArgs, analyze_unused_in_ws>(kAnalyzeUnusedInWs),
    row<ImplIntfcArgs, impl_intfc>(kImplIntfc),
    row<MoveDeclArgs, move_decl>(kMoveDecl),
    row<TargetArgs, on_decl<ov::change_sign_cmd>>(kChangeSign),
    row<ProtoTargetArgs, nav_to_ext_tgt>(kNavToExtTgt),
    row<GoTestArgs, go_test>(kGoTest),
};

const CmdRow* find_row(std::string_view id) {
  for (const CmdRow& r : kCommands)
    if (id == r.id) return &r;
  return nullptr;
}

}  // namespace

std::vector<std::string> server_command_ids() {
  std::vector<std::string> out;
  for (const CmdRow& r : kCommands) out.emplace_back(r.id);
  return out;
}

bool is_server_command(std::string_view id) {
  return find_row(id) != nullptr;
}

void execute_command(const CmdEnv& env, lsp::Client client, lsp::ExecuteCommandParams params,
                     lsp::Responder responder) {
  log::Span span(handlers::handlers_log(), "execute_command");
  const CmdRow* row = find_row(params.command);
  if (!row) {
    handlers::handlers_log()->warn("commands: unexpected command {:?}", params.command);
    lsp::reply_json(responder,
                    std::unexpected(lsp::JsonRpcError{-32603, "commands: unexpected command",
                                                      lsp::Json{{"command", params.command}}}));
    return;
  }
  // A dialogue the editor could not take part in is refused before it asks anything.
  if (std::optional<std::string> why = why_not_run(params.command, *client.editor_caps())) {
    const lsp::LspError e = lsp::refusal(std::move(*why));
    report_failure(client, params.command, e);
    lsp::reply_json(responder, std::unexpected(e.to_rpc()));
    return;
  }
  static const std::vector<lsp::Json> kNone;
  const CmdArgs args{params.arguments ? *params.arguments : kNone};
  row->run(env, CmdCall{std::move(client), params.command, std::move(responder)}, args);
}

}  // namespace qelvish::go_ls
