#include "go/lang_server/handlers/definition.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "core/core/model/raw/raw_ref.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_ls::handlers {

namespace find = go_proj::find;
namespace syn = go_ty::syn;

std::optional<find::RefTarget> ref_target_at(const GoProjSnapshot& snap, const GoPack& pack,
                                             const core::RawNode& id) {
  std::shared_ptr<PackChecker> pc = cached_pack_checker(snap, pack);
  return ref_target_at(*pc->cx, id);
}

std::optional<find::RefTarget> ref_target_at(HandlerChecker& cx, const core::RawNode& id) {
  check_enclosing_top_decl(cx, id);
  std::optional<go_ty::RefTarget> r = cx.resolution.decl_ref_of_node(core::RawRef(id));
  if (!r) return std::nullopt;
  // Owned: the recorded reference borrows its texts from the checker.
  return find::own(*r);
}

std::optional<core::RawNode> get_decl_name_id(const find::FoundTarget& f) {
  if (f.kind == find::FoundTarget::Kind::Import)
    if (auto dot = syn::token(f.decl.node, go_lang::GoTokenKind::Dot)) return dot;
  return find::found_name_token(f);
}

core::RawNode decl_site_node(const find::FoundTarget& f) {
  if (std::optional<core::RawNode> name = get_decl_name_id(f)) return std::move(*name);
  return f.decl.node;
}

lang_server::HandlerResult<lsp::DefinitionResult> goto_def(const lsp::Client& client,
                                                           const lsp::GotoDefinitionParams& params,
                                                           const GoProjSnapshot& snap,
                                                           const lang_server::DocsSnapshot& docs) {
  log::Span span(handlers_log(), "goto_def");
  std::optional<DocCtx> doc = get_doc_ctx(snap, docs, params.textDocument.uri);
  if (!doc) return lsp::DefinitionResult{};
  const auto start = std::chrono::steady_clock::now();

  auto find_location = [&]() -> std::optional<lsp::Location> {
    const pos_conv::LineIndex lines(doc->file.text());
    std::optional<std::size_t> offset = pos_to_offset(lines, params.position);
    if (!offset) return std::nullopt;
    std::optional<core::RawNode> id = find_id_at_offset(doc->file, *offset);
    if (!id) return std::nullopt;
    std::optional<find::RefTarget> target = ref_target_at(snap, doc->pack, *id);
    if (!target) return std::nullopt;
    handlers_log()->debug("Navigation target = {}#{}", find::ref_name(find::view(*target)),
                          int(target->tag()));
    std::optional<find::FoundTarget> found = find::find_target(snap, *target);
    if (!found) return std::nullopt;
    return node_location(found->decl.file, decl_site_node(*found));
  };
  std::optional<lsp::Location> loc = find_location();
  lsp::send_telemetry_event(client, {"feature.goto-def", lsp::Json{{"found", loc.has_value()},
                                                                   {"ms", elapsed_ms(start)}}});
  if (!loc) return lsp::DefinitionResult{};
  return lsp::DefinitionResult(std::move(*loc));
}

}  // namespace qelvish::go_ls::handlers
