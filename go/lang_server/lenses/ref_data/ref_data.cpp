/*
 * Groups references by package, file and enclosing declarations, then turns the groups into the
 * tree that a references view shows. add_ref files a reference under a path of nested maps, so
 * references in the same declaration share their ancestors. into_view is called last: it sorts the
 * maps into lists, converts nodes through make_view_node and empties the object. The to_json
 * functions encode the result, and collect_view_nodes flattens a node and its descendants into
 * pointers.
 */
#include "go/lang_server/lenses/ref_data/ref_data.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include <absl/container/flat_hash_map.h>

#include "core/core/base/fatal.hpp"
#include "core/lang_server/editor_uris.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_ls::ref_data {

namespace syn = go_ty::syn;
using core::RawNode;
using go_lang::GoNodeKind;
using go_lang::GoPackKind;
using go_lang::GoTokenKind;

std::string_view node_kind_name(RefsViewNodeKind k) {
  switch (k) {
    case RefsViewNodeKind::Func:
      return "func";
    case RefsViewNodeKind::Method:
      return "method";
    case RefsViewNodeKind::Type:
      return "type";
    case RefsViewNodeKind::Var:
      return "var";
    case RefsViewNodeKind::Field:
      return "field";
    case RefsViewNodeKind::Other:
      break;
  }
  return "other";
}

namespace {

lsp::Json range_json(const lsp::Range& r) {
  return lsp::encode(r);
}

// An absent string is written as an explicit null, so its key stays in the object; the kind of a
// pack is instead left out when unset.
lsp::Json opt_str(const std::optional<std::string>& s) {
  return s ? lsp::Json(*s) : lsp::Json(nullptr);
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// These kinds become the levels above a reference in the view. Other ancestors, such as blocks or
// calls, are skipped by add_ref.
bool is_decl_kind(const RawNode& n) {
  return syn::is(n, GoNodeKind::FnDecl) || syn::is(n, GoNodeKind::TyDefSpec) ||
         syn::is(n, GoNodeKind::TyAliasSpec) || syn::is(n, GoNodeKind::VarSpec);
}

std::string_view mod_role_view_name(go_tools::ModRole r) {
  switch (r) {
    case go_tools::ModRole::Main:
      return "main";
    case go_tools::ModRole::Std:
      return "std";
    case go_tools::ModRole::DirectDep:
      return "directDep";
    case go_tools::ModRole::IndirectDep:
      break;
  }
  return "indirectDep";
}

lsp::Range node_range(const RawNode& n, const pos_conv::LineIndex& lines) {
  const std::size_t start = n.offset();
  const pos_conv::Pos a = lines.offset_to_pos(start);
  const pos_conv::Pos b = lines.offset_to_pos(start + n.len());
  return lsp::Range{{a.line, a.character}, {b.line, b.character}};
}

// The line index of a file of the package; the node's own tree text when the package does not
// list the file.
std::unique_ptr<pos_conv::LineIndex> lines_of(const go_lang::GoPack& pack, const url::Url& url,
                                              const RawNode& any) {
  // Node offsets are only meaningful against the text the index was built from, so the fallback
  // takes the text of the whole tree, not the node's own.
  if (std::optional<go_lang::GoFile> f = pack.file_by_url(url))
    return std::make_unique<pos_conv::LineIndex>(f->text());
  return std::make_unique<pos_conv::LineIndex>(
      std::make_shared<const std::string>(tree_root(any).text_string()));
}

}  // namespace

lsp::Json to_json(const RefsViewNode& n) {
  lsp::Json children = lsp::Json::array();
  for (const RefsViewNode& c : n.children) children.push_back(to_json(c));
  lsp::Json hl = lsp::Json::array();
  for (const auto& h : n.highlights) hl.push_back(lsp::Json::array({h[0], h[1]}));
  return lsp::Json{{"children", std::move(children)},
                   {"highlights", std::move(hl)},
                   {"kind", node_kind_name(n.kind)},
                   {"primary", n.primary},
                   {"range", range_json(n.range)},
                   {"selectRange", n.select_range ? range_json(*n.select_range) : lsp::Json()},
                   {"text", n.text}};
}

lsp::Json to_json(const RefsViewData& d) {
  lsp::Json packs = lsp::Json::array();
  for (const RefsViewPack& p : d.packs) {
    lsp::Json files = lsp::Json::array();
    for (const RefsViewFile& f : p.files) {
      lsp::Json nodes = lsp::Json::array();
      for (const RefsViewNode& n : f.nodes) nodes.push_back(to_json(n));
      files.push_back(lsp::Json{{"nodes", std::move(nodes)}, {"url", f.url}});
    }
    lsp::Json pj{{"files", std::move(files)}, {"modRole", p.mod_role}, {"path", p.path}};
    if (p.kind) pj["kind"] = *p.kind;
    packs.push_back(std::move(pj));
  }
  lsp::Json header;
  if (d.header) {
    const RefsViewHeader& h = *d.header;
    lsp::Json node;
    if (h.node) node = lsp::Json{{"node", to_json(h.node->node)}, {"url", h.node->url}};
    header = lsp::Json{{"description", opt_str(h.description)},
                       {"node", std::move(node)},
                       {"title", h.title},
                       {"tooltip", opt_str(h.tooltip)}};
  }
  return lsp::Json{{"header", std::move(header)}, {"packs", std::move(packs)}};
}

// Shows the first line of the node, trimmed, and marks the node within it. Traced for `x` in a
// line of one tab and `foo(x)`: its range is 5 to 6 and the lead is 1, so the highlight is 4 to 5
// in `foo(x)`.
RefsViewNode make_view_node(const RawNode& node, const pos_conv::LineIndex& lines) {
  RefsViewNode out;
  out.range = node_range(node, lines);
  const std::string_view line = lines.line_text(out.range.start.line);
  std::size_t b = 0, e = line.size();
  while (b < e && is_space(line[b])) ++b;
  while (e > b && is_space(line[e - 1])) --e;
  out.text = std::string(line.substr(b, e - b));
  // Leading white space is ASCII, so its bytes are its UTF-16 units.
  const std::uint32_t lead = static_cast<std::uint32_t>(b);

  std::optional<RawNode> sel;
  if (syn::is(node, GoNodeKind::FnDecl)) {
    out.kind = syn::child(node, GoNodeKind::MethodReceiver) ? RefsViewNodeKind::Method
                                                            : RefsViewNodeKind::Func;
    sel = syn::id_token(node);
  } else if (syn::is(node, GoNodeKind::TyDefSpec) || syn::is(node, GoNodeKind::TyAliasSpec)) {
    out.kind = RefsViewNodeKind::Type;
    sel = syn::id_token(node);
  } else if (syn::is_tok(node, GoTokenKind::Id)) {
    // An identifier counts as a variable or field only as a member of the name list of its spec,
    // and the select range then covers the whole list: in `var a, b int`, either name gives `a,
    // b`. Other identifiers keep the kind a new node starts with and have no select range.
    std::optional<RawNode> list = node.parent();
    std::optional<RawNode> spec =
        list && syn::is(*list, GoNodeKind::IdList) ? list->parent() : std::nullopt;
    if (spec && syn::is(*spec, GoNodeKind::VarSpec)) {
      out.kind = RefsViewNodeKind::Var;
      sel = list;
    } else if (spec && syn::is(*spec, GoNodeKind::FieldSpec)) {
      out.kind = RefsViewNodeKind::Field;
      sel = list;
    }
  }
  if (sel) out.select_range = node_range(*sel, lines);

  // The values are unsigned, so a start inside the leading space is clamped to 0 instead of
  // wrapping round.
  const std::uint32_t start =
      out.range.start.character > lead ? out.range.start.character - lead : 0;
  const std::uint32_t end_char = out.range.end.line == out.range.start.line
                                     ? out.range.end.character
                                     : pos_conv::utf16_len(line);
  // Clipped to the trimmed text. For a multi-line node whose first line is two spaces, `func f()
  // {` and one more space, the end is 13; less the lead that is 11, cut to the text's length of
  // 10.
  const std::uint32_t end =
      end_char <= lead ? 0 : std::min(end_char - lead, pos_conv::utf16_len(out.text));
  out.highlights.push_back({start, end});
  return out;
}

void collect_view_nodes(const RefsViewFile& file, const RefsViewNode& node,
                        std::vector<std::pair<const RefsViewFile*, const RefsViewNode*>>& out) {
  // Parents come before their children. The pointers refer into the caller's view, which must stay
  // alive and unchanged while the list is used.
  out.emplace_back(&file, &node);
  for (const RefsViewNode& c : node.children) collect_view_nodes(file, c, out);
}

RawNode tree_root(const RawNode& node) {
  RawNode cur = node;
  while (std::optional<RawNode> p = cur.parent()) cur = std::move(*p);
  return cur;
}

namespace {

// Two nodes are the same only if both tree and id match. The hash leaves the tree out, which is
// still valid: equal keys hash alike, and equal ids from different trees merely collide.
struct NodeKey {
  const core::RawTree* tree = nullptr;
  core::NodeId id;
  bool operator==(const NodeKey& o) const { return tree == o.tree && id == o.id; }
  template <typename H>
  friend H AbslHashValue(H h, const NodeKey& k) {
    return H::combine(std::move(h), k.id.raw);
  }
};

struct TreeNode;
using NodeMap = absl::flat_hash_map<NodeKey, std::unique_ptr<TreeNode>>;
struct TreeNode {
  RawNode node;
  bool is_ref = false;
  NodeMap children;
};

struct PackEntry {
  go_lang::GoPack pack;
  absl::flat_hash_map<url::Url, NodeMap> files;
};

std::vector<RefsViewNode> convert(const NodeMap& m, const pos_conv::LineIndex& lines) {
  std::vector<const TreeNode*> entries;
  entries.reserve(m.size());
  for (const auto& [k, n] : m) entries.push_back(n.get());
  // Hash map order is unspecified, so siblings are put in source order here. One line index serves
  // all levels, so the nodes must come from one file.
  std::stable_sort(entries.begin(), entries.end(), [](const TreeNode* a, const TreeNode* b) {
    return a->node.offset() < b->node.offset();
  });
  std::vector<RefsViewNode> out;
  out.reserve(entries.size());
  for (const TreeNode* e : entries) {
    RefsViewNode v = make_view_node(e->node, lines);
    v.primary = e->is_ref;
    v.children = convert(e->children, lines);
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace

struct RefData::Impl {
  // No title means no header in the view: the description, tooltip and header node are then
  // ignored.
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> tooltip;
  std::optional<go_lang::NodeCtx> header_node;
  absl::flat_hash_map<go_lang::GoPackId, PackEntry> packs;
};

RefData::RefData() : d_(std::make_unique<Impl>()) {}
RefData::RefData(std::string title, std::optional<std::string> description,
                 std::optional<std::string> tooltip, std::optional<go_lang::NodeCtx> header_node)
    : d_(std::make_unique<Impl>()) {
  d_->title = std::move(title);
  d_->description = std::move(description);
  d_->tooltip = std::move(tooltip);
  d_->header_node = std::move(header_node);
}
// Defined here, after Impl, because destroying or moving the pointer's owner needs Impl to be a
// complete type.
RefData::~RefData() = default;
RefData::RefData(RefData&&) noexcept = default;
RefData& RefData::operator=(RefData&&) noexcept = default;

void RefData::add_ref(const go_lang::NodeCtx& ref) {
  std::vector<RawNode> path;
  // Starts at the parent, so the reference itself is not listed as a declaration; the path is then
  // reversed to run from outermost to innermost. A reference inside a plain function gives two
  // steps: function, reference.
  for (std::optional<RawNode> p = ref.node.parent(); p; p = p->parent())
    if (is_decl_kind(*p)) path.push_back(*p);
  std::reverse(path.begin(), path.end());
  path.push_back(ref.node);
  const core::UrlRef& u = ref.node.url();
  const url::Url file_key = u ? *u : url::Url::parse_own("file:///");
  auto [pit, fresh] = d_->packs.try_emplace(ref.pack.pid(), PackEntry{ref.pack, {}});
  NodeMap* level = &pit->second.files[file_key];
  for (std::size_t i = 0; i < path.size(); ++i) {
    const RawNode& n = path[i];
    // Indexing adds an empty slot for a new node, filled on the next line; a known node is reused,
    // so two references in one function share its entry.
    auto& slot = (*level)[NodeKey{&n.tree(), n.id()}];
    if (!slot) slot = std::make_unique<TreeNode>(TreeNode{n, false, {}});
    // Set but never cleared, so a node can be both a reference and the parent of others, and
    // adding a reference twice changes nothing.
    if (i + 1 == path.size()) slot->is_ref = true;
    level = &slot->children;
  }
}

// Callable only on an rvalue, as in `std::move(data).into_view(snap)`. The final reset leaves the
// object without state, so it must not be used again unless a new value is assigned to it.
RefsViewData RefData::into_view(const go_proj::GoProjSnapshot& snap) && {
  RefsViewData out;
  if (d_->title) {
    RefsViewHeader h{*d_->title, d_->description, d_->tooltip, std::nullopt};
    if (d_->header_node) {
      const go_lang::NodeCtx& hn = *d_->header_node;
      const core::UrlRef& u = tree_root(hn.node).url();
      const url::Url url = u ? *u : hn.file.url();
      auto lines = lines_of(hn.pack, url, hn.node);
      h.node = RefsViewHeaderNode{lang_server::editor_uri(url), make_view_node(hn.node, *lines)};
    }
    out.header = std::move(h);
  }
  struct Sorted {
    RefsViewPack pack;
    std::optional<std::string> kind;
  };
  for (auto& [pid, entry] : d_->packs) {
    std::optional<go_proj::PackData> data = snap.packs.get(pid);
    // The snapshot must hold the package of each reference added; a missing one is treated as a
    // broken invariant, not as input to skip.
    if (!data) core::fatalf("ref_data: no package data for {}", pid.to_string());
    RefsViewPack p;
    p.path = pid.path;
    if (pid.kind == GoPackKind::Test) p.kind = "test";
    if (pid.kind == GoPackKind::TestPack) p.kind = "test-pack";
    p.mod_role = std::string(mod_role_view_name(data->role));
    for (auto& [url, nodes] : entry.files) {
      if (nodes.empty()) continue;
      auto lines = lines_of(entry.pack, url, nodes.begin()->second->node);
      p.files.push_back(RefsViewFile{lang_server::editor_uri(url), convert(nodes, *lines)});
    }
    std::stable_sort(p.files.begin(), p.files.end(),
                     [](const RefsViewFile& a, const RefsViewFile& b) { return a.url < b.url; });
    out.packs.push_back(std::move(p));
  }
  std::stable_sort(out.packs.begin(), out.packs.end(),
                   [](const RefsViewPack& a, const RefsViewPack& b) {
                     // Packages with the same path sort with the one without a kind first, then
                     // `test`, then `test-pack`.
                     if (a.path != b.path) return a.path < b.path;
                     if (a.kind.has_value() != b.kind.has_value()) return !a.kind.has_value();
                     return a.kind.value_or("") < b.kind.value_or("");
                   });
  d_.reset();
  return out;
}

}  // namespace qelvish::go_ls::ref_data
