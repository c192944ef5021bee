/*
 * Turns targets and found nodes into something the editor shows, reading declarations from the one
 * project snapshot passed in. show_refs_targets runs the full path: it resolves its targets to
 * pairs of node and name, hands them to present, and reports timings once that has succeeded.
 * present jumps to the command's target when the list is empty, and otherwise gives nodes to the
 * view or names to the place lists. Nothing is kept between calls, and a failed lookup returns at
 * once, so a half-resolved result is not shown.
 */
#include "go/lang_server/lenses/refs_view/refs_view.hpp"

#include <nlohmann/json.hpp>

#include "core/lang_server/editor_uris.hpp"
#include "go/lang_server/handlers/locs/locs.hpp"
#include "go/lang_server/handlers/locs/places.hpp"
#include "go/lang_server/handlers/refs/refs.hpp"
#include "go/proj/find/target_finder.hpp"

namespace qelvish::go_ls::refs_view {

namespace find = go_proj::find;
using K = ExtRefTarget::Kind;

std::string_view target_kind_name(K k) {
  switch (k) {
    case K::Ty:
      return "Ty";
    case K::TyAlias:
      return "TyAlias";
    case K::Field:
      return "StructField";
    case K::Var:
      return "Var";
    case K::Func:
      return "Func";
    // Leaves the switch for the return at the end, so the function also has a value for a kind
    // outside the enumerators. There is no default, which lets the compiler point out a kind added
    // later.
    case K::Method:
      break;
  }
  return "Method";
}

lsp::Json to_json(const RefsTelemetryData& d) {
  return lsp::Json{{"count", d.count},
                   {"ms", d.ms},
                   {"role", d.role},
                   {"searchMs", d.search_ms},
                   {"targetKind", d.target_kind}};
}

namespace {

// The end is exclusive: a node at offset 10 with length 3 covers 10 to 13. `lines` has to be built
// from the text the offsets belong to.
lsp::Range to_range(const pos_conv::LineIndex& lines, const core::RawNode& n) {
  return handlers::offsets_to_range(lines, n.offset(), n.offset() + n.len());
}

}  // namespace

std::expected<ref_data::RefsViewData, lsp::LspError> build_refs_view(
    const go_proj::GoProjSnapshot& snap, const std::optional<RefsViewHeaderSpec>& header,
    const std::vector<go_lang::NodeCtx>& refs) {
  ref_data::RefData data;
  if (header) {
    std::optional<go_lang::NodeCtx> node;
    if (header->target) {
      std::optional<find::FoundTarget> f = find::find_ext_ref_target(snap, *header->target);
      // A header target that is gone fails the whole view, while a header without a target goes on
      // with an empty node.
      if (!f)
        return std::unexpected(lsp::refusal("Can't find header node: " +
                                            std::string(target_kind_name(header->target->kind))));
      node = f->decl;
    }
    // Replaces the object built without a header, so it has to happen before the first add_ref;
    // assigning later would discard the nodes collected so far.
    data = ref_data::RefData(header->title, header->description, header->tooltip, std::move(node));
  }
  for (const go_lang::NodeCtx& r : refs) data.add_ref(r);
  return std::move(data).into_view(snap);
}

Result navigate_to_target(const lsp::Client& client, const go_proj::GoProjSnapshot& snap,
                          const ExtRefTarget& target) {
  std::optional<find::FoundTarget> f = find::find_ext_ref_target(snap, target);
  if (!f)
    return std::unexpected(
        lsp::refusal("No node found: kind = " + std::string(target_kind_name(target.kind))));
  // The index comes from the declaration's own file, which need not be the document the command
  // was called in.
  const pos_conv::LineIndex lines(f->decl.file.text());
  const lsp::Range range = to_range(lines, f->decl.node);
  std::optional<core::RawNode> name = refs::get_decl_name_id(*f);
  const lsp::Range select = name ? to_range(lines, *name) : range;
  return locs::go_to_place(
      client, locs::make_place(lang_server::editor_uri(f->decl.file.url()), lines, range, select));
}

std::vector<FoundNode> found_refs(std::vector<go_lang::NodeCtx> refs) {
  std::vector<FoundNode> out;
  out.reserve(refs.size());
  for (go_lang::NodeCtx& r : refs) out.push_back(FoundNode{r, r});
  return out;
}

std::expected<FoundNode, lsp::LspError> ext_target_node_ctx(const go_proj::GoProjSnapshot& snap,
                                                            const ExtRefTarget& target) {
  std::optional<find::FoundTarget> f = find::find_ext_ref_target(snap, target);
  if (!f)
    return std::unexpected(lsp::refusal("show_refs_targets: can't find ext ref: " +
                                        std::string(target_kind_name(target.kind))));
  // Reads pack, file and name through f, so it must stay ahead of the next line, which moves
  // f->decl away.
  go_lang::NodeCtx name{f->decl.pack, f->decl.file, refs::decl_site_node(*f)};
  return FoundNode{std::move(f->decl), std::move(name)};
}

std::string doc_role(const go_proj::GoProjSnapshot& snap, const handlers::DocCtx& doc) {
  std::optional<go_proj::PackData> d = snap.packs.get(doc.pack.pid());
  // A package missing from the snapshot is reported as an indirect dependency instead of failing
  // the command.
  if (!d) return std::string(go_tools::mod_role_name(go_tools::ModRole::IndirectDep));
  return std::string(go_tools::mod_role_name(d->role));
}

Result present(const lsp::Client& client, const go_proj::GoProjSnapshot& snap,
               const handlers::DocCtx& doc, const std::vector<FoundNode>& found,
               const std::optional<std::string>& title, const ExtRefTarget& target,
               const ShowRefsOptions& opts) {
  // Comes before any look at the options, so an empty result jumps to the target even with the
  // view switched on.
  if (found.empty()) return navigate_to_target(client, snap, target);
  std::vector<go_lang::NodeCtx> names;
  names.reserve(found.size());
  for (const FoundNode& f : found) names.push_back(f.name);
  if (opts.use_refs_view) {
    // An editor without the view is offered the places by their names.
    if (!locs::can_show_refs_view(*client.editor_caps()))
      return locs::offer_places(client, title.value_or("References"),
                                locs::refs_to_places(std::move(names)));
    std::optional<RefsViewHeaderSpec> header;
    // Makes the command's target the header node, so build_refs_view looks it up and can fail here
    // although the found nodes were resolved. Without a title there is no header and no such
    // lookup.
    if (title) header = RefsViewHeaderSpec{*title, std::nullopt, std::nullopt, target};
    std::vector<go_lang::NodeCtx> nodes;
    nodes.reserve(found.size());
    for (const FoundNode& f : found) nodes.push_back(f.node);
    auto view = build_refs_view(snap, header, nodes);
    if (!view) return std::unexpected(std::move(view.error()));
    return locs::show_refs_view_or_places(client, title.value_or("References"),
                                          ref_data::to_json(*view));
  }
  return locs::show_locations(client, snap, doc, target, opts.include_target, std::move(names),
                              title.value_or("References"));
}

Result show_refs_targets(const lsp::Client& client, const go_proj::GoProjSnapshot& snap,
                         const handlers::DocCtx& doc, const std::vector<ExtRefTarget>& targets,
                         const std::optional<std::string>& title, const ExtRefTarget& target,
                         const ShowRefsOptions& opts) {
  std::vector<FoundNode> found;
  found.reserve(targets.size());
  for (const ExtRefTarget& t : targets) {
    // The first target that can't be resolved ends the command before anything is shown. Order and
    // duplicates are kept, so a target given twice counts as two in the telemetry.
    auto n = ext_target_node_ctx(snap, t);
    if (!n) return std::unexpected(std::move(n.error()));
    found.push_back(std::move(*n));
  }
  RefsTelemetryData tel;
  // Taken before present, which waits for the editor: 40 ms up to here and 2000 ms in present give
  // searchMs 40 and ms about 2040.
  tel.search_ms = handlers::elapsed_ms(opts.start);
  tel.target_kind = std::string(target_kind_name(target.kind));
  tel.count = found.size();
  Result shown = present(client, snap, doc, found, title, target, opts);
  if (!shown) return shown;
  tel.role = doc_role(snap, doc);
  tel.ms = handlers::elapsed_ms(opts.start);
  lsp::send_telemetry_event(client, {opts.event, to_json(tel)});
  return shown;
}

}  // namespace qelvish::go_ls::refs_view
