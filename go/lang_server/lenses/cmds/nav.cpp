/*
 * Makes and runs the command that leads from a Protocol Buffers lens to Go code. The target
 * travels as JSON in the command's arguments and is looked up again in the snapshot at hand when
 * the command runs, because the code may have changed in between.
 */
#include "go/lang_server/lenses/cmds/nav.hpp"

#include <nlohmann/json.hpp>

#include "core/lang_server/editor_uris.hpp"
#include "go/lang_server/command_api/command_api.hpp"
#include "go/lang_server/handlers/locs/places.hpp"
#include "go/lang_server/handlers/refs/refs.hpp"
#include "go/proj/find/ext_ref_target_json.hpp"
#include "go/proj/find/target_finder.hpp"

namespace qelvish::go_ls::lenses::cmds {

namespace find = go_proj::find;

lsp::Command mk_nav_to_ext_tgt_cmd(std::string title, const ExtRefTarget& target) {
  // The arguments start with the target itself: unlike mk_lang_cmd, no document URL comes first,
  // so the positions of the two argument lists differ.
  return lsp::Command{
      std::move(title), kNavToExtTgt,
      std::vector<lsp::Json>{find::ext_ref_target_to_json(target), lsp::Json("Proto")}};
}

CmdAnswer nav_to_ext_tgt_cmd(const lsp::Client& client, const ExtRefTarget& target,
                             const GoProjSnapshot& snap) {
  std::optional<find::FoundTarget> f = find::find_ext_ref_target(snap, target);
  if (!f) {
    // The generated code changed since the lens was made: nothing to go to, and the user is told.
    client.notify("window/showMessage",
                  lsp::Json{{"message", "nav_to_ext_tgt: the Go declaration " + target.name +
                                            " is gone; nothing to open"},
                            {"type", 2}});
    return {};
  }
  lsp::send_telemetry_event(client, {"feature.nav.ext.proto", std::nullopt});
  // Node offsets count into the text of the declaration's own file, so the line index is built
  // from that text.
  const pos_conv::LineIndex lines(f->decl.file.text());
  const core::RawNode& n = f->decl.node;
  const lsp::Range range = handlers::offsets_to_range(lines, n.offset(), n.offset() + n.len());
  // Stays empty when the declaration has no name node; the place then has its range but no
  // selection.
  std::optional<lsp::Range> select;
  if (std::optional<core::RawNode> name = refs::get_decl_name_id(*f))
    select = handlers::offsets_to_range(lines, name->offset(), name->offset() + name->len());
  return locs::go_to_place(
      client, locs::make_place(lang_server::editor_uri(f->decl.file.url()), lines, range, select));
}

}  // namespace qelvish::go_ls::lenses::cmds
