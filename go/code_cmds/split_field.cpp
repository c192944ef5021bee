// split.field: one struct field declaration per name.
//
//   type T struct {               type T struct {
//   	a, b int `json:"x"` // c  ->  	a int `json:"x"` // c
//   }                             	b int `json:"x"` // c
//                                 }
//
// Each new field gets a copy of the type, of the tag and of the comment that trails the old
// declaration on its line; comments above the declaration stay above the first new field.
// Offered on a name, or a comma between names, of a field that declares at least two names.

#include "go/code_cmd/args.hpp"
#include "go/code_cmd/common.hpp"
#include "go/code_cmds/queries.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/factory/factory.hpp"
#include "go/lang/sc_list/sc_list.hpp"

namespace qelvish::go_code_cmds {

using namespace go_code_cmd;
using core::RawNode;
using core::StNode;
using go_lang::FieldSpec;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;

namespace {

template <typename N>
std::vector<std::string> field_names(const FieldSpec<N>& field) {
  std::vector<std::string> out;
  if (auto ids = go_lang::child<go_lang::IdList>(field.node()))
    for (const N& c : ids->node().children())
      if (c.is_token_of(raw(GoTokenKind::Id))) out.push_back(c.text_string());
  return out;
}

std::optional<FieldSpec<RawNode>> split_target(const RawNode& tok) {
  auto field = enclosing_field_spec(tok);
  if (!field) return std::nullopt;
  auto parent = field->node().parent();
  if (!parent || !parent->is_composite(raw(GoNodeKind::StructType))) return std::nullopt;
  if (!go_lang::child<go_lang::Type>(field->node())) return std::nullopt;
  if (field_names(*field).size() < 2) return std::nullopt;
  return field;
}

class SplitField final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "split.field"; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    if (auto field = first_token_match(ctx, split_target))
      offer(out, {"Split field declaration", CmdKind::RefactorRewrite,
                  encode_node_id(field->node().id())});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    EditCopy copy(ctx);
    const auto field = copy.node_as<FieldSpec>(decode_node_id(args));
    const core::StModel& tree = copy.root().model();
    auto ty = go_lang::child<go_lang::Type>(field.node());
    auto st = field.node().parent();
    if (!ty || !st || !st->is_composite(raw(GoNodeKind::StructType))) throw_failed();
    const std::vector<std::string> names = field_names(field);
    if (names.size() < 2) throw_failed();
    auto tag = go_lang::child<go_lang::FieldTag>(field.node());
    const std::string tag_text = tag ? " " + tag->node().text() : std::string();
    // The comment on the declaration's own line, which each new field repeats.
    const go_lang::CommentedNode old = go_lang::CommentedNode::collect(field.node());
    const go_lang::ScList list =
        go_lang::ScList::of(*st, GoTokenKind::LeftCurly, GoTokenKind::RightCurly);
    std::optional<StNode> prev;
    for (const std::string& name : names) {
      auto made = go_lang::factory::mk_struct_ty(tree, name + " int" + tag_text);
      if (!made) throw CmdFailure(CmdError::internal(made.error().message));
      auto placeholder = go_lang::child<go_lang::Type>(made->node());
      if (!placeholder) throw CmdFailure(CmdError::internal("split_field: no type in template"));
      placeholder->node().replace_with(ty->node().clone_subtree());
      if (!prev) {
        // The first field takes the old one's place, between its comments.
        field.node().replace_with(made->node());
      } else {
        go_lang::CommentedNode item{{}, {}, made->node()};
        for (const StNode& t : old.after) item.after.push_back(t.clone_subtree());
        list.insert_after(prev, item, go_lang::elem_kind<FieldSpec>);
      }
      prev = made->node();
    }
    // More than one field never stands on one line.
    if (auto open = go_lang::child_token(*st, GoTokenKind::LeftCurly))
      go_lang::ensure_newline_after(*open, false);
    if (auto close = go_lang::child_token(*st, GoTokenKind::RightCurly)) {
      auto before = close->prev_sibling();
      if (!before || !before->is_token_of(raw(GoTokenKind::Ws)) ||
          before->text().find('\n') == std::string::npos)
        close->insert_before(tree.new_token(raw(GoTokenKind::Ws), "\n"));
    }
    copy.reprint({*st});
    return copy.finish();
  }
};

}  // namespace

std::shared_ptr<const RawCodeCmd> make_split_field() {
  return std::make_shared<SplitField>();
}

}  // namespace qelvish::go_code_cmds
