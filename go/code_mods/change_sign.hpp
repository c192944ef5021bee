#pragma once
// Change signature: a function or method declaration gets a new parameter list and every call
// of it in the project passes its arguments in the new order.
//
//   func f(a, b int, c string)         [Old 1, Old 0, New "x bool"]   func f(b, a int, x bool)
//   f(1, 2, s)                                                        f(2, 1, xValue)
//
// Kept parameters keep their names, comments and group types; a new parameter's argument is its
// name followed by "Value". The operation plans on the snapshot first and refuses (an error
// value, nothing edited) what it cannot rewrite into code that still compiles: the function used
// as a value, a method that implements an interface, a dropped argument with side effects, a
// variadic parameter that would no longer be last, a call whose arguments cannot be told apart.
// Then it edits editable copies of the declaring package and of every package that references
// the target; the snapshot is only read.

#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "core/core/base/fatal.hpp"
#include "go/lang/module/go_pack.hpp"
#include "go/proj/find/ref_target.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_proj {
struct GoProjSnapshot;
}

namespace qelvish::go_code_mods {

// One parameter of the new signature: a parameter of the current declaration by its position
// (one per name, one per unnamed group, from 0 in source order), or the source text of a new
// parameter declaration ("timeout int").
struct SignParam {
  struct Old {
    std::uint64_t pos = 0;
    bool operator==(const Old&) const = default;
  };
  struct New {
    std::string text;
    bool operator==(const New&) const = default;
  };
  std::variant<Old, New> v;

  static SignParam old(std::uint64_t pos) { return SignParam{Old{pos}}; }
  static SignParam new_param(std::string text) { return SignParam{New{std::move(text)}}; }
  bool operator==(const SignParam&) const = default;
};

// The name tokens of a parameter group (ParamSpec), in order; none for a group without names.
// Over either tree layer.
template <typename N>
std::vector<N> param_spec_names(const N& spec) {
  std::vector<N> out;
  if (std::optional<N> ids = go_ty::syn::child(spec, go_lang::GoNodeKind::IdList))
    for (std::optional<N> t = ids->first_child(); t; t = t->next_sibling())
      if (go_ty::syn::is_tok(*t, go_lang::GoTokenKind::Id)) out.push_back(*t);
  return out;
}

// The edited copies: the declaring package first, then every package holding a reference, each
// once, in the order the references were found.
using ChangedPackList = std::vector<go_lang::StGoPack>;

std::expected<ChangedPackList, core::Error> change_sign(const go_proj::GoProjSnapshot& snap,
                                                        const go_proj::find::ExtRefTarget& target,
                                                        const std::vector<SignParam>& params);

}  // namespace qelvish::go_code_mods
