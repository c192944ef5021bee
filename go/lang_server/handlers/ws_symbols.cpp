#include "go/lang_server/handlers/ws_symbols.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <nlohmann/json.hpp>

#include "core/core/base/log.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/lang_server/handlers/common.hpp"
#include "go/query/file_at.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_ls::handlers {

namespace syn = go_ty::syn;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;
using go_proj::NavEntry;
using go_proj::NavGroup;
using go_proj::NavIdx;

lsp::Json ws_symbol_data_to_json(const WsSymbolData& d) {
  return lsp::Json{{"url", d.url}, {"id", d.id}, {"name", d.name}, {"kind", d.kind}};
}

std::optional<WsSymbolData> ws_symbol_data_from_json(const lsp::Json& j) {
  const lsp::Json *url = nullptr, *id = nullptr;
  WsSymbolData d;
  if (j.is_object()) {
    auto u = j.find("url"), i = j.find("id");
    if (u == j.end() || i == j.end()) return std::nullopt;
    url = &*u;
    id = &*i;
    if (auto n = j.find("name"); n != j.end() && n->is_string()) d.name = n->get<std::string>();
    if (auto k = j.find("kind"); k != j.end() && k->is_number_integer())
      d.kind = k->get<std::int32_t>();
  } else if (j.is_array() && j.size() >= 2) {
    url = &j[0];
    id = &j[1];
  } else {
    return std::nullopt;
  }
  if (!url->is_string() || !id->is_number_unsigned()) return std::nullopt;
  const std::uint64_t raw_id = id->get<std::uint64_t>();
  if (raw_id > UINT32_MAX) return std::nullopt;
  d.url = url->get<std::string>();
  d.id = std::uint32_t(raw_id);
  return d;
}

namespace {

lsp::WorkspaceSymbol ws_symbol_of(std::string_view name, WsSymbolKind kind, const NavEntry& e) {
  lsp::WorkspaceSymbol s;
  s.name = std::string(name);
  s.kind = std::int32_t(kind);
  s.location = lsp::UriLocation{lang_server::editor_uri(e.url)};
  s.data =
      ws_symbol_data_to_json(WsSymbolData{std::string(e.url.as_str()), e.node.raw, s.name, s.kind});
  return s;
}

// At most this many symbols are answered; the best matches are kept when more match.
constexpr std::size_t kMaxWsSymbols = 1000;

// A match: an index entry, its kind, how well its name matches (0: equal to the query, 1: starts
// with it, 2: holds it), and its place in the unranked list.
struct WsMatch {
  const NavEntry* entry = nullptr;
  WsSymbolKind kind = WsSymbolKind::Variable;
  std::uint8_t rank = 2;
  std::size_t pack = 0;
  std::size_t order = 0;
};

// The matches of one package, in the index's order.
std::vector<WsMatch> pack_ws_matches(const NavIdx& idx, std::string_view query, std::size_t pack) {
  std::vector<WsMatch> out;
  auto list = [&](const std::vector<NavEntry>& l, WsSymbolKind kind) {
    for (const NavEntry& e : l) {
      const std::string_view name = *e.name;
      const std::size_t at = name.find(query);
      if (at == std::string_view::npos) continue;
      const std::uint8_t rank = name.size() == query.size() ? 0 : at == 0 ? 1 : 2;
      out.push_back(WsMatch{&e, kind, rank, pack, out.size()});
    }
  };
  list(idx.vars, WsSymbolKind::Variable);
  list(idx.funcs, WsSymbolKind::Function);
  list(idx.types, WsSymbolKind::Class);
  list(idx.aliases, WsSymbolKind::Class);
  // Members are reached through the package's own type definitions only.
  for (const NavEntry& t : idx.types)
    if (const NavGroup* g = idx.methods_of(*t.name)) list(g->entries, WsSymbolKind::Method);
  for (const NavEntry& t : idx.types)
    if (const NavGroup* g = idx.fields_of(*t.name)) list(g->entries, WsSymbolKind::Field);
  return out;
}

// Keeps the best kMaxWsSymbols matches, best first: equal names, then names that start with the
// query, then the rest; shorter names first, then by name and place.
void keep_best_matches(std::vector<WsMatch>& all) {
  auto better = [](const WsMatch& a, const WsMatch& b) {
    const std::string_view an = *a.entry->name, bn = *b.entry->name;
    if (a.rank != b.rank) return a.rank < b.rank;
    if (an.size() != bn.size()) return an.size() < bn.size();
    if (an != bn) return an < bn;
    if (a.pack != b.pack) return a.pack < b.pack;
    return a.order < b.order;
  };
  std::nth_element(all.begin(), all.begin() + kMaxWsSymbols, all.end(), better);
  all.resize(kMaxWsSymbols);
  std::sort(all.begin(), all.end(), better);
}

bool first_id_is(const core::RawNode& n, std::string_view name) {
  std::optional<core::RawNode> id = syn::id_token(n);
  return id && id->text_string() == name;
}

// Whether the node that an index entry of this kind records still declares `name`.
bool declares(const core::RawNode& n, WsSymbolKind kind, std::string_view name) {
  auto id_named = [&] { return syn::is_tok(n, GoTokenKind::Id) && n.text_string() == name; };
  switch (kind) {
    case WsSymbolKind::Variable:
      return id_named();
    case WsSymbolKind::Function:
      return syn::is(n, GoNodeKind::FnDecl) && !syn::child(n, GoNodeKind::MethodReceiver) &&
             first_id_is(n, name);
    case WsSymbolKind::Class:
      return (syn::is(n, GoNodeKind::TyDefSpec) || syn::is(n, GoNodeKind::TyAliasSpec)) &&
             first_id_is(n, name);
    case WsSymbolKind::Method:
      return (syn::is(n, GoNodeKind::FnDecl) || syn::is(n, GoNodeKind::MethodElem)) &&
             first_id_is(n, name);
    case WsSymbolKind::Field:
      if (id_named()) return true;
      if (!syn::is(n, GoNodeKind::FieldSpec) || syn::child(n, GoNodeKind::IdList)) return false;
      // An embedded field: named by its type's name.
      for (core::RawNode d : n.descendants())
        if (syn::is_tok(d, GoTokenKind::Id) && d.text_string() == name) return true;
      return false;
  }
  return false;
}

// The entries of `name` of a kind in a package's index.
std::vector<NavEntry> entries_named(const NavIdx& idx, WsSymbolKind kind, std::string_view name) {
  std::vector<NavEntry> out;
  auto flat = [&](const std::vector<NavEntry>& l) {
    for (const NavEntry& e : NavIdx::named(l, name)) out.push_back(e);
  };
  auto groups = [&](const std::vector<NavGroup>& gs) {
    for (const NavGroup& g : gs)
      for (const NavEntry& e : g.entries)
        if (*e.name == name) out.push_back(e);
  };
  switch (kind) {
    case WsSymbolKind::Variable:
      flat(idx.vars);
      break;
    case WsSymbolKind::Function:
      flat(idx.funcs);
      break;
    case WsSymbolKind::Class:
      flat(idx.types);
      flat(idx.aliases);
      break;
    case WsSymbolKind::Method:
      groups(idx.methods);
      break;
    case WsSymbolKind::Field:
      groups(idx.fields);
      break;
  }
  return out;
}

// Gives every symbol of one package its full location (for an editor that cannot resolve
// symbols) from the range its index entry recorded: one line index per file over the file's
// text, which is never parsed for this. A symbol whose file is gone, or whose range no longer fits
// the text, keeps its file URI.
void fill_locations(const go_proj::GoProjSnapshot& snap, std::span<const WsMatch> matches,
                    std::vector<lsp::WorkspaceSymbol>& syms) {
  struct FileLines {
    std::optional<go_query::GoFileAt> at;
    std::unique_ptr<pos_conv::LineIndex> lines;
    std::size_t size = 0;
  };
  // Keyed by the URL itself: every entry holds its own handle, and one line index per entry
  // rebuilt a large file's index for each of its symbols (seconds for a few hundred). The entries
  // stay where they were made as the table grows.
  absl::flat_hash_map<url::Url, std::unique_ptr<FileLines>> files;
  for (std::size_t i = 0; i < matches.size() && i < syms.size(); ++i) {
    const NavEntry& e = *matches[i].entry;
    auto [it, fresh] = files.try_emplace(e.url);
    if (fresh) it->second = std::make_unique<FileLines>();
    FileLines& f = *it->second;
    if (fresh) {
      f.at = go_query::get_go_file(snap, e.url);
      if (f.at) {
        const core::SharedStr text = f.at->file.text();
        f.size = text->size();
        f.lines = std::make_unique<pos_conv::LineIndex>(text);
      }
    }
    if (!f.lines || std::size_t(e.range.end()) > f.size) continue;
    syms[i].location = lsp::Location{
        lang_server::editor_uri(f.at->file.url()),
        offsets_to_range(*f.lines, e.range.start, std::size_t(e.range.start) + e.range.len)};
  }
}

bool known_kind(std::int32_t k) {
  switch (WsSymbolKind(k)) {
    case WsSymbolKind::Class:
    case WsSymbolKind::Method:
    case WsSymbolKind::Field:
    case WsSymbolKind::Function:
    case WsSymbolKind::Variable:
      return true;
  }
  return false;
}

}  // namespace

lang_server::HandlerResult<lsp::WorkspaceSymbolResult> provide_ws_symbols(
    const lsp::Client& client, const lsp::WorkspaceSymbolParams& params,
    const go_proj::GoProjSnapshot& snap) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::shared_ptr<const NavIdx>> idxs;
  for (const go_lang::GoPackId& pid : snap.idxs->nav_idx.keys()) {
    std::optional<go_proj::PackData> data = snap.packs.get(pid);
    if (!data) {
      handlers_log()->warn("ws symbols: no package data for {}", pid.to_string());
      continue;
    }
    if (data->role != go_proj::ModRole::Main) continue;
    if (auto idx = snap.idxs->nav_idx.get(pid); idx && *idx) idxs.push_back(std::move(*idx));
  }
  std::vector<std::vector<WsMatch>> per_pack(idxs.size());
  // An editor that cannot resolve a symbol gets its range in the list.
  const bool full_locations = !client.editor_caps()->ws_symbol_resolve;
  std::atomic<bool> cancelled = false;
  // Isolated: while it waits for its packages, this thread takes no unrelated pool job (a stub
  // build or another request's search), which held a symbol answer for seconds.
  auto each_pack = [&](auto&& job) {
    tbb::this_task_arena::isolate([&] {
      tbb::parallel_for(std::size_t(0), idxs.size(), [&](std::size_t i) {
        if (cancelled.load(std::memory_order_relaxed)) return;
        if (client.is_cancelled()) {
          cancelled = true;
          return;
        }
        job(i);
      });
    });
  };
  each_pack([&](std::size_t i) { per_pack[i] = pack_ws_matches(*idxs[i], params.query, i); });
  if (cancelled) return std::unexpected(cancelled_lsp_error());
  std::size_t n = 0;
  for (const auto& l : per_pack) n += l.size();
  if (n > kMaxWsSymbols) {
    std::vector<WsMatch> all;
    all.reserve(n);
    for (auto& l : per_pack) std::move(l.begin(), l.end(), std::back_inserter(all));
    keep_best_matches(all);
    handlers_log()->info("ws symbols: {} of {} matches of \"{}\" answered, the best first",
                         kMaxWsSymbols, n, log::clip(params.query, 100));
    for (auto& l : per_pack) l.clear();
    // Each package's symbols stay together for their locations; the packages keep the rank
    // order of their best match.
    std::vector<std::size_t> first_seen;
    for (const WsMatch& m : all) {
      if (per_pack[m.pack].empty()) first_seen.push_back(m.pack);
      per_pack[m.pack].push_back(m);
    }
    std::vector<std::vector<WsMatch>> ranked;
    std::vector<std::shared_ptr<const NavIdx>> ranked_idxs;
    for (std::size_t i : first_seen) {
      ranked.push_back(std::move(per_pack[i]));
      ranked_idxs.push_back(idxs[i]);
    }
    per_pack = std::move(ranked);
    idxs = std::move(ranked_idxs);
  }
  std::vector<std::vector<lsp::WorkspaceSymbol>> syms(per_pack.size());
  each_pack([&](std::size_t i) {
    syms[i].reserve(per_pack[i].size());
    for (const WsMatch& m : per_pack[i])
      syms[i].push_back(ws_symbol_of(*m.entry->name, m.kind, *m.entry));
    if (full_locations) fill_locations(snap, per_pack[i], syms[i]);
  });
  if (cancelled) return std::unexpected(cancelled_lsp_error());
  std::vector<lsp::WorkspaceSymbol> out;
  out.reserve(std::min(n, kMaxWsSymbols));
  for (auto& l : syms) std::move(l.begin(), l.end(), std::back_inserter(out));
  lsp::send_telemetry_event(client, {"feature.ws-symbols", lsp::Json{{"ms", elapsed_ms(start)}}});
  return lsp::WorkspaceSymbolResult(std::move(out));
}

lang_server::HandlerResult<lsp::WorkspaceSymbolResolveResult> resolve_ws_symbol(
    lsp::WorkspaceSymbol symbol, const go_proj::GoProjSnapshot& snap) {
  if (!symbol.data) return symbol;
  std::optional<WsSymbolData> d = ws_symbol_data_from_json(*symbol.data);
  if (!d) return symbol;
  std::optional<url::Url> url = lang_server::url_from_editor(d->url, "workspace symbol");
  if (!url) return symbol;
  std::optional<go_query::GoFileAt> at = go_query::get_go_file(snap, *url);
  if (!at) return symbol;
  const std::string name = d->name.empty() ? symbol.name : d->name;
  const std::int32_t kind = known_kind(d->kind) ? d->kind : symbol.kind;

  const core::RawNode root = at->file.ast();
  const core::SharedTree& tree = root.shared_tree();
  std::optional<core::RawNode> node;
  if (d->id < tree->node_count()) node = core::RawNode::if_attached(tree, core::NodeId{d->id});
  if (node && known_kind(kind) && !declares(*node, WsSymbolKind(kind), name)) node.reset();
  if (!node && known_kind(kind)) {
    // The recorded node is stale: find the name again in the package's navigation index, in the
    // same file when it is still declared there.
    if (auto idx = snap.idxs->nav_idx.get(at->pack.pid()); idx && *idx) {
      std::optional<core::RawNode> other_file;
      for (const NavEntry& e : entries_named(**idx, WsSymbolKind(kind), name)) {
        std::optional<core::RawNode> n = at->pack.node_at(e.url, e.node);
        if (!n || !declares(*n, WsSymbolKind(kind), name)) continue;
        if (e.url == *url) {
          node = std::move(n);
          break;
        }
        if (!other_file) other_file = std::move(n);
      }
      if (!node) node = std::move(other_file);
    }
  }
  if (!node) return symbol;
  const core::UrlRef& node_url = node->url();
  if (!node_url) return symbol;
  std::optional<GoFile> file = at->pack.file_by_url(*node_url);
  if (!file) return symbol;
  symbol.location = node_location(*file, *node);
  return symbol;
}

}  // namespace qelvish::go_ls::handlers
