// The Go parser, the typed views over both tree layers, and syntax editing, over arbitrary text.
//
// Checks: the tree gives the text back byte for byte with consistent links; every typed-view
// accessor answers on both layers, and both layers answer the same; adding imports succeeds or
// leaves the tree unchanged; removing a statement or declaration from its list and inserting it
// again keeps a consistent tree; fragments parsed from a piece of the input are values or errors;
// the printer lays the whole file out without failing, changing no token and no line break.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/core/model/raw/raw_node.hpp"
#include "core/core/model/st/st_model.hpp"
#include "core/url/url.hpp"
#include "fuzz/driver/fuzz.hpp"
#include "go/fmt/format.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/factory/factory.hpp"
#include "go/lang/parser/lexer.hpp"
#include "go/lang/parser/parser.hpp"
#include "go/lang/parser/str_lit.hpp"
#include "go/lang/sc_list/imports.hpp"
#include "go/lang/sc_list/sc_list.hpp"

namespace qelvish::go_lang {
namespace {

using core::RawNode;
using core::StNode;

core::RawTree parse_tree(const std::string& text) {
  static const auto url = std::make_shared<const url::Url>(url::Url::main_go_test());
  core::RawTree t = parse_go_file(core::make_shared_str(text), url);
  t.compute_len(t.root());
  return t;
}

RawNode raw_root(const std::string& text) {
  core::RawTree t = parse_tree(text);
  const core::NodeId root = t.root();
  return RawNode(core::share_tree(std::move(t)), root);
}

StNode st_root(const std::string& text) {
  core::RawTree t = parse_tree(text);
  const core::NodeId root = t.root();
  return StNode(core::StModel(std::move(t)), root);
}

// Links are symmetric and the tokens spell the root's text.
template <typename N>
void check_tree(const N& root, const std::string& what) {
  std::string tokens;
  for (auto d = root.descendants(); auto n = d.next();) {
    if (n->is_token()) {
      tokens += n->text_string();
      continue;
    }
    std::optional<N> prev;
    for (std::optional<N> c = n->first_child(); c; c = c->next_sibling()) {
      FUZZ_CHECK(c->parent() == *n, what + ": a child does not point to its parent");
      FUZZ_CHECK(c->prev_sibling() == prev, what + ": sibling links disagree");
      prev.emplace(*c);  // not `prev = c`: GCC 12 warns falsely of a use after free
    }
    FUZZ_CHECK(n->last_child() == prev, what + ": the last child is not the last");
  }
  FUZZ_CHECK(tokens == root.text_string(), what + ": the tokens do not spell the text");
}

// Asks every accessor of the typed view and folds the answers into a hash, so that the two
// layers can be compared.
template <typename N>
class Reader {
 public:
  std::uint64_t hash() const { return h_; }

  void read(const N& root) {
    for (ImportSpecs<N> it(root); auto s = it.next();) node(s->node());
    for (auto d = root.descendants(); auto n = d.next();) {
      if (n->is_token()) {
        token(*n);
        continue;
      }
      composite(*n);
    }
  }

 private:
  void mix(std::uint64_t v) { h_ = (h_ ^ v) * 0x100000001b3ull; }
  void text(std::string_view s) {
    mix(s.size());
    for (char c : s) mix(static_cast<unsigned char>(c));
  }
  void node(const N& n) {
    mix(n.offset());
    mix(n.kind().kind);
    mix(n.kind().is_token());
  }
  void opt_node(const std::optional<N>& n) {
    if (n)
      node(*n);
    else
      mix(0xdead);
  }
  template <typename T>
  void opt(const std::optional<T>& t) {
    if (t)
      node(t->node());
    else
      mix(0xbeef);
  }
  void opt_text(const std::optional<std::string>& s) {
    if (s)
      text(*s);
    else
      mix(0xfeed);
  }

  void token(const N& n) {
    const auto k = static_cast<GoTokenKind>(n.kind().kind);
    if (k == GoTokenKind::StringLit) text(unescape_go_str(n.text_string()));
    if (k == GoTokenKind::RawStringLit) text(remove_backquotes(n.text_string()));
    if (k == GoTokenKind::Id) opt(short_var_decl_of(n));
  }

  void composite(const N& n) {
    mix(n.kind().kind);
    // Every typed type: the test and the checked conversion agree.
#define QELVISH_CAST(name)                 \
  {                                        \
    const bool can = name<N>::can_cast(n); \
    mix(can);                              \
    if (can) (void)name<N>::from_node(n);  \
  }
#define QELVISH_CAST3(name, a, b) QELVISH_CAST(name)
    QELVISH_GO_SINGLE_TYPES(QELVISH_CAST)
    QELVISH_GO_GROUPED_TYPES(QELVISH_CAST3)
#undef QELVISH_CAST3
#undef QELVISH_CAST
#define QELVISH_SUM(name, variants) \
  if (auto s = name<N>::cast_ref(n)) mix(static_cast<std::uint64_t>(s->kind()) + 1000);
    QELVISH_GO_SUM_TYPES(QELVISH_SUM)
#undef QELVISH_SUM

    statements(n);
    expressions(n);
    types(n);
    declarations(n);

    // Free accessors.
    opt(decl_ty_params(n));
    mix(is_assign_lhs(n));
    mix(is_named_decl(n));
    mix(is_top_level(n));
    mix(newline_count(n));
    mix(followed_by_rest_args(n));
    opt_node(first_non_trivia_token(n));
    opt_node(assign_op_token(n));
    mix(static_cast<std::uint64_t>(assign_op(n)));
    opt(assign_lhs(n));
    opt(assign_rhs(n));
    opt(enclosing_switch(n));
    opt(parent_block(n));
    opt(ancestor<FnDecl>(n));
    opt_node(prev_semicolon(n.prev_sibling()));
    opt_node(next_semicolon(n.next_sibling()));
    if (auto t = child_token_text(n)) text(std::string_view(*t));
    if constexpr (std::is_same_v<N, RawNode>) (void)if_stmt_of_header(n);
  }

  void statements(const N& n) {
    if (auto s = IfStmt<N>::cast_ref(n)) {
      opt(s->init());
      opt(s->cond());
      opt(s->then_block());
      opt(s->else_block());
      opt(s->else_if());
    }
    if (auto s = ForStmt<N>::cast_ref(n)) {
      auto c = s->clauses();
      opt(c.init);
      opt(c.cond);
      opt(c.post);
      opt(s->cond());
      opt(s->body());
    }
    if (auto s = SwitchStmt<N>::cast_ref(n)) {
      mix(s->header_stmts().size());
      opt(s->init());
      opt(s->tag_stmt());
      opt(s->assign_rhs_expr());
      opt_text(s->ty_switch_guard());
      opt(s->body());
    }
    if (auto s = AssignStmt<N>::cast_ref(n)) {
      opt(s->lhs());
      opt(s->rhs());
      mix(static_cast<std::uint64_t>(s->op()));
      mix(s->is_short_var_decl());
    }
    if (auto s = RangeClauseStmt<N>::cast_ref(n)) {
      opt(s->lhs());
      opt(s->rhs());
      opt(s->range_expr());
    }
    if (auto s = SendStmt<N>::cast_ref(n)) {
      opt(s->chan());
      opt(s->value());
    }
    mix(StmtChildren<N>(n).collect().size());
  }

  void expressions(const N& n) {
    if (auto e = BinExpr<N>::cast_ref(n)) {
      mix(static_cast<std::uint64_t>(e->op()));
      opt(e->lhs());
      opt(e->rhs());
    }
    if (auto e = UnaryExpr<N>::cast_ref(n)) {
      mix(static_cast<std::uint64_t>(e->op()));
      opt(e->operand());
    }
    if (auto e = CompLitExpr<N>::cast_ref(n)) {
      opt(e->value());
      opt(e->ty());
    }
    if (auto e = TyAssertExpr<N>::cast_ref(n)) {
      opt(e->ty());
      opt(e->operand());
    }
    if (auto e = StrLitExpr<N>::cast_ref(n)) {
      text(e->content());
      mix(e->is_raw());
    }
    mix(ExprChildren<N>(n).collect().size());
  }

  void types(const N& n) {
    if (auto t = Type<N>::cast_ref(n)) opt_text(t->base_name());
    if (auto t = MapType<N>::cast_ref(n)) {
      opt(t->key_ty());
      opt(t->elem_ty());
    }
    if (auto t = ArrayType<N>::cast_ref(n)) {
      opt(t->len_expr());
      opt(t->elem_ty());
    }
    if (auto t = SliceType<N>::cast_ref(n)) opt(t->elem_ty());
    if (auto t = ChanType<N>::cast_ref(n)) {
      auto d = t->dir();
      mix(d ? static_cast<std::uint64_t>(*d) : 99);
      opt(t->elem_ty());
    }
    mix(TypeChildren<N>(n).collect().size());
  }

  void declarations(const N& n) {
    if (auto d = FnDecl<N>::cast_ref(n)) {
      opt(d->sign());
      opt(d->body());
      opt(d->recv());
      opt(d->ty_params());
    }
    if (auto s = FuncSign<N>::cast_ref(n)) {
      opt(s->params());
      opt(s->result_params());
      opt(s->result_ty());
    }
    if (auto d = VarDecl<N>::cast_ref(n)) {
      mix(d->is_const());
      mix(d->specs().size());
    }
    if (auto d = ImportDecl<N>::cast_ref(n)) mix(d->specs().size());
    if (auto s = ImportSpec<N>::cast_ref(n)) {
      opt_text(s->path());
      opt_text(s->alias_text());
    }
    if (auto s = ParamSpec<N>::cast_ref(n)) opt(s->ty());
    if (auto r = MethodReceiver<N>::cast_ref(n)) {
      if (auto info = r->parse()) {
        node(info->ty_name);
        opt_node(info->name);
        opt(info->ty_args);
        mix(info->ptr);
      } else {
        mix(0xcafe);
      }
    }
    if (auto s = TySpec<N>::cast_ref(n)) opt(s->ty_param_list());
    if (auto s = TyAliasSpec<N>::cast_ref(n)) opt(s->ty_param_list());
    if (auto s = TyDefSpec<N>::cast_ref(n)) opt(s->ty_param_list());
  }

  std::uint64_t h_ = 0xcbf29ce484222325ull;
};

std::string full_text(const StNode& root) {
  return *root.model().full_text();
}

// Adding imports either succeeds, with every requested spec in the file, or changes nothing.
void check_add_import(const std::string& text, imports::ImportRequest request) {
  StNode root = st_root(text);
  auto added = imports::add_import(root, request);
  const std::string after = full_text(root);
  if (!added) {
    FUZZ_CHECK(after == text, "a failed import edit changed the tree: " + added.error().message);
    return;
  }
  check_tree(root, "after adding imports");
  FUZZ_CHECK(root.text_string() == after, "after adding imports the root and the model disagree");
  FUZZ_CHECK(added->has_value() == !request.empty(), "an import edit returned no declaration");
  if (*added)
    FUZZ_CHECK((*added)->node().root() == root, "the import declaration is not in the file");
  // Every requested import is in the file. (A plain import's path is written between quotes as it
  // is, so a path that needs escapes reads back as another path.)
  std::vector<imports::ImportEntry> present;
  for (auto d = root.descendants(); auto n = d.next();)
    if (auto spec = ImportSpec<StNode>::cast_ref(*n))
      if (auto path = spec->path()) present.push_back({*path, spec->alias_text()});
  for (const auto& e : request) {
    if (!e.name && escape_go_str(e.path) != e.path) continue;
    FUZZ_CHECK(std::find(present.begin(), present.end(), e) != present.end(),
               "an added import is not in the file: " + e.path);
  }
}

// An import request made from the file's own first string literal and identifier.
imports::ImportRequest request_from(const RawNode& root) {
  std::optional<std::string> path, name;
  for (auto d = root.descendants(); auto n = d.next();) {
    if (!path && n->is_token_of(raw(GoTokenKind::StringLit)))
      path = unescape_go_str(n->text_string());
    if (!name && n->is_token_of(raw(GoTokenKind::Id))) name = n->text_string();
  }
  if (!path) return {};
  return {{*path, name}};
}

// One of the nodes that `pick` accepts (the n-th, counting round).
template <typename F>
std::optional<StNode> nth(const StNode& root, std::size_t n, F pick) {
  std::vector<StNode> found;
  for (auto d = root.descendants(); auto c = d.next();)
    if (pick(*c)) found.push_back(*c);
  if (found.empty()) return std::nullopt;
  return found[n % found.size()];
}

// Takes an element out of its list with its comments and puts it back after the element that
// preceded it (or first).
template <template <class> class Elem>
void check_remove_insert(const StNode& root, const ScList& list, const StNode& elem,
                         const std::string& what) {
  std::optional<StNode> anchor;
  for (auto p = elem.prev_sibling(); p; p = p->prev_sibling())
    if (Elem<StNode>::can_cast(*p)) {
      anchor = p;
      break;
    }
  const std::string elem_text = elem.text();
  CommentedNode g = list.remove(elem, elem_kind<Elem>);
  FUZZ_CHECK(!g.node.parent(), what + ": a removed element is still linked");
  FUZZ_CHECK(root.text_string() == full_text(root),
             what + " removed: the root and the model disagree");
  list.insert_after(anchor, g, elem_kind<Elem>);
  FUZZ_CHECK(g.node.parent() == list.node, what + ": an inserted element is not in its list");
  check_tree(root, what + " inserted again");
  FUZZ_CHECK(full_text(root).find(elem_text) != std::string::npos,
             what + ": the inserted element lost its text");
}

// Whether the node is an element of type Elem whose parent passes `list` (and has the bracket
// `open` when one is asked for).
template <template <class> class Elem, template <class> class List>
bool element_of(const StNode& n, std::optional<GoTokenKind> open) {
  auto p = n.parent();
  return Elem<StNode>::can_cast(n) && p && List<StNode>::can_cast(*p) &&
         (!open || child_token(*p, *open));
}

// One kind of list per input, chosen by `seed`: statements of a block, declarations of the
// file, the specs of a grouped declaration, struct fields or interface elements.
void check_list_edits(const std::string& text, std::size_t seed) {
  StNode root = st_root(text);
  const std::size_t k = seed / 8;
  const auto paren = std::optional(GoTokenKind::LeftParen);
  const auto parent = [](const std::optional<StNode>& n) { return *n->parent(); };
  switch (seed % 8) {
    case 0:
    case 1:
      if (auto e = nth(root, k, [](const StNode& n) {
            return element_of<Stmt, BlockStmt>(n, std::nullopt);
          }))
        check_remove_insert<Stmt>(root, ScList::of_block(parent(e)), *e, "a statement");
      break;
    case 2:
      if (auto e = nth(root, k, [](const StNode& n) {
            return Decl<StNode>::can_cast(n) && !PackDecl<StNode>::can_cast(n) && is_top_level(n);
          }))
        check_remove_insert<Decl>(root, ScList::of_root(root), *e, "a declaration");
      break;
    case 3:
      if (auto e = nth(root, k, [&](const StNode& n) {
            return element_of<ImportSpec, ImportDecl>(n, paren);
          }))
        check_remove_insert<ImportSpec>(root, ScList::of_parens(parent(e)), *e, "an import spec");
      break;
    case 4:
      if (auto e =
              nth(root, k, [&](const StNode& n) { return element_of<VarSpec, VarDecl>(n, paren); }))
        check_remove_insert<VarSpec>(root, ScList::of_parens(parent(e)), *e, "a var spec");
      break;
    case 5:
      if (auto e =
              nth(root, k, [&](const StNode& n) { return element_of<TySpec, TyDecl>(n, paren); }))
        check_remove_insert<TySpec>(root, ScList::of_parens(parent(e)), *e, "a type spec");
      break;
    case 6:
      if (auto e = nth(root, k, [](const StNode& n) {
            return element_of<FieldSpec, StructType>(n, std::nullopt);
          }))
        check_remove_insert<FieldSpec>(root, ScList::of_block(parent(e)), *e, "a field");
      break;
    default:
      if (auto e = nth(root, k, [](const StNode& n) {
            return element_of<IntfcElem, IntfcType>(n, std::nullopt);
          }))
        check_remove_insert<IntfcElem>(root, ScList::of_block(parent(e)), *e,
                                       "an interface element");
      break;
  }
}

// Fragments made from a piece of the input are a value or an error, and a value is detached.
void check_fragments(const std::string& text) {
  StNode root = st_root("package p\n");
  const core::StModel& m = root.model();
  const std::string_view piece = std::string_view(text).substr(0, text.find('\n')).substr(0, 200);
  const auto detached = [&](const auto& made, const char* what) {
    if (made) FUZZ_CHECK(!made->node().parent(), std::string(what) + ": a fragment is linked");
  };
  detached(factory::mk_expr(m, piece), "mk_expr");
  detached(factory::mk_type(m, piece), "mk_type");
  detached(factory::mk_stmt(m, piece), "mk_stmt");
  detached(factory::mk_decl(m, piece), "mk_decl");
  detached(factory::mk_import(m, piece), "mk_import");
  detached(factory::mk_named_import(m, piece, piece), "mk_named_import");
  detached(factory::mk_struct_ty(m, piece), "mk_struct_ty");
  detached(factory::mk_app_expr(m, piece), "mk_app_expr");
  FUZZ_CHECK(full_text(root) == "package p\n", "making fragments changed the tree");
}

// The printer lays out any tree, broken ones included: no failure and a sound tree. (What it
// writes is checked against gofmt on real code by the formatting corpus tests.)
void check_format(const std::string& text) {
  const StNode root = st_root(text);
  const StNode nodes[] = {root};
  auto done = go_fmt::format_node(root, nodes);
  FUZZ_CHECK(done.has_value(), "the printer failed: " + (done ? "" : done.error().message));
  check_tree(root, "formatted tree");
}

}  // namespace
}  // namespace qelvish::go_lang

namespace qelvish::fuzz {

std::size_t max_input_len() {
  return 8192;
}

std::vector<std::string> dictionary() {
  return {"package ", "import ",    "func ",
          "type ",    "var ",       "const ",
          "struct{",  "interface{", "map[",
          "chan ",    "<-chan ",    "chan<- ",
          "go ",      "defer ",     "return",
          "if ",      "else ",      "for ",
          "range ",   "switch ",    "select {",
          "case ",    "default:",   "break",
          "continue", "goto ",      "fallthrough",
          ":=",       "=",          "+=",
          "&^=",      "<<=",        "...",
          "(",        ")",          "{",
          "}",        "[",          "]",
          ",",        ";",          ".",
          "\n",       "\t",         "\"",
          "`",        "'",          "'\\",
          "\"\\x",    "\\u",        "/*",
          "*/",       "//",         "*",
          "&",        "~",          "|",
          "!",        "^",          "0x",
          "0b",       "1e",         ".5",
          "1i",       "_",          "x",
          "T[",       "[T any]",    "func (r *T) ",
          ".(type)",  "\xff",       "\xef\xbb\xbf"};
}

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  using namespace go_lang;
  const std::string text(reinterpret_cast<const char*>(data), size);

  const core::RawNode raw = raw_root(text);
  FUZZ_CHECK(raw.text_string() == text, "the shared tree does not give the text back");
  check_tree(raw, "shared tree");
  const core::StNode st = st_root(text);
  FUZZ_CHECK(st.text_string() == text, "the editable tree does not give the text back");
  check_tree(st, "editable tree");

  Reader<core::RawNode> rr;
  rr.read(raw);
  Reader<core::StNode> sr;
  sr.read(st);
  FUZZ_CHECK(rr.hash() == sr.hash(), "the two layers answer differently");
  FUZZ_CHECK(st.text_string() == text, "reading changed the editable tree");

  check_add_import(text, {{"fmt", std::nullopt}, {"x/y", "z"}});
  check_add_import(text, request_from(raw));
  std::size_t seed = 0;
  for (unsigned char c : text) seed = seed * 31 + c;
  check_list_edits(text, seed);
  check_fragments(text);
  check_format(text);
  return 0;
}

}  // namespace qelvish::fuzz
