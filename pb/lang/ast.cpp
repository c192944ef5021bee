/*
 * Reads `.proto` trees by scanning the direct children of one node, without going deeper. Keywords
 * and labels are Id tokens like names are, so they are told apart by their text. The statement
 * functions go through pb_node_kind, which turns away tokens and other languages, and the kind it
 * returns picks the scan that finds a name. The id forms report a miss as a null id, which
 * name_token turns into an empty optional.
 */
#include "pb/lang/ast.hpp"

#include <initializer_list>

#include "core/core/base/fatal.hpp"

namespace qelvish::pb_lang {

using core::NodeId;
using core::RawTree;

namespace {

bool is_id(const RawTree& t, NodeId id) {
  return t.kind(id).is_token_of(raw(PbTokenKind::Id));
}

// The first Id child after the Id child `keyword`.
NodeId id_after_keyword(const RawTree& t, NodeId stmt, std::string_view keyword) {
  // The test of `seen` comes before the comparison, so in "message message" the second token is
  // returned as the name. Without the keyword the result is null.
  bool seen = false;
  for (NodeId c : core::IdChildren(t, stmt)) {
    if (!is_id(t, c)) continue;
    if (seen) return c;
    seen = t.token_text(c) == keyword;
  }
  return NodeId::null();
}

// The first Id child whose text is none of `skip`.
NodeId first_id_except(const RawTree& t, NodeId stmt,
                       std::initializer_list<std::string_view> skip) {
  // For "optional group Result" the first two texts are skipped and Result is returned. An empty
  // `skip` accepts the first Id whatever its text, which enum values use.
  for (NodeId c : core::IdChildren(t, stmt)) {
    if (!is_id(t, c)) continue;
    const std::string_view text = t.token_text(c);
    bool skipped = false;
    for (std::string_view s : skip) skipped = skipped || text == s;
    if (!skipped) return c;
  }
  return NodeId::null();
}

}  // namespace

FileRoot::FileRoot(core::RawNode root) : root_(std::move(root)) {
  const core::NodeKind k = root_.kind();
  // Reads `root_` because `root` has been moved from. The language is compared by the address of
  // its descriptor, since a kind number has meaning only within one language. Tokens and nodes
  // have separate name tables, hence the choice in the message.
  if (!k.is_composite(raw(PbNodeKind::Root)) || &root_.lang() != &pb_lang_desc()) [[unlikely]]
    core::fatalf("Can't cast to FileRoot (was {})", k.is_token()
                                                        ? root_.lang().token_kind_name(k.kind)
                                                        : root_.lang().node_kind_name(k.kind));
}

std::optional<PbNodeKind> pb_node_kind(const RawTree& t, NodeId id) {
  // Must come before the cast below, which would turn another language's kind number into an
  // unrelated PbNodeKind.
  if (&t.lang() != &pb_lang_desc()) return std::nullopt;
  const core::NodeKind k = t.kind(id);
  if (k.is_token()) return std::nullopt;
  return static_cast<PbNodeKind>(k.kind);
}

bool is_pb_stmt(const RawTree& t, NodeId id) {
  const auto k = pb_node_kind(t, id);
  return k && is_stmt_kind(*k);
}

std::optional<PbStmt> PbStmt::cast(core::RawNode n) {
  const auto k = pb_node_kind(n.tree(), n.id());
  if (!k || !is_stmt_kind(*k)) return std::nullopt;
  return PbStmt{*k, std::move(n)};
}

std::optional<core::RawNode> PbStmt::name_token() const {
  const NodeId id = stmt_name_token(node.tree(), node.id());
  if (id.is_null()) return std::nullopt;
  // The result takes its own handle on the tree, so it does not depend on this statement staying
  // alive.
  return core::RawNode(node.shared_tree(), id);
}

NodeId stmt_name_token(const RawTree& t, NodeId stmt) {
  const auto k = pb_node_kind(t, stmt);
  if (!k) return NodeId::null();
  switch (*k) {
    case PbNodeKind::MessageDeclStmt:
      return id_after_keyword(t, stmt, "message");
    case PbNodeKind::EnumDeclStmt:
      return id_after_keyword(t, stmt, "enum");
    case PbNodeKind::ServiceDeclStmt:
      return id_after_keyword(t, stmt, "service");
    case PbNodeKind::RpcDeclStmt:
      return id_after_keyword(t, stmt, "rpc");
    case PbNodeKind::EnumFieldDeclStmt:
      return first_id_except(t, stmt, {});
    case PbNodeKind::MessageFieldDeclStmt:
      return first_id_except(t, stmt, {"optional", "repeated", "required"});
    case PbNodeKind::MapFieldDeclStmt:
      return first_id_except(t, stmt, {"map"});
    case PbNodeKind::GroupFieldDeclStmt:
      return first_id_except(t, stmt, {"optional", "repeated", "required", "group"});
    case PbNodeKind::OneOfFieldDeclStmt:
      return first_id_except(t, stmt, {"oneof"});
    default:
      return NodeId::null();
  }
}

NodeId child_of_kind(const RawTree& t, NodeId parent, PbNodeKind kind) {
  for (NodeId c : core::IdChildren(t, parent))
    if (t.kind(c).is_composite(raw(kind))) return c;
  return NodeId::null();
}

bool has_id_token(const RawTree& t, NodeId parent, std::string_view text) {
  for (NodeId c : core::IdChildren(t, parent))
    if (is_id(t, c) && t.token_text(c) == text) return true;
  return false;
}

std::vector<std::string_view> string_val_pieces(const RawTree& t, NodeId node) {
  std::vector<std::string_view> out;
  for (NodeId c : core::IdChildren(t, node)) {
    if (!t.kind(c).is_token_of(raw(PbTokenKind::StringLit))) continue;
    std::string_view s = t.token_text(c);
    if (s.empty()) continue;
    // The quote is whatever character comes first, so "it's" in double quotes keeps its
    // apostrophe. An empty literal still adds an empty piece, and a literal without its closing
    // quote loses just the opening one.
    const char q = s.front();
    while (!s.empty() && s.front() == q) s.remove_prefix(1);
    while (!s.empty() && s.back() == q) s.remove_suffix(1);
    out.push_back(s);
  }
  return out;
}

std::string string_val_text(const RawTree& t, NodeId node) {
  std::string out;
  for (std::string_view p : string_val_pieces(t, node)) out += p;
  return out;
}

}  // namespace qelvish::pb_lang
