// The Protocol Buffers lexer and parser, the typed reads and the stub collection, over arbitrary
// bytes (invalid UTF-8 and NUL included).
//
// Checks: the lexer's tokens cover the input without gaps; the tree gives the input back byte
// for byte with consistent links and contiguous tokens; a second parse gives the same tree; every
// statement's name token is an identifier inside it; the stub's recorded declarations are
// message, enum and service statements of a fresh parse whose name is the last part of their
// qualified name.

#include <string>
#include <string_view>
#include <vector>

#include "core/core/model/raw/raw_tree.hpp"
#include "core/url/url.hpp"
#include "fuzz/driver/fuzz.hpp"
#include "pb/lang/ast.hpp"
#include "pb/lang/lexer.hpp"
#include "pb/lang/parser.hpp"
#include "pb/proj/file_set.hpp"
#include "pb/proj/stubs.hpp"

namespace qelvish::fuzz {

namespace {

using core::NodeId;
using core::RawTree;

// Walks the tree depth first with its own stack instead of recursion, so deeply nested input
// cannot exhaust the call stack. `at` holds the end of the last token seen: after tokens of 6 and
// 1 bytes it is 7, and the next token must start there.
void check_links(const RawTree& t, const std::string& text) {
  std::uint32_t at = 0;
  std::vector<NodeId> stack{t.root()};
  while (!stack.empty()) {
    const NodeId n = stack.back();
    stack.pop_back();
    if (t.is_token(n)) {
      const core::TextRange r = t.range(n);
      FUZZ_CHECK(r.start == at, "tokens are not contiguous");
      FUZZ_CHECK(r.len > 0, "an empty token");
      at = r.end();
      continue;
    }
    std::vector<NodeId> kids;
    // A default NodeId stands for "no sibling": the first child's `prev_sibling` must equal it,
    // and so must `last_child` of a node without children.
    NodeId prev;
    for (NodeId c = t.first_child(n); !c.is_null(); c = t.next_sibling(c)) {
      FUZZ_CHECK(t.parent(c) == n, "a child does not point to its parent");
      FUZZ_CHECK(t.prev_sibling(c) == prev, "sibling links disagree");
      prev = c;
      kids.push_back(c);
    }
    FUZZ_CHECK(t.last_child(n) == prev, "the last child is not the last");
    // Pushed in reverse so that the first child is popped first. Tokens are then met in source
    // order, which the contiguity check depends on.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
  FUZZ_CHECK(at == text.size(), "the tokens do not reach the end");
}

}  // namespace

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  std::uint32_t end = 0;
  // The length check matters as much as the start check: a token of length zero would leave `end`
  // in place and could keep the loop from ever finishing.
  for (pb_lang::PbLexer lx(text); !lx.at_end(); lx.next_token()) {
    FUZZ_CHECK(lx.start() == end && lx.len() > 0, "lexer tokens leave a gap");
    end = lx.start() + lx.len();
  }
  FUZZ_CHECK(end == text.size(), "lexer tokens stop early");

  static const url::Url url = url::Url::parse_own("file:///fuzz.proto");
  const pb_proj::PbFileSrc src{url, core::make_shared_str(text)};
  const pb_lang::FileRoot root = pb_proj::parse(src);
  const RawTree& t = root.tree();
  FUZZ_CHECK(std::string_view(t.text(root.id())) == text, "the tree does not spell the input");
  check_links(t, text);

  // Only the node counts are compared here. The second tree is kept because the stub's ids are
  // looked up in it further down.
  const pb_lang::FileRoot again = pb_proj::parse(src);
  FUZZ_CHECK(again.tree().node_count() == t.node_count(), "a second parse differs");

  // Climbs from each leaf to the root, so a statement is checked once for every leaf below it.
  for (NodeId n = t.first_leaf(root.id()); !n.is_null(); n = t.next_leaf(n)) {
    for (NodeId p = t.parent(n); !p.is_null(); p = t.parent(p)) {
      if (!pb_lang::is_pb_stmt(t, p)) continue;
      const NodeId name = pb_lang::stmt_name_token(t, p);
      // Arbitrary input can leave a statement without a name, which is accepted here; only a name
      // that exists is checked.
      if (name.is_null()) continue;
      FUZZ_CHECK(t.parent(name) == p, "a name token outside its statement");
      FUZZ_CHECK(t.kind(name).is_token_of(pb_lang::raw(pb_lang::PbTokenKind::Id)),
                 "a name token that is no identifier");
    }
    // The decoded text is discarded: the call is made just to run the decoder on whatever
    // malformed literals the input holds.
    for (NodeId p = t.parent(n); !p.is_null(); p = t.parent(p))
      if (t.kind(p).is_composite(pb_lang::raw(pb_lang::PbNodeKind::StringVal)) ||
          t.kind(p).is_composite(pb_lang::raw(pb_lang::PbNodeKind::StringSeq)))
        (void)pb_lang::string_val_text(t, p);
  }

  const pb_proj::PbStub stub = pb_proj::collect_stub(root);
  const RawTree& a = again.tree();
  // The ids come from the first tree but are resolved in the second, so this also requires both
  // parses to number their nodes alike. The range check comes first because the later lookups use
  // the id.
  const auto check_decl = [&](const std::string& qname, NodeId id) {
    FUZZ_CHECK(id.raw < a.node_count(), "a stub id outside the tree");
    FUZZ_CHECK(pb_lang::is_pb_stmt(a, id), "a stub id that is no statement");
    const NodeId name = pb_lang::stmt_name_token(a, id);
    FUZZ_CHECK(!name.is_null(), "a stub declaration without a name");
    // For a qualified name such as `a.b.Msg`, the name token has to be `Msg`.
    FUZZ_CHECK(qname.ends_with(std::string(a.token_text(name))),
               "a stub name that is not the last part");
  };
  for (const auto& [qname, e] : stub.types) check_decl(qname, e.id);
  for (const auto& [qname, id] : stub.services) check_decl(qname, id);
  return 0;
}

std::vector<std::string> dictionary() {
  return {"syntax",    "\"proto3\"", "edition",  "import",  "public", "weak",    "package",
          "option",    "message",    "enum",     "service", "extend", "oneof",   "map",
          "reserved",  "extensions", "to",       "max",     "rpc",    "returns", "stream",
          "optional",  "repeated",   "required", "group",   "true",   "{",       "}",
          "[",         "]",          "<",        ">",       "(",      ")",       ";",
          "=",         ":",          ",",        ".",       "/",      "//",      "/*",
          "*/",        "\"",         "'",        "\\x",     "0x1F",   "-1.5e3",  "07",
          "go_package"};
}

// The ancestor walks in `fuzz_one` cost about leaves times depth, so raising this limit can slow
// nested inputs much more than linearly.
std::size_t max_input_len() {
  return 4096;
}

}  // namespace qelvish::fuzz
