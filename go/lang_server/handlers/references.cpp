#include "go/lang_server/handlers/references.hpp"

#include <chrono>
#include <mutex>

#include <absl/container/flat_hash_map.h>
#include <nlohmann/json.hpp>

#include "go/lang/ast/access.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/lang_server/handlers/definition.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_ls::handlers {

namespace find = go_proj::find;
namespace syn = go_ty::syn;
using find::RefTarget;
using find::TyRefTarget;
using find::VarRefTarget;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;

namespace {

bool top_level(const core::RawNode& decl) {
  std::optional<core::RawNode> p = decl.parent();
  return p && syn::is(*p, GoNodeKind::Root);
}

find::PackIdOwned owned_pid(const GoPack& pack) {
  return find::PackIdOwned{pack.pid().path, pack.pid().kind};
}

// The base type name of a method receiver and whether it is a pointer.
std::optional<std::pair<std::string, bool>> recv_base(const core::RawNode& fn) {
  std::optional<core::RawNode> recv = syn::child(fn, GoNodeKind::MethodReceiver);
  if (!recv) return std::nullopt;
  auto info = go_lang::parse_method_recv(*recv);
  if (!info) return std::nullopt;
  return std::pair{info->ty_name.text_string(), info->ptr};
}

}  // namespace

std::optional<RefTarget> target_from_decl_syntax(const GoPack& pack, const core::RawNode& id) {
  if (!syn::is_tok(id, GoTokenKind::Id)) return std::nullopt;
  std::optional<core::RawNode> parent = id.parent();
  if (!parent) return std::nullopt;
  const core::UrlRef& url_ref = id.url();
  if (!url_ref) return std::nullopt;
  const url::Url& url = *url_ref;
  const std::string name = id.text_string();
  auto local_var = [&](const core::RawNode& decl_node) {
    return RefTarget(RefTarget::Var{name, VarRefTarget(VarRefTarget::Local{url, decl_node.id()})});
  };

  if (syn::is(*parent, GoNodeKind::TyDefSpec) || syn::is(*parent, GoNodeKind::TyAliasSpec)) {
    if (syn::id_token(*parent) != id) return std::nullopt;
    std::optional<core::RawNode> decl = parent->parent();
    TyRefTarget target = decl && top_level(*decl)
                             ? TyRefTarget(TyRefTarget::QName{owned_pid(pack), name})
                             : TyRefTarget(TyRefTarget::Local{url, parent->id()});
    if (syn::is(*parent, GoNodeKind::TyDefSpec)) return RefTarget(RefTarget::Ty{name, target});
    return RefTarget(RefTarget::TyAlias{name, target});
  }
  if (syn::is(*parent, GoNodeKind::FnDecl)) {
    if (syn::id_token(*parent) != id || !top_level(*parent)) return std::nullopt;
    if (!syn::child(*parent, GoNodeKind::MethodReceiver))
      return RefTarget(RefTarget::Func{owned_pid(pack), name});
    std::optional<std::pair<std::string, bool>> recv = recv_base(*parent);
    if (!recv) return std::nullopt;
    return RefTarget(RefTarget::Method{
        TyRefTarget(TyRefTarget::QName{owned_pid(pack), recv->first}), name, recv->second});
  }
  if (syn::is(*parent, GoNodeKind::MethodElem)) {
    // A method of an interface type declared at package level.
    std::optional<core::RawNode> spec;
    for (std::optional<core::RawNode> n = parent->parent(); n; n = n->parent())
      if (syn::is(*n, GoNodeKind::TyDefSpec)) {
        spec = n;
        break;
      }
    if (!spec || !spec->parent() || !top_level(*spec->parent())) return std::nullopt;
    std::optional<core::RawNode> ty_name = syn::id_token(*spec);
    if (!ty_name) return std::nullopt;
    return RefTarget(RefTarget::Method{
        TyRefTarget(TyRefTarget::QName{owned_pid(pack), ty_name->text_string()}), name, false});
  }
  if (syn::is(*parent, GoNodeKind::IdExpr)) return local_var(*parent);
  if (syn::is(*parent, GoNodeKind::LabelStmt))
    return RefTarget(RefTarget::Label{name, url, parent->id()});
  if (!syn::is(*parent, GoNodeKind::IdList)) return std::nullopt;
  std::optional<core::RawNode> spec = parent->parent();
  if (!spec) return std::nullopt;
  if (syn::is(*spec, GoNodeKind::ParamSpec)) return local_var(id);
  if (syn::is(*spec, GoNodeKind::VarSpec)) {
    std::optional<core::RawNode> decl = spec->parent();
    if (decl && top_level(*decl))
      return RefTarget(
          RefTarget::Var{name, VarRefTarget(VarRefTarget::QName{owned_pid(pack), name})});
    return local_var(id);
  }
  if (syn::is(*spec, GoNodeKind::FieldSpec)) {
    std::optional<core::RawNode> st = spec->parent();
    std::optional<core::RawNode> ty_spec = st ? st->parent() : std::nullopt;
    if (!st || !syn::is(*st, GoNodeKind::StructType) || !ty_spec ||
        !syn::is(*ty_spec, GoNodeKind::TyDefSpec) || !ty_spec->parent() ||
        !top_level(*ty_spec->parent()))
      return std::nullopt;
    std::optional<core::RawNode> ty_name = syn::id_token(*ty_spec);
    if (!ty_name) return std::nullopt;
    return RefTarget(RefTarget::Field{
        TyRefTarget(TyRefTarget::QName{owned_pid(pack), ty_name->text_string()}), name});
  }
  return std::nullopt;
}

namespace {

// One location per site, in order; each file's line index is built once.
std::vector<lsp::Location> sites_to_locations(const std::vector<go_lang::NodeCtx>& sites) {
  absl::flat_hash_map<url::Url, std::unique_ptr<pos_conv::LineIndex>> lines;
  std::vector<lsp::Location> out;
  out.reserve(sites.size());
  for (const go_lang::NodeCtx& s : sites) {
    auto& li = lines[s.file.url()];
    if (!li) li = std::make_unique<pos_conv::LineIndex>(s.file.text());
    out.push_back(node_location(s.file.url(), *li, s.node));
  }
  return out;
}

}  // namespace

std::expected<std::optional<std::vector<lsp::Location>>, core::Error> find_ref_locations(
    const GoProjSnapshot& snap, const GoPack& pack, const core::RawNode& id,
    const find::CancelCheck& cancelled) {
  using Out = std::optional<std::vector<lsp::Location>>;
  std::shared_ptr<PackChecker> pc = cached_pack_checker(snap, pack);
  std::optional<RefTarget> target = ref_target_at(*pc->cx, id);
  if (!target) target = target_from_decl_syntax(pack, id);
  if (!target) return Out{};
  std::optional<find::FoundTarget> found = find::find_target(snap, *target);
  if (!found) return Out{};
  const core::RawNode decl = decl_site_node(*found);
  // The declaration's own name token is the first site. The search may hand back a node of
  // another parse of the same file, so the place is compared, not the tree.
  const auto is_decl = [&](const core::RawNode& n) {
    const core::UrlRef &a = n.url(), &b = decl.url();
    return n.offset() == decl.offset() && a && b && *a == *b;
  };
  std::mutex mu;
  std::vector<std::vector<lsp::Location>> parts;
  const auto take = [&](std::size_t order, std::vector<go_lang::NodeCtx>&& sites) {
    std::erase_if(sites, [&](const go_lang::NodeCtx& s) { return is_decl(s.node); });
    std::vector<lsp::Location> locs = sites_to_locations(sites);
    sites.clear();
    std::lock_guard lock(mu);
    if (parts.size() <= order) parts.resize(order + 1);
    parts[order] = std::move(locs);
  };
  const find::RefTargetView t = find::view(*target);
  std::optional<find::LocalSite> local = find::local_site(snap, t);
  if (local && &local->pack.files() == &pack.files()) {
    // Declared inside this file: the package checker that named the target (its declaration
    // already checked) finds the references too.
    if (cancelled && cancelled())
      return std::unexpected(core::Error(std::string(find::kCancelledMsg)));
    take(0, find::refs_at_local_site(*pc->cx, *local, t));
  } else {
    pc.reset();
    // Each searched package's sites become places on the thread that searched it, so that its
    // trees are freed with it instead of being held until the whole search ends.
    auto done = find::find_refs_each(snap, pack, t, take, cancelled);
    if (!done) return std::unexpected(std::move(done.error()));
  }
  std::vector<lsp::Location> out;
  out.push_back(node_location(found->decl.file, decl));
  for (auto& p : parts) std::move(p.begin(), p.end(), std::back_inserter(out));
  return Out(std::move(out));
}

lang_server::HandlerResult<lsp::ReferencesResult> provide_refs(
    const lsp::Client& client, const lsp::ReferenceParams& params, const GoProjSnapshot& snap,
    const lang_server::DocsSnapshot& docs) {
  log::Span span(handlers_log(), "provide_refs");
  std::optional<DocCtx> doc = get_doc_ctx(snap, docs, params.textDocument.uri);
  if (!doc) return lsp::ReferencesResult{};
  const auto start = std::chrono::steady_clock::now();
  auto send = [&](bool found) {
    lsp::send_telemetry_event(
        client, {"feature.refs", lsp::Json{{"found", found}, {"ms", elapsed_ms(start)}}});
  };
  const pos_conv::LineIndex lines(doc->file.text());
  std::optional<std::size_t> offset = pos_to_offset(lines, params.position);
  std::optional<core::RawNode> id;
  if (offset) id = find_id_at_offset(doc->file, *offset);
  if (!id) {
    send(false);
    return lsp::ReferencesResult{};
  }
  auto locs = find_ref_locations(snap, doc->pack, *id, [&] { return client.is_cancelled(); });
  if (!locs) {
    if (client.is_cancelled()) return std::unexpected(cancelled_lsp_error());
    return std::unexpected(lsp::LspError(locs.error().message, lsp::ErrorKind::InternalError));
  }
  if (!*locs) {
    send(false);
    return lsp::ReferencesResult{};
  }
  send(!(*locs)->empty());
  return lsp::ReferencesResult(std::move(**locs));
}

}  // namespace qelvish::go_ls::handlers
