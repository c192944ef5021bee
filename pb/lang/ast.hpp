#pragma once
// Typed reads of `.proto` trees: the file root, statements by kind, the name token of a
// declaration and the pieces of a string value. They only read the tree.
//
// Walks inside an algorithm use the (tree, id) forms; the RawNode forms are for results that
// outlive the walk.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/core/model/raw/raw_node.hpp"
#include "pb/lang/kinds.hpp"

namespace qelvish::pb_lang {

// The Root node of a `.proto` tree, with a shared handle on the tree.
class FileRoot {
 public:
  // A node of another kind is a broken invariant ("Can't cast to FileRoot (was <Kind>)").
  explicit FileRoot(core::RawNode root);

  const core::RawNode& node() const { return root_; }
  const core::RawTree& tree() const { return root_.tree(); }
  core::NodeId id() const { return root_.id(); }

 private:
  core::RawNode root_;
};

// The kind of a composite node, none for a token (or a node of another language).
std::optional<PbNodeKind> pb_node_kind(const core::RawTree& t, core::NodeId id);

// A statement: a node of a kind from MessageDeclStmt to ExtensionsStmt.
struct PbStmt {
  PbNodeKind kind;
  core::RawNode node;

  // None for tokens, Root, Block, values and every other non-statement node.
  static std::optional<PbStmt> cast(core::RawNode n);

  // The declared name's token; none for statements without names and for broken ones.
  std::optional<core::RawNode> name_token() const;
};

// Whether the node is a statement.
bool is_pb_stmt(const core::RawTree& t, core::NodeId id);

// The name token of a statement (null when it has none):
//   message, enum, service, rpc: the first identifier after the keyword;
//   enum value: the first identifier;
//   field, map field, group, oneof: the first identifier that is not a label or the keyword;
//   anything else: none.
core::NodeId stmt_name_token(const core::RawTree& t, core::NodeId stmt);

// The first direct child of a kind (null when none).
core::NodeId child_of_kind(const core::RawTree& t, core::NodeId parent, PbNodeKind kind);
// Whether a direct child token is the identifier `text`.
bool has_id_token(const core::RawTree& t, core::NodeId parent, std::string_view text);

// For each direct StringLit child token, in order: its text without the quotes (every leading
// and trailing occurrence of its first character removed); escapes are not decoded.
std::vector<std::string_view> string_val_pieces(const core::RawTree& t, core::NodeId node);
// The pieces joined without a separator.
std::string string_val_text(const core::RawTree& t, core::NodeId node);

}  // namespace qelvish::pb_lang
