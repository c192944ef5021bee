#include "go/lang_server/handlers/refs/refs.hpp"

#include <mutex>

#include "core/core/model/raw/raw_ref.hpp"
#include "go/lang/ast/access.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/query/nodes_at.hpp"
#include "go/query/pack_checker.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_ls::refs {

namespace find = go_proj::find;
namespace syn = go_ty::syn;
using core::RawNode;
using find::TyRefTarget;
using find::VarRefTarget;
using go_lang::GoNodeKind;
using go_lang::GoPackKind;
using go_lang::GoTokenKind;

std::optional<RefTarget> ref_target_at(const GoProjSnapshot& snap, const go_lang::GoPack& pack,
                                       const RawNode& id) {
  std::shared_ptr<go_query::PackChecker> pc = go_query::cached_pack_checker(snap, pack);
  return ref_target_at(*pc->cx, id);
}

namespace {

// Whether the identifier is the key of a keyed element (`x: v`): name resolution binds it to
// whatever `x` names in scope, and only the type check tells a field of a struct literal.
bool is_key_id(const RawNode& id) {
  std::optional<RawNode> x = id.parent();
  return x && syn::is(*x, GoNodeKind::IdExpr) && syn::is_element_key(*x);
}

// What `id` refers to, with any checker over its file (the package's, or one of the file alone).
template <typename Cx>
std::optional<RefTarget> target_with(Cx& cx, const RawNode& id) {
  const std::optional<RawNode> decl = go_query::enclosing_top_decl(id);
  // A local variable is named once the body is resolved, without the type check of the body,
  // which costs seconds in a generated function of a million lines. A literal's key that spells
  // a local variable may name a field instead.
  if (decl) {
    cx.resolve_decl_once(core::RawRef(*decl));
    std::optional<go_ty::RefTarget> r = cx.resolution.decl_ref_of_node(core::RawRef(id));
    const auto* var = r ? std::get_if<go_ty::RefTarget::Var>(&r->v) : nullptr;
    if (var && std::holds_alternative<go_ty::VarTarget::Local>(var->target.v) && !is_key_id(id))
      return find::own(*r);
    cx.check_decl_on_demand(core::RawRef(*decl));
  }
  std::optional<go_ty::RefTarget> r = cx.resolution.decl_ref_of_node(core::RawRef(id));
  if (!r) return std::nullopt;
  // Owned: the recorded reference borrows its texts from the checker.
  return find::own(*r);
}

}  // namespace

std::optional<RefTarget> ref_target_at(go_query::HandlerChecker& cx, const RawNode& id) {
  return target_with(cx, id);
}

namespace {

bool is_top_level(const RawNode& decl) {
  std::optional<RawNode> p = decl.parent();
  return p && syn::is(*p, GoNodeKind::Root);
}

std::string id_text(const RawNode& n) {
  std::optional<RawNode> id = syn::id_token(n);
  return id ? id->text_string() : std::string();
}

find::PackIdOwned owned(const go_lang::GoPackId& pid) {
  return find::PackIdOwned{pid.path, pid.kind};
}

// The package that declares a method's receiver type: a method of an in-package test file on a
// type of the non-test files belongs to the production package.
go_lang::GoPackId recv_pack(const GoProjSnapshot& snap, const go_lang::GoPackId& pid,
                            std::string_view ty_name) {
  if (pid.kind != GoPackKind::Test) return pid;
  std::shared_ptr<const go_ty::Stub> stub = snap.stub_provider().get_stub(pid);
  if (stub && stub->lookup_ty(ty_name)) return pid;
  return go_lang::GoPackId{pid.path, GoPackKind::Prod};
}

// The TyDefSpec above `n` through the kinds of `chain` (each the parent of the one before),
// and the TyDecl that holds it. None when a parent is missing or of another kind.
struct SpecInDecl {
  RawNode spec;
  RawNode decl;
};
std::optional<SpecInDecl> spec_through(const RawNode& n, std::initializer_list<GoNodeKind> chain) {
  std::optional<RawNode> cur = n;
  for (GoNodeKind k : chain) {
    cur = cur->parent();
    if (!cur || !syn::is(*cur, k)) return std::nullopt;
  }
  std::optional<RawNode> spec = cur->parent();
  if (!spec || !syn::is(*spec, GoNodeKind::TyDefSpec)) return std::nullopt;
  std::optional<RawNode> decl = spec->parent();
  if (!decl || !syn::is(*decl, GoNodeKind::TyDecl)) return std::nullopt;
  return SpecInDecl{*spec, *decl};
}

}  // namespace

std::optional<RefTarget> decl_target_at(const GoProjSnapshot& snap, const go_lang::GoPack& pack,
                                        const RawNode& id) {
  if (!syn::is_tok(id, GoTokenKind::Id)) return std::nullopt;
  std::optional<RawNode> parent = id.parent();
  if (!parent) return std::nullopt;
  const core::UrlRef& url_ref = id.url();
  if (!url_ref) return std::nullopt;
  const url::Url& url = *url_ref;
  const go_lang::GoPackId& pid = pack.pid();
  const std::string text = id.text_string();
  const RawNode& p = *parent;
  auto local_var = [&](const RawNode& at) {
    return RefTarget(RefTarget::Var{text, VarRefTarget(VarRefTarget::Local{url, at.id()})});
  };

  if (syn::is(p, GoNodeKind::FnDecl)) {
    const std::string name = id_text(p);
    std::optional<RawNode> recv = syn::child(p, GoNodeKind::MethodReceiver);
    if (!recv) return RefTarget(RefTarget::Func{owned(pid), name});
    auto info = go_lang::parse_method_recv(*recv);
    if (!info) return std::nullopt;
    const std::string ty_name = info->ty_name.text_string();
    return RefTarget(RefTarget::Method{
        TyRefTarget(TyRefTarget::QName{owned(recv_pack(snap, pid, ty_name)), ty_name}), name,
        info->ptr});
  }
  if (syn::is(p, GoNodeKind::IdList)) {
    std::optional<RawNode> g = p.parent();
    if (!g) return std::nullopt;
    if (syn::is(*g, GoNodeKind::VarSpec)) {
      std::optional<RawNode> decl = g->parent();
      if (!decl) return std::nullopt;
      if (syn::is(*decl, GoNodeKind::VarDecl) && is_top_level(*decl))
        return RefTarget(RefTarget::Var{text, VarRefTarget(VarRefTarget::QName{owned(pid), text})});
      return local_var(id);
    }
    if (syn::is(*g, GoNodeKind::ParamSpec)) return local_var(id);
    if (syn::is(*g, GoNodeKind::FieldSpec)) {
      std::optional<SpecInDecl> at = spec_through(*g, {GoNodeKind::StructType});
      if (!at) return std::nullopt;
      if (is_top_level(at->decl))
        return RefTarget(
            RefTarget::Field{TyRefTarget(TyRefTarget::QName{owned(pid), id_text(at->spec)}), text});
      return RefTarget(RefTarget::Field{TyRefTarget(TyRefTarget::Local{url, at->spec.id()}), text});
    }
    return std::nullopt;
  }
  if (syn::is(p, GoNodeKind::IdExpr)) {
    // The name a short variable declaration or a `:=` range clause declares.
    std::optional<RawNode> list = p.parent();
    if (!list || !syn::is(*list, GoNodeKind::ExprList)) return std::nullopt;
    std::optional<RawNode> stmt = list->parent();
    if (!stmt) return std::nullopt;
    if (!syn::is_short_decl_op(*stmt)) return std::nullopt;
    if (syn::is(*stmt, GoNodeKind::AssignStmt)) {
      if (syn::assign_side(*stmt, false) != list) return std::nullopt;
      return local_var(p);
    }
    if (syn::is(*stmt, GoNodeKind::RangeClauseStmt)) {
      if (syn::child(*stmt, GoNodeKind::ExprList) != list) return std::nullopt;
      return local_var(p);
    }
    return std::nullopt;
  }
  if (syn::is(p, GoNodeKind::TyDefSpec) || syn::is(p, GoNodeKind::TyAliasSpec)) {
    std::optional<RawNode> decl = p.parent();
    if (!decl || !syn::is(*decl, GoNodeKind::TyDecl)) return std::nullopt;
    bool def = syn::is(p, GoNodeKind::TyDefSpec);
    if (pid.path == "builtin") def = snap.universe && snap.universe->lookup_ty(text);
    // A type declared in a function is named by its spec, as the resolver records it.
    const TyRefTarget target = is_top_level(*decl)
                                   ? TyRefTarget(TyRefTarget::QName{owned(pid), text})
                                   : TyRefTarget(TyRefTarget::Local{url, p.id()});
    if (def) return RefTarget(RefTarget::Ty{text, target});
    return RefTarget(RefTarget::TyAlias{text, target});
  }
  if (syn::is(p, GoNodeKind::MethodElem)) {
    std::optional<SpecInDecl> at = spec_through(p, {GoNodeKind::IntfcType});
    if (!at) return std::nullopt;
    const TyRefTarget recv = is_top_level(at->decl)
                                 ? TyRefTarget(TyRefTarget::QName{owned(pid), id_text(at->spec)})
                                 : TyRefTarget(TyRefTarget::Local{url, at->spec.id()});
    return RefTarget(RefTarget::Method{recv, text, false});
  }
  if (syn::is(p, GoNodeKind::ImportSpec)) {
    // The name an import spec gives the package, as the resolver declares it in the file.
    auto path = go_lang::ImportSpec<RawNode>::unchecked(p).path();
    if (!path) return std::nullopt;
    return RefTarget(RefTarget::Var{text, VarRefTarget(VarRefTarget::Pack{*path, url, p.id()})});
  }
  if (syn::is(p, GoNodeKind::LabelStmt)) return RefTarget(RefTarget::Label{text, url, p.id()});
  if (syn::is(p, GoNodeKind::TyParamDecl)) {
    std::optional<SpecInDecl> at = spec_through(p, {GoNodeKind::TyParamList});
    if (!at) return std::nullopt;
    if (is_top_level(at->decl))
      return RefTarget(RefTarget::Ty{
          text, TyRefTarget(TyRefTarget::QNameTyVar{owned(pid), id_text(at->spec), text})});
    return RefTarget(RefTarget::Ty{text, TyRefTarget(TyRefTarget::Local{url, p.id()})});
  }
  return std::nullopt;
}

namespace {

// Whether a target is a member of an unnamed struct or interface type.
bool is_anon_member(const RefTarget& t) {
  if (const auto* f = std::get_if<RefTarget::Field>(&t.v))
    return std::holds_alternative<TyRefTarget::Anon>(f->ty.v);
  if (const auto* m = std::get_if<RefTarget::Method>(&t.v))
    return std::holds_alternative<TyRefTarget::Anon>(m->recv_ty.v);
  return false;
}

// `id` itself when it names a field or method that a struct or interface type literal without a
// name declares (`tests := []struct{ name string }`).
std::optional<RawNode> anon_member_name(const RawNode& id) {
  if (!syn::is_tok(id, GoTokenKind::Id)) return std::nullopt;
  std::optional<RawNode> p = id.parent();
  std::optional<RawNode> lit;
  if (p && syn::is(*p, GoNodeKind::IdList)) {
    std::optional<RawNode> spec = p->parent();
    if (!spec || !syn::is(*spec, GoNodeKind::FieldSpec)) return std::nullopt;
    lit = spec->parent();
    if (!lit || !syn::is(*lit, GoNodeKind::StructType)) return std::nullopt;
  } else if (p && syn::is(*p, GoNodeKind::MethodElem)) {
    lit = p->parent();
    if (!lit || !syn::is(*lit, GoNodeKind::IntfcType)) return std::nullopt;
  } else {
    return std::nullopt;
  }
  std::optional<RawNode> up = lit->parent();
  if (up && (syn::is(*up, GoNodeKind::TyDefSpec) || syn::is(*up, GoNodeKind::TyAliasSpec)))
    return std::nullopt;
  return id;
}

bool same_place(const RawNode& a, const RawNode& b) {
  const core::UrlRef &x = a.url(), &y = b.url();
  return a.offset() == b.offset() && x && y && *x == *y;
}

// The references of a member of an unnamed struct or interface type whose literal lies in this
// package. Such a type has no name the search could follow, so the selectors and literal keys
// that spell the member's name are checked one by one: each whose member the checker finds
// declared by the same literal is a reference. A literal in a function is only searched in that
// function (its type cannot be named elsewhere), one at package level in every file of the
// package. A literal of another package is not searched: false.
std::expected<bool, core::Error> find_anon_member_refs(
    const GoProjSnapshot& snap, const go_lang::GoPack& pack, const RawNode& id,
    std::optional<RefTarget> target, const OnTarget& on_target, const find::SiteSink& sink,
    const find::CancelCheck& cancelled) {
  std::shared_ptr<go_query::PackChecker> pc = go_query::cached_pack_checker(snap, pack);
  go_query::HandlerChecker& cx = *pc->cx;
  std::optional<RawNode> decl = anon_member_name(id);
  if (!decl) {
    // This checker may not have checked the declaration around `id` yet.
    if (!ref_target_at(cx, id)) return false;
    std::optional<core::RawRef> m = cx.anon_member_decl(core::RawRef(id));
    if (!m) return false;
    decl = m->to_owned();
  }
  const core::UrlRef& url = decl->url();
  if (!url) return false;
  std::optional<go_lang::GoFile> decl_file = pack.file_by_url(*url);
  if (!decl_file) return false;
  // The member's name token, or the spec of an embedded field.
  const bool is_token = decl->is_token();
  std::optional<RawNode> owner = decl->parent();
  if (is_token && owner && syn::is(*owner, GoNodeKind::IdList)) owner = owner->parent();
  if (!is_token) owner = decl;
  if (!owner) return false;
  const bool method = syn::is(*owner, GoNodeKind::MethodElem);
  FoundTarget found{method ? FoundTarget::Kind::Method : FoundTarget::Kind::Field,
                    go_lang::NodeCtx{pack, *decl_file, *owner},
                    is_token && !method ? decl : std::nullopt, FoundTarget::TyKind::Def,
                    FoundTarget::MethodKind::MethodElem};
  const std::string name =
      is_token ? decl->text_string() : id.text_string();  // an embedded field's name is its use's
  if (!target) {
    if (method)
      target = RefTarget(RefTarget::Method{TyRefTarget(TyRefTarget::Anon{}), name, false});
    else
      target = RefTarget(RefTarget::Field{TyRefTarget(TyRefTarget::Anon{}), name});
  }
  handlers::handlers_log()->info("Find references for {} of an unnamed type", name);
  if (on_target) on_target(*target, found);

  std::vector<go_lang::NodeCtx> sites;
  const auto scan = [&](const go_lang::GoFile& file, const RawNode& under) {
    for (RawNode n : under.descendants()) {
      if (!syn::is_tok(n, GoTokenKind::Id) || std::string_view(n.text()) != name) continue;
      std::optional<RawNode> p = n.parent();
      if (!p) continue;
      // A selector's member is its own token; a key is an identifier expression.
      const bool member = syn::is(*p, GoNodeKind::SelExpr);
      const bool key = syn::is(*p, GoNodeKind::IdExpr) && syn::is_element_key(*p);
      if (!member && !key) continue;
      if (!ref_target_at(cx, n)) continue;
      std::optional<core::RawRef> m = cx.anon_member_decl(core::RawRef(n));
      if (m && same_place(m->to_owned(), *decl)) sites.push_back({pack, file, n});
    }
  };
  const std::optional<RawNode> top = go_query::enclosing_top_decl(*decl);
  if (top && syn::is(*top, GoNodeKind::FnDecl)) {
    scan(*decl_file, *top);
  } else {
    for (const go_lang::GoFile& f : pack.files()) {
      if (cancelled && cancelled())
        return std::unexpected(core::Error(std::string(find::kCancelledMsg)));
      const core::SharedStr text = f.text();
      if (!text || text->find(name) == std::string::npos) continue;
      scan(f, f.ast());
    }
  }
  sink(0, std::move(sites));
  return true;
}

}  // namespace

std::optional<RawNode> get_decl_name_id(const FoundTarget& f) {
  if (f.kind == FoundTarget::Kind::Import)
    if (auto dot = syn::token(f.decl.node, GoTokenKind::Dot)) return dot;
  return find::found_name_token(f);
}

RawNode decl_site_node(const FoundTarget& f) {
  if (std::optional<RawNode> name = get_decl_name_id(f)) return std::move(*name);
  return f.decl.node;
}

std::expected<bool, core::Error> find_refs_for_id_each(const GoProjSnapshot& snap,
                                                       const go_lang::GoPack& pack,
                                                       const RawNode& id, const OnTarget& on_target,
                                                       const find::SiteSink& sink,
                                                       const find::CancelCheck& cancelled,
                                                       const find::TextSiteSink& text_sink) {
  log::Span span(handlers::handlers_log(), "find_refs_for_id");
  // The target is named by a kept checker of the package, else by a checker of the identifier's
  // file alone: a checker of the whole package parses every file of it first, hundreds of
  // milliseconds in a large package, for a search that reads other trees anyway.
  std::shared_ptr<go_query::PackChecker> pc = go_query::kept_pack_checker(snap, pack);
  const go_proj::ProjStubProvider provider = snap.stub_provider();
  std::unique_ptr<find::RefChecker> file_cx;
  std::optional<go_lang::GoFile> file;
  if (!pc && id.url()) file = pack.file_by_url(*id.url());
  if (file && &file->ast().tree() == &id.tree())
    file_cx = find::file_ref_checker(provider, pack, *file);
  if (!pc && !file_cx) pc = go_query::cached_pack_checker(snap, pack);
  const auto with_cx = [&](auto&& f) { return pc ? f(*pc->cx) : f(*file_cx); };
  std::optional<RefTarget> target = with_cx([&](auto& cx) { return target_with(cx, id); });
  if (!target) target = decl_target_at(snap, pack, id);
  if (target ? is_anon_member(*target) : anon_member_name(id).has_value()) {
    pc.reset();
    file_cx.reset();
    return find_anon_member_refs(snap, pack, id, std::move(target), on_target, sink, cancelled);
  }
  if (!target) return false;
  const find::RefTargetView t = find::view(*target);
  std::optional<FoundTarget> found = find::find_target(snap, t);
  if (!found) return false;
  handlers::handlers_log()->info("Find references for {}#{}", find::ref_name(t),
                                 int(target->tag()));
  if (on_target) on_target(*target, *found);
  const RawNode decl = decl_site_node(*found);
  // The search may hand back the declaration's naming token, possibly from another parse of the
  // same file: the place is compared, not the tree.
  const auto is_decl = [&](const RawNode& n) {
    const core::UrlRef &a = n.url(), &b = decl.url();
    return n.offset() == decl.offset() && a && b && *a == *b;
  };
  const auto take = [&](std::size_t order, std::vector<go_lang::NodeCtx>&& sites) {
    std::erase_if(sites, [&](const go_lang::NodeCtx& s) { return is_decl(s.node); });
    sink(order, std::move(sites));
  };
  std::optional<find::LocalSite> local = find::local_site(snap, t);
  if (local && &local->pack.files() == &pack.files() &&
      (pc || &local->file.ast().tree() == &id.tree())) {
    // Declared inside this package (with a file's checker: this file): the checker that named
    // the target finds the references too.
    if (cancelled && cancelled())
      return std::unexpected(core::Error(std::string(find::kCancelledMsg)));
    find::RefsResult sites =
        with_cx([&](auto& cx) { return find::refs_at_local_site(cx, *local, t); });
    if (!sites) return std::unexpected(std::move(sites.error()));
    take(0, std::move(*sites));
    return true;
  }
  pc.reset();
  file_cx.reset();
  find::TextSiteSink take_text;
  if (text_sink)
    take_text = [&](std::size_t order, std::vector<find::TextSites>&& sites) {
      const core::UrlRef& u = decl.url();
      for (find::TextSites& f : sites)
        if (u && f.file.url() == *u) std::erase(f.offsets, decl.offset());
      text_sink(order, std::move(sites));
    };
  auto done = find::find_refs_each(snap, pack, t, take, cancelled, take_text);
  if (!done) return std::unexpected(std::move(done.error()));
  return true;
}

std::expected<std::optional<RefsForId>, core::Error> find_refs_for_id(
    const GoProjSnapshot& snap, const go_lang::GoPack& pack, const RawNode& id,
    const find::CancelCheck& cancelled) {
  std::optional<RefsForId> out;
  std::mutex mu;
  std::vector<std::vector<go_lang::NodeCtx>> parts;
  auto found = find_refs_for_id_each(
      snap, pack, id,
      [&](const RefTarget& t, const FoundTarget& f) {
        out = RefsForId{t, f, {f.decl}};
      },
      [&](std::size_t order, std::vector<go_lang::NodeCtx>&& sites) {
        std::lock_guard lock(mu);
        if (parts.size() <= order) parts.resize(order + 1);
        parts[order] = std::move(sites);
      },
      cancelled);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found || !out) return std::optional<RefsForId>{};
  for (auto& p : parts) std::move(p.begin(), p.end(), std::back_inserter(out->sites));
  return out;
}

}  // namespace qelvish::go_ls::refs
