#include "go/lang_server/handlers/sign_help.hpp"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/core/base/log.hpp"
#include "core/lsp/service.hpp"
#include "go/lang/ast/children.hpp"
#include "go/lang/ast/node_kind.hpp"
#include "go/proj/find/target_finder.hpp"
#include "go/query/pack_checker.hpp"
#include "go/query/syntax_only.hpp"
#include "go/ty/rel/underlying.hpp"
#include "go/ty/table/table.hpp"
#include "go/ty/ty/text.hpp"

namespace qelvish::go_ls::handlers {
namespace {

using go_lang::is_node;

using go_lang::GoNodeKind;
using go_lang::GoTokenKind;

// A parameter labelled by the byte range [start, end) of `label`, in UTF-16 units.
lsp::ParameterInformation param_at(std::string_view label, std::size_t start, std::size_t end) {
  const std::uint32_t s = pos_conv::utf16_len(label.substr(0, start));
  const std::uint32_t e = s + pos_conv::utf16_len(label.substr(start, end - start));
  return lsp::ParameterInformation{std::vector<std::uint32_t>{s, e}, std::nullopt};
}

std::optional<std::uint32_t> active_param(std::uint32_t n, std::uint32_t args_before,
                                          bool last_variadic) {
  if (args_before < n) return args_before;
  if (last_variadic && n > 0) return n - 1;
  return std::nullopt;
}

lsp::SignatureHelp one_signature(std::string label, std::vector<lsp::ParameterInformation> ps,
                                 std::optional<std::uint32_t> active) {
  lsp::SignatureInformation si;
  si.label = std::move(label);
  si.parameters = std::move(ps);
  lsp::SignatureHelp out;
  out.signatures.push_back(std::move(si));
  out.activeSignature = 0;
  out.activeParameter = active;
  return out;
}

// The FuncSign of the declaration of a function (or, with `methods`, also of a method or an
// interface method) that the target finder locates.
std::optional<core::RawNode> func_sign_of_target(const go_proj::GoProjSnapshot& snap,
                                                 const go_ty::RefTarget& d, bool methods) {
  auto found = go_proj::find::find_target(snap, d);
  using K = go_proj::find::FoundTarget::Kind;
  if (!found || !(found->kind == K::Func || (methods && found->kind == K::Method)))
    return std::nullopt;
  if (auto sign = go_lang::child<go_lang::FuncSign>(found->decl.node)) return sign->node();
  return std::nullopt;
}

std::optional<lsp::SignatureHelp> callee_sign(const go_proj::GoProjSnapshot& snap,
                                              go_query::HandlerChecker& cx, core::RawRef callee,
                                              std::uint32_t args_before) {
  std::optional<core::RawRef> name;
  if (is_node(callee, GoNodeKind::IdExpr) || is_node(callee, GoNodeKind::SelExpr))
    name = go_lang::child_token(callee, GoTokenKind::Id);
  if (name) {
    // An identifier names a function; a selector a function of a package or a method.
    if (auto d = cx.resolution.decl_ref_of_node(*name))
      if (auto sign = func_sign_of_target(snap, *d, is_node(callee, GoNodeKind::SelExpr)))
        return sign_help_of_decl(core::RawRef(*sign), args_before);
  }
  // A call uses the first value of its callee: a type assertion's type is the comma-ok pair.
  if (auto ty = cx.node_ty(callee))
    return sign_help_of_ty(cx, go_ty::tuple_first_or_self(cx.table, *ty), args_before);
  return std::nullopt;
}

// The innermost call whose argument list holds the cursor, or whose callee it is in, and the
// commas of that list before the cursor (commas of nested calls and literals are theirs); on the
// call's ")" the number of its arguments.
struct CallAt {
  core::RawRef call;
  std::uint32_t commas_before = 0;
};

// `tok` is the first token at the cursor. In white space or a comment the token before it
// decides: the parse of a call still being typed (`f(1, ` with the next line after it) ends at
// its last token, and what follows belongs to the statements around it. A cursor right after a
// call's ")" is still on that call, every argument before it; a call closed farther before the
// cursor is left for the call around it.
std::optional<CallAt> call_at(core::RawRef tok, std::uint32_t offset) {
  while (go_lang::ast_detail::is_trivia_kind(tok.kind()) || tok.len() == 0) {
    auto p = tok.prev_leaf();
    if (!p) return std::nullopt;
    tok = *p;
  }
  for (std::optional<core::RawRef> a = tok; a; a = a->parent()) {
    if (!is_node(*a, GoNodeKind::AppExpr)) continue;
    auto close = go_lang::child_token(*a, GoTokenKind::RightParen);
    if (close && close->offset() + close->len() < offset) continue;
    const bool on_close = close && close->offset() < offset;
    auto args = go_lang::child<go_lang::ExprList>(*a);
    if (!args) return std::nullopt;
    CallAt out{*a};
    if (on_close) {
      for ([[maybe_unused]] const auto& e : go_lang::children<go_lang::Expr>(args->node()))
        ++out.commas_before;
      return out;
    }
    for (std::optional<core::RawRef> c = args->node().first_child(); c; c = c->next_sibling())
      if (c->is_token_of(go_lang::raw(GoTokenKind::Comma)) && c->offset() < offset)
        ++out.commas_before;
    return out;
  }
  return std::nullopt;
}

std::string trigger_name(const std::optional<lsp::SignatureHelpContext>& c) {
  if (!c) return {};
  switch (c->triggerKind) {
    case 1:
      return "invoked";
    case 2:
      return "char";
    case 3:
      return "change";
    default:
      return "unknown";
  }
}

}  // namespace

lsp::SignatureHelp sign_help_of_decl(core::RawRef sign, std::uint32_t args_before) {
  const std::uint32_t base = sign.offset();
  const std::string label = sign.text_string();
  std::vector<lsp::ParameterInformation> ps;
  bool variadic = false;
  if (auto list = go_lang::child<go_lang::ParamList>(sign)) {
    for (const auto& spec : go_lang::children<go_lang::ParamSpec>(list->node())) {
      const core::RawRef s = spec.node();
      std::vector<core::RawRef> names;
      if (auto ids = go_lang::child<go_lang::IdList>(s))
        for (std::optional<core::RawRef> c = ids->node().first_child(); c; c = c->next_sibling())
          if (c->is_token_of(go_lang::raw(GoTokenKind::Id))) names.push_back(*c);
      if (names.size() <= 1) {
        ps.push_back(param_at(label, s.offset() - base, s.offset() - base + s.len()));
      } else {
        for (const core::RawRef& n : names)
          ps.push_back(param_at(label, n.offset() - base, n.offset() - base + n.len()));
      }
      auto ty = go_lang::child<go_lang::Type>(s);
      variadic = ty && is_node(ty->node(), GoNodeKind::SliceType) &&
                 go_lang::child_token(ty->node(), GoTokenKind::RestArgs).has_value();
    }
  }
  const auto n = static_cast<std::uint32_t>(ps.size());
  return one_signature(label, std::move(ps), active_param(n, args_before, variadic));
}

std::optional<lsp::SignatureHelp> sign_help_of_ty(go_query::HandlerChecker& cx, go_ty::TyId ty,
                                                  std::uint32_t args_before) {
  // A value of a named function type is called through its underlying function type.
  const go_ty::TyData d = cx.table.data_of(go_ty::underlying_ty(cx, ty));
  auto* f = d.get_if<go_ty::TyData::Func>();
  if (!f) return std::nullopt;
  const go_ty::Sign sign = cx.table.sign(f->sign);
  const std::vector<go_ty::TyId> params(cx.table.ty_list(sign.params).begin(),
                                        cx.table.ty_list(sign.params).end());
  const std::vector<go_ty::TyId> results(cx.table.ty_list(sign.results).begin(),
                                         cx.table.ty_list(sign.results).end());
  if (params.empty()) return std::nullopt;
  auto text = [&](go_ty::TyId t) {
    return go_ty::ty_display_string(cx.pack_id().path, cx.provider, cx.table, t);
  };
  const go_ty::TyData last = cx.table.data_of(params.back());
  const bool variadic =
      last.get_if<go_ty::TyData::Slice>() && last.get_if<go_ty::TyData::Slice>()->variadic;
  std::string label = "(";
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i) label += ", ";
    const std::size_t start = label.size();
    label += text(params[i]);
    spans.emplace_back(start, label.size());
  }
  label += ")";
  if (results.size() == 1) {
    label += " " + text(results[0]);
  } else if (results.size() > 1) {
    label += " (";
    for (std::size_t i = 0; i < results.size(); ++i) label += (i ? ", " : "") + text(results[i]);
    label += ")";
  }
  std::vector<lsp::ParameterInformation> ps;
  for (auto [s, e] : spans) ps.push_back(param_at(label, s, e));
  const auto n = static_cast<std::uint32_t>(ps.size());
  return one_signature(std::move(label), std::move(ps), active_param(n, args_before, variadic));
}

lang_server::HandlerResult<lsp::SignatureHelpResult> provide_sign_help(
    const lsp::Client& client, const lsp::SignatureHelpParams& params,
    const go_proj::GoProjSnapshot& snap, const lang_server::DocsSnapshot& docs) {
  log::Span span(handlers_log(), "provide_sign_help");
  auto doc = get_doc_ctx(snap, docs, params.textDocument.uri);
  if (!doc || go_query::syntax_only(doc->file)) return std::nullopt;
  const auto start = std::chrono::steady_clock::now();
  const pos_conv::LineIndex lines(doc->file.text());
  auto offset = pos_to_offset(lines, params.position);
  if (!offset) {
    lsp::send_telemetry_event(client, lsp::TelemetryData{"log.sign-help.bad-pos", std::nullopt});
    return std::nullopt;
  }
  const core::RawNode root = doc->file.ast();
  const std::vector<core::RawNode> toks = root.tokens_at_offset(*offset);
  if (toks.empty()) return std::nullopt;
  auto at = call_at(core::RawRef(toks.front()), static_cast<std::uint32_t>(*offset));
  if (!at) return std::nullopt;
  const core::RawRef call = at->call;
  const std::uint32_t before = at->commas_before;
  std::shared_ptr<go_query::PackChecker> pc = go_query::cached_pack_checker(snap, doc->pack);
  go_query::HandlerChecker& cx = *pc->cx;
  go_query::check_enclosing_top_decl(cx, call.to_owned());
  std::optional<lsp::SignatureHelp> out;
  if (auto callee = go_lang::child<go_lang::Expr>(call))
    out = callee_sign(snap, cx, callee->node(), before);
  const std::uint64_t ms = elapsed_ms(start);
  const std::string trigger = trigger_name(params.context);
  lsp::send_telemetry_event(
      client, lsp::TelemetryData{"feature.sign.help",
                                 lsp::Json{{"ms", ms},
                                           {"trigger", trigger.empty() ? lsp::Json(nullptr)
                                                                       : lsp::Json(trigger)}}});
  return out;
}

}  // namespace qelvish::go_ls::handlers
