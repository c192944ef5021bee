#pragma once
// The data of the references view: found nodes filed under their package and file, each with
// the chain of declarations around it (functions, methods, type specs, variable specs), and the
// view built from them.
//
// RefData collects nodes (add_ref) and turns them into RefsViewData (into_view): packages by
// path (the production package first, then "test", then "test-pack"), files by URL, nodes of one
// level by their start offset, each node with its first line (trimmed) as text, its range, the
// range of its name where it declares one, a kind and the part of the text to emphasise. A node
// added as found is primary; the declarations around it are not, unless found themselves. Every
// range and highlight is computed with the line index of the node's own file, in UTF-16 code
// units as the protocol counts them.
//
// The JSON form (to_json) is the parameter of "qelvish.go/show-refs-view" and of the references
// code action; members of every object in name order, absent optional values as null (the
// package kind is left out when absent).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/core/model/raw/raw_node.hpp"
#include "core/lsp/types.hpp"
#include "core/pos_conv/line_index.hpp"
#include "go/lang/ctx/node_ctx.hpp"
#include "go/proj/proj.hpp"

namespace qelvish::go_ls::ref_data {

enum class RefsViewNodeKind : std::uint8_t { Func, Method, Type, Var, Field, Other };
// "func", "method", "type", "var", "field", "other".
std::string_view node_kind_name(RefsViewNodeKind k);

struct RefsViewNode {
  std::string text;
  lsp::Range range;
  std::optional<lsp::Range> select_range;
  std::vector<RefsViewNode> children;
  std::vector<std::array<std::uint32_t, 2>> highlights;
  RefsViewNodeKind kind = RefsViewNodeKind::Other;
  bool primary = false;
};

struct RefsViewFile {
  std::string url;
  std::vector<RefsViewNode> nodes;
};

struct RefsViewPack {
  std::string path;
  // "test" or "test-pack"; none for production and anonymous packages.
  std::optional<std::string> kind;
  // "main", "std", "directDep" or "indirectDep".
  std::string mod_role;
  std::vector<RefsViewFile> files;
};

struct RefsViewHeaderNode {
  std::string url;
  RefsViewNode node;
};

struct RefsViewHeader {
  std::string title;
  std::optional<std::string> description;
  std::optional<std::string> tooltip;
  std::optional<RefsViewHeaderNode> node;
};

struct RefsViewData {
  std::vector<RefsViewPack> packs;
  std::optional<RefsViewHeader> header;
};

lsp::Json to_json(const RefsViewNode& n);
lsp::Json to_json(const RefsViewData& d);

// The view node of one syntax node (no children, not primary), in its file's lines.
RefsViewNode make_view_node(const core::RawNode& node, const pos_conv::LineIndex& lines);

// The (file, node) pairs of a node and all its descendants, in pre-order.
void collect_view_nodes(const RefsViewFile& file, const RefsViewNode& node,
                        std::vector<std::pair<const RefsViewFile*, const RefsViewNode*>>& out);

// The last node of the node's ancestor chain.
core::RawNode tree_root(const core::RawNode& node);

class RefData {
 public:
  // A view without header.
  RefData();
  // A view with a header; `header_node` is the declaration of the command's target.
  RefData(std::string title, std::optional<std::string> description,
          std::optional<std::string> tooltip, std::optional<go_lang::NodeCtx> header_node);
  ~RefData();
  RefData(RefData&&) noexcept;
  RefData& operator=(RefData&&) noexcept;

  // Files the node, with the declarations around it, under its package and file. Adding a node
  // twice changes nothing.
  void add_ref(const go_lang::NodeCtx& ref);

  // The view; the snapshot gives each package's module role.
  RefsViewData into_view(const go_proj::GoProjSnapshot& snap) &&;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace qelvish::go_ls::ref_data
