// string.lit.to.rune.lit: "'" -> '\''
#include "go/code_cmds/lit_cmd.hpp"
#include "go/lit_forms/lit_forms.hpp"

namespace qelvish::go_code_cmds {

// Sets up the same shared conversion with string_to_rune; it passes no token kind, so this entry
// itself does not tell interpreted from raw string literals.
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_string_lit_to_rune_lit() {
  return make_lit_conversion_cmd({"string.lit.to.rune.lit", "Convert to rune literal",
                                  go_lang::GoNodeKind::StrLitExpr, std::nullopt,
                                  &go_lit_forms::string_to_rune, true});
}

}  // namespace qelvish::go_code_cmds
