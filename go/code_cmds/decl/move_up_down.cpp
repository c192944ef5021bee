// move.decl.up.down: a top-level declaration trades places with the one before or after it.
//
//   // F does f.                 func G() {}
//   func F() {}          ->
//                                // F does f.
//   func G() {}                  func F() {}
//
// Offered on the name of a function, of a type spec or of a var/const spec at the top level
// ("Move up" not past the package clause or the imports). Each declaration takes its attached
// comments (doc comment above, comment on its last line) along; other tokens between the two
// stay where they are. Not offered where that would carry a declaration across a compiler
// directive or build constraint standing on its own (`//go:generate`, `//go:build`), nor where
// either declaration carries a build constraint among its comments: such lines must stay at
// their place in the file.

#include <algorithm>
#include <array>
#include <cctype>

#include "go/code_cmd/common.hpp"
#include "go/code_cmds/args.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/comments/commented_node.hpp"

namespace qelvish::go_code_cmds {

using namespace go_code_cmd;
using core::RawNode;
using core::StNode;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;

namespace {

using Dir = MoveDir;

template <typename N>
bool is_top_decl(const N& n) {
  return go_lang::Decl<N>::can_cast(n);
}

// The nearest top-level declaration before (Up) or after (Down) the declaration.
template <typename N>
std::optional<N> neighbour(const N& decl, Dir dir) {
  for (std::optional<N> s = dir == Dir::Up ? decl.prev_sibling() : decl.next_sibling(); s;
       s = dir == Dir::Up ? s->prev_sibling() : s->next_sibling())
    if (is_top_decl(*s)) return s;
  return std::nullopt;
}

template <typename N>
bool is_comment(const N& n) {
  return n.is_token_of(raw(GoTokenKind::LineComment)) ||
         n.is_token_of(raw(GoTokenKind::MultiLineComment));
}

// A comment the toolchain reads as an instruction bound to its place in the file.
bool is_directive(std::string_view c) {
  return c.starts_with("//go:") || c.starts_with("//line ") || c.starts_with("/*line ") ||
         c.starts_with("// +build") || c.starts_with("//export ") || c.starts_with("//extern ");
}
bool is_build_constraint(std::string_view c) {
  return c.starts_with("//go:build") || c.starts_with("// +build");
}

// The declaration the name token names, by the three forms of names at the top level.
std::optional<RawNode> decl_of_name(const RawNode& tok) {
  if (!tok.is_token_of(raw(GoTokenKind::Id))) return std::nullopt;
  auto p = tok.parent();
  if (!p) return std::nullopt;
  if (p->is_composite(raw(GoNodeKind::FnDecl))) return p;
  if (p->is_composite(raw(GoNodeKind::TyAliasSpec)) ||
      p->is_composite(raw(GoNodeKind::TyDefSpec))) {
    auto d = p->parent();
    if (d && d->is_composite(raw(GoNodeKind::TyDecl))) return d;
    return std::nullopt;
  }
  if (p->is_composite(raw(GoNodeKind::IdList))) {
    auto spec = p->parent();
    if (!spec || !spec->is_composite(raw(GoNodeKind::VarSpec))) return std::nullopt;
    auto d = spec->parent();
    if (d && d->is_composite(raw(GoNodeKind::VarDecl))) return d;
  }
  return std::nullopt;
}

// Whether the two neighbouring top-level declarations may trade places: no comment attached to
// both (broken code without a separator, `func A() {} /* c */ func B() {}`), no directive among
// the tokens between them that belongs to neither, no build constraint attached to either.
bool swappable(const StNode& a, const StNode& b) {
  const go_lang::CommentedNode ga = go_lang::CommentedNode::collect(a);
  const go_lang::CommentedNode gb = go_lang::CommentedNode::collect(b);
  for (const StNode& t : ga.after)
    if (std::find(gb.before.begin(), gb.before.end(), t) != gb.before.end()) return false;
  for (const auto* g : {&ga, &gb}) {
    for (const StNode& t : g->before)
      if (is_comment(t) && is_build_constraint(t.text())) return false;
    for (const StNode& t : g->after)
      if (is_comment(t) && is_build_constraint(t.text())) return false;
  }
  // a comes first in the file.
  for (std::optional<StNode> t = ga.end().next_sibling(); t && !(*t == gb.start());
       t = t->next_sibling())
    if (is_comment(*t) && is_directive(t->text())) return false;
  return true;
}

// Whether only whitespace and comments, one comment at least, stand between the two
// declarations: with no separator between them a comment may be attached to both.
bool only_comments_between(const RawNode& first, const RawNode& second) {
  bool comment = false;
  for (auto t = first.next_sibling(); t && !(*t == second); t = t->next_sibling()) {
    if (is_comment(*t))
      comment = true;
    else if (!t->is_token_of(raw(GoTokenKind::Ws)))
      return false;
  }
  return comment;
}

// Whether a directive comment stands among the tokens before `first` (back to the declaration
// before it) or between the two declarations: only then can the grouping of comments forbid the
// swap.
bool directive_near(const RawNode& first, const RawNode& second) {
  auto check = [](const RawNode& t) {
    if (!is_comment(t)) return false;
    const std::string text = t.text_string();
    return is_directive(text) || is_build_constraint(text);
  };
  for (auto t = first.prev_sibling(); t && !is_top_decl(*t); t = t->prev_sibling())
    if (check(*t)) return true;
  for (auto t = first.next_sibling(); t && !(*t == second); t = t->next_sibling())
    if (check(*t)) return true;
  // Comments inside a declaration (a group's specs) move with it.
  return false;
}

// The keyword a top-level declaration starts with (gofmt separates runs of different ones).
std::string decl_keyword(const StNode& decl) {
  for (GoTokenKind k : {GoTokenKind::KwVar, GoTokenKind::KwConst, GoTokenKind::KwType,
                        GoTokenKind::KwFunc, GoTokenKind::KwImport})
    if (go_lang::child_token(decl, k)) return std::string(go_lang::token_fixed_text(k));
  return {};
}

// gofmt puts a blank line before a declaration with a doc comment and between declarations
// that start with different keywords: the line break before the declaration's group becomes
// a blank line where it is a single one.
void keep_blank_line(const StNode& decl) {
  auto prev = neighbour(decl, Dir::Up);
  if (!prev) return;
  const go_lang::CommentedNode g = go_lang::CommentedNode::collect(decl);
  if (g.before.empty() && decl_keyword(decl) == decl_keyword(*prev)) return;
  auto ws = g.start().prev_sibling();
  if (!ws || !ws->is_token_of(raw(GoTokenKind::Ws))) return;
  const std::string text = ws->text();
  if (std::count(text.begin(), text.end(), '\n') == 1) ws->set_token_text("\n" + text);
}

// The name token of a moved declaration, where the caret goes.
StNode decl_name(const StNode& decl) {
  auto id_of = [](const StNode& n) { return go_lang::child_token(n, GoTokenKind::Id); };
  if (decl.is_composite(raw(GoNodeKind::FnDecl))) return id_of(decl).value_or(decl);
  if (decl.is_composite(raw(GoNodeKind::TyDecl))) {
    for (const StNode& c : decl.descendants())
      if (c.is_composite(raw(GoNodeKind::TyAliasSpec)) ||
          c.is_composite(raw(GoNodeKind::TyDefSpec)))
        if (auto id = id_of(c)) return *id;
    throw_failed();
  }
  if (decl.is_composite(raw(GoNodeKind::VarDecl))) {
    for (const StNode& c : decl.descendants())
      if (c.is_composite(raw(GoNodeKind::IdList)))
        if (auto id = id_of(c)) return *id;
    throw_failed();
  }
  return decl;
}

// The two declarations in file order for a move of `decl` in `dir`; none when there is no
// neighbour that may be crossed.
std::optional<std::pair<StNode, StNode>> move_pair(const StNode& decl, Dir dir) {
  auto other = neighbour(decl, dir);
  if (!other) return std::nullopt;
  if (dir == Dir::Up && (other->is_composite(raw(GoNodeKind::ImportDecl)) ||
                         other->is_composite(raw(GoNodeKind::PackDecl))))
    return std::nullopt;
  auto pair = dir == Dir::Up ? std::pair(*other, decl) : std::pair(decl, *other);
  if (!swappable(pair.first, pair.second)) return std::nullopt;
  return pair;
}

// The lines [first, last] the declaration's text (without surrounding blanks) spans in `text`.
std::pair<std::size_t, std::size_t> line_span(std::string_view text, const RawNode& decl) {
  std::size_t b = decl.offset(), e = decl.offset() + decl.len();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  const auto line_of = [&](std::size_t at) {
    return static_cast<std::size_t>(std::count(text.begin(), text.begin() + at, '\n'));
  };
  return {line_of(b), line_of(e)};
}

bool one_line_func(std::string_view text, const RawNode& decl) {
  if (!decl.is_composite(raw(GoNodeKind::FnDecl))) return false;
  const auto [first, last] = line_span(text, decl);
  return first == last;
}

// Whether the declaration is a function written on one line next to another such function on
// the line before or after: gofmt aligns the bodies of such a run, and a move would change it.
bool in_one_line_run(std::string_view text, const RawNode& decl) {
  if (!one_line_func(text, decl)) return false;
  const std::size_t line = line_span(text, decl).first;
  for (Dir dir : {Dir::Up, Dir::Down}) {
    auto other = neighbour(decl, dir);
    if (!other || !one_line_func(text, *other)) continue;
    const std::size_t at = line_span(text, *other).first;
    if (at + 1 == line || line + 1 == at) return true;
  }
  return false;
}

class MoveDeclUpDown final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "move.decl.up.down"; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    auto decl = first_token_match(ctx, decl_of_name);
    if (!decl) return;
    auto parent = decl->parent();
    if (!parent || parent->parent()) return;  // only children of the file's root
    // The exact swap test needs the comment grouping of editable trees; a copy of the file is
    // made only when a directive stands anywhere between the neighbours' declarations, or
    // nothing but comments separates them.
    std::optional<EditCopy> copy;
    const core::SharedStr file_text = ctx.file.text();
    for (Dir dir : {Dir::Up, Dir::Down}) {
      auto other = neighbour(*decl, dir);
      if (!other) continue;
      if (dir == Dir::Up && (other->is_composite(raw(GoNodeKind::ImportDecl)) ||
                             other->is_composite(raw(GoNodeKind::PackDecl))))
        continue;
      const std::string_view text = *file_text;
      if (in_one_line_run(text, *decl) || in_one_line_run(text, *other)) continue;
      const RawNode first = dir == Dir::Up ? *other : *decl;
      const RawNode second = dir == Dir::Up ? *decl : *other;
      if (directive_near(first, second) || only_comments_between(first, second)) {
        if (!copy) copy.emplace(ctx);
        if (!move_pair(copy->node(decl->id()), dir)) continue;
      }
      offer(out, {dir == Dir::Up ? "Move up" : "Move down", CmdKind::NoKind,
                  encode_arg(MoveDeclUpDownData{decl->id(), dir})});
    }
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    const auto data = decode_arg<MoveDeclUpDownData>(args);
    EditCopy copy(ctx);
    const StNode decl = copy.node(data.decl);
    if (!go_lang::Decl<StNode>::can_cast(decl)) throw_cast("Decl", decl.kind());
    if (decl.parent() != copy.root()) throw_failed();
    auto pair = move_pair(decl, data.dir);
    if (!pair) throw_failed();
    const go_lang::CommentedNode first = go_lang::CommentedNode::collect(pair->first);
    const go_lang::CommentedNode second = go_lang::CommentedNode::collect(pair->second);
    const go_lang::CommentedNode first_copy = first.detached_copy();
    const go_lang::CommentedNode second_copy = second.detached_copy();
    go_lang::CommentedNode::replace(first, second_copy);
    go_lang::CommentedNode::replace(second, first_copy);
    // The copy of the declaration asked for now stands where its neighbour stood.
    const StNode moved = data.dir == Dir::Up ? second_copy.node : first_copy.node;
    // The two declarations and the one after them keep gofmt's blank lines.
    keep_blank_line(first_copy.node);
    keep_blank_line(second_copy.node);
    for (const StNode& n : {first_copy.node, second_copy.node})
      if (auto next = neighbour(n, Dir::Down)) keep_blank_line(*next);
    const StNode name = decl_name(moved);
    return copy.finish(
        {Reveal{{copy.offset_of(moved), moved.len()}}, caret_at(copy.offset_of(name))});
  }
};

}  // namespace

std::shared_ptr<const RawCodeCmd> make_move_decl_up_down() {
  return std::make_shared<MoveDeclUpDown>();
}

}  // namespace qelvish::go_code_cmds
