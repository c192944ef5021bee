// string.lit.to.raw.lit: "a\tb\u00e9" -> `a<tab>bé`
#include "go/code_cmds/lit_cmd.hpp"
#include "go/lit_forms/lit_forms.hpp"

namespace qelvish::go_code_cmds {

// Fills in the shared literal conversion with interpreted_to_raw, for a StrLitExpr and the token
// kind StringLit, which is distinct from the RawStringLit of a literal already in backquotes.
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_string_lit_to_raw_lit() {
  return make_lit_conversion_cmd({"string.lit.to.raw.lit", "Convert to raw literal",
                                  go_lang::GoNodeKind::StrLitExpr, go_lang::GoTokenKind::StringLit,
                                  &go_lit_forms::interpreted_to_raw, false});
}

}  // namespace qelvish::go_code_cmds
