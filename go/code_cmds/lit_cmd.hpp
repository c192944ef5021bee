#pragma once
// The shape of the four literal conversions (raw.lit.to.string.lit, string.lit.to.raw.lit,
// rune.lit.to.string.lit, string.lit.to.rune.lit): offered on the literal's own token when the
// conversion of lit_forms.hpp gives a text, executed by putting a literal of that text in the
// literal's place. The string tokens of import paths and struct tags belong to no literal node
// and are not offered.
//
// A conversion between a rune and a string changes the literal's type, which most places reject
// (`c == 'a'` with c a byte, `s + "/"`, `byte('f')`). It is offered only where the type checker
// shows the other kind fits as well: the operand of a conversion to a string type
// (`string('a')`, same value), and a value that goes to a destination of an interface type
// without methods: a call argument (`...any` too), the right side of `=` or `:=` (an existing
// variable), a typed `var` value, a send, a composite-literal element or map value. Nothing is
// offered without the checker.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "go/code_cmd/raw_cmd.hpp"
#include "go/lang/parser/kinds.hpp"

namespace qelvish::go_code_cmds {

struct LitConversion {
  std::string_view id;
  std::string_view title;
  go_lang::GoNodeKind lit;  // StrLitExpr or RuneLitExpr
  // The literal token kind converted; none for both string forms.
  std::optional<go_lang::GoTokenKind> token;
  std::optional<std::string> (*convert)(std::string_view text);
  // Whether the conversion changes the literal's type (rune <-> string).
  bool changes_type = false;
};

std::shared_ptr<const go_code_cmd::RawCodeCmd> make_lit_conversion_cmd(const LitConversion& c);

}  // namespace qelvish::go_code_cmds
