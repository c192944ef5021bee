#pragma once
// Change signature from the editor: a "signature..." lens over every function and method
// declared at the top level of a document of the user's own modules, and the command it runs
// ("zorvantic.change.sign"), a dialogue in one chooser: reorder the parameters, mark them for
// deletion, add new ones through the input box, then apply. The change itself is change_sign
// (go/code_mods), delivered as one edit of every file it touches; a refusal answers its message
// as a refusal (-32803, shown to the user) and edits nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "go/code_mods/change_sign.hpp"
#include "go/lang_server/chooser/chooser.hpp"
#include "go/lang_server/command_api/command_api.hpp"
#include "go/lang_server/lenses/cmds/refs.hpp"
#include "go/lang_server/lenses/overlays/common.hpp"

namespace qelvish::go_ls::lenses::overlays {

void provide_change_sign_overlays(const LensCtx& cx, LensSink& sink);

// One action of the dialogue's chooser.
struct ChangeSignAction {
  enum class Kind : std::uint8_t { ChooseItem, ToggleItem, MoveUp, MoveDown, NewParams, Apply };
  Kind kind = Kind::Apply;
  std::size_t index = 0;  // the parameter, for the first four

  bool operator==(const ChangeSignAction&) const = default;
};

// A parameter typed into the input box: its name and type, or the message to show.
struct NewParam {
  std::string name;
  std::string ty;
};
std::variant<NewParam, std::string> parse_new_param(const std::string& text);

// One parameter of the list being edited.
struct ParamEdit {
  // A declared parameter: its declared position, name and type text ("[no type]" when none).
  std::optional<std::uint64_t> declared;
  std::string name;
  std::string ty;
  bool deleted = false;
};

// The main list of the dialogue for the parameters as they stand.
std::vector<ChooserItem<ChangeSignAction>> change_sign_items(const std::vector<ParamEdit>& params);

// The dialogue and the change. Answers null when the user dismissed it or the change was
// applied, an error for a refusal, a changed document or a broken exchange. A step that changes
// nothing (the first parameter moved up, the last one down, a parameter the list lacks) says so
// in a window/showMessage before the list comes back, and Apply with the parameters as declared
// is refused with that reason, sending no edit.
CmdAnswer change_sign_cmd(const lsp::Client& client, const GoProjSnapshot& snap,
                          const handlers::DocCtx& doc, const go_config::GoLsConfig& config,
                          const ExtRefTarget& target);

}  // namespace qelvish::go_ls::lenses::overlays

namespace qelvish::go_ls {

template <>
struct ChooserCodec<lenses::overlays::ChangeSignAction> {
  static nlohmann::json encode(const lenses::overlays::ChangeSignAction& a);
  static std::optional<lenses::overlays::ChangeSignAction> decode(const nlohmann::json& j);
};

}  // namespace qelvish::go_ls
