// "Show refs": the references of the identifier at the cursor in the references view.
//
//   func Parse() {}      cursor on Parse, "Show refs" -> the view titled "References to" with
//   ... Parse() ...      the declaration as its header and every reference below it
#include "go/code_mods/pack_use.hpp"
#include "go/lang_server/handlers/common.hpp"
#include "go/lang_server/handlers/refs/refs.hpp"
#include "go/lang_server/lenses/ref_data/ref_data.hpp"
#include "go/lang_server/lenses/refs_view/refs_view.hpp"
#include "go/lang_server/shortcuts/common.hpp"
#include "go/query/nodes_at.hpp"

namespace qelvish::go_ls::shortcuts {
namespace {

// The action carries no target, just null: exec_raw finds the identifier again from
// ctx.range.start. The context it is run with therefore has to hold the same cursor as the one the
// offer was made for.
class ShowRefs final : public go_code_cmd::RawCodeCmd {
 public:
  std::string_view id() const override { return "shortcut.show.refs"; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    // Only the presence of an identifier is checked. One without a declaration is offered too, and
    // exec_raw then answers with a warning.
    if (go_query::find_id_at_offset(ctx.file, ctx.range.start))
      offer(out, {"Show refs", go_code_cmd::CmdKind::NoKind, nlohmann::json(nullptr), {}});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    if (!args.is_null()) go_code_cmd::throw_invalid("raw_code_cmd: failed from_value");
    std::optional<core::RawNode> id = go_query::find_id_at_offset(ctx.file, ctx.range.start);
    if (!id) return no_op(ctx);
    // The result has three states: an error, success without a declaration, and success with
    // references. The checks below take them in that order, so `**found` is reached only when
    // there is a value.
    auto found = refs::find_refs_for_id(ctx.snap, ctx.pack, *id);
    // This test has to come before the general one below: a skipped-bodies error is shown at the
    // identifier, while other errors fail the command.
    if (!found && go_proj::find::is_skipped_bodies_error(found.error()))
      return one_op(ctx, go_code_cmd::AnnotateLine{found.error().message, id->range().start,
                                                   go_code_cmd::AnnotationKind::Error});
    if (!found)
      throw go_code_cmd::CmdFailure(go_code_cmd::CmdError::internal(found.error().message));
    if (!*found)
      return one_op(
          ctx, go_code_cmd::AnnotateLine{"No Declaration for " + id->text_string() + " was Found",
                                         id->range().start, go_code_cmd::AnnotationKind::Warn});
    // `r` refers into `found`, which lives until the function returns.
    const refs::RefsForId& r = **found;
    refs_view::RefsViewHeaderSpec header;
    // A definition that can be named as a package member becomes the header's target. Otherwise
    // the header has a title alone, for example "Reference to loc".
    if (auto ext = go_code_mods::pack_member_of_def(go_proj::find::view(r.target))) {
      header.title = "References to";
      header.target = std::move(*ext);
    } else {
      // The visit reads `name` from whichever alternative the target holds, so each alternative
      // needs such a member.
      header.title = "Reference to " +
                     std::visit([](const auto& v) { return std::string(v.name); }, r.target.v);
    }
    auto data = refs_view::build_refs_view(ctx.snap, header, r.sites);
    if (!data) throw go_code_cmd::CmdFailure(go_code_cmd::CmdError::internal(data.error().message));
    return one_op(
        ctx, go_code_cmd::ExecuteCmd{std::string(kShowRefsInView), {ref_data::to_json(*data)}});
  }
};

}  // namespace

std::shared_ptr<const go_code_cmd::RawCodeCmd> show_refs_shortcut() {
  return std::make_shared<ShowRefs>();
}

}  // namespace qelvish::go_ls::shortcuts
