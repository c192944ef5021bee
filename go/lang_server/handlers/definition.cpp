/*
 * Answers a go-to-definition request in narrowing steps: cursor position to byte offset, offset to
 * identifier, identifier to target, target to a location. A step that yields nothing ends the
 * search, and the answer is then an empty result rather than an error. The steps sit in one
 * lambda, so that a single telemetry event after it reports either outcome with the elapsed time.
 */
#include "go/lang_server/handlers/definition.hpp"
#include "go/query/nodes_at.hpp"
#include "go/query/pack_checker.hpp"
#include "go/query/syntax_only.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

namespace qelvish::go_ls::handlers {

namespace find = go_proj::find;

lang_server::HandlerResult<lsp::DefinitionResult> goto_def(const lsp::Client& client,
                                                           const lsp::GotoDefinitionParams& params,
                                                           const GoProjSnapshot& snap,
                                                           const lang_server::DocsSnapshot& docs) {
  log::Span span(handlers_log(), "goto_def");
  std::optional<DocCtx> doc = get_doc_ctx(snap, docs, params.textDocument.uri);
  // Leaves before the clock starts, so a document without a context or a syntax-only file sends no
  // telemetry.
  if (!doc || go_query::syntax_only(doc->file)) return lsp::DefinitionResult{};
  const auto start = std::chrono::steady_clock::now();

  auto find_location = [&]() -> std::optional<lsp::Location> {
    const pos_conv::LineIndex lines(doc->file.text());
    std::optional<std::size_t> offset = pos_to_offset(lines, params.position);
    if (!offset) return std::nullopt;
    std::optional<core::RawNode> id = go_query::find_id_at_offset(doc->file, *offset);
    if (!id) return std::nullopt;
    // The shared pointer is held to the end of the lambda: its cx binds the identifier here and is
    // needed again by the unnamed-type lookup at the end.
    std::shared_ptr<go_query::PackChecker> pc = go_query::cached_pack_checker(snap, doc->pack);
    std::optional<find::RefTarget> target = ref_target_at(*pc->cx, *id);
    if (!target) return std::nullopt;
    handlers_log()->debug("Navigation target = {}#{}", find::ref_name(find::view(*target)),
                          int(target->tag()));
    std::optional<find::FoundTarget> found = find::find_target(snap, *target);
    // Tried only when the first lookup finds nothing; both work from the snapshot and the target
    // alone, without the identifier.
    if (!found) found = find::find_alias_struct_field(snap, find::view(*target));
    if (found) return node_location(found->decl.file, decl_site_node(*found));
    // A member of an unnamed struct or interface type is declared in a type literal that only
    // the checker that typed the reference can tell.
    std::optional<go_lang::NodeCtx> member =
        refs::anon_member_decl_at(snap, *pc->cx, doc->pack, doc->file, *target, *id);
    if (!member) return std::nullopt;
    return node_location(member->file, member->node);
  };
  std::optional<lsp::Location> loc = find_location();
  lsp::send_telemetry_event(client, {"feature.goto-def", lsp::Json{{"found", loc.has_value()},
                                                                   {"ms", elapsed_ms(start)}}});
  if (!loc) return lsp::DefinitionResult{};
  return lsp::DefinitionResult(std::move(*loc));
}

}  // namespace qelvish::go_ls::handlers
