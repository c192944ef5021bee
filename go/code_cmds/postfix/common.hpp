#pragma once
// What the postfix commands share: the operand at the cursor with what its checked type allows,
// the conversion of templates into items, and the execution frame that swaps the selector
// `expr.<word>` (or its whole statement) for new code parsed from text.
//
// Offers are filtered by the operand's type where the checker knows it, so that accepting a
// template gives Go that type-checks, apart from the placeholders a template leaves on purpose
// for the user to type over (`id` in 'var id = x', `arg` in 'append(xs, arg)'). An operand the
// checker has no type for (broken code) gets every template of the command.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "go/code_cmd/common.hpp"
#include "go/code_cmd/postfix.hpp"
#include "go/ty/table/ids.hpp"
#include "go/ty/ty/data.hpp"

namespace qelvish::go_code_cmds::postfix {

using go_code_cmd::CmdCtx;
using go_code_cmd::PostfixInput;
using go_code_cmd::PostfixItem;

// What the checker says about the operand.
struct OperandTy {
  enum class Mode : std::uint8_t { Value, Nil, Type, Pack, NoValue, Multi };
  Mode mode = Mode::Value;
  go_ty::TyId ty;                              // the plain type (a constant's without its kind)
  std::uint8_t cnst = go_ty::kNoConst;         // the constant kind, kNoConst for no constant
  go_ty::TyData under = go_ty::TyData::Err{};  // the underlying type's description
  std::optional<go_ty::TyData> ptr_elem;       // for a pointer: its element's underlying type

  bool value() const { return mode == Mode::Value; }
  bool is_basic(go_ty::BasicKind k) const;
  bool is_bool() const;
  bool is_string() const;
  bool nillable() const;
  bool lenable() const;
  bool capable() const;
  bool rangeable() const;
  bool chan_recv() const;
  bool chan_send() const;
  bool switchable() const;
  // A type operand whose underlying type is a slice, map or channel type.
  bool makeable() const;
};

// The selector at the cursor and its operand.
struct Operand {
  core::RawNode sel;
  std::optional<core::RawNode> expr;  // the operand before the dot
  bool stmt = false;                  // the selector is a whole expression statement
  std::optional<OperandTy> ty;        // none when the checker has no usable type
  // Whether the type is unknown or passes `ok`.
  template <typename F>
  bool allows(F&& ok) const {
    return !ty || ok(*ty);
  }
};

// The operand of the selector touching the cursor; none without one (or, with `stmt_only`,
// when the selector is not a whole expression statement). `input` gives its type.
std::optional<Operand> operand_at(const CmdCtx& ctx, const PostfixInput* input, bool stmt_only);
// What the checker records for an expression of the document.
std::optional<OperandTy> operand_ty(go_code_cmd::CmdChecker& checker, const core::RawNode& e);

// One template as a command builds it.
struct Template {
  std::string key;
  std::optional<std::string> description;
  std::int32_t kind = go_code_cmd::kItemSnippet;
  go_checker::JsonBox data;
  std::optional<std::string> detail = std::nullopt;
  std::optional<std::string> sort_text = std::nullopt;
};
void push_item(std::vector<PostfixItem>& out, std::string_view cmd_id, Template t);

// The execution frame: the editable copy, the selector in it and its operand's text.
struct PostfixEdit {
  go_code_cmd::EditCopy copy;
  core::StNode sel;
  core::StNode expr;      // the operand before the dot
  std::string expr_text;  // the operand as written, comments inside it included

  // Finds the selector at ctx.range.start again; `missing` is the error when it is gone (the
  // user edited the line, or the record names another offset).
  PostfixEdit(const CmdCtx& ctx, bool stmt_only, std::string_view missing);

  // The expression statement the selector makes up.
  core::StNode stmt() const;
  // Parses `text` as an expression / a statement and puts it in place of `old`; the new node,
  // whose text is `text` as given.
  core::StNode replace_by_expr(const core::StNode& old, const std::string& text) const;
  core::StNode replace_by_stmt(const core::StNode& old, const std::string& text) const;
  // The offsets in the new text of a node's start and end.
  std::uint32_t start_of(const core::StNode& n) const { return copy.offset_of(n); }
  std::uint32_t end_of(const core::StNode& n) const { return copy.offset_of(n) + n.len(); }
};

// The operand without enclosing parentheses ('((a && b))' -> 'a && b'), and its text.
core::StNode strip_parens_node(const core::StNode& e);
std::string strip_parens_text(const core::StNode& e);
// The operand's text for a unary operator or an operand of a comparison: a binary expression
// goes in parentheses ('!(a && b)').
std::string operand_text(const core::StNode& e);
// Whether the expression, put into the header of an if, for or switch statement, needs
// parentheses there: it holds a composite literal outside parentheses ('if (T{} == v) {').
bool has_bare_comp_lit(const core::StNode& e);
// The stripped operand as the header of such a statement, in parentheses where needed.
std::string header_text(const core::StNode& e);

// The caret offset right after the "{" of the block of a new if, for or switch statement.
std::uint32_t caret_in_block(const PostfixEdit& e, const core::StNode& stmt);

// The result with one selection (length 0: the caret).
go_code_cmd::CmdOutcome finish(const PostfixEdit& e, std::uint32_t start, std::uint32_t len = 0);

}  // namespace qelvish::go_code_cmds::postfix
