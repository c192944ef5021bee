// raw.lit.to.string.lit: `a\b"c` -> "a\\b\"c"
#include "go/code_cmds/lit_cmd.hpp"
#include "go/lit_forms/lit_forms.hpp"

namespace qelvish::go_code_cmds {

std::shared_ptr<const go_code_cmd::RawCodeCmd> make_raw_lit_to_string_lit() {
  // The node kind, token kind and conversion function are passed as data, so this command adds no
  // logic of its own.
  return make_lit_conversion_cmd(
      {"raw.lit.to.string.lit", "Convert to string literal", go_lang::GoNodeKind::StrLitExpr,
       go_lang::GoTokenKind::RawStringLit, &go_lit_forms::raw_to_interpreted, false});
}

}  // namespace qelvish::go_code_cmds
