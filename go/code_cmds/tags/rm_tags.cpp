// tags.field.rm.all: removes the tag of the struct field at the range.
//
//   type T struct {                    type T struct {
//   	Name string `json:"name"`  ->   	Name string
//   }                                  }
//
// The struct type is laid out again (the tag column of its neighbours may shrink); the caret
// goes to the end of the field. Offered on any tagged field; the execution finds the field again
// from the range, as the action carries no arguments.

#include "go/code_cmd/args.hpp"
#include "go/code_cmd/common.hpp"
#include "go/code_cmds/tags/tags.hpp"

namespace qelvish::go_code_cmds {

using namespace go_code_cmd;
using core::StNode;
using go_lang::FieldTag;
using go_lang::GoTokenKind;

namespace {

class RmTags final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "tags.field.rm.all"; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    auto field = tags::field_at_offset(ctx.file.ast(), ctx.range.start);
    if (field && go_lang::child<FieldTag>(field->node()))
      offer(out, {"Rm all tags", CmdKind::NoKind, go_checker::JsonBox()});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    decode_null(args);
    EditCopy copy(ctx);
    auto field = tags::field_at_offset(copy.root(), ctx.range.start);
    if (!field) throw_failed();
    auto tag = go_lang::child<FieldTag>(field->node());
    if (!tag) throw_failed();
    for (auto p = tag->node().prev_sibling(); p && p->is_token_of(raw(GoTokenKind::Ws));
         p = tag->node().prev_sibling())
      p->detach();
    tag->node().detach();
    copy.reprint({tags::relayout_of(field->node())});
    return copy.finish({caret_at(copy.offset_of(field->node()) + field->node().len())});
  }
};

}  // namespace

std::shared_ptr<const RawCodeCmd> make_tags_field_rm_all() {
  return std::make_shared<RmTags>();
}

}  // namespace qelvish::go_code_cmds
