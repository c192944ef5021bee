/*
 * Turns found nodes into places and shows them in the editor. Both public conversions run through
 * convert_refs, which groups the nodes by package, converts the groups in parallel and joins the
 * results in group order; they differ in whether places get labels. show_locations finds the
 * target's declaration, optionally puts its name ahead of the references, converts everything
 * once, and gives show_places both the places and a callback that sends them as a location list.
 */
#include "go/lang_server/handlers/locs/locs.hpp"

#include <memory>

#include <absl/container/flat_hash_map.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <nlohmann/json.hpp>

#include "core/core/base/fatal.hpp"
#include "core/lang_server/editor_uris.hpp"
#include "go/lang_server/handlers/refs/refs.hpp"
#include "go/proj/find/ext_ref_target_json.hpp"
#include "go/proj/find/target_finder.hpp"

namespace qelvish::go_ls::locs {

namespace find = go_proj::find;

namespace {

constexpr std::string_view kShowLocations = "qelvish/show-locations";

// The nodes of one package, the unit of work for one parallel task; the package is kept to look up
// its files' text.
struct Group {
  go_lang::GoPack pack;
  std::vector<core::RawNode> nodes;
};

// The group's nodes as places; labelled when `labels`.
std::vector<Place> convert_group(const Group& g, bool labels) {
  // One line index per file of the group, of the package's text of that file (from the cache of
  // recent texts); a node whose file the package does not list (a copy's tree) is read from its
  // own tree.
  absl::flat_hash_map<url::Url, std::shared_ptr<const pos_conv::LineIndex>> lines;
  std::vector<Place> out;
  out.reserve(g.nodes.size());
  for (const core::RawNode& n : g.nodes) {
    const core::UrlRef& u = n.url();
    const url::Url url = u ? *u : url::Url::parse_own("file:///");
    auto& li = lines[url];
    if (!li) {
      // The package's text is preferred because its line index can come from the shared cache; the
      // fallback builds an index from the tree's text, used for this group only.
      std::optional<go_lang::GoFile> f = u ? g.pack.file_by_url(url) : std::nullopt;
      li = f ? pos_conv::cached_line_index(f->text())
             : std::make_shared<const pos_conv::LineIndex>(
                   std::make_shared<const std::string>(n.root().text_string()));
    }
    lsp::Location loc = handlers::node_location(url, *li, n);
    // The label is made before the next line moves `loc.uri` away.
    std::string label = labels ? place_label(loc.uri, *li, loc.range.start.line) : std::string();
    out.push_back(Place{std::move(loc.uri), loc.range, std::nullopt, std::move(label)});
  }
  return out;
}

// For nodes a1, b1, a2 of packages A and B the groups are {a1, a2} and {b1}, so the result reads
// a1, a2, b1.
std::vector<Place> convert_refs(std::vector<go_lang::NodeCtx> refs, bool labels) {
  std::vector<Group> groups;
  absl::flat_hash_map<go_lang::GoPackId, std::size_t> at;
  for (go_lang::NodeCtx& r : refs) {
    // `at` maps a package to its index in `groups`. The size passed here is the index a new group
    // gets from the push_back below, so the two must stay together.
    auto [it, fresh] = at.try_emplace(r.pack.pid(), groups.size());
    if (fresh) groups.push_back(Group{r.pack, {}});
    groups[it->second].nodes.push_back(std::move(r.node));
  }
  refs.clear();
  std::vector<std::vector<Place>> parts(groups.size());
  // Read on the calling thread and handed to each task, since a task may run on a pool thread that
  // did not enter the scope.
  const bool contained = core::ContainScope::active();
  // Isolation keeps this thread, while it waits for the loop, from picking up unrelated outer
  // tasks.
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(std::size_t{0}, groups.size(), [&](std::size_t i) {
      // Each task writes only its own slot, so no lock is needed and the order does not depend on
      // which group finishes first.
      core::ContainScope::inherit(contained, [&] { parts[i] = convert_group(groups[i], labels); });
    });
  });
  std::vector<Place> out;
  for (auto& p : parts) std::move(p.begin(), p.end(), std::back_inserter(out));
  return out;
}

}  // namespace

// Asks for no labels, which a location has no field for, and so saves building them.
std::vector<lsp::Location> refs_to_locations(std::vector<go_lang::NodeCtx> refs) {
  std::vector<Place> places = convert_refs(std::move(refs), false);
  std::vector<lsp::Location> out;
  out.reserve(places.size());
  for (Place& p : places) out.push_back(lsp::Location{std::move(p.uri), p.range});
  return out;
}

std::vector<Place> refs_to_places(std::vector<go_lang::NodeCtx> refs) {
  return convert_refs(std::move(refs), true);
}

lsp::Json show_locations_params(const std::string& uri, const lsp::Position& position,
                                const std::vector<lsp::Location>& locations) {
  lsp::Json locs = lsp::Json::array();
  for (const lsp::Location& l : locations) locs.push_back(lsp::encode(l));
  return lsp::Json{
      {"locations", std::move(locs)}, {"position", lsp::encode(position)}, {"uri", uri}};
}

NavAnswer show_locations(const lsp::Client& client, const go_proj::GoProjSnapshot& snap,
                         const handlers::DocCtx& doc, const find::ExtRefTarget& target,
                         bool include_target, std::vector<go_lang::NodeCtx> refs,
                         const std::string& title) {
  // `decl` below refers into `found`, which therefore has to live to the end of the function.
  std::optional<find::FoundTarget> found = find::find_ext_ref_target(snap, target);
  if (!found)
    return std::unexpected(lsp::refusal("show_locations: can't find the target: " +
                                        std::string(find::ext_ref_target_kind_name(target.kind))));
  // The anchor is the declaration, placed with its own file's lines. Lenses sit in the
  // declaring document, so this is normally the command's document.
  const go_lang::NodeCtx& decl = found->decl;
  const pos_conv::LineIndex lines(decl.file.text());
  const pos_conv::Pos p = lines.offset_to_pos(decl.node.offset());
  const bool in_doc = decl.file.url() == doc.url;
  std::vector<go_lang::NodeCtx> items;
  items.reserve(refs.size() + 1);
  // The declaration is listed by its name, as definition shows it.
  if (include_target)
    items.push_back(go_lang::NodeCtx{decl.pack, decl.file, refs::decl_site_node(*found)});
  // The references follow the name, but grouping then pulls those of its package forward: a
  // declaration in A with references b1, a1 is shown as declaration, a1, b1.
  std::move(refs.begin(), refs.end(), std::back_inserter(items));
  const std::vector<Place> places = refs_to_places(std::move(items));
  // Captures locals by reference, so it may run only while this function is active. It drops the
  // labels, which the location list does not carry.
  auto show_list = [&]() -> std::expected<void, lsp::LspError> {
    std::vector<lsp::Location> locations;
    locations.reserve(places.size());
    for (const Place& pl : places) locations.push_back(lsp::Location{pl.uri, pl.range});
    const std::string uri = lang_server::editor_uri(in_doc ? doc.url : decl.file.url());
    // The wait is bounded by the call limit, and a failed call comes back as this command's error.
    auto r = client.call_within(
        std::string(kShowLocations),
        show_locations_params(uri, lsp::Position{p.line, p.character}, locations),
        lsp::kClientCallLimit);
    if (!r) return std::unexpected(lsp::LspError::from_rpc(std::move(r.error())));
    return {};
  };
  return show_places(client, title, places, OwnList{kShowLocations, show_list});
}

}  // namespace qelvish::go_ls::locs
