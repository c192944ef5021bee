/*
 * Turns a parsed `.proto` tree into the Go names to look up in a project. find_proto_go_pack
 * settles the package path, and collect_pb_go_targets puts such a path into the id of the targets
 * it builds from the tree. Type names pass through three steps: decl_names_outward gathers the
 * enclosing names, pb_full_name joins them with dots and go_camel_case rewrites the result.
 * Whether a target exists in Go is not checked here; that is left to the caller.
 */
#include "go/lang_server/lenses/proto/go_targets.hpp"

#include <algorithm>

#include "go/lang_server/handlers/common.hpp"
#include "go/query/file_at.hpp"

namespace qelvish::go_ls::lenses::proto {

namespace {

using core::NodeId;
using core::RawTree;
using go_proj::find::ExtRefTarget;
using pb_lang::PbNodeKind;
using pb_lang::PbTokenKind;

constexpr bool is_lower(char c) {
  return c >= 'a' && c <= 'z';
}
constexpr bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The option's name when its reference is one plain identifier ("go_package"); empty for a
// parenthesised or dotted name.
std::string_view plain_option_name(const RawTree& t, NodeId option_stmt) {
  const NodeId ref = pb_lang::child_of_kind(t, option_stmt, PbNodeKind::OptionRef);
  if (ref.is_null()) return {};
  std::string_view name;
  for (NodeId c : core::IdChildren(t, ref)) {
    const core::NodeKind k = t.kind(c);
    if (k.is_token() && pb_lang::is_trivia(static_cast<PbTokenKind>(k.kind))) continue;
    if (!name.empty() || !k.is_token_of(pb_lang::raw(PbTokenKind::Id))) return {};
    name = t.token_text(c);
  }
  return name;
}

// The value of the first top-level go_package option whose value is a string; none otherwise.
std::optional<std::string> go_package_option(const RawTree& t, NodeId root) {
  for (NodeId c : core::IdChildren(t, root)) {
    if (!t.kind(c).is_composite(pb_lang::raw(PbNodeKind::OptionStmt))) continue;
    if (plain_option_name(t, c) != "go_package") continue;
    NodeId value;
    for (NodeId v : core::IdChildren(t, c)) {
      const auto k = pb_lang::pb_node_kind(t, v);
      if (k && pb_lang::is_value_kind(*k)) {
        value = v;
        break;
      }
    }
    if (value.is_null() || !t.kind(value).is_composite(pb_lang::raw(PbNodeKind::StringVal)))
      continue;
    std::string path = pb_lang::string_val_text(t, value);
    // What follows the last `;` is the Go package name, not the path: `x/api;apipb` becomes
    // `x/api`, and a value without `;` stays whole.
    if (const std::size_t semi = path.rfind(';'); semi != std::string::npos) path.resize(semi);
    return path;
  }
  return std::nullopt;
}

}  // namespace

// An input byte adds at most one output byte. Traced: `_foo.Bar_2x` gives X for the leading
// underscore, Foo, an underscore for the dot before B, Bar, the underscore kept before a digit, 2,
// then X, so `XFoo_Bar_2X`.
std::string go_camel_case(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 1);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool lower_next = i + 1 < s.size() && is_lower(s[i + 1]);
    if (c == '.' && lower_next) continue;
    if (c == '.') {
      out += '_';
    } else if (c == '_' && (i == 0 || s[i - 1] == '.')) {
      // Must be tested before the branch that drops an underscore: `_foo` would otherwise become
      // `Foo`, the same as `foo`.
      out += 'X';
    } else if (c == '_' && lower_next) {
      continue;
    } else if (is_digit(c)) {
      out += c;
    } else {
      // The run of lower-case letters is consumed here, so a lower-case letter that the outer loop
      // meets starts a word, also after a digit: `x2y` becomes `X2Y`.
      out += is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c;
      while (i + 1 < s.size() && is_lower(s[i + 1])) out += s[++i];
    }
  }
  return out;
}

std::optional<std::string> find_proto_go_pack(const pb_lang::FileRoot& root, const url::Url& doc,
                                              const go_proj::GoProjSnapshot& snap) {
  if (auto path = go_package_option(root.tree(), root.id())) {
    if (snap.packs.get(go_proj::GoPackId{*path, go_lang::GoPackKind::Prod})) return path;
  }
  // The generated file next to the document.
  const std::string_view text = doc.as_str();
  constexpr std::string_view kProto = ".proto";
  // Both checks are needed: the path decides the file type, while the suffix is cut from the whole
  // URL text, which must therefore end in it too. `dir/a.proto` leads to `dir/a.pb.go`.
  if (!doc.path().ends_with(kProto) || !text.ends_with(kProto)) return std::nullopt;
  auto pb_go = url::Url::parse(std::string(text.substr(0, text.size() - kProto.size())) + ".pb.go");
  if (!pb_go) return std::nullopt;
  auto file = go_query::get_go_file(snap, *pb_go);
  if (!file) return std::nullopt;
  return file->pack.pid().path;
}

bool opens_type_scope(const RawTree& t, NodeId n) {
  const auto k = pb_lang::pb_node_kind(t, n);
  return k && (*k == PbNodeKind::MessageDeclStmt || *k == PbNodeKind::EnumDeclStmt ||
               *k == PbNodeKind::ServiceDeclStmt || *k == PbNodeKind::GroupFieldDeclStmt);
}

std::vector<std::string_view> decl_names_outward(const RawTree& t, NodeId node) {
  std::vector<std::string_view> out;
  // The walk starts at the node itself, so a message contributes its own name, while an rpc would
  // give only its service's. The entries are views that own no text.
  for (NodeId n = node; !n.is_null(); n = t.parent(n)) {
    if (!opens_type_scope(t, n)) continue;
    const NodeId name = pb_lang::stmt_name_token(t, n);
    if (!name.is_null()) out.push_back(t.token_text(name));
  }
  return out;
}

std::string pb_full_name(const RawTree& t, NodeId decl) {
  std::vector<std::string_view> names = decl_names_outward(t, decl);
  std::string out;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!out.empty()) out += '.';
    out += *it;
  }
  return out;
}

std::string pb_go_type_name(const RawTree& t, NodeId decl) {
  return go_camel_case(pb_full_name(t, decl));
}

std::vector<PbGoTarget> collect_pb_go_targets(const pb_lang::FileRoot& root,
                                              const std::string& go_pack_path) {
  const RawTree& t = root.tree();
  const go_proj::GoPackId pid{go_pack_path, go_lang::GoPackKind::Prod};
  std::vector<PbGoTarget> out;
  const auto ty = [&](PbGoTargetKind kind, NodeId decl, std::string name) {
    out.push_back(
        PbGoTarget{kind, decl, ExtRefTarget{ExtRefTarget::Kind::Ty, pid, std::move(name)}});
  };
  const auto method = [&](PbGoTargetKind kind, NodeId rpc, const std::string& intfc) {
    const NodeId name = pb_lang::stmt_name_token(t, rpc);
    out.push_back(PbGoTarget{kind, rpc,
                             ExtRefTarget{ExtRefTarget::Kind::Method, pid,
                                          go_camel_case(t.token_text(name)), intfc, false}});
  };
  // Preorder over the whole tree, without recursion.
  NodeId n = root.id();
  while (!n.is_null()) {
    const auto k = pb_lang::pb_node_kind(t, n);
    // A nameless statement gives no target, yet its children are still visited, since the descent
    // below does not depend on this test.
    if (k && pb_lang::is_stmt_kind(*k) && !pb_lang::stmt_name_token(t, n).is_null()) {
      switch (*k) {
        case PbNodeKind::MessageDeclStmt:
        case PbNodeKind::GroupFieldDeclStmt:  // a group declares a message of its name
          ty(PbGoTargetKind::MessageTy, n, pb_go_type_name(t, n));
          break;
        case PbNodeKind::EnumDeclStmt:
          ty(PbGoTargetKind::EnumTy, n, pb_go_type_name(t, n));
          break;
        case PbNodeKind::ServiceDeclStmt: {
          const std::string base = pb_go_type_name(t, n);
          const std::string server = base + "Server", client = base + "Client";
          ty(PbGoTargetKind::ServerTy, n, server);
          ty(PbGoTargetKind::ClientTy, n, client);
          const NodeId block = pb_lang::child_of_kind(t, n, PbNodeKind::Block);
          if (block.is_null()) break;
          for (NodeId c : core::IdChildren(t, block)) {
            if (!t.kind(c).is_composite(pb_lang::raw(PbNodeKind::RpcDeclStmt)) ||
                pb_lang::stmt_name_token(t, c).is_null())
              continue;
            // Rpcs are handled here because their targets need the interface names just built;
            // when the walk reaches the rpc nodes themselves, they land in the default case and
            // are not added twice.
            method(PbGoTargetKind::ServerMethod, c, server);
            method(PbGoTargetKind::ClientMethod, c, client);
          }
          break;
        }
        default:
          break;
      }
    }
    if (NodeId c = t.first_child(n); !c.is_null()) {
      n = c;
      continue;
    }
    while (!n.is_null() && n != root.id() && t.next_sibling(n).is_null()) n = t.parent(n);
    // The climb stops at the first ancestor with a next sibling or at the root. Being at the root
    // means the walk is done; the root's own siblings are never entered.
    if (n.is_null() || n == root.id()) break;
    n = t.next_sibling(n);
  }
  return out;
}

}  // namespace qelvish::go_ls::lenses::proto
