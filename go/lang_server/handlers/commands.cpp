/*
 * Turns an executeCommand request into one job and one answer. `execute_lens_command` picks the
 * branch by command id, reads the arguments through `Args`, and where the project is needed calls
 * `sync` before it takes a snapshot and looks up the document. All of that happens on the calling
 * thread; `run_job` then hands the work, with its own copies of what it needs, to the pool. The
 * responder has one owner at a time: until `run_job` takes it the branch answers, afterwards the
 * job does, or `run_job` itself when the pool refuses the job.
 */
#include "go/lang_server/handlers/commands.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "core/core/base/fatal.hpp"
#include "core/lang_server/editor_uris.hpp"
#include "core/lsp/service.hpp"
#include "go/lang_server/handlers/cmds/intfc_impls.hpp"
#include "go/lang_server/handlers/cmds/nav.hpp"
#include "go/lang_server/handlers/cmds/refs.hpp"
#include "go/lang_server/handlers/common.hpp"
#include "go/lang_server/handlers/overlays/change_sign.hpp"
#include "go/lang_server/handlers/overlays/impl_intfc.hpp"
#include "go/lang_server/handlers/overlays/method_to_intfc.hpp"
#include "go/lang_server/handlers/overlays/move_decls.hpp"
#include "go/lang_server/handlers/overlays/pack_imports.hpp"
#include "go/lang_server/handlers/overlays/ty_intfcs.hpp"
#include "go/lang_server/handlers/overlays/ty_methods.hpp"
#include "go/lang_server/handlers/overlays/unused.hpp"
#include "go/lang_server/nav_chooser/nav_chooser.hpp"
#include "go/proj/find/ext_ref_target_json.hpp"

namespace qelvish::go_ls::handlers {

namespace find = go_proj::find;
namespace ov = overlays;
using cmds::CmdResult;
using find::ExtRefTarget;

namespace {

// Must agree with the branches of `execute_lens_command`: an id listed here without a branch ends
// in the "unexpected command" error, and a branch whose id is not listed is not reported by
// `is_lens_command`. The size has to follow the list, because a size too large compiles and leaves
// empty entries that would match an empty id.
constexpr std::array<std::string_view, 14> kLensCommands = {
    "zorvantic.show.refs",
    "zorvantic.show.impls",
    "zorvantic.show.method.intfcs",
    "zorvantic.show.ty.intfcs",
    "zorvantic.show.ty.methods",
    "zorvantic.show.pack.imports",
    "zorvantic.nav.to.ext.tgt",
    "zorvantic.show.nav.chooser",
    "zorvantic.analyze.unused.in.file",
    "zorvantic.analyze.unused.in.path",
    "zorvantic.analyze.unused.in.ws",
    "zorvantic.impl.intfc",
    "zorvantic.change.sign",
    "zorvantic.move.decl",
};

// A missing second argument, for example, reads "cmds: can't get a command argument: argument 1 is
// missing"; positions count from 0.
lsp::LspError bad_arg(std::string why) {
  return lsp::LspError("cmds: can't get a command argument: " + std::move(why),
                       lsp::ErrorKind::InvalidParams);
}

// The arguments by position.
struct Args {
  // A reference, not a copy: the list must outlive this object and the pointers `at` returns. Jobs
  // therefore capture the parsed values and never an `Args`.
  const std::vector<lsp::Json>& v;

  // The other readers go through here, so the bounds check exists once and a short list becomes an
  // error, not a read past the end.
  std::expected<const lsp::Json*, lsp::LspError> at(std::size_t i) const {
    if (i >= v.size())
      return std::unexpected(bad_arg("argument " + std::to_string(i) + " is missing"));
    return &v[i];
  }
  // Strict about the type: a number or a null is refused, not converted to text.
  std::expected<std::string, lsp::LspError> str(std::size_t i) const {
    auto j = at(i);
    if (!j) return std::unexpected(j.error());
    if (!(*j)->is_string())
      return std::unexpected(bad_arg("argument " + std::to_string(i) + " is no string"));
    return (*j)->get<std::string>();
  }
  // Has two ways to fail with different texts: the argument is missing or no string, which `str`
  // reports, or the string is not accepted as a URL.
  std::expected<url::Url, lsp::LspError> url(std::size_t i) const {
    auto s = str(i);
    if (!s) return std::unexpected(s.error());
    auto u = lang_server::url_from_editor(*s, "command argument");
    if (!u) return std::unexpected(bad_arg("argument " + std::to_string(i) + " is no URL"));
    return std::move(*u);
  }
  // Takes any JSON value and leaves the check of its form to the parser, whose message is passed
  // on in the error.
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

// The command's document in a snapshot taken now, with the versions its edits are checked
// against; none when the project has no Go file for the URL.
std::optional<DocCtx> command_doc(const CmdEnv& env, const go_proj::GoProjSnapshot& snap,
                                  const url::Url& url) {
  // Fetched once and used both for the lookup and as the base of later edits, so the document and
  // the versions it is checked against come from the same moment. It is moved away only after
  // `get_doc_ctx` has read it.
  lang_server::DocsSnapshot versions = env.docs();
  std::optional<DocCtx> doc = get_doc_ctx(snap, versions, url);
  if (doc)
    doc->edit_base = std::make_shared<const lang_server::EditBase>(
        lang_server::EditBase{std::move(versions), env.live_versions});
  return doc;
}

// A successful outcome carries nothing to the client but null; the visible effect of a command
// reaches the editor through the client object.
void answer(lsp::Responder& r, const CmdResult& outcome) {
  if (!outcome) {
    lsp::reply_json(r, std::unexpected(outcome.error().to_rpc()));
    return;
  }
  lsp::reply_json(r, lsp::Json(nullptr));
}

// Runs the command on the pool; its end answers the request.
void run_job(const CmdEnv& env, const lsp::Client& client, std::string id, lsp::Responder responder,
             std::move_only_function<CmdResult()> body) {
  // Shared because the lambda below takes its captures before it is known whether the pool accepts
  // it. If it is refused, this copy is the only way left to answer the request.
  auto shared = std::make_shared<lsp::Responder>(std::move(responder));
  bool queued = env.submit([client, id = std::move(id), shared, body = std::move(body)]() mutable {
    CmdResult r;
    std::string failure;
    {
      // The inner block ends the scope before the logging and the answer, so only the command's
      // own code runs contained.
      core::ContainScope contained;
      try {
        // Exceptions must not leave the job: nobody on the pool side could answer the request.
        // They are reduced to a text here and turned into an error after the block.
        r = body();
      } catch (const std::exception& e) {
        failure = e.what();
      } catch (...) {
        failure = "unknown exception";
      }
    }
    // A thrown failure is treated as a defect: logged as an error, sent as telemetry (for example
    // "error.command.zorvantic.show.refs") and answered as an internal error. An error the command
    // returned itself is only a warning and keeps its own kind and message.
    if (!failure.empty()) {
      handlers_log()->error("command {} failed: {}", id, failure);
      lsp::send_telemetry_event(client, {"error.command." + id, std::nullopt});
      r = std::unexpected(lsp::LspError(id + ": " + failure, lsp::ErrorKind::InternalError));
    } else if (!r) {
      handlers_log()->warn("command {}: {}", id, r.error().message);
    }
    answer(*shared, r);
  });
  // Only a refused job is answered here. Once the pool has taken it, the job alone answers, which
  // keeps it to one reply per request.
  if (!queued)
    answer(*shared, std::unexpected(lsp::LspError("handlers: the request pool is closed",
                                                  lsp::ErrorKind::InternalError)));
}

}  // namespace

bool is_lens_command(std::string_view id) {
  return std::find(kLensCommands.begin(), kLensCommands.end(), id) != kLensCommands.end();
}

void execute_lens_command(const CmdEnv& env, lsp::Client client, lsp::ExecuteCommandParams params,
                          lsp::Responder responder) {
  log::Span span(handlers_log(), "execute_command");
  // Stands in when the request has no argument list, so that `Args` has something to refer to and
  // the first read reports a missing argument. It is static because `Args` keeps a reference.
  static const std::vector<lsp::Json> kNone;
  const Args args{params.arguments ? *params.arguments : kNone};
  const std::string& id = params.command;
  // Usable only while this function still owns the responder, that is before the branch moves it
  // into `run_job`. That is why each branch returns right after starting its job.
  auto fail = [&](const lsp::LspError& e) {
    handlers_log()->warn("{}: {}", id, e.message);
    lsp::reply_json(responder, std::unexpected(e.to_rpc()));
  };
  // A copy for the jobs to capture; `env` is the caller's reference and may be gone when a job
  // runs.
  const GoLsConfig config = env.config;

  // Commands about a declaration of a document.
  if (id == "zorvantic.show.refs" || id == "zorvantic.show.impls" ||
      id == "zorvantic.show.method.intfcs" || id == "zorvantic.show.ty.intfcs" ||
      id == "zorvantic.show.ty.methods") {
    // Arguments are read before the sync, so a malformed request is refused without paying for
    // bringing the project up to date.
    auto url = args.url(0);
    if (!url) return fail(url.error());
    auto target = args.target(1);
    if (!target) return fail(target.error());
    bool is_go = true;
    // Only these two commands carry a language as third argument. The other three leave `is_go` at
    // true and do not read it.
    if (id == "zorvantic.show.refs" || id == "zorvantic.show.impls") {
      auto lang = args.lang(2);
      if (!lang) return fail(lang.error());
      is_go = *lang;
    }
    // The order matters: a snapshot taken before the sync would miss the latest changes, and the
    // target might not be found in it.
    env.sync();
    go_proj::GoProjSnapshot snap = env.snapshot();
    std::optional<DocCtx> doc = command_doc(env, snap, *url);
    // No error for an unknown document: a lens can outlive the file it was shown in.
    if (!doc) return lsp::reply_json(responder, lsp::Json(nullptr));
    run_job(env, client, id, std::move(responder),
            [client, snap = std::move(snap), doc = std::move(*doc), config, is_go, id,
             target = std::move(*target)]() -> CmdResult {
              if (id == "zorvantic.show.refs")
                return cmds::show_refs_for_cmd(client, snap, doc, config, is_go, target);
              if (id == "zorvantic.show.impls")
                return cmds::show_impls_for_cmd(client, snap, doc, config, is_go, target);
              if (id == "zorvantic.show.method.intfcs")
                return ov::show_method_intfcs_cmd(client, snap, doc, config, target);
              if (id == "zorvantic.show.ty.intfcs")
                return ov::show_ty_intfcs_cmd(client, snap, doc, config, target);
              // Reached by elimination, for "zorvantic.show.ty.methods". An id added to the outer
              // condition needs its own test above, or it would run this command.
              return ov::show_ty_methods_cmd(client, snap, doc, config, target);
            });
    return;
  }
  if (id == "zorvantic.nav.to.ext.tgt") {
    auto target = args.target(0);
    if (!target) return fail(target.error());
    auto lang = args.lang(1);
    if (!lang) return fail(lang.error());
    // "Go" is a valid language for `lang` but not for this command, so it gets its own message.
    if (*lang) return fail(bad_arg("argument 1 must be \"Proto\""));
    env.sync();
    // The snapshot is taken while the lambda is built, on this thread and after the sync; the job
    // never calls back into `env`.
    run_job(env, client, id, std::move(responder),
            [client, snap = env.snapshot(), target = std::move(*target)]() -> CmdResult {
              return cmds::nav_to_ext_tgt_cmd(client, target, snap);
            });
    return;
  }
  if (id == "zorvantic.show.pack.imports") {
    auto url = args.url(0);
    if (!url) return fail(url.error());
    auto path = args.str(1);
    if (!path) return fail(path.error());
    // Read as raw JSON because the package kind has its own parser and need not be a string.
    auto kind_arg = args.at(2);
    if (!kind_arg) return fail(kind_arg.error());
    auto kind = go_lang::pack_kind_from_json(**kind_arg);
    if (!kind) return fail(bad_arg(kind.error().message));
    env.sync();
    go_proj::GoProjSnapshot snap = env.snapshot();
    // Only tests that the project knows the document; the result is dropped, as the job works from
    // the package id alone.
    if (!get_doc_ctx(snap, env.docs(), *url)) return lsp::reply_json(responder, lsp::Json(nullptr));
    run_job(env, client, id, std::move(responder),
            [client, snap = std::move(snap), pid = go_lang::GoPackId{*path, *kind}]() -> CmdResult {
              return ov::show_pack_imports_cmd(client, snap, pid);
            });
    return;
  }
  if (id == "zorvantic.analyze.unused.in.file") {
    auto url = args.url(0);
    if (!url) return fail(url.error());
    env.sync();
    go_proj::GoProjSnapshot snap = env.snapshot();
    std::optional<DocCtx> doc = command_doc(env, snap, *url);
    if (!doc) return lsp::reply_json(responder, lsp::Json(nullptr));
    run_job(env, client, id, std::move(responder),
            [client, snap = std::move(snap), doc = std::move(*doc)]() -> CmdResult {
              return ov::show_unused_in_file_cmd(client, snap, doc);
            });
    return;
  }
  if (id == "zorvantic.analyze.unused.in.path") {
    // The path is passed on as plain text, without the URL check the document commands make.
    auto path = args.str(0);
    if (!path) return fail(path.error());
    env.sync();
    run_job(env, client, id, std::move(responder),
            [client, snap = env.snapshot(), path = std::move(*path)]() -> CmdResult {
              return ov::show_unused_in_path_cmd(client, snap, path);
            });
    return;
  }
  if (id == "zorvantic.analyze.unused.in.ws") {
    env.sync();
    run_job(env, client, id, std::move(responder), [client, snap = env.snapshot()]() -> CmdResult {
      return ov::show_unused_in_ws_cmd(client, snap);
    });
    return;
  }
  // The navigation chooser needs no project: [title, items].
  if (id == kShowNavChooser) {
    // Reads the list as a whole instead of by position through `Args`, and no sync follows, since
    // nothing here looks at the project.
    auto read = nav_chooser_args(args.v);
    if (!read) return fail(bad_arg(read.error()));
    run_job(env, client, id, std::move(responder),
            [client, read = std::move(*read)]() mutable -> CmdResult {
              return show_nav_chooser_cmd(client, read.title, std::move(read.items));
            });
    return;
  }

  // ---- Commands that change code: [document URL, ...], each run as one dialogue. ----

  // "zorvantic.impl.intfc": [document URL, type name]. The choice continues on the state
  // thread, which computes and sends the stubs later; the command answers null once it posted it.
  if (id == "zorvantic.impl.intfc") {
    auto url = args.url(0);
    if (!url) return fail(url.error());
    auto ty_name = args.str(1);
    if (!ty_name) return fail(ty_name.error());
    env.sync();
    go_proj::GoProjSnapshot snap = env.snapshot();
    std::optional<DocCtx> doc = command_doc(env, snap, *url);
    if (!doc) return lsp::reply_json(responder, lsp::Json(nullptr));
    run_job(env, client, id, std::move(responder),
            [client, snap = std::move(snap), doc = std::move(*doc), mt = env.mt,
             ty_name = std::move(*ty_name)]() -> CmdResult {
              return ov::impl_intfc_cmd(client, snap, doc, mt, ty_name);
            });
    return;
  }

  // "zorvantic.change.sign" and "zorvantic.move.decl": [document URL, ExtRefTarget].
  if (id == "zorvantic.change.sign" || id == "zorvantic.move.decl") {
    auto url = args.url(0);
    if (!url) return fail(url.error());
    auto target = args.target(1);
    if (!target) return fail(target.error());
    env.sync();
    go_proj::GoProjSnapshot snap = env.snapshot();
    std::optional<DocCtx> doc = command_doc(env, snap, *url);
    if (!doc) return lsp::reply_json(responder, lsp::Json(nullptr));
    // Decided here so the job captures a flag and need not compare the id again. With just two ids
    // in this branch, false means the move.
    const bool change_sign = id == "zorvantic.change.sign";
    run_job(env, client, id, std::move(responder),
            [client, snap = std::move(snap), doc = std::move(*doc), config, change_sign,
             target = std::move(*target)]() -> CmdResult {
              return change_sign ? ov::change_sign_cmd(client, snap, doc, config, target)
                                 : ov::move_decl_cmd(client, snap, doc, config, target);
            });
    return;
  }

  // Falls through to here when no branch took the id, which means that the caller's routing and
  // the branches disagree. It is therefore an internal error, with the id attached as data, and
  // not a complaint about the arguments.
  fail(lsp::LspError("commands: unexpected command", lsp::ErrorKind::InternalError,
                     lsp::Json{{"command", id}}));
}

}  // namespace qelvish::go_ls::handlers
