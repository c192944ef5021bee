// tags.field.add.json: adds a json key, named after the field, to the tag of the struct field
// at the range, creating the tag when there is none.
//
//   type T struct {          type T struct {
//   	Name string     ->    	Name string `json:"name"`
//   }                        }
//
// The key is the field's first name (an embedded field's type name, else "unknown") with its
// first character in lower case. The tag stays a raw literal where its value can be one, and
// keeps the interpreted form (with its own escapes) where it cannot. The struct type is laid
// out again, since the tag column is aligned over neighbouring fields. Offered on a field that
// declares at most one name and whose tag has no json key; the execution finds the field again
// from the range, as the action carries no arguments.

#include <unicode/utf8.h>

#include "go/code_cmd/args.hpp"
#include "go/code_cmd/common.hpp"
#include "go/code_cmds/queries.hpp"
#include "go/code_cmds/tags/tags.hpp"
#include "go/lang/factory/factory.hpp"
#include "go/lang/naming/naming.hpp"
#include "go/lang/parser/str_lit.hpp"

namespace qelvish::go_code_cmds {

using namespace go_code_cmd;
using core::RawNode;
using core::StNode;
using go_lang::FieldSpec;
using go_lang::FieldTag;
using go_lang::GoTokenKind;

namespace {

// The name the json key is made from: the field's first name, else the base name of an
// embedded field's type, else "unknown".
std::string field_name(const FieldSpec<StNode>& field) {
  if (auto ids = go_lang::child<go_lang::IdList>(field.node())) {
    if (auto id = go_lang::child_token(ids->node(), GoTokenKind::Id)) return id->text();
  } else if (auto ty = go_lang::child<go_lang::Type>(field.node())) {
    if (auto b = ty->base_name(); b && !b->empty()) return *b;
  }
  return "unknown";
}

// Whether a value reads back the same between backquotes: no backquote, no carriage return (a
// raw literal drops it), no NUL and valid UTF-8.
bool raw_safe(std::string_view v) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(v.data());
  const auto n = static_cast<std::int32_t>(v.size());
  for (std::int32_t i = 0; i < n;) {
    UChar32 c = 0;
    U8_NEXT(s, i, n, c);
    if (c < 0 || c == '`' || c == '\r' || c == 0) return false;
  }
  return true;
}

// Whether a tag literal is closed: one left open runs to the end of its line or of the text, and
// has no end to add the entry before.
bool closed_lit(std::string_view text) {
  return text.size() >= 2 && text.front() == text.back();
}

bool offered_on(const FieldSpec<RawNode>& field) {
  if (auto ids = go_lang::child<go_lang::IdList>(field.node())) {
    std::size_t names = 0;
    for (const RawNode& c : ids->node().children()) names += c.is_token_of(raw(GoTokenKind::Id));
    if (names > 1) return false;
  }
  if (auto tag = go_lang::child<FieldTag>(field.node()))
    if (auto tok = tag_lit_token(tag->node()))
      return closed_lit(tok->text().view()) &&
             !tags::has_json_key(tags::tag_token_value(
                 tok->text().view(), tok->is_token_of(raw(GoTokenKind::RawStringLit))));
  return true;
}

class AddJsonTag final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "tags.field.add.json"; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    auto field = tags::field_at_offset(ctx.file.ast(), ctx.range.start);
    if (field && offered_on(*field))
      offer(out, {"Add json tag", CmdKind::NoKind, go_checker::JsonBox()});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    decode_null(args);
    EditCopy copy(ctx);
    auto field = tags::field_at_offset(copy.root(), ctx.range.start);
    if (!field) throw_failed();
    const core::StModel& tree = copy.root().model();
    const std::string entry = "json:\"" + go_lang::naming::decapitalize(field_name(*field)) + "\"";

    auto tag = go_lang::child<FieldTag>(field->node());
    const bool had_tag = tag.has_value();
    if (!tag) {
      auto made = go_lang::factory::mk_struct_ty(tree, "a int ``");
      if (!made) throw CmdFailure(CmdError::internal(made.error().message));
      auto fresh = go_lang::child<FieldTag>(made->node());
      if (!fresh) throw CmdFailure(CmdError::internal("add_json_tag: no tag in the template"));
      fresh->node().detach();
      field->node().append_child(tree.new_token(raw(GoTokenKind::Ws), " "));
      field->node().append_child(fresh->node());
      tag = fresh;
    }
    if (auto tok = tag_lit_token(tag->node())) {
      const std::string old = tok->text();
      if (!closed_lit(old)) throw_failed();
      const bool was_raw = tok->is_token_of(raw(GoTokenKind::RawStringLit));
      const std::string content =
          had_tag ? tags::tag_token_value(old, was_raw) + " " + entry : entry;
      // A value that cannot be raw keeps the literal's own escapes, the entry appended inside.
      const std::string text =
          was_raw || raw_safe(content)
              ? "`" + content + "`"
              : old.substr(0, old.size() - 1) + " " + go_lang::escape_go_str(entry) + "\"";
      tok->replace_with(tree.new_token(
          raw(text.front() == '`' ? GoTokenKind::RawStringLit : GoTokenKind::StringLit), text));
    } else {
      tag->node().append_child(tree.new_token(raw(GoTokenKind::Ws), " "));
      tag->node().append_child(tree.new_token(raw(GoTokenKind::RawStringLit), "`" + entry + "`"));
    }
    copy.reprint({tags::relayout_of(field->node())});
    auto now = go_lang::child<FieldTag>(field->node());
    if (!now) throw CmdFailure(CmdError::internal("add_json_tag: the field lost its tag"));
    const std::uint32_t s = copy.offset_of(now->node()), l = now->node().len();
    return copy.finish({caret_at(l == 0 ? s : s + l - 1)});
  }
};

}  // namespace

std::shared_ptr<const RawCodeCmd> make_tags_field_add_json() {
  return std::make_shared<AddJsonTag>();
}

}  // namespace qelvish::go_code_cmds
