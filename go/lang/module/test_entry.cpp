#include "go/lang/module/test_entry.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <tuple>

#include "go/lang/ast/node_kind.hpp"
#include "go/lang/parser/kinds.hpp"

namespace qelvish::go_lang {

namespace {

using core::NodeId;
using core::RawTree;

// The first child of `id` of node kind `k`; null when there is none.
NodeId entry_child(const RawTree& t, NodeId id, GoNodeKind k) {
  for (NodeId c = t.first_child(id); c; c = t.next_sibling(c))
    if (is_node(t.kind(c), k)) return c;
  return NodeId::null();
}

// The text of the first identifier token among the children of `id`; empty without one.
std::string_view entry_id_text(const RawTree& t, NodeId id) {
  for (NodeId c = t.first_child(id); c; c = t.next_sibling(c))
    if (is_token(t.kind(c), GoTokenKind::Id)) return t.token_text(c);
  return {};
}

// Whether a FuncSign has results: a second parameter list that holds a parameter, or a result
// type.
bool entry_has_results(const RawTree& t, NodeId sign) {
  bool params_seen = false;
  for (NodeId c = t.first_child(sign); c; c = t.next_sibling(c)) {
    if (t.is_token(c)) continue;
    if (is_node(t.kind(c), GoNodeKind::ParamList)) {
      if (params_seen && entry_child(t, c, GoNodeKind::ParamSpec)) return true;
      params_seen = true;
      continue;
    }
    return true;
  }
  return false;
}

// Whether a parameter list is one parameter, with one name or none, of type *`arg` or *x.`arg`.
bool one_ptr_param(const RawTree& t, NodeId params, std::string_view arg) {
  NodeId spec = NodeId::null();
  for (NodeId c = t.first_child(params); c; c = t.next_sibling(c)) {
    if (!is_node(t.kind(c), GoNodeKind::ParamSpec)) continue;
    if (spec) return false;
    spec = c;
  }
  if (!spec) return false;
  NodeId ty = NodeId::null();
  for (NodeId c = t.first_child(spec); c && !ty; c = t.next_sibling(c)) {
    if (t.is_token(c)) continue;
    if (!is_node(t.kind(c), GoNodeKind::IdList)) {
      ty = c;
      continue;
    }
    int names = 0;
    for (NodeId n = t.first_child(c); n; n = t.next_sibling(n))
      if (is_token(t.kind(n), GoTokenKind::Id)) ++names;
    if (names > 1) return false;
  }
  if (!ty || !is_node(t.kind(ty), GoNodeKind::StarExpr)) return false;
  for (NodeId base = t.first_child(ty); base; base = t.next_sibling(base)) {
    if (t.is_token(base)) continue;
    // *T names T by its identifier, *x.T by its selected name.
    if (is_node(t.kind(base), GoNodeKind::IdExpr) || is_node(t.kind(base), GoNodeKind::SelExpr))
      return entry_id_text(t, base) == arg;
    return false;
  }
  return false;
}

bool entry_has_body(const RawTree& t, NodeId fn) {
  for (NodeId c = t.first_child(fn); c; c = t.next_sibling(c))
    if (is_node(t.kind(c), GoNodeKind::BlockStmt) || is_token(t.kind(c), GoTokenKind::SkippedBody))
      return true;
  return false;
}

// The functions `go test` calls with one argument: name prefix, the argument's type name.
constexpr std::array<std::tuple<std::string_view, std::string_view, TestEntry>, 3> kCalledWithArg =
    {{{"Test", "T", TestEntry::Test},
      {"Benchmark", "B", TestEntry::Benchmark},
      {"Fuzz", "F", TestEntry::Fuzz}}};

}  // namespace

bool is_test_file_name(std::string_view file_name) {
  return file_name.ends_with("_test.go") && !file_name.starts_with('_') &&
         !file_name.starts_with('.');
}

bool has_test_prefix(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return false;
  if (name.size() == prefix.size()) return true;
  auto i = static_cast<int32_t>(prefix.size());
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(name.data()), i, static_cast<int32_t>(name.size()), c);
  // Text that is not UTF-8 decodes to no letter at all, as in Go.
  return c < 0 || u_charType(c) != U_LOWERCASE_LETTER;
}

std::optional<TestEntry> test_entry_of(std::string_view file_name, const core::RawNode& fn_decl) {
  if (!is_test_file_name(file_name)) return std::nullopt;
  const RawTree& t = fn_decl.tree();
  const NodeId fn = fn_decl.id();
  if (!is_node(t.kind(fn), GoNodeKind::FnDecl)) return std::nullopt;
  if (entry_child(t, fn, GoNodeKind::MethodReceiver)) return std::nullopt;
  if (NodeId tps = entry_child(t, fn, GoNodeKind::TyParamList);
      tps && entry_child(t, tps, GoNodeKind::TyParamDecl))
    return std::nullopt;
  const NodeId sign = entry_child(t, fn, GoNodeKind::FuncSign);
  const NodeId params = sign ? entry_child(t, sign, GoNodeKind::ParamList) : NodeId::null();
  if (!params || entry_has_results(t, sign)) return std::nullopt;
  const std::string_view name = entry_id_text(t, fn);
  if (name == "TestMain") {
    if (one_ptr_param(t, params, "T")) return TestEntry::Test;
    if (one_ptr_param(t, params, "M")) return TestEntry::TestMain;
    return std::nullopt;
  }
  for (const auto& [prefix, arg, entry] : kCalledWithArg)
    if (has_test_prefix(name, prefix))
      return one_ptr_param(t, params, arg) ? std::optional(entry) : std::nullopt;
  if (has_test_prefix(name, "Example") && !entry_child(t, params, GoNodeKind::ParamSpec) &&
      entry_has_body(t, fn))
    return TestEntry::Example;
  return std::nullopt;
}

std::string_view test_entry_what(TestEntry e) {
  switch (e) {
    case TestEntry::Test:
      return "a test";
    case TestEntry::Benchmark:
      return "a benchmark";
    case TestEntry::Fuzz:
      return "a fuzz test";
    case TestEntry::Example:
      return "an example";
    case TestEntry::TestMain:
      return "the main function of the test binary";
  }
  return "a test";
}

}  // namespace qelvish::go_lang
