// rune.lit.to.string.lit: '\xff' -> "\u00ff" (U+00FF, what string(r) holds)
#include "go/code_cmds/lit_cmd.hpp"
#include "go/lit_forms/lit_forms.hpp"

namespace qelvish::go_code_cmds {

// A rune literal command needs no code of its own: the shared literal frame gets the node kind,
// the token kind and rune_to_string, which makes the new text.
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_rune_lit_to_string_lit() {
  return make_lit_conversion_cmd({"rune.lit.to.string.lit", "Convert rune to string",
                                  go_lang::GoNodeKind::RuneLitExpr, go_lang::GoTokenKind::RuneLit,
                                  &go_lit_forms::rune_to_string, true});
}

}  // namespace qelvish::go_code_cmds
