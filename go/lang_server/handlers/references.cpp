/*
 * Answers a references request by finding the identifier under the cursor, searching for its
 * target's uses and turning them into editor locations. provide_refs handles the document,
 * telemetry and errors, while find_ref_locations collects the search's results through callbacks.
 * Those callbacks share one list of parts under a mutex, and the parts are joined, declaration
 * first, once the search has returned. The cap on references is applied per part and again at the
 * join.
 */
#include "go/lang_server/handlers/references.hpp"

#include <atomic>
#include <chrono>
#include <mutex>

#include <nlohmann/json.hpp>

#include "go/lang_server/handlers/locs/locs.hpp"
#include "go/lang_server/handlers/refs/refs.hpp"
#include "go/query/nodes_at.hpp"
#include "go/query/syntax_only.hpp"

namespace qelvish::go_ls::handlers {

namespace find = go_proj::find;

namespace {

// At most this many references are answered (about ten megabytes of JSON); a local used a
// million times in a generated function gets the first ones and a log line. Real code stays well
// below: the most used field of the Go toolchain has about 20,000 references.
constexpr std::size_t kMaxRefLocations = 100000;

}  // namespace

std::expected<std::optional<std::vector<lsp::Location>>, core::Error> find_ref_locations(
    const GoProjSnapshot& snap, const GoPack& pack, const core::RawNode& id,
    const find::CancelCheck& cancelled) {
  using Out = std::optional<std::vector<lsp::Location>>;
  std::optional<lsp::Location> decl;
  std::mutex mu;
  // One slot per `order` number, so the answer's order does not depend on which package finishes
  // first.
  std::vector<std::vector<lsp::Location>> parts;
  std::atomic<std::size_t> all_sites = 0;
  auto found = refs::find_refs_for_id_each(
      snap, pack, id,
      [&](const find::RefTarget&, const find::FoundTarget& f) {
        decl = node_location(f.decl.file, refs::decl_site_node(f));
      },
      [&](std::size_t order, std::vector<go_lang::NodeCtx>&& sites) {
        // No part needs more places than the answer can hold.
        all_sites += sites.size();
        if (sites.size() > kMaxRefLocations)
          sites.erase(sites.begin() + kMaxRefLocations, sites.end());
        // The conversion runs outside the lock, which then covers only the storing of the part.
        std::vector<lsp::Location> locs = locs::refs_to_locations(std::move(sites));
        std::lock_guard lock(mu);
        // Parts may arrive out of order: if order 2 comes first, the list grows to 3 and slots 0
        // and 1 stay empty until filled.
        if (parts.size() <= order) parts.resize(order + 1);
        parts[order] = std::move(locs);
      },
      cancelled,
      [&](std::size_t order, std::vector<find::TextSites>&& files) {
        std::vector<lsp::Location> locs;
        for (const find::TextSites& f : files) {
          // Counted even when the file is then skipped because this part is full.
          all_sites += f.offsets.size();
          if (f.offsets.empty() || locs.size() >= kMaxRefLocations) continue;
          const std::shared_ptr<const pos_conv::LineIndex> lines =
              pos_conv::cached_line_index(f.file.text());
          const std::string uri = lang_server::editor_uri(f.file.url());
          for (std::uint32_t at : f.offsets) {
            if (locs.size() >= kMaxRefLocations) break;
            locs.push_back(
                lsp::Location{uri, offsets_to_range(*lines, at, std::size_t(at) + f.len)});
          }
        }
        std::lock_guard lock(mu);
        if (parts.size() <= order) parts.resize(order + 1);
        parts[order] = std::move(locs);
      });
  if (!found) return std::unexpected(std::move(found.error()));
  // None, rather than an empty list, tells the caller that no target was found; a returned list
  // always holds the declaration.
  if (!*found || !decl) return Out{};
  std::vector<lsp::Location> out;
  out.push_back(std::move(*decl));
  for (auto& p : parts) {
    // The extra 1 is the declaration already in `out`. With parts of 70,000 and 50,000, the room
    // is 100,000 and then 30,000, so the second part is cut; once full, the room is 0 and later
    // parts are emptied.
    const std::size_t room = kMaxRefLocations + 1 - out.size();
    if (p.size() > room) p.erase(p.begin() + static_cast<std::ptrdiff_t>(room), p.end());
    std::move(p.begin(), p.end(), std::back_inserter(out));
  }
  if (all_sites.load() > kMaxRefLocations)
    handlers_log()->info("references: the first {} of {} references answered", kMaxRefLocations,
                         all_sites.load());
  return Out(std::move(out));
}

lang_server::HandlerResult<lsp::ReferencesResult> provide_refs(
    const lsp::Client& client, const lsp::ReferenceParams& params, const GoProjSnapshot& snap,
    const lang_server::DocsSnapshot& docs) {
  log::Span span(handlers_log(), "provide_refs");
  std::optional<DocCtx> doc = get_doc_ctx(snap, docs, params.textDocument.uri);
  // Leaves before any telemetry is sent, unlike the empty answers further down.
  if (!doc || go_query::syntax_only(doc->file)) return lsp::ReferencesResult{};
  const auto start = std::chrono::steady_clock::now();
  auto send = [&](bool found) {
    lsp::send_telemetry_event(
        client, {"feature.refs", lsp::Json{{"found", found}, {"ms", elapsed_ms(start)}}});
  };
  const std::shared_ptr<const pos_conv::LineIndex> lines =
      pos_conv::cached_line_index(doc->file.text());
  std::optional<std::size_t> offset = pos_to_offset(*lines, params.position);
  std::optional<core::RawNode> id;
  // A position outside the text has no offset, so `id` stays empty and the request is reported as
  // not found.
  if (offset) id = go_query::find_id_at_offset(doc->file, *offset);
  if (!id) {
    send(false);
    return lsp::ReferencesResult{};
  }
  auto locs = find_ref_locations(snap, doc->pack, *id, [&] { return client.is_cancelled(); });
  if (!locs) {
    // Asks the client rather than reading the error, so a cancelled request answers as cancelled
    // whatever the search returned.
    if (client.is_cancelled()) return std::unexpected(cancelled_lsp_error());
    lsp::LspError e = search_failed_error(locs.error());
    if (lsp::is_refusal(e))
      client.notify("window/showMessage", lsp::Json{{"message", e.message}, {"type", 1}});
    return std::unexpected(std::move(e));
  }
  if (!*locs) {
    send(false);
    return lsp::ReferencesResult{};
  }
  // The declaration comes first; the editor may ask for the references alone.
  if (!params.context.includeDeclaration) (*locs)->erase((*locs)->begin());
  // Computed after the erase and before the move: an unreferenced symbol counts as found only if
  // its declaration was asked for.
  send(!(*locs)->empty());
  return lsp::ReferencesResult(std::move(**locs));
}

}  // namespace qelvish::go_ls::handlers
