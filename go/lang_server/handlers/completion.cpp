#include "go/lang_server/handlers/completion.hpp"

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "core/core/base/log.hpp"
#include "core/lsp/service.hpp"
#include "go/lang/ast/children.hpp"
#include "go/lang_server/handlers/common.hpp"
#include "go/ty/rel/members.hpp"
#include "go/ty/resolve/listeners.hpp"
#include "go/ty/ty/text.hpp"

namespace qelvish::go_ls::handlers {
namespace {

using go_lang::GoNodeKind;
using go_lang::GoTokenKind;
using go_ty::OwnedDeclRef;
using Ref = core::RawRef;

bool is_kind(const Ref& n, GoNodeKind k) {
  return n.is_composite(go_lang::raw(k));
}

// Protocol item kinds by declaration variant: Var, Field, Func, Method, Ty, TyAlias, Label.
constexpr std::int32_t kItemKinds[] = {6, 5, 3, 2, 7, 7, 21};

std::int32_t item_kind(const OwnedDeclRef& d) {
  return kItemKinds[d.tag()];
}

std::string_view decl_name(const OwnedDeclRef& d) {
  return std::visit([](const auto& x) -> std::string_view { return x.name; }, d.v);
}

// The package that declares a member; none when the reference names none.
std::optional<go_ty::BasicPackId<std::string>> decl_pack(const OwnedDeclRef& d) {
  using D = OwnedDeclRef;
  auto of_ty = [](const go_ty::OwnedTyTarget& t) -> std::optional<go_ty::BasicPackId<std::string>> {
    if (auto* q = std::get_if<go_ty::OwnedTyTarget::QName>(&t.v)) return q->pid;
    return std::nullopt;
  };
  if (auto* f = d.get_if<D::Field>()) return of_ty(f->ty);
  if (auto* m = d.get_if<D::Method>()) return of_ty(m->recv_ty);
  if (auto* f = d.get_if<D::Func>()) return f->pid;
  if (auto* t = d.get_if<D::Ty>()) return of_ty(t->target);
  if (auto* t = d.get_if<D::TyAlias>()) return of_ty(t->target);
  if (auto* v = d.get_if<D::Var>())
    if (auto* q = std::get_if<go_ty::BasicVarTarget<std::string>::QName>(&v->target.v))
      return q->pid;
  return std::nullopt;
}

void send_completion_event(const lsp::Client& client, std::chrono::steady_clock::time_point start,
                           std::string_view ctx, bool found) {
  const auto el = std::chrono::steady_clock::now() - start;
  const auto ms =
      el.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(el).count();
  lsp::send_telemetry_event(client, lsp::TelemetryData{"feature.completion." + std::string(ctx),
                                                       lsp::Json{{"found", found}, {"ms", ms}}});
}

bool is_trivia(const Ref& t) {
  return t.is_token_of(go_lang::raw(GoTokenKind::LineComment)) ||
         t.is_token_of(go_lang::raw(GoTokenKind::MultiLineComment)) ||
         t.is_token_of(go_lang::raw(GoTokenKind::Ws));
}

// The selector the last significant token before the cursor belongs to.
std::optional<Ref> dot_ctx(const std::vector<core::RawNode>& toks) {
  if (toks.empty()) return std::nullopt;
  Ref t(toks.front());
  while (is_trivia(t)) {
    auto p = t.prev_leaf();
    if (!p) break;
    t = *p;
  }
  auto parent = t.parent();
  if (parent && is_kind(*parent, GoNodeKind::SelExpr)) return parent;
  return std::nullopt;
}

// The composite-literal value whose key or element is being typed.
std::optional<Ref> comp_lit_ctx(const std::vector<core::RawNode>& toks) {
  for (const core::RawNode& n : toks) {
    auto p = Ref(n).parent();
    if (!p) continue;
    if (is_kind(*p, GoNodeKind::IdExpr)) {
      auto ke = p->parent();
      auto clv = ke ? ke->parent() : std::nullopt;
      if (ke && clv && is_kind(*ke, GoNodeKind::KeyedElement) &&
          is_kind(*clv, GoNodeKind::CompLitValueExpr))
        return clv;
    }
    if (is_kind(*p, GoNodeKind::CompLitValueExpr)) return p;
  }
  return std::nullopt;
}

// The import path an identifier receiver names when it is an imported package name.
std::optional<std::string_view> imported_pack(HandlerChecker& cx, const Ref& recv) {
  if (!is_kind(recv, GoNodeKind::IdExpr)) return std::nullopt;
  auto tok = go_lang::child_token(recv, GoTokenKind::Id);
  auto d = tok ? cx.resolution.decl_ref_of_node(*tok) : std::nullopt;
  auto* v = d ? d->get_if<go_ty::RefTarget::Var>() : nullptr;
  auto* p = v ? std::get_if<go_ty::VarTarget::Pack>(&v->target.v) : nullptr;
  if (!p) return std::nullopt;
  return p->path;
}

struct Body {
  const lsp::Client& client;
  const go_proj::GoProjSnapshot& snap;
  const DocCtx& doc;
  const GoLsConfig& config;
  const PostfixSource& postfix;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  go_proj::ProjStubProvider stubs = snap.stub_provider();
  std::vector<lsp::CompletionItem> items;

  const std::string& cur_path() const { return doc.pack.pid().path; }

  void add_members(HandlerChecker& cx, go_ty::TyId ty, bool mark, auto keep) {
    for (const go_ty::TyMember& m : type_members(cx, ty, doc.pack.pid()))
      if (keep(m.decl)) items.push_back(mk_completion_item(cur_path(), stubs, cx.table, m, mark));
  }

  void dot(const Ref& sel, std::uint32_t offset) {
    std::shared_ptr<PackChecker> pc = cached_pack_checker(snap, doc.pack);
    HandlerChecker* cx = pc->cx.get();
    check_enclosing_top_decl(*cx, sel.to_owned());
    if (postfix) items = postfix(PostfixCtx{doc, offset, *cx});
    if (!config.full_lsp) return;
    bool found = false;
    auto recv = go_lang::child<go_lang::Expr>(sel);
    if (!recv) {
    } else if (auto pack = imported_pack(*cx, recv->node())) {
      const go_ty::TyId pty = cx->table.mk_ty(go_ty::TyData::Pack{*pack});
      add_members(*cx, pty, false, [](const OwnedDeclRef& m) {
        return m.get_if<OwnedDeclRef::Ty>() || m.get_if<OwnedDeclRef::TyAlias>();
      });
      found = true;
    } else if (auto ty = cx->node_ty(recv->node())) {
      add_members(*cx, *ty, false, [](const OwnedDeclRef&) { return true; });
      found = true;
    }
    send_completion_event(client, start, "dot", found);
  }

  void comp_lit(const Ref& clv) {
    std::shared_ptr<PackChecker> pc = cached_pack_checker(snap, doc.pack);
    HandlerChecker* cx = pc->cx.get();
    check_enclosing_top_decl(*cx, clv.to_owned());
    auto ty = cx->node_ty(clv);
    if (ty)
      add_members(*cx, *ty, true,
                  [](const OwnedDeclRef& m) { return m.get_if<OwnedDeclRef::Field>() != nullptr; });
    send_completion_event(client, start, "comp-lit", ty.has_value());
  }

  void simple(const std::vector<core::RawNode>& toks) {
    if (toks.empty()) return;
    const core::RawNode* anchor = &toks.front();
    for (const core::RawNode& t : toks)
      if (t.is_token_of(go_lang::raw(GoTokenKind::Id))) {
        anchor = &t;
        break;
      }
    send_completion_event(client, start, "simple", true);
    for (const OwnedDeclRef& d : go_ty::resolve_at(doc.pack, stubs, *anchor, false))
      items.push_back(name_item(d));
  }

  // A package-level function of the project with its signature; any other name plain.
  lsp::CompletionItem name_item(const OwnedDeclRef& d) {
    if (auto* f = d.get_if<OwnedDeclRef::Func>(); f && f->pid.path != "builtin") {
      auto stub = stubs.get_stub(go_lang::GoPackId{f->pid.path, f->pid.kind});
      auto fn = stub ? stub->lookup_func(f->name) : std::nullopt;
      if (fn)
        return mk_completion_item(cur_path(), stubs, stub->table(), go_ty::TyMember{d, fn->func.ty},
                                  false);
      handlers_log()->warn("completion: no {} for {}", stub ? "func in the stub" : "pack stub",
                           f->name);
    }
    lsp::CompletionItem it;
    it.label = std::string(decl_name(d));
    it.kind = item_kind(d);
    return it;
  }
};

}  // namespace

lsp::CompletionItem mk_completion_item(std::string_view cur_path, const go_ty::StubProvider& stubs,
                                       const go_ty::TyTable& table, const go_ty::TyMember& member,
                                       bool mark) {
  lsp::CompletionItem it;
  it.label = std::string(member.name());
  it.kind = item_kind(member.decl);
  std::string detail = go_ty::ty_display_string(cur_path, stubs, table, member.ty);
  lsp::CompletionItemLabelDetails ld;
  if (detail.size() >= 5 && detail.starts_with("func(")) ld.detail = detail.substr(4);
  if (mark) ld.description = "(zv)";
  it.labelDetails = std::move(ld);
  it.detail = std::move(detail);
  const go_ty::TyData d = table.data_of(member.ty);
  if (auto* f = d.get_if<go_ty::TyData::Func>()) {
    const bool no_params = table.ty_list(table.sign(f->sign).params).empty();
    it.insertTextFormat = 2;
    it.insertText = it.label + (no_params ? "()$0" : "($0)");
  }
  return it;
}

std::vector<go_ty::TyMember> type_members(go_ty::TyCtx& cx, go_ty::TyId ty,
                                          const go_lang::GoPackId& cur) {
  std::vector<go_ty::TyMember> out = go_ty::collect_members(cx, ty);
  std::erase_if(out, [&](const go_ty::TyMember& m) {
    if (!go_ty::is_unexported_name(m.name())) return false;
    auto p = decl_pack(m.decl);
    return p && !(p->path == cur.path && p->kind == cur.kind);
  });
  return out;
}

lang_server::HandlerResult<lsp::CompletionResult> provide_completion(
    const lsp::Client& client, const lsp::CompletionParams& params,
    const go_proj::GoProjSnapshot& snap, const lang_server::DocsSnapshot& docs,
    const GoLsConfig& config, const PostfixSource& postfix) {
  log::Span span(handlers_log(), "provide_completion");
  auto doc = get_doc_ctx(snap, docs, params.textDocument.uri);
  if (!doc) return std::nullopt;
  auto pd = snap.packs.get(doc->pack.pid());
  if (!pd || pd->role != go_proj::ModRole::Main) return std::nullopt;
  Body b{client, snap, *doc, config, postfix};
  const pos_conv::LineIndex lines(doc->file.text());
  auto offset = pos_to_offset(lines, params.position);
  if (!offset) return std::nullopt;
  const core::RawNode root = doc->file.ast();
  const std::vector<core::RawNode> toks = root.tokens_at_offset(*offset);
  if (auto sel = dot_ctx(toks)) {
    b.dot(*sel, static_cast<std::uint32_t>(*offset));
  } else if (config.full_lsp) {
    if (auto clv = comp_lit_ctx(toks))
      b.comp_lit(*clv);
    else
      b.simple(toks);
  }
  if (b.items.empty()) return std::nullopt;
  return lsp::CompletionResult(std::move(b.items));
}

}  // namespace qelvish::go_ls::handlers
