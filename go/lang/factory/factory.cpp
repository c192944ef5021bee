/*
 * Builds Go syntax nodes for an editable tree by parsing source text. The text is parsed into a
 * separate raw tree, whose first node is copied into the caller's model and cast to the wanted
 * type. An import spec, a struct field or an argument list is parsed inside a larger construct and
 * then detached from it. The expression builders instead parse a fixed template such as "1+2" and
 * swap its literals for the caller's nodes. Text that doesn't parse comes back as an error, while
 * a failing template is treated as a broken invariant.
 */
#include "go/lang/factory/factory.hpp"

#include <optional>
#include <string>
#include <utility>

#include "core/url/url.hpp"
#include "go/lang/factory/parse_check.hpp"
#include "go/lang/parser/lexer.hpp"
#include "go/lang/parser/parser.hpp"
#include "go/lang/parser/str_lit.hpp"

namespace qelvish::go_lang::factory {

namespace {

core::Error parse_failed() {
  return core::Error("factory: failed to parse");
}

// Parses `text` with one rule; the rule must succeed and consume the text. Returns the
// fragment and its first node.
template <typename Rule>
std::optional<std::pair<core::RawTree, core::NodeId>> parse_fragment_raw(std::string_view text,
                                                                         Rule rule) {
  core::SharedStr shared = core::make_shared_str(std::string(text));
  GoAstBuilder b = make_go_builder(shared);
  {
    // The block ends the parser, which works on b, before b is queried and moved from below.
    GoParser p(b);
    if (!rule(p)) return std::nullopt;
  }
  // A rule can succeed on just the start of the text: for "1 2" an expression rule stops after 1,
  // and this test refuses the rest.
  if (!b.at_eof()) return std::nullopt;
  static const core::UrlRef kUrl = std::make_shared<const url::Url>(url::Url::main_go_test());
  core::RawTree frag = std::move(b).build_raw(kUrl);
  // A null root and a root without children both give a null id here, so the one test below covers
  // both.
  const core::NodeId first =
      frag.root().is_null() ? core::NodeId::null() : frag.first_child(frag.root());
  if (first.is_null()) return std::nullopt;
  return std::pair{std::move(frag), first};
}

// The fragment's first node copied into `tree`, detached.
template <typename Rule>
std::optional<StN> parse_fragment(const core::StModel& tree, std::string_view text, Rule rule) {
  auto frag = parse_fragment_raw(text, rule);
  if (!frag) return std::nullopt;
  return tree.import(frag->first, frag->second);
}

// Text that parses but yields a first node of another type gives the same error as text that
// doesn't parse.
template <typename T, typename Rule>
Made<T> make(const core::StModel& tree, std::string_view text, Rule rule) {
  auto n = parse_fragment(tree, text, rule);
  if (!n) return std::unexpected(parse_failed());
  auto t = T::cast(std::move(*n));
  if (!t) return std::unexpected(parse_failed());
  return std::move(*t);
}

// Replaces the placeholder by `node` (linked before it, then the placeholder detached).
void replace_placeholder(const StN& placeholder, const StN& node) {
  // The placeholder marks the position, so it has to stay linked until the new node stands before
  // it.
  placeholder.insert_before(node);
  placeholder.detach();
}

// How tightly an expression binds: binary operators by precedence (1..5),
// unary expressions 6, everything else 7.
int precedence(const Expr<StN>& e) {
  if (auto b = e.get_if<BinExpr<StN>>()) return bin_op_precedence(b->op());
  if (e.kind() == ExprVariant::Unary) return 6;
  return 7;
}

// Takes the first spec out of a parsed import declaration. Detaching it leaves the declaration
// behind, so the caller can link the spec into another one.
Made<ImportSpec<StN>> spec_of_import(const core::StModel& tree, const std::string& text) {
  auto decl = mk_decl(tree, text);
  if (!decl) return std::unexpected(decl.error());
  if (decl->kind() != DeclVariant::ImportDecl) return std::unexpected(parse_failed());
  auto spec = child<ImportSpec>(decl->node());
  if (!spec) return std::unexpected(parse_failed());
  spec->node().detach();
  return std::move(*spec);
}

}  // namespace

Made<Expr<StN>> mk_expr(const core::StModel& tree, std::string_view text) {
  return make<Expr<StN>>(tree, text, [](GoParser& p) { return p.parse_expr(1); });
}
Made<Type<StN>> mk_type(const core::StModel& tree, std::string_view text) {
  return make<Type<StN>>(tree, text, [](GoParser& p) { return p.parse_type(); });
}
Made<Stmt<StN>> mk_stmt(const core::StModel& tree, std::string_view text) {
  return make<Stmt<StN>>(tree, text, [](GoParser& p) { return p.parse_stmt(); });
}
Made<Decl<StN>> mk_decl(const core::StModel& tree, std::string_view text) {
  return make<Decl<StN>>(tree, text, [](GoParser& p) { return p.parse_top_level_decl(); });
}
// Needs no editable tree: the fragment stays raw and is dropped after the test. The cast check is
// needed besides the parse, since a rule may succeed with a first node that is not a declaration.
bool parses_as_decl(std::string_view text) {
  auto frag = parse_fragment_raw(text, [](GoParser& p) { return p.parse_top_level_decl(); });
  if (!frag) return false;
  const core::RawNode first(core::share_tree(std::move(frag->first)), frag->second);
  return Decl<core::RawNode>::can_cast(first);
}

// The path comes without its quotes, which are added here around the escaped text.
Made<ImportSpec<StN>> mk_import(const core::StModel& tree, std::string_view path) {
  return spec_of_import(tree, "import \"" + escape_go_str(path) + "\"");
}

// The text is lexed before it is parsed, so that a bad name gets an error naming the token that
// was found. The name must be a single identifier token: "a b" fails where the string literal is
// expected, and "." fails where the identifier is. Only the first five tokens are compared; the
// parser judges the whole text afterwards.
Made<ImportSpec<StN>> mk_named_import(const core::StModel& tree, std::string_view name,
                                      std::string_view path) {
  if (name.empty())
    return std::unexpected(core::Error("factory: mk_named_import: name shouldn't be empty"));
  const std::string text = "import " + std::string(name) + " \"" + escape_go_str(path) + "\"";
  static constexpr struct {
    GoTokenKind kind;
    std::string_view msg;
  } kExpected[] = {
      {GoTokenKind::KwImport, "factory: mk_named_import: import expected but was "},
      {GoTokenKind::Ws, "factory: mk_named_import: first ws expected but was "},
      {GoTokenKind::Id, "factory: mk_named_import: id expected but was "},
      {GoTokenKind::Ws, "factory: mk_named_import: second ws expected but was "},
      {GoTokenKind::StringLit, "factory: mk_named_import: string lit expected but was "},
  };
  GoLexer lx(text);
  for (const auto& e : kExpected) {
    lx.next_token();
    if (lx.at_end()) return std::unexpected(core::Error(std::string(e.msg) + "None"));
    if (lx.kind() != e.kind)
      return std::unexpected(core::Error(std::string(e.msg) + "Some(" +
                                         std::string(token_kind_name(lx.kind())) + ")"));
  }
  return spec_of_import(tree, text);
}

// Returns the first field of the parsed struct, not the struct type: "a int; b string" gives the
// field a. Text without a field is an error.
Made<FieldSpec<StN>> mk_struct_ty(const core::StModel& tree, std::string_view fields) {
  auto ty = mk_type(tree, "struct { " + std::string(fields) + " }");
  if (!ty) return std::unexpected(ty.error());
  if (ty->kind() != TypeVariant::StructType) return std::unexpected(parse_failed());
  auto field = child<FieldSpec>(ty->node());
  if (!field) return std::unexpected(parse_failed());
  field->node().detach();
  return std::move(*field);
}

// Parses the arguments as those of a dummy call and returns the list without the call. The kind
// test catches text that closes the call early: ") + g(" makes "abc() + g()", a binary expression.
Made<ExprList<StN>> mk_app_expr(const core::StModel& tree, std::string_view args) {
  auto e = mk_expr(tree, "abc(" + std::string(args) + ")");
  if (!e) return std::unexpected(e.error());
  if (e->kind() != ExprVariant::App)
    return std::unexpected(
        core::Error("Can't cast to AppExpr (was " + ast_detail::kind_text(e->node().kind()) + ")"));
  auto list = child<ExprList>(e->node());
  if (!list) return std::unexpected(parse_failed());
  list->node().detach();
  return std::move(*list);
}

// The literal 1 only holds the place between the parentheses until the inner node takes it.
Expr<StN> mk_parens_expr(const core::StModel& tree, Expr<StN> inner) {
  auto e = mk_expr(tree, "(1)");
  if (!e || e->kind() != ExprVariant::Parens) ast_detail::unreachable();
  auto placeholder = child<Expr>(e->node());
  if (!placeholder) ast_detail::missing_value();
  replace_placeholder(placeholder->node(), inner.node());
  return std::move(*e);
}

// Adds the parentheses that keep the given grouping once the tree is read back as text. For a
// product (precedence 5), a left operand a+b (4) is wrapped. For a subtraction (4), a left operand
// a-b stays bare, but a right operand b-c is wrapped, since a-b-c would mean (a-b)-c.
Expr<StN> mk_bin_expr(const core::StModel& tree, Expr<StN> lhs, Expr<StN> rhs, BinOp op) {
  auto e = mk_expr(tree, "1+2");
  if (!e || e->kind() != ExprVariant::Bin) ast_detail::unreachable();
  const int prec = bin_op_precedence(op);
  // Binary operators group to the left: a right operand of equal precedence
  // needs parentheses too.
  if (precedence(lhs) < prec) lhs = mk_parens_expr(tree, std::move(lhs));
  if (precedence(rhs) <= prec) rhs = mk_parens_expr(tree, std::move(rhs));
  auto first = child<Expr>(e->node());
  auto second = child_nth<Expr>(e->node(), 1);
  if (!first || !second) ast_detail::missing_value();
  replace_placeholder(first->node(), lhs.node());
  replace_placeholder(second->node(), rhs.node());
  BinExpr<StN>::from_node(e->node()).set_op(op);
  return Expr<StN>::from_node(std::move(*e).into_node());
}

// Builds a unary expression with any operator, not only "!". The precedence test wraps binary
// operands: minus on a+b gives -(a+b). A unary operand has precedence 6 and passes that test, so
// the assignment below it decides alone: minus on -x gives -(-x), while minus on +x stays -+x.
Expr<StN> mk_not_expr(const core::StModel& tree, Expr<StN> operand, UnaryOp op) {
  auto e = mk_expr(tree, "!1");
  if (!e || e->kind() != ExprVariant::Unary) ast_detail::unreachable();
  bool parens = precedence(operand) < 6;
  if (auto u = operand.get_if<UnaryExpr<StN>>()) {
    // Operator texts that would lex as one longer token: - -x, + +x, & ^x, & &x.
    const UnaryOp inner = u->op();
    parens = (op == UnaryOp::Minus && inner == UnaryOp::Minus) ||
             (op == UnaryOp::Plus && inner == UnaryOp::Plus) ||
             (op == UnaryOp::Addr && (inner == UnaryOp::BitComp || inner == UnaryOp::Addr));
  }
  if (parens) operand = mk_parens_expr(tree, std::move(operand));
  auto placeholder = child<Expr>(e->node());
  if (!placeholder) ast_detail::missing_value();
  replace_placeholder(placeholder->node(), operand.node());
  auto old = first_non_trivia_token(e->node());
  if (!old) ast_detail::missing_value();
  // The operator is held both in the token and in the node kind, so both must change together.
  ast_detail::replace_token(*old, unary_op_token(op));
  // The sum relies on the unary expression kinds standing in the same order as the UnaryOp values,
  // beginning at UnaryPlusExpr; reordering either enum alone would give the node a wrong kind.
  e->node().set_kind(raw(GoNodeKind::UnaryPlusExpr) + static_cast<std::uint8_t>(op));
  // The node is cast afresh because its kind has changed since e was made from the "!1" template.
  return Expr<StN>::from_node(std::move(*e).into_node());
}

}  // namespace qelvish::go_lang::factory
